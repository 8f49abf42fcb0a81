/*
 * Checks, byte by byte, the ESC/POS stream a bill becomes, and dot by dot the pictures placed in
 * it. Most document tests go through renderText, which fixes the cut, feed and paper, then through
 * body, which verifies and strips the opening reset and closing bytes so that a test compares just
 * its own elements. Column layout, wrapping, QR codes, images and Malayalam bands are also tested
 * directly, and those results are then looked for inside a rendered document. Expected bytes
 * depend on the order in which style commands are sent, so reordering them breaks these tests even
 * if the paper would look the same.
 */
#include "printing/esc_pos.h"
#include "printing/esc_pos_renderer.h"

#include "support/picture_support.h"
#include "printing/label_painter.h"
#include "printing/ml_text.h"
#include "printing/text_block.h"

#include <gtest/gtest.h>

namespace ps = PictureSupport;

namespace {

// Takes ints so that values above 127, such as 250, can be listed without a narrowing error;
// char(b) keeps the low eight bits. Zero bytes are appended like the others, where a C string
// would end at them.
QByteArray escBytes(std::initializer_list<int> bytes) {
    QByteArray out;
    for (int b : bytes) out.append(char(b));
    return out;
}


// The fixed arguments decide the tail that body() expects: partial cut, no drawer pulse, feed of
// 2. Change them here and the tail must change too.
QByteArray renderText(const QList<BillEl>& els, PaperSize paper = ps::k58, bool malayalam = false, bool qrAsImage = false) {
    return EscPosRenderer::render(els, CutMode::partial, false, 2, malayalam, paper, qrAsImage);
}

// The bytes between the initialisation and the closing defaults of a rendered document.
QByteArray body(const QByteArray& doc) {
    // In order: left, normal size, bold off, font A, feed 2 lines, partial cut. These 19 bytes and
    // the 2 of ESC @ are what mid() drops. The checks are EXPECT because ASSERT cannot be used in
    // a function that returns a value.
    const QByteArray tail = escBytes({27, 97, 0, 29, 33, 0, 27, 69, 0, 27, 77, 0, 27, 100, 2, 29, 86, 66, 0});
    EXPECT_TRUE(doc.startsWith(escBytes({27, 64})));
    EXPECT_TRUE(doc.endsWith(tail));
    return doc.mid(2, doc.size() - 2 - tail.size());
}

// The first 12 bytes of the closing tail, which rules also send before their line. The order is
// alignment, size, bold, font, whereas a text sends alignment, font, size, bold, so the two are
// not interchangeable in a byte comparison.
const QByteArray kDefaults = escBytes({27, 97, 0, 29, 33, 0, 27, 69, 0, 27, 77, 0});

}  // namespace

TEST(EscPos, DocumentBytesExactly) {
    // Every document is rendered while this table is built, so a failed check inside body() is
    // reported before the loop and without a case name. Worked widths on 32 columns: huge doubles
    // the characters, leaving 16, so "Grand opening" (13) cannot take " sale" (18 in all); small
    // uses font B with 42, which is A, 40 spaces and B.
    const struct {
        const char* name;
        QByteArray got;
        QByteArray want;
    } cases[] = {
        {"empty document, default settings", renderText({}),
         escBytes({27, 64, 27, 97, 0, 29, 33, 0, 27, 69, 0, 27, 77, 0, 27, 100, 2, 29, 86, 66, 0})},
        {"WPC1252 chosen right after ESC @",
         EscPosRenderer::render({}, CutMode::partial, false, 2, false, ps::k58, false, 16),
         escBytes({27, 64, 27, 116, 16, 27, 97, 0, 29, 33, 0, 27, 69, 0, 27, 77, 0, 27, 100, 2, 29, 86, 66, 0})},
        {"feed 25 is held at 10", EscPosRenderer::finish(CutMode::partial, false, 25), escBytes({27, 100, 10, 29, 86, 66, 0})},
        {"feed -3 is 0, full cut", EscPosRenderer::finish(CutMode::full, false, -3), escBytes({27, 100, 0, 29, 86, 65, 0})},
        {"no cut with the drawer", EscPosRenderer::finish(CutMode::none, true, 3), escBytes({27, 100, 3, 27, 112, 0, 25, 250})},
        {"dashed rule on 32 columns", body(renderText({RuleEl{RuleStyle::dashed}})),
         kDefaults + QByteArray("- ").repeated(16) + '\n'},
        {"solid and double rules, and none as a bare line feed",
         body(renderText({RuleEl{RuleStyle::solid}, RuleEl{RuleStyle::double_}, RuleEl{RuleStyle::none}})),
         kDefaults + QByteArray(32, '-') + '\n' + kDefaults + QByteArray(32, '=') + '\n' + kDefaults + '\n'},
        {"an empty text is its style and one blank line", body(renderText({TextEl{}})),
         escBytes({27, 97, 0, 27, 77, 0, 29, 33, 0, 27, 69, 0, 10})},
        {"a gap is one line feed whatever it holds", body(renderText({GapEl{3}})), escBytes({10})},
        {"a huge bold centred text wraps at half the columns",
         body(renderText({TextEl{"Grand opening sale today", PartAlign::center, PartSize::huge, true}})),
         escBytes({27, 97, 1, 27, 77, 0, 29, 33, 17, 27, 69, 1}) + "Grand opening\nsale today\n"},
        {"a small row has a third more columns",
         body(renderText({ColsEl{{Cell{"A", 1, PartAlign::left}, Cell{"B", 1, PartAlign::right}}, PartSize::small, false}})),
         escBytes({27, 97, 0, 27, 77, 1, 29, 33, 0, 27, 69, 0}) + "A" + QByteArray(40, ' ') + "B\n"},
        {"a large QR on 384 dots: module 7", EscPos::qr("x", EscPosRenderer::nativeQrModule(ps::k58, PartSize::large)).mid(9, 8),
         escBytes({29, 40, 107, 3, 0, 49, 67, 7})},
        {"a large QR on 576 dots: module 8", EscPos::qr("x", EscPosRenderer::nativeQrModule(ps::k80, PartSize::large)).mid(9, 8),
         escBytes({29, 40, 107, 3, 0, 49, 67, 8})},
    };
    // Hex on both sides keeps a failure readable, since most of these bytes do not print.
    for (const auto& c : cases) EXPECT_EQ(c.got.toHex(' '), c.want.toHex(' ')) << c.name;
}

TEST(EscPos, NativeQrSequence) {
    const QString data = QStringLiteral("upi://pay?pa=a@b");  // 16 characters
    // Four set-up commands and a print: model, module size, error correction, data, print. The
    // data command's length counts three bytes of its own header as well, so 16 characters give
    // 19.
    EXPECT_EQ(EscPos::qr(data, 6).toHex(' '),
              (escBytes({29, 40, 107, 4, 0, 49, 65, 50, 0, 29, 40, 107, 3, 0, 49, 67, 6, 29, 40, 107, 3, 0, 49, 69, 49,
                         29, 40, 107, 19, 0, 49, 80, 48}) +
               data.toLatin1() + escBytes({29, 40, 107, 3, 0, 49, 81, 48}))
                  .toHex(' '));
    // Module sizes are held in 1..16.
    EXPECT_EQ(uchar(EscPos::qr("x", 40)[16]), 16);
    // Byte 16 is the module size: the model command takes 9 bytes and the size is the last of the
    // 8 that follow.
    EXPECT_EQ(uchar(EscPos::qr("x", 0)[16]), 1);

    // A character above U+00FF goes as "?"; Latin-1 as its own byte.
    const QByteArray odd = EscPos::qr(QStringLiteral("₹é"), 6);
    // The data starts at byte 33, after commands of 9, 8 and 8 bytes and the 8-byte header of the
    // store command.
    EXPECT_EQ(odd.mid(33, 2), QByteArray("?\xe9"));

    // Inside the document: aligned, a line feed after it, then left again.
    const QByteArray doc = body(renderText({QrEl{data, PartSize::normal, PartAlign::center}}, ps::k80));
    // Alignment stays in force on the printer until changed, so the return to left keeps a centred
    // code from shifting what comes next.
    EXPECT_EQ(doc, escBytes({27, 97, 1}) + EscPos::qr(data, 6) + '\n' + escBytes({27, 97, 0}));
}

TEST(EscPos, NativeQrLongerThanLevelMHoldsIsLeftOut) {
    const QString fits(EscPos::qrMaxBytes, QLatin1Char('a'));
    const QByteArray q = EscPos::qr(fits, 6);
    // The length is sent low byte first: 2331 + 3 = 2334 gives 30 and 9, as 9 × 256 + 30 = 2334.
    // One character more and the result is empty rather than a shortened code, which would carry a
    // different link.
    EXPECT_EQ(q.mid(25, 5), escBytes({29, 40, 107, (2331 + 3) % 256, (2331 + 3) / 256}));
    EXPECT_TRUE(EscPos::qr(fits + QLatin1Char('a'), 6).isEmpty());
    // 65,533 characters would wrap the length to 0: nothing for the element at all.
    const QString wraps(65533, QLatin1Char('a'));
    // The body opens directly with the style of "after": font selection follows the alignment,
    // with no QR command or line feed between. The picture form below leaves an oversized code out
    // as well.
    EXPECT_TRUE(body(renderText({QrEl{wraps}, TextEl{"after"}})).startsWith(escBytes({27, 97, 0, 27, 77, 0})));
    EXPECT_TRUE(body(renderText({QrEl{wraps}}, ps::k58, false, true)).isEmpty());
}

TEST(EscPos, ShopTextsNeverBecomeCommands) {
    // A name holding ESC p (a drawer pulse) and other control characters.
    const QString name = QStringLiteral("Ravi\x1bp\x00\x19\xfa\t Stores\x85") + QChar(0x20B9) + QChar(0x0D05);
    // 96 columns hold the name on one line in both the text and the row, so wrapping cannot blur
    // the comparison. Both paths are covered because each has to clean the text.
    const QByteArray doc = renderText(
        {TextEl{name}, ColsEl{{Cell{name, 1, PartAlign::left}}, PartSize::normal, false}}, PaperSize{96, 576});
    EXPECT_FALSE(doc.contains(escBytes({27, 112})));
    const QByteArray text = body(doc);
    // Only the command bytes of the renderer itself are control bytes.
    const QByteArray style = escBytes({27, 97, 0, 27, 77, 0, 29, 33, 0, 27, 69, 0});
    ASSERT_TRUE(text.startsWith(style));
    // The style holds no byte 10, so the first line feed is the one ending the text. The name
    // becomes: ESC, NUL, 0x19 and 0x85 each "?", the tab a space, ₹ "Rs.", the Malayalam letter
    // "?", while 0xFA stays as Latin-1.
    const QByteArray line1 = text.mid(style.size(), text.indexOf('\n') + 1 - style.size());
    EXPECT_EQ(line1, QByteArray("Ravi?p??\xfa  Stores?Rs.?\n"));
    const QByteArray line2 = text.mid(text.indexOf('\n') + 1 + style.size());
    // Only the start is compared, as a row may be padded with spaces up to its width.
    EXPECT_TRUE(line2.startsWith("Ravi?p??\xfa  Stores?Rs.?")) << line2.toStdString();
    EXPECT_EQ(line2.count('\n'), 1);
    for (const QByteArray& line : {line1, line2})
        for (char c : line.chopped(1)) {
            // Through uchar, because a signed char would make 0xFA negative and fail the test for
            // 32 and above. The range 127 to 159 is DEL and the C1 controls.
            const int b = uchar(c);
            EXPECT_TRUE(b >= 32 && !(b >= 127 && b <= 159)) << b;
        }
    // Line breaks inside a text turn into spaces here, so one call gives exactly one printed line;
    // splitting at "\n" is the job of wrap().
    EXPECT_EQ(EscPos::line(QStringLiteral("a\nb\rc\td")), QByteArray("a b c d\n"));
    EXPECT_EQ(EscPos::line(QString(QChar(0x4E2D))), QByteArray("?\n"));
}

TEST(EscPos, Columns) {
    const QList<Cell> header{{"Item", 6, PartAlign::left}, {"Qty", 2, PartAlign::right}, {"Amount", 4, PartAlign::right}};
    EXPECT_EQ(EscPosRenderer::columns(header, 32), QStringLiteral("Item%1  Qty    Amount").arg(QString(13, ' ')));

    const QList<Cell> row{{"Basmati rice premium quality 5kg", 6, PartAlign::left},
                          {"2", 2, PartAlign::right},
                          {QStringLiteral("₹1,250.00"), 4, PartAlign::right}};
    // Widths are measured after ₹ has become "Rs.": the amount then needs 11 columns and is kept
    // whole, while the name is cut to 14 characters and a full stop. 15 + 4 spaces + "2" + a space
    // + 11 = 32.
    const QString line = EscPosRenderer::columns(row, 32);
    EXPECT_EQ(line, QStringLiteral("Basmati rice p.    2 Rs.1,250.00"));
    EXPECT_EQ(line.size(), 32);

    // The edges of the layout: an odd spare column goes to the right of centred text, a column of
    // weight 0 still shows its text, and no cells or no width give an empty string.
    const struct {
        QList<Cell> cells;
        int width;
        QString want;
    } cases[] = {
        {{{"ab", 1, PartAlign::center}}, 6, "  ab  "},
        {{{"abc", 1, PartAlign::center}}, 6, " abc  "},
        {{{"abcdef", 1, PartAlign::left}, {"xyz", 1, PartAlign::right}}, 4, "axyz"},  // the first keeps 1
        {{{"abc", 1, PartAlign::left}, {"x", 0, PartAlign::right}}, 5, "abc x"},
        {{{"a", 0, PartAlign::left}, {"b", 0, PartAlign::right}}, 4, "a  b"},
        {{}, 10, ""},
        {{{"a", 1, PartAlign::left}}, 0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(EscPosRenderer::columns(c.cells, c.width), c.want) << c.want.toStdString();
}

TEST(EscPos, Wrap) {
    // The space at a break is dropped, but a double space within a line stays. A word longer than
    // the width starts on its own line and is split there, an exact multiple leaves no empty last
    // line, and width 0 means no wrapping.
    const struct {
        QString text;
        int width;
        QStringList want;
    } cases[] = {
        {"Hello world", 5, {"Hello", "world"}},
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"a\n\nb", 10, {"a", "", "b"}},
        {"", 10, {""}},
        {"one two", 0, {"one two"}},
        {"ab  cd", 10, {"ab  cd"}},
        {"ab cdefghijkl", 4, {"ab", "cdef", "ghij", "kl"}},
        {"abcdefgh", 4, {"abcd", "efgh"}},
    };
    for (const auto& c : cases) EXPECT_EQ(EscPosRenderer::wrap(c.text, c.width), c.want) << c.text.toStdString();
}

TEST(EscPos, PictureQrReadsBack) {
    const QString data = QStringLiteral("upi://pay?pa=sree@okaxis");
    // The bitmap is as wide as the paper, with the alignment drawn into it: (384 − 125) / 2 =
    // 129.5, so the code starts at dot 129. No blank rows are added above or below.
    const auto qr = EscPosRenderer::qrBitmap(data, 384, PartSize::normal, PartAlign::center);
    ASSERT_TRUE(qr);
    EXPECT_EQ(qr->width, 384);
    EXPECT_EQ(qr->height, 125);  // 25 modules of 5 dots
    const QImage img = ps::toImage(*qr);
    EXPECT_EQ(ps::inkBox(img), QRect(129, 0, 125, 125));
    ps::save(img, "picture_qr_58mm.png");
    const auto read = ps::readQr(img);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text, data.toStdString());
    EXPECT_EQ(read->ecLevel, "M");

    // Every module rule: right-aligned huge on 80 mm; text beyond Latin-1 unchanged.
    const QString wide = QStringLiteral("ചായ ₹20 – café");
    // Unlike the native command, which turns ₹ into "?", the picture has to carry the whole text.
    const auto big = EscPosRenderer::qrBitmap(wide, 576, PartSize::huge, PartAlign::right);
    ASSERT_TRUE(big);
    const QRect box = ps::inkBox(ps::toImage(*big));
    EXPECT_EQ(big->height % 10, 0);
    // QRect::right() is the last column inside the box, so 575 means the code touches the edge of
    // 576 dots.
    EXPECT_EQ(box.right(), 575);
    const auto readWide = ps::readQr(ps::toImage(*big));
    ASSERT_TRUE(readWide);
    EXPECT_EQ(QString::fromStdString(readWide->text), wide);

    EXPECT_EQ(EscPosRenderer::qrModule(PaperSize{0, 384}, PartSize::small), 3);
    EXPECT_EQ(EscPosRenderer::qrModule(PaperSize{0, 576}, PartSize::large), 8);

    // In a document: aligned, the raster, left again; no line feed.
    const QByteArray doc = body(renderText({QrEl{data, PartSize::normal, PartAlign::center}}, ps::k58, false, true));
    // The native code needs a line feed after it; a raster moves the paper by its own height.
    EXPECT_EQ(doc, escBytes({27, 97, 1}) + EscPos::raster(*qr) + escBytes({27, 97, 0}));
}

TEST(EscPos, ImageElementsPrintAsRasters) {
    const QByteArray black = ps::encode(ps::filled(100, 50, Qt::black));
    // 50 % of 576 is 288 wide; the 2:1 picture is then 144 high and begins at (576 − 288) / 2 =
    // 144.
    const auto half = EscPosRenderer::imageBitmap(black, 576, 50, PartAlign::center);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->width, 576);
    EXPECT_EQ(half->height, 144);
    EXPECT_EQ(ps::inkBox(ps::toImage(*half)), QRect(144, 0, 288, 144));

    const auto right = EscPosRenderer::imageBitmap(black, 384, 5, PartAlign::right);  // held at 10 %
    ASSERT_TRUE(right);
    // 10 % of 384 is 38.4, so 38 dots, starting at 384 − 38 = 346.
    EXPECT_EQ(ps::inkBox(ps::toImage(*right)), QRect(346, 0, 38, right->height));

    // Transparent: blank rows. Grey 127 is black, 128 white; half-transparent black is black.
    const auto clear = EscPosRenderer::imageBitmap(ps::encode(ps::filled(40, 40, Qt::transparent)), 384, 50,
                                                   PartAlign::center);
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->height, 192);
    EXPECT_EQ(clear->bits, QByteArray(clear->bits.size(), '\0'));
    // Dot (3, 3) lies well inside the enlarged square, so it shows the plain colour. The alpha
    // cases match black laid on white: alpha 128 leaves grey 127, which prints, and alpha 127
    // leaves 128, which does not.
    const auto greyDots = [](QColor c) {
        return EscPosRenderer::imageBitmap(ps::encode(ps::filled(8, 8, c)), 384, 100, PartAlign::left)->black(3, 3);
    };
    EXPECT_TRUE(greyDots(QColor(127, 127, 127)));
    EXPECT_FALSE(greyDots(QColor(128, 128, 128)));
    EXPECT_TRUE(greyDots(QColor(0, 0, 0, 128)));
    EXPECT_FALSE(greyDots(QColor(0, 0, 0, 127)));
    EXPECT_TRUE(EscPosRenderer::imageBitmap(ps::encode(ps::filled(30, 30, Qt::black), "JPG"), 384, 50, PartAlign::left));

    // A transparent logo in a document: its raster of blank rows; an unreadable one nothing.
    const QByteArray doc = body(renderText({ImageEl{ps::encode(ps::filled(40, 40, Qt::transparent)), 50}}));
    // No alignment bytes surround the raster, since the position is already in the bitmap. The
    // centred bitmap can serve as the expected value because a blank one is the same in any
    // alignment.
    EXPECT_EQ(doc, EscPos::raster(*clear));
    EXPECT_TRUE(body(renderText({ImageEl{"not a picture", 50}})).isEmpty());
    EXPECT_FALSE(EscPosRenderer::imageBitmap("not a picture", 384, 50, PartAlign::left));
}

TEST(EscPos, MalayalamTextPrintsAsPicture) {
    const QString name = QStringLiteral("പഞ്ചസാര 1kg");
    const QList<BillEl> els{TextEl{name, PartAlign::center, PartSize::normal, true}, TextEl{"Total"}};

    const QByteArray on = body(renderText(els, ps::k58, true));
    // The band comes first with no style bytes: a raster block 48 bytes wide.
    ASSERT_TRUE(on.startsWith(escBytes({29, 118, 48, 0, 48, 0})));
    // 384 dots are the 48 bytes per row seen in the raster header. The height is 24 × 1.3 = 31.2,
    // rounded up to 32, plus 4.
    const LabelBitmap band = MlText::band(name, Qt::AlignHCenter, true, 384, 24);
    EXPECT_EQ(band.height, 36);  // one line of 24 × 1.3, and 2 dots above and below
    const QByteArray raster = EscPos::raster(band);
    EXPECT_EQ(on.left(raster.size()), raster);
    // Only the text with Malayalam letters becomes a picture; "Total" stays ordinary text and
    // sends its full style, as the band sets none.
    EXPECT_EQ(on.mid(raster.size()), escBytes({27, 97, 0, 27, 77, 0, 29, 33, 0, 27, 69, 0}) + "Total\n");
    const QRect ink = ps::inkBox(ps::toImage(band));
    EXPECT_GT(ink.width(), 60);
    EXPECT_NEAR(ink.center().x(), 192, 4);  // centred
    ps::save(ps::toImage(band), "malayalam_band.png");

    // Flag off: question marks in text.
    const QByteArray off = body(renderText(els, ps::k58, false));
    // One "?" for each UTF-16 unit: the word has seven, counting the vowel signs.
    EXPECT_TRUE(off.contains("??????? 1kg\n")) << off.toStdString();
    EXPECT_FALSE(off.contains(escBytes({29, 118, 48})));
}

TEST(MlText, HasAndLineLimit) {
    EXPECT_FALSE(MlText::has("Sugar"));
    EXPECT_FALSE(MlText::has(""));
    EXPECT_TRUE(MlText::has(QStringLiteral("Sugar പഞ്ചസാര")));
    // U+0D7F is the last code point of the Malayalam block and U+0D80 the first beyond it.
    EXPECT_TRUE(MlText::has(QString(QChar(0x0D7F))));
    EXPECT_FALSE(MlText::has(QString(QChar(0x0D80))));

    QString longText;
    for (int i = 0; i < 40; ++i) longText += QStringLiteral("പഞ്ചസാര ");
    // Same width, font size and line limit as the band below, so the line count checked here
    // explains the height there.
    const TextBlock block(longText, {24, false, MlText::lineHeight, Qt::AlignLeft}, 384.0, MlText::bandLines);
    ASSERT_EQ(block.lineCount(), 3);
    EXPECT_TRUE(block.lines().constLast().endsWith(QStringLiteral("…")));
    EXPECT_FALSE(block.lines().constFirst().contains(QStringLiteral("…")));
    const LabelBitmap band = MlText::band(longText, Qt::AlignLeft, false, 384, 24);
    // Rounding happens once, on the sum: 3 × 31.2 = 93.6 becomes 94, plus 4. Rounding each line up
    // first would give 100.
    EXPECT_EQ(band.height, 98);  // 3 × 31.2 rounded up, and 4
    ps::save(ps::toImage(band), "malayalam_band_three_lines.png");

    // A short text is not cut; a line break starts a line.
    EXPECT_EQ(TextBlock("Milk", {24}, 384.0, 3).lines(), QStringList{"Milk"});
    EXPECT_EQ(TextBlock("a\nb", {24}, 384.0, 3).lineCount(), 2);
    const TextBlock cut("a\nb\nc\nd", {24}, 384.0, 3);
    // "c" fits its line; the ellipsis is there because "d" was dropped.
    EXPECT_EQ(cut.lines().constLast(), QStringLiteral("c…"));

    const MlImage img = MlText::png(QStringLiteral("ചായ"), true);
    EXPECT_EQ(img.fontSize, 40);
    EXPECT_EQ(img.height, 54);  // 40 × 1.3 = 52, and a pixel each side
    EXPECT_GT(img.width, 40);
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(img.png, "PNG"));
    // The size reported beside the PNG must match the encoded picture, or a caller placing it by
    // those numbers would stretch it.
    EXPECT_EQ(decoded.size(), QSize(img.width, img.height));
    EXPECT_TRUE(decoded.hasAlphaChannel());
}
