#pragma once

#include "data/models/parties.h"
#include "data/models/purchase.h"

#include <QString>
#include <optional>

class ProviderContainer;
class QWidget;
class ScreenRoutes;

// The argument of "PurchaseReturnEditorScreen": goods going back against a purchase, to
// a supplier, or neither (chosen in the editor).
struct PurchaseReturnStart {
    std::optional<Purchase> purchase;
    std::optional<Supplier> supplier;
};

// Registers the purchase screens: "PurchasesScreen", "PurchaseEditorScreen" (on an
// optional Supplier; pops with the saved Purchase), "PurchaseDetailScreen" (on a
// purchase id, qint64), "PurchaseReturnEditorScreen" (on a PurchaseReturnStart),
// "PurchaseReturnDetailScreen" (on a return id) and "SupplierDetailScreen" (on a
// supplier id).
void registerPurchaseScreens(ScreenRoutes& routes);

// The pages the purchase screens open by name: the editor, a purchase, and the pages
// of goods sent back and of a supplier.
namespace PurchasePages {
QWidget* editor(ProviderContainer& container, const std::optional<Supplier>& supplier);
QWidget* detail(ProviderContainer& container, qint64 purchaseId);
QWidget* returnEditor(ProviderContainer& container, const PurchaseReturnStart& start);
QWidget* returnDetail(ProviderContainer& container, qint64 returnId);
QWidget* supplierDetail(ProviderContainer& container, qint64 supplierId);
}  // namespace PurchasePages
