/*
 * Checks the texts shown for money, numbers, counts, dates, times and names. Most tests are tables
 * that pair an input with its exact text, so a change in rounding, sign or spacing shows up as one
 * failed row. Rounding goes by the exact binary value of a double, which is why some rows look one
 * digit off. Functions that depend on the current moment are given it as an argument, which keeps
 * the results independent of the clock.
 */
#include "utils/z_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// The fixed "now" for the elapsed-time cases; their expected dates are counted from it, so moving
// it means working them out again.
const QDateTime kNow(QDate(2025, 1, 5), QTime(10, 0));

}  // namespace

TEST(ZFormat, GroupsDigitsTheIndianWay) {
    // The last three digits form one group and those before them go in pairs from the right:
    // 1234567890 splits into 890, 67, 45, 23 and 1.
    const std::vector<std::pair<QString, QString>> cases = {
        {"", ""},
        {"7", "7"},
        {"99", "99"},
        {"999", "999"},
        {"1000", "1,000"},
        {"12345", "12,345"},
        {"123456", "1,23,456"},
        {"1234567", "12,34,567"},
        {"1234567890", "1,23,45,67,890"},
    };
    for (const auto& [digits, want] : cases) EXPECT_EQ(ZFormat::group(digits), want) << digits.toStdString();
}

TEST(ZFormat, Money) {
    struct Case {
        std::optional<double> value;
        bool decimals;
        bool sign;
        QString want;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The last field but one asks for a plus sign on positive amounts; a minus is shown either
    // way. NaN, infinity and a missing value all print as an unsigned zero. 2.675 is stored
    // slightly below the half and gives 2.67, while 0.125 is stored exactly and goes up to 0.13.
    const std::vector<Case> cases = {
        {123456.5, true, false, "₹1,23,456.50"},
        {-75.25, true, false, "-₹75.25"},
        {10, true, true, "+₹10.00"},
        {-10, true, true, "-₹10.00"},
        {123456.5, false, false, "₹1,23,457"},
        {-500, false, false, "-₹500"},
        {1234567890.12, true, false, "₹1,23,45,67,890.12"},
        {std::nullopt, true, false, "₹0.00"},
        // Zero never carries a sign, minus zero included.
        {-0.0, true, false, "₹0.00"},
        {0, true, true, "₹0.00"},
        {-0.0, true, true, "₹0.00"},
        {-0.0, false, true, "₹0"},
        // The sign is decided before rounding.
        {-0.004, true, false, "-₹0.00"},
        {-0.4, false, false, "-₹0"},
        {0.004, true, true, "+₹0.00"},
        // Exact binary value, halves away from zero.
        {0.125, true, false, "₹0.13"},
        {-0.125, true, false, "-₹0.13"},
        {0.375, true, false, "₹0.38"},
        {2.675, true, false, "₹2.67"},
        {1.005, true, false, "₹1.00"},
        {99.995, true, false, "₹100.00"},
        {2.5, false, false, "₹3"},
        {-2.5, false, false, "-₹3"},
        {0.5, false, false, "₹1"},
        {99999.5, false, false, "₹1,00,000"},
        {nan, true, false, "₹0.00"},
        {-inf, false, false, "₹0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZFormat::money(c.value, c.decimals, c.sign), c.want)
            << (c.value ? std::to_string(*c.value) : "none") << " decimals=" << c.decimals << " sign=" << c.sign;
    }
    // The short form has no decimals and rounds as money does without them.
    EXPECT_EQ(ZFormat::moneyShort(123456.5), "₹1,23,457");
    EXPECT_EQ(ZFormat::moneyShort(std::nullopt), "₹0");
    // The amount does not fit in 32 bits, so narrowing it on the way would change the digits.
    EXPECT_EQ(ZFormat::money(qint64(12345678901)), "₹12,34,56,78,901.00");
}

TEST(ZFormat, MoneyCompact) {
    // The unit is chosen by size without sign: K from 1,000, L from 100,000 and Cr from
    // 10,000,000. Because this comes before rounding, 9999999 is 99.99999 L and prints as 100.0L,
    // not 1.0Cr. Likewise 999.6 is still under the first step, so it is printed as a whole amount,
    // 1,000.
    const std::vector<std::pair<double, QString>> cases = {
        {12345678, "₹1.2Cr"},
        {10000000, "₹1.0Cr"},
        {350000, "₹3.5L"},
        {9999999, "₹100.0L"},
        {100000, "₹1.0L"},
        {99960, "₹100.0K"},  // threshold tested before rounding
        {12000, "₹12.0K"},
        {1250, "₹1.3K"},     // exact half goes up
        {1000, "₹1.0K"},
        {-45600, "-₹45.6K"},
        {-1500, "-₹1.5K"},
        {999.6, "₹1,000"},
        {999, "₹999"},
        {-2.5, "-₹3"},
        {0, "₹0"},
        {-0.0, "₹0"},
    };
    for (const auto& [value, want] : cases) EXPECT_EQ(ZFormat::moneyCompact(value), want) << value;
}

TEST(ZFormat, Number) {
    // A whole value is grouped and has no decimals; one with a fraction gets exactly two. A small
    // negative value keeps its minus even when it rounds to -0.00, but minus zero itself prints as
    // 0.
    const std::vector<std::pair<double, QString>> cases = {
        {1500000, "15,00,000"},
        {3, "3"},
        {0, "0"},
        {-0.0, "0"},
        {-1234567, "-12,34,567"},
        {1e15, "1,00,00,00,00,00,00,000"},
        {1234.5, "1234.50"},  // no grouping once decimals show
        {0.25, "0.25"},
        {12345.678, "12345.68"},
        {0.125, "0.13"},
        {-0.001, "-0.00"},
    };
    for (const auto& [value, want] : cases) EXPECT_EQ(ZFormat::number(value), want) << value;
}

TEST(ZFormat, CountsTakeTheSingularOnlyForOne) {
    struct Case {
        double n;
        const char* one;
        const char* many;
        const char* want;
    };
    // An empty plural means the singular with an s added; an irregular one such as people has to
    // be given. The figure follows the rules for numbers, so 12345 is grouped and 1.5 shows two
    // decimals.
    const std::vector<Case> cases = {
        {1, "device", "", "1 device"},
        {0, "device", "", "0 devices"},
        {2, "point", "", "2 points"},
        {1.5, "point", "", "1.50 points"},  // a part of one is not one
        {-1, "day", "", "-1 days"},
        {12345, "bill", "", "12,345 bills"},
        {1, "person", "people", "1 person"},
        {3, "person", "people", "3 people"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZFormat::count(c.n, QString::fromUtf8(c.one), QString::fromUtf8(c.many)), QString::fromUtf8(c.want));
        // plural returns the noun without the figure, so the counted text has to end with it.
        EXPECT_TRUE(QString::fromUtf8(c.want).endsWith(ZFormat::plural(c.n, QString::fromUtf8(c.one), QString::fromUtf8(c.many))));
    }
}

TEST(ZFormat, ListedAsASentenceListsThem) {
    EXPECT_EQ(ZFormat::listed({}), "");
    EXPECT_EQ(ZFormat::listed({"2 bills"}), "2 bills");
    EXPECT_EQ(ZFormat::listed({"2 bills", "1 return"}), "2 bills and 1 return");
    // Commas separate the parts up to the last two, which are joined by "and" with no comma before
    // it.
    EXPECT_EQ(ZFormat::listed({"2 bills", "1 return", "3 expenses"}), "2 bills, 1 return and 3 expenses");
}

TEST(ZFormat, Input) {
    // Whole values have no decimal point. Others are rounded to three places and lose trailing
    // zeros, but one decimal remains: 2.0004 rounds to 2.000 and prints as 2.0. A value that
    // rounds to zero drops its minus, so -0.0004 gives 0.0.
    const std::vector<std::pair<std::optional<double>, QString>> cases = {
        {std::nullopt, "0"},
        {12, "12"},
        {0, "0"},
        {-0.0, "0"},
        {-3, "-3"},
        {7, "7"},
        {1.5, "1.5"},
        {0.125, "0.125"},
        {-2.75, "-2.75"},
        {1.23456, "1.235"},
        {0.1 + 0.2, "0.3"},
        {0.0005, "0.001"},
        {2.0004, "2.0"},
        {2.9996, "3.0"},
        {1.0005, "1.0"},  // binary value lies below the half
        {-0.0004, "0.0"},
        {1000000000000000.125, "1000000000000000.1"},  // shortest text that reads back
        {1234567.5, "1234567.5"},
    };
    // The -1 appears only in the failure message, in place of a missing value.
    for (const auto& [value, want] : cases) EXPECT_EQ(ZFormat::input(value), want) << (value ? *value : -1);
}

TEST(ZFormat, FixedRoundsHalvesAwayFromZeroWithCarry) {
    struct Case {
        double value;
        int decimals;
        QString want;
    };
    // A carry may add a digit, as when -99.5 becomes -100. 1.35 is stored just above the half and
    // goes up, 2.675 just below and goes down. 1e20 is beyond a 64-bit integer, so its digits
    // cannot be made by way of one. Unlike the text for input fields, -0.001 keeps its minus.
    const std::vector<Case> cases = {
        {9.5, 0, "10"},  {-99.5, 0, "-100"}, {0.5, 0, "1"},    {1.25, 1, "1.3"},
        {-1.25, 1, "-1.3"}, {1.35, 1, "1.4"}, {0.0625, 3, "0.063"}, {0.0625, 2, "0.06"},
        {2.675, 2, "2.67"}, {1e20, 2, "100000000000000000000.00"}, {-0.001, 2, "-0.00"},
    };
    for (const Case& c : cases) EXPECT_EQ(ZFormat::fixed(c.value, c.decimals), c.want) << c.value << "/" << c.decimals;
}

TEST(ZFormat, Dates) {
    const QDateTime jan5(QDate(2025, 1, 5), QTime(9, 5));
    const QDateTime dec31(QDate(2024, 12, 31), QTime(23, 59));
    EXPECT_EQ(ZFormat::date(jan5), "Jan 5, 2025");
    EXPECT_EQ(ZFormat::date(dec31), "Dec 31, 2024");
    // A plain QDate is accepted as well as a QDateTime and gives the same form.
    EXPECT_EQ(ZFormat::date(QDate(2025, 5, 20)), "May 20, 2025");
    EXPECT_EQ(ZFormat::dateShort(jan5), "5 Jan");
    EXPECT_EQ(ZFormat::dateShort(QDate(2024, 9, 30)), "30 Sep");
    EXPECT_EQ(ZFormat::monthYear(jan5), "January 2025");
    EXPECT_EQ(ZFormat::monthYear(dec31.date()), "December 2024");
    EXPECT_EQ(ZFormat::iso(jan5), "2025-01-05");
    EXPECT_EQ(ZFormat::iso(QDate(2024, 12, 31)), "2024-12-31");

    // A missing value, an invalid date-time and a null date all show the same dash.
    for (const QString& none : {ZFormat::date(std::nullopt), ZFormat::dateShort(std::nullopt),
                                ZFormat::date(QDateTime()), ZFormat::dateShort(QDate())}) {
        EXPECT_EQ(none, "—");
    }

    // Parts are read from the date-time as given, never converted to local time.
    const QDateTime offset(QDate(2025, 3, 1), QTime(2, 30), Qt::OffsetFromUTC, 14 * 3600);
    // At 14 hours ahead, 2:30 on 1 March is 12:30 on 28 February in UTC, so a conversion there
    // would change the day as well as the hour.
    EXPECT_EQ(ZFormat::date(offset), "Mar 1, 2025");
    EXPECT_EQ(ZFormat::iso(offset), "2025-03-01");
    EXPECT_EQ(ZFormat::time(offset), "2:30 AM");
}

// One long and one short form for a moment on screen, and a unit price by its unit.
TEST(ZFormat, MomentsAndUnitPrices) {
    const QDateTime evening(QDate(2026, 12, 15), QTime(18, 36));
    EXPECT_EQ(ZFormat::dateTime(evening), "Dec 15, 2026 · 6:36 PM");
    EXPECT_EQ(ZFormat::dateTimeShort(evening), "15 Dec · 6:36 PM");
    EXPECT_EQ(ZFormat::dateTime(std::nullopt), "—");
    EXPECT_EQ(ZFormat::dateTimeShort(QDateTime()), "—");

    // Pieces and an empty unit read as "each"; other units follow a slash.
    EXPECT_EQ(ZFormat::unitPrice(46, QStringLiteral("pc")), "₹46.00 each");
    EXPECT_EQ(ZFormat::unitPrice(46, QString()), "₹46.00 each");
    EXPECT_EQ(ZFormat::unitPrice(58.7, QStringLiteral("kg")), "₹58.70/kg");
    EXPECT_EQ(ZFormat::unitPrice(1250, QStringLiteral("l")), "₹1,250.00/l");
}

TEST(ZFormat, TimeOnATwelveHourClock) {
    // Hours 0 and 12 both print as 12 and differ only in AM or PM. Minutes are padded to two
    // digits, hours are not.
    const std::vector<std::pair<QTime, QString>> cases = {
        {QTime(0, 0), "12:00 AM"},  {QTime(0, 5), "12:05 AM"},  {QTime(9, 5), "9:05 AM"},
        {QTime(9, 30), "9:30 AM"},  {QTime(11, 59), "11:59 AM"}, {QTime(12, 0), "12:00 PM"},
        {QTime(13, 1), "1:01 PM"},  {QTime(18, 45), "6:45 PM"},  {QTime(23, 59), "11:59 PM"},
    };
    for (const auto& [t, want] : cases) EXPECT_EQ(ZFormat::time(QDateTime(QDate(2025, 1, 5), t)), want) << want.toStdString();
}

TEST(ZFormat, TimeAgoCountsElapsedTime) {
    // The units are in seconds, as addSecs expects.
    constexpr qint64 s = 1, m = 60 * s, h = 60 * m, d = 24 * h;
    // Elapsed time is cut down to whole units, so an hour less one second is 59m. "Yesterday"
    // covers 24 up to 48 hours whatever the calendar says, days are counted up to the seventh, and
    // from then on the date is shown. Going back 400 days from 5 January 2025 passes the leap year
    // 2024 and lands on 2 December 2023.
    const std::vector<std::pair<qint64, QString>> cases = {
        {-h, "Jan 5, 2025"},  // future: its date
        {0, "Just now"},
        {59 * s, "Just now"},
        {m, "1m ago"},
        {5 * m, "5m ago"},
        {h - 1, "59m ago"},
        {h, "1h ago"},
        {23 * h, "23h ago"},  // previous calendar day, still hours
        {d - 1, "23h ago"},
        {d, "Yesterday"},
        {47 * h, "Yesterday"},
        {2 * d, "2d ago"},
        {7 * d - 1, "6d ago"},
        {7 * d, "Dec 29, 2024"},
        {400 * d, "Dec 2, 2023"},
    };
    for (const auto& [ago, want] : cases) EXPECT_EQ(ZFormat::timeAgo(kNow.addSecs(-ago), kNow), want) << ago;
    EXPECT_EQ(ZFormat::timeAgo(std::nullopt, kNow), "");
    EXPECT_EQ(ZFormat::timeAgo(QDateTime(), kNow), "");
    // Just under a minute by milliseconds.
    EXPECT_EQ(ZFormat::timeAgo(kNow.addMSecs(-59999), kNow), "Just now");
    // One millisecond ahead is already the future, so the sign has to be judged before the
    // difference is cut to whole seconds.
    EXPECT_EQ(ZFormat::timeAgo(kNow.addMSecs(1), kNow), "Jan 5, 2025");
}

TEST(ZFormat, GreetingByHour) {
    // Afternoon begins at 12:00 and evening at 17:00; the hours after midnight already count as
    // morning.
    const std::vector<std::pair<QTime, QString>> cases = {
        {QTime(0, 0), "Good morning"},    {QTime(11, 59), "Good morning"},  {QTime(12, 0), "Good afternoon"},
        {QTime(16, 59), "Good afternoon"}, {QTime(17, 0), "Good evening"},   {QTime(23, 59), "Good evening"},
    };
    for (const auto& [t, want] : cases) EXPECT_EQ(ZFormat::greeting(QDateTime(QDate(2025, 1, 5), t)), want);
}

TEST(ZFormat, Initials) {
    // Up to two words give one letter each, in capitals. Leading punctuation is skipped, and a
    // word whose first letter or digit is a digit is passed over, so "1st Cross Stores" gives CS.
    // If no word qualifies, the first character is used, and blank text gives a question mark. A
    // letter is taken together with its combining marks, so the accent on e stays with the capital
    // E.
    const std::vector<std::pair<QString, QString>> cases = {
        {"city fresh mart", "CF"},
        {"(Best) Traders", "BT"},
        {"Dr. A. P. J.", "DA"},
        {"#1 Stores", "S"},
        {"1st Cross Stores", "CS"},
        {"123", "1"},
        {"anand", "A"},
        {"  -anand  ", "A"},
        {"", "?"},
        {" \t\n ", "?"},
        {"!!!", "!"},
        {"ravi\t\n kumar", "RK"},
        {"ravi\u00A0kumar", "RK"},  // no-break space separates words too
        // Malayalam: a letter keeps its vowel sign.
        {"അനന്ത് കൃഷ്ണൻ", "അകൃ"},
        {"ലക്ഷ്മി സ്റ്റോഴ്സ്", "ലസ്റ്റോ"},  // a conjunct stays whole
        {"കൃഷ്ണ", "കൃ"},
        // Characters outside the basic plane are never split.
        {"\U0001D400lpha \U0001D401eta", "\U0001D400\U0001D401"},
        {"\U0001F600 shop", "S"},
        {"\U0001F600", "\U0001F600"},
        {"e\u0301mile zola", "E\u0301Z"},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(ZFormat::initials(name), want) << name.toStdString();
}

TEST(ZFormat, PossessiveTakesOnlyAnApostropheAfterAFinalS) {
    // Only the last character counts, in either case, so a lone final initial as in "Ravi S" also
    // takes the bare apostrophe. An empty name still gets 's.
    const std::vector<std::pair<QString, QString>> cases = {
        {"Ravi", "Ravi's"},
        {"Kerala Traders", "Kerala Traders'"},
        {"SREE AGENCIES", "SREE AGENCIES'"},
        {"Thomas", "Thomas'"},
        {"Ravi S", "Ravi S'"},
        {"the customer", "the customer's"},
        {"Stores 2", "Stores 2's"},
        {"", "'s"},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(ZFormat::possessive(name), want) << name.toStdString();
}
