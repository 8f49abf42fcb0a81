/*
 * Drives the home page over a database and checks its figures, mostly against the repository's own
 * sums. A test writes bills, returns or settings, open() shows the page and waits until its
 * loading placeholders are gone, and the helpers then find widgets by object name. Database work
 * goes through run(), which delivers write notices before returning; the page's own reads may land
 * later, so tests wait with spinUntil before comparing. The clock is the fixture's `now`, which
 * puts the fixed bill dates on today or an earlier day. Failures are made by overriding providers
 * before the page opens.
 */
#include "../app_shell_fixture.h"
#include "screens/customers/customers_screen.h"
#include "../page_reading.h"

#include "content/content_controllers.h"
#include "content/content_service.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/return_repository.h"
#include "data/repositories/sales_repository.h"
#include "data/repositories/sales_seed.h"
#include "providers/data_providers.h"
#include "providers/settings_providers.h"
#include "screens/app/app_screens.h"
#include "screens/billing/sale_screen.h"
#include "screens/bills/sale_detail_screen.h"
#include "screens/bills/sale_rows.h"
#include "ui/components/z_table.h"
#include "screens/bills/sales_history_screen.h"
#include "screens/common/screen_routes.h"
#include "screens/home/dashboard_screen.h"
#include "screens/more/more_screen.h"
#include "screens/reports/reports_screen.h"
#include "settings/settings_controller.h"
#include "staff/pin_hash.h"
#include "staff/staff_session.h"
#include "support/await.h"
#include "support/statement_log.h"
#include "theme/z_text_cuts.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_small.h"
#include "ui/components/z_stat.h"
#include "ui/components/z_state.h"
#include "utils/z_format.h"
#include "widgets/printer_status_chip.h"

#include <QContextMenuEvent>
#include <QVBoxLayout>
#include <QRegularExpression>

namespace {

using namespace SalesSeed;

// Holds the fixed clock, the bill builder and the lookups. Helpers that read the page need open()
// to have set `screen`; run(), bill() and todayOf() need only the container.
class DashboardTest : public AppShellTest {
protected:
    void SetUp() override {
        AppShellTest::SetUp();
        // The clock reads `now` through the fixture at each call, so it stands still during a
        // test.
        container->setClock([this] { return now; });
        // Without the registered routes the taps below would have no pages to open.
        registerAppScreens(routes());
    }

    AppDatabase& db() { return container->database(); }
    template <class F>
    auto run(F&& fn) {
        // Waits for the task, then delivers the notices of its writes and runs the event loop
        // once. Providers have thus heard of the write when run() returns, but the reads they
        // start may still be under way.
        auto out = awaitFuture(db().run(std::forward<F>(fn)));
        db().deliverWrites();
        QCoreApplication::processEvents();
        return out;
    }
    // A bill of `lines` one-rupee-multiple lines, `paid` of it, at `at` (today by default).
    Sale bill(QList<std::pair<QString, double>> lines, std::optional<double> paid = std::nullopt,
              const char* at = "2025-03-01T10:15:00.000", const QString& staff = {}, const QString& customer = {}) {
        // Each pair becomes a line of quantity 1, so Rice 100, Dal 60 and Tea 40 make one bill of
        // 200 with three items. Leaving `paid` out gives a bill paid in full.
        QList<SaleItem> items;
        for (const auto& [name, price] : lines) items << billLine(std::nullopt, name, price, 1);
        return run([=](Executor& ex) {
            // A named customer is one of the shop's: a due goes on their khata.
            std::optional<qint64> customerId;
            if (!customer.isEmpty()) {
                Customer c;
                c.name = customer;
                c.phone = QStringLiteral("9876543210");
                // Saved in the same task as the bill, because the draft needs the customer's ID
                // before it is built.
                customerId = CustomerRepository::save(ex, c);
            }
            Sale draft = billDraft(items, customerId, paid, at);
            if (!staff.isEmpty()) draft.staff = staff;
            if (!customer.isEmpty()) draft.customerName = customer;
            return saveBill(ex, draft);
        });
    }
    // The expected figures for the day, from the same repository the sales are kept in. With a
    // staff name the sum is limited to the bills made under that name.
    PeriodSummary todayOf(const std::optional<QString>& staff = std::nullopt) {
        // Worked out before the task starts, so the task carries plain dates and does not touch
        // the container.
        const DateRange r = todayRange(*container);
        return run([r, staff](Executor& ex) { return SalesRepository::summary(ex, r.from, r.to, staff); });
    }

    // Waits until the blocks have landed, so a test can read them straight away. A page that never
    // settles fails the EXPECT, but the pointer is still returned.
    DashboardScreen* open(int width = 420) {
        screen = show(new DashboardScreen(*container), width, 900);
        EXPECT_TRUE(spinUntil([this] { return settled(); }));
        return screen;
    }
    // Every block has landed and shows: no skeleton is left.
    bool settled() const {
        // One placeholder still showing means that its block is still loading.
        for (const char* name : {"todaySkeleton", "recentSkeleton", "khataSkeleton", "lowStockSkeleton"})
            if (shownChild<QWidget>(screen, QString::fromLatin1(name))) return false;
        // A page with nothing built has no placeholder either, so the header and the recent block
        // must also be there.
        return find("dashboardHeader") && find("recentBlock");
    }
    QWidget* find(const char* name) const {
        QCoreApplication::processEvents();  // widgets a block added show once the loop runs
        QWidget* w = shownChild<QWidget>(screen, QString::fromLatin1(name));
        // Visibility is judged relative to the page: a widget hidden itself, or by a parent inside
        // the page, counts as not found.
        return w && w->isVisibleTo(screen) ? w : nullptr;
    }
    ZHeroMetric* hero() const { return qobject_cast<ZHeroMetric*>(find("todayCard")); }
    QStringList texts(const char* name) const { return shownTexts(find(name)); }
    // The caption is read from the accessible description; it is empty while there is no card, so
    // it can be polled.
    QString heroCaption() const { return hero() ? hero()->accessibleDescription() : QString(); }
    // Empty when the strip is missing, so callers check the size before they index it.
    QList<ZMetricItem> strip() const {
        auto* s = screen->findChild<ZMetricStrip*>(QStringLiteral("todayStrip"));
        return s ? s->items() : QList<ZMetricItem>();
    }
    // Clicks the centre and lets the page react. A null widget fails here and ends the helper, not
    // the test that called it.
    void tap(QWidget* w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
        settle(20);
    }

    // Noon, so that bill()'s default time of 10:15 on the same date is today and already past.
    QDateTime now = at("2025-03-01T12:00:00.000");
    DashboardScreen* screen = nullptr;
};

}  // namespace

// ---- The bill row ----------------------------------------------------------------------

TEST_F(DashboardTest, BillRowSaysWhoWhenHowMuchAndWhetherPaid) {
    struct Case {
        const char* what;
        double total;
        double paid;
        QString status;
        std::optional<QString> name;
        int items;
        bool edited;
        PaymentMethod method;
        QString title;
        QString subtitle;
        QString pill;
        ZTone tone;
    };
    // One hour before `now`, hence the "1h ago" in each subtitle.
    const QDateTime made = at("2025-03-01T11:00:00.000");
    // The edges are the point. 120 less 119.99 leaves 0.01, still a due although it prints as ₹0.
    // A cancelled bill says so whatever is owed on it. A missing, empty or blank name gives its
    // place to the bill number, which then drops out of the subtitle.
    const Case cases[] = {
        {"paid in full", 120, 120, "completed", QStringLiteral("Kavya"), 3, false, PaymentMethod::upi, "Kavya",
         "INV-0001 · 1h ago · 3 items", "UPI", ZTone::success},
        {"0.01 unpaid", 120, 119.99, "completed", QStringLiteral("Kavya"), 1, false, PaymentMethod::credit, "Kavya",
         "INV-0001 · 1h ago · 1 item", "Due ₹0", ZTone::warning},
        {"cancelled with a due", 120, 20, "void", std::nullopt, 2, false, PaymentMethod::credit, "INV-0001",
         "1h ago · 2 items", "Cancelled", ZTone::neutral},
        {"spaces for a name", 50, 50, "completed", QStringLiteral("   "), 1, true, PaymentMethod::cash, "INV-0001",
         "1h ago · 1 item · edited", "Cash", ZTone::success},
        {"blank name", 50, 50, "completed", QStringLiteral(""), 4, false, PaymentMethod::card, "INV-0001",
         "1h ago · 4 items", "Card", ZTone::success},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sale s;
        s.id = 7;
        s.billNo = QStringLiteral("INV-0001");
        s.createdAt = made;
        s.total = c.total;
        s.paidAmount = c.paid;
        s.status = c.status;
        s.customerName = c.name;
        s.itemsCount = c.items;
        s.paymentMethod = c.method;
        if (c.edited) s.editedAt = made;
        EXPECT_EQ(SaleRow::title(s), c.title);
        EXPECT_EQ(SaleRow::subtitle(s, now), c.subtitle);
        const BillPill pill = BillPill::of(s, true);
        EXPECT_EQ(pill.text, c.pill);
        EXPECT_EQ(pill.tone, c.tone);
        // The icon shares the pill's warning and neutral tones, but a paid bill has the brand tone
        // where its pill has success.
        EXPECT_EQ(SaleRow::icon(s).second, c.status == "void" ? ZTone::neutral : c.tone == ZTone::warning ? ZTone::warning : ZTone::brand);
    }

    // The row widget: a click and Enter open, a right click and the menu key its menu.
    Sale s;
    s.id = 7;
    s.billNo = QStringLiteral("INV-0001");
    s.createdAt = made;
    s.total = 50;
    s.paidAmount = 50;
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    int taps = 0, menus = 0;
    // The row gets the test's clock as a function, so its age text does not depend on the real
    // time.
    auto* row = new SaleRowView(s, [&taps] { ++taps; }, [this] { return now; });
    row->setOnLongPress([&menus] { ++menus; });
    column->addWidget(row);
    show(holder, 420, 200);
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(100, 30));
    EXPECT_EQ(taps, 1);
    row->setFocus();
    QTest::keyClick(row, Qt::Key_Return);
    EXPECT_EQ(taps, 2);
    // The context-menu event is sent straight to the row and the menu key pressed after it; each
    // must count once, which makes the two menus expected below.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(100, 30));
    QCoreApplication::sendEvent(row, &menu);
    QTest::keyClick(row, Qt::Key_Menu);
    EXPECT_EQ(menus, 2);
    EXPECT_EQ(row->height(), int(SaleRow::rowHeight));
    // The same row switches from list to table form in place, and its height has to change with
    // it.
    row->setTable(true, true);
    settle();
    EXPECT_EQ(row->height(), int(SaleTable::rowHeight));
}

// ---- Today ------------------------------------------------------------------------------

TEST_F(DashboardTest, TodayCardShowsTheBillsOwnFiguresAndFollowsANewBill) {
    // 100 + 60 + 40 makes one bill of 200 with three items, the counts in the caption.
    bill({{"Rice", 100}, {"Dal", 60}, {"Tea", 40}});
    bill({{"Old", 500}}, std::nullopt, "2025-02-28T18:00:00.000");  // yesterday: not today
    open(420);
    ASSERT_NE(hero(), nullptr);
    EXPECT_EQ(hero()->figureText(), ZFormat::money(todayOf().revenue));
    EXPECT_EQ(heroCaption(), "1 bill · 3 items");
    // Nothing is owed today, so the khata pill is absent rather than shown as zero.
    EXPECT_EQ(find("todayKhata"), nullptr);
    EXPECT_TRUE(texts("todayCard").contains("Today's sales"));

    // A bill on khata and a cash return: the card follows, never through a skeleton.
    bool flashed = false;
    // 80 with 30 paid leaves 50 on the khata, and brings the day to two bills and four items.
    const Sale credit = bill({{"Soap", 80}}, 30.0, "2025-03-01T11:00:00.000", {}, QStringLiteral("Kavya"));
    run([&](Executor& ex) {
        return ReturnRepository::create(ex, returnDraft(credit.id, {backLine(0, 1)}, RefundMethod::cash, std::nullopt,
                                                        "2025-03-01T11:30:00.000"),
                                        plainSettings());
    });
    const PeriodSummary s = todayOf();
    ASSERT_EQ(s.bills, 2);
    // The bill and the return refresh the card apart: wait for the read that saw both.
    const QString caption = "2 bills · 4 items · returns " + ZFormat::moneyShort(s.returns.total);
    // Each poll also looks for the placeholder, so one that appears for a moment during the
    // refresh is likely to be caught, not just one left at the end.
    ASSERT_TRUE(spinUntil([&] {
        flashed = flashed || find("todaySkeleton");
        return heroCaption() == caption;
    })) << heroCaption().toStdString();
    EXPECT_FALSE(flashed);
    EXPECT_EQ(hero()->figureText(), ZFormat::money(s.revenue));
    ASSERT_NE(find("todayKhata"), nullptr);
    EXPECT_EQ(static_cast<ZPill*>(find("todayKhata"))->accessibleText(), "Khata " + ZFormat::moneyShort(s.due));
    const QList<ZMetricItem> items = strip();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].label, "Collected");
    EXPECT_EQ(items[0].value, ZFormat::moneyShort(s.netCollected()));
    // The average bill: the day's revenue over its two bills.
    EXPECT_EQ(items[1].value, ZFormat::moneyShort(s.revenue / 2));
    // The cash bill, the ₹30 paid at the counter on the khata bill, less the cash refund.
    EXPECT_EQ(items[2].label, "Cash");
    EXPECT_DOUBLE_EQ(s.cash, 200 + 30 - s.returns.of(RefundMethod::cash));
    EXPECT_EQ(items[2].value, ZFormat::moneyShort(s.cash));

    // The newest bills, newest first; a row opens its bill.
    auto rows = shownChildren<SaleRowView>(screen);
    ASSERT_EQ(rows.size(), 3);  // yesterday's too: the newest bills, whatever their day
    EXPECT_EQ(rows[0]->sale().billNo, credit.billNo);
    // The newest is the 11:00 khata bill, so this row must open the detail page.
    tap(rows[0]);
    ASSERT_NE(qobject_cast<SaleDetailScreen*>(top()), nullptr);
    navigator->pop();
    settle(20);

    // Built again (the Home slot chosen again), the cached figures paint at once.
    navigator.reset();
    // Not shown and given no turn of the event loop: the card must exist as soon as the
    // constructor returns, which works only from figures the container already holds.
    auto* again = new DashboardScreen(*container);
    EXPECT_NE(again->findChild<ZHeroMetric*>(QStringLiteral("todayCard")), nullptr);
    EXPECT_EQ(again->findChild<QWidget*>(QStringLiteral("todaySkeleton")), nullptr);
    // It has no parent and was never handed to the navigator, so the test deletes it.
    delete again;
}

// The strip's "Cash" is the cash the counter took: a bill paid partly by UPI counts its
// cash part; on a day that paid out more cash than it took, the figure says so in words,
// and so does "Collected" when the refunds went beyond the takings.
TEST_F(DashboardTest, TheCashFigureIsTheCashTakenAndSaysWhenMoreWentOut) {
    // Sold nine days earlier: its takings are not today's, but the refund made below is.
    const Sale older = bill({{"Mixer", 900}}, std::nullopt, "2025-02-20T10:00:00.000");
    run([](Executor& ex) {
        // 825 split into 675 in cash and 150 by UPI; only the cash part belongs in the cash
        // figure.
        Sale mixed = billDraft({billLine(std::nullopt, QStringLiteral("Fan"), 825, 1)}, std::nullopt, std::nullopt,
                               "2025-03-01T09:00:00.000");
        mixed.paymentMethod = PaymentMethod::mixed;
        mixed.cashAmount = 675;
        mixed.upiAmount = 150;
        return saveBill(ex, mixed);
    });
    bill({{"Soap", 80}}, 30.0, "2025-03-01T11:00:00.000", {}, QStringLiteral("Kavya"));
    open(420);
    ASSERT_EQ(strip().size(), 3);
    EXPECT_EQ(strip()[2].label, "Cash");
    // 675 from the mixed bill plus the 30 paid on the khata bill.
    EXPECT_EQ(strip()[2].value, ZFormat::moneyShort(705));

    // The mixer taken back: ₹900 in cash goes out of a drawer that took ₹705.
    run([&](Executor& ex) {
        return ReturnRepository::create(ex, returnDraft(older.id, {backLine(0, 1)}, RefundMethod::cash, std::nullopt,
                                                        "2025-03-01T11:30:00.000"),
                                        plainSettings());
    });
    // The label changes only when the page has read the return, so it serves as the signal that
    // the refresh is done.
    ASSERT_TRUE(spinUntil([&] { return strip().size() == 3 && strip()[2].label == "Cash paid out"; }));
    // 705 taken less 900 paid out is -195. The words carry the direction, so the amount is shown
    // as 195.
    EXPECT_EQ(strip()[2].value, ZFormat::moneyShort(195));
    // Looks for both the plain hyphen and the true minus sign, U+2212, as a formatter may use
    // either.
    EXPECT_FALSE(strip()[2].value.contains(QLatin1Char('-')) || strip()[2].value.contains(QChar(0x2212)));
    EXPECT_DOUBLE_EQ(todayOf().cash, -195);
    // Collected, ₹855 less the ₹900 refund, says the same in words.
    EXPECT_EQ(strip()[0].label, "Paid out");
    // 825 + 30 collected, less 900, is -45, shown as 45.
    EXPECT_EQ(strip()[0].value, ZFormat::moneyShort(45));

    update([](AppSettings& s) { s.profile.businessName = QStringLiteral("Anand Stores"); });
    screenshots(screen, QStringLiteral("dashboard_cash_out"), [this](const QImage& image, const QString& name) {
        // The strip draws the words whole, at every width.
        auto* s = screen->findChild<ZMetricStrip*>(QStringLiteral("todayStrip"));
        ASSERT_NE(s, nullptr) << name.toStdString();
        EXPECT_EQ(image.width(), navigator->width()) << name.toStdString();
        // Notes texts that were cut short while it is alive, so it has to exist before the strip
        // is painted by grab().
        ZTextCuts::Recording cuts;
        s->grab();
        EXPECT_TRUE(cuts.cuts().isEmpty()) << name.toStdString() << " " << cuts.cuts().value(0).text.toStdString();
        EXPECT_EQ(s->items()[2].label, "Cash paid out");
    });
}

TEST_F(DashboardTest, StaffViewCountsTheBillersOwnBillsAndGreetsThem) {
    // An owner PIN together with a billing user who is not the owner gives the staff view checked
    // below.
    update([](AppSettings& s) { s.ownerPin = PinHash::of(QStringLiteral("owner"), QStringLiteral("1234")); });
    container->read(staffSessionProvider).set(BillingUser{QStringLiteral("s1"), QStringLiteral("Ravi")});
    // Bills are matched to the biller by name: of today's 420, Ravi's part is this one bill of
    // 100.
    bill({{"Rice", 100}}, std::nullopt, "2025-03-01T09:00:00.000", QStringLiteral("Ravi"));
    bill({{"Oil", 300}, {"Salt", 20}}, std::nullopt, "2025-03-01T10:00:00.000", QStringLiteral("Meena"));
    open(420);
    EXPECT_TRUE(screen->isStaffView());
    EXPECT_TRUE(texts("todayCard").contains("Your sales today"));
    const PeriodSummary mine = todayOf(QStringLiteral("Ravi"));
    ASSERT_EQ(mine.bills, 1);
    EXPECT_EQ(hero()->figureText(), ZFormat::money(mine.revenue));
    EXPECT_EQ(heroCaption(), "1 bill · 1 item");
    EXPECT_TRUE(screen->greeting().endsWith(QLatin1String(", Ravi")));
    EXPECT_TRUE(texts("dashboardHeader").contains(screen->greeting()));

    // The owner signs in: the whole shop's day.
    container->read(staffSessionProvider).set(BillingUser{QStringLiteral("owner"), QStringLiteral("Anand")});
    // The page stays open while the user changes, so it has to switch to the whole shop's figures
    // by itself; both bills now count.
    ASSERT_TRUE(spinUntil([&] { return heroCaption().startsWith(QLatin1String("2 bills")); }));
    EXPECT_FALSE(screen->isStaffView());
    EXPECT_TRUE(texts("todayCard").contains("Today's sales"));
    EXPECT_TRUE(screen->greeting().endsWith(QLatin1String(", Anand")));
}

// ---- Tiles and banners -------------------------------------------------------------------

TEST_F(DashboardTest, TilesOpenWhatTheySayAndQuickSaleCanBeOff) {
    // With khata off, the tile must still show what is owed: 80 less the 30 paid is 50.
    update([](AppSettings& s) { s.khataEnabled = false; });
    bill({{"Soap", 80}}, 30.0, "2025-03-01T11:00:00.000", {}, QStringLiteral("Kavya"));
    open(420);
    auto* khata = qobject_cast<ZStatTile*>(find("khataTile"));
    ASSERT_NE(khata, nullptr);
    EXPECT_EQ(khata->value(), ZFormat::moneyShort(50));
    EXPECT_TRUE(texts("khataTile").contains("Khata is off"));
    tap(khata);
    EXPECT_NE(qobject_cast<CustomersScreen*>(navigator->top()), nullptr);
    navigator->pop();
    settle(20);

    // Tab reaches the tiles; Enter opens.
    auto* tables = find("tablesTile");
    ASSERT_NE(tables, nullptr);
    // The policy is a set of bits, so the Tab bit is tested on its own; click focus may be there
    // as well.
    EXPECT_EQ(tables->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    tables->setFocus();
    QTest::keyClick(tables, Qt::Key_Return);
    settle(20);
    EXPECT_EQ(topTitle(), "Tables");
    navigator->pop();
    settle(20);

    update([](AppSettings& s) { s.quickSaleEnabled = false; });
    // With quick sale off the tile stays in place and answers with a toast; the depth of 1 shows
    // that no page was opened.
    tap(find("quickSaleTile"));
    EXPECT_EQ(toastText(), "Quick sale is turned off in Settings");
    EXPECT_EQ(navigator->depth(), 1);
    update([](AppSettings& s) { s.quickSaleEnabled = true; });
    tap(find("quickSaleTile"));
    EXPECT_NE(qobject_cast<SaleScreen*>(top()), nullptr);
    navigator->pop();
    settle(20);

    auto* low = qobject_cast<ZStatTile*>(find("lowStockTile"));
    ASSERT_NE(low, nullptr);
    // No product has been added in this test, so nothing can be low.
    EXPECT_EQ(low->value(), "0");
    EXPECT_TRUE(texts("lowStockTile").contains("All good"));

    // "See all" opens the bills.
    auto* header = screen->findChild<ZSectionHeader*>(QStringLiteral("recentHeader"));
    ASSERT_NE(header, nullptr);
    // Sends the header's signal instead of clicking, so the test does not depend on where the link
    // is drawn.
    emit header->actionTriggered();
    settle(20);
    EXPECT_NE(qobject_cast<SalesHistoryScreen*>(top()), nullptr);
}

TEST_F(DashboardTest, ExpiryBannerCountsBatchesWithStockLeft) {
    // Builds a batch from the two values the count looks at: what is left and the expiry date,
    // which may be missing.
    auto batch = [](double left, std::optional<QDate> expiry) {
        BatchLeft b;
        b.left = left;
        b.batch.expiry = expiry;
        return b;
    };
    const QDate today = now.date();
    struct Case {
        const char* what;
        QList<BatchLeft> batches;
        QString title;
        ZTone tone;
    };
    // In the first case yesterday's batch is expired, those in 3 and 7 days are soon, as the
    // seventh day still counts, and the one in 30 days is neither. 0.0005 left counts as nothing,
    // and a batch without a date is never counted. One expired batch is enough for the danger
    // tone.
    const QList<Case> cases{
        {"one expired, two soon",
         {batch(2, today.addDays(-1)), batch(1, today.addDays(3)), batch(5, today.addDays(7)), batch(4, today.addDays(30))},
         "1 batch expired on the shelf · 2 expiring soon", ZTone::danger},
        {"two soon", {batch(1, today.addDays(2)), batch(1, today.addDays(6)), batch(0.0005, today.addDays(-3))},
         "2 batches expire within 7 days", ZTone::warning},
        {"nothing left of the expired one", {batch(0.0005, today.addDays(-3)), batch(3, std::nullopt)}, "", ZTone::neutral},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The wording is checked first without a page; the same batches then go through the
        // provider to the banner.
        EXPECT_EQ(DashboardScreen::expiryTitle(DashboardScreen::countBatches(c.batches, today, 7), 7), c.title);
        // The override keeps a reference to the case, which is fine as the page is dropped before
        // the loop moves on.
        container->overrideCompute(batchesProvider, [&c](ProviderRef&, const NoKey&) { return readyFuture(c.batches); });
        open(420);
        auto* banner = qobject_cast<ZBanner*>(find("expiryBanner"));
        if (c.title.isEmpty()) {
            EXPECT_EQ(banner, nullptr);
        } else {
            ASSERT_NE(banner, nullptr);
            EXPECT_EQ(banner->tone(), c.tone);
            EXPECT_TRUE(shownTexts(banner).contains(c.title)) << shownTexts(banner).join(" | ").toStdString();
            emit banner->actionTriggered();
            settle(20);
            EXPECT_EQ(topTitle(), "Expiry dates");
        }
        // Removes the page, so the next open() builds one that reads the next case's batches.
        navigator.reset();
    }
}

TEST_F(DashboardTest, MakeItYoursShowsUntilUpiAndGstAreBothOnAndTheFooterNamesTheShop) {
    update([](AppSettings& s) {
        s.upiEnabled = true;
        s.gstEnabled = false;
        s.profile.tenantId = QStringLiteral("anand-stores");
        s.profile.businessName = QStringLiteral("Anand Stores");
    });
    open(420);
    // It names only what is left to do, and where it is; the printer's step only while this
    // computer has none. A change shows at once.
    struct Case {
        const char* what;
        bool upi;
        bool gst;
        bool printer;
        const char* text;  // empty: the banner is hidden
    };
    // The printer's step only accompanies another one: with UPI and GST both on, a missing printer
    // alone does not keep the banner up.
    const QList<Case> cases{
        {"GST and the printer left", true, false, false,
         "GST invoices are in More, off until you switch them on. Set up your bill printer in More → Printer."},
        {"GST left", true, false, true, "GST invoices are in More, off until you switch them on."},
        {"UPI and GST left", false, false, true, "UPI QR on bills and GST invoices are in More, off until you switch them on."},
        {"UPI and the printer left", false, true, false,
         "UPI QR on bills is in More, off until you switch it on. Set up your bill printer in More → Printer."},
        {"only the printer left", true, true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        update([&c](AppSettings& s) {
            s.upiEnabled = c.upi;
            s.gstEnabled = c.gst;
        });
        container->read(printerSettingsProvider).update([&c](const PrinterSettings& p) {
            // "Has a printer" is a system link here; "has none" is a Bluetooth link with no
            // address, so the address is cleared in both cases to leave no earlier one behind.
            PrinterSettings next = p;
            next.link = c.printer ? PrinterLink::system : PrinterLink::ble;
            next.printerAddress.reset();
            return next;
        });
        const QString text = QString::fromUtf8(c.text);
        if (text.isEmpty()) {
            // The page is still open from the case before, so the banner has to disappear after
            // the change, which may take a moment.
            EXPECT_TRUE(spinUntil([&] { return find("makeItYours") == nullptr; }));
            continue;
        }
        ASSERT_TRUE(spinUntil([&] { return texts("makeItYours").contains(text); }))
            << texts("makeItYours").join(" | ").toStdString();
        // Its action opens More, where each step it names has its row.
        tap(qobject_cast<ZBanner*>(find("makeItYours"))->actionButton());
        auto* more = qobject_cast<MoreScreen*>(navigator->top());
        ASSERT_TRUE(more);
        // The three rows are looked for in each case, whether or not their step is still named in
        // the banner.
        for (const char* row : {"UPI QR on bills", "GST invoice", "Printer"})
            EXPECT_TRUE(more->row(QString::fromLatin1(row))) << row;
        navigator->pop();
        settle(20);
    }
    ASSERT_NE(qobject_cast<ZText*>(find("shopIdFooter")), nullptr);
    EXPECT_EQ(qobject_cast<ZText*>(find("shopIdFooter"))->text(), "Shop ID anand-stores");
    EXPECT_TRUE(texts("dashboardHeader").contains("Anand Stores"));
    // An empty name makes the header fall back to "Your shop" while the page is open.
    update([](AppSettings& s) { s.profile.businessName.clear(); });
    ASSERT_TRUE(spinUntil([&] { return texts("dashboardHeader").contains("Your shop"); }));
}

TEST_F(DashboardTest, ThreeAnnouncementsShowAndClosingOneBringsTheFourth) {
    // Four entries, one more than is shown at a time. The first alone has a link and the "offer"
    // tone, which the banner turns into success.
    nlohmann::ordered_json raw = nlohmann::ordered_json::array();
    for (int i = 1; i <= 4; ++i)
        raw.push_back({{"id", "a" + std::to_string(i)},
                       {"title", "News " + std::to_string(i)},
                       {"message", "Read this"},
                       {"buttonLink", i == 1 ? "https://example.com/offer" : ""},
                       {"tone", i == 1 ? "offer" : "info"}});
    container->read(contentServiceProvider).saveAnnouncements(raw);
    // The list was saved through the service, so the controller is told to read it again before
    // the page opens.
    container->read(announcementsProvider).reload();
    open(420);
    // Other banners share the page, such as the setup one, so the object name picks out the
    // announcements. The first text in a banner is its title.
    auto titles = [this] {
        QStringList out;
        for (ZBanner* b : shownChildren<ZBanner>(screen))
            if (b->objectName().startsWith(QLatin1String("announcement_")) && b->isVisibleTo(screen))
                out << shownTexts(b).value(0);
        return out;
    };
    EXPECT_EQ(titles(), (QStringList{"News 1", "News 2", "News 3"}));
    auto* first = screen->findChild<ZBanner*>(QStringLiteral("announcement_a1"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->tone(), ZTone::success);
    emit first->actionTriggered();
    settle(20);
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened.first().toString(), "https://example.com/offer");
    // Closing the second moves the third up and lets in the fourth; the order is kept.
    emit screen->findChild<ZBanner*>(QStringLiteral("announcement_a2"))->closeRequested();
    ASSERT_TRUE(spinUntil([&] { return titles() == QStringList({"News 1", "News 3", "News 4"}); }));
}

TEST_F(DashboardTest, AnEmptyShopOffersAFirstSale) {
    // At this width the page uses its desktop layout, checked on the next line.
    open(1400);
    EXPECT_TRUE(screen->isDesktopLayout());
    auto* empty = qobject_cast<ZEmptyState*>(find("recentEmpty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->title(), "No bills yet");
    // Zero takes the plural, and the card is shown even with no bills.
    EXPECT_EQ(heroCaption(), "0 bills · 0 items");
    tap(empty->actionButton());
    EXPECT_NE(qobject_cast<SaleScreen*>(top()), nullptr);
}

TEST_F(DashboardTest, EachFailureStaysInItsBlock) {
    bill({{"Rice", 100}});
    // Makes the same error for each provider; the argument is ignored.
    auto fail = [](auto) { return std::make_exception_ptr(std::runtime_error("disk gone")); };
    struct Case {
        const char* what;
        std::function<void()> breakIt;
        const char* gone;    // the block that shows nothing or the error
        const char* shown;   // the error panel, if any
    };
    // The functions reach the container through the fixture, so they break whichever one is
    // current when called. They must therefore run after the new SetUp() and before open(), or the
    // page would read a working provider.
    const QList<Case> cases{
        {"today", [&] { container->overrideCompute(todaySummaryProvider, [fail](ProviderRef&, const NoKey&) {
             return failedFuture<PeriodSummary>(fail(0)); }); }, "todayCard", "todayError"},
        {"recent", [&] { container->overrideCompute(recentSalesProvider, [fail](ProviderRef&, const NoKey&) {
             return failedFuture<QList<Sale>>(fail(0)); }); }, "recentBills", "recentError"},
        {"khata", [&] { container->overrideCompute(totalOutstandingProvider, [fail](ProviderRef&, const NoKey&) {
             return failedFuture<double>(fail(0)); }); }, "khataTile", nullptr},
        {"low stock", [&] { container->overrideCompute(lowStockProvider, [fail](ProviderRef&, const NoKey&) {
             return failedFuture<LowStock>(fail(0)); }); }, "lowStockTile", nullptr},
        {"batches", [&] { container->overrideCompute(batchesProvider, [fail](ProviderRef&, const NoKey&) {
             return failedFuture<QList<BatchLeft>>(fail(0)); }); }, "expiryBanner", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh container for each: one provider broken at a time.
        navigator.reset();
        // The page goes before the container it reads, and a last database task is awaited in
        // between.
        awaitFuture(container->database().run([](Executor&) {}));
        container.reset();
        // Called by hand to build a new container with its clock and routes, which also drops the
        // override of the case before.
        SetUp();
        c.breakIt();
        open(1400);
        EXPECT_EQ(find(c.gone), nullptr);
        // Today and recent bills put an error panel in their place; the other three simply leave
        // their tile or banner out.
        if (c.shown) {
            auto* error = qobject_cast<ZErrorState*>(find(c.shown));
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->title(), "Could not load");
        }
        // The other blocks stand.
        for (const char* other : {"todayCard", "recentBills", "khataTile", "lowStockTile"}) {
            if (QLatin1String(other) != QLatin1String(c.gone)) {
                EXPECT_NE(find(other), nullptr) << other;
            }
        }
    }
}

TEST_F(DashboardTest, FirstPaintAndTheRefreshAfterABillScanNoBillOrProductTable) {
    // A few thousand bills over 100 days, so that SQLite's plans are the ones of a real shop.
    run([](Executor& ex) {
        // Bills lie 2,880 seconds, or 48 minutes, apart: 30 a day, so 3,000 cover 100 days. Number
        // 3000 has no offset and falls on 11:00 today.
        ex.execute(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
            "INSERT INTO sales (bill_no, created_at, total, paid_amount, payment_method, items_count) "
            "SELECT printf('INV-%06d', i), strftime('%Y-%m-%dT%H:%M:%S.000', '2025-03-01 11:00:00', "
            "printf('-%d seconds', (3000 - i) * 2880)), 100, 100, 'cash', 1 FROM n"));
        ex.execute(QStringLiteral("INSERT INTO sale_items (sale_id, name, qty, unit_price, line_total) "
                                  "SELECT id, 'Item', 1, 100, 100 FROM sales"));
        // A catalogue, one product in forty at the low-stock mark or under it.
        ex.execute(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
            "INSERT INTO products (uid, name, price, unit, stock_qty, track_stock, created_at, updated_at) "
            "SELECT printf('p%d', i), printf('Product %d', i), 10, 'pc', i % 200, i % 5 != 0, "
            "'2025-01-01T08:00:00.000', '2025-01-01T08:00:00.000' FROM n"));
        // Gathers the table statistics SQLite's planner uses; without them it would guess at the
        // sizes and might choose other plans.
        ex.execute(QStringLiteral("ANALYZE"));
        return 0;
    });
    // Started before the page opens, so the first paint's reads are in it. It needs the executor,
    // so it is made inside a database task.
    auto* log = run([](Executor& ex) { return new StatementLog(ex); });
    open(1400);
    // Each statement with SQLite's plan of it.
    auto plans = [this](StatementLog* l) {
        // Pairs statements and plans by index, then deletes the log in the same task. A log can be
        // passed here once; its pointer is dead afterwards.
        return run([l](Executor&) {
            QList<std::pair<QString, QString>> out;
            const QStringList p = l->plans();
            for (qsizetype i = 0; i < p.size(); ++i) out.append({l->statements().value(i), p[i]});
            delete l;
            return out;
        });
    };
    // A plan that reads a bill or the product table whole: a scan without an index, or a
    // walk of an index that no LIMIT stops.
    const QRegularExpression bare(QStringLiteral("SCAN (sales|sale_items|products)\\b(?! USING)"));
    // Together the two patterns sort the plans. "SCAN sales" fails outright, "SCAN sales USING
    // INDEX" fails unless the statement has a LIMIT, and a SEARCH matches neither, as it goes
    // straight to its rows.
    const QRegularExpression walk(QStringLiteral("SCAN (sales|sale_items|products) USING"));
    auto scans = [&](const QList<std::pair<QString, QString>>& plans) {
        QStringList out;
        for (const auto& [statement, plan] : plans)
            if (plan.contains(bare) || (plan.contains(walk) && !statement.contains(QLatin1String("LIMIT"))))
                out << statement + QStringLiteral(" => ") + plan;
        return out;
    };
    const auto first = plans(log);
    EXPECT_TRUE(scans(first).isEmpty()) << scans(first).join(QLatin1Char('\n')).toStdString();
    // Guards against an empty log, in which there would be no scan to find and the check above
    // would pass without proving anything.
    int billReads = 0;
    for (const auto& [statement, plan] : first) billReads += statement.contains(QLatin1String("FROM sales"));
    EXPECT_GT(billReads, 0);

    // The log starts right after the bill is saved, in the same task: the refresh's reads follow.
    const auto savedAndLog = run([](Executor& ex) {
        const Sale s = saveBill(ex, billDraft({billLine(std::nullopt, QStringLiteral("Rice"), 100, 1)}, std::nullopt,
                                              std::nullopt, "2025-03-01T11:55:00.000"));
        return std::pair<Sale, StatementLog*>(s, new StatementLog(ex));
    });
    const Sale saved = savedAndLog.first;
    StatementLog* again = savedAndLog.second;
    // The new bill on top shows that the refresh has read it; the log is read after that. value(0)
    // gives null on an empty list, which keeps the poll going.
    ASSERT_TRUE(spinUntil([&] { return shownChildren<SaleRowView>(screen).value(0) &&
                                       shownChildren<SaleRowView>(screen).value(0)->sale().id == saved.id; }));
    const auto refresh = plans(again);
    EXPECT_TRUE(scans(refresh).isEmpty()) << scans(refresh).join(QLatin1Char('\n')).toStdString();
}

// ---- Reached from the main screen --------------------------------------------------------

TEST_F(DashboardTest, HomeSlotIsTheDashboardAndReportsAskTheOwner) {
    auto* main = show(new MainScreen(*container, 0), 1400, 900);
    settle(30);
    EXPECT_NE(qobject_cast<DashboardScreen*>(main->slotContent(0)), nullptr);
    auto* dash = qobject_cast<DashboardScreen*>(main->slotContent(0));
    ASSERT_NE(dash, nullptr);
    ASSERT_NE(dash->headerChips(), nullptr);
    // Exactly one, so the header neither loses the printer chip nor draws it twice.
    EXPECT_EQ(dash->headerChips()->findChildren<PrinterStatusChip*>().size(), 1);
    main->selectTab(3);
    settle(30);
    // Choosing the reports tab asks for permission once; the dashboard slot before it asked for
    // none, or the list would be longer.
    EXPECT_EQ(checks.asked, QStringList{"see reports"});
    EXPECT_NE(qobject_cast<ReportsScreen*>(main->slotContent(3)), nullptr);
    EXPECT_TRUE(routes().unknownAsked().isEmpty());
}

// ---- Screenshots ------------------------------------------------------------------------

TEST_F(DashboardTest, Screenshots) {
    update([](AppSettings& s) {
        s.profile.businessName = QStringLiteral("Anand Stores");
        s.profile.tenantId = QStringLiteral("anand-stores");
    });
    open(420);
    screenshots(screen, QStringLiteral("dashboard_fresh"));
    // Drops the empty page before the bills are written, so the busy pictures come from a page
    // built afterwards.
    navigator.reset();

    // 320 with 100 paid leaves 220 due, which puts a khata figure in the picture.
    const Sale credit = bill({{"Soap", 80}, {"Oil", 240}}, 100.0, "2025-03-01T09:40:00.000", {}, QStringLiteral("Kavya"));
    bill({{"Rice", 100}, {"Dal", 60}, {"Tea", 40}}, std::nullopt, "2025-03-01T10:10:00.000");
    bill({{"Biscuits", 30}}, std::nullopt, "2025-03-01T11:20:00.000", {}, QStringLiteral("Suresh Kumar"));
    run([&](Executor& ex) {
        return ReturnRepository::create(ex, returnDraft(credit.id, {backLine(0, 1)}, RefundMethod::cash, std::nullopt,
                                                        "2025-03-01T11:30:00.000"),
                                        plainSettings());
    });
    open(1400);
    EXPECT_EQ(shownChildren<SaleRowView>(screen).size(), 3);
    EXPECT_TRUE(shownChildren<SaleRowView>(screen).first()->isTable());
    screenshots(screen, QStringLiteral("dashboard_busy"));
    // The rows at 420 px: list rows, not table rows.
    navigator->resize(420, 900);
    settle(30);
    EXPECT_FALSE(screen->isDesktopLayout());
    EXPECT_FALSE(shownChildren<SaleRowView>(screen).first()->isTable());
    navigator.reset();

    update([](AppSettings& s) { s.ownerPin = PinHash::of(QStringLiteral("owner"), QStringLiteral("1234")); });
    container->read(staffSessionProvider).set(BillingUser{QStringLiteral("s1"), QStringLiteral("Ravi")});
    open(420);
    screenshots(screen, QStringLiteral("dashboard_staff"));
    navigator.reset();

    container->overrideCompute(todaySummaryProvider, [](ProviderRef&, const NoKey&) {
        return failedFuture<PeriodSummary>(std::make_exception_ptr(std::runtime_error("disk gone")));
    });
    // The staff user from the step above is still signed in, so the biller's own figures are
    // broken as well as the shop's; either view then ends in the error panel.
    container->overrideCompute(myTodayProvider, [](ProviderRef&, const NoKey&) {
        return failedFuture<PeriodSummary>(std::make_exception_ptr(std::runtime_error("disk gone")));
    });
    container->overrideCompute(recentSalesProvider, [](ProviderRef&, const NoKey&) {
        return failedFuture<QList<Sale>>(std::make_exception_ptr(std::runtime_error("disk gone")));
    });
    // open() waits for the placeholders to go, so it also proves that a failed block does not stay
    // loading.
    open(420);
    EXPECT_NE(find("todayError"), nullptr);
    screenshots(screen, QStringLiteral("dashboard_failures"));
}

// In a 1,400-px window (the page beside the 248-px menu) the bill number, its date and its
// amount are shown whole beside a long customer name: the name gives way.
TEST_F(DashboardTest, RecentBillsKeepTheBillNumberWhole) {
    // A long name beside a large amount and a due of 123,446 makes the columns compete for the
    // width.
    bill({{QStringLiteral("Tea"), 123456}}, 10.0, "2025-03-01T10:15:00.000", {}, QStringLiteral("Sreelakshmi Venkataraman Pillai"));
    // 1,152 px, what the menu leaves to the page.
    open(1400 - 248);
    auto* row = screen->findChild<SaleRowView*>();
    ASSERT_TRUE(row);
    ASSERT_TRUE(row->isTable());
    // Has to exist before the grab() that paints the row, or no cuts would be noted.
    ZTextCuts::Recording cuts;
    row->grab();
    QStringList cut;
    for (const ZTextCuts::Cut& c : cuts.cuts()) cut << c.text;
    // The full list is compared, so a cut in the bill number, the date or the amount fails the
    // test, and so does a name that was not shortened.
    EXPECT_EQ(cut, QStringList{QStringLiteral("Sreelakshmi Venkataraman Pillai")});
    // The row still holds every column: the figures at the end are not pushed out.
    const QRectF inner = QRectF(row->rect()).adjusted(ZTableLayout::sidePadding, 0, -ZTableLayout::sidePadding, 0);
    // The columns are laid out as the table does for this bill, inside the side padding; the last
    // one may pass the edge by half a pixel for rounding.
    EXPECT_LE(ZTableLayout::cells(SaleTable::columns({row->sale()}), inner).last().right(), inner.right() + 0.5);
}
