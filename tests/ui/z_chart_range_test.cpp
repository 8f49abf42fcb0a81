/*
 * Checks how a range of dates is cut into chart bars and how those bars are worded. The first test
 * takes ranges on both sides of each change of step and follows the bars from end to end; the
 * second builds periods by hand and compares their axis labels, full names and heading.
 */
#include "ui/components/z_chart_range.h"

#include <gtest/gtest.h>

namespace {

using ZChartRange::Step;

// A range runs by day up to 31 days, by week up to 26 weeks, by month beyond; its bars cover
// every day once, in order, with nothing outside.
TEST(ZChartRange, StepsAndPeriodsCoverTheRangeOnce) {
    // From 1 September 2024, 32 days make four whole weeks and one of 4 days: 5 bars. 183 days end
    // on 2 March 2025 and touch 7 months; 731 end on 1 September 2026, a 25th month with one day
    // in it.
    const QDate first(2024, 9, 1);
    const struct {
        int days;
        Step step;
        qsizetype bars;
    } cases[] = {
        {1, Step::day, 1}, {31, Step::day, 31}, {32, Step::week, 5}, {182, Step::week, 26}, {183, Step::month, 7},
        {731, Step::month, 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.days);
        const QDate last = first.addDays(c.days - 1);
        EXPECT_EQ(ZChartRange::stepFor(first, last), c.step);
        const QList<ZChartRange::Period> bars = ZChartRange::periods(first, last);
        ASSERT_EQ(bars.size(), c.bars);
        EXPECT_EQ(bars.first().first, first);
        EXPECT_EQ(bars.last().last, last);
        // Each bar starts the day after the one before ends, which rules out both gaps and
        // overlaps.
        for (qsizetype i = 1; i < bars.size(); ++i) EXPECT_EQ(bars[i - 1].last.addDays(1), bars[i].first);
        EXPECT_EQ(ZChartRange::indexOf(bars, first), 0);
        EXPECT_EQ(ZChartRange::indexOf(bars, last), bars.size() - 1);
        EXPECT_EQ(ZChartRange::indexOf(bars, first.addDays(-1)), -1);
        EXPECT_EQ(ZChartRange::indexOf(bars, last.addDays(1)), -1);
    }
    // A range that ends before it starts, or that has an invalid date, gives no bars.
    EXPECT_TRUE(ZChartRange::periods(first, first.addDays(-1)).isEmpty());
    EXPECT_TRUE(ZChartRange::periods(QDate(), first).isEmpty());
}

// The flag passed to label adds the year. A whole week or month has a name of its own, while one
// cut short, such as 16 to 17 December, is named by its two ends.
TEST(ZChartRange, LabelsAndNamesSayWhichPeriod) {
    using P = ZChartRange::Period;
    EXPECT_EQ(ZChartRange::label(P{QDate(2025, 1, 5), QDate(2025, 1, 5), Step::day}, false), "05");
    EXPECT_EQ(ZChartRange::name(P{QDate(2025, 1, 5), QDate(2025, 1, 5), Step::day}), "2025-01-05");
    EXPECT_EQ(ZChartRange::label(P{QDate(2024, 9, 2), QDate(2024, 9, 8), Step::week}, false), "2 Sep");
    EXPECT_EQ(ZChartRange::name(P{QDate(2024, 9, 2), QDate(2024, 9, 8), Step::week}), "Week of 2 Sep");
    EXPECT_EQ(ZChartRange::name(P{QDate(2024, 12, 16), QDate(2024, 12, 17), Step::week}), "16 Dec – 17 Dec");
    EXPECT_EQ(ZChartRange::label(P{QDate(2024, 9, 1), QDate(2024, 9, 30), Step::month}, false), "Sep");
    EXPECT_EQ(ZChartRange::label(P{QDate(2025, 1, 1), QDate(2025, 1, 31), Step::month}, true), "Jan '25");
    EXPECT_EQ(ZChartRange::name(P{QDate(2024, 9, 1), QDate(2024, 9, 30), Step::month}), "September 2024");
    EXPECT_EQ(ZChartRange::name(P{QDate(2024, 12, 1), QDate(2024, 12, 17), Step::month}), "1 Dec – 17 Dec 2024");
    EXPECT_EQ(ZChartRange::heading(Step::week), "By week");
}

}  // namespace
