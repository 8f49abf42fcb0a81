/*
 * Works out what a shop reset clears and up to which moment, and keeps later rows on the right
 * side of it. One ordered table list serves both scopes: tables() hands out its front part or all
 * of it, and cutoff() walks that span to get past the newest dated row. setMark() merges a reset's
 * cut-off and clock into the meta table, where mark() reads them back for notBeforeReset() and
 * dateAfterReset(). Those compare dates as ISO text, so stored dates must share one format whose
 * text order is time order.
 */
#include "data/journal/reset_marks.h"

#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "utils/iso_time.h"
#include "utils/json_read.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

// What a reset empties, in order; the first eight are the bills and accounts, the rest the
// master lists of a reset of everything. Names fixed here.
constexpr std::array<ResetTable, 14> kResetTables = {{
    {"loyalty_entries", ResetKind::loyalty, true},
    {"credit_entries", ResetKind::khata, true},
    {"supplier_entries", ResetKind::supplierAccounts, true},
    {"returns", ResetKind::returns, true},
    {"purchase_returns", ResetKind::purchaseReturns, true},
    {"sales", ResetKind::bills, true},
    {"purchases", ResetKind::purchases, true},
    {"expenses", ResetKind::expenses, true},
    {"stock_batches", ResetKind::stockBatches, true},
    {"products", ResetKind::products, true},
    {"customers", ResetKind::customers, true},
    {"suppliers", ResetKind::suppliers, true},
    {"categories", ResetKind::categories, false},
    {"table_orders", ResetKind::tableOrders, false},
}};
// tables() slices the array by position, so a new table of the sales scope goes above
// "stock_batches" and raises this count; without the raise, "expenses" would drop out of a sales
// reset.
constexpr std::size_t kSalesTables = 8;

QString resetMarkKey(ResetScope scope) {
    return QString::fromLatin1(scope == ResetScope::all ? ResetMarks::allMarkKey : ResetMarks::salesMarkKey);
}

// A JSON number truncated toward zero; 0 for anything else.
qint64 resetClockOf(const nlohmann::ordered_json& v) {
    if (v.is_number_integer()) return v.get<qint64>();
    if (v.is_number_unsigned()) return qint64(std::min<quint64>(v.get<quint64>(), quint64(std::numeric_limits<qint64>::max())));
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!std::isfinite(d)) return 0;
        const double t = std::trunc(d);
        // Casting a double beyond the range of qint64 is undefined, so values are clamped from
        // 9.2e18 on, a little under 2^63. Below that 12.9 gives 12 and -3.7 gives -3.
        if (t >= 9.2e18) return std::numeric_limits<qint64>::max();
        if (t <= -9.2e18) return std::numeric_limits<qint64>::min();
        return qint64(t);
    }
    return 0;
}

}  // namespace

std::span<const ResetTable> ResetMarks::tables(ResetScope scope) {
    return std::span<const ResetTable>(kResetTables).first(scope == ResetScope::all ? kResetTables.size() : kSalesTables);
}

QString ResetMarks::cutoff(Executor& ex, ResetScope scope, const QDateTime& start) {
    QDateTime cut = start;
    for (const ResetTable& table : tables(scope)) {
        // Undated tables lose every row whatever the cut-off, so their rows need not push it
        // later.
        if (!table.dated) continue;
        const SqlValue newest =
            ex.scalar(QStringLiteral("SELECT MAX(created_at) AS m FROM ") + QLatin1String(table.name));
        if (newest.isNull()) continue;
        const auto at = parseIso(newest.toText());
        // Rows go when created strictly before the cut-off, so it must lie past the newest one:
        // with a start of 10:00:00.000 and a newest bill of 10:00:05.250 it becomes 10:00:05.251.
        // An unreadable date leaves it as it is.
        if (at && !(*at < cut)) cut = at->addMSecs(1);
    }
    return isoString(cut);
}

std::optional<ResetMark> ResetMarks::mark(Executor& ex, ResetScope scope) {
    const nlohmann::ordered_json stored = AppDatabase::getMetaJson(ex, resetMarkKey(scope));
    ResetMark m;
    m.at = JsonRead::text(JsonRead::field(stored, "at"));
    if (m.at.isEmpty()) return std::nullopt;
    m.clock = resetClockOf(JsonRead::field(stored, "clock"));
    return m;
}

QDateTime ResetMarks::notBeforeReset(Executor& ex, ResetScope scope, const QDateTime& at) {
    const std::optional<ResetMark> m = mark(ex, scope);
    // A time equal to the cut-off stays, since the reset takes only earlier rows.
    if (!m || !at.isValid() || !(isoString(at) < m->at)) return at;
    return parseIso(m->at).value_or(at);
}

void ResetMarks::dateAfterReset(Executor& ex, ResetScope scope, Row& row) {
    const SqlValue at = row[QStringLiteral("created_at")];
    if (!at.isText()) return;
    if (const std::optional<ResetMark> m = mark(ex, scope); m && at.toText() < m->at)
        row.set(QStringLiteral("created_at"), m->at);
}

void ResetMarks::setMark(Executor& ex, ResetScope scope, const ResetMark& given) {
    // A reset of everything also clears the sales tables, so it moves both marks; a sales reset
    // leaves the wider mark alone.
    QList<ResetScope> scopes{ResetScope::sales};
    if (scope == ResetScope::all) scopes.append(ResetScope::all);
    for (const ResetScope s : scopes) {
        ResetMark merged = given;
        if (const auto stored = mark(ex, s)) {
            // Cut-off and clock are merged separately and may come from different resets: a given
            // May cut-off with clock 7 over a stored April one with clock 9 stores May and 9.
            merged.at = given.at > stored->at ? given.at : stored->at;
            merged.clock = std::max(given.clock, stored->clock);
        }
        nlohmann::ordered_json value = nlohmann::ordered_json::object();
        value["at"] = JsonRead::str(merged.at);
        value["clock"] = merged.clock;
        AppDatabase::setMeta(ex, resetMarkKey(s), JsonRead::encode(value));
    }
}
