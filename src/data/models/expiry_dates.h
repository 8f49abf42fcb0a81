#pragma once

#include <QDate>
#include <QString>
#include <optional>

// How an expiry date stands against a day.
enum class ExpiryState { noDate, expired, soon, later };

// Expiry dates as a shop owner types them, as rows store them, and against today. All
// comparisons are in calendar days: the time of day never matters.
namespace ExpiryDates {

// Reads a typed expiry date. Three forms, tried in this order (the first whose shape
// fits decides; a date that does not exist gives none):
//   year first   2027-8-5, 2027-08-05
//   day first    15/08/27, 15-08-2027, 15.8.27 (any of / . - between the parts)
//   month, year  08/27, 8/2027: the last day of that month
// A two-digit year is 2000 plus its value. Blanks around the text are ignored.
std::optional<QDate> parse(const QString& text);

// The stored form: "yyyy-MM-dd", the year padded to four digits.
QString iso(const QDate& date);

// Reads a stored expiry: "yyyy-MM-dd", or a date-time whose day is taken; none for
// anything else.
std::optional<QDate> fromStored(const QString& text);

// None: NoDate. Before today: Expired. After today plus alertDays: Later. Otherwise
// (today up to and including the alertDays-th day from today): Soon.
ExpiryState state(const std::optional<QDate>& expiry, const QDate& today, int alertDays);

// Whole calendar days from today to the expiry; negative once it has passed.
qint64 daysLeft(const QDate& expiry, const QDate& today);

}  // namespace ExpiryDates
