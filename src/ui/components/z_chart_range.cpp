/*
 * Cuts an inclusive range of days into chart bars and words them. The length of the range alone
 * picks the step; the bars then follow one another without gaps, in ascending order, which the
 * binary search in indexOf relies on. Each bar carries its step, so the wording functions need no
 * other context.
 */
#include "ui/components/z_chart_range.h"

#include "utils/z_format.h"

#include <algorithm>

namespace ZChartRange {

Step stepFor(QDate first, QDate last) {
    // Both ends count: 1 Jan to 31 Jan is 31 days and stays daily, 32 to 182 days go by week, and
    // 183 or more by month.
    const qint64 days = first.daysTo(last) + 1;
    if (days <= mostDays) return Step::day;
    if (days <= mostWeeks * 7) return Step::week;
    return Step::month;
}

QList<Period> periods(QDate first, QDate last) {
    QList<Period> out;
    if (!first.isValid() || !last.isValid() || first > last) return out;
    const Step step = stepFor(first, last);
    for (QDate at = first; at <= last;) {
        QDate end = at;
        if (step == Step::week) end = at.addDays(6);
        if (step == Step::month) end = QDate(at.year(), at.month(), at.daysInMonth());
        // Only the last bar can pass the range's end. By month, 15 Jan to 20 Aug gives 15–31 Jan,
        // whole months, then 1–20 Aug.
        end = std::min(end, last);
        out.append({at, end, step});
        at = end.addDays(1);
    }
    return out;
}

qsizetype indexOf(const QList<Period>& periods, QDate day) {
    const auto after = std::upper_bound(periods.cbegin(), periods.cend(), day,
                                        [](QDate d, const Period& p) { return d < p.first; });
    // No bar starts on or before the day, or the list is empty; std::prev would then step before
    // the beginning.
    if (after == periods.cbegin()) return -1;
    const auto holder = std::prev(after);
    return day <= holder->last ? holder - periods.cbegin() : -1;
}

QString heading(Step step) {
    switch (step) {
        case Step::day: return QStringLiteral("By day");
        case Step::week: return QStringLiteral("By week");
        case Step::month: return QStringLiteral("By month");
    }
    return {};
}

QString label(const Period& period, bool years) {
    switch (period.step) {
        case Step::day: return QStringLiteral("%1").arg(period.first.day(), 2, 10, QLatin1Char('0'));
        case Step::week: return ZFormat::dateShort(period.first);
        case Step::month: {
            const QString month = ZFormat::date(period.first).left(3);  // "Sep" of "Sep 1, 2025"
            return years ? month + QStringLiteral(" '") + QString::number(period.first.year() % 100).rightJustified(2, u'0')
                         : month;
        }
    }
    return {};
}

QString name(const Period& period) {
    const QString span = ZFormat::dateShort(period.first) + QStringLiteral(" – ") + ZFormat::dateShort(period.last);
    switch (period.step) {
        case Step::day: return ZFormat::iso(period.first);
        // Six days from first to last means a full week of seven.
        case Step::week: return period.first.daysTo(period.last) == 6 ? QStringLiteral("Week of ") + ZFormat::dateShort(period.first) : span;
        case Step::month: {
            const bool whole = period.first.day() == 1 && period.last.day() == period.last.daysInMonth();
            return whole ? ZFormat::monthYear(period.first) : span + u' ' + QString::number(period.first.year());
        }
    }
    return {};
}

}  // namespace ZChartRange
