/*
 * Converts loosely typed SQLite-style values into the types the records use, giving a default
 * instead of failing. Null is tested first, then the numeric types, and last the value's text is
 * parsed. integralValue is shared by the integer and date-time readers, so both agree on which
 * reals count as whole numbers. The optional readers build on the plain ones, and the row
 * overloads at the end just look up the column and pass its value on.
 */
#include "data/models/row_read.h"

#include "utils/iso_time.h"

#include <cmath>

namespace {

// The integer an integer value or an integral real in range stands for.
std::optional<qint64> integralValue(const SqlValue& v) {
    if (const qint64* i = v.intIf()) return *i;
    if (const double* d = v.realIf()) {
        // 2^63 is exactly representable; anything at or beyond it does not fit.
        if (std::isfinite(*d) && std::trunc(*d) == *d && std::fabs(*d) < 9223372036854775808.0)
            return qint64(*d);
    }
    return std::nullopt;
}

} // namespace

qint64 readInt(const SqlValue& v) {
    if (v.isNull()) return 0;
    if (const auto i = integralValue(v)) return *i;
    // A real that gets here is fractional, out of range or not finite, so it gives 0 without a
    // detour through its text.
    if (v.isReal()) return 0;
    bool ok = false;
    // The whole text must be an integer: "12" gives 12 but "12.0" gives 0, although the real 12.0
    // gives 12.
    const qint64 parsed = v.toText().trimmed().toLongLong(&ok);
    return ok ? parsed : 0;
}

double readReal(const SqlValue& v, double fallback) {
    if (v.isNull()) return fallback;
    double d = 0.0;
    if (const qint64* i = v.intIf()) {
        // Integers beyond 2^53 may lose their last digits here.
        d = double(*i);
    } else if (const double* r = v.realIf()) {
        d = *r;
    } else {
        bool ok = false;
        d = v.toText().trimmed().toDouble(&ok);
        if (!ok) return fallback;
    }
    // Guards against a stored infinity and against texts such as "inf" or "nan", which parse
    // successfully; they would otherwise spread through later sums.
    return std::isfinite(d) ? d : fallback;
}

bool readFlag(const SqlValue& v, bool fallback) {
    if (v.isNull()) return fallback;
    // The fallback is for null alone: a stored 0 is false even when the fallback is true.
    if (const qint64* i = v.intIf()) return *i == 1;
    if (const double* d = v.realIf()) return *d == 1.0;
    if (const QString* t = v.textIf()) return *t == QLatin1String("1") || *t == QLatin1String("true");
    return false;
}

std::optional<QDateTime> readOptTime(const SqlValue& v) {
    if (v.isNull()) return std::nullopt;
    // Numbers are tried before text. A text made of digits is not taken as milliseconds but goes
    // to parseIso.
    if (const auto ms = integralValue(v)) return localTimeFromMSecs(*ms);
    if (const QString* text = v.textIf()) return parseIso(*text);
    return parseIso(v.toText());
}

QDateTime readTime(const SqlValue& v) {
    if (auto t = readOptTime(v)) return *t;
    return localNow();
}

std::optional<QString> readText(const SqlValue& v) {
    if (v.isNull()) return std::nullopt;
    return v.toText();
}

QString readTextOr(const SqlValue& v, const QString& fallback) {
    return v.isNull() ? fallback : v.toText();
}

std::optional<QString> readNonEmpty(const SqlValue& v) {
    auto t = readText(v);
    // A single space passes this test and is kept; readNonBlank is the stricter one.
    if (t && t->isEmpty()) return std::nullopt;
    return t;
}

std::optional<QString> readNonBlank(const SqlValue& v) {
    auto t = readText(v);
    // The trimmed copy serves the test alone, so " Ravi " comes back with its spaces.
    if (t && t->trimmed().isEmpty()) return std::nullopt;
    return t;
}

std::optional<QString> readTrimmed(const SqlValue& v) {
    auto t = readText(v);
    if (!t) return std::nullopt;
    QString trimmed = t->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

std::optional<qint64> readOptInt(const SqlValue& v) {
    if (v.isNull()) return std::nullopt;
    // None means null and nothing else: unreadable text such as "abc" gives 0, not none.
    return readInt(v);
}

std::optional<double> readOptReal(const SqlValue& v) {
    if (v.isNull()) return std::nullopt;
    return readReal(v);
}

qint64 readInt(const Row& row, QAnyStringView column) { return readInt(row[column]); }
double readReal(const Row& row, QAnyStringView column, double fallback) { return readReal(row[column], fallback); }
bool readFlag(const Row& row, QAnyStringView column, bool fallback) { return readFlag(row[column], fallback); }
QDateTime readTime(const Row& row, QAnyStringView column) { return readTime(row[column]); }
std::optional<QDateTime> readOptTime(const Row& row, QAnyStringView column) { return readOptTime(row[column]); }
std::optional<QString> readText(const Row& row, QAnyStringView column) { return readText(row[column]); }
QString readTextOr(const Row& row, QAnyStringView column, const QString& fallback) {
    return readTextOr(row[column], fallback);
}
std::optional<QString> readNonEmpty(const Row& row, QAnyStringView column) { return readNonEmpty(row[column]); }
std::optional<QString> readNonBlank(const Row& row, QAnyStringView column) { return readNonBlank(row[column]); }
std::optional<QString> readTrimmed(const Row& row, QAnyStringView column) { return readTrimmed(row[column]); }
std::optional<qint64> readOptInt(const Row& row, QAnyStringView column) { return readOptInt(row[column]); }
std::optional<double> readOptReal(const Row& row, QAnyStringView column) { return readOptReal(row[column]); }

SqlValue writeTime(const QDateTime& t) { return isoString(t); }

SqlValue writeTime(const std::optional<QDateTime>& t) {
    // The empty braces make a null value, which readOptTime reads back as none.
    if (!t) return {};
    return isoString(*t);
}
