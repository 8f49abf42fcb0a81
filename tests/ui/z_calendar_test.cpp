/*
 * Drives a calendar widget with key and mouse events and checks the current day, the month shown,
 * the picks it signals and the pixels it paints. The calendar() helper builds each one with a
 * fixed today, bounds and a starting day, shows it and focuses its grid. Keys and day clicks go to
 * the grid, while signals and state are read from the calendar itself. Within a test the steps
 * build on each other, so their order matters.
 */
#include "kit_support.h"
#include "ui/components/z_button.h"
#include "ui/components/z_calendar.h"

#include <QSignalSpy>

namespace {

// The window is the calendar's parent and deletes it, so cal is valid only as long as the window
// lives.
struct Calendar {
    std::unique_ptr<QWidget> window;
    ZCalendar* cal;
};

Calendar calendar(ZCalendar::Mode mode, QDate first, QDate last, QDate current) {
    Calendar c;
    c.window = std::make_unique<QWidget>();
    c.window->resize(420, 420);
    c.cal = new ZCalendar(mode, c.window.get());
    // Today is pinned, so the results do not depend on the date of the run.
    c.cal->setToday(QDate(2026, 3, 16));
    c.cal->setBounds(first, last);
    c.cal->setCurrent(current);
    c.cal->setGeometry(10, 10, 400, c.cal->heightForWidth(400));
    c.window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(c.window.get()));
    c.cal->grid()->setFocus();
    return c;
}

// Taps a day's cell (QTest hands a click to the widget it names, so to the grid).
void clickDay(ZCalendar* cal, QDate day) {
    QTest::mouseClick(cal->grid(), Qt::LeftButton, {}, cal->grid()->mapFrom(cal, cal->centreOf(day)));
}

}  // namespace

TEST_F(KitTest, CalendarKeysMoveTheDayWithinTheBounds) {
    struct Case {
        Qt::Key key;
        QDate expected;
    };
    // From 16 March 2026 with the days from 10 February to 20 April.
    const Case cases[] = {
        {Qt::Key_Right, QDate(2026, 3, 17)},   {Qt::Key_Left, QDate(2026, 3, 16)},
        {Qt::Key_Down, QDate(2026, 3, 23)},    {Qt::Key_Up, QDate(2026, 3, 16)},
        {Qt::Key_End, QDate(2026, 3, 31)},     {Qt::Key_Home, QDate(2026, 3, 1)},
        {Qt::Key_PageUp, QDate(2026, 2, 10)},  // 1 February is before the first day
        {Qt::Key_Home, QDate(2026, 2, 10)},    {Qt::Key_Left, QDate(2026, 2, 10)},
        {Qt::Key_PageDown, QDate(2026, 3, 10)}, {Qt::Key_PageDown, QDate(2026, 4, 10)},
        {Qt::Key_End, QDate(2026, 4, 20)},     {Qt::Key_PageDown, QDate(2026, 4, 20)},
        {Qt::Key_Down, QDate(2026, 4, 20)},
    };
    // Each key starts from the day the one before it left. Page Up from 1 March would give 1
    // February and stops at 10 February; End in April would give the 30th and stops at the 20th.
    Calendar c = calendar(ZCalendar::Mode::day, QDate(2026, 2, 10), QDate(2026, 4, 20), QDate(2026, 3, 16));
    for (const Case& k : cases) {
        QTest::keyClick(c.cal->grid(), k.key);
        EXPECT_EQ(c.cal->current(), k.expected) << QKeySequence(k.key).toString().toStdString();
        EXPECT_EQ(c.cal->shownMonth(), QDate(k.expected.year(), k.expected.month(), 1));
    }
    // The arrows stop at the months the bounds reach.
    EXPECT_FALSE(c.cal->nextButton()->isEnabled());
    EXPECT_TRUE(c.cal->previousButton()->isEnabled());
    // April is shown here, so two presses pass March and reach February, the month of the first
    // day allowed.
    QTest::mouseClick(c.cal->previousButton(), Qt::LeftButton);
    QTest::mouseClick(c.cal->previousButton(), Qt::LeftButton);
    EXPECT_EQ(c.cal->shownMonth(), QDate(2026, 2, 1));
    EXPECT_FALSE(c.cal->previousButton()->isEnabled());
}

TEST_F(KitTest, CalendarPicksADayByClickOrEnterAndFadedDaysTakeNoTap) {
    Calendar c = calendar(ZCalendar::Mode::day, QDate(2026, 2, 10), QDate(2026, 3, 16), QDate(2026, 3, 16));
    QSignalSpy picked(c.cal, &ZCalendar::picked);
    clickDay(c.cal, QDate(2026, 3, 20));  // after the last day
    EXPECT_EQ(picked.size(), 0);
    clickDay(c.cal, QDate(2026, 3, 4));
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked.takeFirst().at(0).toDate(), QDate(2026, 3, 4));
    EXPECT_EQ(c.cal->selected(), QDate(2026, 3, 4));
    // A week up from 4 March is 25 February. Moving there signals nothing; the single pick counted
    // below comes from Return.
    QTest::keyClick(c.cal->grid(), Qt::Key_Up);
    QTest::keyClick(c.cal->grid(), Qt::Key_Return);
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked.takeFirst().at(0).toDate(), QDate(2026, 2, 25));
    // The chosen day is a brand circle; a faded day is not.
    const ZColors& colors = ZTheme::colors();
    const QPoint chosen = c.cal->centreOf(QDate(2026, 2, 25));
    // The two keys take the current day off 25 February, to 16 March (the last day allowed) and
    // then 16 February, and February is shown again. The point taken before is still right, and
    // the brand colour there comes from the selection, not from the current day.
    QTest::keyClick(c.cal->grid(), Qt::Key_PageDown);
    QTest::keyClick(c.cal->grid(), Qt::Key_PageUp);
    EXPECT_EQ(pixel(c.cal, chosen + QPoint(-12, 0)), colors.brand);
}

TEST_F(KitTest, CalendarRangeTakesTheStartThenTheEndSwappedWhenEarlier) {
    Calendar c = calendar(ZCalendar::Mode::range, QDate(2024, 1, 1), QDate(2026, 3, 16), QDate(2026, 3, 16));
    QSignalSpy started(c.cal, &ZCalendar::rangeStarted);
    QSignalSpy picked(c.cal, &ZCalendar::rangePicked);
    clickDay(c.cal, QDate(2026, 3, 12));
    EXPECT_EQ(started.size(), 1);
    EXPECT_TRUE(c.cal->isPickingEnd());
    clickDay(c.cal, QDate(2026, 3, 3));
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked[0].at(0).toDate(), QDate(2026, 3, 3));
    EXPECT_EQ(picked[0].at(1).toDate(), QDate(2026, 3, 12));
    EXPECT_EQ(c.cal->rangeStart(), QDate(2026, 3, 3));
    EXPECT_EQ(c.cal->rangeEnd(), QDate(2026, 3, 12));
    // The days between are on the band; the ends are brand circles.
    const ZColors& colors = ZTheme::colors();
    EXPECT_EQ(pixel(c.cal, c.cal->centreOf(QDate(2026, 3, 8)) + QPoint(0, -14)), colors.brandSoft);
    EXPECT_EQ(pixel(c.cal, c.cal->centreOf(QDate(2026, 3, 3)) + QPoint(-12, 0)), colors.brand);
    // By keys: Enter starts, three days on, Enter ends.
    QTest::keyClick(c.cal->grid(), Qt::Key_Return);
    for (int i = 0; i < 3; ++i) QTest::keyClick(c.cal->grid(), Qt::Key_Right);
    QTest::keyClick(c.cal->grid(), Qt::Key_Enter);
    ASSERT_EQ(picked.size(), 2);
    // The last click left the current day on 3 March, so the new range starts there and three
    // steps right end it on 6 March.
    EXPECT_EQ(picked[1].at(0).toDate(), QDate(2026, 3, 3));
    EXPECT_EQ(picked[1].at(1).toDate(), QDate(2026, 3, 6));
}
