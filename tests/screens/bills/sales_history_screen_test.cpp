/*
 * Drives the sales history screen through its setters, mouse clicks and key presses, and checks
 * what it lists, totals, cancels and opens. A test writes bills through the repositories or as
 * plain SQL, puts the screen up, changes a filter or the selection, and then waits, since totals,
 * pages of rows and toasts arrive later than the call that asks for them. Results are read back
 * from the screen's totals and model, from toasts, and from the bills' saved status. Where the
 * cost matters, the SQL is logged between startLog() and endLog(), so the place of those two calls
 * decides which reads are counted.
 */
#include "bills_fixture.h"
#include "screens/bills/sale_detail_screen.h"
#include "screens/bills/sale_rows.h"
#include "screens/bills/sales_history_screen.h"
#include "support/await.h"
#include "ui/components/z_table.h"
#include "widgets/selection.h"

#include <QMouseEvent>

namespace {

// Every bill the list shows, read page by page through its model.
QList<Sale> shownBills(SalesHistoryScreen* s) {
    // The model's item() is null until that row's page has been read, so the rows can't simply be
    // walked. Scrolling each page's first row to the top brings the page in, and the wait lets it
    // arrive. A row still missing afterwards is left out of the result, so callers check the size
    // too.
    QList<Sale> out;
    auto* model = static_cast<PagedRowModel<Sale>*>(s->model());
    const int rows = model->rowCount();
    for (int row = 0; row < rows; row += PagedListModel::pageSize) {
        s->list()->scrollTo(model->index(row, 0), QAbstractItemView::PositionAtTop);
        EXPECT_TRUE(spinUntil([&] { return model->item(row) != nullptr; }));
        // The last page may be short: with 7 rows in all, the bound is rows and not row +
        // pageSize.
        for (int r = row; r < std::min(rows, row + PagedListModel::pageSize); ++r)
            if (const Sale* sale = model->item(r)) out << *sale;
    }
    return out;
}

}  // namespace

// Shared steps for the tests below: open the screen and let its first totals arrive, wait again
// after a filter changes, and click a row of a list that has no widget for each row.
class SalesHistoryTest : public BillsTest {
protected:
    // 420 wide is the default, and 1400 is what tests pass for the wide table. Without a customer
    // the screen covers the bills of all customers. The totals are already in when this returns,
    // so a test may read them at once.
    SalesHistoryScreen* open(int width = 420, std::optional<Customer> forCustomer = std::nullopt) {
        auto* s = show(new SalesHistoryScreen(*container, forCustomer), width, 900);
        settle(s);
        return s;
    }
    // Waits for the totals only, not for the rows: a test that reads an item still has to wait for
    // its page. In the returns view the wait ends at once, because bill totals don't matter there.
    // The events processed at the end let work queued by the arriving totals run before the test
    // looks.
    void settle(SalesHistoryScreen* s) {
        waitFor([s] { return s->view() == SalesHistoryScreen::View::returns || s->totals().has_value(); });
        QCoreApplication::processEvents();
    }
    void clickRow(SalesHistoryScreen* s, int row, Qt::MouseButton button = Qt::LeftButton,
                  Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // visualRect() is in the viewport's coordinates, so the click must go to the viewport and
        // not to the list itself. The row has to be laid out and in view for its centre to land on
        // it.
        const QRect r = s->list()->visualRect(s->model()->index(row, 0));
        QTest::mouseClick(s->list()->viewport(), button, mods, r.center());
    }
};

// Places bills on both sides of each period's edge and reads the totals for one mix of period,
// method and search after another. Rows counts what is listed, while bills and total leave out
// cancelled ones.
TEST_F(SalesHistoryTest, PeriodsAndFiltersPickTheirBills) {
    // Ten minutes past midnight on the first of a month is the sharpest moment for the periods: a
    // bill of 00:05 is today's, one of six hours earlier is yesterday's, and the month so far
    // holds one bill only.
    now = SalesSeed::at("2025-03-01T00:10:00.000");
    const qint64 kavya = customer(QStringLiteral("Kavya"), QStringLiteral("9876543210"));
    bill(100, "2025-03-01T00:05:00.000");                                               // today
    bill(200, "2025-02-28T18:00:00.000", std::nullopt, kavya, PaymentMethod::upi);      // yesterday
    // The week counts today as one of its seven days: 23 February to 1 March. That makes 100 + 200
    // + 300 = 600, and the bill of 20 February falls outside.
    bill(300, "2025-02-23T10:00:00.000");                                               // 7 days
    const Sale cancelled = bill(400, "2025-02-20T10:00:00.000", std::nullopt, std::nullopt, PaymentMethod::card);
    run([id = *cancelled.id](Executor& ex) { SalesRepository::voidSale(ex, id); });
    const Sale old = bill(500, "2025-01-10T10:00:00.000");
    // Replacing the 500 bill leaves two versions in the database, the old one marked as replaced
    // and the new one of 550. Only the new one may be listed, under the same bill number.
    Sale edit = SalesSeed::billDraft({SalesSeed::billLine(std::nullopt, QStringLiteral("Item"), 550, 1)});
    run([id = *old.id, edit](Executor& ex) { SalesRepository::replace(ex, id, edit, SalesSeed::kPrefix); });
    // These two names differ only in "%" against "0". In an SQL LIKE a bare "%" matches any text,
    // so a search for "50%" that didn't escape it would find both bills instead of the one of 60.
    bill(60, "2025-01-05T10:00:00.000", std::nullopt, std::nullopt, PaymentMethod::cash, QStringLiteral("Flat 50% Store"));
    bill(70, "2025-01-05T11:00:00.000", std::nullopt, std::nullopt, PaymentMethod::cash, QStringLiteral("Flat 500 Store"));

    SalesHistoryScreen* s = open();
    // The figures for all time: 100 + 200 + 300 + 550 + 60 + 70 = 1280 from 6 bills, with the
    // cancelled 400 as the seventh row. Filtering by card leaves just that cancelled bill, hence 1
    // row, 0 bills and a total of 0. "43210" is the end of Kavya's phone number, and "  kavya "
    // shows that outer spaces and case don't matter.
    struct Case {
        BillPeriod period;
        std::optional<PaymentMethod> method;
        const char* search;
        int rows;
        int bills;
        double total;
    } cases[] = {
        {BillPeriod::today, std::nullopt, "", 1, 1, 100},
        {BillPeriod::yesterday, std::nullopt, "", 1, 1, 200},
        {BillPeriod::week, std::nullopt, "", 3, 3, 600},
        {BillPeriod::month, std::nullopt, "", 1, 1, 100},
        // The cancelled bill is listed but not counted; the edited-away version never shows.
        {BillPeriod::all, std::nullopt, "", 7, 6, 1280},
        {BillPeriod::all, PaymentMethod::card, "", 1, 0, 0},
        {BillPeriod::all, PaymentMethod::upi, "", 1, 1, 200},
        {BillPeriod::all, std::nullopt, "43210", 1, 1, 200},
        {BillPeriod::all, std::nullopt, "50%", 1, 1, 60},
        {BillPeriod::all, std::nullopt, "  kavya ", 1, 1, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(BillTexts::periodLabel(c.period).toStdString() + " '" + c.search + "'");
        // All three filters are set for each case, even when empty, so nothing carries over from
        // the case before.
        s->setPeriod(c.period);
        s->setMethod(c.method);
        s->setSearch(QString::fromUtf8(c.search));
        settle(s);
        EXPECT_EQ(s->totals()->rows, c.rows);
        EXPECT_EQ(s->totals()->bills, c.bills);
        EXPECT_DOUBLE_EQ(s->totals()->total, c.total);
        EXPECT_EQ(s->model()->rowCount(), c.rows);
    }
    // The last case left the period at all time, so clearing the method and the search is enough
    // to list all seven rows again.
    s->setMethod(std::nullopt);
    s->setSearch({});
    settle(s);
    const QList<Sale> all = shownBills(s);
    ASSERT_EQ(all.size(), 7);
    int edited = 0;
    for (const Sale& b : all) {
        EXPECT_FALSE(b.replacedBy) << qPrintable(b.billNo);
        if (b.editedAt) {
            ++edited;
            EXPECT_DOUBLE_EQ(b.total, 550);
            EXPECT_EQ(b.billNo, old.billNo);
        }
        if (b.id == cancelled.id) {
            EXPECT_EQ(BillPill::of(b, true).text, QStringLiteral("Cancelled"));
        }
    }
    EXPECT_EQ(edited, 1);
    // Newest first.
    EXPECT_EQ(all.first().total, 100);
}

TEST_F(SalesHistoryTest, AYearOfBillsPaintsFromTheTotalsAndAtMostTwoPages) {
    // 20,000 bills over the last year (four hundred pages), written in one statement.
    constexpr int bills = 20000;
    // arg() fills both %1 marks with the number of bills and leaves the codes of printf and
    // strftime as they are. Bill i is dated (20000 - i) * 1570 seconds before 11:00 on 1 March:
    // INV-020000 is the newest, and INV-000001 lies 31,398,430 seconds back, about 363 days.
    run([](Executor& ex) {
        ex.execute(QStringLiteral(
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                       "INSERT INTO sales (bill_no, created_at, total, paid_amount, payment_method, items_count) "
                       "SELECT printf('INV-%06d', i), strftime('%Y-%m-%dT%H:%M:%S.000', '2025-03-01 11:00:00', "
                       "printf('-%d seconds', (%1 - i) * 1570)), 100 + i % 50, 100 + i % 50, 'cash', 1 FROM n")
                       .arg(bills));
    });
    for (const int width : {1400, 420}) {
        SCOPED_TRACE(width);
        // The log starts before the screen is made, so the reads of its opening view are counted
        // along with those of "All time".
        StatementLog* log = startLog();
        auto* s = show(new SalesHistoryScreen(*container, std::nullopt), width, 900);
        s->setPeriod(BillPeriod::all);
        settle(s);
        waitFor([s] { return static_cast<PagedRowModel<Sale>*>(s->model())->item(0) != nullptr; });
        // The first item being there doesn't mean all reads are done. Waiting three times the
        // model's rest time lets a delayed page read reach the log before it is closed; otherwise
        // a read too many could go unseen.
        QTest::qWait(PagedListModel::jumpRestMs * 3);
        const QStringList first = endLog(log);
        auto count = [&first](const char* needle) {
            int n = 0;
            for (const QString& st : first) n += st.contains(QLatin1String(needle));
            return n;
        };
        // The first page opened "Today" (nothing); "All time" reads its totals once and at most two pages.
        EXPECT_EQ(s->totals()->rows, bills);
        int totalsReads = 0;
        // Both periods count rows, but only the query without a lower date limit is the one for
        // all time, so the opening period's totals are kept out of the count.
        for (const QString& st : first)
            totalsReads += st.contains(QLatin1String("COUNT(*) AS n")) && !st.contains(QLatin1String("created_at >="));
        EXPECT_EQ(totalsReads, 1);
        const int pagesBefore = count("LIMIT 50 OFFSET");
        EXPECT_GE(pagesBefore, 1);
        EXPECT_LE(pagesBefore, 2 + 1);  // the empty "Today" page is the one more
        EXPECT_EQ(static_cast<PagedRowModel<Sale>*>(s->model())->item(0)->billNo, QStringLiteral("INV-%1").arg(bills, 6, 10, QLatin1Char('0')));
        // The rows are painted and not built as widgets. With 20,000 bills, a widget for each row
        // would push this far past 100.
        EXPECT_EQ(s->list()->findChildren<QWidget*>().size() < 100, true);
        EXPECT_TRUE(s->findChildren<ZTableRow*>().isEmpty());

        // End reads only the last pages, counted from the end.
        StatementLog* tail = startLog();
        // The key goes to the list only when it has focus, and End needs a current row to move
        // from.
        s->list()->setFocus();
        s->list()->setCurrentIndex(s->model()->index(0, 0));
        QTest::keyClick(s->list(), Qt::Key_End);
        waitFor([s] { return static_cast<PagedRowModel<Sale>*>(s->model())->item(bills - 1) != nullptr; });
        QTest::qWait(PagedListModel::jumpRestMs * 3);
        QStringList pageReads;
        for (const QString& st : endLog(tail))
            if (st.contains(QLatin1String("LIMIT 50 OFFSET"))) pageReads << st;
        ASSERT_FALSE(pageReads.isEmpty());
        for (const QString& st : pageReads) {
            // The 7 skips the letters of "OFFSET " so that the number alone is parsed.
            const int offset = st.mid(st.lastIndexOf(QLatin1String("OFFSET ")) + 7).toInt();
            // The ascending order is the list's order reversed, so the last row sits at offset 0.
            // Counted from the front it would be at 19,999, and SQLite would have to step over all
            // the rows before it.
            EXPECT_TRUE(st.contains(QLatin1String("ORDER BY created_at, id LIMIT")) && offset < 2 * PagedListModel::pageSize)
                << qPrintable(st);
        }
        // A page read backwards must be turned round again: the last row has to be the oldest
        // bill, not the newest of its page.
        EXPECT_EQ(static_cast<PagedRowModel<Sale>*>(s->model())->item(bills - 1)->billNo, QStringLiteral("INV-000001"));
        // Drops the navigator so that the next width starts with a new one and its own log.
        navigator.reset();
    }
}

// Takes one bill of each kind through a cancel: a plain one, one with a return and one cancelled
// before. Newest first puts the cancelled bill in row 0, the returned one in row 1 and the plain
// one in row 2.
TEST_F(SalesHistoryTest, CancellingPickedBillsByKeys) {
    const Sale plain = bill(100, "2025-03-01T09:00:00.000");
    const Sale returned = bill(200, "2025-03-01T10:00:00.000");
    const Sale cancelled = bill(300, "2025-03-01T11:00:00.000");
    run([&](Executor& ex) {
        SalesRepository::voidSale(ex, *cancelled.id);
        ReturnRepository::create(ex, SalesSeed::returnDraft(*returned.id, {SalesSeed::backLine(0, 1)}), SalesSeed::plainSettings());
    });
    SalesHistoryScreen* s = open(1400);
    ASSERT_EQ(s->model()->rowCount(), 3);
    // A right click is the long press: selection starts with that bill.
    clickRow(s, 0, Qt::RightButton);
    EXPECT_TRUE(s->isSelecting());
    EXPECT_EQ(s->title(), QStringLiteral("1 selected"));
    s->list()->setFocus();
    QTest::keyClick(s->list(), Qt::Key_Down);
    // Down only moves the current row to 1; Space is what picks it. The click with Ctrl then adds
    // row 2, so all three ways of picking end up in the same set.
    QTest::keyClick(s->list(), Qt::Key_Space);
    clickRow(s, 2, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(s->picked().size(), 3);
    screenshots(s, QStringLiteral("bills_history_selection"));
    auto* actions = s->findChild<SelectionActions*>(QStringLiteral("cancelPicked"));
    ASSERT_TRUE(actions);
    QTest::mouseClick(actions->controls().first(), Qt::LeftButton);
    // Three are picked but the question says 2, since the bill cancelled before is left out first.
    // The bill with a return is still among the 2 and is passed over only while cancelling, as the
    // toast says.
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlayTexts().contains(QStringLiteral("Cancel 2 bills?")); }, kHungWaitMs))
        << qPrintable(overlayTexts().join('|'));
    answer(QStringLiteral("Cancel bills"));
    waitToast(QStringLiteral("Cancelled 1 bill · 1 bill with returns left as they are"));
    EXPECT_FALSE(s->isSelecting());
    // The permission is asked for once for the whole batch, not once for each bill.
    EXPECT_EQ(checks.asked, QStringList{QStringLiteral("cancel bills")});
    EXPECT_EQ(run([id = *plain.id](Executor& ex) { return SalesRepository::byId(ex, id)->status; }), QStringLiteral("void"));
    EXPECT_EQ(run([id = *returned.id](Executor& ex) { return SalesRepository::byId(ex, id)->status; }),
              QStringLiteral("completed"));
    // The totals follow: only the bill with returns is still counted.
    waitFor([s] { return s->totals() && s->totals()->bills == 1; });

    // Picking only cancelled bills says so and asks nothing.
    clickRow(s, 2, Qt::RightButton);
    // Row 2, the plain bill, was cancelled just above, so the picked set now has nothing left to
    // cancel.
    QTest::mouseClick(s->findChild<SelectionActions*>(QStringLiteral("cancelPicked"))->controls().first(), Qt::LeftButton);
    waitToast(QStringLiteral("Those bills are cancelled already"));
    // Escape stops selecting.
    s->list()->setFocus();
    QTest::keyClick(s->list(), Qt::Key_Escape);
    EXPECT_FALSE(s->isSelecting());
}

TEST_F(SalesHistoryTest, SelectAllSendsNoQueryOfOverFiveHundredIds) {
    // 1201 is one more than 1200, so batches of 500 come to 500 + 500 + 201. The day, 1 + i % 28,
    // stays within 1 to 28, all real dates in February.
    run([](Executor& ex) {
        ex.execute(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1201) "
            "INSERT INTO sales (bill_no, created_at, total, paid_amount, payment_method, items_count) "
            "SELECT printf('INV-%04d', i), printf('2025-02-%02dT10:00:00.000', 1 + i % 28), 10, 10, 'cash', 1 FROM n"));
    });
    SalesHistoryScreen* s = open();
    s->setPeriod(BillPeriod::all);
    settle(s);
    s->startSelecting();
    s->selectAll();
    // Picking all needs the ids of rows whose pages were never read, so the set fills later.
    // Emptying it needs no read, and is checked at once further down.
    waitFor([s] { return s->picked().size() == 1201; });
    // Picking another period empties the picked set and keeps selection mode.
    s->setPeriod(BillPeriod::month);
    EXPECT_TRUE(s->picked().isEmpty());
    EXPECT_TRUE(s->isSelecting());
    s->setPeriod(BillPeriod::all);
    settle(s);
    s->selectAll();
    waitFor([s] { return s->picked().size() == 1201; });
    // "Select all" again with everything picked empties the set.
    s->selectAll();
    EXPECT_TRUE(s->picked().isEmpty());
    s->selectAll();
    waitFor([s] { return s->picked().size() == 1201; });

    // Started only now, so that the reads of the select-alls above don't count as batches of the
    // cancel.
    StatementLog* log = startLog();
    s->cancelPicked();
    answer(QStringLiteral("Cancel bills"));
    waitToast(QStringLiteral("Cancelled 1,201 bills"));
    int chunked = 0;
    for (const QString& st : endLog(log)) {
        if (!st.contains(QLatin1String(" IN ("))) continue;
        ++chunked;
        // Commas plus one gives roughly the number of values in the statement. The 20 is room for
        // commas outside the id list, such as those between columns.
        EXPECT_LE(st.count(QLatin1Char(',')) + 1, 500 + 20) << qPrintable(st.left(200));
    }
    // 1201 ids at 500 each need at least three statements. Without this check the loop would also
    // pass if no batch had been seen at all.
    EXPECT_GE(chunked, 3);
}

// The "more" button and selecting by right click are both withheld from the staff user set here.
TEST_F(SalesHistoryTest, StaffOnlyHasNoMoreAndNoLongPress) {
    bill(100, "2025-03-01T09:00:00.000");
    checks.set(true, BillingUser{QStringLiteral("s1"), QStringLiteral("Ravi")}, true);
    SalesHistoryScreen* s = open();
    EXPECT_FALSE(s->findChild<ZIconButton*>(QStringLiteral("historyMore")));
    clickRow(s, 0, Qt::RightButton);
    EXPECT_FALSE(s->isSelecting());
    // The same open screen has to follow the change of user: the button appears without the screen
    // being opened again.
    checks.set(false, std::nullopt, false);
    EXPECT_TRUE(s->findChild<ZIconButton*>(QStringLiteral("historyMore")));
}

// Each cancelled bill stays cancelled when a later one fails: the bill of 100 is done, the bill of
// 200 is not, and the toast has to tell both.
TEST_F(SalesHistoryTest, AFailureMidWayStillRefreshesAndSaysWhatWasDone) {
    const Sale a = bill(100, "2025-03-01T09:00:00.000");
    const Sale b = bill(200, "2025-03-01T10:00:00.000");
    // The second cancel fails inside SQLite.
    run([id = *b.id](Executor& ex) {
        ex.execute(QStringLiteral("CREATE TRIGGER fail_void BEFORE UPDATE OF status ON sales WHEN OLD.id = %1 "
                                  "BEGIN SELECT RAISE(ABORT, 'disk is full'); END")
                       .arg(id));
    });
    SalesHistoryScreen* s = open();
    s->startSelecting();
    // The bill that can be cancelled is picked first. The expected "Cancelled 1 bill" needs it to
    // be handled before the one that fails.
    s->toggle(*a.id);
    s->toggle(*b.id);
    s->cancelPicked();
    answer(QStringLiteral("Cancel bills"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText().startsWith(QStringLiteral("Cancelled 1 bill · ")); }, kHungWaitMs))
        << qPrintable(toastText());
    // SQLite reports a RAISE in a trigger as a constraint error, so the toast has the wording for
    // a detail not allowed, and the trigger's own text "disk is full" isn't shown.
    EXPECT_EQ(toastText(), QStringLiteral("Cancelled 1 bill · A detail is missing or not allowed, so the rest were not cancelled. "
                                          "Check the details and try again."));
    // One bill still counted means the totals were read again in spite of the failure; before the
    // cancel they counted two.
    waitFor([s] { return s->totals() && s->totals()->bills == 1; });
}

// Walks one screen through its states: table, bill page, returns, nothing found, narrow list and
// failed read. The bills cover paid, part paid on khata (200 of 500), cancelled and edited.
TEST_F(SalesHistoryTest, OpensBillsAndShowsEveryState) {
    const qint64 kavya = customer(QStringLiteral("Kavya"), QStringLiteral("9876543210"));
    bill(100, "2025-03-01T09:00:00.000");
    bill(500, "2025-03-01T10:00:00.000", 200, kavya);
    const Sale gone = bill(300, "2025-03-01T11:00:00.000", std::nullopt, std::nullopt, PaymentMethod::upi);
    run([id = *gone.id](Executor& ex) { SalesRepository::voidSale(ex, id); });
    const Sale old = bill(250, "2025-03-01T08:00:00.000");
    run([id = *old.id](Executor& ex) {
        SalesRepository::replace(ex, id, SalesSeed::billDraft({SalesSeed::billLine(std::nullopt, QStringLiteral("Tea"), 260, 1)}),
                                 SalesSeed::kPrefix);
    });
    // This return belongs to no bill and its line names no product, so it can only show up in the
    // returns view.
    run([](Executor& ex) {
        ReturnRepository::create(ex, SalesSeed::returnDraft(std::nullopt, {SalesSeed::looseLine(std::nullopt, QStringLiteral("Soap"), 40, 1)},
                                                            RefundMethod::cash, std::nullopt, "2025-03-01T09:30:00.000"),
                                 SalesSeed::plainSettings());
    });
    SalesHistoryScreen* s = open(1400);
    screenshots(s, QStringLiteral("bills_history_table"));
    s->list()->setFocus();
    s->list()->setCurrentIndex(s->model()->index(1, 0));
    QTest::keyClick(s->list(), Qt::Key_Return);
    // The bill's page may open a moment after the key, so the top page is polled instead of read
    // once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<SaleDetailScreen*>(top()) != nullptr; }, kHungWaitMs));
    navigator->pop();

    // The returns view counts live returns only.
    s->setView(SalesHistoryScreen::View::returns);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->findChild<ZMetricStrip*>() && s->findChildren<ReturnRow*>().size() == 1; }, kHungWaitMs));
    screenshots(s, QStringLiteral("bills_history_returns"));
    QTest::mouseClick(buttonLabelled(s, QStringLiteral("Return without a bill")), Qt::LeftButton);
    EXPECT_EQ(billPages().opened.last(), QStringLiteral("ReturnEditor none"));
    navigator->pop();

    // Back to the bills first, since settle() doesn't wait for totals while the returns view is
    // shown.
    s->setView(SalesHistoryScreen::View::bills);
    s->setSearch(QStringLiteral("no such bill"));
    settle(s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->findChild<ZEmptyState*>(QStringLiteral("historyState")) != nullptr; }, kHungWaitMs));
    screenshots(s, QStringLiteral("bills_history_empty"));
    s->setSearch({});
    settle(s);
    // Resizing the open screen, instead of making a new one, also checks that the table gives way
    // to the narrow list in place.
    navigator->resize(420, 900);
    screenshots(s, QStringLiteral("bills_history_list"));

    // A failing read shows in place of the list.
    container->overrideCompute(salesTotalsProvider, [](ProviderRef&, const SalesQuery&) -> QFuture<HistoryTotals> {
        return failedFuture<HistoryTotals>(std::make_exception_ptr(UserError(QStringLiteral("The shop file is locked."))));
    });
    // A new search makes a new query, so the totals have to be computed again, this time by the
    // failing override.
    s->setSearch(QStringLiteral("x"));
    // The error has the same object name as the empty state earlier, so the type asked for is what
    // tells the two apart.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->findChild<ZErrorState*>(QStringLiteral("historyState")) != nullptr; }, kHungWaitMs));
    screenshots(s, QStringLiteral("bills_history_error"));
}
