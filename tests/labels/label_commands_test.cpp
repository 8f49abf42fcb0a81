/*
 * Pins down, byte for byte, what LabelCommands sends to the two kinds of printer. For TSPL a
 * header built from the settings comes first, then each row as a clear, a bitmap and a print
 * command with its copy count. For ESC/POS there is no copy count, so the raster is repeated with
 * a gap feed after each copy, and the flags for the first and last chunk decide whether the offset
 * and tear feeds are added. Lengths in millimetres become dots at 8 a millimetre.
 */
#include "labels/label_print.h"
#include "labels/label_settings.h"
#include "printing/esc_pos.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// Ends the last line with CR LF too, so the commands of the first row can follow the header
// directly.
QByteArray crlf(std::initializer_list<const char*> lines) {
    QByteArray out;
    for (const char* line : lines) out.append(line).append("\r\n");
    return out;
}

// Appends byte by byte, so zero bytes are kept; a C string would end at the first one.
QByteArray esc(std::initializer_list<int> bytes) {
    QByteArray out;
    for (int b : bytes) out.append(char(b));
    return out;
}

// A 16 × 2 bitmap: the first dot of the first row black.
LabelBitmap tiny() {
    // Each row takes 2 bytes with the leftmost dot in the highest bit, so the picture is 80 00 00
    // 00 in hex.
    LabelBitmap b = LabelBitmap::blank(16, 2);
    b.setBlack(0, 0);
    return b;
}

}  // namespace

TEST(LabelTspl, HeaderLinesFollowTheSettings) {
    using Setup = std::function<void(LabelSettings&)>;
    // The width covers the whole row: two labels of 50 mm with a 2 mm gap make 102 mm. Sizes are
    // written with at most one decimal, so 12.25 becomes 12.3. The offset goes out in dots, 2.5 mm
    // as 20, and a density of 0 still gets its own line.
    const struct Case {
        const char* what;
        Setup setup;
        QByteArray header;
    } cases[] = {
        {"defaults", [](LabelSettings&) {},
         crlf({"SIZE 50 mm,25 mm", "GAP 2 mm,0 mm", "DIRECTION 1,0", "REFERENCE 0,0"})},
        {"two across", [](LabelSettings& s) { s.across = 2; },
         crlf({"SIZE 102 mm,25 mm", "GAP 2 mm,0 mm", "DIRECTION 1,0", "REFERENCE 0,0"})},
        {"fractional sizes",
         [](LabelSettings& s) {
             s.widthMm = 37.5;
             s.heightMm = 12.25;
             s.gapMm = 2.5;
         },
         crlf({"SIZE 37.5 mm,12.3 mm", "GAP 2.5 mm,0 mm", "DIRECTION 1,0", "REFERENCE 0,0"})},
        {"black mark",
         [](LabelSettings& s) {
             s.sensor = LabelSensor::blackMark;
             s.gapMm = 3;
         },
         crlf({"SIZE 50 mm,25 mm", "BLINE 3 mm,0 mm", "DIRECTION 1,0", "REFERENCE 0,0"})},
        {"continuous",
         [](LabelSettings& s) {
             s.sensor = LabelSensor::continuous;
             s.gapMm = 5;
         },
         crlf({"SIZE 50 mm,25 mm", "GAP 0 mm,0 mm", "DIRECTION 1,0", "REFERENCE 0,0"})},
        {"density 0, speed 0", [](LabelSettings& s) { s.density = 0; },
         crlf({"SIZE 50 mm,25 mm", "GAP 2 mm,0 mm", "DENSITY 0", "DIRECTION 1,0", "REFERENCE 0,0"})},
        {"density and speed",
         [](LabelSettings& s) {
             s.density = 12;
             s.speed = 4;
         },
         crlf({"SIZE 50 mm,25 mm", "GAP 2 mm,0 mm", "DENSITY 12", "SPEED 4", "DIRECTION 1,0", "REFERENCE 0,0"})},
        {"flip and offset",
         [](LabelSettings& s) {
             s.flip = true;
             s.offsetYmm = 2.5;
         },
         crlf({"SIZE 50 mm,25 mm", "GAP 2 mm,0 mm", "DIRECTION 0,0", "REFERENCE 0,20"})},
        {"negative tear", [](LabelSettings& s) { s.tearMm = -2; },
         crlf({"SIZE 50 mm,25 mm", "GAP 2 mm,0 mm", "DIRECTION 1,0", "REFERENCE 0,0", "OFFSET -2 mm"})},
        {"tear", [](LabelSettings& s) { s.tearMm = 2.5; },
         crlf({"SIZE 50 mm,25 mm", "GAP 2 mm,0 mm", "DIRECTION 1,0", "REFERENCE 0,0", "OFFSET 2.5 mm"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh settings for each case, so one setup does not leak into the next.
        LabelSettings s;
        c.setup(s);
        // Without rows the output is the header alone, which lets the next test use it as a
        // prefix.
        EXPECT_EQ(LabelCommands::tspl({}, s), c.header);
        // Every job starts with its own header.
        EXPECT_TRUE(LabelCommands::tspl({{tiny(), 1}}, s).startsWith(c.header));
    }
}

TEST(LabelTspl, RowsAreClearedDrawnAndPrintedWithTheirCopies) {
    LabelSettings s;
    const QByteArray header = LabelCommands::tspl({}, s);
    // Bits go inverted: TSPL draws a set bit white, so the black dot is the 0 bit.
    const QByteArray expected = header + "CLS\r\nBITMAP 0,0,2,2,0," + esc({0x7F, 0xFF, 0xFF, 0xFF}) +
                                "\r\nPRINT 1,3\r\nCLS\r\nBITMAP 0,0,2,2,0," + esc({0x7F, 0xFF, 0xFF, 0xFF}) +
                                "\r\nPRINT 1,1\r\n";
    EXPECT_EQ(LabelCommands::tspl({{tiny(), 3}, {tiny(), 1}}, s), expected);

    // Inverting the picture and TSPL's own inversion cancel out, so the bytes go out as 80 00 00
    // 00.
    s.invert = true;
    EXPECT_EQ(LabelCommands::tspl({{tiny(), 2}}, s),
              header + "CLS\r\nBITMAP 0,0,2,2,0," + esc({0x80, 0, 0, 0}) + "\r\nPRINT 1,2\r\n");

    // A 384-dot row: 48 bytes each, an all-white row sent as 255s.
    s.invert = false;
    const QByteArray wide = LabelCommands::tspl({{LabelBitmap::blank(384, 3), 1}}, s);
    const QByteArray line = "CLS\r\nBITMAP 0,0,48,3,0,";
    EXPECT_EQ(wide, header + line + QByteArray(48 * 3, char(0xFF)) + "\r\nPRINT 1,1\r\n");
}

TEST(LabelEscPos, OffsetFeedFirstGapAfterEveryCopyTearFeedLast) {
    LabelSettings s;  // 2 mm gap: 16 dots
    s.offsetYmm = 1.5;  // 12 dots
    const QByteArray raster = EscPos::raster(tiny());
    // ESC J and a count of dots feeds the paper; ESC @ resets the printer.
    const QByteArray gap = esc({27, 74, 16});
    const QByteArray reset = esc({27, 64});

    // Three copies are three rasters, each followed by its gap, the last one too. Only then comes
    // the tear feed, 24 dots or 3 mm with the default settings.
    EXPECT_EQ(LabelCommands::escPos({{tiny(), 3}}, s, true, true),
              reset + esc({27, 74, 12}) + raster + gap + raster + gap + raster + gap + esc({27, 74, 24}));
    // A middle chunk: neither the offset nor the tear.
    EXPECT_EQ(LabelCommands::escPos({{tiny(), 1}}, s, false, false), reset + raster + gap);
    // The last chunk of a run: the tear feed, 20 mm here.
    s.tearMm = 20;
    EXPECT_EQ(LabelCommands::escPos({{tiny(), 1}}, s, true, false), reset + raster + gap + esc({27, 74, 160}));
    // No offset, no gap, a negative tear: nothing before the picture, 24 dots at the end.
    s.offsetYmm = 0;
    s.gapMm = 0;
    s.tearMm = -5;
    EXPECT_EQ(LabelCommands::escPos({{tiny(), 1}}, s, true, true), reset + raster + esc({27, 74, 24}));
    // A gap of 40 mm feeds in steps of 255.
    s.gapMm = 40;
    // 40 mm is 320 dots, but the count is a single byte, so it is split into 255 + 65.
    EXPECT_EQ(LabelCommands::escPos({{tiny(), 1}}, s, false, false), reset + raster + esc({27, 74, 255, 27, 74, 65}));
}

// Full steps of 255 come first and then the rest: 511 is 255 + 255 + 1. An exact 255 adds no feed
// of zero, and a count of zero or less gives no bytes.
TEST(LabelEscPos, FeedDots) {
    EXPECT_EQ(LabelCommands::feedDots(320), esc({27, 74, 255, 27, 74, 65}));
    EXPECT_EQ(LabelCommands::feedDots(255), esc({27, 74, 255}));
    EXPECT_EQ(LabelCommands::feedDots(511), esc({27, 74, 255, 27, 74, 255, 27, 74, 1}));
    EXPECT_TRUE(LabelCommands::feedDots(0).isEmpty());
    EXPECT_TRUE(LabelCommands::feedDots(-8).isEmpty());
}
