/*
 * Reads and makes 13-digit scale labels: two flag digits, an item code of 4 to 6 digits, a value
 * that fills up to the twelfth digit, and a check digit. Reading passes one validity test before
 * any slicing, so the positions taken afterwards exist and hold digits. Making uses the same
 * layout and clamping, and candidates() offers layouts for a label whose format is not known.
 */
#include "scale/scale_barcode.h"

#include <algorithm>
#include <cmath>

namespace {

bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

bool allAsciiDigits(QStringView s) { return std::all_of(s.begin(), s.end(), isAsciiDigit); }

// The clamp leaves 6 to 4 digits for the value, so the slices in read() stay within the label.
int scaleCodeDigits(const ScaleFormat& f) { return std::clamp(f.codeDigits, 4, 6); }
int scaleDecimals(const ScaleFormat& f) { return std::clamp(f.decimals, 0, 3); }

// 13 ASCII digits, the first 2, the last the check digit of the others.
bool isValidScaleLabel(QStringView s) {
    // The length is tested first, so the indexing stays in bounds, and the digits before
    // checkDigit(), which expects nothing else.
    return s.size() == 13 && s[0] == QLatin1Char('2') && allAsciiDigits(s) &&
           s[12].unicode() - u'0' == ScaleBarcode::checkDigit(s.first(12));
}

}  // namespace

int ScaleBarcode::checkDigit(QStringView digits) {
    int sum = 0;
    int weight = 3;
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        sum += (digits[i].unicode() - u'0') * weight;
        // Switches between 3 and 1. For 210001245500 the weighted sum is 42, so the check digit is
        // 8.
        weight = 4 - weight;
    }
    return ((10 - sum % 10) % 10 + 10) % 10;
}

bool ScaleBarcode::looksLike(const QString& text, const ScaleFormat& format) {
    const QString t = text.trimmed();
    return isValidScaleLabel(t) && t.startsWith(format.flag);
}

std::optional<ScaleLabel> ScaleBarcode::read(const QString& scanned, const ScaleFormat& format) {
    const QString t = scanned.trimmed();
    if (!looksLike(t, format)) return std::nullopt;
    const int codeDigits = scaleCodeDigits(format);
    const int decimals = scaleDecimals(format);
    // The view points into t, which must stay alive and unchanged while it is used.
    const QStringView digits(t);
    // At most 6 digits: the integer is exact.
    double value = digits.sliced(2 + codeDigits, 10 - codeDigits).toInt();
    // With 3 decimals 45500 becomes 45.5; round() then clears what the divisions leave.
    for (int i = 0; i < decimals; ++i) value /= 10;
    return ScaleLabel{t, normalise(digits.sliced(2, codeDigits).toString()), round(value, decimals), format.value};
}

QString ScaleBarcode::normalise(const QString& text) {
    QString digits;
    for (QChar c : text)
        if (isAsciiDigit(c)) digits += c;
    if (digits.isEmpty()) return digits;
    qsizetype i = 0;
    while (i < digits.size() && digits[i] == QLatin1Char('0')) ++i;
    // "00012" gives "12", and "0000" gives "0", so a zero code differs from a text without digits.
    return i == digits.size() ? QStringLiteral("0") : digits.mid(i);
}

QString ScaleBarcode::make(const ScaleFormat& format) {
    const int codeDigits = scaleCodeDigits(format);
    const int valueDigits = 10 - codeDigits;
    const bool twoDigitFlag = format.flag.size() == 2 && allAsciiDigits(format.flag);
    const QString prefix = twoDigitFlag ? format.flag : QStringLiteral("21");
    const QString item = QStringLiteral("12").rightJustified(codeDigits, QLatin1Char('0'));
    const auto cap = qint64(std::pow(10, valueDigits)) - 1;
    // Four value digits hold at most 9999, so 45500 is cut to that; a longer number would push the
    // label past 13 digits.
    const qint64 value = std::min(qint64(std::llround(45.5 * std::pow(10, scaleDecimals(format)))), cap);
    const QString twelve = prefix + item + QString::number(value).rightJustified(valueDigits, QLatin1Char('0'));
    return twelve + QString::number(checkDigit(twelve));
}

QList<ScaleFormat> ScaleBarcode::candidates(const QString& scanned) {
    const QString t = scanned.trimmed();
    if (!isValidScaleLabel(t)) return {};
    QList<ScaleFormat> out;
    for (int codeDigits : {5, 4, 6}) {
        out.append(ScaleFormat{t.left(2), codeDigits, ScaleValue::price, 2});
        out.append(ScaleFormat{t.left(2), codeDigits, ScaleValue::weight, 3});
    }
    return out;
}

double ScaleBarcode::round(double v, int n) {
    const double p = std::pow(10, n);
    return std::round(v * p) / p;
}
