#pragma once

#include "data/db/row.h"

#include <QDateTime>
#include <QString>
#include <optional>

// Tolerant readers of row values, shared by every record. They never fail: a value is
// *missing* when the column is absent or null, and each reader says what it gives then.
// Every reader takes either a single value or a row and a column name.

// Integer: missing 0; an integer as it is; an integral real (3.0) as that integer; any
// other value's text (trimmed) parsed as a decimal integer, 0 when that fails (3.5 -> 0).
qint64 readInt(const SqlValue& v);
qint64 readInt(const Row& row, QAnyStringView column);

// Real: missing -> fallback; any number as a real; any other value's text parsed as a real,
// the fallback when that fails or is not finite.
double readReal(const SqlValue& v, double fallback = 0.0);
double readReal(const Row& row, QAnyStringView column, double fallback = 0.0);

// Flag: missing -> fallback; true exactly for the number 1 (1 or 1.0) and the texts "1"
// and "true"; anything else (0, 2, "TRUE", "yes", a blob) is false.
bool readFlag(const SqlValue& v, bool fallback = false);
bool readFlag(const Row& row, QAnyStringView column, bool fallback = false);

// Date-time: missing -> now; an integer (or integral real) as local time that many
// milliseconds after 1970-01-01 00:00 UTC; any other value's text parsed as ISO-8601
// (no zone = local time), now when that fails.
QDateTime readTime(const SqlValue& v);
QDateTime readTime(const Row& row, QAnyStringView column);

// Optional date-time: missing or unreadable -> none; otherwise as readTime.
std::optional<QDateTime> readOptTime(const SqlValue& v);
std::optional<QDateTime> readOptTime(const Row& row, QAnyStringView column);

// Text: missing -> none; otherwise the value as text (a number gives its decimal text,
// a blob its UTF-8 text).
std::optional<QString> readText(const SqlValue& v);
std::optional<QString> readText(const Row& row, QAnyStringView column);

// Text or a default: missing -> the default; otherwise the value as text.
QString readTextOr(const SqlValue& v, const QString& fallback);
QString readTextOr(const Row& row, QAnyStringView column, const QString& fallback);

// Non-empty text: missing or "" -> none; otherwise the text unchanged.
std::optional<QString> readNonEmpty(const SqlValue& v);
std::optional<QString> readNonEmpty(const Row& row, QAnyStringView column);

// Non-blank text: missing, "" or only white space -> none; otherwise the text unchanged
// (not trimmed).
std::optional<QString> readNonBlank(const SqlValue& v);
std::optional<QString> readNonBlank(const Row& row, QAnyStringView column);

// Trimmed text: missing, "" or only white space -> none; otherwise the text trimmed.
std::optional<QString> readTrimmed(const SqlValue& v);
std::optional<QString> readTrimmed(const Row& row, QAnyStringView column);

// Optional integer: missing -> none; otherwise readInt.
std::optional<qint64> readOptInt(const SqlValue& v);
std::optional<qint64> readOptInt(const Row& row, QAnyStringView column);

// Optional real: missing -> none; otherwise readReal (fallback 0).
std::optional<double> readOptReal(const SqlValue& v);
std::optional<double> readOptReal(const Row& row, QAnyStringView column);

// Writers. Date-times go into rows as ISO-8601 local text "2025-01-05T09:05:00.000";
// an absent date-time is null. Flags are written by SqlValue(bool) as 1 and 0.
SqlValue writeTime(const QDateTime& t);
SqlValue writeTime(const std::optional<QDateTime>& t);
