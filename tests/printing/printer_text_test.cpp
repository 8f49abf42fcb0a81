#include "printing/printer_text.h"

#include <gtest/gtest.h>

namespace {

QString fromUnits(std::initializer_list<char16_t> units) {
    return QString(reinterpret_cast<const QChar*>(units.begin()), qsizetype(units.size()));
}

struct LatinCase {
    QString in;
    QString out;
};

void expectLatin(std::initializer_list<LatinCase> cases) {
    for (const LatinCase& c : cases) EXPECT_EQ(PrinterText::latin(c.in), c.out) << c.in.toStdString();
}

}  // namespace

TEST(PrinterText, LatinReducesEveryCodePointToOneByte) {
    using namespace Qt::StringLiterals;
    expectLatin({
        {u"₹ 50 – “ok”"_s, u"Rs. 50 - \"ok\""_s},
        {u"Tea ‘special’ ‚x′ „y″"_s, u"Tea 'special' 'x' \"y\""_s},
        {u"a‐b‑c‒d—e−f·g"_s, u"a-b-c-d-e-f-g"_s},
        {u"Wait… • next → done"_s, u"Wait... * next -> done"_s},
        {u"café crème"_s, u"café crème"_s},
        {u"Ü ÿ ©"_s, u"Ü ÿ ©"_s},
        {u"ചായ tea"_s, u"??? tea"_s},
        {u"Cake 🎂!"_s, u"Cake ?!"_s},
        {u"a\u200Db\uFEFFc\u200Bd\u200Ce"_s, u"abcde"_s},
        {u"1\u00A0kg 2\u2009kg 3\u202Fkg"_s, u"1 kg 2 kg 3 kg"_s},
        {u"日本"_s, u"??"_s},
        {u"plain ASCII, kept"_s, u"plain ASCII, kept"_s},
        {u"two\nlines"_s, u"two\nlines"_s},
        {QString(), QString()},
        // A lone surrogate is one code point too.
        {fromUnits({u'a', 0xD83C, u'b', 0xDF82}), u"a?b?"_s},
    });
}

// Names come from imports, the product library and other devices: none of them may
// reach the printer as a command (ESC @ resets, GS V cuts, ESC p opens the drawer).
TEST(PrinterText, LatinLetsNoControlByteThrough) {
    using namespace Qt::StringLiterals;
    expectLatin({
        {u"Milk\x1B@"_s, u"Milk?@"_s},
        {u"Rice\x1DV\x01 5kg"_s, u"Rice?V? 5kg"_s},
        {u"Soap\x1Bp\x00\x19\xFA"_s, u"Soap?p??\u00FA"_s},
        {u"A\tB"_s, u"A B"_s},
        {u"DEL\x7F"_s, u"DEL?"_s},
        {u"NEL\u0085 CSI\u009B end\u009F"_s, u"NEL? CSI? end?"_s},
        {u"cr\r\nlf"_s, u"cr?\nlf"_s},
        {u"₹\x1B"_s, u"Rs.?"_s},
        {u"\x0C\x0A\x07"_s, u"?\n?"_s},
    });

    // Every code point of the first two blocks: what comes out is Latin-1 with no
    // control byte but the line break.
    QString all;
    for (char16_t u = 0; u < 0x100; ++u) all += QChar(u);
    all += u"𝄞₹…"_s;
    QList<int> unsafe;
    for (QChar c : PrinterText::latin(all)) {
        const char16_t u = c.unicode();
        if (u > 0xFF || (u < 0x20 && u != u'\n') || (u >= 0x7F && u <= 0x9F)) unsafe << u;
    }
    EXPECT_EQ(unsafe, QList<int>());
}

TEST(PrinterText, NoMalayalamKeepsEverythingElse) {
    using namespace Qt::StringLiterals;
    EXPECT_EQ(PrinterText::noMalayalam(u"Chaya ചായ 10₹"_s), u"Chaya ??? 10₹"_s);
    EXPECT_EQ(PrinterText::noMalayalam(u"\u0D00\u0D7F\u0D80\u0CFF"_s), u"??\u0D80\u0CFF"_s);
    const QString english = u"Tea – “hot” 🎂"_s;
    EXPECT_EQ(PrinterText::noMalayalam(english), english);
}

// Stored texts placed on a bill: a control character could break a row of columns or
// reach the printer as a command before any renderer reduces it.
TEST(PrinterText, OneLineAndParagraphLeaveNoControlCharacter) {
    using namespace Qt::StringLiterals;
    struct Case {
        QString in, oneLine, paragraph;
    };
    const Case cases[] = {
        {u"Tea ചായ ₹10 “hot”"_s, u"Tea ചായ ₹10 “hot”"_s, u"Tea ചായ ₹10 “hot”"_s},
        {u"Milk\x1B@\x1DV"_s, u"Milk @ V"_s, u"Milk @ V"_s},
        {u"a\r\nb\rc\nd"_s, u"a  b c d"_s, u"a\nb\nc\nd"_s},
        {u"x\u2028y\u2029z"_s, u"x y z"_s, u"x\ny\nz"_s},
        {u"tab\there\x7F\u0085\u009F"_s, u"tab here   "_s, u"tab here   "_s},
        {u"\n\n"_s, u"  "_s, u"\n\n"_s},
        {QString(), QString(), QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PrinterText::oneLine(c.in), c.oneLine) << c.in.toStdString();
        EXPECT_EQ(PrinterText::paragraph(c.in), c.paragraph) << c.in.toStdString();
    }
}
