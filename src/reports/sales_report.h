#pragma once

#include "data/models/sale.h"
#include "data/models/sales_figures.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

class Executor;

// The pure side of the sales reports: the periods a report covers, their words and file
// names, the CSV file of every bill and the short text summary. Periods count calendar
// days in local time.
namespace SalesReport {

enum class Period { today, week, month, custom };
inline constexpr Period kPeriods[] = {Period::today, Period::week, Period::month, Period::custom};

// A custom range of whole days, both inclusive.
using Days = std::pair<QDate, QDate>;

// From inclusive, to exclusive.
struct Range {
    QDateTime from;
    QDateTime to;
    friend bool operator==(const Range&, const Range&) = default;
};

// The chip's text: "Today", "7 days", "This month", "Custom".
QString chip(Period p);

// Today: today's midnight to the next one. Week: today and the six days before it.
// Month: the 1st of this month to the 1st of the next. Custom: the first day's midnight
// to the midnight after the last day (today while no range is set).
Range range(Period p, const QDateTime& now, const std::optional<Days>& custom = std::nullopt);

// "Today, Jan 5, 2025", "Last 7 days", "January 2025", "5 Jan – Jan 12, 2025"
// ("Custom" while no range is set).
QString label(Period p, const QDateTime& now, const std::optional<Days>& custom = std::nullopt);

// The dates of a range for file names: "2025-01-05" for one day, else
// "2024-12-30_to_2025-01-05" (the last day is the one before `to`).
QString fileStem(const Range& r);

// "Sales-<stem>.csv".
QString csvFileName(const Range& r);

// Bills read per page for the CSV file.
inline constexpr int kCsvPage = 5000;

// The bills of the range in pages of kCsvPage, newest first (created time, then id,
// descending), cancelled ones included and earlier versions of edited bills left out;
// the page after the last full one is read too, so fn may get an empty last page. Call
// it inside one database task: nothing can be written between the pages, so no bill
// repeats or goes missing.
void eachPage(Executor& ex, const Range& r, const std::function<void(const QList<Sale>&)>& fn);

// The CSV file of every bill of the range: a UTF-8 byte-order mark, the header line and
// one line per bill. Texts that a spreadsheet would run as a formula are kept as text
// with a leading "'".
QByteArray csv(Executor& ex, const Range& r);

// What a report PDF lists: the range's bills and returns (at most `limit` of each) and
// how many bills the range holds.
struct PdfLists {
    QList<Sale> bills;
    QList<SaleReturn> returns;
    qint64 billCount = 0;
};
// Read in one task, so the lists and the count see one state of the shop.
PdfLists pdfLists(Executor& ex, const Range& r, int limit);

// The summary as a short message, each line ended by a line break; an empty business
// name reads "zarvel".
QString text(const PeriodSummary& s, const QString& businessName, const QString& periodLabel);

}  // namespace SalesReport
