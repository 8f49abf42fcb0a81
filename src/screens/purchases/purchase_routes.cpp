#include "screens/purchases/purchase_routes.h"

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
    routes.add(QStringLiteral("PurchasesScreen"), [](ProviderContainer& c) { return new PurchasesScreen(c); });
    routes.addWith(QStringLiteral("PurchaseEditorScreen"), [](ProviderContainer& c, const QVariant& supplier) {
        return new PurchaseEditorScreen(c, routeResult<Supplier>(supplier));
    });
    routes.addWith(QStringLiteral("PurchaseDetailScreen"), [](ProviderContainer& c, const QVariant& id) {
        return new PurchaseDetailScreen(c, routeResult<qint64>(id).value_or(0));
    });
    routes.addWith(QStringLiteral("PurchaseReturnEditorScreen"), [](ProviderContainer& c, const QVariant& start) {
        const PurchaseReturnStart s = routeResult<PurchaseReturnStart>(start).value_or(PurchaseReturnStart{});
        return new PurchaseReturnEditorScreen(c, s.purchase, s.supplier);
    });
    routes.addWith(QStringLiteral("PurchaseReturnDetailScreen"), [](ProviderContainer& c, const QVariant& id) {
        return new PurchaseReturnDetailScreen(c, routeResult<qint64>(id).value_or(0));
    });
    routes.addWith(QStringLiteral("SupplierDetailScreen"), [](ProviderContainer& c, const QVariant& id) {
        return new SupplierDetailScreen(c, routeResult<qint64>(id).value_or(0));
    });
}

namespace {

QWidget* pageOf(ProviderContainer& container, const char* screen, const char* title, const QVariant& argument) {
    return container.read(screenRoutesProvider)
        .page(container, QString::fromLatin1(screen), QString::fromUtf8(title), argument);
}

}  // namespace

QWidget* PurchasePages::editor(ProviderContainer& container, const std::optional<Supplier>& supplier) {
    return pageOf(container, "PurchaseEditorScreen", "New purchase", supplier ? QVariant::fromValue(*supplier) : QVariant());
}

QWidget* PurchasePages::detail(ProviderContainer& container, qint64 purchaseId) {
    return pageOf(container, "PurchaseDetailScreen", "Purchase", QVariant::fromValue(purchaseId));
}

QWidget* PurchasePages::returnEditor(ProviderContainer& container, const PurchaseReturnStart& start) {
    return pageOf(container, "PurchaseReturnEditorScreen", "Return goods", QVariant::fromValue(start));
}

QWidget* PurchasePages::returnDetail(ProviderContainer& container, qint64 returnId) {
    return pageOf(container, "PurchaseReturnDetailScreen", "Purchase return", QVariant::fromValue(returnId));
}

QWidget* PurchasePages::supplierDetail(ProviderContainer& container, qint64 supplierId) {
    return pageOf(container, "SupplierDetailScreen", "Supplier", QVariant::fromValue(supplierId));
}
