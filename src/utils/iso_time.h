#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <optional>

// Dates in rows, documents and payloads: ISO-8601 local time without a zone,
// "2025-01-05T09:05:00.000" (milliseconds always; QDateTime carries no microseconds).
//
// Reading and writing many times is cheap: the offset of local time from UTC is taken
// from the system once per day of the calendar and kept (refreshed every minute, so a
// change of the computer's zone is seen), instead of asking the system for every value.
// Times read this way carry that offset (Qt::OffsetFromUTC): their date(), time() and
// instant are those of local time. On a day when the zone changes its offset (daylight
// saving), and outside the years 1971 to 2037, Qt's own local time is used.
QString isoString(const QDateTime& t);
// The current local time in that form.
QString isoNow();
// Reads an ISO-8601 date-time; a text without a zone is local time, one with a zone or
// "Z" is converted to local time. Fractions of any length are accepted (microseconds
// are cut to milliseconds). None when the text is not a date-time.
std::optional<QDateTime> parseIso(QStringView text);
std::optional<QDateTime> parseIso(const QString& text);
// The local time that many milliseconds after 1970-01-01 00:00 UTC.
QDateTime localTimeFromMSecs(qint64 msecsSinceEpoch);
// The current local time: QDateTime::currentDateTime() at a fraction of its cost, for
// the default times of records.
QDateTime localNow();
// Forgets the kept offsets, for a caller that changed the zone (TZ) itself.
void forgetLocalOffsets();
