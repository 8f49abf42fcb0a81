#pragma once

#include <QString>
#include <QStringList>

class Executor;

// Indexes that keep the large list reads fast, made at open when missing. They follow
// from their tables alone: never synchronised, backed up or restored, and the schema
// version does not count them.
// - "idx_supplier_entries_balance": the supplier ledger by supplier with each entry's type
//   and amount, so the supplier list sums every balance from the index alone.
// - "idx_loyalty_points": the points ledger by customer with each row's bill and points.
// - "idx_sales_void": the cancelled bills' ids (a partial index, so no other query of
//   bills picks it).
// - "idx_loyalty_sale", "idx_supplier_entries_purchase", "idx_batches_purchase": the rows
//   that name a bill or a purchase, so deleting many documents (an archive, a reset)
//   finds them without reading the whole table for each one.
namespace ListIndexes {

// Creates whatever is missing.
void ensure(Executor& ex);
// The names of the indexes made here.
const QStringList& names();
// Whether a schema object is one made here.
bool isDerived(const QString& name);

}  // namespace ListIndexes
