/*
 * Drives the day and range sheets the way a user does, with keys and clicks, and checks the future
 * each one returns. A test opens a sheet over a window, finds the calendar inside the topmost
 * overlay, acts on it, waits for the future and only then reads the result. Closing a sheet
 * without a full choice gives nullopt. One test replaces the picker through its provider and opens
 * no sheet, and a parameterised one photographs both sheets in each theme and width.
 */
#include "support/await.h"
#include "widgets/date_picker.h"

#include "support/scripted_date_picker.h"
#include "support/screenshots.h"
#include "ui/components/z_calendar.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "ui/kit_support.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <tuple>

namespace {

// Runs the event loop until the future is done, or returns false after kHungWaitMs. Assert on it
// before calling result(), which blocks on an unfinished future and would stop the very events
// that could finish it.
template <class T>
bool finished(const QFuture<T>& f) {
    return QTest::qWaitFor([&] { return f.isFinished(); }, kHungWaitMs);
}

class DatePickerTest : public KitTest {
protected:
    // The base set-up comes first, and the window must be exposed before a sheet opens on it and
    // receives input.
    void SetUp() override {
        KitTest::SetUp();
        window.resize(1000, 800);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Null when no sheet is open, which the tests use to check that one has closed.
    QWidget* sheet() { return ZFeedback::topOverlay(&window); }
    ZCalendar* calendar() {
        QWidget* s = sheet();
        return s ? s->findChild<ZCalendar*>() : nullptr;
    }
    // Call this only while a sheet is open, as neither lookup is checked for null.
    QString note() { return sheet()->findChild<ZText*>(QStringLiteral("dateSheetNote"))->text(); }
    // Turns to the day's month only if another one is shown, then clicks the day's centre.
    // centreOf answers in the calendar's coordinates, while the click goes to the grid inside it,
    // hence the mapping. A failed assertion here leaves only this helper, and the calling test
    // carries on.
    void clickDay(QDate day) {
        ZCalendar* c = calendar();
        ASSERT_NE(c, nullptr);
        if (c->shownMonth() != QDate(day.year(), day.month(), 1)) c->showMonth(day);
        QTest::mouseClick(c->grid(), Qt::LeftButton, {}, c->grid()->mapFrom(c, c->centreOf(day)));
    }
    // The focus widget is looked up at each press, so something must hold the focus.
    void key(Qt::Key k) { QTest::keyClick(QApplication::focusWidget(), k); }

    QWidget window;
    // Both bounds can be chosen themselves.
    const QDate first{2025, 3, 17};
    const QDate last{2026, 3, 16};
};

}  // namespace

TEST_F(DatePickerTest, ADayByKeysOrAClickWithinTheBounds) {
    QFuture<std::optional<QDate>> f = pickDate(&window, first, last, QDate(2026, 3, 2));
    ASSERT_NE(calendar(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), calendar()->grid());  // the keyboard is on the days at once
    EXPECT_EQ(calendar()->selected(), QDate(2026, 3, 2));
    EXPECT_EQ(note(), QStringLiteral("Days from Mar 17, 2025 to Mar 16, 2026"));
    // Right goes from March 2 to 3 and Down adds a week, which makes the 10th that Return picks.
    key(Qt::Key_Right);
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    ASSERT_TRUE(finished(f));
    EXPECT_EQ(f.result(), std::optional<QDate>(QDate(2026, 3, 10)));
    EXPECT_EQ(sheet(), nullptr);

    // A day after the last one takes no tap; a day within closes the sheet with it.
    f = pickDate(&window, first, last, QDate(2026, 3, 2));
    clickDay(QDate(2026, 3, 20));
    EXPECT_FALSE(f.isFinished());
    clickDay(QDate(2026, 3, 5));
    ASSERT_TRUE(finished(f));
    EXPECT_EQ(f.result(), std::optional<QDate>(QDate(2026, 3, 5)));
}

TEST_F(DatePickerTest, AnInitialDayOutsideTheBoundsOpensOnTheNearerEnd) {
    struct Case {
        QDate initial;
        QDate opens;
    };
    const Case cases[] = {
        {QDate(2023, 6, 1), first},      // an expense older than the earliest day
        {QDate(2025, 3, 16), first},
        {QDate(2026, 3, 17), last},      // an offer that ended... after the last day
        {QDate(2030, 1, 1), last},
        {QDate(2025, 8, 15), QDate(2025, 8, 15)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.initial.toString(Qt::ISODate).toStdString());
        // Each pass must finish its sheet before the next opens, because calendar() looks in the
        // topmost overlay.
        QFuture<std::optional<QDate>> f = pickDate(&window, first, last, k.initial);
        ASSERT_NE(calendar(), nullptr);
        EXPECT_EQ(calendar()->current(), k.opens);
        EXPECT_EQ(calendar()->shownMonth(), QDate(k.opens.year(), k.opens.month(), 1));
        // Nothing has moved, so Enter picks the day the sheet opened on: a day before the first
        // bound gives the first bound, and August 15, which lies inside, stays as it is.
        key(Qt::Key_Enter);
        ASSERT_TRUE(finished(f));
        EXPECT_EQ(f.result(), std::optional<QDate>(k.opens));
    }
}

TEST_F(DatePickerTest, EscapeOrATapOutsideGivesNone) {
    for (const bool escape : {true, false}) {
        QFuture<std::optional<QDate>> f = pickDate(&window, first, last, last);
        key(Qt::Key_Left);  // moved, not picked
        if (escape)
            key(Qt::Key_Escape);
        else
            QTest::mouseClick(sheet(), Qt::LeftButton, {}, QPoint(5, 5));
        ASSERT_TRUE(finished(f));
        EXPECT_EQ(f.result(), std::nullopt);
        EXPECT_EQ(sheet(), nullptr);
    }
    QFuture<std::optional<DateRange>> r = pickDateRange(&window, first, last, std::nullopt);
    clickDay(QDate(2026, 3, 1));  // the start only
    key(Qt::Key_Escape);
    ASSERT_TRUE(finished(r));
    EXPECT_EQ(r.result(), std::nullopt);
}

// The range is half-open: from is midnight of the first day and to is midnight after the last.
// Choosing March 10 and then March 3 gives March 3 to March 11, and lastDayOf turns that end back
// into March 10.
TEST_F(DatePickerTest, ARangeRunsFromTheStartsMidnightToTheOneAfterTheEnd) {
    QFuture<std::optional<DateRange>> f = pickDateRange(&window, first, last, std::nullopt);
    EXPECT_EQ(note(), QStringLiteral("Click the first day, then the last"));
    clickDay(QDate(2026, 3, 10));
    EXPECT_EQ(note(), QStringLiteral("From Mar 10, 2026 · now click the last day"));
    EXPECT_FALSE(f.isFinished());
    clickDay(QDate(2026, 3, 3));  // earlier: the two swap
    ASSERT_TRUE(finished(f));
    ASSERT_TRUE(f.result());
    EXPECT_EQ(f.result()->from, QDateTime(QDate(2026, 3, 3), QTime(0, 0)));
    EXPECT_EQ(f.result()->to, QDateTime(QDate(2026, 3, 11), QTime(0, 0)));
    EXPECT_EQ(lastDayOf(*f.result()), QDate(2026, 3, 10));

    // The range shown again, by keys: one day is a range too.
    f = pickDateRange(&window, first, last, DateRange{QDate(2026, 3, 3).startOfDay(), QDate(2026, 3, 11).startOfDay()});
    EXPECT_EQ(calendar()->rangeStart(), QDate(2026, 3, 3));
    EXPECT_EQ(calendar()->rangeEnd(), QDate(2026, 3, 10));
    // The first Return takes March 3 as the start and the second takes the same day as the end, so
    // to becomes March 4.
    key(Qt::Key_Return);
    key(Qt::Key_Return);
    ASSERT_TRUE(finished(f));
    ASSERT_TRUE(f.result());
    EXPECT_EQ(f.result()->from, QDateTime(QDate(2026, 3, 3), QTime(0, 0)));
    EXPECT_EQ(f.result()->to, QDateTime(QDate(2026, 3, 4), QTime(0, 0)));

    // A range reaching past the bounds is shown held within them; the end never passes them.
    f = pickDateRange(&window, first, last, DateRange{QDate(2025, 1, 1).startOfDay(), QDate(2027, 1, 1).startOfDay()});
    EXPECT_EQ(calendar()->rangeStart(), first);
    EXPECT_EQ(calendar()->rangeEnd(), last);
    // Return starts the range on the first bound, March 17, 2025, and PageDown moves one month on,
    // so the second Return ends it on April 17.
    key(Qt::Key_Return);
    key(Qt::Key_PageDown);
    key(Qt::Key_Return);
    ASSERT_TRUE(finished(f));
    ASSERT_TRUE(f.result());
    EXPECT_EQ(lastDayOf(*f.result()), QDate(2025, 4, 17));
}

TEST_F(DatePickerTest, ScreensAskThroughTheProviderAndTestsScriptTheAnswers) {
    QTemporaryDir dir;
    // Without an override the provider gives the picker that opens real sheets. The temporary
    // container lives until the comparison is done, so the pointer is still valid there.
    EXPECT_NE(dynamic_cast<SheetDatePicker*>(&ProviderContainer(dir.path()).read(datePickerProvider)), nullptr);
    ProviderContainer container(dir.path());
    // Shared with the override, so the test can script answers and read the recorded questions
    // while the container hands out the same object.
    auto scripted = std::make_shared<ScriptedDatePicker>();
    container.overrideProvider<DatePicker>(datePickerProvider, [scripted](ProviderContainer&) { return scripted; });
    // One answer for two questions: the first call uses it up and the second gets nullopt.
    scripted->answerDay(QDate(2026, 1, 5));
    DatePicker& picker = container.read(datePickerProvider);
    QFuture<std::optional<QDate>> a = picker.pickDate(&window, first, last, QDate(2026, 1, 1));
    QFuture<std::optional<QDate>> b = picker.pickDate(&window, first, last, QDate(2026, 1, 1));
    EXPECT_EQ(a.result(), std::optional<QDate>(QDate(2026, 1, 5)));
    EXPECT_EQ(b.result(), std::nullopt);  // nothing scripted: the sheet was closed
    ASSERT_EQ(scripted->asked().size(), 2);
    EXPECT_EQ(scripted->asked()[0].first, first);
    EXPECT_EQ(scripted->asked()[0].initialDay, QDate(2026, 1, 1));
    EXPECT_EQ(sheet(), nullptr);
}

// The two sheets at both widths in light and dark.
class DateSheetShots : public KitTest, public ::testing::WithParamInterface<std::tuple<bool, int>> {};

// Saves a picture of each sheet and checks its size, its place in the window and the colour of a
// chosen day. The dates follow the real current day, so they are worked out to hold on any day of
// the month.
TEST_P(DateSheetShots, DrawTheMonthWithTheChosenDays) {
    const auto [dark, width] = GetParam();
    // The theme is set before the window and sheets are built, and the colours compared below are
    // read after it.
    ZTheme::instance()->apply(dark ? ZColors::tealDark() : ZColors::tealLight(), false);
    const ZColors& c = ZTheme::colors();
    QWidget window;
    window.resize(width, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QDate today = QDate::currentDate();
    for (const bool range : {false, true}) {
        QFuture<std::optional<QDate>> day;
        QFuture<std::optional<DateRange>> span;
        QDate chosen;
        if (range) {
            const QDate start(today.year(), today.month(), 1);
            chosen = start;
            // The end is exclusive, so on the 15th the range covers the 1st to the 14th. On the
            // 1st today equals the start and would leave it empty; the later of the two dates
            // keeps one day in it.
            span = pickDateRange(&window, QDate(2024, 1, 1), today,
                                 DateRange{start.startOfDay(), std::max(start.addDays(1), today).startOfDay()});
        } else {
            // Goes back three days but never into the previous month: the 15th gives the 12th, the
            // 2nd gives the 1st, and the 1st stays.
            chosen = today.addDays(-std::min(3, today.day() - 1));
            day = pickDate(&window, today.addDays(-365), today, chosen);
        }
        QWidget* overlay = ZFeedback::topOverlay(&window);
        ASSERT_NE(overlay, nullptr);
        // Lets pending events run before the sheet is measured and grabbed.
        QTest::qWait(20);
        auto* cal = overlay->findChild<ZCalendar*>();
        QWidget* panel = overlay->findChild<QWidget*>(QStringLiteral("zPanel"));
        ASSERT_TRUE(cal && panel);
        // A full-width sheet when narrow, 640 px wide when wide, and the whole month in it.
        EXPECT_EQ(panel->width(), std::min(width, 640));
        EXPECT_GE(panel->height(), cal->heightForWidth(cal->width()));
        const QRect inWindow(cal->mapTo(&window, QPoint(0, 0)), cal->size());
        EXPECT_TRUE(window.rect().contains(inWindow));
        const QString name = QStringLiteral("date_sheet_%1_%2_%3").arg(range ? "range" : "day").arg(width).arg(dark ? "dark" : "light");
        const QImage shot = window.grab().toImage();
        shot.save(screenshotPath(name + QStringLiteral(".png")));
        // The sample point lies 12 px left of the day's centre, in window coordinates.
        const QPoint at = cal->mapTo(&window, cal->centreOf(chosen) + QPoint(-12, 0));
        // The grabbed image counts device pixels, so the point is scaled: at a ratio of 2, (100,
        // 50) is read at (200, 100).
        EXPECT_EQ(shot.pixelColor(at * shot.devicePixelRatio()), c.brand) << name.toStdString();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        // The overlay must be gone before the next pass, which takes the topmost one as its own.
        ASSERT_TRUE(QTest::qWaitFor([&] { return ZFeedback::topOverlay(&window) == nullptr; }, kHungWaitMs));
    }
}

// Two themes by two widths make four tests. The suffixes, such as Light420 or Dark1400, have to be
// unique and use only characters that GoogleTest allows in names.
INSTANTIATE_TEST_SUITE_P(LightAndDark, DateSheetShots, ::testing::Combine(::testing::Bool(), ::testing::Values(420, 1400)),
                         [](const ::testing::TestParamInfo<DateSheetShots::ParamType>& info) {
                             return std::string(std::get<0>(info.param) ? "Dark" : "Light") +
                                    std::to_string(std::get<1>(info.param));
                         });
