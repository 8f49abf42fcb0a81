#include "screens/returns/return_routes.h"

#include "screens/common/screen_routes.h"
#include "screens/returns/return_editor_screen.h"

void registerReturnScreens(ScreenRoutes& routes) {
    routes.add(QStringLiteral("ReturnEditorScreen"), [](ProviderContainer& c) { return new ReturnEditorScreen(c, std::nullopt); });
    routes.addOnRecord(QStringLiteral("ReturnEditorScreen"), [](ProviderContainer& c, const std::any& bill) {
        return new ReturnEditorScreen(c, std::any_cast<std::optional<Sale>>(bill));
    });
}
