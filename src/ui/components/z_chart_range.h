#pragma once

#include <QDate>
#include <QList>
#include <QString>

// A range of days as the bars of a chart: one bar a day while the days fit a chart, else
// one a week, else one a month, so that a long range keeps one bar per period (empty ones
// included) and its labels say which kind of period a bar is.
namespace ZChartRange {

enum class Step { day, week, month };

inline constexpr qint64 mostDays = 31;   // one bar a day up to a month's days
inline constexpr qint64 mostWeeks = 26;  // one a week up to half a year

// The days of one bar, both inclusive.
struct Period {
    QDate first;
    QDate last;
    Step step = Step::day;
};

// The step for the days first to last (inclusive).
Step stepFor(QDate first, QDate last);
// The bars of first to last: days; weeks of seven days from `first` (the last one may be
// shorter); or calendar months, the first and the last cut to the range. Empty for an
// invalid or reversed range.
QList<Period> periods(QDate first, QDate last);
// The bar that holds `day`, or -1.
qsizetype indexOf(const QList<Period>& periods, QDate day);
// "By day", "By week", "By month".
QString heading(Step step);
// The short text under a bar: the day of the month ("05"), a week's first day ("2 Sep"),
// the month ("Sep", or "Sep '24" when the range runs over more than one year).
QString label(const Period& period, bool years);
// What a selected bar names: the day ("2025-01-05"), "Week of 2 Sep" (a shorter last
// week: "16 Dec – 17 Dec"), the month ("September 2025", or "1 Dec – 17 Dec 2025" for a
// part of one).
QString name(const Period& period);

}  // namespace ZChartRange
