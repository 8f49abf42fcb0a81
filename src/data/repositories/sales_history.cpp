// The read side of SalesRepository: the history, single bills and their versions, batch
// lookups and the period summary.

#include "data/db/executor.h"
#include "data/db/id_chunks.h"
#include "data/db/text_search.h"
#include "data/models/row_read.h"
#include "data/repositories/khata_dues.h"
#include "data/repositories/query_parts.h"
#include "data/repositories/return_repository.h"
#include "data/repositories/sales_repository.h"
#include "utils/input_limits.h"
#include "utils/iso_time.h"
#include "utils/money.h"

#include <QHash>
#include <QSet>
#include <algorithm>

namespace {

// How the history finds the bills of a typed search. A scan tests every bill of the
// other conditions (walking the date index for a page); the trigram table hands over
// its candidates instead, which wins while they are few. Both apply the same LIKE
// conditions, so they give the same rows in the same order.
enum class SearchPlan { scan, indexed };

SearchPlan searchPlan(Executor& ex, const QString& text, int candidates) {
    return TextSearch::fewCandidates(ex, "sales_search", text, candidates) ? SearchPlan::indexed : SearchPlan::scan;
}

struct HistoryWhere {
    QString sql;
    SqlArgs args;
};

HistoryWhere historyWhere(const SalesFilter& f, bool includeVoid, const QString& text, SearchPlan plan) {
    QStringList terms;
    SqlArgs args;
    // With the trigram table the dates only filter (unary +), so the candidates drive.
    const QString created = plan == SearchPlan::indexed ? QStringLiteral("+created_at") : QStringLiteral("created_at");
    if (f.from) {
        terms << created + QStringLiteral(" >= ?");
        args << isoString(*f.from);
    }
    if (f.to) {
        terms << created + QStringLiteral(" < ?");
        args << isoString(*f.to);
    }
    if (f.method) {
        terms << QStringLiteral("payment_method = ?");
        args << toName(*f.method);
    }
    if (f.customerId) {
        terms << QStringLiteral("customer_id = ?");
        args << *f.customerId;
    }
    if (!includeVoid) terms << QStringLiteral("status != 'void'");
    terms << QStringLiteral("replaced_by IS NULL");
    if (!text.isEmpty()) {
        terms << QStringLiteral("(bill_no LIKE ? ESCAPE '\\' OR customer_name LIKE ? ESCAPE '\\' OR "
                                "customer_phone LIKE ? ESCAPE '\\' OR id IN (SELECT sale_id FROM sale_items "
                                "WHERE serials IS NOT NULL AND serials LIKE ? ESCAPE '\\'))");
        const QString pattern = likeContains(text);
        args << pattern << pattern << pattern << pattern;
        if (plan == SearchPlan::indexed) {
            terms << QStringLiteral("id IN (SELECT rowid FROM sales_search WHERE sales_search MATCH ?)");
            args << TextSearch::phrase(text);
        }
    }
    return {terms.join(QStringLiteral(" AND ")), args};
}

const QString kNewestFirst = QStringLiteral(" ORDER BY created_at DESC, id DESC");
// The same order backwards: (created_at, id) is unique, so the one is the other reversed.
const QString kOldestFirst = QStringLiteral(" ORDER BY created_at, id");

// The row counts of the history lists whose totals were read, for the state of the rows
// they were counted in (one connection's, this thread's): a page of such a list that lies
// nearer its end reads from the end, which steps over fewer rows than an offset from the
// top. A count serves only under the stamp it was read with.
struct HistoryCounts {
    Executor::DataStamp stamp;
    QHash<QString, qint64> rows;
};

HistoryCounts& historyCounts() {
    thread_local HistoryCounts counts;
    return counts;
}

// A list's conditions with their values, as a scan writes them (cancelled bills listed).
QString historyCountKey(const SalesFilter& f, const QString& text) {
    const HistoryWhere w = historyWhere(f, true, text, SearchPlan::scan);
    QString key = w.sql;
    for (const SqlValue& arg : w.args)
        key += QChar(0x1f) + QString::number(int(arg.type())) + QChar(0x1e) + arg.toText();
    return key;
}

void rememberHistoryCount(const QString& key, const Executor::DataStamp& stamp, qint64 rows) {
    HistoryCounts& counts = historyCounts();
    if (!(counts.stamp == stamp) || counts.rows.size() >= 64) {
        counts.rows.clear();
        counts.stamp = stamp;
    }
    counts.rows.insert(key, rows);
}

std::optional<qint64> knownHistoryCount(const QString& key, const Executor::DataStamp& stamp) {
    const HistoryCounts& counts = historyCounts();
    if (!(counts.stamp == stamp)) return std::nullopt;
    const auto it = counts.rows.constFind(key);
    if (it == counts.rows.constEnd()) return std::nullopt;
    return *it;
}

// A return that is not cancelled and refunded to the khata (a condition on "returns").
const QString kKhataReturn = QStringLiteral("status != 'void' AND refund_method = 'khata'");
// A bill's row with what its khata returns took off (an index probe per bill), as
// billWithReturns reads it.
const QString kSelectBills = QStringLiteral("SELECT *, (SELECT TOTAL(total) FROM returns WHERE sale_id = sales.id AND ") +
                             kKhataReturn + QStringLiteral(") AS khata_returns FROM sales WHERE ");

Sale billWithReturns(const Row& row, QList<SaleItem> items = {}) {
    Sale bill = Sale::fromMap(row, std::move(items));
    bill.khataReturns = r2(readReal(row, "khata_returns"));
    return bill;
}

// Bills with their khata returns and what their customers' payments settle of their dues.
QList<Sale> billsOf(Executor& ex, const Rows& rows) {
    QList<Sale> out;
    out.reserve(rows.size());
    for (const Row& row : rows) out.append(billWithReturns(row));
    KhataDues::settle(ex, out);
    return out;
}

QList<SaleItem> linesOf(Executor& ex, qint64 saleId) {
    QList<SaleItem> out;
    for (const Row& row : ex.query(QStringLiteral("SELECT * FROM sale_items WHERE sale_id = ? ORDER BY id"), {saleId}))
        out.append(SaleItem::fromMap(row));
    return out;
}

// What a row of "sales" took in cash at the counter: a cash bill its payment less its
// exchange credit; a mixed bill and one put partly on khata the cash part they hold, within
// what was paid besides the exchange credit and UPI; any other bill nothing.
QString billCashSql() {
    const QString part = QStringLiteral("MAX(0, MIN(cash_amount, paid_amount - exchange_credit - upi_amount))");
    return QStringLiteral("CASE payment_method WHEN 'cash' THEN paid_amount - exchange_credit WHEN 'mixed' THEN %1 "
                          "WHEN 'credit' THEN %1 ELSE 0 END")
        .arg(part);
}

// Per-group figures of the summary: label, count and amount, in the query's order.
QList<DayTotal> groupTotals(Executor& ex, const QString& sql, const SqlArgs& args) {
    QList<DayTotal> out;
    for (const Row& row : ex.query(sql, args))
        out.append({readTextOr(row, "label", QString()), int(readInt(row, "n")), r2(readReal(row, "amount"))});
    return out;
}

}  // namespace

QList<Sale> SalesRepository::list(Executor& ex, const SalesFilter& filter, bool includeVoid, int limit, int offset) {
    const QString text = InputLimits::searchText(filter.search);
    const HistoryWhere w = historyWhere(filter, includeVoid, text, searchPlan(ex, text, TextSearch::pageCandidates));
    const qint64 take = std::max(limit, 0), skip = std::max(offset, 0);
    const QString select = kSelectBills + w.sql;
    if (includeVoid) {
        const Executor::DataStamp stamp = ex.dataStamp();
        if (const auto rows = knownHistoryCount(historyCountKey(filter, text), stamp)) {
            const qint64 end = std::min(skip + take, *rows);
            if (end <= skip) return {};
            if (*rows - end < skip) {
                SqlArgs args = w.args;
                args << end - skip << *rows - end;
                QList<Sale> out = billsOf(ex, ex.query(select + kOldestFirst + QStringLiteral(" LIMIT ? OFFSET ?"), args));
                // Another connection may have committed in between: then read from the top.
                if (ex.dataStamp() == stamp) {
                    std::reverse(out.begin(), out.end());
                    return out;
                }
            }
        }
    }
    SqlArgs args = w.args;
    args << take << skip;
    return billsOf(ex, ex.query(select + kNewestFirst + QStringLiteral(" LIMIT ? OFFSET ?"), args));
}

void SalesRepository::eachPage(Executor& ex, const SalesFilter& filter, bool includeVoid, int pageSize,
                               const std::function<void(const QList<Sale>&)>& fn) {
    const QString text = InputLimits::searchText(filter.search);
    const SearchPlan plan = searchPlan(ex, text, TextSearch::allCandidates);
    const HistoryWhere w = historyWhere(filter, includeVoid, text, plan);
    const qint64 limit = std::max(pageSize, 1);
    const QString order = kNewestFirst + QStringLiteral(" LIMIT ?");
    const QString first = kSelectBills + w.sql + order;
    // Bills are never without a creation time, so the pair compares like the order.
    const QString next = kSelectBills + w.sql +
                         (plan == SearchPlan::indexed ? QStringLiteral(" AND (+created_at, id) < (?, ?)")
                                                      : QStringLiteral(" AND (created_at, id) < (?, ?)")) +
                         order;
    std::optional<std::pair<SqlValue, SqlValue>> after;  // the last bill handed over
    for (;;) {
        SqlArgs args = w.args;
        if (after) args << after->first << after->second;
        args << limit;
        const Rows rows = ex.query(after ? next : first, args);
        fn(billsOf(ex, rows));
        if (rows.size() != limit) return;
        after.emplace(rows.back()["created_at"], rows.back()["id"]);
    }
}

HistoryTotals SalesRepository::totalsOf(Executor& ex, const SalesFilter& filter) {
    const QString text = InputLimits::searchText(filter.search);
    const HistoryWhere w = historyWhere(filter, true, text, searchPlan(ex, text, TextSearch::allCandidates));
    const Executor::DataStamp stamp = ex.dataStamp();
    // A typed search's bills are each read here anyway: the ones left unpaid are noted as
    // they pass, so that their dues are read by id rather than by matching them again.
    const bool typed = !text.isEmpty();
    const auto row = ex.queryFirst(
        QStringLiteral("SELECT COUNT(*) AS n, COUNT(CASE WHEN status != 'void' THEN 1 END) AS bills, "
                       "COALESCE(SUM(CASE WHEN status != 'void' THEN total END), 0) AS total%1 FROM sales WHERE ")
                .arg(typed ? QStringLiteral(", json_group_array(id) FILTER (WHERE status != 'void' AND total - "
                                            "paid_amount > 0.009) AS open_ids")
                           : QString()) +
            w.sql,
        w.args);
    HistoryTotals out;
    out.rows = int(readInt(*row, "n"));
    out.bills = int(readInt(*row, "bills"));
    out.total = r2(readReal(*row, "total"));
    // Khata: what the live bills still owe, read from the open bills alone.
    out.credit = typed ? KhataDues::totalDue(ex, QStringLiteral("id IN (SELECT value FROM json_each(?))"),
                                             {(*row)["open_ids"]})
                       : KhataDues::totalDue(ex, w.sql, w.args);
    if (ex.dataStamp() == stamp) rememberHistoryCount(historyCountKey(filter, text), stamp, out.rows);
    return out;
}

int SalesRepository::countOf(Executor& ex, const SalesFilter& filter) {
    const QString text = InputLimits::searchText(filter.search);
    const HistoryWhere w = historyWhere(filter, true, text, searchPlan(ex, text, TextSearch::allCandidates));
    const Executor::DataStamp stamp = ex.dataStamp();
    const qint64 rows = ex.scalar(QStringLiteral("SELECT COUNT(*) FROM sales WHERE ") + w.sql, w.args).toInt();
    if (ex.dataStamp() == stamp) rememberHistoryCount(historyCountKey(filter, text), stamp, rows);
    return int(rows);
}

QList<qint64> SalesRepository::idsOf(Executor& ex, const SalesFilter& filter) {
    const QString text = InputLimits::searchText(filter.search);
    const HistoryWhere w = historyWhere(filter, true, text, searchPlan(ex, text, TextSearch::allCandidates));
    QList<qint64> out;
    for (const Row& row : ex.query(QStringLiteral("SELECT id FROM sales WHERE ") + w.sql + kNewestFirst, w.args))
        out.append(readInt(row, "id"));
    return out;
}

QList<qint64> SalesRepository::liveAmong(Executor& ex, const QList<qint64>& ids) {
    QList<qint64> out;
    forIdChunks(ex, distinctIds(ids), QStringLiteral("SELECT id FROM sales WHERE status != 'void' AND id"), {},
                [&](const Row& row) { out.append(readInt(row, "id")); });
    return out;
}

std::optional<Sale> SalesRepository::byId(Executor& ex, qint64 id) {
    const auto row = ex.queryFirst(kSelectBills + QStringLiteral("id = ? LIMIT 1"), {id});
    if (!row) return std::nullopt;
    Sale bill = billWithReturns(*row, linesOf(ex, id));
    KhataDues::settle(ex, bill);
    return bill;
}

std::optional<Sale> SalesRepository::byUid(Executor& ex, const QString& uid) {
    const auto id = readOptInt(ex.scalar(QStringLiteral("SELECT id FROM sales WHERE uid = ? LIMIT 1"), {uid}));
    return id ? byId(ex, *id) : std::nullopt;
}

std::optional<Sale> SalesRepository::earlierVersionOf(Executor& ex, const Sale& bill) {
    if (!bill.id) return std::nullopt;
    const auto uid = readNonEmpty(ex.scalar(QStringLiteral("SELECT uid FROM sales WHERE id = ?"), {*bill.id}));
    if (!uid) return std::nullopt;
    const auto id = readOptInt(
        ex.scalar(QStringLiteral("SELECT id FROM sales WHERE replaced_by = ? ORDER BY id DESC LIMIT 1"), {*uid}));
    return id ? byId(ex, *id) : std::nullopt;
}

QMap<qint64, QList<SaleItem>> SalesRepository::itemsOf(Executor& ex, const QList<qint64>& ids) {
    QMap<qint64, QList<SaleItem>> out;
    forIdChunks(ex, distinctIds(ids), QStringLiteral("SELECT * FROM sale_items WHERE sale_id"),
                QStringLiteral(" ORDER BY id"), [&](const Row& row) {
                    SaleItem line = SaleItem::fromMap(row);
                    out[readInt(row, "sale_id")].append(std::move(line));
                });
    return out;
}

QMap<qint64, QString> SalesRepository::billNosOf(Executor& ex, const QList<qint64>& ids) {
    QMap<qint64, QString> out;
    forIdChunks(ex, distinctIds(ids), QStringLiteral("SELECT id, bill_no FROM sales WHERE id"), {},
                [&](const Row& row) { out.insert(readInt(row, "id"), readTextOr(row, "bill_no", QString())); });
    return out;
}

QMap<qint64, QDateTime> SalesRepository::lastBillDates(Executor& ex) {
    QMap<qint64, QDateTime> out;
    const Rows rows = ex.query(QStringLiteral("SELECT customer_id, MAX(created_at) AS at FROM sales "
                                              "WHERE customer_id IS NOT NULL AND status != 'void' GROUP BY customer_id"));
    for (const Row& row : rows) {
        const auto at = readText(row, "at");
        if (!at) continue;
        if (const auto time = parseIso(*at)) out.insert(readInt(row, "customer_id"), *time);
    }
    return out;
}

PeriodSummary SalesRepository::summary(Executor& ex, const QDateTime& from, const QDateTime& to,
                                       const std::optional<QString>& staff) {
    const PeriodWhere period = livePeriod(from, to, staff);
    PeriodSummary out;

    const auto totals = ex.queryFirst(
        QStringLiteral("SELECT COUNT(*) AS bills, COALESCE(SUM(total), 0) AS revenue, "
                       "COALESCE(SUM(paid_amount - exchange_credit), 0) AS collected, "
                       "COALESCE(SUM(total - paid_amount), 0) AS credit, COALESCE(SUM(tax_cgst + tax_sgst), 0) AS tax, "
                       "COALESCE(SUM(discount), 0) AS discount, COALESCE(SUM(items_count), 0) AS items, "
                       "TOTAL(%1) AS cash FROM sales WHERE ")
                .arg(billCashSql()) +
            period.sql,
        period.args);
    out.bills = int(readInt(*totals, "bills"));
    out.revenue = r2(readReal(*totals, "revenue"));
    out.collected = r2(readReal(*totals, "collected"));
    out.credit = r2(readReal(*totals, "credit"));
    out.tax = r2(readReal(*totals, "tax"));
    out.discount = r2(readReal(*totals, "discount"));
    out.items = int(readInt(*totals, "items"));
    out.due = KhataDues::totalDue(ex, period.sql, period.args);

    for (const Row& row : ex.query(QStringLiteral("SELECT payment_method, COUNT(*) AS n, "
                                                  "COALESCE(SUM(total - exchange_credit), 0) AS amount FROM sales WHERE ") +
                                       period.sql + QStringLiteral(" GROUP BY payment_method ORDER BY amount DESC"),
                                   period.args))
        out.byMethod.append({fromName(readText(row, "payment_method"), PaymentMethod::cash), int(readInt(row, "n")),
                             r2(readReal(row, "amount"))});

    const PeriodWhere joined = livePeriod(from, to, staff, QStringLiteral("sales."));
    for (const Row& row : ex.query(QStringLiteral("SELECT sale_items.name AS name, COALESCE(SUM(sale_items.qty), 0) AS qty, "
                                                  "COALESCE(SUM(sale_items.line_total), 0) AS amount FROM sale_items "
                                                  "JOIN sales ON sales.id = sale_items.sale_id WHERE ") +
                                       joined.sql +
                                       QStringLiteral(" GROUP BY sale_items.name ORDER BY amount DESC LIMIT 10"),
                                   joined.args))
        out.topItems.append({readTextOr(row, "name", QString()), q3(readReal(row, "qty")), r2(readReal(row, "amount"))});

    const QString figures = QStringLiteral(" COUNT(*) AS n, COALESCE(SUM(total), 0) AS amount FROM sales WHERE ");
    out.byDay = groupTotals(ex,
                            QStringLiteral("SELECT substr(created_at, 1, 10) AS label,") + figures + period.sql +
                                QStringLiteral(" GROUP BY label ORDER BY label"),
                            period.args);
    out.byHour = groupTotals(ex,
                             QStringLiteral("SELECT substr(created_at, 12, 2) AS label,") + figures + period.sql +
                                 QStringLiteral(" GROUP BY label ORDER BY label"),
                             period.args);
    out.byStaff = groupTotals(ex,
                              QStringLiteral("SELECT staff AS label,") + figures + period.sql +
                                  QStringLiteral(" AND staff IS NOT NULL AND staff != '' GROUP BY staff "
                                                 "ORDER BY amount DESC"),
                              period.args);
    out.returns = ReturnRepository::totalsIn(ex, from, to, staff);
    out.cash = r2(readReal(*totals, "cash") - out.returns.of(RefundMethod::cash));
    return out;
}

QMap<QString, double> SalesRepository::cashByDay(Executor& ex, const QDateTime& from, const QDateTime& to,
                                                 const std::optional<QString>& staff) {
    const PeriodWhere period = livePeriod(from, to, staff);
    QMap<QString, MoneySum> sums;
    for (const Row& row : ex.query(QStringLiteral("SELECT substr(created_at, 1, 10) AS day, TOTAL(%1) AS cash FROM sales "
                                                  "WHERE ")
                                           .arg(billCashSql()) +
                                       period.sql + QStringLiteral(" GROUP BY day"),
                                   period.args))
        sums[readTextOr(row, "day", QString())] += readReal(row, "cash");
    // A refund method that names none reads as cash, as the summary's returns read it.
    for (const Row& row : ex.query(QStringLiteral("SELECT substr(created_at, 1, 10) AS day, TOTAL(total) AS cash "
                                                  "FROM returns WHERE ") +
                                       period.sql +
                                       QStringLiteral(" AND COALESCE(refund_method, '') NOT IN ('upi', 'khata', 'exchange') "
                                                      "GROUP BY day"),
                                   period.args))
        sums[readTextOr(row, "day", QString())] += -readReal(row, "cash");
    QMap<QString, double> out;
    for (auto it = sums.cbegin(); it != sums.cend(); ++it) out.insert(it.key(), r2(it.value().value()));
    return out;
}
