#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

// Text formatters for amounts, quantities, dates and times in Indian English style:
// "₹" before amounts, Indian digit grouping (1,23,45,678), English month names and a
// 12-hour clock. Every function is pure; the ones that depend on the present instant
// take it as `now`, defaulting to the local clock.
//
// Rounding to n decimals rounds the exact binary value of the double to the nearest
// n-place decimal, an exact half going away from zero: 0.125 gives 0.13, but 2.675
// gives 2.67 because the double nearest 2.675 lies below it. Values that are not finite
// (NaN, infinities) are shown as 0.
class ZFormat {
public:
    ZFormat() = delete;

    // Groups a string of decimal digits the Indian way: the last 3 digits, then groups
    // of 2 (1234567 -> 12,34,567). Strings of up to 3 characters come back unchanged.
    static QString group(const QString& digits);

    // "₹1,23,456.50"; "-₹75.25"; with `sign` a positive value gets "+". Without
    // `decimals` the value is rounded to whole rupees ("₹1,23,457"). None counts as 0,
    // and zero (also minus zero) never carries a sign. The sign is decided on the value
    // before rounding, so -0.004 gives "-₹0.00".
    static QString money(std::optional<double> value, bool decimals = true, bool sign = false);
    // money() in whole rupees.
    static QString moneyShort(std::optional<double> value);
    // Charts and tiles: "₹1.2Cr", "₹3.5L", "₹12.0K", else moneyShort(). The thresholds
    // apply to the value before it is divided and rounded (99,960 gives "₹100.0K").
    static QString moneyCompact(double value);

    // A whole value as a grouped integer ("15,00,000"); any other with exactly 2
    // decimals and no grouping ("1234.50").
    static QString number(double value);
    // A count and its noun: "1 device", "2 devices", "12,345 bills", "1.50 points"; the
    // noun is singular only for exactly 1, and `many` defaults to `one` with an "s".
    static QString count(double n, const QString& one, const QString& many = {});
    // The noun alone, as count() chooses it, for texts that place the number apart
    // ("1 item is", "2 items are").
    static QString plural(double n, const QString& one, const QString& many = {});
    // Items as a sentence lists them: "a", "a and b", "a, b and c"; "" for none.
    static QString listed(const QStringList& items);
    // The text that prefills an editable number field: "12", "1.5", "0.125"; rounded to
    // 3 decimals, and a value that rounds to a whole number keeps one zero ("2.0").
    static QString input(std::optional<double> value);

    // The value with exactly `decimals` places (0 to 17), a leading "-" when the value is
    // below 0, no grouping: the rounding used by every formatter above.
    static QString fixed(double value, int decimals);
    // The same text appended to a byte buffer, for writers of large files.
    static void appendFixed(QByteArray& out, double value, int decimals);

    // "Jan 5, 2025"; none (or an invalid date) gives "—".
    static QString date(const std::optional<QDateTime>& value);
    static QString date(QDate value);
    // "5 Jan"; none gives "—".
    static QString dateShort(const std::optional<QDateTime>& value);
    static QString dateShort(QDate value);
    // "January 2025".
    static QString monthYear(const QDateTime& value);
    static QString monthYear(QDate value);
    // The day key "2025-01-05".
    static QString iso(const QDateTime& value);
    static QString iso(QDate value);
    // "9:05 AM", "12:00 PM".
    static QString time(const QDateTime& value);
    // A moment on screen, in one of two forms everywhere: "Jan 5, 2025 · 9:05 AM" in page
    // headers and summaries, "5 Jan · 9:05 AM" in lists. None gives "—".
    static QString dateTime(const std::optional<QDateTime>& value);
    static QString dateTimeShort(const std::optional<QDateTime>& value);
    // A unit price: "₹46.00 each" for pieces, "₹58.70/kg" for any other unit; perUnit is
    // the part after the money (" each", "/kg").
    static QString unitPrice(double price, const QString& unit);
    static QString perUnit(const QString& unit);

    // "Just now", "5m ago", "3h ago", "Yesterday", "4d ago", or date() for a future
    // date-time and for 7 days or more; elapsed time counts, not calendar days. None
    // gives the empty text.
    static QString timeAgo(const std::optional<QDateTime>& value,
                           const QDateTime& now = QDateTime::currentDateTime());
    // "Good morning" (0-11 h), "Good afternoon" (12-16 h), "Good evening" (17-23 h).
    static QString greeting(const QDateTime& now = QDateTime::currentDateTime());

    // Up to two upper-cased initials of a name ("city fresh mart" -> "CF",
    // "#1 Stores" -> "S", "123" -> "1", "" -> "?"). Works on whole characters: a
    // surrogate pair or a letter with its combining marks is never split.
    static QString initials(const QString& name);
    // The name with its possessive ending: "Ravi's", and "'" alone after a final s
    // ("Kerala Traders'").
    static QString possessive(const QString& name);
};
