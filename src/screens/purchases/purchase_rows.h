#pragma once

#include "data/models/parties.h"
#include "data/models/purchase.h"
#include "screens/common/record_rows.h"

#include <QList>
#include <QString>
#include <optional>

// A purchase as a list row: the supplier ("Cash purchase" for a blank name), the bill
// date and bill number, the total, "Cancelled", "Owe ₹…" or "Paid".
namespace PurchaseRow {
QString title(const Purchase& purchase);
QString subtitle(const Purchase& purchase);
RowPill pill(const Purchase& purchase);
RecordRowLook look(const Purchase& purchase, std::optional<bool> selected = std::nullopt);
}  // namespace PurchaseRow

// A purchase return as a list row: its number and supplier, its date and bill, the total,
// "Cancelled", "On account" or "Paid back".
namespace PurchaseReturnRow {
QString title(const PurchaseReturn& ret);
QString subtitle(const PurchaseReturn& ret);
RowPill pill(const PurchaseReturn& ret);
RecordRowLook look(const PurchaseReturn& ret);
// The row as a tappable list row of a card (the detail pages).
ZListRow* widget(const PurchaseReturn& ret, std::function<void()> onTap);
}  // namespace PurchaseReturnRow

// A supplier with its balance as a list row: the name, the phone ("Supplier" when none),
// the avatar, and "Owe ₹…" or "Advance ₹…" by the balance's band.
namespace SupplierRow {
QString subtitle(const Supplier& supplier);
std::optional<RowPill> pill(double balance);
RecordRowLook look(const SupplierWithBalance& row, std::optional<bool> selected = std::nullopt);
}  // namespace SupplierRow
