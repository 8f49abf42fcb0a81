/*
 * Reads expiry dates from typed or stored text, writes the stored form and places a date against
 * today. Typed text is tried against three anchored patterns, and the numbers captured go through
 * exactDate, or for a month and year through the last day of that month. Stored text takes a quick
 * digit path first and falls back to the year-first pattern, then to a full date-time.
 */
#include "data/models/expiry_dates.h"

#include "utils/iso_time.h"

#include <QRegularExpression>

namespace {

// ASCII digits only: a typed date never takes other scripts' digits.
const QRegularExpression& yearFirstForm() {
    static const QRegularExpression re(QStringLiteral("^([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})$"));
    return re;
}

// The year has two or four digits, so 15/08/027 fits no form. The two separators need not match:
// 15/08-27 is read too.
const QRegularExpression& dayFirstForm() {
    static const QRegularExpression re(
        QStringLiteral("^([0-9]{1,2})[/.\\-]([0-9]{1,2})[/.\\-]([0-9]{2}|[0-9]{4})$"));
    return re;
}

const QRegularExpression& monthYearForm() {
    static const QRegularExpression re(QStringLiteral("^([0-9]{1,2})[/.\\-]([0-9]{2}|[0-9]{4})$"));
    return re;
}

// Counts digits rather than testing the value: "27" gives 2027, while "0027" stays the year 27.
int expiryYear(QStringView digits) {
    const int value = digits.toInt();
    return digits.size() == 2 ? 2000 + value : value;
}

// The date of exactly that year, month and day; none when it does not exist.
std::optional<QDate> exactDate(int year, int month, int day) {
    if (month < 1 || month > 12 || day < 1) return std::nullopt;
    const QDate date(year, month, day);
    if (!date.isValid()) return std::nullopt;
    return date;
}

}  // namespace

std::optional<QDate> ExpiryDates::parse(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    // Once a shape fits, its answer is final: 2027-02-30 gives none and is not tried as another
    // form.
    if (const auto m = yearFirstForm().match(t); m.hasMatch())
        return exactDate(m.capturedView(1).toInt(), m.capturedView(2).toInt(), m.capturedView(3).toInt());
    if (const auto m = dayFirstForm().match(t); m.hasMatch())
        return exactDate(expiryYear(m.capturedView(3)), m.capturedView(2).toInt(), m.capturedView(1).toInt());
    if (const auto m = monthYearForm().match(t); m.hasMatch()) {
        const int month = m.capturedView(1).toInt();
        if (month < 1 || month > 12) return std::nullopt;
        const QDate first(expiryYear(m.capturedView(2)), month, 1);
        if (!first.isValid()) return std::nullopt;
        // Stepping back from the first of the next month handles every month length: 02/28 goes to
        // 1 March 2028, then to 29 February.
        return first.addMonths(1).addDays(-1);
    }
    return std::nullopt;
}

QString ExpiryDates::iso(const QDate& date) {
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

std::optional<QDate> ExpiryDates::fromStored(const QString& text) {
    const QString t = text.trimmed();
    // "yyyy-MM-dd", as stored, without the expression: the lists read thousands.
    if (const char16_t* c = QStringView(t).utf16(); t.size() == 10 && c[4] == u'-' && c[7] == u'-') {
        int digits[8];
        int n = 0;
        for (const int i : {0, 1, 2, 3, 5, 6, 8, 9})
            if (c[i] >= u'0' && c[i] <= u'9') digits[n++] = c[i] - u'0';
        // A non-digit leaves n below 8 and digits partly unset, so the text goes on to the slower
        // readers.
        if (n == 8)
            return exactDate(digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3], digits[4] * 10 + digits[5],
                             digits[6] * 10 + digits[7]);
    }
    if (const auto m = yearFirstForm().match(t); m.hasMatch())
        return exactDate(m.capturedView(1).toInt(), m.capturedView(2).toInt(), m.capturedView(3).toInt());
    if (const auto time = parseIso(t)) return time->date();
    return std::nullopt;
}

ExpiryState ExpiryDates::state(const std::optional<QDate>& expiry, const QDate& today, int alertDays) {
    if (!expiry) return ExpiryState::noDate;
    if (*expiry < today) return ExpiryState::expired;
    // With today 10 August and alertDays 30, 9 September is still soon and 10 September is later.
    if (*expiry > today.addDays(alertDays)) return ExpiryState::later;
    return ExpiryState::soon;
}

qint64 ExpiryDates::daysLeft(const QDate& expiry, const QDate& today) { return today.daysTo(expiry); }
