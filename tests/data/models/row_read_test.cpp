/*
 * Pins how single column values are read and written, whatever type the database hands over. One
 * table lists every value kind with the result expected from each reader, and one test runs all
 * readers over it. Separate tests cover numbers that are not finite, times, and the text form in
 * which times are stored. The rules found here are the ones the record tests rely on when they
 * read incomplete rows.
 */
#include "data/models/row_read.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using OptText = std::optional<QString>;

// One value kind read by every reader. `value` none means the column is absent.
struct ReadCase {
    const char* kind;
    // An absent column and a stored null are separate cases, but they must give the same results
    // in every reader.
    std::optional<SqlValue> value;
    // What cannot be read as a whole number gives 0. A fraction is not cut down: 3.5 gives 0, not
    // 3.
    qint64 integer;
    double real;          // readReal with fallback 9.5
    // The fallback applies only to an absent or null value. Anything else that is not recognised
    // as set reads as false, even when the fallback is true.
    bool flagFalse;       // readFlag with fallback false
    bool flagTrue;        // readFlag with fallback true
    OptText text;
    QString textOr;       // readTextOr with default "dflt"
    // The three text readers get stricter in steps. For "   " this one keeps the text while the
    // next two give none. For " ab " only the last one removes the spaces.
    OptText nonEmpty;
    OptText nonBlank;
    OptText trimmed;
    // None stands for absent or null only. A value that is present but unreadable gives 0 here and
    // in optReal.
    std::optional<qint64> optInt;
    std::optional<double> optReal;
};

const OptText none;

const ReadCase kCases[] = {
    {"missing", std::nullopt, 0, 9.5, false, true, none, "dflt", none, none, none, std::nullopt, std::nullopt},
    {"null", SqlValue(), 0, 9.5, false, true, none, "dflt", none, none, none, std::nullopt, std::nullopt},
    {"integer 42", SqlValue(42), 42, 42, false, false, "42", "42", "42", "42", "42", 42, 42},
    {"integer 1", SqlValue(1), 1, 1, true, true, "1", "1", "1", "1", "1", 1, 1},
    {"integer 0", SqlValue(0), 0, 0, false, false, "0", "0", "0", "0", "0", 0, 0},
    {"integer -5", SqlValue(-5), -5, -5, false, false, "-5", "-5", "-5", "-5", "-5", -5, -5},
    {"integral real 3.0", SqlValue(3.0), 3, 3, false, false, "3", "3", "3", "3", "3", 3, 3},
    {"integral real 1.0", SqlValue(1.0), 1, 1, true, true, "1", "1", "1", "1", "1", 1, 1},
    {"integral real -2.0", SqlValue(-2.0), -2, -2, false, false, "-2", "-2", "-2", "-2", "-2", -2, -2},
    {"fractional real 3.5", SqlValue(3.5), 0, 3.5, false, false, "3.5", "3.5", "3.5", "3.5", "3.5", 0, 3.5},
    {"real beyond 64 bits", SqlValue(1e20), 0, 1e20, false, false, "1e+20", "1e+20", "1e+20", "1e+20", "1e+20", 0,
     1e20},
    {"numeric text 42", SqlValue("42"), 42, 42, false, false, "42", "42", "42", "42", "42", 42, 42},
    {"numeric text padded", SqlValue(" 7 "), 7, 7, false, false, " 7 ", " 7 ", " 7 ", " 7 ", "7", 7, 7},
    {"numeric text 2.5", SqlValue("2.5"), 0, 2.5, false, false, "2.5", "2.5", "2.5", "2.5", "2.5", 0, 2.5},
    {"text 1", SqlValue("1"), 1, 1, true, true, "1", "1", "1", "1", "1", 1, 1},
    {"text true", SqlValue("true"), 0, 9.5, true, true, "true", "true", "true", "true", "true", 0, 0},
    {"text TRUE", SqlValue("TRUE"), 0, 9.5, false, false, "TRUE", "TRUE", "TRUE", "TRUE", "TRUE", 0, 0},
    {"text yes", SqlValue("yes"), 0, 9.5, false, false, "yes", "yes", "yes", "yes", "yes", 0, 0},
    {"text inf", SqlValue("inf"), 0, 9.5, false, false, "inf", "inf", "inf", "inf", "inf", 0, 0},
    {"empty text", SqlValue(""), 0, 9.5, false, false, "", "", none, none, none, 0, 0},
    {"blank text", SqlValue("   "), 0, 9.5, false, false, "   ", "   ", "   ", none, none, 0, 0},
    {"padded text", SqlValue(" ab "), 0, 9.5, false, false, " ab ", " ab ", " ab ", " ab ", "ab", 0, 0},
    {"blob", SqlValue(QByteArray("ab")), 0, 9.5, false, false, "ab", "ab", "ab", "ab", "ab", 0, 0},
    {"blob of 1", SqlValue(QByteArray("1")), 1, 1, false, false, "1", "1", "1", "1", "1", 1, 1},
};

Row rowOf(const ReadCase& c) {
    // The other column is there in every case, so "missing" means a row without this column and
    // not an empty row. A reader that looked at the wrong column would return 5.
    Row row{{"other", 5}};
    if (c.value) row.set("v", *c.value);
    return row;
}

} // namespace

TEST(RowRead, EveryReaderOnEveryValueKind) {
    for (const ReadCase& c : kCases) {
        SCOPED_TRACE(c.kind);
        const Row row = rowOf(c);
        EXPECT_EQ(readInt(row, "v"), c.integer);
        EXPECT_DOUBLE_EQ(readReal(row, "v", 9.5), c.real);
        EXPECT_EQ(readFlag(row, "v"), c.flagFalse);
        EXPECT_EQ(readFlag(row, "v", true), c.flagTrue);
        EXPECT_EQ(readText(row, "v"), c.text);
        EXPECT_EQ(readTextOr(row, "v", "dflt"), c.textOr);
        EXPECT_EQ(readNonEmpty(row, "v"), c.nonEmpty);
        EXPECT_EQ(readNonBlank(row, "v"), c.nonBlank);
        EXPECT_EQ(readTrimmed(row, "v"), c.trimmed);
        EXPECT_EQ(readOptInt(row, "v"), c.optInt);
        EXPECT_EQ(readOptReal(row, "v"), c.optReal);
        // The single-value forms agree with the row forms.
        const SqlValue v = c.value.value_or(SqlValue());
        EXPECT_EQ(readInt(v), c.integer);
        EXPECT_EQ(readTextOr(v, "dflt"), c.textOr);
        EXPECT_EQ(readOptReal(v), c.optReal);
    }
}

// Infinity and "nan" are refused even though they parse as doubles, because one of them would
// spoil any sum it entered. readReal then gives its fallback, while readOptReal gives 0 and not
// none.
TEST(RowRead, RealDefaultsToZeroAndRejectsNonFiniteNumbers) {
    EXPECT_EQ(readReal(SqlValue()), 0.0);
    EXPECT_EQ(readReal(SqlValue("nan"), 4.0), 4.0);
    EXPECT_EQ(readReal(SqlValue(std::numeric_limits<double>::infinity()), 4.0), 4.0);
    EXPECT_EQ(readOptReal(SqlValue("nan")), 0.0);
}

TEST(RowRead, DateTimes) {
    // Built in UTC and then converted, so the expectation holds in whatever time zone the test
    // runs.
    const QDateTime epoch = QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC).toLocalTime();
    const QDateTime local(QDate(2025, 1, 5), QTime(9, 5, 0, 123), Qt::LocalTime);
    // Whole numbers are milliseconds since the epoch, and a fractional number is no time at all.
    // Digits past the milliseconds are cut, so .123456 reads as .123. Text without a zone is local
    // time, and text marked as UTC is converted to the same moment.
    struct {
        const char* kind;
        SqlValue value;
        std::optional<QDateTime> expected; // none: unreadable, reads as now
    } cases[] = {
        {"integer 0", SqlValue(0), epoch},
        {"integral real 0.0", SqlValue(0.0), epoch},
        {"milliseconds", SqlValue(local.toMSecsSinceEpoch()), local},
        {"iso text", SqlValue("2025-01-05T09:05:00.123"), local},
        {"iso text with microseconds", SqlValue("2025-01-05T09:05:00.123456"), local},
        {"iso text in UTC", SqlValue(local.toUTC().toString(Qt::ISODateWithMs)), local},
        {"null", SqlValue(), std::nullopt},
        {"junk text", SqlValue("yesterday"), std::nullopt},
        {"fractional real", SqlValue(1.5), std::nullopt},
        {"blob", SqlValue(QByteArray("\x01\x02")), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // An unreadable value reads as the current time, which cannot be compared exactly. It is
        // therefore held between two clock readings taken around the call.
        const QDateTime before = QDateTime::currentDateTime();
        const QDateTime got = readTime(c.value);
        const QDateTime after = QDateTime::currentDateTime();
        if (c.expected) {
            EXPECT_EQ(got, *c.expected);
            EXPECT_EQ(readOptTime(c.value), c.expected);
        } else {
            EXPECT_GE(got, before);
            EXPECT_LE(got, after);
            // The optional reader reports the same unreadable value as none, so a caller can tell
            // it from a real time.
            EXPECT_EQ(readOptTime(c.value), std::nullopt);
        }
    }
    const QDateTime now = readTime(Row{}, "created_at");
    // Allows a second between the read and this check, as the clock moves on.
    EXPECT_LE(qAbs(now.msecsTo(QDateTime::currentDateTime())), 1000);
}

TEST(RowRead, WritesIsoLocalText) {
    const SqlValue v = writeTime(QDateTime(QDate(2025, 1, 5), QTime(9, 5), Qt::LocalTime));
    ASSERT_TRUE(v.isText());
    // Milliseconds are written even when they are zero. The text thus has a fixed width, and
    // sorting it as text also sorts it by time.
    EXPECT_EQ(v.toText(), "2025-01-05T09:05:00.000");
    EXPECT_TRUE(writeTime(std::optional<QDateTime>()).isNull());
    const QDateTime t(QDate(2024, 12, 31), QTime(23, 59, 59, 7), Qt::LocalTime);
    EXPECT_EQ(writeTime(std::optional<QDateTime>(t)).toText(), "2024-12-31T23:59:59.007");
    // The text carries no zone, so writing and reading must both take it as local time for this to
    // hold.
    EXPECT_EQ(readTime(writeTime(t)), t);
}
