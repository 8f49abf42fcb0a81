#include "utils/iso_time.h"

#include <gtest/gtest.h>

TEST(IsoTime, WritesLocalTimeWithMilliseconds) {
    EXPECT_EQ(isoString(QDateTime(QDate(2025, 1, 5), QTime(9, 5), Qt::LocalTime)), "2025-01-05T09:05:00.000");
    EXPECT_EQ(isoString(QDateTime(QDate(999, 12, 31), QTime(23, 59, 59, 7), Qt::LocalTime)), "0999-12-31T23:59:59.007");
    const QDateTime utc(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC);
    EXPECT_EQ(isoString(utc), utc.toLocalTime().toString("yyyy-MM-ddTHH:mm:ss.zzz"));
    EXPECT_EQ(isoString(QDateTime()), "");
}

TEST(IsoTime, NowIsTheLocalClock) {
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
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
