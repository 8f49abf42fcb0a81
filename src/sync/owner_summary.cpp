/*
 * Builds the owner's summary of the shop as one JSON document: sales by day, month and staff
 * member, top items, khata, stock and expenses. build() works out the time windows from the local
 * date and hands them to one helper per section, each running its own queries on the same
 * executor. Bills are read once for three sections, and void ones are left out. The overload
 * taking the database wraps all of this in one read transaction, so the sections agree with each
 * other.
 */
#include "sync/owner_summary.h"

#include "data/db/app_database.h"
#include "data/repositories/sales_repository.h"
#include "utils/iso_time.h"
#include "utils/money.h"
#include "utils/z_format.h"

#include <QHash>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

using Json = nlohmann::ordered_json;

namespace {

// Figures as the summary writes them: money and quantities to 2 decimals
// (halves away from zero), an absent value as 0.
double summaryMoney(const SqlValue& v) { return r2(v.toReal()); }
// Counts whole, fractions cut off.
qint64 summaryCount(const SqlValue& v) {
    // A real is cut toward zero, so 3.9 gives 3. Infinity and NaN give 0, because converting them
    // to an integer is undefined.
    if (const double* real = v.realIf()) return std::isfinite(*real) ? qint64(std::trunc(*real)) : 0;
    return v.toInt();
}
// Only NULL takes the substitute; an empty text stays empty. A unit of NULL thus becomes "pc",
// while "" is written as it is.
std::string summaryText(const SqlValue& v, const char* absent = "") {
    return v.isNull() ? std::string(absent) : v.toText().toStdString();
}
std::string summaryUnit(const SqlValue& v) { return summaryText(v, "pc"); }

// The first `chars` characters of a UTF-8 text (as SQL's substr counts them).
QByteArrayView summaryPrefix(QByteArrayView text, int chars) {
    // Each turn steps over one lead byte and then its continuation bytes (those of the form
    // 10xxxxxx), so a character is never cut in half. A text shorter than `chars` comes back
    // whole.
    qsizetype at = 0;
    for (int n = 0; n < chars && at < text.size(); ++n) {
        ++at;
        while (at < text.size() && (uchar(text[at]) & 0xC0) == 0x80) ++at;
    }
    return text.first(at);
}

// Bytes read from the shop as valid UTF-8 (bad sequences replaced), so that a damaged
// text can never stop the document from being written.
std::string summaryUtf8(const QByteArray& bytes) { return QString::fromUtf8(bytes).toStdString(); }

// The key stays raw bytes while the bills are summed; it is made valid UTF-8 only when written
// out.
struct SummaryGroup {
    QByteArray key;
    qint64 bills = 0;
    MoneySum sales, upi, card, khata;
};

struct SummaryStaff {
    QByteArray name;
    qint64 bills = 0;
    MoneySum sales;
};

struct SummaryBills {
    Json days = Json::array();
    Json months = Json::array();
    Json byStaff = Json::array();
};

// Days, months and staff from one pass over the bills of the widest window, read in
// the order of their time: a day's or a month's bills come one after another, so they
// are summed as they come, without sorting the year's bills by group. A day's cash is
// the cash the counter took that day, as Home counts it (`cash`, by day); its khata is what
// the day's bills left unpaid (a flow, as the day-end message's khata given), not what
// they still owe.
SummaryBills summaryBills(Executor& ex, const QString& daysFrom, const QString& monthsFrom, const QString& staffFrom,
                          const QString& to, const QMap<QString, double>& cash) {
    // The bounds are compared with created_at as bytes, which follows time because ISO texts of
    // one form sort that way. The query starts at the earliest bound, and each section then checks
    // its own bound row by row.
    const QByteArray fromDays = daysFrom.toUtf8(), fromMonths = monthsFrom.toUtf8(), fromStaff = staffFrom.toUtf8();
    const QByteArray from = std::min({fromDays, fromMonths, fromStaff});
    // Exchange credit is taken off sales and off the UPI or card payment, as it is no new money. A
    // bill of 500 with 100 credit and a paid_amount of 300 by UPI gives sales 400, upi 200 and
    // khata 200. IS NOT 'void' also keeps bills whose status is NULL, which <> would drop. The
    // order by time is required: the grouping below compares a row only with the last group.
    Cursor c = ex.prepare(QStringLiteral(
        "SELECT created_at, total - exchange_credit, "
        "CASE payment_method WHEN 'upi' THEN paid_amount - exchange_credit WHEN 'mixed' THEN upi_amount ELSE 0 END, "
        "CASE payment_method WHEN 'card' THEN paid_amount - exchange_credit ELSE 0 END, "
        "total - paid_amount, staff FROM sales "
        "WHERE status IS NOT 'void' AND created_at >= ?1 AND created_at < ?2 ORDER BY created_at"));
    c.bindAll({QString::fromUtf8(from), to});
    std::vector<SummaryGroup> days, months;
    QHash<QByteArray, SummaryStaff> staff;
    while (c.step()) {
        const QByteArrayView at = c.textBytes(0);
        const double sales = c.column(1).toReal();
        if (at >= QByteArrayView(fromMonths)) {
            // Seven characters of "2025-03-15T10:00" give the month "2025-03"; ten, further down,
            // give the day.
            const QByteArrayView key = summaryPrefix(at, 7);
            // A new group opens when the key differs from the last one, so a month without bills
            // gets no entry. The group copies the key because a view does not own its bytes.
            if (months.empty() || months.back().key != key) months.emplace_back().key = key.toByteArray();
            ++months.back().bills;
            months.back().sales += sales;
        }
        if (at >= QByteArrayView(fromDays)) {
            const QByteArrayView key = summaryPrefix(at, 10);
            // As with the months: days without bills are absent, not written as zero.
            if (days.empty() || days.back().key != key) days.emplace_back().key = key.toByteArray();
            SummaryGroup& day = days.back();
            ++day.bills;
            day.sales += sales;
            day.upi += c.column(2).toReal();
            day.card += c.column(3).toReal();
            day.khata += c.column(4).toReal();
        }
        const QByteArrayView name = c.textBytes(5);
        // A bill with no staff name counts in its day and month but for no member.
        if (at >= QByteArrayView(fromStaff) && !name.isEmpty()) {
            SummaryStaff& member = staff[name.toByteArray()];
            // An empty name marks an entry the hash has just created, since empty names never get
            // this far.
            if (member.name.isEmpty()) member.name = name.toByteArray();
            ++member.bills;
            member.sales += sales;
        }
    }

    SummaryBills out;
    // Sums are rounded only here, once per figure, so rounding errors do not add up over the
    // bills.
    for (const SummaryGroup& d : days)
        out.days.push_back(Json{{"date", summaryUtf8(d.key)},
                                {"sales", r2(d.sales.value())},
                                {"bills", d.bills},
                                {"cash", cash.value(QString::fromUtf8(d.key), 0.0)},
                                {"upi", r2(d.upi.value())},
                                {"card", r2(d.card.value())},
                                {"khata", r2(d.khata.value())},
                                {"returns", 0}});
    for (const SummaryGroup& m : months)
        out.months.push_back(
            Json{{"month", summaryUtf8(m.key)}, {"sales", r2(m.sales.value())}, {"bills", m.bills}, {"returns", 0}});
    // The hash has no dependable order, so the members are copied out and sorted by sales, highest
    // first. Equal sales fall back to the name, which keeps the result the same from run to run.
    std::vector<SummaryStaff> ranked(staff.cbegin(), staff.cend());
    std::sort(ranked.begin(), ranked.end(), [](const SummaryStaff& a, const SummaryStaff& b) {
        const double x = a.sales.value(), y = b.sales.value();
        return x != y ? x > y : a.name < b.name;
    });
    // At most 20 members are written; the rest are left out without a remainder line.
    for (size_t i = 0; i < ranked.size() && i < 20; ++i)
        out.byStaff.push_back(Json{
            {"name", summaryUtf8(ranked[i].name)}, {"sales", r2(ranked[i].sales.value())}, {"bills", ranked[i].bills}});
    return out;
}

Json summaryTopItems(Executor& ex, const QString& from, const QString& to) {
    // Lines are grouped by the name on the bill, so products sharing a name are one item.
    // MAX(i.unit) picks one unit for the group, the last in sort order when they differ, and skips
    // NULLs: "pc" appears only when no line has a unit.
    Cursor c =
        ex.prepare(QStringLiteral("SELECT i.name, SUM(i.qty), MAX(i.unit), "
                                  "SUM(i.line_total) AS amount FROM sale_items i "
                                  "JOIN sales s ON s.id = i.sale_id WHERE s.status IS NOT "
                                  "'void' AND s.created_at >= ?1 AND s.created_at < ?2 "
                                  "GROUP BY i.name ORDER BY amount DESC, i.name LIMIT 15"));
    c.bindAll({from, to});
    Json items = Json::array();
    while (c.step())
        items.push_back(Json{{"name", summaryText(c.column(0))},
                             {"qty", summaryMoney(c.column(1))},
                             {"unit", summaryUnit(c.column(2))},
                             {"amount", summaryMoney(c.column(3))}});
    return items;
}

Json summaryKhata(Executor& ex) {
    // Credit entries add to what is due and all others subtract: 300 of credit and a 100 payment
    // leave 200. The CASE for the date has no ELSE, so other entries give NULL, which MIN ignores.
    // The date is therefore that of the customer's first credit entry, even if that one has since
    // been paid.
    Cursor c =
        ex.prepare(QStringLiteral("SELECT c.name, SUM(CASE WHEN e.type = 'credit' THEN "
                                  "e.amount ELSE -e.amount END) AS due, "
                                  "MIN(CASE WHEN e.type = 'credit' THEN e.created_at END) "
                                  "FROM credit_entries e "
                                  "JOIN customers c ON c.id = e.customer_id WHERE c.deleted = 0 GROUP BY "
                                  "e.customer_id ORDER BY due DESC, c.name"));
    MoneySum total;
    qint64 customers = 0;
    Json top = Json::array();
    while (c.step()) {
        const double due = c.column(1).toReal();
        // Customers for whom owedAmount() is false count neither in the total nor in the number of
        // customers.
        if (!owedAmount(due)) continue;
        total += due;
        ++customers;
        // Skips only the list. The total and the count have already taken this customer in, which
        // is why the query itself has no LIMIT.
        if (top.size() >= 10) continue;
        // The day is the first ten characters of the time; a missing or shorter text gives "".
        const QString since = c.column(2).toText();
        top.push_back(Json{{"name", summaryText(c.column(0))},
                           {"due", r2(due)},
                           {"since", since.size() >= 10 ? since.left(10).toStdString() : std::string()}});
    }
    return Json{{"totalDue", r2(total.value())}, {"customers", customers}, {"top", std::move(top)}};
}

// The threshold of "low" stock, also for the list of items running out.
constexpr double kSummaryLowStock = 5;

Json summaryStock(Executor& ex) {
    // Low and out do not overlap: a tracked stock of 5 is low, while 0, a negative or a NULL
    // quantity is out. Untracked products count only in the number of products. The value uses the
    // cost, else the price, else 0, and takes positive stock only, so a negative quantity cannot
    // reduce it.
    Cursor totals =
        ex.prepare(QStringLiteral("SELECT COUNT(*), "
                                  "SUM(CASE WHEN track_stock = 1 AND stock_qty > 0 AND "
                                  "stock_qty <= ?1 THEN 1 ELSE 0 END), "
                                  "SUM(CASE WHEN track_stock = 1 AND COALESCE(stock_qty, 0) "
                                  "<= 0 THEN 1 ELSE 0 END), "
                                  "SUM(CASE WHEN track_stock = 1 AND stock_qty > 0 THEN "
                                  "stock_qty * COALESCE(cost, price, 0) ELSE 0 END) "
                                  "FROM products WHERE is_active = 1"));
    totals.bindAll({kSummaryLowStock});
    Json stock = Json::object();
    if (totals.step()) {
        stock["products"] = summaryCount(totals.column(0));
        stock["low"] = summaryCount(totals.column(1));
        stock["out"] = summaryCount(totals.column(2));
        stock["value"] = summaryMoney(totals.column(3));
    }
    // Unlike the "low" count, this list also holds the items that are out. The smallest quantities
    // come first, and SQLite sorts NULL before them, so the 15 places go to the emptiest items.
    Cursor low =
        ex.prepare(QStringLiteral("SELECT name, stock_qty, unit FROM products "
                                  "WHERE is_active = 1 AND track_stock = 1 "
                                  "AND COALESCE(stock_qty, 0) <= ?1 ORDER BY "
                                  "stock_qty, name, id LIMIT 15"));
    low.bindAll({kSummaryLowStock});
    Json lowItems = Json::array();
    while (low.step())
        lowItems.push_back(Json{{"name", summaryText(low.column(0))},
                                {"left", summaryMoney(low.column(1))},
                                {"unit", summaryUnit(low.column(2))}});
    stock["lowItems"] = std::move(lowItems);
    return stock;
}

// Active expenses of this month and of the last, by the day they were spent;
// none when the shop never recorded one.
std::optional<Json> summaryExpenses(Executor& ex, QDate monthStart) {
    // Looks for a row of any status or date. A shop with only old or inactive expenses still gets
    // the section, with zeros.
    if (ex.scalar(QStringLiteral("SELECT EXISTS (SELECT 1 FROM expenses)")).toInt() == 0) return std::nullopt;
    // One pass covers both months. For March 2025 the bounds are 2025-02-01, 2025-03-01 and
    // 2025-04-01; the middle one splits the sums and the last is exclusive, so later expenses stay
    // out.
    Cursor c =
        ex.prepare(QStringLiteral("SELECT SUM(CASE WHEN spent_on >= ?2 THEN amount ELSE 0 END), "
                                  "SUM(CASE WHEN spent_on < ?2 THEN amount ELSE 0 END) FROM expenses "
                                  "WHERE status = 'active' AND spent_on >= ?1 AND spent_on < ?3"));
    c.bindAll(
        {ZFormat::iso(monthStart.addMonths(-1)), ZFormat::iso(monthStart), ZFormat::iso(monthStart.addMonths(1))});
    Json out{{"month", 0.0}, {"lastMonth", 0.0}};
    if (c.step()) {
        out["month"] = summaryMoney(c.column(0));
        out["lastMonth"] = summaryMoney(c.column(1));
    }
    return out;
}

}  // namespace

nlohmann::ordered_json OwnerSummary::build(Executor& ex, const QDateTime& now) {
    const QDate date = now.toLocalTime().date();
    // All windows start from local midnight, whatever time zone `now` comes in. `end` is the
    // exclusive upper bound one day later, so bills from the whole of today are counted.
    const QDateTime today(date, QTime(0, 0));
    const QString end = isoString(today.addSecs(86400));
    const QDate monthStart(date.year(), date.month(), 1);

    Json summary = Json::object();
    // 7,689,600 seconds are 89 days of 86,400, which with today makes a window of 90 days.
    const QDateTime daysFrom = today.addSecs(-7689600);
    // The bounds go in the order days, months, staff. On 15 March 2025 the months begin at
    // 2024-04-01 (eleven back plus the current one) and the staff figures at 2025-03-01. The cash
    // covers the same span as the days, so each day finds its own.
    SummaryBills bills = summaryBills(ex, isoString(daysFrom), isoString(QDateTime(monthStart.addMonths(-11), QTime(0, 0))),
                                      isoString(QDateTime(monthStart, QTime(0, 0))), end,
                                      SalesRepository::cashByDay(ex, daysFrom, today.addSecs(86400)));
    summary["days"] = std::move(bills.days);
    summary["months"] = std::move(bills.months);
    // 2,505,600 seconds are 29 days, so the top items cover 30 days with today.
    summary["topItems"] = summaryTopItems(ex, isoString(today.addSecs(-2505600)), end);
    summary["khata"] = summaryKhata(ex);
    summary["stock"] = summaryStock(ex);
    summary["byStaff"] = std::move(bills.byStaff);
    // Without any recorded expense the key is left out altogether, which a reader can tell from a
    // month of zero spending.
    if (std::optional<Json> expenses = summaryExpenses(ex, monthStart)) summary["expenses"] = std::move(*expenses);
    summary["today"] = ZFormat::iso(date).toStdString();
    return summary;
}

QFuture<nlohmann::ordered_json> OwnerSummary::build(AppDatabase& db, const QDateTime& now) {
    // On the read connection, in one read transaction: a year of bills is read while the
    // counter goes on saving bills, and every figure comes from one moment of the shop.
    return db.read([now](Executor& ex) {
        // Deferred suits a transaction that only reads: SQLite takes no lock at its start, and a
        // write lock is never asked for.
        return ex.transaction([&](Executor& tx) { return build(tx, now); }, Executor::TxMode::deferred);
    });
}
