/*
 * Takes settled documents from before a cut-off out of the live tables and folds the ledger
 * entries that go with them into one brought-forward entry per party. The choice is made in SQL
 * into temporary tables, read out as uids and amounts, and applied by uid, so a list picked in one
 * database can be applied in another with different row ids. A run picks, applies and journals the
 * picks in numbered parts within one transaction. The counts, the workbook sheets and the backup
 * put in the zip describe the shop before that, so they have to be made before the run removes the
 * rows.
 */
#include "data/repositories/archive_repository.h"

#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/journal/sync_journal.h"
#include "data/journal/sync_marks.h"
#include "data/journal/sync_meta_keys.h"
#include "data/journal/sync_ops.h"
#include "data/journal/sync_rows.h"
#include "utils/file_names.h"
#include "utils/formats/gzip.h"
#include "utils/formats/zip_out.h"
#include "utils/futures.h"
#include "utils/input_limits.h"
#include "utils/iso_time.h"
#include "utils/json_read.h"
#include "utils/user_error.h"

#include <QHash>

#include <array>
#include <cmath>

namespace {

// Temporary tables of one pick, in the order they are dropped.
constexpr std::array<const char*, 7> kArchiveTables = {"arc_sales",   "arc_purchases", "arc_returns", "arc_preturns",
                                                       "arc_credit", "arc_supe",      "arc_loyalty"};

// A document still owed is not void and its total less its paid amount is above 0.009,
// with the margin the ledgers use (owedAmount), so binary noise never keeps a settled bill.
// It is the document's own due, not what the party's payments settle of it: every bill or
// purchase among which those payments are shared stays, so no due that stays moves.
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
    // A purchase its own figures leave open stays, with its ledger entries: what the account
    // settles of it is worked out when read (SupplierDues), so one settled only by later
    // payments is kept too, never one that still owes taken away.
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

// Temporary tables belong to the connection and outlast a commit, so they are dropped both before
// a pick and after its results are read. IF EXISTS lets the first call on a connection pass.
void archiveDrop(Executor& tx) {
    for (const char* table : kArchiveTables)
        tx.executeScript(QStringLiteral("DROP TABLE IF EXISTS temp.") + QLatin1String(table));
}

void archivePick(Executor& tx, const QString& cutoff) {
    archiveDrop(tx);
    for (const char* sql : kPickSql) {
        const QString statement = QString::fromLatin1(sql);
        // The CREATE and DELETE statements have no parameter to bind, so only a statement that
        // names ?1 is given the cut-off.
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

// One ledger's brought-forward entries: where the picked amounts come from and how an
// entry is written. The SQL is fixed here.
struct ArchiveLedger {
    const char* table;        // the entries
    const char* parties;      // the parties' table
    const char* picked;       // entry uid, party uid, amount of the picked entries but ?1 || party uid
    const char* current;      // the amount of the entry uid ?, if any
    const char* upsert;       // uid, party, kind, amount, note, time
    // The kinds written for a balance above and below zero. Which side is positive is decided by
    // the CASE in both picked and current, and those two have to agree with this pair.
    const char* positiveKind;
    const char* negativeKind;
    bool signedAmount;        // points keep their sign, money is written as its size
};

// The position in this array is also the position in kPickedLedgers and in ArchivePicks::ledgers,
// so the three must keep one order. Money amounts are signed when read: a credit of 100 counts
// +100, a payment of 40 counts -40. In the picked queries || binds tighter than IS NOT, so each
// entry is compared with the whole uid of its party's brought-forward entry. The upsert is keyed
// by that uid, so a party has one such entry per cut-off, rewritten when its balance changes.
const std::array<ArchiveLedger, 3> kArchiveLedgers = {{
    {"credit_entries", "customers",
     "SELECT e.uid AS uid, c.uid AS party, CASE WHEN e.type = 'credit' THEN e.amount ELSE -e.amount END AS amount "
     "FROM temp.arc_credit a JOIN credit_entries e ON e.id = a.id JOIN customers c ON c.id = e.customer_id "
     "WHERE e.uid IS NOT NULL AND c.uid IS NOT NULL AND e.uid IS NOT ?1 || c.uid ORDER BY e.id",
     "SELECT CASE WHEN type = 'credit' THEN amount ELSE -amount END AS amount FROM credit_entries WHERE uid = ?",
     "INSERT INTO credit_entries (uid, customer_id, type, amount, note, created_at) VALUES (?, ?, ?, ?, ?, ?) "
     "ON CONFLICT (uid) DO UPDATE SET customer_id = excluded.customer_id, sale_id = NULL, type = excluded.type, "
     "amount = excluded.amount, note = excluded.note, created_at = excluded.created_at",
     "credit", "payment", false},
    {"supplier_entries", "suppliers",
     "SELECT e.uid AS uid, p.uid AS party, CASE WHEN e.type = 'purchase' THEN e.amount ELSE -e.amount END AS amount "
     "FROM temp.arc_supe a JOIN supplier_entries e ON e.id = a.id JOIN suppliers p ON p.id = e.supplier_id "
     "WHERE e.uid IS NOT NULL AND p.uid IS NOT NULL AND e.uid IS NOT ?1 || p.uid ORDER BY e.id",
     "SELECT CASE WHEN type = 'purchase' THEN amount ELSE -amount END AS amount FROM supplier_entries WHERE uid = ?",
     "INSERT INTO supplier_entries (uid, supplier_id, type, amount, note, created_at) VALUES (?, ?, ?, ?, ?, ?) "
     "ON CONFLICT (uid) DO UPDATE SET supplier_id = excluded.supplier_id, purchase_id = NULL, type = excluded.type, "
     "amount = excluded.amount, note = excluded.note, created_at = excluded.created_at",
     "purchase", "payment", false},
    // Points on a cancelled bill never counted.
    {"loyalty_entries", "customers",
     "SELECT e.uid AS uid, c.uid AS party, CASE WHEN s.status = 'void' THEN 0 ELSE e.points END AS amount, "
     "s.uid AS bill "
     "FROM temp.arc_loyalty a JOIN loyalty_entries e ON e.id = a.id JOIN customers c ON c.id = e.customer_id "
     "LEFT JOIN sales s ON s.id = e.sale_id "
     "WHERE e.uid IS NOT NULL AND c.uid IS NOT NULL AND e.uid IS NOT ?1 || c.uid ORDER BY e.id",
     "SELECT points AS amount FROM loyalty_entries WHERE uid = ?",
     "INSERT INTO loyalty_entries (uid, customer_id, kind, points, note, created_at) VALUES (?, ?, ?, ?, ?, ?) "
     "ON CONFLICT (uid) DO UPDATE SET customer_id = excluded.customer_id, sale_id = NULL, kind = excluded.kind, "
     "points = excluded.points, note = excluded.note, created_at = excluded.created_at",
     "adjust", "adjust", true},
}};

// The picks key of each list of documents, which is also its table, in the order written.
constexpr std::array<const char*, 5> kPickedDocuments = {"sales", "purchases", "returns", "purchase_returns", "expenses"};
// These are the keys under which packed picks are stored and read back, in the order of
// kArchiveLedgers.
constexpr std::array<const char*, 3> kPickedLedgers = {"khata", "supplier", "points"};
constexpr const char* kPointsBills = "pointsBills";

// The prefix of a cut-off's brought-forward entries' uids; each is the prefix and its party's uid.
QString broughtForwardPrefix(const QString& cutoff) {
    // Keeps only the digits of the cut-off: the text 2024-04-01T00:00:00 gives bf20240401000000.
    // The result depends on nothing but the text, so two databases that apply the same cut-off
    // arrive at the same entry uid for a party.
    QString out = QStringLiteral("bf");
    for (const QChar c : cutoff)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) out += c;
    return out;
}

// The i-th list of kPickedDocuments.
template <class Picks>
auto& pickedDocuments(Picks& picks, std::size_t i) {
    // The cases follow the order of kPickedDocuments. The template serves both const and
    // changeable picks, with the returned list const or not to match.
    switch (i) {
    case 0: return picks.sales;
    case 1: return picks.purchases;
    case 2: return picks.returns;
    case 3: return picks.purchaseReturns;
    default: return picks.expenses;
    }
}

// A uid as a picks list carries it; none for anything else.
std::optional<QString> pickedUid(const nlohmann::ordered_json& v) {
    const std::optional<QString> text = JsonRead::textOnly(v);
    // An empty or overlong uid gives no value, and fromJson then refuses the whole list. The
    // length limit also bounds how large an unpacked part can be.
    if (!text || text->isEmpty() || text->size() > 100) return std::nullopt;
    return text;
}

// Numbers stay numbers so that the sheet can add them up, and null becomes an empty cell. The type
// is tested first, so the intIf and realIf results are there to be dereferenced.
XlsxValue archiveCell(const SqlValue& v) {
    switch (v.type()) {
    case SqlValue::Type::null: return std::monostate{};
    case SqlValue::Type::integer: return *v.intIf();
    case SqlValue::Type::real: return *v.realIf();
    default: return v.toText();
    }
}

// Cells are placed by position, so the header must name the columns in the order the query selects
// them. The width of a row comes from the query, not from the header.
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

// The day is read in the time zone the given time carries.
QString archiveDay(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd")); }

// Adds to a party's brought-forward entry of a cut-off; an entry that comes to nothing goes.
void addForward(Executor& t, const ArchiveLedger& ledger, const QString& cutoff, const QString& partyUid,
                const SqlValue& owner, double added) {
    // The cut-off is dereferenced without a test, so a caller must have parsed it first, as
    // applyPicks and cancelArchivedPoints do.
    const QDateTime cut = *parseIso(cutoff);
    const QString own = broughtForwardPrefix(cutoff) + partyUid;
    // What the entry already holds is included, so a second batch for the same cut-off adds to the
    // first instead of replacing it. An entry of 120 with -150 added comes to -30.
    const double balance = added + t.scalar(QString::fromLatin1(ledger.current), {own}).toReal();
    // The test is written as a negation so that a NaN balance, for which every comparison is
    // false, is dropped as well and never stored.
    if (!(std::fabs(balance) >= 0.005)) {
        t.execute(QStringLiteral("DELETE FROM %1 WHERE uid = ?").arg(QLatin1String(ledger.table)), {own});
        return;
    }
    // With a balance of -30 a customer's money entry becomes a payment of 30, while a points entry
    // becomes an adjust of -30, because signedAmount keeps the sign there.
    const bool positive = balance > 0;
    // The entry is dated one second before the cut-off, so it sorts ahead of what stays. A later
    // cut-off has another prefix, so its pick takes this entry like an ordinary one and carries
    // the balance on.
    t.execute(QString::fromLatin1(ledger.upsert),
              {own, owner, QString::fromLatin1(positive ? ledger.positiveKind : ledger.negativeKind),
               ledger.signedAmount ? balance : std::fabs(balance),
               QStringLiteral("Brought forward from before ") + archiveDay(cut), isoString(cut.addSecs(-1))});
}

// The uid of a points entry's bill, when the entry and its bill are here.
QString pointsBill(Executor& t, const QString& entry) {
    // This needs both rows to be in place still, so applyPicks calls it before it deletes the
    // ledger entries and the bills.
    return t.scalar(QStringLiteral("SELECT s.uid FROM loyalty_entries e JOIN sales s ON s.id = e.sale_id WHERE e.uid = ?"),
                    {entry})
        .toText();
}

// Whether a cancellation of the bill is known here.
bool billCancelled(Executor& t, const QString& bill) {
    // The cancellation mark is asked for as well as the row, so the answer does not depend on the
    // bill still being in the sales table.
    return SyncMarks::cancellation(t, bill).has_value() ||
           !t.scalar(QStringLiteral("SELECT 1 FROM sales WHERE uid = ? AND status = 'void'"), {bill}).isNull();
}

}  // namespace

// Empty lists are left out, and fromJson reads a missing list as an empty one. Entries are grouped
// by party, so after a round trip they come back party by party, with the order inside each party
// kept.
nlohmann::ordered_json ArchivePicks::toJson() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (std::size_t i = 0; i < kPickedDocuments.size(); ++i)
        if (const QStringList& uids = pickedDocuments(*this, i); !uids.isEmpty())
            out[kPickedDocuments[i]] = JsonRead::strs(uids);
    // A ledger: party uid -> [[entry uid, amount], ...], parties in the order first met.
    for (std::size_t l = 0; l < kPickedLedgers.size(); ++l) {
        if (ledgers[l].isEmpty()) continue;
        nlohmann::ordered_json parties = nlohmann::ordered_json::object();
        // The first push turns the party's null value into an array. The braces give a two-element
        // array, such as ["e1", 40.0], because the value pushed to is not an object.
        for (const Entry& e : ledgers[l]) parties[e.party.toStdString()].push_back({JsonRead::str(e.uid), e.amount});
        out[kPickedLedgers[l]] = std::move(parties);
    }
    // The bill of each points entry that has one, [[entry uid, bill uid], ...], under a key
    // of its own that a reader without it passes over.
    nlohmann::ordered_json bills = nlohmann::ordered_json::array();
    for (const Entry& e : ledgers[points])
        if (!e.bill.isEmpty()) bills.push_back({JsonRead::str(e.uid), JsonRead::str(e.bill)});
    if (!bills.empty()) out[kPointsBills] = std::move(bills);
    return out;
}

// It is all or nothing: one value of the wrong shape refuses the whole list, so a caller never
// gets part of the picks to apply.
std::optional<ArchivePicks> ArchivePicks::fromJson(const nlohmann::ordered_json& v) {
    if (!v.is_object()) return std::nullopt;
    ArchivePicks out;
    for (std::size_t i = 0; i < kPickedDocuments.size(); ++i) {
        const nlohmann::ordered_json& list = JsonRead::field(v, kPickedDocuments[i]);
        if (list.is_null()) continue;
        if (!list.is_array()) return std::nullopt;
        for (const nlohmann::ordered_json& e : list) {
            const std::optional<QString> uid = pickedUid(e);
            if (!uid) return std::nullopt;
            pickedDocuments(out, i) << *uid;
        }
    }
    for (std::size_t l = 0; l < kPickedLedgers.size(); ++l) {
        const nlohmann::ordered_json& parties = JsonRead::field(v, kPickedLedgers[l]);
        if (parties.is_null()) continue;
        if (!parties.is_object()) return std::nullopt;
        for (const auto& [name, list] : parties.items()) {
            // The party's uid is an object key here, so it is wrapped as a JSON value to pass the
            // same test as the other uids.
            const std::optional<QString> party = pickedUid(nlohmann::ordered_json(name));
            if (!party || !list.is_array()) return std::nullopt;
            for (const nlohmann::ordered_json& e : list) {
                // The size is tested before the elements are reached, since indexing a const JSON
                // array past its end is undefined. Both whole and fractional numbers are accepted
                // and read as double.
                if (!e.is_array() || e.size() != 2 || !e[1].is_number()) return std::nullopt;
                const std::optional<QString> uid = pickedUid(e[0]);
                const double amount = e[1].get<double>();
                if (!uid || !InputLimits::saneFigure(amount)) return std::nullopt;
                out.ledgers[l].append({*uid, *party, amount, {}});
            }
        }
    }
    const nlohmann::ordered_json& bills = JsonRead::field(v, kPointsBills);
    if (!bills.is_null()) {
        if (!bills.is_array()) return std::nullopt;
        // The bills come under a key of their own, so they are gathered first and matched to the
        // points entries by uid. If an entry is named twice the later pair holds, and a pair for
        // an entry not in the list has no effect. An entry without a pair keeps an empty bill,
        // which makes applyPicks look the bill up itself.
        QHash<QString, QString> billOf;
        for (const nlohmann::ordered_json& pair : bills) {
            if (!pair.is_array() || pair.size() != 2) return std::nullopt;
            const std::optional<QString> entry = pickedUid(pair[0]);
            const std::optional<QString> bill = pickedUid(pair[1]);
            if (!entry || !bill) return std::nullopt;
            billOf.insert(*entry, *bill);
        }
        for (Entry& e : out.ledgers[points]) e.bill = billOf.value(e.uid);
    }
    return out;
}

// Splits the picks into lists small enough to be journalled one by one. Ledger entries come first,
// then returns, purchase returns, bills, purchases and expenses, which is the order applyPicks
// deletes in, so parts applied in turn keep that order too. One party's entries may fall into two
// parts; addForward then adds the second sum to the first.
QList<ArchivePicks> ArchivePicks::parts(int items) const {
    QList<ArchivePicks> out;
    int room = 0;
    // Gives the part that the next item goes into, opening a new one when the room left is too
    // small. With items 3 and entries that take 2, 2 and 1, the first part is left with room 1,
    // the second entry opens another part, and the third fills it.
    const auto take = [&](int n) -> ArchivePicks& {
        if (out.isEmpty() || room < n) {
            out.append(ArchivePicks{});
            // The larger of the two is used so that a points entry with its bill, which takes 2,
            // still gets a part when items is 1.
            room = std::max(items, n);
        }
        room -= n;
        // The reference points into the list and holds only until the next append, so each caller
        // uses it at once.
        return out.last();
    };
    for (std::size_t l = 0; l < ledgers.size(); ++l)
        for (const Entry& e : ledgers[l]) take(e.bill.isEmpty() ? 1 : 2).ledgers[l].append(e);
    for (const std::size_t i : {2, 3, 0, 1, 4})
        for (const QString& uid : pickedDocuments(*this, i)) pickedDocuments(take(1), i) << uid;
    // Empty picks still give one empty part, so run journals the cut-off even when there was
    // nothing to remove.
    if (out.isEmpty()) out.append(ArchivePicks{});
    return out;
}

// The JSON is compressed and then written as base64, so the result is plain text. unpack undoes
// the steps in reverse order.
QByteArray ArchivePicks::pack() const {
    const std::string json = toJson().dump();
    return Gzip::compress(QByteArrayView(json.data(), qsizetype(json.size())), 9).toBase64();
}

std::optional<ArchivePicks> ArchivePicks::unpack(const QByteArray& packed) {
    // Decoding stops at the first character that is not base64, where the default would skip it
    // and yield altered bytes.
    const auto decoded = QByteArray::fromBase64Encoding(packed, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || !Gzip::looksGzipped(*decoded)) return std::nullopt;
    // Damage inside the compressed data shows only while it is inflated, so that error is turned
    // into the same empty answer as the earlier refusals.
    try {
        // A part names at most partItems uids of at most 100 characters.
        return fromJson(JsonRead::decodeUtf8(Gzip::inflate(*decoded, 64 * 1024 * 1024)));
    } catch (const Gzip::Error&) {
        return std::nullopt;
    }
}

// The financial year runs from April to March: 31 March 2024 gives 1 April 2023, and 1 April 2024
// gives itself. The result is midnight in local time.
QDateTime ShopArchive::fyStart(const QDateTime& t) {
    const QDate d = t.date();
    const int year = d.month() <= 3 ? d.year() - 1 : d.year();
    return QDateTime(QDate(year, 4, 1), QTime(0, 0));
}

// Expects the start of a financial year, as fyStart returns it, because the calendar year is taken
// as it stands. 1 April 2024 gives 2024-25, and 1 April 1999 gives 1999-00, the second year being
// padded to two digits.
QString ShopArchive::fyLabel(const QDateTime& t) {
    const int year = t.date().year();
    return QStringLiteral("%1-%2").arg(year).arg((year + 1) % 100, 2, 10, QLatin1Char('0'));
}

// An invalid time gives an empty text, which run takes to mean that no year was chosen.
QString ShopArchive::cutoffText(const QDateTime& cutoff) { return cutoff.isValid() ? isoString(cutoff) : QString(); }

// Lists the cut-offs worth offering, newest first, each with at least one record older than it.
// The oldest time is found by comparing texts, which works only while the tables write created_at
// in one form.
QList<QDateTime> ShopArchive::choices(Executor& ex, const QDateTime& now) {
    std::optional<QString> oldest;
    for (const char* table : {"sales", "purchases", "returns", "expenses", "credit_entries"}) {
        const SqlValue v = ex.scalar(QStringLiteral("SELECT MIN(created_at) AS m FROM ") + QLatin1String(table));
        if (v.isNull()) continue;
        const QString text = v.toText();
        if (!oldest || text < *oldest) oldest = text;
    }
    QList<QDateTime> out;
    if (!oldest) return out;
    const auto first = parseIso(*oldest);
    if (!first) return out;
    // The day before this financial year lies in the previous one, so the first candidate is the
    // start of last year and the last full year stays in the shop. On 10 July 2024 with the oldest
    // record from 1 June 2021 this gives 1 April 2023 and 1 April 2022; 1 April 2021 is not after
    // the oldest record, so the loop ends.
    for (QDateTime candidate = fyStart(fyStart(now).addDays(-1)); *first < candidate;
         candidate = QDateTime(QDate(candidate.date().year() - 1, 4, 1), QTime(0, 0)))
        out.append(candidate);
    return out;
}

std::optional<QDateTime> ShopArchive::archivedBefore(Executor& ex) {
    const auto stored = AppDatabase::getMeta(ex, QString::fromLatin1(archivedBeforeKey));
    return stored ? parseIso(*stored) : std::nullopt;
}

// Makes the pick only to count it and removes no document. The kept figures are old documents that
// the pick passed over: with 100 bills before the cut-off and 90 picked, keptSales is 10. A bill
// is kept when it is still owed, when a return on or after the cut-off names it, or when its newer
// version stays.
ArchiveCounts ShopArchive::counts(Executor& ex, const QDateTime& cutoff) {
    const QString c = cutoffText(cutoff);
    return ex.transaction([&](Executor& tx) {
        archivePick(tx, c);
        ArchiveCounts n;
        n.bills = archiveCount(tx, "SELECT COUNT(*) AS c FROM temp.arc_sales");
        n.keptSales = archiveCount(
            tx, "SELECT COUNT(*) AS c FROM sales WHERE created_at < ? AND id NOT IN (SELECT id FROM temp.arc_sales)", {c});
        n.returns = archiveCount(tx, "SELECT COUNT(*) AS c FROM temp.arc_returns");
        n.purchases = archiveCount(tx, "SELECT COUNT(*) AS c FROM temp.arc_purchases");
        n.keptPurchases = archiveCount(
            tx, "SELECT COUNT(*) AS c FROM purchases WHERE created_at < ? AND id NOT IN (SELECT id FROM temp.arc_purchases)",
            {c});
        // Expenses have no link to other documents, so the date alone decides here, in pick and in
        // sheets.
        n.expenses = archiveCount(tx, "SELECT COUNT(*) AS c FROM expenses WHERE created_at < ?", {c});
        n.khataEntries = archiveCount(tx, "SELECT COUNT(*) AS c FROM temp.arc_credit");
        n.khataCustomers = archiveCount(tx, "SELECT COUNT(DISTINCT e.customer_id) AS c FROM temp.arc_credit a "
                                            "JOIN credit_entries e ON e.id = a.id");
        archiveDrop(tx);
        return n;
    });
}

// Reads the temporary tables out as uids. Rows without a uid are left out, and since applyPicks
// deletes by uid they also stay in the live tables.
ArchivePicks ShopArchive::pick(Executor& ex, const QString& cutoff) {
    return ex.transaction([&](Executor& tx) {
        archivePick(tx, cutoff);
        ArchivePicks out;
        // The queries follow the order of kPickedDocuments, as each result goes into the list of
        // the same index.
        static const char* const documents[kPickedDocuments.size()] = {
            "SELECT uid FROM temp.arc_sales WHERE uid IS NOT NULL ORDER BY id",
            "SELECT p.uid AS uid FROM temp.arc_purchases a JOIN purchases p ON p.id = a.id WHERE p.uid IS NOT NULL "
            "ORDER BY p.id",
            "SELECT r.uid AS uid FROM temp.arc_returns a JOIN returns r ON r.id = a.id WHERE r.uid IS NOT NULL "
            "ORDER BY r.id",
            "SELECT r.uid AS uid FROM temp.arc_preturns a JOIN purchase_returns r ON r.id = a.id "
            "WHERE r.uid IS NOT NULL ORDER BY r.id",
            "SELECT uid FROM expenses WHERE created_at < ? AND uid IS NOT NULL ORDER BY id",
        };
        for (std::size_t i = 0; i < kPickedDocuments.size(); ++i) {
            const QString sql = QString::fromLatin1(documents[i]);
            // Only the expenses query reads a live table by date and has a parameter; the others
            // read tables the cut-off has already filtered.
            const SqlArgs args = sql.contains(QLatin1Char('?')) ? SqlArgs{cutoff} : SqlArgs{};
            for (const Row& r : tx.query(sql, args)) pickedDocuments(out, i) << r["uid"].toText();
        }
        const QString prefix = broughtForwardPrefix(cutoff);
        // The prefix keeps this cut-off's own brought-forward entries out, so picking the same
        // cut-off again does not fold them into themselves. Only the points query has a bill
        // column, so it is read for that ledger alone.
        for (std::size_t l = 0; l < kArchiveLedgers.size(); ++l)
            for (const Row& r : tx.query(QString::fromLatin1(kArchiveLedgers[l].picked), {prefix}))
                out.ledgers[l].append({r["uid"].toText(), r["party"].toText(), r["amount"].toReal(),
                                       l == ArchivePicks::points ? r["bill"].toText() : QString()});
        archiveDrop(tx);
        return out;
    });
}

// Deletes the picked rows and moves their ledger amounts into brought-forward entries, in one
// transaction. It returns false, with nothing changed, when the cut-off does not parse. The
// amounts come from the picks and not from the rows here, so they count even for entries this
// database does not have. Only a database with the journal on remembers archived uids; without it,
// applying the same picks twice would add the amounts twice.
bool ShopArchive::applyPicks(Executor& tx, const QString& cutoff, const ArchivePicks& picks, const PartyLookup& party) {
    const auto cut = parseIso(cutoff);
    if (!cut) return false;
    tx.transaction([&](Executor& t) {
        // Only a syncing device remembers what it archived.
        const bool marks = SyncJournal::enabled(t);
        const QString prefix = broughtForwardPrefix(cutoff);
        // The whole list is bound as one JSON text that json_each expands, so its length does not
        // run into SQLite's limit on bound parameters.
        const auto uidList = [](const QStringList& uids) { return JsonRead::encode(JsonRead::strs(uids)); };
        QStringList archived;

        for (std::size_t l = 0; l < kArchiveLedgers.size(); ++l) {
            const ArchiveLedger& ledger = kArchiveLedgers[l];
            // What the entries not archived here before add, per party in the order met.
            QStringList parties;
            QHash<QString, double> added;
            QStringList gone;
            // The points of bills not cancelled here, by bill: a cancellation arriving later
            // takes them off (cancelArchivedPoints).
            QStringList bills;
            QHash<QString, SyncMarks::ArchivedPoints> carried;
            for (const ArchivePicks::Entry& e : picks.ledgers[l]) {
                // This cut-off's own entries are where the others go.
                if (e.uid.startsWith(prefix)) continue;
                // The uid is listed for deletion before the archived test, so an entry that has
                // come back is deleted again although its amount is not added a second time.
                gone << e.uid;
                if (marks && SyncMarks::archived(t, e.uid)) continue;
                double amount = e.amount;
                if (marks && l == ArchivePicks::points && amount != 0) {
                    // An entry whose picks name no bill is looked up here, while its row and the
                    // bill are still in their tables.
                    const QString bill = e.bill.isEmpty() ? pointsBill(t, e.uid) : e.bill;
                    // Points of a bill already known to be cancelled count as 0, though the entry
                    // itself is still deleted.
                    if (!bill.isEmpty() && billCancelled(t, bill))
                        amount = 0;
                    else if (!bill.isEmpty()) {
                        if (!carried.contains(bill)) bills << bill;
                        SyncMarks::ArchivedPoints& c = carried[bill];
                        c.party = e.party;
                        // The entries of one bill are summed: 50 points earned and 20 used leave
                        // 30 to take back if the bill is cancelled later.
                        c.points += amount;
                        c.cutoff = cutoff;
                    }
                }
                if (!added.contains(e.party)) parties << e.party;
                added[e.party] += amount;
            }
            for (const QString& bill : bills) SyncMarks::addArchivedPoints(t, bill, carried.value(bill));
            if (gone.isEmpty()) continue;
            archived << gone;
            t.execute(QStringLiteral("DELETE FROM %1 WHERE uid IN (SELECT value FROM json_each(?))")
                          .arg(QLatin1String(ledger.table)),
                      {uidList(gone)});
            for (const QString& partyUid : parties) {
                // The uid is turned into a row id of this database, by the caller's lookup when
                // one is given and otherwise from the parties' table.
                const SqlValue owner =
                    party ? party(ArchivePicks::Ledger(l), partyUid)
                          : t.scalar(QStringLiteral("SELECT id FROM %1 WHERE uid = ?").arg(QLatin1String(ledger.parties)),
                                     {partyUid});
                if (owner.isNull()) continue;
                addForward(t, ledger, cutoff, partyUid, owner, added.value(partyUid));
            }
        }

        // The moves of a live edited version go with it, should it lose to another edit.
        if (marks) SyncMarks::keepMovesOf(t, picks.sales);
        // Returns before their bills, purchase returns before their purchases.
        for (const std::size_t i : {2, 3, 0, 1, 4}) {
            const QStringList& uids = pickedDocuments(picks, i);
            if (uids.isEmpty()) continue;
            archived << uids;
            t.execute(QStringLiteral("DELETE FROM %1 WHERE uid IN (SELECT value FROM json_each(?))")
                          .arg(QLatin1String(kPickedDocuments[i])),
                      {uidList(uids)});
        }
        // The marks are set only after the sums are made; set earlier, they would make this call
        // take its own entries for ones archived before and leave their amounts out.
        if (marks) SyncMarks::setArchived(t, archived);

        // The stored cut-off only moves forward: with 1 April 2024 stored, applying picks for 1
        // April 2023 leaves it as it is.
        const auto before = archivedBefore(t);
        if (!before || *before < *cut) AppDatabase::setMeta(t, QString::fromLatin1(archivedBeforeKey), cutoff);
    });
    return true;
}

// Takes a cancelled bill's points back out of its customer's brought-forward entry, using what
// applyPicks noted for the bill. If 30 points were carried and the entry stands at 100, it becomes
// 70; a bill that had used 20 points more than it earned gives 20 back.
void ShopArchive::cancelArchivedPoints(Executor& tx, const QString& bill, const std::optional<QString>& salesResetAt) {
    const std::optional<SyncMarks::ArchivedPoints> kept = SyncMarks::archivedPoints(tx, bill);
    if (!kept) return;
    // The note is removed before anything else is decided, so a second cancellation of the same
    // bill finds none and takes nothing off twice.
    SyncMarks::forgetArchivedPoints(tx, bill);
    // Points carried by a cut-off at or before the sales reset are left alone. The parse test also
    // guards addForward, which dereferences the parsed cut-off.
    if (!parseIso(kept->cutoff) || (salesResetAt && kept->cutoff <= *salesResetAt)) return;
    const SqlValue owner = tx.scalar(QStringLiteral("SELECT id FROM customers WHERE uid = ?"), {kept->party});
    if (!owner.isNull()) addForward(tx, kArchiveLedgers[ArchivePicks::points], kept->cutoff, kept->party, owner, -kept->points);
}

// Makes its own pick from this database instead of taking a list, and writes no shop archive parts
// to the journal. The cut-off is tested before the pick is made.
bool ShopArchive::applyIn(Executor& tx, const QString& cutoff) {
    if (!parseIso(cutoff)) return false;
    return applyPicks(tx, cutoff, pick(tx, cutoff));
}

// Pick, removal and journal records share one transaction, so a failure while recording also
// brings the removed rows back. The pick and applyPicks each open a transaction inside this one,
// so the Executor has to allow nesting.
void ShopArchive::run(Executor& ex, const QDateTime& cutoff) {
    const QString c = cutoffText(cutoff);
    if (c.isEmpty()) throw UserError(QStringLiteral("Choose a financial year to archive."));
    ex.transaction([&](Executor& tx) {
        // The picks are held from before the removal, because a pick made afterwards would no
        // longer find the documents that have to be journalled.
        const ArchivePicks picks = pick(tx, c);
        applyPicks(tx, c, picks);
        if (const auto stamp = SyncJournal::stamp(tx)) {
            AppDatabase::setMeta(tx, SyncMeta::snapshotStale, QStringLiteral("1"));
            const QString by = AppDatabase::getMeta(tx, SyncMeta::label).value_or(QString());
            // The records carry the picked uids and not just the cut-off, so applying them removes
            // these documents without a new pick. Parts are numbered from 1 and each carries the
            // total.
            const QList<ArchivePicks> parts = picks.parts(partItems);
            for (qsizetype i = 0; i < parts.size(); ++i) {
                SyncJournal::record(tx, *stamp, QString::fromLatin1(SyncOp::shopArchivePart),
                                    SyncRows::shopArchivePart(c, by, int(i) + 1, int(parts.size()), parts[i].pack()));
            }
        }
    });
}

// Repeats the pick and reads full rows through it, so it has to be called while the documents are
// still in the live tables. The temporary tables must stay until the last sheet that uses them is
// read.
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
        // One row for each line of a bill, with the bill's number and date repeated; a bill
        // without lines appears only on the sheet before.
        out << archiveSheet(tx, "Bill items",
                            {"Bill No", "Date", "Item", "Qty", "Unit", "Rate", "GST %", "Amount", "Serial numbers"},
                            "SELECT s.bill_no, s.created_at, i.name, i.qty, i.unit, i.unit_price, i.gst_rate, "
                            "i.line_total, i.serials FROM temp.arc_sales a JOIN sales s ON s.id = a.id "
                            "JOIN sale_items i ON i.sale_id = s.id ORDER BY s.created_at, s.id, i.id");
        out << archiveSheet(tx, "Returns", {"Return No", "Date", "Bill No", "Customer", "Total", "Refund", "Status"},
                            "SELECT return_no, created_at, bill_no, customer_name, total, refund_method, status "
                            "FROM returns WHERE id IN (SELECT id FROM temp.arc_returns) ORDER BY created_at, id");
        // "Paid" is what was paid with the purchase (a flow); an archived purchase owes nothing.
        out << archiveSheet(tx, "Purchases", {"Supplier bill", "Bill date", "Supplier", "Total", "Paid", "Status"},
                            "SELECT p.bill_no, p.bill_date, COALESCE(NULLIF(sp.name, ''), p.supplier_name), p.total, "
                            "p.paid_amount, p.status FROM purchases p LEFT JOIN suppliers sp ON sp.id = p.supplier_id "
                            "WHERE p.id IN (SELECT id FROM temp.arc_purchases) ORDER BY p.created_at, p.id");
        // Sorted by customer first, so one customer's entries stand together in order of time.
        out << archiveSheet(tx, "Khata", {"Date", "Customer", "Phone", "Type", "Amount", "Note"},
                            "SELECT e.created_at, c.name, c.phone, e.type, e.amount, e.note FROM temp.arc_credit a "
                            "JOIN credit_entries e ON e.id = a.id JOIN customers c ON c.id = e.customer_id "
                            "ORDER BY c.name, e.created_at, e.id");
        // Expenses are chosen by created_at but shown and sorted by spent_on, so a date on this
        // sheet may differ from the one that decided.
        out << archiveSheet(tx, "Expenses", {"Date", "Category", "Amount", "Paid by", "Note", "Status"},
                            "SELECT spent_on, category, amount, method, note, status FROM expenses "
                            "WHERE created_at < ? ORDER BY spent_on, id",
                            {c});
        archiveDrop(tx);
        return out;
    });
}

QByteArray ShopArchive::workbook(Executor& ex, const QDateTime& cutoff) { return XlsxWriter::build(sheets(ex, cutoff)); }

QFuture<QByteArray> ShopArchive::workbook(AppDatabase& db, const QDateTime& cutoff) {
    // The sheets are read on the database thread; the workbook is built on the pool.
    return chainOn(&db, db.run([cutoff](Executor& ex) { return sheets(ex, cutoff); }), [](const QList<XlsxSheet>& s) {
        // The sheets are captured by value because the reference ends with this callback while the
        // build goes on in the background. QList shares its data, so the copy is cheap.
        return inBackground([s] { return XlsxWriter::build(s); });
    });
}

// A cut-off of 1 April 2024 gives bills-before-2024-04-01.xlsx. readMe spells this name out
// itself, so a change here is needed there too.
QString ShopArchive::workbookName(const QDateTime& cutoff) {
    return QStringLiteral("bills-before-%1.xlsx").arg(archiveDay(cutoff));
}

QString ShopArchive::fileName(const QString& shopId, const QDateTime& cutoff) {
    return QStringLiteral("zarvel-archive-%1-before-%2.zip").arg(shopFileNamePart(shopId), archiveDay(cutoff));
}

// The text names the other entries of the zip literally, so it must be kept in step with
// workbookName and backupEntry. Without a business name the first line is left out.
QString ShopArchive::readMe(const QDateTime& cutoff, const QString& businessName, const QDate& today) {
    const QString day = archiveDay(cutoff);
    QStringList lines;
    if (!businessName.isEmpty()) lines << businessName;
    lines << QStringLiteral("Bills, returns, purchases, khata and expenses from before %1, taken off zarvel on %2.")
                 .arg(day, today.toString(QStringLiteral("yyyy-MM-dd")))
          << QString()
          << QStringLiteral("bills-before-%1.xlsx — every archived record, to read or give your accountant.").arg(day)
          << QStringLiteral("zarvel-backup-before-archiving.json — the whole shop as it was just before. To see these "
                            "bills in zarvel again, restore it on a spare computer: Backup & restore → "
                            "Restore from a file.")
          << QString()
          << QStringLiteral("GST asks shops to keep their records for about six years. Keep this file safe (Google "
                            "Drive, a pen drive, email to yourself).");
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Works only on what it is given and reads no database. The backup document and the workbook must
// both have been made before the run, since readMe describes the backup as the shop just before
// archiving.
QByteArray ShopArchive::zip(const QByteArray& backupDocument, const QDateTime& cutoff, const QString& businessName,
                            const QByteArray& workbookBytes, const QDate& today) {
    ZipOut out;
    out.add(workbookName(cutoff), workbookBytes);
    out.add(QString::fromLatin1(backupEntry), backupDocument);
    out.add(QString::fromLatin1(readMeEntry), readMe(cutoff, businessName, today));
    return out.finish();
}
