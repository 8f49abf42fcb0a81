/*
 * Converts customers, suppliers and their ledger entries between database rows and structs.
 * Customers and suppliers are read column by column, and the list variants add a balance taken
 * from the same row. Both kinds of ledger entry share templates driven by a LedgerColumns table,
 * which holds the names and member pointers that differ. A row is first laid out as a fixed-order
 * array, so reading by name and reading straight off a statement end in the same code.
 */
#include "data/models/parties.h"

#include "data/models/ledger_values.h"
#include "data/models/row_read.h"

Customer Customer::fromMap(const Row& row) {
    Customer c;
    c.id = readInt(row, "id");
    c.name = readTextOr(row, "name", "");
    c.phone = readTextOr(row, "phone", "");
    c.address = readText(row, "address");
    c.notes = readText(row, "notes");
    // Stored by name; retail is the fallback handed to fromName.
    c.priceList = fromName(readText(row, "price_list"), PriceList::retail);
    c.gstin = readTrimmed(row, "gstin");
    c.createdAt = readTime(row, "created_at");
    return c;
}

Row Customer::toMap() const {
    return Row{
        {"id", id},
        {"name", name},
        {"phone", phone},
        {"address", address},
        {"notes", notes},
        {"price_list", toName(priceList)},
        {"gstin", gstin},
        {"created_at", writeTime(createdAt)},
    };
}

CustomerWithBalance CustomerWithBalance::fromMap(const Row& row) {
    // The balance and last activity are not columns toMap writes; they have to come from the query
    // that made the row.
    return {Customer::fromMap(row), readReal(row, "balance"), readOptTime(row, "last_activity")};
}

Supplier Supplier::fromMap(const Row& row) {
    Supplier s;
    s.id = readInt(row, "id");
    s.name = readTextOr(row, "name", "");
    s.phone = readTextOr(row, "phone", "");
    s.gstin = readNonBlank(row, "gstin");
    s.address = readNonBlank(row, "address");
    s.notes = readNonBlank(row, "notes");
    s.createdAt = readTime(row, "created_at");
    return s;
}

Row Supplier::toMap() const {
    return Row{
        {"id", id},
        {"name", name},
        {"phone", phone},
        {"gstin", gstin},
        {"address", address},
        {"notes", notes},
        {"created_at", writeTime(createdAt)},
    };
}

SupplierWithBalance SupplierWithBalance::fromMap(const Row& row) {
    return {Supplier::fromMap(row), readReal(row, "balance")};
}

namespace {

// Customer khata and supplier ledger entries share one shape: an entry of a party,
// perhaps tied to a document, with a type, an amount and a note.
template <class E>
struct LedgerColumns {
    const char* party;
    const char* document;
    const char* defaultType;
    qint64 E::*partyId;
    std::optional<qint64> E::*documentId;
    std::array<const char*, LedgerValues::columnCount> names;  // the columns readEntry reads, in its order
};

template <class E>
constexpr LedgerColumns<E> ledgerColumns(const char* party, const char* document, const char* defaultType,
                                         qint64 E::*partyId, std::optional<qint64> E::*documentId) {
    // The order here is tied to the indexes in readEntry: position 1 is the party, 2 the document,
    // 4 the amount. Moving a name without its index would put values in the wrong members.
    return {party, document, defaultType, partyId, documentId,
            {"id", party, document, "type", "amount", "note", "created_at"}};
}

const LedgerColumns<CreditEntry> kCreditColumns =
    ledgerColumns("customer_id", "sale_id", "credit", &CreditEntry::customerId, &CreditEntry::saleId);
const LedgerColumns<SupplierEntry> kSupplierColumns =
    ledgerColumns("supplier_id", "purchase_id", "purchase", &SupplierEntry::supplierId, &SupplierEntry::purchaseId);

// Both entries list their members in the order of the columns, so every member is
// given at once (a default-made entry would ask the clock for its time first).
template <class E>
E readEntry(const LedgerValues::Values& v, const LedgerColumns<E>& c) {
    // Filled by position, so the members of CreditEntry and SupplierEntry must keep this order
    // too; a new member or column has to be added in both structs, the names and columnCount.
    E e{readInt(v[0]), readInt(v[1]), readOptInt(v[2]), readTextOr(v[3], c.defaultType),
        readReal(v[4]), readText(v[5]), readTime(v[6])};
    return e;
}

template <class E>
E readEntry(const Row& row, const LedgerColumns<E>& c) {
    LedgerValues::Values v;
    // Looked up by name, so the row's own column order does not matter.
    for (int i = 0; i < LedgerValues::columnCount; ++i) v[i] = row.value(QLatin1StringView(c.names[i]));
    return readEntry(v, c);
}

template <class E>
Row writeEntry(const E& e, const LedgerColumns<E>& c) {
    // The member pointers pick the ids out of either struct: for a supplier entry, c.party is
    // "supplier_id" and e.*c.partyId is its supplierId.
    return Row{
        {"id", e.id},
        {c.party, e.*c.partyId},
        {c.document, e.*c.documentId},
        {"type", e.type},
        {"amount", e.amount},
        {"note", e.note},
        {"created_at", writeTime(e.createdAt)},
    };
}

} // namespace

CreditEntry CreditEntry::fromMap(const Row& row) { return readEntry(row, kCreditColumns); }
Row CreditEntry::toMap() const { return writeEntry(*this, kCreditColumns); }

SupplierEntry SupplierEntry::fromMap(const Row& row) { return readEntry(row, kSupplierColumns); }
// A statement that selects these names in this order can hand its values to supplierEntry
// unchanged, with no name lookup per entry.
const std::array<const char*, LedgerValues::columnCount>& LedgerValues::supplierColumns() { return kSupplierColumns.names; }
SupplierEntry LedgerValues::supplierEntry(const Values& v) { return readEntry(v, kSupplierColumns); }
Row SupplierEntry::toMap() const { return writeEntry(*this, kSupplierColumns); }
