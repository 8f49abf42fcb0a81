/*
 * Takes records older than a cut-off out of the shop database while keeping what each party owes.
 * One pick, held in temporary tables, decides which rows go; the counts, the workbook sheets and
 * the deletion start from it, so on unchanged data they agree. The deletion first sums the picked
 * ledger entries per party, then removes the rows and writes each remaining balance back as one
 * brought-forward entry. The sheets read the live rows, so they have to be made before the
 * deletion. The rest works out the cut-offs to offer and packs workbook, backup document and
 * read-me into a zip.
 */
#include "backup/archive_repository.h"

#include "backup/backup_service.h"
#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "gst/zip_out.h"
#include "sync/sync_journal.h"
#include "sync/sync_meta_keys.h"
#include "sync/sync_ops.h"
#include "sync/sync_rows.h"
#include "utils/futures.h"
#include "utils/iso_time.h"
#include "utils/user_error.h"

#include <array>
#include <cmath>

namespace {

// Temporary tables of one pick, in the order they are dropped.
constexpr std::array<const char*, 7> kArchiveTables = {"arc_sales",   "arc_purchases", "arc_returns", "arc_preturns",
                                                       "arc_credit", "arc_supe",      "arc_loyalty"};

// A document still owed is not void and its total less its paid amount is above 0.009,
// with the margin the ledgers use (owedAmount), so binary noise never keeps a settled bill.
const char* const kPickSql[] = {
    "CREATE TEMP TABLE arc_sales (id INTEGER PRIMARY KEY, uid TEXT)",
    // Finished bills before the cut-off that no return on or after it names.
    "INSERT INTO temp.arc_sales (id, uid) SELECT s.id, s.uid FROM sales s WHERE s.created_at < ?1 "
    "AND NOT (s.status != 'void' AND s.total - s.paid_amount - 0.009 > 1e-9) "
    "AND s.id NOT IN (SELECT sale_id FROM returns WHERE created_at >= ?1 AND sale_id IS NOT NULL) "
    "AND s.id NOT IN (SELECT exchange_sale_id FROM returns WHERE created_at >= ?1 AND exchange_sale_id IS NOT NULL)",
    "CREATE INDEX temp.arc_sales_uid ON arc_sales(uid)",
    // An earlier version of an edited bill stays while its newer version stays.
    "DELETE FROM temp.arc_sales WHERE id IN (SELECT a.id FROM temp.arc_sales a JOIN sales s ON s.id = a.id "
    "WHERE s.replaced_by IS NOT NULL AND NOT EXISTS (SELECT 1 FROM temp.arc_sales b WHERE b.uid = s.replaced_by))",
    "CREATE TEMP TABLE arc_purchases (id INTEGER PRIMARY KEY)",
    "INSERT INTO temp.arc_purchases (id) SELECT p.id FROM purchases p WHERE p.created_at < ?1 "
    "AND NOT (p.status != 'void' AND p.total - p.paid_amount - 0.009 > 1e-9) "
    "AND p.id NOT IN (SELECT purchase_id FROM purchase_returns WHERE created_at >= ?1 AND purchase_id IS NOT NULL)",
    "CREATE TEMP TABLE arc_returns (id INTEGER PRIMARY KEY)",
    "INSERT INTO temp.arc_returns (id) SELECT r.id FROM returns r WHERE r.created_at < ?1 "
    "AND (r.sale_id IS NULL OR r.sale_id IN (SELECT id FROM temp.arc_sales)) "
    "AND (r.exchange_sale_id IS NULL OR r.exchange_sale_id IN (SELECT id FROM temp.arc_sales))",
    "CREATE TEMP TABLE arc_preturns (id INTEGER PRIMARY KEY)",
    "INSERT INTO temp.arc_preturns (id) SELECT r.id FROM purchase_returns r WHERE r.created_at < ?1 "
    "AND (r.purchase_id IS NULL OR r.purchase_id IN (SELECT id FROM temp.arc_purchases))",
    "CREATE TEMP TABLE arc_credit (id INTEGER PRIMARY KEY)",
    "INSERT INTO temp.arc_credit (id) SELECT e.id FROM credit_entries e WHERE e.created_at < ?1 "
    "AND (e.sale_id IS NULL OR e.sale_id IN (SELECT id FROM temp.arc_sales))",
    "CREATE TEMP TABLE arc_supe (id INTEGER PRIMARY KEY)",
    "INSERT INTO temp.arc_supe (id) SELECT e.id FROM supplier_entries e WHERE e.created_at < ?1 "
    "AND (e.purchase_id IS NULL OR e.purchase_id IN (SELECT id FROM temp.arc_purchases))",
    "CREATE TEMP TABLE arc_loyalty (id INTEGER PRIMARY KEY)",
    "INSERT INTO temp.arc_loyalty (id) SELECT e.id FROM loyalty_entries e WHERE e.created_at < ?1 "
    "AND (e.sale_id IS NULL OR e.sale_id IN (SELECT id FROM temp.arc_sales))",
};

// Temporary tables belong to the connection and outlive a commit, so each user of a pick calls
// this when done. IF EXISTS lets it run before the first pick too.
void archiveDrop(Executor& tx) {
    for (const char* table : kArchiveTables)
        tx.executeScript(QStringLiteral("DROP TABLE IF EXISTS temp.") + QLatin1String(table));
}

void archivePick(Executor& tx, const QString& cutoff) {
    archiveDrop(tx);
    for (const char* sql : kPickSql) {
        const QString statement = QString::fromLatin1(sql);
        // ?1 is one numbered parameter however often a statement repeats it, so a single argument
        // fills it. The CREATE statements and the replaced_by clean-up have nothing to bind.
        if (statement.contains(QLatin1String("?1")))
            tx.execute(statement, {cutoff});
        else
            tx.executeScript(statement);
    }
}

// A counting query's integer column "c"; 0 when null.
int archiveCount(Executor& tx, const char* sql, const SqlArgs& args = {}) {
    const auto row = tx.queryFirst(QString::fromLatin1(sql), args);
    return row ? int((*row)["c"].toInt()) : 0;
}

// One ledger's brought-forward entries: where the balances come from and how an entry
// is written. The SQL is fixed here.
struct ArchiveLedger {
    // applyIn reads the columns by position: 0 the party's id, 1 its uid or, lacking one, its id,
    // 2 the balance.
    const char* sums;        // party, party uid, balance: per party in the picked entries
    // Its ?1 is the uid prefix of the cut-off; an entry is spared when its uid equals that prefix
    // followed by its party's uid. An entry with a null uid matches nothing and is deleted.
    const char* keepOwn;     // deletes the picked entries except this cut-off's own entries
    // ON CONFLICT (uid) turns a second write of the same entry into an update in place. It also
    // clears the link to a bill or purchase, because the entry stands for many documents.
    const char* upsert;      // uid, party, kind, amount, note, time
    // Used when a balance has come to nothing, to remove the entry an earlier application left.
    const char* dropOwn;     // uid
    const char* positiveKind;
    const char* negativeKind;
    // With a balance of -120, points are written as an adjust of -120, customer credit as a
    // payment of 120.
    bool signedAmount;       // points keep their sign, money is written as its size
};

// Credit and supplier balances add the entry type that raises the debt and subtract the other
// types: 500 on credit and 200 paid gives 300. A positive balance is written back as the raising
// type and a negative one as a payment, so summing the new entry gives the same figure again. For
// loyalty both kinds are adjust, and the sign of the points carries the direction.
const std::array<ArchiveLedger, 3> kArchiveLedgers = {{
    {"SELECT e.customer_id AS party, COALESCE(c.uid, c.id) AS puid, "
     "SUM(CASE WHEN e.type = 'credit' THEN e.amount ELSE -e.amount END) AS b "
     "FROM temp.arc_credit a JOIN credit_entries e ON e.id = a.id JOIN customers c ON c.id = e.customer_id "
     "GROUP BY e.customer_id ORDER BY e.customer_id",
     "DELETE FROM credit_entries WHERE id IN (SELECT id FROM temp.arc_credit) AND NOT EXISTS (SELECT 1 FROM "
     "customers c WHERE c.id = credit_entries.customer_id AND credit_entries.uid = ?1 || COALESCE(c.uid, c.id))",
     "INSERT INTO credit_entries (uid, customer_id, type, amount, note, created_at) VALUES (?, ?, ?, ?, ?, ?) "
     "ON CONFLICT (uid) DO UPDATE SET customer_id = excluded.customer_id, sale_id = NULL, type = excluded.type, "
     "amount = excluded.amount, note = excluded.note, created_at = excluded.created_at",
     "DELETE FROM credit_entries WHERE uid = ?", "credit", "payment", false},
    {"SELECT e.supplier_id AS party, COALESCE(p.uid, p.id) AS puid, "
     "SUM(CASE WHEN e.type = 'purchase' THEN e.amount ELSE -e.amount END) AS b "
     "FROM temp.arc_supe a JOIN supplier_entries e ON e.id = a.id JOIN suppliers p ON p.id = e.supplier_id "
     "GROUP BY e.supplier_id ORDER BY e.supplier_id",
     "DELETE FROM supplier_entries WHERE id IN (SELECT id FROM temp.arc_supe) AND NOT EXISTS (SELECT 1 FROM "
     "suppliers p WHERE p.id = supplier_entries.supplier_id AND supplier_entries.uid = ?1 || COALESCE(p.uid, p.id))",
     "INSERT INTO supplier_entries (uid, supplier_id, type, amount, note, created_at) VALUES (?, ?, ?, ?, ?, ?) "
     "ON CONFLICT (uid) DO UPDATE SET supplier_id = excluded.supplier_id, purchase_id = NULL, type = excluded.type, "
     "amount = excluded.amount, note = excluded.note, created_at = excluded.created_at",
     "DELETE FROM supplier_entries WHERE uid = ?", "purchase", "payment", false},
    // Points on a cancelled bill never counted.
    {"SELECT e.customer_id AS party, COALESCE(c.uid, c.id) AS puid, SUM(e.points) AS b "
     "FROM temp.arc_loyalty a JOIN loyalty_entries e ON e.id = a.id JOIN customers c ON c.id = e.customer_id "
     "LEFT JOIN sales s ON s.id = e.sale_id WHERE s.id IS NULL OR s.status != 'void' "
     "GROUP BY e.customer_id ORDER BY e.customer_id",
     "DELETE FROM loyalty_entries WHERE id IN (SELECT id FROM temp.arc_loyalty) AND NOT EXISTS (SELECT 1 FROM "
     "customers c WHERE c.id = loyalty_entries.customer_id AND loyalty_entries.uid = ?1 || COALESCE(c.uid, c.id))",
     "INSERT INTO loyalty_entries (uid, customer_id, kind, points, note, created_at) VALUES (?, ?, ?, ?, ?, ?) "
     "ON CONFLICT (uid) DO UPDATE SET customer_id = excluded.customer_id, sale_id = NULL, kind = excluded.kind, "
     "points = excluded.points, note = excluded.note, created_at = excluded.created_at",
     "DELETE FROM loyalty_entries WHERE uid = ?", "adjust", "adjust", true},
}};

// Held in memory between the sums and the writing, because the rows it was summed from are deleted
// in between.
struct ArchiveBalance {
    qint64 party = 0;
    QString uid;  // the brought-forward entry's
    double balance = 0;
};

// Only the digits of a text.
QString archiveDigits(const QString& text) {
    // 2024-04-01 becomes 20240401. The same cut-off text gives the same digits, which keeps the
    // brought-forward uids equal when a cut-off is applied again.
    QString out;
    // The range test takes ASCII digits only; QChar::isDigit would also let digits of other
    // scripts into the uid.
    for (const QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) out += c;
    return out;
}

// Integers and reals stay numbers so that a spreadsheet can add them up; text and the remaining
// types go in as text.
XlsxValue archiveCell(const SqlValue& v) {
    switch (v.type()) {
    case SqlValue::Type::Null: return std::monostate{};
    case SqlValue::Type::Integer: return *v.intIf();
    case SqlValue::Type::Real: return *v.realIf();
    default: return v.toText();
    }
}

// Runs one query into a sheet, a sheet row for each result row. Header and selected columns are
// matched by position alone, so a column added to one must be added to the other at the same
// place.
XlsxSheet archiveSheet(Executor& tx, const char* name, const QStringList& header, const char* sql,
                       const SqlArgs& args = {}) {
    XlsxSheet sheet(QString::fromLatin1(name), XlsxSheet::textRow(header));
    Cursor rows = tx.prepare(QString::fromLatin1(sql));
    rows.bindAll(args);
    const int n = rows.columnCount();
    while (rows.step()) {
        XlsxRow row;
        row.reserve(n);
        for (int c = 0; c < n; ++c) row.append(archiveCell(rows.column(c)));
        sheet.add(std::move(row));
    }
    return sheet;
}

QString archiveDay(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd")); }

}  // namespace

// The financial year begins on 1 April, so January to March belong to the year before: 15 February
// 2025 gives 1 April 2024, and 10 April 2025 gives 1 April 2025.
QDateTime ShopArchive::fyStart(const QDateTime& t) {
    const QDate d = t.date();
    const int year = d.month() <= 3 ? d.year() - 1 : d.year();
    return QDateTime(QDate(year, 4, 1), QTime(0, 0));
}

// Expects the start of a financial year, as fyStart gives, because it takes the calendar year as
// it stands: 1 April 2024 gives 2024-25, while a day in February 2025 would give 2025-26. The
// padding matters at a century's end, where 2099 gives 2099-00.
QString ShopArchive::fyLabel(const QDateTime& t) {
    const int year = t.date().year();
    return QStringLiteral("%1-%2").arg(year).arg((year + 1) % 100, 2, 10, QLatin1Char('0'));
}

// An invalid time gives an empty text, which run takes as no year chosen.
QString ShopArchive::cutoffText(const QDateTime& cutoff) { return cutoff.isValid() ? isoString(cutoff) : QString(); }

// Gives the newest cut-off first, and an empty list when the shop has no dated rows or its oldest
// time cannot be parsed.
QList<QDateTime> ShopArchive::choices(Executor& ex, const QDateTime& now) {
    std::optional<QString> oldest;
    for (const char* table : {"sales", "purchases", "returns", "expenses", "credit_entries"}) {
        const SqlValue v = ex.scalar(QStringLiteral("SELECT MIN(created_at) AS m FROM ") + QLatin1String(table));
        if (v.isNull()) continue;
        const QString text = v.toText();
        // Texts are compared here, which follows time as long as the stored times share one ISO
        // form.
        if (!oldest || text < *oldest) oldest = text;
    }
    QList<QDateTime> out;
    if (!oldest) return out;
    const auto first = parseIso(*oldest);
    if (!first) return out;
    // Stepping one day back from this year's start lands in the previous year, so the newest
    // cut-off is that year's start, and both the current and the previous year stay in the shop.
    // On 10 June 2025 with a first record of 5 May 2022, the list is 1 April 2024 and 1 April
    // 2023; 1 April 2022 is left out because nothing is older than it.
    for (QDateTime candidate = fyStart(fyStart(now).addDays(-1)); *first < candidate;
         candidate = QDateTime(QDate(candidate.date().year() - 1, 4, 1), QTime(0, 0)))
        out.append(candidate);
    return out;
}

// Empty both when no archive has been made and when the stored text does not parse.
std::optional<QDateTime> ShopArchive::archivedBefore(Executor& ex) {
    const auto stored = AppDatabase::getMeta(ex, QString::fromLatin1(archivedBeforeKey));
    return stored ? parseIso(*stored) : std::nullopt;
}

// Makes the same pick as an archive would and deletes nothing from the shop's tables. Picking and
// counting share one transaction, so the figures belong to one state of the data.
ArchiveCounts ShopArchive::counts(Executor& ex, const QDateTime& cutoff) {
    const QString c = cutoffText(cutoff);
    return ex.transaction([&](Executor& tx) {
        archivePick(tx, c);
        ArchiveCounts n;
        n.bills = archiveCount(tx, "SELECT COUNT(*) AS c FROM temp.arc_sales");
        // The kept figures are the bills older than the cut-off that the pick passed over, for
        // instance because they are still owed or a later return names them.
        n.keptSales = archiveCount(
            tx, "SELECT COUNT(*) AS c FROM sales WHERE created_at < ? AND id NOT IN (SELECT id FROM temp.arc_sales)", {c});
        n.returns = archiveCount(tx, "SELECT COUNT(*) AS c FROM temp.arc_returns");
        n.purchases = archiveCount(tx, "SELECT COUNT(*) AS c FROM temp.arc_purchases");
        n.keptPurchases = archiveCount(
            tx, "SELECT COUNT(*) AS c FROM purchases WHERE created_at < ? AND id NOT IN (SELECT id FROM temp.arc_purchases)",
            {c});
        n.expenses = archiveCount(tx, "SELECT COUNT(*) AS c FROM expenses WHERE created_at < ?", {c});
        n.khataEntries = archiveCount(tx, "SELECT COUNT(*) AS c FROM temp.arc_credit");
        // Counts customers with at least one picked entry, including those whose balance comes to
        // zero and who get no brought-forward entry.
        n.khataCustomers = archiveCount(tx, "SELECT COUNT(DISTINCT e.customer_id) AS c FROM temp.arc_credit a "
                                            "JOIN credit_entries e ON e.id = a.id");
        archiveDrop(tx);
        return n;
    });
}

// Deletes what the pick holds and leaves brought-forward balances, in one transaction. A cut-off
// that does not parse returns false before anything is touched. The order matters: pick, sum,
// delete, write the balances, then drop the pick.
bool ShopArchive::applyIn(Executor& tx, const QString& cutoff) {
    const auto cut = parseIso(cutoff);
    if (!cut) return false;
    tx.transaction([&](Executor& t) {
        archivePick(t, cutoff);

        // The balances of what goes, before anything is deleted.
        const QString prefix = QStringLiteral("bf") + archiveDigits(cutoff);
        // One list for each ledger, at the same index as in kArchiveLedgers.
        std::array<QList<ArchiveBalance>, kArchiveLedgers.size()> balances;
        for (std::size_t l = 0; l < kArchiveLedgers.size(); ++l) {
            // The sums include an entry brought forward by an earlier archive, since it is dated
            // before the cut-off and names no document, so older balances carry on into the new
            // one.
            Cursor sums = t.prepare(QString::fromLatin1(kArchiveLedgers[l].sums));
            while (sums.step())
                balances[l].append({sums.column(0).toInt(), prefix + sums.column(1).toText(), sums.column(2).toReal()});
        }

        // This cut-off's own brought-forward entries stay in place (they are summed above and
        // written again below with the same uid), so applying it twice changes nothing.
        for (const ArchiveLedger& ledger : kArchiveLedgers) t.execute(QString::fromLatin1(ledger.keepOwn), {prefix});
        // Returns and purchase returns go before the sales and purchases whose ids they hold, so
        // no picked return is left pointing at a deleted row between the statements.
        t.executeScript(QStringLiteral(
            "DELETE FROM returns WHERE id IN (SELECT id FROM temp.arc_returns);"
            "DELETE FROM purchase_returns WHERE id IN (SELECT id FROM temp.arc_preturns);"
            "DELETE FROM sales WHERE id IN (SELECT id FROM temp.arc_sales);"
            "DELETE FROM purchases WHERE id IN (SELECT id FROM temp.arc_purchases)"));
        // Expenses have no pick table: their creation time alone decides, here as in counts and
        // sheets. The statement runs by itself because it binds the cut-off.
        t.execute(QStringLiteral("DELETE FROM expenses WHERE created_at < ?"), {cutoff});

        const QString note = QStringLiteral("Brought forward from before ") + archiveDay(*cut);
        // One second before the cut-off puts the entry on the archived side: for 1 April 00:00:00
        // it is dated 31 March 23:59:59. A later archive therefore picks it and folds its amount
        // into the new balance.
        const QString at = isoString(cut->addSecs(-1));
        for (std::size_t l = 0; l < kArchiveLedgers.size(); ++l) {
            const ArchiveLedger& ledger = kArchiveLedgers[l];
            for (const ArchiveBalance& b : balances[l]) {
                // Amounts under half a hundredth are rounding noise, so 0.004 leaves no entry.
                // Written as a negated comparison, the test also catches NaN, which would fail a
                // plain comparison and go on to be stored. The delete is needed because the
                // earlier clean-up spared this cut-off's own entry.
                if (!(std::fabs(b.balance) >= 0.005)) {
                    t.execute(QString::fromLatin1(ledger.dropOwn), {b.uid});
                    continue;
                }
                const bool positive = b.balance > 0;
                // The arguments follow the column order of the upsert: uid, party, kind, amount,
                // note, time.
                t.execute(QString::fromLatin1(ledger.upsert),
                          {b.uid, b.party, QString::fromLatin1(positive ? ledger.positiveKind : ledger.negativeKind),
                           ledger.signedAmount ? b.balance : std::fabs(b.balance), note, at});
            }
        }
        archiveDrop(t);

        const auto before = archivedBefore(t);
        // The stored cut-off only moves forward: applying 1 April 2023 after 1 April 2024 leaves
        // 2024 in place.
        if (!before || *before < *cut) AppDatabase::setMeta(t, QString::fromLatin1(archivedBeforeKey), cutoff);
    });
    return true;
}

// Archives on this device and records it for sync. The outer transaction covers both, so an
// archive is not kept without its journal record, nor a record without its archive.
void ShopArchive::run(Executor& ex, const QDateTime& cutoff) {
    const QString c = cutoffText(cutoff);
    if (c.isEmpty()) throw UserError(QStringLiteral("Choose a financial year to archive."));
    ex.transaction([&](Executor& tx) {
        applyIn(tx, c);
        // Without a stamp nothing is journalled and the archive stands alone.
        if (const auto stamp = SyncJournal::stamp(tx)) {
            AppDatabase::setMeta(tx, SyncMeta::snapshotStale, QStringLiteral("1"));
            const QString by = AppDatabase::getMeta(tx, SyncMeta::label).value_or(QString());
            // The record carries the cut-off text and the stored label, not the deleted rows. A
            // missing label becomes an empty text.
            SyncJournal::record(tx, *stamp, QString::fromLatin1(SyncOp::shopArchive), SyncRows::shopArchive(c, by));
        }
    });
}

// Reads each sheet from one pick inside one transaction, so bills, items and returns match each
// other. Rows are listed by time, the khata by customer name first.
QList<XlsxSheet> ShopArchive::sheets(Executor& ex, const QDateTime& cutoff) {
    const QString c = cutoffText(cutoff);
    return ex.transaction([&](Executor& tx) {
        archivePick(tx, c);
        QList<XlsxSheet> out;
        out << archiveSheet(tx, "Bills",
                            {"Bill No", "Date", "Customer", "Phone", "GSTIN", "Items", "Subtotal", "Discount", "CGST",
                             "SGST", "Round off", "Total", "Paid", "Payment", "Status", "Staff"},
                            "SELECT bill_no, created_at, customer_name, customer_phone, customer_gstin, items_count, "
                            "subtotal, discount, tax_cgst, tax_sgst, round_off, total, paid_amount, payment_method, "
                            "status, staff FROM sales WHERE id IN (SELECT id FROM temp.arc_sales) ORDER BY created_at, id");
        // One row for each item, with the bill's number and date repeated; a bill without items
        // does not appear here but is still on the Bills sheet.
        out << archiveSheet(tx, "Bill items",
                            {"Bill No", "Date", "Item", "Qty", "Unit", "Rate", "GST %", "Amount", "Serial numbers"},
                            "SELECT s.bill_no, s.created_at, i.name, i.qty, i.unit, i.unit_price, i.gst_rate, "
                            "i.line_total, i.serials FROM temp.arc_sales a JOIN sales s ON s.id = a.id "
                            "JOIN sale_items i ON i.sale_id = s.id ORDER BY s.created_at, s.id, i.id");
        out << archiveSheet(tx, "Returns", {"Return No", "Date", "Bill No", "Customer", "Total", "Refund", "Status"},
                            "SELECT return_no, created_at, bill_no, customer_name, total, refund_method, status "
                            "FROM returns WHERE id IN (SELECT id FROM temp.arc_returns) ORDER BY created_at, id");
        // The supplier's present name is preferred, and the name kept on the purchase is used when
        // the supplier is gone or has an empty name.
        out << archiveSheet(tx, "Purchases", {"Supplier bill", "Bill date", "Supplier", "Total", "Paid", "Status"},
                            "SELECT p.bill_no, p.bill_date, COALESCE(NULLIF(sp.name, ''), p.supplier_name), p.total, "
                            "p.paid_amount, p.status FROM purchases p LEFT JOIN suppliers sp ON sp.id = p.supplier_id "
                            "WHERE p.id IN (SELECT id FROM temp.arc_purchases) ORDER BY p.created_at, p.id");
        out << archiveSheet(tx, "Khata", {"Date", "Customer", "Phone", "Type", "Amount", "Note"},
                            "SELECT e.created_at, c.name, c.phone, e.type, e.amount, e.note FROM temp.arc_credit a "
                            "JOIN credit_entries e ON e.id = a.id JOIN customers c ON c.id = e.customer_id "
                            "ORDER BY c.name, e.created_at, e.id");
        // The rows are chosen by creation time, like the deletion, although the sheet shows and
        // sorts by the day spent. An expense entered after the cut-off for an earlier day is
        // therefore not listed and not deleted.
        out << archiveSheet(tx, "Expenses", {"Date", "Category", "Amount", "Paid by", "Note", "Status"},
                            "SELECT spent_on, category, amount, method, note, status FROM expenses "
                            "WHERE created_at < ? ORDER BY spent_on, id",
                            {c});
        archiveDrop(tx);
        return out;
    });
}

// Reads and builds on the calling thread; the overload taking the database splits the two steps
// between threads.
QByteArray ShopArchive::workbook(Executor& ex, const QDateTime& cutoff) { return XlsxWriter::build(sheets(ex, cutoff)); }

QFuture<QByteArray> ShopArchive::workbook(AppDatabase& db, const QDateTime& cutoff) {
    // chainOn, not .then(): the sheets are read on the database thread; the workbook is built on the pool.
    return chainOn(&db, db.run([cutoff](Executor& ex) { return sheets(ex, cutoff); }), [](const QList<XlsxSheet>& s) {
        return inBackground([s] { return XlsxWriter::build(s); });
    });
}

// readMe spells out this name pattern again, so a change here has to be made there as well.
QString ShopArchive::workbookName(const QDateTime& cutoff) {
    return QStringLiteral("bills-before-%1.xlsx").arg(archiveDay(cutoff));
}

// The name depends on the shop and the cut-off day alone, so a second archive of the same day gets
// the same name.
QString ShopArchive::fileName(const QString& shopId, const QDateTime& cutoff) {
    return QStringLiteral("zarvel-archive-%1-before-%2.zip").arg(BackupService::shopPart(shopId), archiveDay(cutoff));
}

// The text names the zip's entries literally, so it must stay in step with workbookName and
// backupEntry. The day of archiving is passed in and not read from the clock, which makes the
// result depend on the arguments alone.
QString ShopArchive::readMe(const QDateTime& cutoff, const QString& businessName, const QDate& today) {
    const QString day = archiveDay(cutoff);
    QStringList lines;
    // Without a business name the text starts directly with the description, not with an empty
    // line.
    if (!businessName.isEmpty()) lines << businessName;
    lines << QStringLiteral("Bills, returns, purchases, khata and expenses from before %1, taken off zarvel on %2.")
                 .arg(day, today.toString(QStringLiteral("yyyy-MM-dd")))
          << QString()
          << QStringLiteral("bills-before-%1.xlsx — every archived record, to read or give your accountant.").arg(day)
          << QStringLiteral("zarvel-backup-before-archiving.json — the whole shop as it was just before. To see these "
                            "bills in zarvel again, restore it on a spare phone or computer: Backup & restore → "
                            "Restore from a file.")
          << QString()
          << QStringLiteral("GST asks shops to keep their records for about six years. Keep this file safe (Google "
                            "Drive, a pen drive, email to yourself).");
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QByteArray ShopArchive::zip(const QByteArray& backupDocument, const QDateTime& cutoff, const QString& businessName,
                            const QByteArray& workbookBytes, const QDate& today) {
    // Adds the three entries from memory, so the workbook, the backup document and the growing zip
    // are held at the same time.
    ZipOut out;
    out.add(workbookName(cutoff), workbookBytes);
    out.add(QString::fromLatin1(backupEntry), backupDocument);
    out.add(QString::fromLatin1(readMeEntry), readMe(cutoff, businessName, today));
    return out.finish();
}
