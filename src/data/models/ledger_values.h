#pragma once

#include "data/models/parties.h"

#include <array>

// Ledger entries from their columns' values in a fixed order: reads of a party's whole
// account step them straight off a statement instead of making a Row per entry.
namespace LedgerValues {

inline constexpr int columnCount = 7;
using Values = std::array<SqlValue, columnCount>;

// The stored columns supplierEntry reads, in its order.
const std::array<const char*, columnCount>& supplierColumns();
// As SupplierEntry::fromMap, from the values of supplierColumns() in that order.
SupplierEntry supplierEntry(const Values& v);

} // namespace LedgerValues
