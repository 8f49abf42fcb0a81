/*
 * Counts what a reset of the shop would delete, and carries the reset out. ShopReset::run works
 * out the cut-off, lets applyIn delete the rows and restart the counters, then writes the mark and
 * the journal entry, all in one transaction, so a failure at any step leaves the records as they
 * were. applyIn can also run alone with a cut-off handed to it. The order inside matters: what is
 * needed from the old rows is read before the deletes, and the counters are worked out after them,
 * from the rows that survive.
 */
#include "data/repositories/reset_repository.h"

#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/journal/sync_journal.h"
#include "data/journal/sync_marks.h"
#include "data/journal/sync_meta_keys.h"
#include "data/journal/sync_ops.h"
#include "data/journal/sync_rows.h"
#include "data/product_images.h"
#include "utils/input_limits.h"
#include "utils/iso_time.h"

#include <algorithm>
#include <array>

namespace {

// A document counter and where its numbers are.
struct ResetCounter {
    const char* table;
    const char* column;
    // The base of the meta key; restartCounters adds "_" and the bill series when there is one.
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
    // Walks back from the end: "RET-0042" stops at index 4 and gives 42, while "RET-" has no
    // digits there and gives nothing. A number too long for 64 bits or above maxDocumentNumber is
    // ignored, so one odd document cannot push a counter up to it.
    qsizetype start = value.size();
    while (start > 0 && value.at(start - 1) >= QLatin1Char('0') && value.at(start - 1) <= QLatin1Char('9')) --start;
    if (start == value.size()) return std::nullopt;
    bool ok = false;
    const qint64 n = QStringView(value).mid(start).toLongLong(&ok, 10);
    if (!ok || n > InputLimits::maxDocumentNumber) return std::nullopt;
    return n;
}

// The records of a kind as the owner sees them, among the rows of its table.
QString resetRecordsOf(ResetKind kind) {
    // Kinds that end in the break count every row. With no default branch, a compiler that warns
    // about unhandled enum values points here when a kind is added.
    switch (kind) {
    case ResetKind::bills: return QStringLiteral(" WHERE COALESCE(replaced_by, '') = ''");
    case ResetKind::products: return QStringLiteral(" WHERE is_active = 1");
    case ResetKind::categories:
    case ResetKind::customers:
    case ResetKind::suppliers: return QStringLiteral(" WHERE deleted = 0");
    case ResetKind::returns:
    case ResetKind::khata:
    case ResetKind::loyalty:
    case ResetKind::purchases:
    case ResetKind::purchaseReturns:
    case ResetKind::supplierAccounts:
    case ResetKind::expenses:
    case ResetKind::stockBatches:
    case ResetKind::tableOrders: break;
    }
    return QString();
}

}  // namespace

bool ResetCounts::anyIn(ResetScope scope) const {
    // The product count covers active rows alone, so a shop with nothing left but deleted products
    // is caught here.
    if (scope == ResetScope::all && deletedProducts > 0) return true;
    for (const ResetTable& table : ResetMarks::tables(scope))
        if (of(table.kind) > 0) return true;
    return false;
}

ResetCounts ShopReset::counts(Executor& ex) {
    ResetCounts c;
    // The inner query gives one balance per customer: credit adds, every other type takes off.
    // With one customer at 500 credit less 200 paid and another at -50, n is 2 and due is 300,
    // because a balance below zero does not lower the sum.
    const auto khata = ex.queryFirst(QStringLiteral(
        "SELECT COUNT(*) AS n, COALESCE(SUM(CASE WHEN b > 0 THEN b ELSE 0 END), 0) AS due FROM ("
        "SELECT SUM(CASE WHEN type = 'credit' THEN amount ELSE -amount END) AS b FROM credit_entries "
        "GROUP BY customer_id)"));
    if (khata) {
        c.khataCustomers = int((*khata)["n"].toInt());
        c.due = (*khata)["due"].toReal();
    }
    const auto count = [&](const QString& sql) { return int(ex.scalar(sql).toInt()); };
    c.loyaltyCustomers = count(QStringLiteral("SELECT COUNT(DISTINCT customer_id) FROM loyalty_entries"));
    c.deletedProducts = count(QStringLiteral("SELECT COUNT(*) FROM products WHERE is_active != 1"));
    for (const ResetTable& table : ResetMarks::tables(ResetScope::all))
        c.set(table.kind, count(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table.name) + resetRecordsOf(table.kind)));
    return c;
}

bool ShopReset::applyIn(Executor& tx, ResetScope scope, const QString& cutoff, QStringList* imagesGone, bool restart) {
    if (!parseIso(cutoff)) return false;
    tx.transaction([&](Executor& t) {
        SyncMarks::keepMovesBeforeReset(t, cutoff);
        if (scope == ResetScope::all && imagesGone) {
            // Read before the product rows go, as the paths go with them. The date condition
            // matches the delete below, so the two have to change together.
            Cursor photos = t.prepare(QStringLiteral(
                "SELECT image_path FROM products WHERE created_at < ? AND image_path IS NOT NULL AND image_path != ''"));
            photos.bindAll({cutoff});
            while (photos.step()) imagesGone->append(photos.column(0).toText());
        }
        for (const ResetTable& table : ResetMarks::tables(scope)) {
            const QString from = QStringLiteral("DELETE FROM ") + QLatin1String(table.name);
            // Both sides are text, so this orders by time as long as both are written in the same
            // ISO form. A row created exactly at the cut-off stays.
            if (table.dated)
                t.execute(from + QStringLiteral(" WHERE created_at < ?"), {cutoff});
            else
                t.execute(from);
        }
        // Comes after the deletes, so that deleted documents no longer count towards the highest
        // number.
        if (restart) restartCounters(t);
    });
    return true;
}

void ShopReset::restartCounters(Executor& tx) {
    const QString series = AppDatabase::getMeta(tx, SyncMeta::billSeries).value_or(QString());
    const QString device = AppDatabase::getMeta(tx, SyncMeta::device).value_or(QString());
    for (const ResetCounter& counter : kResetCounters) {
        qint64 highest = 0;
        // Without a device id no document can be recognised as this device's own, and the counters
        // go to 0.
        if (!device.isEmpty()) {
            Cursor numbers = tx.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE device_id = ?")
                                            .arg(QLatin1String(counter.column), QLatin1String(counter.table)));
            numbers.bindAll({device});
            while (numbers.step())
                if (const auto n = resetTrailingNumber(numbers.column(0).toText())) highest = std::max(highest, *n);
        }
        QString key = QString::fromLatin1(counter.key);
        if (!series.isEmpty()) key += QLatin1Char('_') + series;
        AppDatabase::setMeta(tx, key, QString::number(highest));
    }
}

QString ShopReset::run(Executor& ex, ResetScope scope, const ProductImages* images, const QDateTime& startedAt) {
    return ex.transaction([&](Executor& tx) {
        const QString cut = ResetMarks::cutoff(tx, scope, startedAt);
        const auto stamp = SyncJournal::stamp(tx);
        // Runs while the rows about to be deleted are still in their tables.
        if (stamp && scope == ResetScope::all) SyncMarks::goneBeforeReset(tx, cut, *stamp);
        applyIn(tx, scope, cut);
        // The stamp is empty while sync is off; the reset then leaves no mark and no journal
        // entry.
        if (stamp) {
            ResetMarks::setMark(tx, scope, {cut, stamp->clock});
            AppDatabase::setMeta(tx, SyncMeta::snapshotStale, QStringLiteral("1"));
            const QString by = AppDatabase::getMeta(tx, SyncMeta::label).value_or(QString());
            SyncJournal::record(tx, *stamp, QString::fromLatin1(SyncOp::shopReset),
                                SyncRows::shopReset(toName(scope), cut, by));
        }
        if (scope == ResetScope::all && images) {
            // The photos go with the commit: an empty folder takes the photo folder's place,
            // and a reset cut short after its commit is finished at the next open.
            const ProductImages::Staged staged = images->stage({});
            // The staged folder lies outside the database, so a rollback would not remove it. It
            // is dropped by hand, and the rethrow then undoes the deletes.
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
