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
// optional Supplier; pops with the saved Purchase) and "PurchaseDetailScreen" (on a
// purchase id, qint64).
void registerPurchaseScreens(ScreenRoutes& routes);

// The pages the purchase screens open by name: the editor, a purchase, and the pages
// of goods sent back and of a supplier (placeholders while they are still to come).
namespace PurchasePages {
QWidget* editor(ProviderContainer& container, const std::optional<Supplier>& supplier);
QWidget* detail(ProviderContainer& container, qint64 purchaseId);
QWidget* returnEditor(ProviderContainer& container, const PurchaseReturnStart& start);
QWidget* returnDetail(ProviderContainer& container, qint64 returnId);
QWidget* supplierDetail(ProviderContainer& container, qint64 supplierId);
}  // namespace PurchasePages
