/*
 * Turns a screen's name into a page by finding its builder and calling it with the container. The
 * lookup and the update gate both end in a placeholder page, so callers need no null check. The
 * provider hands out a table with its first routes already in; adding a name again replaces its
 * builder.
 */
#include "screens/shell/screen_routes.h"

#include "screens/billing/sale_screen.h"
#include "screens/shop/business_profile_screen.h"
#include "screens/staff/staff_screen.h"
#include "ui/components/z_state.h"
#include "ui/layout/z_page.h"

QWidget* ScreenRoutes::page(ProviderContainer& container, const QString& screen, const QString& title) const {
    // An empty std::function can be stored too, and calling one throws std::bad_function_call,
    // hence the test of *it. A builder that returns null also falls through to the placeholder.
    if (const auto it = m_builders.constFind(screen); it != m_builders.constEnd() && *it) {
        if (QWidget* built = (*it)(container)) return built;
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

const Provider<ScreenRoutes> screenRoutesProvider{"screenRoutes", [](ProviderContainer&) {
                                                      auto routes = std::make_shared<ScreenRoutes>();
                                                      routes->add(QStringLiteral("StaffScreen"), [](ProviderContainer& c) { return new StaffScreen(c); });
                                                      routes->add(QStringLiteral("BusinessProfileScreen"), [](ProviderContainer& c) { return new BusinessProfileScreen(c); });
                                                      routes->add(QStringLiteral("SaleScreen"), [](ProviderContainer& c) { return new SaleScreen(c); });
                                                      return routes;
                                                  }};
