#include "gst/gst_codes.h"

#include <gtest/gtest.h>

#include <QSet>

TEST(GstStates, TableHoldsEveryStateOnceInCodeOrder) {
    const auto& states = GstStates::all();
    ASSERT_EQ(states.size(), 36);
    QSet<QString> codes;
    QString previous = "00";
    for (const auto& s : states) {
        EXPECT_EQ(s.code.size(), 2) << s.name.toStdString();
        EXPECT_GT(s.code, previous) << s.name.toStdString();
        previous = s.code;
        codes.insert(s.code);
        // Every state is found by its code and by its name.
        const QString place = s.code + "-" + s.name;
        EXPECT_EQ(GstStates::placeOfSupply(s.code + "AAAAA0000A1Z5"), place);
        EXPECT_EQ(GstStates::placeOfSupply({}, s.name.toUpper()), place);
    }
    EXPECT_EQ(codes.size(), 36);
    EXPECT_FALSE(codes.contains("25"));
    EXPECT_FALSE(codes.contains("28"));
    EXPECT_EQ(states.front().name, "Jammu and Kashmir");
    EXPECT_EQ(states.back().name, "Ladakh");
}

TEST(GstStates, PlaceOfSupply) {
    struct Case {
        QString gstin;
        QString state;
        QString want;
    };
    const Case cases[] = {
        {"", "tamil  nadu", "33-Tamil Nadu"},
        {"", "Jammu & Kashmir", "01-Jammu and Kashmir"},
        {"", "Dadra & Nagar Haveli & Daman & Diu", "26-Dadra and Nagar Haveli and Daman and Diu"},
        {"", " Andaman-and-Nicobar Islands. ", "35-Andaman and Nicobar Islands"},
        {"", "", "32-Kerala"},
        {"", "&", "32-Kerala"},         // "and" is no state
        {"", "Kerela", "32-Kerala"},    // unknown name: the fallback
        {"", "Goa 2", "30-Goa"},        // only a-z count
        {"99ABCDE1234F1Z5", "", "32-Kerala"},
        {" 27AAPFU0939F1ZV", "", "27-Maharashtra"},
        {"\t07AAAAA0000A1Z5\n", "", "07-Delhi"},
        // A listed GSTIN code wins over the state name given with it.
        {"27AAPFU0939F1ZV", "Kerala", "27-Maharashtra"},
        // An unlisted code (or a missing one) leaves the choice to the state name.
        {"99AAPFU0939F1ZV", "Tamil Nadu", "33-Tamil Nadu"},
        {"25AAPFU0939F1ZV", "Goa", "30-Goa"},
        {"28AAPFU0939F1ZV", "", "32-Kerala"},
        {"2", "Assam", "18-Assam"},
        {"7AAPFU0939F1ZV", "Assam", "18-Assam"},
        // Only ASCII digits make a code: Devanagari "२७" is not 27.
        {QString::fromUtf8("२७AAPFU0939F1ZV"), "Goa", "30-Goa"},
        {QString::fromUtf8("٢٧AAPFU0939F1ZV"), "", "32-Kerala"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GstStates::placeOfSupply(c.gstin, c.state), c.want)
            << c.gstin.toStdString() << " / " << c.state.toStdString();
}

TEST(GstStates, NormKeepsOnlyAsciiLetters) {
    EXPECT_EQ(GstStates::norm(u"Jammu & Kashmir"), "jammuandkashmir");
    EXPECT_EQ(GstStates::norm(u"TAMIL  NADU"), "tamilnadu");
    EXPECT_EQ(GstStates::norm(QString::fromUtf8("केरल Kerala 32")), "kerala");
    EXPECT_EQ(GstStates::norm(u""), "");
}

TEST(GstStates, ValidGstin) {
    struct Case {
        QString text;
        bool valid;
    };
    const Case cases[] = {
        {"27AAPFU0939F1ZV", true},
        {"  27aapfu0939f1zv  ", true},
        {"32ABCDE1234FAZ9", true},    // a letter in the 13th place
        {"27AAPFU0939F1Z", false},    // 14 characters
        {"27AAPFU0939F1ZVX", false},  // 16 characters
        {"27AAPFU0939F1XV", false},   // no Z in the 14th place
        {"27AAPFU0939F0ZV", false},   // 13th character 0
        {"2AAAPFU0939F1ZV", false},   // a letter among the first two digits
        {"27AAPF10939F1ZV", false},   // a digit among the five letters
        {"27AAPFU09X9F1ZV", false},   // a letter among the four digits
        {"27AAPFU093911ZV", false},   // a digit in the 12th place
        {"27AAPFU0939F1Z-", false},
        {"27 APFU0939F1ZV", false},
        {"", false},
        // ASCII only: other scripts' digits and letters that upper-case to ASCII are refused.
        {QString::fromUtf8("२७AAPFU0939F1ZV"), false},
        {QString::fromUtf8("27AAPFU٠939F1ZV"), false},
        {QString::fromUtf8("27AAPFı0939F1ZV"), false},
        {QString::fromUtf8("27ＡAPFU0939F1ZV"), false},
    };
    for (const Case& c : cases) EXPECT_EQ(GstStates::validGstin(c.text), c.valid) << c.text.toStdString();
}

TEST(GstUnits, CodesAndLongForms) {
    struct Case {
        QString unit;
        QString code;
        QString longForm;
    };
    const Case cases[] = {
        {"kg", "KGS", "KGS-KILOGRAMS"},  {"g", "GMS", "GMS-GRAMMES"},    {"L", "LTR", "LTR-LITRES"},
        {"ml", "MLT", "MLT-MILILITRE"},  {"pkt", "PAC", "PAC-PACKS"},    {"box", "BOX", "BOX-BOX"},
        {"dozen", "DOZ", "DOZ-DOZENS"},  {"m", "MTR", "MTR-METERS"},
        // Exact match only, case included.
        {"Kg", "NOS", "NOS-NUMBERS"},    {"pc", "NOS", "NOS-NUMBERS"},   {"l", "NOS", "NOS-NUMBERS"},
        {" kg", "NOS", "NOS-NUMBERS"},   {"", "NOS", "NOS-NUMBERS"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GstUnits::uqc(c.unit), c.code) << c.unit.toStdString();
        EXPECT_EQ(GstUnits::uqcLongFor(GstUnits::uqc(c.unit)), c.longForm) << c.unit.toStdString();
    }
    for (const char* code : {"kgs", "UNT", "", "NOS-NUMBERS"}) EXPECT_EQ(GstUnits::uqcLongFor(code), "NOS-NUMBERS") << code;
}
