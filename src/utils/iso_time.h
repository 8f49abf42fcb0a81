#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// Dates in rows, documents and payloads: ISO-8601 local time without a zone,
// "2025-01-05T09:05:00.000" (milliseconds always; QDateTime carries no microseconds).
QString isoString(const QDateTime& t);
// The current local time in that form.
QString isoNow();
// Reads an ISO-8601 date-time; a text without a zone is local time, one with a zone or
// "Z" is converted to local time. Fractions of any length are accepted (microseconds
// are cut to milliseconds). None when the text is not a date-time.
std::optional<QDateTime> parseIso(const QString& text);
