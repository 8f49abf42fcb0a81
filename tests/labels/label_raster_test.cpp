/*
 * Checks the path from painting to printer bytes: a paint callback is rasterized into a one-bit
 * bitmap, which is then encoded as raster commands. The bitmap tests pin row padding and the
 * luminance cut between black and white. The command tests start from blank bitmaps instead, so
 * band splitting and byte order are tested apart from painting. One helper walks an encoded stream
 * block by block, the other fills a whole bitmap with one colour.
 */
#include "labels/label_print.h"
#include "printing/esc_pos.h"
#include "printing/label_painter.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

// The raster headers of a stream: (bytes per row, rows) of each GS v 0 block, checking
// that each block carries exactly its rows.
std::vector<std::pair<int, int>> rasterBlocks(const QByteArray& bytes) {
    std::vector<std::pair<int, int>> out;
    qsizetype at = 0;
    while (at < bytes.size()) {
        // A failed EXPECT does not stop the function, so the break below is what keeps the header
        // reads inside the array.
        EXPECT_GE(bytes.size() - at, 8);
        if (bytes.size() - at < 8) break;
        // Plain char may be signed; without the uchar cast a length byte of 0xFF could read as -1
        // instead of 255.
        const auto b = [&](int i) { return int(uchar(bytes[at + i])); };
        EXPECT_EQ(b(0), 29);
        EXPECT_EQ(b(1), 118);
        EXPECT_EQ(b(2), 48);
        EXPECT_EQ(b(3), 0);
        const int x = b(4) + 256 * b(5), rows = b(6) + 256 * b(7);
        out.emplace_back(x, rows);
        // Skips the 8 header bytes and the data they announce. A block with too few or too many
        // data bytes throws off the next header or the final position check.
        at += 8 + qsizetype(x) * rows;
    }
    EXPECT_EQ(at, bytes.size());
    return out;
}

LabelBitmap paintedWith(QColor colour, int w = 40, int h = 3) {
    return rasterize([&](QPainter& p) { p.fillRect(QRect(0, 0, w, h), colour); }, w, h);
}

}  // namespace

TEST(LabelBitmap, RowsArePaddedToWholeBytes) {
    EXPECT_EQ(LabelBitmap::rowBytes(384), 48);
    EXPECT_EQ(LabelBitmap::rowBytes(380), 48);
    EXPECT_EQ(LabelBitmap::rowBytes(1), 1);
    EXPECT_EQ(LabelBitmap::rowBytes(0), 0);

    // Every dot of a 380-wide picture black: the last byte of a row keeps its 4 low bits 0.
    const LabelBitmap b = paintedWith(Qt::black, 380, 2);
    // An ASSERT, because the lines below index up to byte 95. Byte 47 holds dots 376 to 379 of the
    // first row in its high bits, hence 0xF0.
    ASSERT_EQ(b.bits.size(), 2 * 48);
    EXPECT_EQ(uchar(b.bits[46]), 0xFF);
    EXPECT_EQ(uchar(b.bits[47]), 0xF0);
    EXPECT_EQ(uchar(b.bits[95]), 0xF0);
    EXPECT_TRUE(b.black(379, 1));
    // Dot 380 has a padding bit in the row's last byte but lies outside the width, so it reads as
    // white.
    EXPECT_FALSE(b.black(380, 1));
}

TEST(LabelBitmap, LuminanceThresholdIgnoresAlpha) {
    const struct {
        QColor colour;
        bool black;
    } cases[] = {
        {Qt::white, false},
        {QColor(128, 128, 128), true},  // 128 is below 150
        {QColor(160, 160, 160), false},
        {QColor(149, 149, 149), true},
        {QColor(150, 150, 150), false},
        {QColor(255, 0, 0), true},  // luminance 76
        {QColor(0, 255, 0), true},   // (255 × 587) / 1000 = 149
        {QColor(0, 255, 255), false},  // 178
    };
    for (const auto& c : cases) {
        const LabelBitmap b = paintedWith(c.colour);
        SCOPED_TRACE(c.colour.name().toStdString());
        EXPECT_EQ(b.black(5, 1), c.black);
        EXPECT_EQ(b.black(39, 2), c.black);
    }
    // What nothing painted counts as black; a white background makes it white.
    const LabelBitmap unpainted = rasterize([](QPainter&) {}, 16, 2);
    EXPECT_EQ(unpainted.bits, QByteArray(4, char(0xFF)));
    EXPECT_EQ(paintedWith(Qt::white, 16, 2).bits, QByteArray(4, '\0'));
}

TEST(LabelCommands, RasterBandsOf255Rows) {
    const LabelBitmap tall = LabelBitmap::blank(576, 600);
    const QByteArray bytes = EscPos::raster(tall);
    EXPECT_EQ(rasterBlocks(bytes), (std::vector<std::pair<int, int>>{{72, 255}, {72, 255}, {72, 90}}));
    // The explicit length is needed because the header contains zero bytes, at which a plain C
    // string would end.
    EXPECT_EQ(bytes.left(8), QByteArray("\x1d\x76\x30\x00\x48\x00\xff\x00", 8));
    EXPECT_EQ(bytes.mid(8 + 72 * 255, 8), QByteArray("\x1d\x76\x30\x00\x48\x00\xff\x00", 8));
    EXPECT_EQ(bytes.mid(2 * (8 + 72 * 255), 8), QByteArray("\x1d\x76\x30\x00\x48\x00\x5a\x00", 8));

    // 2,100 dots: 263 bytes a row, xL 7 and xH 1.
    const QByteArray wide = EscPos::raster(LabelBitmap::blank(2100, 1));
    EXPECT_EQ(wide.left(8), QByteArray("\x1d\x76\x30\x00\x07\x01\x01\x00", 8));
    EXPECT_EQ(wide.size(), 8 + 263);

    EXPECT_TRUE(EscPos::raster(LabelBitmap::blank(384, 0)).isEmpty());
}

TEST(LabelCommands, RasterCarriesTheRowsUnchanged) {
    LabelBitmap b = LabelBitmap::blank(10, 2);
    b.setBlack(0, 0);
    b.setBlack(9, 1);
    b.setBlack(10, 1);  // outside: ignored
    // Ten dots need 2 bytes a row. Dot 0 is the top bit of its byte, 0x80; dot 9 is the second bit
    // of the second byte, 0x40. Had dot 10 been stored, that byte would be 0x60.
    EXPECT_EQ(EscPos::raster(b), QByteArray("\x1d\x76\x30\x00\x02\x00\x02\x00\x80\x00\x00\x40", 12));
}
