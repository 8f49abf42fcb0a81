/*
 * Checks the path from a list of bill elements to paper: BillPicture::layout turns the elements
 * into a canvas of rows, and the canvas is then painted, packed into a one-bit bitmap, written as
 * a PNG or wrapped in printer commands. Geometry is tested in printer dots, through row heights
 * and through the box around the dark pixels of a painted canvas. QR codes are decoded again from
 * the result, so a misplaced or blurred module shows up as a failed read. Some tests also save
 * pictures for a person to look at.
 */
#include "printing/bill_picture.h"

#include "support/picture_support.h"
#include "printing/bill_layout.h"
#include "printing/esc_pos.h"
#include "printing/esc_pos_renderer.h"
#include "printing/label_painter.h"
#include "printing/printer_text.h"
#include "printing/receipt_builder.h"
#include "support/receipt_fixtures.h"
#include "utils/futures.h"
#include "utils/user_error.h"

#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>

namespace ps = PictureSupport;
namespace rf = ReceiptFixtures;

namespace {


// The canvas painted at 1:1.
QImage painted(const BillCanvas& canvas) {
    // A QImage made from a size has uninitialised pixels, so the ink boxes measured later depend
    // on paint() covering the whole canvas, white areas included.
    QImage img(canvas.width, canvas.height, QImage::Format_RGB32);
    QPainter p(&img);
    canvas.paint(p);
    return img;
}

// A bill of the sample shop with Malayalam names, in both languages.
QList<BillEl> sampleBill(int cols, const BillDesign& design = BillDesigns::classic()) {
    AppSettings st = rf::shop();
    st.billLanguage = BillLanguage::both;
    st.businessNameMl = QStringLiteral("ശ്രീ സ്റ്റോഴ്സ്");
    Sale s = rf::sample(st);
    // The first two items carry a Malayalam name and the third has none, so one bill goes through
    // both forms of an item in the two-language layout.
    s.items = {rf::item("Sugar 1kg", 46, 2, "kg", QStringLiteral("പഞ്ചസാര")),
               rf::item("Basmati rice premium long grain 5kg", 625, 1, "pc", QStringLiteral("ബസ്മതി അരി")),
               rf::item("Milk 500ml", 28, 3, "pkt")};
    return BillLayout::build(ReceiptBuilder::samplePreview(s, st), design, cols);
}

}  // namespace

TEST(BillPicture, RowHeightsFollowTheBaseFontSize) {
    EXPECT_DOUBLE_EQ(BillPicture::baseFontSize(ps::k58), 22.2);
    const BillCanvas c = BillPicture::layout(
        {TextEl{"Sree Stores"}, RuleEl{}, GapEl{}, TextEl{"Big", PartAlign::left, PartSize::huge},
         ColsEl{{Cell{"Item"}, Cell{"Amount", 1, PartAlign::right}}, PartSize::small}},
        ps::k58);
    ASSERT_EQ(c.rows.size(), 5);
    EXPECT_EQ(c.width, 384);
    EXPECT_NEAR(c.rows[0].height, 22.2 * 1.25, 1e-9);
    EXPECT_NEAR(c.rows[1].height, 22.2 * 0.9, 1e-9);
    EXPECT_NEAR(c.rows[2].height, 22.2 * 1.25, 1e-9);
    EXPECT_NEAR(c.rows[3].height, 22.2 * 1.7 * 1.25, 1e-9);
    EXPECT_NEAR(c.rows[4].height, 22.2 * 0.8 * 1.25, 1e-9);
    // With these rows the sum is 27.75 + 19.98 + 27.75 + 47.175 + 22.2 = 144.855, so the canvas is
    // 145 dots high. Rounding up keeps the last part of a dot of the bottom row on the canvas.
    double sum = 0;
    for (const BillRow& r : c.rows) sum += r.height;
    EXPECT_EQ(c.height, int(std::ceil(sum)));

    // An empty list is one dot high and white.
    const BillCanvas empty = BillPicture::layout({}, ps::k58);
    EXPECT_EQ(empty.height, 1);
    EXPECT_TRUE(empty.rows.isEmpty());
    // One row of 384 dots packs into 48 bytes at 8 dots a byte, and a zero bit is white.
    EXPECT_EQ(empty.bitmap().bits, QByteArray(48, '\0'));
}

TEST(BillPicture, LongTextsWrapButCellsEndInAnEllipsis) {
    const QString text = QStringLiteral("Basmati rice premium long grain export quality 5kg bag");
    const BillCanvas c = BillPicture::layout(
        {TextEl{text}, ColsEl{{Cell{text, 6}, Cell{"2", 2, PartAlign::right}, Cell{"1,250.00", 4, PartAlign::right}}}},
        ps::k58);
    ASSERT_EQ(c.rows.size(), 2);
    const double line = 22.2 * 1.25;
    // The heights tell wrapping from cutting off: two lines need at least 55.5 dots, while the row
    // of cells stays at 27.75 with the same text in it. The ellipsis itself is to be seen in the
    // saved picture.
    EXPECT_GE(c.rows[0].height, 2 * line - 1e-9);  // the paragraph wraps
    EXPECT_NEAR(c.rows[1].height, line, 1e-9);     // the cell stays on one line
    ps::save(painted(c), "bill_picture_ellipsis.png");
}

TEST(BillPicture, QrCodesReadBackAndSitWhereTheModulesSay) {
    const QString upi = QStringLiteral("upi://pay?pa=sree@okaxis");  // 25 modules
    const BillCanvas c = BillPicture::layout({QrEl{upi, PartSize::normal, PartAlign::center}}, ps::k58);
    ASSERT_EQ(c.rows.size(), 1);
    EXPECT_EQ(c.rows[0].height, 135);  // 125 and a 5-dot module above and below
    const QImage img = painted(c);
    // 25 modules of 5 dots make 125. Centred on 384 dots that leaves 259, and half of it, 129.5,
    // is cut to 129.
    EXPECT_EQ(ps::inkBox(img), QRect(129, 5, 125, 125));
    const auto read = ps::readQr(img);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text, upi.toStdString());
    EXPECT_EQ(read->ecLevel, "M");

    // 80 mm: 6-dot modules; non-Latin text unchanged; the bitmap reads back too.
    const QString wide = QStringLiteral("ശ്രീ സ്റ്റോഴ്സ് ₹220 café");
    const BillCanvas c80 = BillPicture::layout({QrEl{wide, PartSize::normal, PartAlign::left}}, ps::k80);
    const QImage bits = ps::toImage(c80.bitmap());
    const QRect box = ps::inkBox(bits);
    // Left alignment puts the first module on the paper's edge with no side margin, while the
    // one-module margin above remains. The finder patterns reach the outer edges of a QR code, so
    // the ink box spans the whole symbol and its width must be a multiple of 6.
    EXPECT_EQ(box.left(), 0);
    EXPECT_EQ(box.top(), 6);
    EXPECT_EQ(box.width() % 6, 0);
    const auto readWide = ps::readQr(bits);
    ASSERT_TRUE(readWide);
    EXPECT_EQ(QString::fromStdString(readWide->text), wide);

    // Text too long for any QR code: no row.
    EXPECT_TRUE(BillPicture::layout({QrEl{QString(8000, QLatin1Char('x'))}}, ps::k58).rows.isEmpty());
}

TEST(BillPicture, PicturesScaleToTheirShareOfThePaper) {
    const QByteArray logo = ps::encode(ps::filled(100, 40, Qt::black));
    const BillCanvas c = BillPicture::layout({ImageEl{logo, 50, PartAlign::center}}, ps::kShared);
    ASSERT_EQ(c.rows.size(), 1);
    EXPECT_EQ(c.rows[0].height, 102 + 4);  // 256 × 0.4 rounded, 2 dots above and below
    // 50 % of 512 dots is 256, which leaves 128 on each side. The height is 256 × 40 / 100 =
    // 102.4, rounded to 102.
    EXPECT_EQ(ps::inkBox(painted(c)), QRect(128, 2, 256, 102));

    const BillCanvas right = BillPicture::layout({ImageEl{logo, 300, PartAlign::right}}, ps::k58);  // held at 100 %
    EXPECT_EQ(ps::inkBox(painted(right)).width(), 384);

    // A transparent logo prints white; what does not decode, or is too large, gives no row.
    const BillCanvas clear =
        BillPicture::layout({ImageEl{ps::encode(ps::filled(50, 50, Qt::transparent)), 50}}, ps::k58);
    // Compared with zeros of its own length, so the check is on colour alone and does not depend
    // on the row's height.
    EXPECT_EQ(clear.bitmap().bits, QByteArray(clear.bitmap().bits.size(), '\0'));
    EXPECT_TRUE(BillPicture::layout({ImageEl{"no picture", 50}}, ps::k58).rows.isEmpty());
    EXPECT_TRUE(BillPicture::layout({ImageEl{ps::encode(ps::filled(4097, 2, Qt::black)), 50}}, ps::k58).rows.isEmpty());
}

TEST(BillPicture, MalayalamOffShowsQuestionMarks) {
    const QString name = QStringLiteral("പഞ്ചസാര 1kg");
    const auto bits = [](const QString& t, bool ml) { return BillPicture::layout({TextEl{t}}, ps::k58, ml).bitmap(); };
    EXPECT_EQ(bits(name, false), bits(PrinterText::noMalayalam(name), true));
    // Shows that the setting changes the drawing at all; without it, the equality above would also
    // hold if both modes drew the same dots.
    EXPECT_NE(bits(name, true), bits(PrinterText::noMalayalam(name), true));
}

TEST(BillPicture, HeightIsHeldAt20000Dots) {
    QList<BillEl> els;
    // 2000 lines of 27.75 dots would need 55,500, far past the limit, which is reached after about
    // 720 of them.
    for (int i = 0; i < 2000; ++i) els << TextEl{QStringLiteral("Line %1").arg(i)};
    const BillCanvas c = BillPicture::layout(els, ps::k58);
    EXPECT_EQ(c.height, BillCanvas::maxHeight);
    EXPECT_LT(c.rows.size(), 2000);  // rows past the end are not laid out
    const LabelBitmap b = c.bitmap();
    EXPECT_EQ(b.height, BillCanvas::maxHeight);
}

TEST(BillPicture, PngAtTwiceTheSize) {
    // The canvas is filled in by hand with no rows, since only its width and height matter to the
    // scale of the PNG.
    BillCanvas c;
    c.width = 384;
    c.height = 1000;
    QImage img;
    ASSERT_TRUE(img.loadFromData(c.png(), "PNG"));
    EXPECT_EQ(img.size(), QSize(768, 2000));

    // Twice 576 × 20000 would pass 32 megapixels: its own size.
    c.width = 576;
    // Doubled, this would be 1152 × 40,000, about 46 million pixels; at its own size it is about
    // 11.5 million.
    c.height = 20000;
    ASSERT_TRUE(img.loadFromData(c.png(), "PNG"));
    EXPECT_EQ(img.size(), QSize(576, 20000));
}

TEST(BillPicture, EscposIsOneRasterBetweenInitAndFinish) {
    const QList<BillEl> els = sampleBill(32);
    const QByteArray bytes = BillPicture::escpos(els, CutMode::full, true, 3, true, ps::k58);
    // Laid out a second time from the same elements, so the byte comparison also needs the layout
    // to give the same result on each run.
    const BillCanvas c = BillPicture::layout(els, ps::k58, true);
    const QByteArray raster = EscPos::raster(c.bitmap());
    EXPECT_EQ(bytes, EscPos::init() + raster + EscPosRenderer::finish(CutMode::full, true, 3));
    // The strip comparison below depends on this: a canvas that fits in one strip would never have
    // a row cut by a strip's edge.
    EXPECT_GT(c.height, BillCanvas::bitmapStripRows);  // several bands of one raster

    // Drawn in strips, the bitmap is the one drawn whole.
    EXPECT_TRUE(c.bitmap() == rasterize([&c](QPainter& p) { c.paint(p); }, c.width, c.height));
}

TEST(BillPicture, DrawsTheSameOnAWorkerThread) {
    const QList<BillEl> els = sampleBill(32);
    const LabelBitmap here = BillPicture::layout(els, ps::k58).bitmap();
    // The list is captured by value, so the task owns its elements and does not reach into this
    // function's variables from another thread. result() waits until the worker is done.
    QFuture<LabelBitmap> there = inBackground([els] { return BillPicture::layout(els, ps::k58).bitmap(); });
    ASSERT_TRUE(here == there.result());
}

TEST(BillPicture, SampleBillsForReview) {
    // Shared picture: 42 columns on 512 dots, Malayalam drawn.
    const BillCanvas shared = BillPicture::layout(sampleBill(42), ps::kShared);
    QImage png;
    ASSERT_TRUE(png.loadFromData(shared.png(), "PNG"));
    EXPECT_EQ(png.size(), QSize(1024, shared.height * 2));
    ps::save(png, "bill_picture_shared_2x.png");
    const auto qr = ps::readQr(png);
    ASSERT_TRUE(qr);
    // The @ of the payment address is expected percent-encoded as %40 in the built bill, unlike
    // the plain text handed straight to QrEl in the earlier test.
    EXPECT_TRUE(QString::fromStdString(qr->text).startsWith(QStringLiteral("upi://pay?pa=sree%40okaxis")));

    // Printed on 58 mm: the one-bit picture the printer gets.
    for (const BillDesign& d : {BillDesigns::classic(), BillDesigns::modern()}) {
        const BillCanvas c = BillPicture::layout(sampleBill(32, d), ps::k58);
        const QImage bits = ps::toImage(c.bitmap());
        ps::save(bits, QStringLiteral("bill_picture_58mm_%1.png").arg(d.id));
        // Reads the code from the one-bit picture, where no grey levels are left to help the
        // reader, and does so for both designs.
        EXPECT_TRUE(ps::readQr(bits));
    }
}
