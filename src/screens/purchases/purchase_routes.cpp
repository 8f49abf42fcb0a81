/*
 * Connects screen names to the code that builds the screens, and gives callers typed functions to
 * create those pages. `registerPurchaseScreens` stores a factory for each name in `ScreenRoutes`;
 * a `PurchasePages` function wraps its typed argument in a `QVariant` and asks the `ScreenRoutes`
 * behind `screenRoutesProvider` for the page of that name. The type put into the variant and the
 * type the factory reads with `routeResult` must stay the same for each name.
 */
#include "screens/purchases/purchase_routes.h"

#include "screens/common/route_names.h"
#include "screens/common/screen_routes.h"
#include "screens/purchases/purchase_detail_screen.h"
#include "screens/purchases/purchase_editor_screen.h"
#include "screens/purchases/purchase_return_detail_screen.h"
#include "screens/purchases/purchase_return_editor_screen.h"
#include "screens/purchases/supplier_detail_screen.h"
#include "screens/purchases/purchases_screen.h"
#include "ui/layout/z_navigator.h"

#include <QVariant>

void registerPurchaseScreens(ScreenRoutes& routes) {
    routes.add(Route::purchasesScreen, [](ProviderContainer& c) { return new PurchasesScreen(c); });
    routes.addWith(Route::purchaseEditorScreen, [](ProviderContainer& c, const QVariant& supplier) {
        // The optional goes on as it is, so the editor itself deals with having no supplier.
        return new PurchaseEditorScreen(c, routeResult<Supplier>(supplier));
    });
    routes.addWith(Route::purchaseDetailScreen, [](ProviderContainer& c, const QVariant& id) {
        // An argument that gives no qint64 becomes id 0, so the screen is still built.
        return new PurchaseDetailScreen(c, routeResult<qint64>(id).value_or(0));
    });
    routes.addWith(Route::purchaseReturnEditorScreen, [](ProviderContainer& c, const QVariant& start) {
        // Without a readable argument the editor starts with neither purchase nor supplier, the
        // same as an empty `PurchaseReturnStart`.
        const PurchaseReturnStart s = routeResult<PurchaseReturnStart>(start).value_or(PurchaseReturnStart{});
        return new PurchaseReturnEditorScreen(c, s.purchase, s.supplier);
    });
    routes.addWith(Route::purchaseReturnDetailScreen, [](ProviderContainer& c, const QVariant& id) {
        return new PurchaseReturnDetailScreen(c, routeResult<qint64>(id).value_or(0));
    });
    routes.addWith(Route::supplierDetailScreen, [](ProviderContainer& c, const QVariant& id) {
        return new SupplierDetailScreen(c, routeResult<qint64>(id).value_or(0));
    });
}

namespace {

QWidget* pageOf(ProviderContainer& container, const QString& screen, const char* title, const QVariant& argument) {
    return container.read(screenRoutesProvider).page(container, screen, QString::fromUtf8(title), argument);
}

}  // namespace

QWidget* PurchasePages::editor(ProviderContainer& container, const std::optional<Supplier>& supplier) {
    // The variant holds a plain `Supplier`, not an optional, because the factory reads a
    // `Supplier`; no supplier becomes an invalid variant.
    return pageOf(container, Route::purchaseEditorScreen, "New purchase", supplier ? QVariant::fromValue(*supplier) : QVariant());
}

QWidget* PurchasePages::detail(ProviderContainer& container, qint64 purchaseId) {
    return pageOf(container, Route::purchaseDetailScreen, "Purchase", QVariant::fromValue(purchaseId));
}

QWidget* PurchasePages::returnEditor(ProviderContainer& container, const PurchaseReturnStart& start) {
    return pageOf(container, Route::purchaseReturnEditorScreen, "Return goods", QVariant::fromValue(start));
}

QWidget* PurchasePages::returnDetail(ProviderContainer& container, qint64 returnId) {
    return pageOf(container, Route::purchaseReturnDetailScreen, "Purchase return", QVariant::fromValue(returnId));
}

QWidget* PurchasePages::supplierDetail(ProviderContainer& container, qint64 supplierId) {
    return pageOf(container, Route::supplierDetailScreen, "Supplier", QVariant::fromValue(supplierId));
}
