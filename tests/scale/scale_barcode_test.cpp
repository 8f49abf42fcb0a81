/*
 * Checks how a 13-digit scale label is split into prefix, item code, value and check digit, and
 * how the ScaleFormat that steers the split is stored, repaired and described. Most tests walk a
 * table of rows and use SCOPED_TRACE or a streamed message so that a failure names its row. Labels
 * go through read, looksLike and candidates; make builds a sample that is then read back with the
 * same format. The later tests take ScaleFormat through JSON in both directions and check that
 * equality and hash agree. No state passes from one test to the next.
 */
#include "scale/scale_barcode.h"
#include "utils/json_read.h"

#include <QSet>
#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace {

const ScaleValue price = ScaleValue::price;
const ScaleValue weight = ScaleValue::weight;

// Turns a result into one line of text, so a failed comparison prints the fields and an empty
// result reads "none".
std::string show(const std::optional<ScaleLabel>& l) {
    if (!l) return "none";
    // Seventeen significant digits tell any two doubles apart, so comparing the texts is as strict
    // as comparing the values: 4.55 passes only if the reader gives the very double of the
    // literal.
    return (l->code + " " + l->itemCode + " " + QString::number(l->value, 'g', 17) + " " + toName(l->kind))
        .toStdString();
}

}  // namespace

TEST(ScaleBarcode, ReadsALabelUnderEachFormat) {
    struct Case {
        const char* scanned;
        ScaleFormat format;
        std::optional<ScaleLabel> expected;
    };
    // Two digits of prefix, then the item code, the value and one check digit. With five code
    // digits 2400012045507 splits into 24, 00012, 04550 and 7: item "12" and 4550 / 100 = 45.5.
    // With four, the value takes six digits: 0001 and 204550 give item "1" and 2045.5. With six,
    // the code is 000120, so only its leading zeros go and the item is "120".
    const Case cases[] = {
        {"2400012045507", {}, ScaleLabel{"2400012045507", "12", 45.5, price}},
        {"2400012045507", {"21", 5, price, 2}, std::nullopt},
        {"2400012045507", {"24", 5, weight, 3}, ScaleLabel{"2400012045507", "12", 4.55, weight}},
        {"2400012045507", {"24", 4, price, 2}, ScaleLabel{"2400012045507", "1", 2045.5, price}},
        {"2400012045507", {"24", 6, price, 2}, ScaleLabel{"2400012045507", "120", 45.5, price}},
        // Spaces and a scanner's line end around the label; the code keeps the 13 digits.
        {"  2100012045506 ", {}, ScaleLabel{"2100012045506", "12", 45.5, price}},
        {"2100012045506\r\n", {}, ScaleLabel{"2100012045506", "12", 45.5, price}},
        {"2100000000005", {}, ScaleLabel{"2100000000005", "0", 0, price}},
        {"2100012000468", {"2", 5, price, 0}, ScaleLabel{"2100012000468", "12", 46, price}},
        // The largest value six digits carry, as whole rupees.
        {"2900129999996", {"29", 4, price, 0}, ScaleLabel{"2900129999996", "12", 999999, price}},
        {"2400012045507", {"24", 5, weight, 0}, ScaleLabel{"2400012045507", "12", 4550, weight}},
        {"2400012045507", {"24", 5, weight, 1}, ScaleLabel{"2400012045507", "12", 455, weight}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scanned);
        EXPECT_EQ(show(ScaleBarcode::read(c.scanned, c.format)), show(c.expected));
    }
}

TEST(ScaleBarcode, RefusesWhatIsNotAValidLabel) {
    // Wrong check digit (7 -> 8), wrong lengths, other prefixes, letters, other digit
    // scripts, signs, inner spaces and a 50 KB text.
    const QString refused[] = {"2400012045508",
                               "240001204550",
                               "24000120455077",
                               "3400012045507",
                               "1400012045506",
                               "24000120A5507",
                               QString::fromUtf8("२४०००१२०४५५०७"),
                               QString::fromUtf8("２400012045507"),
                               "+400012045507",
                               "24000 12045507",
                               "",
                               "   ",
                               QString(50'000, QLatin1Char('2'))};
    for (const QString& text : refused) {
        SCOPED_TRACE(text.left(20).toStdString());
        // The three formats differ in flag, code length, kind and decimals, so the refusal is
        // shown not to hang on one setting.
        for (const ScaleFormat& f : {ScaleFormat{}, ScaleFormat{"24", 4, weight, 3}, ScaleFormat{"2", 6, price, 0}}) {
            EXPECT_FALSE(ScaleBarcode::looksLike(text, f));
            EXPECT_EQ(ScaleBarcode::read(text, f), std::nullopt);
        }
        // candidates takes no format, so one call per text is enough; a refused text must offer
        // nothing to choose from.
        EXPECT_TRUE(ScaleBarcode::candidates(text).isEmpty());
    }
}

TEST(ScaleBarcode, FlagPicksThePrefixes) {
    // Each prefix 20..29 with item 00012 and value 04550, with its check digit.
    for (int second = 0; second <= 9; ++second) {
        // The prefix's second digit, then 00012 and 04550, make the twelve digits that the check
        // digit is worked out from.
        const QString twelve = "2" + QString::number(second) + "0001204550";
        // The check digit changes with the prefix, so it is computed for each label: 20 gives 9,
        // 21 gives 6 and 24 gives 7. A fixed one would make the reader refuse labels for the wrong
        // reason.
        const QString label = twelve + QString::number(ScaleBarcode::checkDigit(twelve));
        SCOPED_TRACE(label.toStdString());
        EXPECT_TRUE(ScaleBarcode::read(label, ScaleFormat{}).has_value());
        // A one-digit flag "2" takes all ten prefixes, while a two-digit flag takes its own prefix
        // alone.
        EXPECT_EQ(ScaleBarcode::read(label, ScaleFormat{"21", 5, price, 2}).has_value(), second == 1);
    }
}

TEST(ScaleBarcode, FormatsOutsideTheStoredRangesAreClampedNotTrusted) {
    // Formats assigned in code can hold anything; reading and making never overrun.
    EXPECT_EQ(show(ScaleBarcode::read("2400012045507", {"24", 9, price, 2})),
              show(ScaleLabel{"2400012045507", "120", 45.5, price}));
    // The code length is held to 4..6 and the decimals to 0..3. Here 40 decimals become 3, so
    // 04550 reads as 4.55; above, length 9 becomes 6; below, -3 and -1 become 4 and 0, so the six
    // digits 204550 stay whole.
    EXPECT_EQ(show(ScaleBarcode::read("2400012045507", {"24", 5, weight, 40})),
              show(ScaleLabel{"2400012045507", "12", 4.55, weight}));
    EXPECT_EQ(show(ScaleBarcode::read("2400012045507", {"24", -3, price, -1})),
              show(ScaleLabel{"2400012045507", "1", 204550, price}));
    // Neither "x" as a flag nor a length of 0 or 12 may change the size of the made label, and its
    // prefix must still fall in 20..29 for the default format to accept it.
    for (const ScaleFormat& f : {ScaleFormat{"x", 0, price, 99}, ScaleFormat{"2", 12, weight, -5}}) {
        const QString made = ScaleBarcode::make(f);
        EXPECT_EQ(made.size(), 13);
        EXPECT_TRUE(ScaleBarcode::looksLike(made, ScaleFormat{}));
    }
}

TEST(ScaleBarcode, MakesASampleThatItsFormatReads) {
    struct Case {
        ScaleFormat format;
        const char* made;
    };
    // The sample is item 12 with the value 45.5, scaled by the decimals and padded to the room
    // left. No decimals round it to 46, hence 00046; three decimals with a four-digit code give
    // 045500. A bare flag "2" is written as prefix 21.
    const Case cases[] = {
        {{}, "2100012045506"},
        {{"2", 5, price, 0}, "2100012000468"},
        {{"24", 4, weight, 3}, "2400120455007"},
        {{"2", 6, weight, 3}, "2100001299996"},  // 45500 capped at 9999
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.made);
        EXPECT_EQ(ScaleBarcode::make(c.format), c.made);
        const auto label = ScaleBarcode::read(c.made, c.format);
        ASSERT_TRUE(label.has_value());
        // Only the item code is common to the rows: the value read back is 46 where it was rounded
        // and 9.999 where it was capped.
        EXPECT_EQ(label->itemCode, "12");
    }
}

TEST(ScaleBarcode, CandidatesAreTheSixFormatsInOrder) {
    // The flag is the label's own two-digit prefix. Code length 5 comes first, then 4 and 6, each
    // as price with 2 decimals before weight with 3. QList equality compares the order too.
    const QList<ScaleFormat> expected = {{"24", 5, price, 2}, {"24", 5, weight, 3}, {"24", 4, price, 2},
                                         {"24", 4, weight, 3}, {"24", 6, price, 2}, {"24", 6, weight, 3}};
    const QList<ScaleFormat> got = ScaleBarcode::candidates(" 2400012045507 ");
    EXPECT_EQ(got, expected);
    // Each reads the label it came from.
    for (const ScaleFormat& f : got) EXPECT_TRUE(ScaleBarcode::read("2400012045507", f).has_value()) << f.summary().toStdString();
}

TEST(ScaleBarcode, CheckDigitAndNormalise) {
    struct Digits {
        const char* digits;
        int check;
    };
    // The weights 3 and 1 alternate from the rightmost digit, which is why inputs of 7, 11 and 12
    // digits all work. For 240001204550 the sum is 13 + 3 × 10 = 43, and 7 brings it to 50. A sum
    // that is already a multiple of ten, or no digits, gives 0 and not 10.
    for (const Digits& c : {Digits{"240001204550", 7}, Digits{"210001204550", 6}, Digits{"400638133393", 1},
                            Digits{"9638507", 4}, Digits{"03600029145", 2}, Digits{"", 0}, Digits{"000000000000", 0}})
        EXPECT_EQ(ScaleBarcode::checkDigit(QString::fromLatin1(c.digits)), c.check) << c.digits;

    struct Norm {
        QString in;
        const char* out;
    };
    // Keeps the digits 0-9 alone, then drops leading zeros, but a code of nothing but zeros stays
    // "0". Without any such digit the result is empty, so "no code" and "code 0" remain distinct.
    for (const Norm& c : {Norm{" A-0012 ", "12"}, Norm{"000", "0"}, Norm{"0000", "0"}, Norm{"abc", ""}, Norm{"", ""},
                          Norm{"--", ""}, Norm{"00120", "120"}, Norm{QString::fromUtf8("०१२3"), "3"}})
        EXPECT_EQ(ScaleBarcode::normalise(c.in), c.out) << c.in.toStdString();
}

TEST(ScaleFormat, SummaryTexts) {
    struct Case {
        ScaleFormat format;
        const char* text;
    };
    // For a price, only 0 decimals changes the wording to rupees; 1, 2 and 3 all read as paise. A
    // weight has its own wording for each of the four counts.
    const Case cases[] = {
        {{}, "20–29 · 5-digit item code · price in paise"},
        {{"21", 6, weight, 3}, "21 · 6-digit item code · weight in grams"},
        {{"2", 4, price, 0}, "20–29 · 4-digit item code · price in rupees"},
        {{"2", 5, price, 1}, "20–29 · 5-digit item code · price in paise"},
        {{"2", 5, price, 3}, "20–29 · 5-digit item code · price in paise"},
        {{"27", 5, weight, 0}, "27 · 5-digit item code · weight (whole kg)"},
        {{"2", 5, weight, 1}, "20–29 · 5-digit item code · weight (100 g steps)"},
        {{"2", 5, weight, 2}, "20–29 · 5-digit item code · weight (10 g steps)"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.format.summary(), QString::fromUtf8(c.text));
}

TEST(ScaleFormat, FromJsonRepairsWhatItCan) {
    struct Case {
        const char* json;
        ScaleFormat expected;
    };
    // Numbers are cut to whole ones and clamped, so 4.9 becomes 4 and even 1e300 becomes 6.
    // Missing decimals follow the kind: 3 for weight, 2 for price. A flag may be a string or an
    // integer, but 21.0, "210" and "21\n" fall back to "2". The kind is case-sensitive, so
    // "WEIGHT" reads as price.
    const Case cases[] = {
        {R"({"code":9,"dec":-1,"flag":"2a","value":"WEIGHT"})", {"2", 6, price, 0}},
        {R"({"value":"weight"})", {"2", 5, weight, 3}},
        {R"({"value":"price"})", {"2", 5, price, 2}},
        {R"([1,2])", {}},
        {R"(null)", {}},
        {R"("{\"flag\":\"21\"}")", {}},
        {R"({})", {}},
        {R"({"flag":21,"code":4.9,"dec":2.99})", {"21", 4, price, 2}},
        {R"({"flag":21.0})", {"2", 5, price, 2}},
        {R"({"flag":"210"})", {"2", 5, price, 2}},
        {R"({"flag":"21\n"})", {"2", 5, price, 2}},
        {R"({"flag":"3"})", {"2", 5, price, 2}},
        {R"({"flag":""})", {"2", 5, price, 2}},
        {R"({"flag":null,"code":null,"dec":null,"value":null})", {}},
        {R"({"code":1e300,"dec":-1e300,"value":"weight"})", {"2", 6, weight, 0}},
        {R"({"code":3,"dec":7})", {"2", 4, price, 3}},
        {R"({"flag":"29","code":6,"value":"weight","dec":1,"extra":[1]})", {"29", 6, weight, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(ScaleFormat::fromJson(Json::parse(c.json)), c.expected);
    }
    // Written and read back, a format stays itself.
    const ScaleFormat f{"23", 4, weight, 1};
    // The comparison is on text, so it also fixes the order of the keys; ordered_json keeps them
    // as they were inserted.
    EXPECT_EQ(f.toJson().dump(), R"({"flag":"23","code":4,"value":"weight","dec":1})");
    EXPECT_EQ(ScaleFormat::fromJson(f.toJson()), f);
    EXPECT_EQ(ScaleFormat{}.toJson().dump(), R"({"flag":"2","code":5,"value":"price","dec":2})");
}

TEST(ScaleFormat, CountsOfAnotherKindAreATypeError) {
    // In the last row the flag and code are good and only "dec" is a string, yet fromStored gives
    // the whole default format, with flag "2" and not "21".
    for (const char* json : {R"({"code":"5"})", R"({"dec":"2"})", R"({"code":[5]})", R"({"dec":{}})",
                             R"({"code":true})", R"({"flag":"21","code":5,"dec":"3"})"}) {
        SCOPED_TRACE(json);
        EXPECT_THROW(ScaleFormat::fromJson(Json::parse(json)), JsonTypeError);
        // The settings document's reader keeps the defaults instead.
        EXPECT_EQ(ScaleFormat::fromStored(Json::parse(json)), ScaleFormat{});
    }
}

TEST(ScaleFormat, EqualityAndHashUseTheFourFields) {
    const ScaleFormat a{"21", 5, price, 2};
    // The 5.0 reads as 5, the missing decimals become 2 for a price and the extra key is ignored,
    // which makes this the same format as the one built in code.
    const ScaleFormat stored = ScaleFormat::fromStored(Json::parse(R"({"flag":"21","code":5.0,"extra":1})"));
    EXPECT_EQ(a, stored);
    // QSet looks values up by hash first, so equal formats with different hashes could both end up
    // in the set.
    EXPECT_EQ(qHash(a), qHash(stored));
    QSet<ScaleFormat> set;
    // The first two are equal and the other four each differ from them in a single field, so six
    // inserts leave five entries.
    for (const ScaleFormat& f : {a, stored, ScaleFormat{"22", 5, price, 2}, ScaleFormat{"21", 4, price, 2},
                                 ScaleFormat{"21", 5, weight, 2}, ScaleFormat{"21", 5, price, 3}})
        set.insert(f);
    EXPECT_EQ(set.size(), 5);
}
