#include "screens/common/screen_routes.h"

#include "ui/components/z_state.h"
#include "ui/layout/z_navigator.h"
#include "ui/layout/z_page.h"

QWidget* ScreenRoutes::page(ProviderContainer& container, const QString& screen, const QString& title) const {
    if (const auto it = m_builders.constFind(screen); it != m_builders.constEnd() && *it) {
        if (QWidget* built = (*it)(container)) return built;
    }
    return placeholderPage(title);
}

QWidget* ScreenRoutes::pageOn(ProviderContainer& container, const QString& screen, const std::any& record,
                             const QString& title) const {
    if (const auto it = m_onRecord.constFind(screen); it != m_onRecord.constEnd() && *it) {
        if (QWidget* built = (*it)(container, record)) return built;
    }
    return placeholderPage(title);
}

QWidget* ScreenRoutes::updateGate(ProviderContainer& container, const UpdateCheckResult& update) const {
    if (m_gate) {
        if (QWidget* built = m_gate(container, update)) return built;
    }
    return placeholderPage(QStringLiteral("Update required"));
}

QWidget* placeholderPage(const QString& title) {
    auto* empty = new ZEmptyState(ZIcon("widgets"), title, QStringLiteral("This screen is on its way."));
    ZPageSpec spec;
    spec.title = title;
    spec.maxWidth = 720;
    auto* page = new ZPage(empty, spec);
    page->setObjectName(QStringLiteral("placeholder"));
    return page;
}

void showUpdateGate(QWidget* within, ProviderContainer& container, const UpdateCheckResult& update) {
    ZNavigator* nav = ZNavigator::of(within);
    if (!nav) return;
    QWidget* gate = container.read(screenRoutesProvider).updateGate(container, update);
    while (nav->pop()) {
    }
    nav->setRoot(gate);
}

const Provider<ScreenRoutes> screenRoutesProvider{
    "screenRoutes", [](ProviderContainer&) { return std::make_shared<ScreenRoutes>(); }};
