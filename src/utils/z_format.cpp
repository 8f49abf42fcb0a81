/*
 * Turns amounts, dates and names into the text a person reads. An amount first passes finiteOrZero
 * and is then rounded as an absolute value by roundedAbs; the caller puts the sign in front
 * itself, so rounding and grouping meet nothing but digits and a point. The QDateTime forms of
 * date(), dateShort(), monthYear() and iso() hand their day to the QDate overload, which holds the
 * layout. Nothing is kept between calls except constants.
 */
#include "utils/z_format.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace {

const QString kRupee = QStringLiteral("\u20B9");
const QString kNone = QStringLiteral("\u2014");

constexpr std::array<const char*, 12> kMonthShort = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 12> kMonthLong = {
    "January", "February", "March", "April", "May", "June",
    "July", "August", "September", "October", "November", "December"};

// The cap keeps toFixed within its buffer: a tie asks for one more place, so the longest text is
// 309 digits, the point and 18 decimals, 328 of 400 characters.
constexpr int kMaxDecimals = 17;

double finiteOrZero(double v) { return std::isfinite(v) ? v : 0.0; }

// Expects a non-negative finite value. to_chars ignores the locale, so the separator is a point on
// any computer, and it writes no terminating zero, so the length comes from res.ptr.
std::string toFixed(double a, int decimals) {
    // 309 integer digits at most, the point and the decimals.
    std::array<char, 400> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), a, std::chars_format::fixed, decimals);
    return std::string(buf.data(), res.ptr);
}

// Decimal text of a non-negative finite value with exactly `decimals` places. A tie
// (the exact value lies halfway between two candidates) exists only when the value is
// an odd multiple of 2^-(decimals+1); to_chars settles every other case exactly, and a
// tie is rounded up (away from zero) by hand.
std::string roundedAbs(double a, int decimals) {
    // Scaling by a power of two is exact, so the test is too: 0.125 at 2 decimals becomes 0.125 *
    // 8 = 1, odd, a tie, while 0.13 becomes about 1.04 and is none. A huge value may overflow to
    // infinity here; isfinite sends it down the plain path, as it has no fraction to round.
    const double scaled = std::ldexp(a, decimals + 1);
    const bool tie = std::isfinite(scaled) && scaled == std::floor(scaled) && std::fmod(scaled, 2.0) == 1.0;
    if (!tie) return toFixed(a, decimals);

    // Dropping the 5 truncates, and the loop then adds one to the last kept digit: "0.125",
    // "0.12", "0.13".
    std::string s = toFixed(a, decimals + 1);  // exact, ends in '5'
    s.pop_back();
    // With no decimals the point is now last and must go as well: 2.5 runs "2.5", "2.", "2" and
    // ends as "3".
    if (!s.empty() && s.back() == '.') s.pop_back();
    int i = int(s.size()) - 1;
    for (; i >= 0; --i) {
        if (s[size_t(i)] == '.') continue;
        if (s[size_t(i)] == '9') {
            s[size_t(i)] = '0';
            continue;
        }
        ++s[size_t(i)];
        break;
    }
    // Running off the front means that each digit was a 9 and is now 0, so the number grows by one
    // digit: 9.5 at no decimals goes "9", "0", "10".
    if (i < 0) s.insert(s.begin(), '1');
    return s;
}

// Splits "12345.67" into its grouped whole part and ".67".
QString groupedNumber(const std::string& plain) {
    // Without a point, find gives npos and substr(0, npos) is the whole text.
    const auto point = plain.find('.');
    const QString whole = QString::fromLatin1(plain.substr(0, point));
    const QString rest = point == std::string::npos ? QString() : QString::fromLatin1(plain.substr(point));
    return ZFormat::group(whole) + rest;
}

bool isWhole(double a) { return a == std::floor(a); }

// First user-perceived character of `text` from `start` on (a base character with its
// combining marks, never half a surrogate pair).
QString firstGrapheme(const QString& text, qsizetype start = 0) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(start);
    // toNextBoundary gives -1 when no boundary follows; the rest of the text is taken then.
    const qsizetype end = finder.toNextBoundary();
    return text.mid(start, (end < 0 ? text.size() : end) - start);
}

// An unpaired surrogate comes back as its own value, for which codePointLength gives 1, so a scan
// that steps by that length still moves on through broken text.
char32_t codePointAt(const QString& text, qsizetype i) {
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, text.at(i + 1));
    return c.unicode();
}

qsizetype codePointLength(char32_t cp) { return QChar::requiresSurrogates(cp) ? 2 : 1; }

}  // namespace

QString ZFormat::group(const QString& digits) {
    if (digits.size() <= 3) return digits;
    QString out = digits.right(3);
    qsizetype end = digits.size() - 3;
    // Works leftwards from the last three digits: for 123456, out starts as "456", end 3 adds
    // "23," and end 1 adds "1,". The max() lets the leading group hold a single digit.
    while (end > 0) {
        const qsizetype start = std::max<qsizetype>(0, end - 2);
        out.prepend(digits.mid(start, end - start) + QLatin1Char(','));
        end = start;
    }
    return out;
}

QString ZFormat::fixed(double value, int decimals) {
    QByteArray text;
    appendFixed(text, value, decimals);
    return QString::fromLatin1(text);
}

void ZFormat::appendFixed(QByteArray& out, double value, int decimals) {
    const double v = finiteOrZero(value);
    // Minus zero fails this test and fabs clears its sign, so it is written as plain zero. The
    // value before rounding decides: -0.001 at 2 decimals gives "-0.00".
    if (v < 0) out += '-';
    const std::string digits = roundedAbs(std::fabs(v), std::clamp(decimals, 0, kMaxDecimals));
    out.append(digits.data(), qsizetype(digits.size()));
}

QString ZFormat::money(std::optional<double> value, bool decimals, bool sign) {
    const double v = finiteOrZero(value.value_or(0.0));
    const QString signText = v < 0 ? QStringLiteral("-") : (sign && v > 0 ? QStringLiteral("+") : QString());
    return signText + kRupee + groupedNumber(roundedAbs(std::fabs(v), decimals ? 2 : 0));
}

QString ZFormat::moneyShort(std::optional<double> value) { return money(value, false); }

QString ZFormat::moneyCompact(double value) {
    const double v = finiteOrZero(value);
    const double a = std::fabs(v);
    struct Step {
        double unit;
        const char* suffix;
    };
    static constexpr Step steps[] = {{1e7, "Cr"}, {1e5, "L"}, {1e3, "K"}};
    // The units must stay ordered from largest to smallest, as the first match wins: 1,25,000
    // misses Cr and takes L, and its 1.25 is a tie that rounds up to "₹1.3L".
    for (const Step& s : steps) {
        if (a >= s.unit) {
            return (v < 0 ? QStringLiteral("-") : QString()) + kRupee +
                   QString::fromLatin1(roundedAbs(a / s.unit, 1)) + QLatin1String(s.suffix);
        }
    }
    return moneyShort(v);
}

QString ZFormat::number(double value) {
    const double v = finiteOrZero(value);
    const double a = std::fabs(v);
    const QString signText = v < 0 ? QStringLiteral("-") : QString();
    // Wholeness is tested before rounding, so 1234.999 goes on to the next line and reads
    // "1235.00", ungrouped.
    if (isWhole(a)) return signText + group(QString::fromLatin1(roundedAbs(a, 0)));
    return signText + QString::fromLatin1(roundedAbs(a, 2));
}

QString ZFormat::plural(double n, const QString& one, const QString& many) {
    if (n == 1) return one;
    return many.isEmpty() ? one + u's' : many;
}

QString ZFormat::listed(const QStringList& items) {
    // value(0) gives the empty text for an empty list, where last() below needs at least one item.
    if (items.size() < 2) return items.value(0);
    return items.first(items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + items.last();
}

QString ZFormat::count(double n, const QString& one, const QString& many) {
    return number(n) + u' ' + plural(n, one, many);
}

QString ZFormat::input(std::optional<double> value) {
    const double v = finiteOrZero(value.value_or(0.0));
    const double a = std::fabs(v);
    if (isWhole(a)) return (v < 0 ? QStringLiteral("-") : QString()) + QString::fromLatin1(roundedAbs(a, 0));

    // Rounds to text and reads that back, so that the result can be printed without padding: 1.5
    // goes "1.500", 1.5, "1.5", while 1.9996 goes "2.000", 2 and leaves as "2.0".
    const std::string rounded = roundedAbs(a, 3);
    double r = 0.0;
    std::from_chars(rounded.data(), rounded.data() + rounded.size(), r);
    // A value that rounds to zero is written without a minus: "-0.0" is no use in a field.
    const QString signText = v < 0 && r != 0.0 ? QStringLiteral("-") : QString();
    if (isWhole(r)) return signText + QString::fromLatin1(roundedAbs(r, 0)) + QStringLiteral(".0");

    std::array<char, 400> buf{};
    // Without a precision, to_chars writes the fewest digits that read back as r; the fixed format
    // keeps exponents out of the field.
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), r, std::chars_format::fixed);
    return signText + QString::fromLatin1(buf.data(), res.ptr - buf.data());
}

// The day is the one in the time zone that the value itself carries; nothing is converted to local
// time here.
QString ZFormat::date(const std::optional<QDateTime>& value) {
    return value && value->isValid() ? date(value->date()) : kNone;
}

QString ZFormat::date(QDate value) {
    if (!value.isValid()) return kNone;
    return QStringLiteral("%1 %2, %3")
        .arg(QLatin1String(kMonthShort[size_t(value.month() - 1)]))
        .arg(value.day())
        .arg(value.year());
}

QString ZFormat::dateShort(const std::optional<QDateTime>& value) {
    return value && value->isValid() ? dateShort(value->date()) : kNone;
}

QString ZFormat::dateShort(QDate value) {
    if (!value.isValid()) return kNone;
    return QStringLiteral("%1 %2").arg(value.day()).arg(QLatin1String(kMonthShort[size_t(value.month() - 1)]));
}

QString ZFormat::monthYear(const QDateTime& value) { return monthYear(value.date()); }

QString ZFormat::monthYear(QDate value) {
    // Unlike date(), an invalid day gives the empty text and not the dash.
    if (!value.isValid()) return QString();
    return QStringLiteral("%1 %2").arg(QLatin1String(kMonthLong[size_t(value.month() - 1)])).arg(value.year());
}

QString ZFormat::iso(const QDateTime& value) { return iso(value.date()); }

// The zero padding makes the keys of four-digit years sort as text in date order.
QString ZFormat::iso(QDate value) {
    if (!value.isValid()) return QString();
    return QStringLiteral("%1-%2-%3")
        .arg(value.year(), 4, 10, QLatin1Char('0'))
        .arg(value.month(), 2, 10, QLatin1Char('0'))
        .arg(value.day(), 2, 10, QLatin1Char('0'));
}

QString ZFormat::time(const QDateTime& value) {
    if (!value.isValid()) return QString();
    const QTime t = value.time();
    // Hours 0 and 12 both leave remainder 0 and show as 12: 0:05 is "12:05 AM", 12:05 is "12:05
    // PM", and 13 becomes 1.
    const int hour12 = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(hour12)
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.hour() < 12 ? QLatin1String("AM") : QLatin1String("PM"));
}

QString ZFormat::dateTime(const std::optional<QDateTime>& value) {
    // Checked before date() does so again, because *value below needs a value to exist and an
    // invalid one would leave a dash followed by a dangling separator.
    if (!value || !value->isValid()) return kNone;
    return date(value) + QStringLiteral(" · ") + time(*value);
}

QString ZFormat::dateTimeShort(const std::optional<QDateTime>& value) {
    if (!value || !value->isValid()) return kNone;
    return dateShort(value) + QStringLiteral(" · ") + time(*value);
}

QString ZFormat::perUnit(const QString& unit) {
    // The match is exact, so "PC" is not taken for pieces and gives "/PC".
    const bool piece = unit.isEmpty() || unit == QLatin1String("pc");
    return piece ? QStringLiteral(" each") : QString(QLatin1Char('/') + unit);
}

QString ZFormat::unitPrice(double price, const QString& unit) { return money(price) + perUnit(unit); }

QString ZFormat::timeAgo(const std::optional<QDateTime>& value, const QDateTime& now) {
    if (!value || !value->isValid()) return QString();
    const qint64 elapsed = value->msecsTo(now);
    constexpr qint64 minute = 60 * 1000, hour = 60 * minute, day = 24 * hour;
    // Must come before the other tests: a negative span is also below one minute and would read
    // "Just now".
    if (elapsed < 0) return date(value);
    if (elapsed < minute) return QStringLiteral("Just now");
    // Division cuts off the remainder, so 119 seconds reads "1m ago"; in the same way 47 hours
    // make one day, "Yesterday".
    if (elapsed < hour) return QStringLiteral("%1m ago").arg(elapsed / minute);
    if (elapsed < day) return QStringLiteral("%1h ago").arg(elapsed / hour);
    const qint64 days = elapsed / day;
    if (days == 1) return QStringLiteral("Yesterday");
    if (days < 7) return QStringLiteral("%1d ago").arg(days);
    return date(value);
}

QString ZFormat::greeting(const QDateTime& now) {
    const int h = now.time().hour();
    if (h < 12) return QStringLiteral("Good morning");
    if (h < 17) return QStringLiteral("Good afternoon");
    return QStringLiteral("Good evening");
}

QString ZFormat::possessive(const QString& name) {
    const bool endsInS = name.endsWith(u's', Qt::CaseInsensitive);
    return name + (endsInS ? QStringLiteral("'") : QStringLiteral("'s"));
}

QString ZFormat::initials(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return QStringLiteral("?");

    const qsizetype n = trimmed.size();
    const auto cp = [&](qsizetype i) { return codePointAt(trimmed, i); };
    const auto next = [&](qsizetype i) { return i + codePointLength(cp(i)); };
    const auto alnum = [](char32_t c) { return QChar::isLetter(c) || QChar::isDigit(c); };

    // Each word gives at most one letter, its first letter or digit if that is a letter. In "#1
    // Stores" the scan passes "#" and stops at "1", so that word gives nothing and "S" comes from
    // the next. Stopping at digits also keeps "1st" from giving its "s".
    QStringList picked;
    qsizetype i = 0;
    while (i < n && picked.size() < 2) {
        while (i < n && QChar::isSpace(cp(i))) i = next(i);
        // Leading characters that are neither letters nor digits do not count.
        while (i < n && !QChar::isSpace(cp(i)) && !alnum(cp(i))) i = next(i);
        if (i < n && QChar::isLetter(cp(i))) picked << firstGrapheme(trimmed, i);
        while (i < n && !QChar::isSpace(cp(i))) i = next(i);
    }
    // When no word gave a letter, as in "123", the first character stands in; there is one because
    // trimmed is not empty here.
    const QString out = picked.isEmpty() ? firstGrapheme(trimmed) : picked.join(QString());
    return out.toUpper();
}
