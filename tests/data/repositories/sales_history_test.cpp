/*
 * Checks the sales history reads of SalesRepository against temporary shops: lists, totals,
 * searches, batch lookups, paging and the period summary. Each test opens its own TempShop and
 * works inside one shop.sync callback with the Executor it is given. HistoryShop supplies a few
 * hand-made bills whose figures can be checked by eye, seedPagedShop supplies enough rows to page
 * through, and the summary test saves its own bills and returns. Where the statements themselves
 * matter, a sqlite3_trace_v2 callback collects them into a local variable, so tracing is switched
 * off again before that local goes away.
 */
#include "data/db/text_search.h"
#include "data/repositories/return_repository.h"
#include "data/repositories/sales_repository.h"
#include "sales_seed.h"
#include "shop_seed.h"
#include "support/temp_shop.h"

#include <QSet>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <iterator>
#include <stdexcept>
#include <tuple>

namespace sales_history_test {

using SalesSeed::at;
using SalesSeed::backLine;
using SalesSeed::billDraft;
using SalesSeed::billLine;
using SalesSeed::kPrefix;
using SalesSeed::looseLine;
using SalesSeed::plainSettings;
using SalesSeed::returnDraft;
using SalesSeed::saveBill;
using ShopSeed::customer;

QStringList billNos(const QList<Sale>& bills) {
    QStringList out;
    for (const Sale& s : bills) out << s.billNo;
    return out;
}

// Five bills over two days: INV-0001 Kavya (khata), INV-0002 walk-in with serials,
// INV-0003 Anil by UPI, INV-0004 cancelled, INV-0005 edited twice (its third version
// is the one listed).
struct HistoryShop {
    qint64 kavya = 0, anil = 0;
    // These are the copies returned at saving time. The later voidIn and replace calls work by id
    // on the database, so cancelled, edited and edited2 still hold what they held before they were
    // cancelled or edited away.
    Sale first, serial, upi, cancelled, edited, edited2, edited3;

    // The order of the saves matters: the tests expect the numbers INV-0001 to INV-0005 in this
    // sequence. The two replace calls add rows but no new number, so the shop ends with seven rows
    // in sales under five bill numbers.
    explicit HistoryShop(Executor& ex) {
        kavya = customer(ex, "Kavya", "9876543210");
        anil = customer(ex, "Anil", "9000000002");
        // Five teas at 10 make 50, of which 20 is paid. The 30 left over is the only amount due
        // that the totals in the tests expect.
        Sale k = billDraft({billLine(std::nullopt, "Tea", 10, 5)}, kavya, 20, "2025-03-05T09:00:00.000");
        k.customerPhone = QStringLiteral("9876543210");
        first = saveBill(ex, k);
        // Only the Phone line has serials. The search test relies on that when its UPDATE picks
        // the line with "serials IS NOT NULL".
        serial = saveBill(ex, billDraft({billLine(std::nullopt, "Phone", 900, 1, {"SN123", "SN999"}),
                                         billLine(std::nullopt, "Case", 100, 1)},
                                        std::nullopt, std::nullopt, "2025-03-05T11:00:00.000"));
        Sale u = billDraft({billLine(std::nullopt, "Rice", 60, 1)}, anil, std::nullopt, "2025-03-06T10:00:00.000");
        u.customerName = QStringLiteral("Anil");
        u.customerPhone = QStringLiteral("9000000002");
        u.paymentMethod = PaymentMethod::upi;
        upi = saveBill(ex, u);
        cancelled = saveBill(ex, billDraft({billLine(std::nullopt, "Soap", 30, 1)}, std::nullopt, std::nullopt,
                                           "2025-03-06T12:00:00.000"));
        SalesRepository::voidIn(ex, *cancelled.id);
        edited = saveBill(ex, billDraft({billLine(std::nullopt, "Oil", 200, 1)}, std::nullopt, std::nullopt,
                                        "2025-03-06T15:00:00.000"));
        edited2 = SalesRepository::replace(ex, *edited.id, billDraft({billLine(std::nullopt, "Oil", 150, 1)}), kPrefix);
        // Replaces edited2, not edited, so the versions form a chain: edited3 leads back to
        // edited2, and that one to edited.
        edited3 = SalesRepository::replace(ex, *edited2.id, billDraft({billLine(std::nullopt, "Oil", 120, 1)}), kPrefix);
    }
};

// The HistoryTotals values read as bills counted, amount due, rows listed and money. For the whole
// shop that is 4 live bills, 50 - 20 = 30 due, 5 rows because the cancelled bill is still listed,
// and 50 + 1000 + 60 + 120 = 1230.
TEST(SalesHistory, TheFilterHidesEditedAwayVersionsAndCountsCancelledBillsOnlyAsRows) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const HistoryShop s(ex);
        EXPECT_EQ(billNos(SalesRepository::list(ex)), (QStringList{"INV-0005", "INV-0004", "INV-0003", "INV-0002", "INV-0001"}));
        // The number INV-0005 belongs to three rows, so only the id shows that the newest version
        // is the one listed.
        EXPECT_EQ(SalesRepository::list(ex)[0].id, s.edited3.id);
        EXPECT_EQ(billNos(SalesRepository::list(ex, {}, false)), (QStringList{"INV-0005", "INV-0003", "INV-0002", "INV-0001"}));
        // A limit of 2 after an offset of 1 skips INV-0005 and takes the next two. The cancelled
        // INV-0004 takes up a place in the page like any other row.
        EXPECT_EQ(billNos(SalesRepository::list(ex, {}, true, 2, 1)), (QStringList{"INV-0004", "INV-0003"}));

        // Cancelled bills (and edited-away ones) never count in the figures; the void one is a row.
        EXPECT_EQ(SalesRepository::totalsOf(ex), (HistoryTotals{4, 30, 5, 50 + 1000 + 60 + 120}));
        const QList<qint64> ids{*s.edited3.id, *s.cancelled.id, *s.upi.id, *s.serial.id, *s.first.id};
        EXPECT_EQ(SalesRepository::idsOf(ex), ids);

        SalesFilter day;
        day.from = at("2025-03-06T00:00:00.000");
        day.to = at("2025-03-06T15:00:00.000");  // the end is left out
        EXPECT_EQ(billNos(SalesRepository::list(ex, day)), (QStringList{"INV-0004", "INV-0003"}));
        // Two rows fall in the range, but the cancelled INV-0004 adds no money, which leaves
        // Anil's 60 as the single counted bill.
        EXPECT_EQ(SalesRepository::totalsOf(ex, day), (HistoryTotals{1, 0, 2, 60}));

        SalesFilter byCustomer;
        byCustomer.customerId = s.kavya;
        EXPECT_EQ(SalesRepository::totalsOf(ex, byCustomer), (HistoryTotals{1, 30, 1, 50}));
        SalesFilter byMethod;
        byMethod.method = PaymentMethod::upi;
        EXPECT_EQ(SalesRepository::idsOf(ex, byMethod), QList<qint64>{*s.upi.id});

        // The versions of an edited bill, newest to oldest, all readable by id.
        EXPECT_EQ(SalesRepository::earlierVersionOf(ex, s.edited3)->id, s.edited2.id);
        // Steps back one version at a time: edited2 is read by id, although the list never shows
        // it, and its predecessor is the first version with the original Oil price of 200.
        const Sale second = *SalesRepository::earlierVersionOf(ex, *SalesRepository::byId(ex, *s.edited2.id));
        EXPECT_EQ(second.id, s.edited.id);
        EXPECT_DOUBLE_EQ(second.total, 200);
        EXPECT_EQ(second.items.size(), 1);
        EXPECT_EQ(SalesRepository::earlierVersionOf(ex, second), std::nullopt);
        // A default Sale that was never saved gives nullopt too, just like the oldest version of a
        // chain.
        EXPECT_EQ(SalesRepository::earlierVersionOf(ex, Sale{}), std::nullopt);

        const QString uid = ex.scalar("SELECT uid FROM sales WHERE id = ?", {*s.serial.id}).toText();
        const Sale bySerial = *SalesRepository::byUid(ex, uid);
        EXPECT_EQ(bySerial.id, s.serial.id);
        // An ASSERT, because the next check indexes into the items and must not run on a shorter
        // list.
        ASSERT_EQ(bySerial.items.size(), 2);
        EXPECT_EQ(bySerial.items[0].serials, (QStringList{"SN123", "SN999"}));
        EXPECT_EQ(SalesRepository::byUid(ex, "0123456789abcdef0123456789abcdef"), std::nullopt);
        EXPECT_EQ(SalesRepository::byId(ex, 999), std::nullopt);

        const auto last = SalesRepository::lastBillDates(ex);
        // Two entries for five bills: walk-in bills have no customer to be keyed by, so only Kavya
        // and Anil appear.
        EXPECT_EQ(last.size(), 2);
        EXPECT_EQ(last.value(s.kavya), at("2025-03-05T09:00:00.000"));
        EXPECT_EQ(last.value(s.anil), at("2025-03-06T10:00:00.000"));
    });
}

// Runs the same searches in three states: with the search table, after it is dropped, and after it
// is built again. The results of the first state are kept in indexed and the other two must equal
// them, so any difference between the indexed path and the scan shows up.
TEST(SalesHistory, SearchFindsNumberNamePhoneAndSerialAliveWithOrWithoutTheSearchTable) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const HistoryShop s(ex);
        const struct {
            const char* typed;
            QStringList found;
        } cases[] = {
            {"SN123", {"INV-0002"}},
            {"  sn99 ", {"INV-0002"}},  // trimmed, any case
            {"N1", {"INV-0002"}},       // too short for the search table
            {"0003", {"INV-0003"}},
            {"kav", {"INV-0001"}},
            {"98765", {"INV-0001"}},
            {"9000", {"INV-0003"}},
            {"INV-000", {"INV-0005", "INV-0004", "INV-0003", "INV-0002", "INV-0001"}},
            {"INV_0", {}},  // "_" is no wildcard
            {"Oil", {}},    // item names are not searched
            {"", {"INV-0005", "INV-0004", "INV-0003", "INV-0002", "INV-0001"}},
        };
        // Bundles the listed numbers, the totals and the ids of one search, so a single comparison
        // proves that the three reads agree on which bills match.
        auto search = [&](const char* typed) {
            SalesFilter f;
            f.search = QString::fromUtf8(typed);
            return std::make_tuple(billNos(SalesRepository::list(ex, f)), SalesRepository::totalsOf(ex, f),
                                   SalesRepository::idsOf(ex, f));
        };
        // Without this check the first round could run on the scanning path, and the later
        // comparison would compare that path with itself.
        ASSERT_TRUE(TextSearch::available(ex));
        QList<std::tuple<QStringList, HistoryTotals, QList<qint64>>> indexed;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.typed);
            indexed << search(c.typed);
            EXPECT_EQ(std::get<0>(indexed.last()), c.found);
        }

        // Lines edited afterwards keep the search table current.
        ex.execute("UPDATE sale_items SET serials = 'IMEI77' WHERE sale_id = ? AND serials IS NOT NULL", {*s.serial.id});
        // The UPDATE went straight to sale_items without passing through the repository, so the
        // new serial can be found only if the database itself carries the change over. The old
        // serial must be gone as well, which the next check covers.
        EXPECT_EQ(std::get<0>(search("IMEI77")), QStringList{"INV-0002"});
        EXPECT_EQ(std::get<0>(search("SN123")), QStringList{});
        // Puts the original serials back, one per line of text. The rounds below compare with
        // results recorded before the change and would fail on SN123 otherwise.
        ex.execute("UPDATE sale_items SET serials = 'SN123\nSN999' WHERE sale_id = ? AND serials IS NOT NULL",
                   {*s.serial.id});

        // Without the search table every search scans, with the same rows, order and totals.
        for (const QString& name : TextSearch::objectNames()) {
            // The triggers go together with the table, since SQLite fails a write when a trigger
            // it fires names a table that no longer exists. Names that are neither the table nor a
            // trigger are passed over.
            if (name == "sales_search")
                ex.execute("DROP TABLE sales_search");
            else if (name.startsWith("trg_"))
                ex.execute("DROP TRIGGER " + name);
        }
        ASSERT_FALSE(TextSearch::available(ex));
        for (size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(cases[i].typed);
            // Results are matched by position, so this loop must walk the cases in the same order
            // as the one that filled indexed.
            EXPECT_EQ(search(cases[i].typed), indexed[qsizetype(i)]);
        }

        // Opened again, the table is made and filled from the bills.
        TextSearch::ensure(ex);
        ASSERT_TRUE(TextSearch::available(ex));
        for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(search(cases[i].typed), indexed[qsizetype(i)]);
    });
}

// Counts the statements the connection starts.
int countStatements(unsigned, void* counter, void*, void*) {
    // The pointer is the last argument given to sqlite3_trace_v2, so it must point to an int that
    // lives as long as the trace is on.
    ++*static_cast<int*>(counter);
    return 0;
}

// The 1200 distinct ids need 500 + 500 + 200, so each lookup is expected to start exactly three
// statements.
TEST(SalesHistory, BatchLookupsGoInChunksOf500) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const HistoryShop s(ex);
        QList<qint64> ids;
        // The range covers the seven rows HistoryShop stores and far more ids that have no row.
        // Unknown ids must simply be missing from the results.
        for (qint64 i = 1; i <= 1200; ++i) ids << i;
        ids << *s.first.id;  // repeats are looked up once

        int statements = 0;
        // The counter is set back to zero between the lookups, as the trace stays on across all
        // three and would otherwise add them up.
        sqlite3_trace_v2(ex.handle(), SQLITE_TRACE_STMT, countStatements, &statements);
        const QList<qint64> live = SalesRepository::liveAmong(ex, ids);
        const int liveStatements = statements;
        statements = 0;
        const auto items = SalesRepository::itemsOf(ex, ids);
        const int itemStatements = statements;
        statements = 0;
        const auto numbers = SalesRepository::billNosOf(ex, ids);
        const int numberStatements = statements;
        // A zero mask with no callback ends the trace. The connection holds a pointer to the local
        // counter, so this must come before the counter goes out of scope.
        sqlite3_trace_v2(ex.handle(), 0, nullptr, nullptr);

        EXPECT_EQ(liveStatements, 3);
        EXPECT_EQ(itemStatements, 3);
        EXPECT_EQ(numberStatements, 3);
        // Compared as sets, so the order of the ids is left open. The cancelled bill and the two
        // edited-away versions are not among the live ones.
        EXPECT_EQ(QSet<qint64>(live.begin(), live.end()),
                  (QSet<qint64>{*s.first.id, *s.serial.id, *s.upi.id, *s.edited3.id}));
        EXPECT_EQ(items.size(), 7);  // every bill, cancelled versions too
        EXPECT_EQ(items.value(*s.serial.id).size(), 2);
        EXPECT_EQ(items.value(*s.serial.id)[1].name, "Case");
        EXPECT_EQ(numbers.size(), 7);
        // The oldest version is looked up on purpose: it still carries the number it shares with
        // its successors.
        EXPECT_EQ(numbers.value(*s.edited.id), "INV-0005");
        EXPECT_TRUE(SalesRepository::liveAmong(ex, {}).isEmpty());
    });
}

// Keeps the text of each SELECT the connection starts (triggers' statements left out).
int keepSelects(unsigned, void* out, void*, void* sql) {
    // For SQLITE_TRACE_STMT the last argument is the SQL text with its placeholders unfilled. A
    // trigger's statement arrives as a comment starting with "--", so the test for SELECT drops
    // it. A read that began with WITH would be dropped as well.
    const QString text = QString::fromUtf8(static_cast<const char*>(sql));
    if (text.startsWith(QLatin1String("SELECT"))) static_cast<QStringList*>(out)->append(text);
    return 0;
}

// The query plans of the history's reads for a filter, one line per step.
QString plansOf(Executor& ex, const SalesFilter& filter) {
    // Runs the real reads once to catch their SQL, then asks SQLite for the plan of each caught
    // statement. The plans therefore belong to the text the repository really sends, not to a copy
    // kept here.
    QStringList selects;
    sqlite3_trace_v2(ex.handle(), SQLITE_TRACE_STMT, keepSelects, &selects);
    SalesRepository::list(ex, filter, true, 50);
    SalesRepository::totalsOf(ex, filter);
    sqlite3_trace_v2(ex.handle(), 0, nullptr, nullptr);
    QStringList out;
    for (const QString& sql : selects) {
        // This count reads sales_search itself. Its plan could satisfy the check for the search
        // table even if the list and the totals did not use that table.
        if (sql.contains(QLatin1String("COUNT(*) FROM (SELECT 1 FROM sales_search"))) continue;  // choosing the plan
        out << sql;
        // Straight through SQLite: the plan needs no arguments bound.
        sqlite3_stmt* st = nullptr;
        const QByteArray explain = ("EXPLAIN QUERY PLAN " + sql).toUtf8();
        // On failure the SQL text is returned in place of the plans. None of the wanted steps is
        // found in it, so the caller fails and prints it. SQLite leaves st null here, so there is
        // nothing to finalize.
        if (sqlite3_prepare_v2(ex.handle(), explain.constData(), -1, &st, nullptr) != SQLITE_OK) return explain;
        while (sqlite3_step(st) == SQLITE_ROW)
            out << "  " + QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)));
        // Column 3, read in the loop above, is the readable detail of a plan step. The statement
        // is finalized once its rows are used up, as SQLite cannot close a connection cleanly
        // while one is still open.
        sqlite3_finalize(st);
    }
    return out.join(QLatin1Char('\n'));
}

TEST(SalesHistory, PagesAndTotalsReadThroughTheirIndexes) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const HistoryShop s(ex);
        SalesFilter day;
        day.from = at("2025-03-06T00:00:00.000");
        day.to = at("2025-03-07T00:00:00.000");
        SalesFilter byCustomer;
        byCustomer.customerId = s.kavya;
        SalesFilter search;
        search.search = QStringLiteral("SN123");
        SalesFilter shortSearch;
        shortSearch.search = QStringLiteral("N1");
        // The wanted steps are matched as pieces of SQLite's own plan wording. The short search
        // leaves out the leading SCAN or SEARCH, so either way of using the covering index passes.
        const struct {
            const char* what;
            SalesFilter filter;
            QStringList wanted;
        } cases[] = {
            {"a day", day, {"SEARCH sales USING INDEX idx_sales_history (created_at>? AND created_at<?)"}},
            {"a customer", byCustomer, {"SEARCH sales USING INDEX idx_sales_customer_created (customer_id=?)"}},
            {"a search the table serves", search,
             {"SCAN sales_search VIRTUAL TABLE INDEX", "SEARCH sales USING INTEGER PRIMARY KEY (rowid=?)"}},
            {"a short search", shortSearch, {"sale_items USING COVERING INDEX idx_sale_items_serials"}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            const QString plans = plansOf(ex, c.filter);
            for (const QString& step : c.wanted) EXPECT_TRUE(plans.contains(step)) << plans.toStdString();
            // Only SN123 is long enough to get here; the other filters have an empty search or the
            // two letters N1. The line end or text end after "SCAN sales" matters, because "SCAN
            // sales_search" and a scan through an index begin with the same words.
            if (c.filter.search.size() >= 3) {
                EXPECT_FALSE(plans.contains(QLatin1String("SCAN sales\n")) || plans.endsWith(QLatin1String("SCAN sales")))
                    << plans.toStdString();
            }
        }
    });
}

// 1,237 bills over seven hours of one day, about three to a minute and saved out of time
// order, so equal times leave their order to the id; every 13th cancelled, every 17th an
// edited-away version (never listed), a third each by cash, UPI and khata, every fourth
// Kavya's.
qint64 seedPagedShop(Executor& ex) {
    const qint64 kavya = customer(ex, "Kavya", "9876543210");
    // The minute is i * 7919 % 420, so bill 1 falls at minute 359, which is 14:59. As 7919 and 420
    // share no factor, 420 bills in a row hit each minute once, and bills 1, 421 and 841 share a
    // time. Only sales is written, with no rows in sale_items.
    ex.execute(QStringLiteral(
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1237) "
                   "INSERT INTO sales (bill_no, created_at, customer_id, total, paid_amount, payment_method, status, "
                   "replaced_by, items_count) SELECT printf('INV-%05d', i), strftime('%Y-%m-%dT%H:%M:%S.000', "
                   "'2025-02-01 09:00:00', printf('+%d minutes', i * 7919 % 420)), CASE WHEN i % 4 = 0 THEN ? END, "
                   "10, 10, CASE i % 3 WHEN 0 THEN 'cash' WHEN 1 THEN 'upi' ELSE 'credit' END, "
                   "CASE WHEN i % 13 = 0 THEN 'void' ELSE 'completed' END, "
                   "CASE WHEN i % 17 = 0 THEN 'edited-' || i END, 1 FROM n"),
               {kavya});
    return kavya;
}

// The bill ids of one page as the plain query from the top reads them.
QList<qint64> idsFromTheTop(Executor& ex, const QString& where, SqlArgs args, int limit, int offset) {
    // The limit and offset are appended after the arguments of the where text, matching the order
    // of the placeholders. args is a copy, so the caller's list can be used again for the next
    // page.
    args << limit << offset;
    QList<qint64> out;
    for (const Row& row : ex.query("SELECT id FROM sales WHERE " + where +
                                       " ORDER BY created_at DESC, id DESC LIMIT ? OFFSET ?",
                                   args))
        out << row["id"].toInt();
    return out;
}

// Keeps the order of the bills, so comparing with idsFromTheTop checks the sorting as well as the
// content.
QList<qint64> billIds(const QList<Sale>& bills) {
    QList<qint64> out;
    for (const Sale& s : bills) out << *s.id;
    return out;
}

// Each case pairs a filter with the SQL condition it should amount to, and page after page must
// hold the same ids in the same order. For the unfiltered case 72 of the 1237 bills are edited
// away, which leaves 1165 rows.
TEST(SalesHistory, EveryPageHoldsTheRowsOfThePlainQueryFromTheTop) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const qint64 kavya = seedPagedShop(ex);
        SalesFilter period;
        period.from = at("2025-02-01T10:30:00.000");
        period.to = at("2025-02-01T14:00:00.000");
        SalesFilter upi;
        upi.method = PaymentMethod::upi;
        SalesFilter ofKavya;
        ofKavya.customerId = kavya;
        SalesFilter number;
        number.search = QStringLiteral("INV-00");
        SalesFilter few;
        few.search = QStringLiteral("INV-012");
        const struct {
            const char* what;
            SalesFilter filter;
            QString where;
            SqlArgs args;
        } cases[] = {
            {"all", {}, "replaced_by IS NULL", {}},
            {"a period", period, "replaced_by IS NULL AND created_at >= ? AND created_at < ?",
             {"2025-02-01T10:30:00.000", "2025-02-01T14:00:00.000"}},
            {"UPI", upi, "replaced_by IS NULL AND payment_method = 'upi'", {}},
            {"a customer", ofKavya, "replaced_by IS NULL AND customer_id = ?", {kavya}},
            {"a search", number, "replaced_by IS NULL AND bill_no LIKE '%INV-00%'", {}},
            {"a search of few bills", few, "replaced_by IS NULL AND bill_no LIKE '%INV-012%'", {}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            const int rows = SalesRepository::totalsOf(ex, c.filter).rows;
            // The page offsets are worked out from this count, so a wrong one would move the pages
            // away from the edges they are meant to test.
            ASSERT_EQ(rows, ex.scalar("SELECT COUNT(*) FROM sales WHERE " + c.where, c.args).toInt());
            // Start, second page, middle, end, the last partial page, a short tail, past the end.
            const int last = rows / 50 * 50;
            // With 1165 rows, the offset rows - 50 = 1115 gives a full page and last = 1150 gives
            // the final 15 rows. Offsets at or past the end, and the limit of 0, must give empty
            // pages.
            const std::pair<int, int> pages[] = {{0, 50},         {50, 50},         {rows / 2, 50}, {rows - 50, 50},
                                                 {last, 50},      {rows - 7, 50},   {rows - 60, 20}, {rows, 50},
                                                 {rows + 10, 50}, {rows / 2 + 1, 0}};
            for (const auto& [offset, limit] : pages) {
                // A short result has no such page. INV-012 matches the numbers 1200 to 1237 less
                // the edited-away 1207 and 1224, so 36 rows, and rows - 50 would be -14.
                if (offset < 0) continue;
                SCOPED_TRACE(offset);
                EXPECT_EQ(billIds(SalesRepository::list(ex, c.filter, true, limit, offset)),
                          idsFromTheTop(ex, c.where, c.args, limit, offset));
            }
        }

        // The end of a long list reads from the other end.
        QStringList selects;
        sqlite3_trace_v2(ex.handle(), SQLITE_TRACE_STMT, keepSelects, &selects);
        // The arguments are evaluated with the trace already on, so the totals' SELECT is caught
        // too. The filter on ORDER BY below singles out the page query.
        SalesRepository::list(ex, {}, true, 50, SalesRepository::totalsOf(ex).rows - 50);
        sqlite3_trace_v2(ex.handle(), 0, nullptr, nullptr);
        const QStringList pages = selects.filter(" FROM sales WHERE").filter("ORDER BY");
        ASSERT_EQ(pages.size(), 1);
        // Ascending order on both keys is the exact reverse of the listing. The last 50 rows are
        // then the first 50 read, with no need to step over the 1115 before them.
        EXPECT_TRUE(pages[0].contains("ORDER BY created_at, id LIMIT")) << pages[0].toStdString();
    });
}

// A page near the end is read from the other end, so its position depends on the number of rows.
// Each step calls totalsOf first, so that a count has been read, then changes the rows and checks
// that the pages fit the new number.
TEST(SalesHistory, APageAfterAChangeNeverUsesTheCountReadBeforeIt) {
    TempShop shop;
    const QString path = shop.dbPath();
    shop.sync([path](Executor& ex) {
        seedPagedShop(ex);
        const QString live = QStringLiteral("replaced_by IS NULL");
        auto lastPage = [&ex, &live](const char* what) {
            SCOPED_TRACE(what);
            // Counted with plain SQL, not through totalsOf, so the helper does not itself refresh
            // the count under test.
            const int rows = ex.scalar("SELECT COUNT(*) FROM sales WHERE " + live).toInt();
            for (const int offset : {rows - 50, rows - 120})
                EXPECT_EQ(billIds(SalesRepository::list(ex, {}, true, 50, offset)), idsFromTheTop(ex, live, {}, 50, offset));
        };
        // The date is later than that of any seeded bill, so the new row goes to the top and
        // pushes the others down by one. A page placed by the old count would be off by a row.
        const QString newBill = QStringLiteral(
            "INSERT INTO sales (bill_no, created_at, total, paid_amount, payment_method, items_count) "
            "VALUES ('INV-90000', '2025-02-02T10:00:00.000', 10, 10, 'cash', 1)");

        // A bill saved through this connection.
        SalesRepository::totalsOf(ex);
        ex.execute(newBill);
        lastPage("a bill saved here");

        // A bill committed through another connection to the same file.
        SalesRepository::totalsOf(ex);
        sqlite3* other = nullptr;
        // The insert commits on its own through a second connection, while ex runs no write.
        // Watching only the writes made through ex would miss it.
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &other), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(other, newBill.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(other);
        lastPage("a bill saved by another connection");

        // Bills edited away inside a transaction, counted there, and the transaction rolled back.
        SalesRepository::totalsOf(ex);
        try {
            ex.transaction([&](Executor& tx) {
                tx.execute("UPDATE sales SET replaced_by = 'gone' WHERE id IN (SELECT id FROM sales ORDER BY "
                           "created_at LIMIT 30)");
                lastPage("bills gone inside a transaction");
                // Reads a count that is true only inside the transaction. After the rollback the
                // bills are back, and the last check fails if this lower count is still used.
                SalesRepository::totalsOf(tx);
                lastPage("bills gone and counted inside a transaction");
                // Leaves the callback by exception so that the transaction is rolled back. The
                // catch outside swallows it, as the test has to go on.
                throw std::runtime_error("undo");
            });
        } catch (const std::runtime_error&) {
        }
        lastPage("the transaction rolled back");
    });
}

// A bill of the summary's period, with what the summary reads of it.
Sale periodBill(const char* when, QList<SaleItem> lines, PaymentMethod method, double paid, const char* staff,
                std::optional<qint64> customerId = std::nullopt) {
    Sale s = billDraft(std::move(lines), customerId, paid, when);
    s.paymentMethod = method;
    // An empty text leaves the staff as billDraft set it, and the summary test counts such bills
    // as made without staff. The pointer is read directly, so it must not be null.
    if (*staff) s.staff = QString::fromLatin1(staff);
    return s;
}

TEST(SalesHistory, ThePeriodSummaryReadsEveryFigureOfItsLiveBillsAndReturns) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const qint64 kavya = customer(ex, "Kavya");
        // In the period [5 March, 7 March).
        Sale b1 = periodBill("2025-03-05T09:10:00.000",
                             {billLine(std::nullopt, "Tea", 10, 2), billLine(std::nullopt, "Soap", 30, 1)},
                             PaymentMethod::cash, 50, "Ravi");
        // The two halves of 2.5 add up to the 5 expected as tax.
        b1.taxCgst = b1.taxSgst = 2.5;
        const Sale bill1 = saveBill(ex, b1);
        Sale b2 = periodBill("2025-03-05T09:40:00.000", {billLine(std::nullopt, "Rice", 110, 1)},
                             PaymentMethod::credit, 30, "Meena", kavya);
        // The discount takes the bill from 110 to 100, and with 30 paid that leaves 70 on credit.
        // The top items still show Rice at 110, the line's own amount before the discount.
        b2.discount = 10;
        b2.total = 100;
        saveBill(ex, b2);
        Sale b3 = periodBill("2025-03-06T14:05:00.000", {billLine(std::nullopt, "Tea", 20, 5)}, PaymentMethod::upi, 100,
                             "");
        b3.exchangeCredit = 40;  // paid with goods brought back
        saveBill(ex, b3);
        const Sale gone = saveBill(ex, periodBill("2025-03-06T14:30:00.000", {billLine(std::nullopt, "Tea", 70, 1)},
                                                  PaymentMethod::cash, 70, "Ravi"));
        SalesRepository::voidIn(ex, *gone.id);
        // Outside it.
        saveBill(ex, periodBill("2025-03-07T00:00:00.000", {billLine(std::nullopt, "Tea", 9, 1)}, PaymentMethod::cash,
                                9, "Ravi"));
        // One millisecond before the start, and the bill above sits exactly on the end. Both must
        // stay out, as the period includes its start but not its end.
        saveBill(ex, periodBill("2025-03-04T23:59:59.999", {billLine(std::nullopt, "Tea", 8, 1)}, PaymentMethod::cash,
                                8, "Ravi"));

        const AppSettings settings = plainSettings();
        auto give = [&](std::optional<qint64> bill, QList<SaleReturnItem> lines, RefundMethod m, const char* when,
                        const char* staff) {
            SaleReturn d = returnDraft(bill, std::move(lines), m, kavya, when);
            if (*staff) d.staff = QString::fromLatin1(staff);
            return ReturnRepository::create(ex, d, settings);
        };
        // One of the two teas comes back for 10 in cash. The expected revenue and the seven teas
        // sold stay as they are; the return shows only in the returns and the cash.
        give(bill1.id, {backLine(0, 1)}, RefundMethod::cash, "2025-03-05T18:00:00.000", "Ravi");
        give(std::nullopt, {looseLine(std::nullopt, "Cup", 5, 1)}, RefundMethod::upi, "2025-03-06T10:00:00.000", "");
        give(std::nullopt, {looseLine(std::nullopt, "Cup", 7, 1)}, RefundMethod::khata, "2025-03-06T11:00:00.000", "");
        const SaleReturn voided =
            give(std::nullopt, {looseLine(std::nullopt, "Cup", 50, 1)}, RefundMethod::cash, "2025-03-06T12:00:00.000", "");
        ReturnRepository::voidIn(ex, *voided.id);
        // Lies outside the main period. It is the single entry of the quiet January day checked
        // further down.
        give(std::nullopt, {looseLine(std::nullopt, "Cup", 12, 1)}, RefundMethod::cash, "2025-01-01T10:00:00.000", "");

        const QDateTime from = at("2025-03-05T00:00:00.000"), to = at("2025-03-07T00:00:00.000");
        PeriodSummary want;
        want.bills = 3;
        want.revenue = 250;
        want.collected = 50 + 30 + 60;  // the exchange credit was no money taken
        want.credit = 70;
        want.due = 63;  // the 70 less the 7 a return without a bill took off Kavya's khata
        want.tax = 5;
        want.discount = 10;
        // Counts bill lines, not pieces: Tea, Soap, Rice and Tea again make 4, although 9 pieces
        // were sold.
        want.items = 4;
        // The credit bill stands here with its full 100, not the 30 paid on it, while the UPI bill
        // shows 60 because the exchange credit of 40 is taken off.
        want.byMethod = {{PaymentMethod::credit, 1, 100}, {PaymentMethod::upi, 1, 60}, {PaymentMethod::cash, 1, 50}};
        want.topItems = {{"Tea", 7, 120}, {"Rice", 1, 110}, {"Soap", 1, 30}};
        want.byDay = {{"2025-03-05", 2, 150}, {"2025-03-06", 1, 100}};
        want.byHour = {{"09", 2, 150}, {"14", 1, 100}};
        // The UPI bill has no staff and so gets no entry, which is why these amounts add up to 150
        // and not to the revenue of 250.
        want.byStaff = {{"Meena", 1, 100}, {"Ravi", 1, 50}};
        want.returns.count = 3;
        want.returns.total = 22;
        want.returns.byMethod = {{RefundMethod::cash, 10}, {RefundMethod::upi, 5}, {RefundMethod::khata, 7}};
        want.cash = 50 + 30 - 10;  // the cash bill and the cash paid on the khata bill, less the cash refund
        const PeriodSummary got = SalesRepository::summary(ex, from, to);
        EXPECT_EQ(got, want);
        // Only refunds paid out in money are taken off, 10 in cash and 5 by UPI. The 7 put on the
        // khata is not.
        EXPECT_DOUBLE_EQ(got.netCollected(), 140 - 15);

        // One staff member: only their bills and returns.
        const PeriodSummary ravi = SalesRepository::summary(ex, from, to, QStringLiteral("Ravi"));
        // Ravi's other bill in the period was cancelled, which leaves the one of 50.
        EXPECT_EQ(ravi.bills, 1);
        EXPECT_DOUBLE_EQ(ravi.revenue, 50);
        EXPECT_EQ(ravi.byStaff, (QList<DayTotal>{{"Ravi", 1, 50}}));
        EXPECT_EQ(ravi.returns.count, 1);
        EXPECT_DOUBLE_EQ(ravi.returns.total, 10);
        // "" is the bills and returns made without staff.
        const PeriodSummary nobody = SalesRepository::summary(ex, from, to, QString());
        EXPECT_EQ(nobody.bills, 1);
        EXPECT_DOUBLE_EQ(nobody.collected, 60);
        EXPECT_TRUE(nobody.byStaff.isEmpty());
        EXPECT_EQ(nobody.returns.count, 2);

        // A period without bills: zeros and empty lists, less what was refunded in money.
        const PeriodSummary quiet = SalesRepository::summary(ex, at("2025-01-01T00:00:00.000"), at("2025-01-02T00:00:00.000"));
        PeriodSummary none;
        none.returns.count = 1;
        none.returns.total = 12;
        none.returns.byMethod = {{RefundMethod::cash, 12}};
        none.cash = -12;
        EXPECT_EQ(quiet, none);
        EXPECT_DOUBLE_EQ(quiet.netCollected(), -12);

        // Ten names at most, largest amount first; the same product under two names is two items.
        QList<SaleItem> many;
        // The prices run from 1 to 11 and add up to the 66 paid. With ten places, the cheapest,
        // Item 01, drops out and Item 02 comes last.
        for (int i = 1; i <= 11; ++i)
            many << billLine(std::nullopt, QStringLiteral("Item %1").arg(i, 2, 10, QLatin1Char('0')), i, 1);
        saveBill(ex, periodBill("2025-04-01T10:00:00.000", many, PaymentMethod::cash, 66, ""));
        const auto top = SalesRepository::summary(ex, at("2025-04-01T00:00:00.000"), at("2025-04-02T00:00:00.000")).topItems;
        ASSERT_EQ(top.size(), 10);
        EXPECT_EQ(top.first(), (ProductTotal{"Item 11", 1, 11}));
        EXPECT_EQ(top.last(), (ProductTotal{"Item 02", 1, 2}));
    });
}

}  // namespace sales_history_test
