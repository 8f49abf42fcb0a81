/*
 * Runs the sales reports page inside the app's navigator on a real database and checks its
 * periods, chart, cards, sharing, saving and error state. The fixture replaces the clock, the
 * share sink and the date picker in the container, so a test sets `now`, saves bills, opens the
 * page and then chooses a period. Bills are written through `run`, which also delivers the write
 * to whatever listens, and the page is read back by object name through `find` and `caption`.
 * Expected figures come either from fixed text or from the same range queried directly. Calls that
 * touch the page need `open` first, because `screen` is null until then.
 */
#include "../page_reading.h"
#include "screens/customers/customers_screen.h"
#include "../shell_fixture.h"

#include "data/db/app_database.h"
#include "data/db/sql_error.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/return_repository.h"
#include "data/repositories/sales_repository.h"
#include "data/repositories/sales_seed.h"
#include "providers/data_providers.h"
#include "reports/sales_report.h"
#include "screens/app/app_screens.h"
#include "screens/bills/sales_history_screen.h"
#include "output/document_share.h"
#include "screens/common/file_handover.h"
#include "screens/common/screen_routes.h"
#include "screens/reports/reports_screen.h"
#include "platform/system_appearance.h"
#include "support/await.h"
#include "support/fake_files.h"
#include "support/file_size_limit.h"
#include "support/scripted_date_picker.h"
#include "ui/components/z_chart.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_small.h"
#include "ui/components/z_stat.h"
#include "ui/components/z_state.h"
#include "utils/z_format.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <sqlite3.h>

namespace {

using namespace SalesSeed;
using SalesReport::Period;


// The text of a PDF, whitespace squeezed (pdftotext).
QString pdfText(const QByteArray& bytes) {
    // The bytes go through a real file because pdftotext is a separate program; the "-" argument
    // sends its text to standard output. `simplified` turns line breaks into single spaces, so a
    // phrase that the layout wraps can still be found. If the tool cannot start, the result is an
    // empty string and the caller's `contains` check fails.
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("r.pdf")));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    // Closing writes out the buffered bytes before the other process opens the file.
    f.close();
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {f.fileName(), QStringLiteral("-")});
    p.waitForFinished(kHungWaitMs);
    return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

class ReportsTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The clock reads `now` at each call, so a test moves the day by assigning `now`. A range
        // already chosen has to be chosen again to follow it.
        container->setClock([this] { return now; });
        container->overrideProvider<ShareSink>(shareSinkProvider, [this](ProviderContainer&) {
            return std::shared_ptr<ShareSink>(&sink, [](ShareSink*) {});
        });
        // `realPicker` is looked at when the provider is built, not when the sheet opens, so a
        // test that wants the real sheet sets it before the page asks for a picker.
        container->overrideProvider<DatePicker>(datePickerProvider, [this](ProviderContainer&) -> std::shared_ptr<DatePicker> {
            if (realPicker) return std::make_shared<SheetDatePicker>();
            return std::shared_ptr<DatePicker>(&picker, [](DatePicker*) {});
        });
        registerAppScreens(container->read(screenRoutesProvider));
        // This name is expected again in the shared text summary, so the two must change together.
        update([](AppSettings& s) { s.profile.businessName = QStringLiteral("Anand Stores"); });
    }

    // Runs `fn` on the database and waits for its result, then delivers the write notices and lets
    // the event loop turn so that an open page hears of the change before the test goes on. The
    // result is kept in a variable, so `fn` must return something, even a dummy 0.
    template <class F>
    auto run(F&& fn) {
        auto out = awaitFuture(container->database().run(std::forward<F>(fn)));
        container->database().deliverWrites();
        QCoreApplication::processEvents();
        return out;
    }
    // Saves a bill of one line with quantity 1, so `amount` is the whole bill. A given `paid` that
    // is smaller leaves a part unpaid: `bill(80, at, 30.0)` leaves 50. An empty `staff` keeps
    // whatever the draft has.
    Sale bill(double amount, const char* at, std::optional<double> paid = std::nullopt, const QString& staff = {}) {
        Sale draft = billDraft({billLine(std::nullopt, QStringLiteral("Rice"), amount, 1)}, std::nullopt, paid, at);
        if (!staff.isEmpty()) draft.staff = staff;
        return run([draft](Executor& ex) { return saveBill(ex, draft); });
    }
    // Asks the repository directly, past the page and its provider, to give a figure to compare
    // the page with. `to` is the start of the day after the last one included.
    PeriodSummary summaryOf(const SalesReport::Range& r) {
        return run([r](Executor& ex) { return SalesRepository::summary(ex, r.from, r.to); });
    }

    ReportsScreen* open(int width = 420) {
        screen = show(new ReportsScreen(*container), width, 900);
        waitLoaded();
        return screen;
    }
    void waitLoaded() {
        // A visible error block ends the wait as well as a loaded summary, so `open` also returns
        // when the summary fails to load.
        EXPECT_TRUE(spinUntil([this] { return (screen->summary() && find("summaryHero")) || find("summaryError"); }));
        QCoreApplication::processEvents();
    }
    // Shares go through `saving` to the save dialog; the last week, with one bill, on screen.
    void savingAWeek(SavingShareSink& saving) {
        // Takes the place of the sink set in `SetUp`. `saving` belongs to the calling test and is
        // not owned here, so it must stay alive for as long as the page may share.
        container->overrideProvider<ShareSink>(shareSinkProvider, [&saving](ProviderContainer&) {
            return std::shared_ptr<ShareSink>(&saving, [](ShareSink*) {});
        });
        bill(120, "2025-01-05T10:00:00.000");
        open(420);
        screen->choose(Period::week);
        waitLoaded();
    }
    // Gives null both for a widget that does not exist and for one that is hidden, so a null
    // result means "the owner does not see it". Visibility is judged relative to the page, not to
    // the desktop.
    QWidget* find(const char* name) const {
        QCoreApplication::processEvents();  // widgets a block added show once the loop runs
        QWidget* w = shownChild<QWidget>(screen, QString::fromLatin1(name));
        return w && w->isVisibleTo(screen) ? w : nullptr;
    }
    // Reads the line from the hero's accessible description, and gives an empty string while there
    // is no hero, so it can be polled during a reload.
    QString caption() const {
        QWidget* hero = find("summaryHero");
        return hero ? hero->accessibleDescription() : QString();
    }
    QWidget* overlay() const { return ZFeedback::topOverlay(navigator.get()); }
    // Opens the share sheet and taps its row `name`.
    void shareRow(const char* name) {
        // The sheet is opened afresh on each call, so the PDF button must be on screen. A failed
        // ASSERT here leaves only this helper; the calling test carries on and fails at its own
        // wait.
        auto* pdf = find("pdfButton");
        ASSERT_NE(pdf, nullptr);
        QTest::mouseClick(pdf, Qt::LeftButton, {}, QPoint(pdf->width() / 2, pdf->height() / 2));
        ASSERT_TRUE(spinUntil([&] { return overlay() && overlay()->findChild<QWidget*>(QString::fromLatin1(name)); }));
        auto* row = overlay()->findChild<QWidget*>(QString::fromLatin1(name));
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
    }

    // An evening on 5 January 2025, so bills dated earlier that day count as today's and the last
    // seven days reach back into 2024.
    QDateTime now = at("2025-01-05T18:00:00.000");
    FileShareSink sink;
    // Answers with whatever `answerRange` was last given, so the answer is set before
    // `pickCustom`. `asked` keeps the limits and the initial range of each request.
    ScriptedDatePicker picker;
    bool realPicker = false;  // the sheets themselves, read when the screen first asks
    ReportsScreen* screen = nullptr;
};

}  // namespace

// Checks that the period decides the label, the range and the file name together, and that
// cancelling the custom picker changes none of them.
TEST_F(ReportsTest, PeriodsGiveTheirRangesLabelsAndStems) {
    open(420);
    struct Case {
        Period period;
        QDateTime now;
        QString label;
        QString stem;
        QDate from;
        QDate to;
    };
    // `to` is exclusive while the stem names the last day included. The week seen from 5 January
    // runs from 30 December up to, but not including, 6 January: seven days, with a stem ending in
    // 2025-01-05. The month covers all of December although the clock stands at the 10th.
    const Case cases[] = {
        {Period::today, at("2025-01-05T18:00:00.000"), "Today, Jan 5, 2025", "2025-01-05", QDate(2025, 1, 5), QDate(2025, 1, 6)},
        {Period::week, at("2025-01-05T18:00:00.000"), "Last 7 days", "2024-12-30_to_2025-01-05", QDate(2024, 12, 30),
         QDate(2025, 1, 6)},
        {Period::month, at("2024-12-10T09:00:00.000"), "December 2024", "2024-12-01_to_2024-12-31", QDate(2024, 12, 1),
         QDate(2025, 1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        // The clock moves before the period is chosen, because the range is worked out from it.
        now = c.now;
        screen->choose(c.period);
        waitLoaded();
        EXPECT_EQ(screen->periodLabel(), c.label);
        EXPECT_EQ(screen->range().from, c.from.startOfDay());
        EXPECT_EQ(screen->range().to, c.to.startOfDay());
        EXPECT_EQ(SalesReport::fileStem(screen->range()), c.stem);
        EXPECT_TRUE(shownTexts(find("reportsHeader")).contains(c.label));
    }

    // "Custom": a single day picked; the picker offers 1 Jan 2024 to today.
    now = at("2025-01-20T10:00:00.000");
    // Choosing again picks up the new date. It also gives the cancelled pick below a known period
    // to fall back on.
    screen->choose(Period::today);
    picker.answerRange(std::nullopt);  // cancelled: "Today" stays
    screen->pickCustom();
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->period(), Period::today);
    ASSERT_EQ(picker.asked().size(), 1);
    EXPECT_EQ(picker.asked()[0].first, QDate(2024, 1, 1));
    EXPECT_EQ(picker.asked()[0].last, QDate(2025, 1, 20));
    // No custom range has been picked so far, so the picker is offered none to start from.
    EXPECT_FALSE(picker.asked()[0].initialRange.has_value());
    // The answer has an exclusive end too: 5 January to 6 January is the single day of the 5th,
    // which is why the stem below holds one date and not two.
    picker.answerRange(DateRange{QDate(2025, 1, 5).startOfDay(), QDate(2025, 1, 6).startOfDay()});
    screen->pickCustom();
    waitLoaded();
    EXPECT_EQ(screen->period(), Period::custom);
    EXPECT_EQ(screen->periodLabel(), "5 Jan – Jan 5, 2025");
    EXPECT_EQ(SalesReport::fileStem(screen->range()), "2025-01-05");
    // Offered again the next time, and another period keeps it.
    screen->choose(Period::week);
    picker.answerRange(std::nullopt);
    screen->pickCustom();
    QCoreApplication::processEvents();
    // Three requests by now: one cancelled, one answered, and this one cancelled again. The last
    // leaves the week in place, yet was offered the earlier custom range.
    ASSERT_EQ(picker.asked().size(), 3);
    ASSERT_TRUE(picker.asked()[2].initialRange.has_value());
    EXPECT_EQ(picker.asked()[2].initialRange->from, QDate(2025, 1, 5).startOfDay());
    EXPECT_EQ(screen->period(), Period::week);
}

// Starts from an empty day and saves a bill while the page is open, so it also proves that the
// page refreshes by itself after a write.
TEST_F(ReportsTest, ADayWithoutBillsAndADayWithOne) {
    open(420);
    EXPECT_EQ(caption(), "0 bills · avg ₹0");
    auto* strip = screen->findChild<ZMetricStrip*>(QStringLiteral("summaryStrip"));
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->items().last().label, "Items");
    EXPECT_EQ(strip->items().last().value, "0");
    auto* chart = qobject_cast<ZBarChart*>(find("salesChart"));
    ASSERT_NE(chart, nullptr);
    EXPECT_TRUE(chart->data().isEmpty());
    EXPECT_TRUE(shownTexts(find("chartCard")).contains("By hour"));
    // Cards with nothing to tell are left out on a day without bills, while the PDF can still be
    // made.
    for (const char* card : {"paymentsCard", "returnsCard", "staffCard", "topItemsCard"}) EXPECT_EQ(find(card), nullptr) << card;
    EXPECT_NE(find("pdfButton"), nullptr);

    bill(250, "2025-01-05T09:30:00.000", std::nullopt, QStringLiteral("Ravi"));
    // On failure the message sets the page's bill count (-1 when it has no summary) beside the
    // database's own count, which tells a page that was not refreshed from a bill that was not
    // saved.
    ASSERT_TRUE(spinUntil([&] { return caption().startsWith(QStringLiteral("1 bill · avg")); }))
        << caption().toStdString() << " summary bills " << (screen->summary() ? screen->summary()->bills : -1)
        << " provider " << summaryOf(screen->range()).bills;
    // Looked up again because the refresh may have built a new chart, which would leave the old
    // pointer dangling.
    chart = qobject_cast<ZBarChart*>(find("salesChart"));
    // One bill still draws a day's axis: 8h to 20h, the bill's hour among them.
    ASSERT_EQ(chart->data().size(), 13);
    EXPECT_EQ(chart->data()[0].label, "8h");
    EXPECT_EQ(chart->data()[0].value, 0);
    // The bill of 09:30 falls in the hour 9, which is bar 1 because the axis starts at 8.
    EXPECT_EQ(chart->data()[1].label, "9h");
    EXPECT_EQ(chart->data()[1].detail, "09:00 · 1 bill");
    EXPECT_EQ(chart->data()[1].value, 250);
    // Thirteen columns share the width, so a bar stays under a tenth of it; a lone bill must not
    // be drawn as one wide block.
    EXPECT_LT(chart->barRect(1).width(), chart->plotRect().width() / 10);
    screenshots(screen, QStringLiteral("reports_one_bill_by_hour"));
    EXPECT_NE(find("paymentsCard"), nullptr);
    EXPECT_NE(find("staffCard"), nullptr);
    EXPECT_NE(find("topItemsCard"), nullptr);
    EXPECT_TRUE(shownTexts(find("staffCard")).contains("1 bill"));
    EXPECT_TRUE(shownTexts(find("topItemsCard")).contains("1 sold"));

    // By day for other periods.
    screen->choose(Period::week);
    waitLoaded();
    chart = qobject_cast<ZBarChart*>(find("salesChart"));
    // Seven bars from 30 December to 5 January. Days without bills keep their place with a value
    // of 0, so the bill of the 5th stands at index 6.
    ASSERT_EQ(chart->data().size(), 7);
    EXPECT_EQ(chart->data()[0].label, "30");
    EXPECT_EQ(chart->data()[0].detail, "2024-12-30 · 0 bills");
    EXPECT_EQ(chart->data()[6].label, "05");
    EXPECT_EQ(chart->data()[6].detail, "2025-01-05 · 1 bill");
    EXPECT_EQ(chart->data()[6].value, 250);
}

// The chart's axis is the period's, whatever hours or days had bills: the hours of a shop's
// day widened to the bills' own; every day of a range up to a month; every week (from the
// range's first day) up to half a year; every month beyond, the first and last cut to it.
TEST_F(ReportsTest, TheChartAxisSpansThePeriod) {
    using Rows = QList<DayTotal>;
    // The key is a two-digit hour for a chart by hour and an ISO date for one by day; each row
    // made here counts as one bill.
    const auto day = [](const char* key, double amount) { return DayTotal{QString::fromLatin1(key), 1, amount}; };
    // Takes the last day included and turns it into the exclusive end that a range holds.
    const auto range = [](QDate from, QDate last) {
        return SalesReport::Range{from.startOfDay(), last.addDays(1).startOfDay()};
    };
    struct Case {
        const char* name;
        bool byHour;
        Rows rows;
        SalesReport::Range range;
        QStringList labels;  // first, second and last; the count follows
        int count;
        QStringList details = {};  // first and last, when the case names them
    };
    const QDate d(2025, 1, 5);
    // Some counts worked out: hours 2 to 22 give 21 bars. 1 January to 1 February is 32 days, so
    // weeks start on the 1st, 8th, 15th, 22nd and 29th, and the fifth is cut at 1 February. 1
    // September to 17 December is 108 days: fifteen full weeks and three days left over, hence 16
    // bars with the last from 15 December. June 2024 to March 2025 touches 10 months. Without rows
    // there are no bars at all, not an axis of zeros.
    const QList<Case> cases = {
        {"one hour in the day", true, {day("14", 90)}, range(d, d), {"8h", "9h", "20h"}, 13},
        {"early and late hours widen it", true, {day("02", 10), day("22", 20)}, range(d, d), {"2h", "3h", "22h"}, 21},
        {"a month of one bill", false, {day("2025-01-17", 40)}, range(QDate(2025, 1, 1), QDate(2025, 1, 31)),
         {"01", "02", "31"}, 31},
        {"32 days go by week", false, {day("2025-02-01", 40)}, range(QDate(2025, 1, 1), QDate(2025, 2, 1)),
         {"1 Jan", "8 Jan", "29 Jan"}, 5, {"Week of 1 Jan · 0 bills", "29 Jan – 1 Feb · 1 bill"}},
        {"1 Sep to 17 Dec with bills on one day", false, {DayTotal{QStringLiteral("2024-12-17"), 3, 900}},
         range(QDate(2024, 9, 1), QDate(2024, 12, 17)), {"1 Sep", "8 Sep", "15 Dec"}, 16,
         {"Week of 1 Sep · 0 bills", "15 Dec – 17 Dec · 3 bills"}},
        {"a year goes by month", false, {day("2024-03-01", 5), day("2024-11-20", 6)},
         range(QDate(2024, 1, 1), QDate(2024, 12, 31)), {"Jan", "Feb", "Dec"}, 12, {"January 2024 · 0 bills", "December 2024 · 0 bills"}},
        {"months over two years carry the year", false, {day("2024-06-15", 5), day("2025-03-10", 6)},
         range(QDate(2024, 6, 15), QDate(2025, 3, 10)), {"Jun '24", "Jul '24", "Mar '25"}, 10,
         {"15 Jun – 30 Jun 2024 · 1 bill", "1 Mar – 10 Mar 2025 · 1 bill"}},
        {"no bills", false, {}, range(d.addDays(-6), d), {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // `chartBars` is called on the class with rows made by hand, so these cases need neither a
        // page nor a database.
        const QList<ZBarDatum> bars = ReportsScreen::chartBars(c.rows, c.byHour, c.range);
        ASSERT_EQ(bars.size(), c.count);
        // The checks below read the first two bars, so a case that expects bars must expect at
        // least two.
        if (bars.isEmpty()) continue;
        EXPECT_EQ(QStringList({bars[0].label, bars[1].label, bars.last().label}), c.labels);
        if (!c.details.isEmpty()) EXPECT_EQ(QStringList({bars[0].detail, bars.last().detail}), c.details);
        double sum = 0;
        for (const ZBarDatum& b : bars) sum += b.value;
        double expected = 0;
        for (const DayTotal& r : c.rows) expected += r.amount;
        // The bars must add up to the rows, which catches a row dropped at the edge of a week or
        // month or counted in two. The amounts are whole numbers, so comparing the doubles exactly
        // is sound.
        EXPECT_EQ(sum, expected);
    }
}

// A custom range of 1 September to 17 December with bills on one day is charted by week:
// sixteen bars, the last holding the bills, labelled by their first days, at every width.
TEST_F(ReportsTest, ALongCustomRangeIsChartedByWeek) {
    now = at("2024-12-17T20:00:00.000");
    bill(450, "2024-12-17T10:00:00.000");
    bill(300, "2024-12-17T12:00:00.000");
    open(420);
    // The end is exclusive, so the last day charted is 17 December, the day of both bills.
    picker.answerRange(DateRange{QDate(2024, 9, 1).startOfDay(), QDate(2024, 12, 18).startOfDay()});
    screen->pickCustom();
    waitLoaded();
    auto* chart = qobject_cast<ZBarChart*>(find("salesChart"));
    ASSERT_NE(chart, nullptr);
    ASSERT_EQ(chart->data().size(), 16);
    EXPECT_TRUE(shownTexts(find("chartCard")).contains("By week"));
    // The last week holds both bills: 450 + 300 = 750.
    EXPECT_EQ(chart->peakIndex(), 15);
    EXPECT_EQ(chart->data()[15].value, 750);
    EXPECT_EQ(chart->data()[15].detail, "15 Dec – 17 Dec · 2 bills");
    QStringList labelled;
    for (int i = 0; i < chart->data().size(); ++i)
        if (chart->showsLabel(i)) labelled << chart->data()[i].label;
    // At this width every second bar has its label, from index 0 to index 14. The peak bar at
    // index 15 goes without one.
    EXPECT_EQ(labelled, QStringList({"1 Sep", "15 Sep", "29 Sep", "13 Oct", "27 Oct", "10 Nov", "24 Nov", "8 Dec"}));
    // The page is built again at each width: its bars stand at their height at once.
    SystemAppearance::setAnimationsOffOverride(true);
    screenshots(screen, QStringLiteral("reports_long_range"), [&](const QImage& image, const QString& name) {
        // One narrow bar of sixteen, in the chart's colour; an empty week's column shows none.
        chart = qobject_cast<ZBarChart*>(find("salesChart"));
        // A failed ASSERT in here leaves only this callback, so the animation override after the
        // screenshots is still taken back.
        ASSERT_NE(chart, nullptr);
        ASSERT_EQ(chart->data().size(), 16);
        const QRectF bar = chart->barRect(15);
        const QRectF column = chart->columnRect(15);
        EXPECT_LT(column.width(), chart->plotRect().width() / 10) << qPrintable(name);
        EXPECT_GT(bar.height(), chart->plotRect().height() / 2) << qPrintable(name);
        // The image is read in window coordinates, so points of the chart are mapped to its window
        // first.
        const QPoint inBar = chart->mapTo(chart->window(), bar.center().toPoint());
        const QColor drawn = image.pixelColor(inBar);
        const QColor want = ZTheme::colors().chart.first();
        // The differences of the three channels are added up and may reach 29, which leaves room
        // for small drawing differences but not for another colour.
        EXPECT_LT(std::abs(drawn.red() - want.red()) + std::abs(drawn.green() - want.green()) +
                      std::abs(drawn.blue() - want.blue()), 30)
            << qPrintable(name) << " " << qPrintable(drawn.name());
        // Bar 3 is the week of 22 September, which has no bills. It is sampled at the height of
        // the full bar's middle, where a wrongly drawn bar would show.
        const QPoint empty = chart->mapTo(chart->window(), QPointF(chart->columnRect(3).center().x(), bar.center().y()).toPoint());
        EXPECT_NE(image.pixelColor(empty), drawn) << qPrintable(name);
    });
    // The override is static and would otherwise carry over into later tests.
    SystemAppearance::setAnimationsOffOverride(std::nullopt);
}

// One bill is refunded in cash and the other taken off the customer's khata, so exactly two kinds
// of refund have an amount. The rows for UPI, exchange and GST must then stay away.
TEST_F(ReportsTest, ReturnsShowOnlyTheirRefundsAboveAPaisaAndTwoColumnsFrom1100) {
    const Sale a = bill(300, "2025-01-05T10:00:00.000");
    run([&](Executor& ex) {
        Customer c;
        c.name = QStringLiteral("Kavya");
        c.phone = QStringLiteral("9876543210");
        const qint64 kavya = CustomerRepository::save(ex, c);
        // This bill of 200 has only 100 paid and belongs to a customer, so there is a khata
        // balance for the second return to come off.
        const Sale b = saveBill(ex, billDraft({billLine(std::nullopt, QStringLiteral("Oil"), 200, 1)}, kavya, 100.0,
                                              "2025-01-05T11:00:00.000"));
        ReturnRepository::create(ex, returnDraft(a.id, {backLine(0, 1)}, RefundMethod::cash, std::nullopt, "2025-01-05T12:00:00.000"),
                                 plainSettings());
        return ReturnRepository::create(ex, returnDraft(b.id, {backLine(0, 1)}, RefundMethod::khata, kavya,
                                                        "2025-01-05T12:30:00.000"),
                                        plainSettings());
    });
    open(1100);
    EXPECT_TRUE(screen->isTwoColumns());
    EXPECT_NE(find("summaryLeft"), nullptr);
    // The expected caption is built from the repository's own figures: the average is revenue over
    // the two bills, and the net is revenue less the value returned.
    const PeriodSummary s = summaryOf(screen->range());
    ASSERT_EQ(s.returns.count, 2);
    EXPECT_EQ(caption(), "2 bills · avg " + ZFormat::moneyShort(s.revenue / 2) + " · net " +
                             ZFormat::moneyShort(s.revenue - s.returns.total));
    QStringList returns;
    for (ZDetailRow* row : shownChildren<ZDetailRow>(find("returnsCard"))) returns << row->label();
    EXPECT_TRUE(returns.contains("Goods returned · 2"));
    EXPECT_TRUE(returns.contains("Refunded in cash"));
    EXPECT_TRUE(returns.contains("Taken off khata"));
    EXPECT_FALSE(returns.contains("Refunded by UPI"));
    EXPECT_FALSE(returns.contains("Exchanged for other goods"));
    EXPECT_FALSE(returns.contains("GST in returns"));
    EXPECT_TRUE(returns.contains("Net sales"));

    // One pixel below the limit. The page is already open, so this also checks that it goes back
    // to one column when resized.
    navigator->resize(1099, 900);
    QCoreApplication::processEvents();
    EXPECT_FALSE(screen->isTwoColumns());
    EXPECT_EQ(find("summaryLeft"), nullptr);
}

// Goes through the rows of the share sheet one after another. The counts in `sink` and `sheet`
// grow by one per share, so each wait names the total expected so far.
TEST_F(ReportsTest, SharingThePdfTheCsvAndTheText) {
    bill(120, "2025-01-05T10:00:00.000");
    bill(80, "2025-01-04T10:00:00.000", 30.0);
    open(420);
    screen->choose(Period::week);
    waitLoaded();
    const SalesReport::Range r = screen->range();

    shareRow("pdfShare");
    ASSERT_TRUE(spinUntil([&] { return sink.shared.size() == 1; }));
    EXPECT_EQ(QFileInfo(sink.shared[0].file.path).fileName(), "Sales-report-2024-12-30_to_2025-01-05.pdf");
    EXPECT_EQ(sink.shared[0].text, "Sales report · Last 7 days");
    EXPECT_TRUE(sink.shared[0].bytes.startsWith("%PDF-"));
    EXPECT_TRUE(pdfText(sink.shared[0].bytes).contains("BILLS (2)", Qt::CaseInsensitive)) << pdfText(sink.shared[0].bytes).left(600).toStdString();

    shareRow("csvFile");
    ASSERT_TRUE(spinUntil([&] { return sink.shared.size() == 2; }));
    EXPECT_EQ(QFileInfo(sink.shared[1].file.path).fileName(), "Sales-2024-12-30_to_2025-01-05.csv");
    EXPECT_EQ(sink.shared[1].text, "Sales · Last 7 days");
    // The shared file must match, byte for byte, the CSV built directly for the same range.
    EXPECT_EQ(sink.shared[1].bytes, run([r](Executor& ex) { return SalesReport::csv(ex, r); }));

    shareRow("textSummary");
    // The text summary makes no file, so it arrives in `sheet` and not in `sink`.
    ASSERT_TRUE(spinUntil([&] { return sheet.shared.size() == 1; }));
    EXPECT_EQ(sheet.shared[0].text, SalesReport::text(summaryOf(r), QStringLiteral("Anand Stores"), "Last 7 days"));
    EXPECT_EQ(sheet.shared[0].subject, "Sales report");

    // Failures say so.
    sink.fails = true;
    shareRow("csvFile");
    // Only the start of the toast is compared, because the reason for the failure follows it.
    ASSERT_TRUE(spinUntil([&] { return toastText().startsWith(QLatin1String("Could not make the file: ")); }))
        << toastText().toStdString();
    sheet.fails = true;
    shareRow("textSummary");
    ASSERT_TRUE(spinUntil([&] { return toastText() == "Could not open the share sheet"; })) << toastText().toStdString();

    // "GST reports for your accountant" opens them.
    shareRow("gstReports");
    ASSERT_TRUE(spinUntil([&] { return top()->objectName() == "GstReportsScreen"; }));
}

TEST_F(ReportsTest, OnThisComputerThePdfAndTheCsvAreSavedWhereTheOwnerSays) {
    // `FakeFileSaver` plays the save dialog: it counts how often it was asked, records the
    // suggested name and extensions, and returns the path put in `answer`.
    FakeFileSaver saver;
    SavingShareSink saving(saver, opener, [this] { return navigator.get(); });
    savingAWeek(saving);
    const SalesReport::Range r = screen->range();
    QTemporaryDir out;
    struct Case {
        const char* row;
        const char* name;
        const char* answer;  // "" cancels
        const char* toastTitle;
        const char* toast;
    };
    // The answers carry no extension, so "week" must end up as week.pdf. The cancelled CSV stands
    // before the saved one, which shows that cancelling does not get in the way of the next try.
    const Case cases[] = {
        {"pdfShare", "Sales-report-2024-12-30_to_2025-01-05.pdf", "week", "", "Saved week.pdf"},
        {"pdfWhatsApp", "Sales-report-2024-12-30_to_2025-01-05.pdf", "for whatsapp", "Saved for whatsapp.pdf",
         "Attach it in WhatsApp; the message is copied, ready to paste."},
        {"csvFile", "Sales-2024-12-30_to_2025-01-05.csv", "", "", ""},
        {"csvFile", "Sales-2024-12-30_to_2025-01-05.csv", "sales", "", "Saved sales.csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // The toast of the previous case is removed, or the wait below could be met by old text.
        // Deleting null is harmless when there is none.
        delete ZFeedback::currentToast(navigator.get());
        const int asked = saver.asked;
        saver.answer = *c.answer ? std::optional<QString>(QDir(out.path()).filePath(QString::fromUtf8(c.answer))) : std::nullopt;
        shareRow(c.row);
        ASSERT_TRUE(spinUntil([&] { return saver.asked == asked + 1; }));
        EXPECT_EQ(saver.suggestedName, QString::fromUtf8(c.name));
        const QString handover = DocumentShare::folderFor(container->dataDir());
        // The file made for the handover is temporary and must disappear after each case, whether
        // the owner saved or cancelled.
        ASSERT_TRUE(spinUntil([&] { return QDir(handover).entryList(QDir::Files).isEmpty(); }));
        if (!*c.answer) {
            QCoreApplication::processEvents();
            EXPECT_EQ(toastText(), QString());
            continue;
        }
        ASSERT_TRUE(spinUntil([&] { return toastText() == QString::fromUtf8(c.toast); })) << toastText().toStdString();
        EXPECT_EQ(toastTitle(), QString::fromUtf8(c.toastTitle));
        // Rebuilds the final path with the extensions the dialog was given, since `answer` itself
        // has none.
        QFile f(FileSaver::withExtension(QDir(out.path()).filePath(QString::fromUtf8(c.answer)), saver.extensions));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        if (saver.extensions == QStringList{"csv"})
            EXPECT_EQ(bytes, run([r](Executor& ex) { return SalesReport::csv(ex, r); }));
        else
            EXPECT_TRUE(bytes.startsWith("%PDF-"));
    }
    EXPECT_TRUE(QDir(DocumentShare::folderFor(container->dataDir())).entryList(QDir::Files).isEmpty());
}

TEST_F(ReportsTest, OnAFullDiskTheCsvIsNotSavedAndTheToastSaysWhy) {
    // The save dialog is answered as the disk fills up: the handover file is in, the copy is not.
    FakeFileSaver saver;
    // A limit on file size plays the full disk: it holds from `emplace` until `reset`.
    std::optional<FileSizeLimit> full;
    // Sets the limit only once the dialog is asked, which is after the handover file has been
    // written, so the copy is what fails.
    saver.whenAsked = [&] { full.emplace(100); };
    SavingShareSink saving(saver, opener, [this] { return navigator.get(); });
    savingAWeek(saving);
    QTemporaryDir out;
    const QString target = QDir(out.path()).filePath("sales.csv");
    {
        // The inner scope closes this file, and so writes it out, before any share can try to
        // replace it.
        QFile earlier(target);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("the earlier file");
    }
    const QString handover = DocumentShare::folderFor(container->dataDir());
    const QString notSaved = QStringLiteral(" was not saved. Free some space on this computer and try again.");

    // The handover file cannot be written: no dialog, and the toast says why.
    full.emplace(100);
    shareRow("csvFile");
    ASSERT_TRUE(spinUntil([&] { return !toastText().isEmpty(); }));
    // The limit is lifted so that the handover file of the second share can be written;
    // `whenAsked` then sets it anew.
    full.reset();
    EXPECT_EQ(toastText(), "The disk is full, so Sales-2024-12-30_to_2025-01-05.csv" + notSaved);
    EXPECT_EQ(saver.asked, 0);
    // Hidden files are listed too, so a half-written file under a dotted name would be noticed.
    EXPECT_TRUE(QDir(handover).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // The copy where the owner chose cannot be written: the earlier file stays, never "Saved".
    delete ZFeedback::currentToast(navigator.get());
    saver.answer = target;
    shareRow("csvFile");
    ASSERT_TRUE(spinUntil([&] { return !toastText().isEmpty(); }));
    full.reset();
    EXPECT_EQ(toastText(), "The disk is full, so sales.csv" + notSaved);
    // Still one request in all: the first share failed before it reached the dialog.
    EXPECT_EQ(saver.asked, 1);
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "the earlier file");
    // Nothing but the earlier file may be left, so an unfinished copy beside it fails the test.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"sales.csv"});
    ASSERT_TRUE(spinUntil([&] { return QDir(handover).entryList(QDir::Files | QDir::Hidden).isEmpty(); }));
}

TEST_F(ReportsTest, ThePdfOfALongPeriodCountsEveryBill) {
    // One statement writes 3,001 bills, which is far quicker than saving them one by one. Bill i
    // lies i minutes before 17:00 on 5 January, so the oldest is at 14:59 on 3 January and all
    // fall within the month.
    run([](Executor& ex) {
        ex.execute(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3001) "
            "INSERT INTO sales (bill_no, created_at, total, paid_amount, payment_method, items_count) "
            "SELECT printf('INV-%06d', i), strftime('%Y-%m-%dT%H:%M:%S.000', '2025-01-05 17:00:00', "
            "printf('-%d seconds', i * 60)), 100, 100, 'cash', 1 FROM n"));
        return 0;
    });
    open(420);
    screen->choose(Period::month);
    waitLoaded();
    shareRow("pdfWhatsApp");
    ASSERT_TRUE(spinUntil([&] { return sink.shared.size() == 1; }));
    EXPECT_EQ(QFileInfo(sink.shared[0].file.path).fileName(), "Sales-report-2025-01-01_to_2025-01-31.pdf");
    // The list stops at the newest 3,000, but the heading must still give the full count; 3,001 is
    // the smallest number that shows the difference.
    EXPECT_TRUE(pdfText(sink.shared[0].bytes).contains("Bills (newest 3,000 of 3,001", Qt::CaseInsensitive));
}

TEST_F(ReportsTest, ButtonsOpenTheBillsAndTheKhataBookAndPullRefreshes) {
    open(420);
    auto* all = find("allBills");
    QTest::mouseClick(all, Qt::LeftButton, {}, QPoint(all->width() / 2, all->height() / 2));
    QCoreApplication::processEvents();
    EXPECT_NE(qobject_cast<SalesHistoryScreen*>(top()), nullptr);
    navigator->pop();
    QTest::qWait(20);
    auto* khata = find("khataBook");
    QTest::mouseClick(khata, Qt::LeftButton, {}, QPoint(khata->width() / 2, khata->height() / 2));
    QCoreApplication::processEvents();
    EXPECT_NE(qobject_cast<CustomersScreen*>(navigator->top()), nullptr);
    navigator->pop();
    QTest::qWait(20);

    // A bill written where no commit reaches the container: a pull reads it.
    container->invalidate(periodSummaryProvider);
    waitLoaded();
    bill(99, "2025-01-05T10:00:00.000");
    // `reload` is what a pull calls; its future is awaited before the caption is polled.
    awaitFuture(screen->reload());
    ASSERT_TRUE(spinUntil([&] { return caption().startsWith(QLatin1String("1 bill")); }));
}

TEST_F(ReportsTest, Screenshots) {
    // Three bills today and two on earlier days, shared by two staff names, so the pictures of
    // today, the month and the custom range differ.
    for (const auto& [amount, at_, staff] : std::initializer_list<std::tuple<double, const char*, const char*>>{
             {450, "2025-01-05T09:10:00.000", "Ravi"}, {120, "2025-01-05T11:40:00.000", "Meena"},
             {980, "2025-01-05T16:20:00.000", "Ravi"}, {300, "2025-01-03T12:00:00.000", "Meena"},
             {640, "2025-01-01T19:00:00.000", "Ravi"}}) {
        bill(amount, at_, std::nullopt, QString::fromLatin1(staff));
    }
    open(420);
    screenshots(screen, QStringLiteral("reports_today"));
    screen->choose(Period::month);
    waitLoaded();
    screenshots(screen, QStringLiteral("reports_month"));
    // The exclusive end of 4 January gives a range of 1 to 3 January, as the label below says. It
    // takes in the two older bills only.
    picker.answerRange(DateRange{QDate(2025, 1, 1).startOfDay(), QDate(2025, 1, 4).startOfDay()});
    screen->pickCustom();
    waitLoaded();
    EXPECT_EQ(screen->periodLabel(), "1 Jan – Jan 3, 2025");
    screenshots(screen, QStringLiteral("reports_custom"));
    // A day in June 2024 lies before every bill here, so this gives the empty page.
    picker.answerRange(DateRange{QDate(2024, 6, 1).startOfDay(), QDate(2024, 6, 2).startOfDay()});
    screen->pickCustom();
    waitLoaded();
    EXPECT_EQ(caption(), "0 bills · avg ₹0");
    screenshots(screen, QStringLiteral("reports_empty"));
    screen->choose(Period::today);
    waitLoaded();
    auto* pdf = find("pdfButton");
    QTest::mouseClick(pdf, Qt::LeftButton, {}, QPoint(pdf->width() / 2, pdf->height() / 2));
    ASSERT_TRUE(spinUntil([&] { return overlay() && overlay()->findChild<QWidget*>(QStringLiteral("shareSheet")); }));
    // Five rows: the PDF to share, the PDF for WhatsApp, the CSV, the text summary and the GST
    // reports.
    EXPECT_EQ(overlay()->findChild<QWidget*>(QStringLiteral("shareSheet"))->findChildren<ZListRow*>().size(), 5);
    screenshots(screen, QStringLiteral("reports_share_sheet"));
}

TEST_F(ReportsTest, AFailedSummaryShowsItsReasonAndNoPdfButton) {
    // Replaces the summary's computation with one that fails as a locked database would. It has to
    // be in place before the page opens and asks for the summary.
    container->overrideCompute(periodSummaryProvider, [](ProviderRef&, const DateRange&) {
        return failedFuture<PeriodSummary>(
            std::make_exception_ptr(SqlError(SQLITE_BUSY, QStringLiteral("database is locked"), QStringLiteral("SELECT 1"))));
    });
    open(420);
    auto* error = qobject_cast<ZErrorState*>(find("summaryError"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->title(), "Could not load");
    // The owner sees a plain sentence about the cause, not the SQL text or the database's own
    // message.
    EXPECT_EQ(error->message(), "Another program has the shop file open, so nothing was changed. Close that program and try again.");
    EXPECT_EQ(find("pdfButton"), nullptr);
    // Called directly because the button is gone; without a summary it must open no sheet.
    screen->shareOptions();  // nothing to share
    QCoreApplication::processEvents();
    EXPECT_EQ(overlay(), nullptr);
}

TEST_F(ReportsTest, TheRangePickerSheetAndEscape) {
    // Set before the page opens, so that the provider builds the real sheet and not the scripted
    // picker.
    realPicker = true;
    open(420);
    screen->pickCustom();
    ASSERT_TRUE(spinUntil([&] { return overlay() != nullptr; }));
    screenshots(screen, QStringLiteral("reports_range_picker"));
    navigator->activateWindow();
    // The key goes to the widget with focus, as a real key press would, or to the sheet if nothing
    // has focus.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : overlay(), Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return overlay() == nullptr; }));
    // Escape counts as cancelling, so the period and its label stay as they were.
    EXPECT_EQ(screen->period(), Period::today);
    EXPECT_EQ(screen->periodLabel(), "Today, Jan 5, 2025");
}
