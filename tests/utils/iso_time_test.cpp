/*
 * Checks the reading and writing of ISO date-times in local time. Fixed examples come first. After
 * them, an older reader built on a regular expression and a writer built on QDateTime::toString
 * serve as the reference, and the functions under test must agree with them in several time zones.
 * A ZoneScope is made before any comparison, so that both sides work under the same zone.
 */
#include "support/zone_scope.h"
#include "utils/iso_time.h"

#include <QRegularExpression>
#include <gtest/gtest.h>


TEST(IsoTime, WritesLocalTimeWithMilliseconds) {
    EXPECT_EQ(isoString(QDateTime(QDate(2025, 1, 5), QTime(9, 5), Qt::LocalTime)), "2025-01-05T09:05:00.000");
    // The year is padded to four digits and the milliseconds to three.
    EXPECT_EQ(isoString(QDateTime(QDate(999, 12, 31), QTime(23, 59, 59, 7), Qt::LocalTime)), "0999-12-31T23:59:59.007");
    const QDateTime utc(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC);
    // The expected text is worked out through Qt's own conversion, so the check holds whatever
    // zone the machine is in.
    EXPECT_EQ(isoString(utc), utc.toLocalTime().toString("yyyy-MM-ddTHH:mm:ss.zzz"));
    EXPECT_EQ(isoString(QDateTime()), "");
}

TEST(IsoTime, NowIsTheLocalClock) {
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
    // Text without a zone is read as local time, so a clock written in UTC would miss this window
    // wherever the local offset is not zero.
    const auto parsed = parseIso(isoNow());
    ASSERT_TRUE(parsed);
    EXPECT_GE(*parsed, before);
    EXPECT_LE(*parsed, QDateTime::currentDateTime().addSecs(1));
}

TEST(IsoTime, ReadsTheFormsFoundInRowsAndPayloads) {
    struct Case {
        const char* text;
        std::optional<QDateTime> expected;
    };
    const QDate d(2025, 1, 5);
    // Digits past the milliseconds are cut off, not rounded: .999999999 gives 999. A zone is
    // applied and the result turned into local time, so 09:05 at +05:30 is 03:35 UTC. Days and
    // hours that do not exist, such as 30 February or 24:00, give nothing instead of rolling over.
    const Case cases[] = {
        {"2025-01-05T09:05:00.000", QDateTime(d, QTime(9, 5), Qt::LocalTime)},
        {"2025-01-05T09:05:00.123456", QDateTime(d, QTime(9, 5, 0, 123), Qt::LocalTime)},
        {"2025-01-05 09:05", QDateTime(d, QTime(9, 5), Qt::LocalTime)},
        {"2025-01-05", QDateTime(d, QTime(0, 0), Qt::LocalTime)},
        {"2025-01-05T09:05:00Z", QDateTime(d, QTime(9, 5), Qt::UTC).toLocalTime()},
        {"2025-01-05T09:05:00+05:30", QDateTime(d, QTime(3, 35), Qt::UTC).toLocalTime()},
        {"2025-01-05T09:05:00.999999999", QDateTime(d, QTime(9, 5, 0, 999), Qt::LocalTime)},
        {" 2025-01-05T09:05:00.000 ", QDateTime(d, QTime(9, 5), Qt::LocalTime)},
        {"2025-01-05T09:05:00.000Z", QDateTime(d, QTime(9, 5), Qt::UTC).toLocalTime()},
        {"2025-02-30T00:00:00", std::nullopt},
        {"2025-02-30T00:00:00.000", std::nullopt},
        {"2025-01-05T24:00:00.000", std::nullopt},
        {"2025-01-05T09:05:00.0x0", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseIso(c.text), c.expected) << c.text;
}

namespace {

// The reader and writer as they were before times were parsed by hand: the reference
// that the hand-written ones must match.
std::optional<QDateTime> legacyParseIso(const QString& input) {
    // Groups 1 to 3 hold the date, 4 to 7 the time with its fraction, and 8 the zone. The time may
    // be missing as a whole, or only its seconds. A zone may follow a bare date, with or without
    // space before it.
    static const QRegularExpression re(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)?\s*(Z|[+-]\d{2}:?\d{2})?$)"));
    const auto m = re.match(input.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid()) return std::nullopt;
    const QString frac = m.captured(7);
    // The fraction is brought to exactly three digits: "5" becomes 500, "99" becomes 990 and
    // "123456" becomes 123.
    const int ms = frac.isEmpty() ? 0 : frac.left(3).leftJustified(3, QLatin1Char('0')).toInt();
    // A group that did not match is empty and toInt turns it into 0, so a bare date reads as
    // midnight.
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    if (!time.isValid()) return std::nullopt;
    const QString zone = m.captured(8);
    if (zone.isEmpty()) return QDateTime(date, time, Qt::LocalTime);
    int offset = 0;
    if (zone != QLatin1String("Z")) {
        QString z = zone;
        z.remove(QLatin1Char(':'));
        // With the colon removed the digits sit at fixed places: +05:30 gives 5 * 3600 + 30 * 60 =
        // 19800 seconds. The sign is applied to the whole sum, so that the minutes follow the
        // hours: -0800 is -28800.
        offset = (z.mid(1, 2).toInt() * 3600 + z.mid(3, 2).toInt() * 60) * (z.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offset).toLocalTime();
}

QString legacyIsoString(const QDateTime& t) {
    return t.isValid() ? t.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) : QString();
}

// The null entry stands for the system zone. Kolkata is half an hour off the full hours, and Lord
// Howe moves its clock by only half an hour, which catches arithmetic that assumes whole hours.
const char* const kZones[] = {nullptr, "UTC", "Asia/Kolkata", "America/New_York", "Europe/London",
                              "Australia/Lord_Howe"};

}  // namespace

TEST(IsoTime, ReadsEveryTextAsTheRegularExpressionReaderDidInEveryZone) {
    const char* const texts[] = {
        // Forms found in rows and payloads.
        "2025-01-05T09:05:00.000", "2025-01-05T09:05:00.123456", "2025-01-05 09:05", "2025-01-05",
        "2025-01-05T09:05:00", "2025-01-05T09:05:00,5", "2025-01-05T09:05:00.99", "  2025-07-05T09:05:00.1  ",
        "2025-01-05T09:05:00Z", "2025-01-05T09:05:00+05:30", "2025-01-05T09:05:00-0800", "2025-01-05T23:30:00 +05:30",
        "2025-01-05 Z", "2025-01-05 +05:30", "2025-01-05T00:10:00+14:00", "2025-12-31T23:59:59.999-12:00",
        // Days when clocks change, and the hours that are skipped or repeated.
        "2025-03-09T02:30:00", "2025-03-09T12:00:00", "2025-11-02T01:30:00", "2025-03-30T01:30:00",
        "2025-10-26T01:30:00", "2025-04-06T01:45:00", "2025-10-05T02:15:00", "2025-03-09T07:30:00Z",
        "2025-11-02T05:30:00Z", "2025-11-02T06:30:00Z",
        // Far from today.
        "1969-12-31T23:59:59.999", "1970-01-01T00:00:00", "1971-01-01T00:00:00", "2037-12-31T23:59:59.999",
        "2038-01-19T03:14:08", "0999-12-31T23:59:59", "9999-12-31T23:59:59.999", "1900-06-01T12:00:00+05:30",
        "2025-01-05T09:05:00+99:99",
        // Not date-times.
        "", "yesterday", "2025-02-30T00:00:00", "2025-13-01", "0000-01-01", "2025-01-05T24:00:00",
        "2025-01-05T09:60", "2025-01-05T09:05:60", "2025-1-5", "12025-01-05", "2025-01-05T09", "2025-01-05T09:05:",
        "2025-01-05T09:05:00.", "2025-01-05T09:05.5", "2025-01-05T09:05:00+05:3", "2025-01-05T09:05:00+5:30",
        "2025-01-05X09:05", "2025-01-05T09:05:00ZZ", "2025-01-05\t09:05", "2025-01-05T09:05:00 x",
        "\u0968\u0966\u0968\u096B-01-05", "2025-01-05T09:05:00\u00A0Z", "2025-01-05T\u0966\u096F:05",
    };
    for (const char* zone : kZones) {
        ZoneScope scope(zone);
        for (const char* text : texts) {
            SCOPED_TRACE(std::string(zone ? zone : "system zone") + ": " + text);
            const QString input = QString::fromUtf8(text);
            const auto expected = legacyParseIso(input);
            const auto actual = parseIso(input);
            // This has to be an ASSERT, because the lines below dereference both results.
            ASSERT_EQ(actual.has_value(), expected.has_value());
            if (!expected) continue;
            // A text that was read can still give an invalid date-time, for instance with an
            // offset out of range such as +99:99, so validity is compared separately from
            // presence.
            EXPECT_EQ(actual->isValid(), expected->isValid());
            EXPECT_EQ(*actual, *expected);
            // Two QDateTimes are equal when they name the same instant. Comparing date and time as
            // well catches a result that has the right instant but shows the wrong local clock.
            EXPECT_EQ(actual->date(), expected->date());
            EXPECT_EQ(actual->time(), expected->time());
            EXPECT_EQ(isoString(*actual), legacyIsoString(*expected));
        }
    }
}

TEST(IsoTime, InstantsAndWritesMatchQtsLocalTimeAcrossClockChanges) {
    for (const char* zone : kZones) {
        ZoneScope scope(zone);
        SCOPED_TRACE(zone ? zone : "system zone");
        // Every 37 minutes through 2025, which crosses each zone's changes, and some far
        // instants.
        QList<qint64> instants = {0, -1, 31535999999, 31536000000, 2145916799999, 2145916800000, 253402300799999};
        // 37 does not divide 60, so the steps wander through the minutes of the hour instead of
        // meeting the same few each time.
        for (qint64 ms = 1735689600000; ms < 1767225600000; ms += 37 * 60000) instants << ms;
        for (const qint64 ms : instants) {
            const QDateTime expected = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
            const QDateTime actual = localTimeFromMSecs(ms);
            ASSERT_EQ(actual, expected) << ms;
            ASSERT_EQ(actual.date(), expected.date()) << ms;
            ASSERT_EQ(actual.time(), expected.time()) << ms;
            ASSERT_EQ(isoString(actual), legacyIsoString(expected)) << ms;
            // The same instant handed over in UTC has to produce the same local text.
            ASSERT_EQ(isoString(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)), legacyIsoString(expected)) << ms;
        }
    }
}
