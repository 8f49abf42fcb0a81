/*
 * Empties the shop's dated tables below a cut-off and keeps the marks that tell other devices and
 * later rows about it. run does the whole job in one transaction: it picks the cut-off, takes a
 * journal stamp, deletes through applyIn, then stores the mark and journals the reset if there was
 * a stamp. applyIn also stands alone for a cut-off that came from elsewhere. Dates are compared as
 * text throughout, so they must all be in the form isoString writes.
 */
#include "backup/reset_repository.h"

#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/product_images.h"
#include "sync/sync_journal.h"
#include "sync/sync_marks.h"
#include "sync/sync_meta_keys.h"
#include "sync/sync_ops.h"
#include "sync/sync_rows.h"
#include "utils/input_limits.h"
#include "utils/iso_time.h"
#include "utils/json_read.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

// The dated tables a reset empties below its cut-off, in order; the first eight are the
// bills and accounts, the rest the master lists of a reset of everything. Names fixed here.
constexpr std::array<const char*, 12> kResetTables = {
    "loyalty_entries", "credit_entries", "supplier_entries", "returns",  "purchase_returns", "sales",
    "purchases",       "expenses",       "stock_batches",    "products", "customers",        "suppliers",
};
// Splits kResetTables by position: entries 0 to 7 go in either scope, 8 to 11 only with scope all.
// A table added to the first part must raise this number too, or the last of that part slips into
// the master lists.
constexpr std::size_t kSalesTables = 8;

std::size_t resetTableCount(ResetScope scope) { return scope == ResetScope::all ? kResetTables.size() : kSalesTables; }

// A document counter and where its numbers are.
struct ResetCounter {
    const char* table;
    const char* column;
    const char* key;
};
constexpr std::array<ResetCounter, 3> kResetCounters = {{
    {"sales", "bill_no", "bill_seq"},
    {"returns", "return_no", "return_seq"},
    {"purchase_returns", "return_no", "purchase_return_seq"},
}};

// The run of decimal digits at the end of a document number, when it has one that
// numbering could have given.
std::optional<qint64> resetTrailingNumber(const QString& value) {
    // Walks back from the end over the digits 0 to 9 only. For "INV-0042" it stops at 4 and gives
    // 42; "INV-" has no digits and gives none.
    qsizetype start = value.size();
    while (start > 0 && value.at(start - 1) >= QLatin1Char('0') && value.at(start - 1) <= QLatin1Char('9')) --start;
    if (start == value.size()) return std::nullopt;
    bool ok = false;
    const qint64 n = QStringView(value).mid(start).toLongLong(&ok, 10);
    // A digit run too long for qint64 clears ok. Such a number, or one above the limit, is passed
    // over so that it can't push a counter out of range.
    if (!ok || n > InputLimits::maxDocumentNumber) return std::nullopt;
    return n;
}

QString resetMarkKey(ResetScope scope) {
    return QString::fromLatin1(scope == ResetScope::all ? ShopReset::allMarkKey : ShopReset::salesMarkKey);
}

// A JSON number truncated toward zero; 0 for anything else.
qint64 resetClockOf(const nlohmann::ordered_json& v) {
    if (v.is_number_integer()) return v.get<qint64>();
    if (v.is_number_unsigned()) return qint64(std::min<quint64>(v.get<quint64>(), quint64(std::numeric_limits<qint64>::max())));
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!std::isfinite(d)) return 0;
        const double t = std::trunc(d);
        // Casting a double outside the range of qint64 is undefined, and that range ends near
        // 9.223e18, so values from 9.2e18 outwards are pinned to the limits before the cast.
        if (t >= 9.2e18) return std::numeric_limits<qint64>::max();
        if (t <= -9.2e18) return std::numeric_limits<qint64>::min();
        return qint64(t);
    }
    return 0;
}

}  // namespace

ResetCounts ShopReset::counts(Executor& ex) {
    ResetCounts c;
    // Balances are summed per customer first, then only those above 0 are added, so one customer's
    // overpayment does not lower what others owe. Balances of 500 and -200 give 2 customers and a
    // due of 500.
    const auto khata = ex.queryFirst(QStringLiteral(
        "SELECT COUNT(*) AS n, COALESCE(SUM(CASE WHEN b > 0 THEN b ELSE 0 END), 0) AS due FROM ("
        "SELECT SUM(CASE WHEN type = 'credit' THEN amount ELSE -amount END) AS b FROM credit_entries "
        "GROUP BY customer_id)"));
    if (khata) {
        c.khataCustomers = int((*khata)["n"].toInt());
        c.due = (*khata)["due"].toReal();
    }
    const auto count = [&](const char* sql) { return int(ex.scalar(QString::fromLatin1(sql)).toInt()); };
    c.sales = count("SELECT COUNT(*) AS c FROM sales");
    c.returns = count("SELECT COUNT(*) AS c FROM returns");
    c.purchases = count("SELECT COUNT(*) AS c FROM purchases");
    c.products = count("SELECT COUNT(*) AS c FROM products WHERE is_active = 1");
    c.categories = count("SELECT COUNT(*) AS c FROM categories");
    c.customers = count("SELECT COUNT(*) AS c FROM customers");
    c.suppliers = count("SELECT COUNT(*) AS c FROM suppliers");
    return c;
}

// The deletes take rows strictly earlier than the cut-off, so it has to lie past the newest row or
// that row would survive. With a start of 10:00:00.000 and a newest sale at 10:00:05.250, the
// cut-off becomes 10:00:05.251.
QString ShopReset::cutoff(Executor& ex, ResetScope scope, const QDateTime& start) {
    QDateTime cut = start;
    for (std::size_t i = 0; i < resetTableCount(scope); ++i) {
        const SqlValue newest =
            ex.scalar(QStringLiteral("SELECT MAX(created_at) AS m FROM ") + QLatin1String(kResetTables[i]));
        // MAX over an empty table is NULL. Such a table, like one whose newest date can't be read,
        // leaves the cut-off as it is.
        if (newest.isNull()) continue;
        const auto at = parseIso(newest.toText());
        if (at && !(*at < cut)) cut = at->addMSecs(1);
    }
    return isoString(cut);
}

bool ShopReset::applyIn(Executor& tx, ResetScope scope, const QString& cutoff, QStringList* imagesGone, bool restart) {
    if (!parseIso(cutoff)) return false;
    tx.transaction([&](Executor& t) {
        // Runs before the deletes, while the rows older than the cut-off can still be read.
        SyncMarks::keepMovesBeforeReset(t, cutoff);
        for (std::size_t i = 0; i < kSalesTables; ++i)
            t.execute(QStringLiteral("DELETE FROM %1 WHERE created_at < ?").arg(QLatin1String(kResetTables[i])), {cutoff});
        if (scope == ResetScope::all) {
            // The photo names have to be read before the product rows go. The cursor lives only in
            // this block, so it is closed by the time the deletes below start.
            if (imagesGone) {
                Cursor photos = t.prepare(QStringLiteral(
                    "SELECT image_path FROM products WHERE created_at < ? AND image_path IS NOT NULL AND image_path != ''"));
                photos.bindAll({cutoff});
                while (photos.step()) imagesGone->append(photos.column(0).toText());
            }
            for (std::size_t i = kSalesTables; i < kResetTables.size(); ++i)
                t.execute(QStringLiteral("DELETE FROM %1 WHERE created_at < ?").arg(QLatin1String(kResetTables[i])),
                          {cutoff});
            t.execute(QStringLiteral("DELETE FROM categories"));
            t.execute(QStringLiteral("DELETE FROM table_orders"));
        }
        // Comes after the deletes, because the counters are set from the documents that are left.
        if (restart) restartCounters(t);
    });
    return true;
}

// Only documents carrying this device's id are looked at, so another device's higher numbers don't
// raise its counters. Without a device id, no table is read and the three counters become 0.
void ShopReset::restartCounters(Executor& tx) {
    const QString series = AppDatabase::getMeta(tx, SyncMeta::billSeries).value_or(QString());
    const QString device = AppDatabase::getMeta(tx, SyncMeta::device).value_or(QString());
    for (const ResetCounter& counter : kResetCounters) {
        qint64 highest = 0;
        if (!device.isEmpty()) {
            Cursor numbers = tx.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE device_id = ?")
                                            .arg(QLatin1String(counter.column), QLatin1String(counter.table)));
            numbers.bindAll({device});
            // Takes the largest number found and not the last row's, as the query sets no order:
            // 9, 17 and 12 give 17. Numbers without a usable digit run are skipped.
            while (numbers.step())
                if (const auto n = resetTrailingNumber(numbers.column(0).toText())) highest = std::max(highest, *n);
        }
        // Each series has its own counter: series "B" turns "bill_seq" into "bill_seq_B", and no
        // series leaves the plain key.
        QString key = QString::fromLatin1(counter.key);
        if (!series.isEmpty()) key += QLatin1Char('_') + series;
        AppDatabase::setMeta(tx, key, QString::number(highest));
    }
}

// The cut-off decides whether there is a mark at all; an unusable clock alone only reads as 0.
std::optional<ResetMark> ShopReset::mark(Executor& ex, ResetScope scope) {
    const nlohmann::ordered_json stored = AppDatabase::getMetaJson(ex, resetMarkKey(scope));
    ResetMark m;
    m.at = JsonRead::text(JsonRead::field(stored, "at"));
    if (m.at.isEmpty()) return std::nullopt;
    m.clock = resetClockOf(JsonRead::field(stored, "clock"));
    return m;
}

// A time equal to the cut-off is left alone, since the deletes spare it too. An invalid time, or a
// mark whose text is not a date, gives back the time as it came.
QDateTime ShopReset::notBeforeReset(Executor& ex, ResetScope scope, const QDateTime& at) {
    const std::optional<ResetMark> m = mark(ex, scope);
    if (!m || !at.isValid() || !(isoString(at) < m->at)) return at;
    return parseIso(m->at).value_or(at);
}

// Works on the text directly, without parsing; a row whose date is missing or not text is left as
// it is.
void ShopReset::dateAfterReset(Executor& ex, ResetScope scope, Row& row) {
    const SqlValue at = row[QStringLiteral("created_at")];
    if (!at.isText()) return;
    if (const std::optional<ResetMark> m = mark(ex, scope); m && at.toText() < m->at)
        row.set(QStringLiteral("created_at"), m->at);
}

void ShopReset::setMark(Executor& ex, ResetScope scope, const ResetMark& given) {
    // A reset of everything empties the sales tables as well, so it has to count as a sales reset
    // too.
    QList<ResetScope> scopes{ResetScope::sales};
    if (scope == ResetScope::all) scopes.append(ResetScope::all);
    for (const ResetScope s : scopes) {
        ResetMark merged = given;
        if (const auto stored = mark(ex, s)) {
            // The two fields are merged separately and may end up from different resets: stored
            // 09:00 with clock 12 and given 10:00 with clock 7 on the same day make 10:00 with
            // clock 12.
            merged.at = given.at > stored->at ? given.at : stored->at;
            merged.clock = std::max(given.clock, stored->clock);
        }
        nlohmann::ordered_json value = nlohmann::ordered_json::object();
        value["at"] = JsonRead::str(merged.at);
        value["clock"] = merged.clock;
        AppDatabase::setMeta(ex, resetMarkKey(s), JsonRead::encode(value));
    }
}

QString ShopReset::run(Executor& ex, ResetScope scope, const ProductImages* images, const QDateTime& startedAt) {
    return ex.transaction([&](Executor& tx) {
        // Read inside the same transaction as the deletes, so the newest rows it saw are the ones
        // they act on.
        const QString cut = cutoff(tx, scope, startedAt);
        // Without a stamp the reset stays local: no mark, no stale flag and no journal entry. With
        // one, the mark and the journal entry share the same clock.
        const auto stamp = SyncJournal::stamp(tx);
        // Has to come before applyIn, which deletes the rows that lie before the cut-off.
        if (stamp && scope == ResetScope::all) SyncMarks::goneBeforeReset(tx, cut, *stamp);
        // No list of photo names is asked for, because a reset of everything replaces the photo
        // folder as a whole below.
        applyIn(tx, scope, cut);
        if (stamp) {
            setMark(tx, scope, {cut, stamp->clock});
            AppDatabase::setMeta(tx, SyncMeta::snapshotStale, QStringLiteral("1"));
            const QString by = AppDatabase::getMeta(tx, SyncMeta::label).value_or(QString());
            SyncJournal::record(tx, *stamp, QString::fromLatin1(SyncOp::shopReset),
                                SyncRows::shopReset(toName(scope), cut, by));
        }
        if (scope == ResetScope::all && images) {
            // The photos go with the commit: an empty folder takes the photo folder's place,
            // and a reset cut short after its commit is finished at the next open.
            const ProductImages::Staged staged = images->stage({});
            // If the swap throws, the staged folder is dropped and the error passed on, which
            // makes the surrounding transaction roll the deletes back.
            try {
                images->swapAfterCommit(tx, staged);
            } catch (...) {
                images->dropStaged(staged.stamp);
                throw;
            }
        }
        return cut;
    });
}
