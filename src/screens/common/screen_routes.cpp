/*
 * Finds the builder of a page by the screen's name and falls back to a placeholder, so an unknown
 * name still opens something. Registration passes through refuseTwice, which keeps a name out of
 * both maps once it is in one of them. page() tries the map with arguments first, then the plain
 * one, then the coming names. showUpdateGate takes the registry from the container and swaps the
 * navigator's pages for the gate.
 */
#include "screens/common/screen_routes.h"

#include "ui/components/z_state.h"
#include "ui/layout/z_navigator.h"
#include "ui/layout/z_page.h"

#include <QDebug>

void ScreenRoutes::add(const QString& screen, Builder builder) {
    if (!refuseTwice(screen)) m_builders.insert(screen, std::move(builder));
}

void ScreenRoutes::addWith(const QString& screen, ArgumentBuilder builder) {
    if (!refuseTwice(screen)) m_withArgument.insert(screen, std::move(builder));
}

bool ScreenRoutes::refuseTwice(const QString& screen) {
    if (!has(screen)) return false;
    qWarning().noquote() << QStringLiteral("The screen ") + screen + QStringLiteral(" is registered twice; the first stays");
    if (!m_twice.contains(screen)) m_twice << screen;
    return true;
}

QStringList ScreenRoutes::names() const {
    QStringList out = m_builders.keys() + m_withArgument.keys();
    // QHash gives its keys in no fixed order, so the sort is what makes the result repeatable.
    out.sort();
    return out;
}

void ScreenRoutes::addComing(const QString& screen) { m_coming.insert(screen); }

QWidget* ScreenRoutes::page(ProviderContainer& container, const QString& screen, const QString& title,
                            const QVariant& argument) const {
    // The stored function is tested as well as the name, because calling an empty std::function
    // throws. A builder that returns null is not logged and ends at the placeholder below.
    if (const auto it = m_withArgument.constFind(screen); it != m_withArgument.constEnd() && *it) {
        if (QWidget* built = (*it)(container, argument)) return built;
    } else if (const auto plain = m_builders.constFind(screen); plain != m_builders.constEnd() && *plain) {
        if (QWidget* built = (*plain)(container)) return built;
    } else if (!m_coming.contains(screen)) {
        noteUnknown(screen);
    }
    return placeholderPage(title);
}

void ScreenRoutes::noteUnknown(const QString& screen) const {
    qWarning().noquote() << QStringLiteral("No screen named ") + screen;
    // The warning repeats with each ask, but the name is kept once; the list is mutable because
    // page() is const.
    if (!m_unknown.contains(screen)) m_unknown << screen;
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
    // The gate is built while the old pages still stand; `within` is not used after the pops,
    // which may take its page away.
    QWidget* gate = container.read(screenRoutesProvider).updateGate(container, update);
    while (nav->pop()) {
    }
    nav->setRoot(gate);
}

const Provider<ScreenRoutes> screenRoutesProvider{
    "screenRoutes", [](ProviderContainer&) { return std::make_shared<ScreenRoutes>(); }};
