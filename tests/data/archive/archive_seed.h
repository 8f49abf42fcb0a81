/*
 * Inserts rows straight into the shop's tables and reads them back as text for comparison. Parties
 * and documents come first, because the ids their helpers return are the links that returns and
 * ledger entries take. A helper for a document writes no ledger entry, so a test that needs a
 * balance adds its entries itself. Columns that a helper does not name are left to the database.
 * The dump functions turn tables into lists of strings, which tests take before and after a step
 * to see whether anything changed.
 */
#pragma once

#include "data/db/executor.h"
#include "support/temp_shop.h"

#include <QString>
#include <QStringList>
#include <optional>

// Raw rows for the reset and archive tests: documents and entries as the rest of the app
// leaves them, each with the time it was made.
namespace ArchiveSeed {

// The default phone is the same for every customer, so pass one where a test has to tell customers
// apart by it.
inline qint64 customer(Executor& ex, const QString& name, const QString& at = "2023-01-01T10:00:00.000",
                       const QString& phone = "98470") {
    return ex.insert("customers", Row{{"name", name}, {"phone", phone}, {"created_at", at}});
}

inline qint64 supplier(Executor& ex, const QString& name, const QString& at = "2023-01-01T10:00:00.000") {
    return ex.insert("suppliers", Row{{"name", name}, {"created_at", at}});
}

// A bill of one line; paid in full unless told.
inline qint64 bill(Executor& ex, const QString& no, const QString& at, double total = 100,
                   std::optional<double> paid = std::nullopt, const QString& status = "completed",
                   std::optional<qint64> customer = std::nullopt, std::optional<QString> replacedBy = std::nullopt,
                   std::optional<QString> device = std::nullopt) {
    // An empty `paid` means paid in full, whereas 0.0 means nothing was paid. The stored name is
    // "Ravi" for whichever customer id is given and null without one. The sale goes in before its
    // line, which needs the new id.
    const qint64 id = ex.insert("sales", Row{{"bill_no", no},
                                             {"created_at", at},
                                             {"customer_id", customer},
                                             {"customer_name", customer ? SqlValue("Ravi") : SqlValue()},
                                             {"subtotal", total},
                                             {"total", total},
                                             {"paid_amount", paid.value_or(total)},
                                             {"status", status},
                                             {"items_count", 1},
                                             {"replaced_by", replacedBy},
                                             {"device_id", device}});
    // Two units at half the total keep the line equal to the bill: a total of 80 gives 2 x 40. The
    // bill number in the item's name shows which bill a line belongs to.
    ex.insert("sale_items", Row{{"sale_id", id},
                                {"name", "Tea " + no},
                                {"qty", 2.0},
                                {"unit_price", total / 2},
                                {"line_total", total},
                                {"gst_rate", 5.0}});
    return id;
}

// The helpers here set no uid, so it is read back after the insert. Tests need it for
// `replacedBy`, which holds a uid and not a row id, and for the uids of brought-forward entries. A
// table name cannot be a bound parameter, so it is put into the SQL text, while the id is bound.
inline QString uidOf(Executor& ex, const char* table, qint64 id) {
    return ex.scalar(QStringLiteral("SELECT uid FROM %1 WHERE id = ?").arg(QLatin1String(table)), {id}).toText();
}

// The two links are separate: `sale` fills sale_id and `exchange` fills exchange_sale_id. Either
// may be empty, and a return with neither stands on its own. The total is 40 whatever the bill's
// total is.
inline qint64 saleReturn(Executor& ex, const QString& no, const QString& at, std::optional<qint64> sale,
                         std::optional<qint64> exchange = std::nullopt, std::optional<QString> device = std::nullopt) {
    return ex.insert("returns", Row{{"return_no", no},
                                    {"sale_id", sale},
                                    {"exchange_sale_id", exchange},
                                    {"created_at", at},
                                    {"total", 40.0},
                                    {"device_id", device}});
}

// The stored supplier name is the same for every purchase, which shows whether a reader takes this
// copy or looks the supplier up by id. Number and date both come from the first ten characters of
// `at`, so "2024-05-04T09:00:00.000" gives "P-2024-05-04", and two purchases on one day share a
// number.
inline qint64 purchase(Executor& ex, std::optional<qint64> supplier, const QString& at, double total,
                       std::optional<double> paid = std::nullopt, const QString& status = "completed") {
    return ex.insert("purchases", Row{{"supplier_id", supplier},
                                      {"supplier_name", "Old name"},
                                      {"bill_no", "P-" + at.left(10)},
                                      {"bill_date", at.left(10)},
                                      {"created_at", at},
                                      {"total", total},
                                      {"paid_amount", paid.value_or(total)},
                                      {"status", status}});
}

// A purchase return without a purchase is allowed. No amount is written.
inline qint64 purchaseReturn(Executor& ex, const QString& no, std::optional<qint64> purchase, const QString& at,
                             std::optional<QString> device = std::nullopt) {
    return ex.insert("purchase_returns",
                     Row{{"return_no", no}, {"purchase_id", purchase}, {"created_at", at}, {"device_id", device}});
}

// Amounts are given as positive numbers and the type decides the direction: "credit" raises what
// the customer owes and "payment" lowers it.
inline qint64 credit(Executor& ex, qint64 customer, const QString& type, double amount, const QString& at,
                     std::optional<qint64> sale = std::nullopt) {
    return ex.insert("credit_entries", Row{{"customer_id", customer},
                                           {"sale_id", sale},
                                           {"type", type},
                                           {"amount", amount},
                                           {"note", "Entry"},
                                           {"created_at", at}});
}

// Works like the khata entries, with "purchase" raising what is owed to the supplier and "payment"
// lowering it: 5000 and then 4000 leave 1000.
inline qint64 supplierEntry(Executor& ex, qint64 supplier, const QString& type, double amount, const QString& at,
                            std::optional<qint64> purchase = std::nullopt) {
    return ex.insert("supplier_entries", Row{{"supplier_id", supplier},
                                             {"purchase_id", purchase},
                                             {"type", type},
                                             {"amount", amount},
                                             {"created_at", at}});
}

// Points carry their own sign, unlike khata amounts: a "redeem" entry is passed as a negative
// number, such as -5.
inline qint64 points(Executor& ex, qint64 customer, const QString& kind, double pts, const QString& at,
                     std::optional<qint64> sale = std::nullopt) {
    return ex.insert("loyalty_entries",
                     Row{{"customer_id", customer}, {"sale_id", sale}, {"kind", kind}, {"points", pts}, {"created_at", at}});
}

// The day goes into spent_on and the full time into created_at, so a time just before midnight
// keeps its own date: "2025-03-31T23:59:59.999" is spent on "2025-03-31".
inline qint64 expense(Executor& ex, const QString& at, double amount, const QString& status = "active") {
    return ex.insert("expenses", Row{{"spent_on", at.left(10)},
                                     {"category", "Rent"},
                                     {"amount", amount},
                                     {"status", status},
                                     {"created_at", at}});
}

// Both times are set to `at`, so a later change to updated_at can be seen. The fractional stock of
// 7.5 would show up any rounding to whole units.
inline qint64 product(Executor& ex, const QString& name, const QString& at, std::optional<QString> image = std::nullopt,
                      std::optional<qint64> category = std::nullopt, bool active = true) {
    return ex.insert("products", Row{{"name", name},
                                     {"price", 20.0},
                                     {"stock_qty", 7.5},
                                     {"track_stock", 1},
                                     {"is_active", active},
                                     {"image_path", image},
                                     {"category_id", category},
                                     {"created_at", at},
                                     {"updated_at", at}});
}

// `where` goes into the SQL as it stands, and the default "1" is true for every row. Both texts
// are filled in by one arg() call, so a percent sign inside `where`, as in a LIKE pattern, is not
// taken for a placeholder.
inline qint64 count(Executor& ex, const QString& table, const QString& where = "1") {
    return ex.scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, where)).toInt();
}

// Every row of a table in rowid order, each as its values joined, for comparing states.
inline QStringList dump(Executor& ex, const QString& table) {
    QStringList out;
    for (const Row& row : ex.query(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(table))) {
        QStringList cells;
        // The type is added so that a number and the same digits stored as text count as
        // different.
        for (int i = 0; i < row.size(); ++i) cells << row.valueAt(i).toText() + "/" + toString(row.valueAt(i).type());
        out << cells.join('|');
    }
    return out;
}

// The shop tables a reset or an archive touches, with "meta" and the journal.
inline const QStringList& shopTables() {
    // Because "meta" and "sync_ops" are in the list, a comparison of dumps also catches a changed
    // setting or a new journal row. The table sync_archived is not in it, so a test about that
    // table has to query it directly.
    static const QStringList t = {"sales",     "sale_items",       "returns",         "purchases",    "purchase_returns",
                                  "credit_entries", "supplier_entries", "loyalty_entries", "expenses",
                                  "products",  "customers",        "suppliers",       "categories",   "stock_batches",
                                  "table_orders",   "customer_khata",   "meta",            "sync_ops"};
    return t;
}

inline QStringList dumpAll(Executor& ex) {
    QStringList out;
    // The table's name goes before its rows, so an empty table still leaves a mark and rows cannot
    // seem to belong to the table before.
    for (const QString& t : shopTables()) out << t << dump(ex, t);
    return out;
}

}  // namespace ArchiveSeed
