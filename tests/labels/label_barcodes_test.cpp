/*
 * Checks how a code's text is given a symbology and turned into bars, and how new in-store codes
 * are made. The main proof is a round trip: LabelBarcodes::modules gives one bool per module,
 * paintAndDecode draws them as a picture, and zxing-cpp reads that picture back, so a wrong bar
 * pattern shows up as a wrong text or format. The in-store codes go through the same round trip.
 */
#include "labels/label_barcodes.h"

#include <QImage>
#include <QSet>
#include <QRandomGenerator>
#include <ZXing/ReadBarcode.h>
#include <gtest/gtest.h>

namespace {

struct Decoded {
    std::string text;
    ZXing::BarcodeFormat format = ZXing::BarcodeFormat::None;
};

// Paints the modules as bars, 3 pixels each, with quiet zones of 10 modules, and reads
// the picture back with zxing-cpp's reader.
Decoded paintAndDecode(const std::vector<bool>& modules) {
    constexpr int px = 3, quiet = 10, height = 60;
    // Both quiet zones are counted in modules: 95 modules give (95 + 2 × 10) × 3 = 345 pixels.
    const int width = int(modules.size() + 2 * quiet) * px;
    QImage img(width, height, QImage::Format_Grayscale8);
    img.fill(255);
    for (std::size_t m = 0; m < modules.size(); ++m)
        if (modules[m])
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < px; ++x) img.scanLine(y)[(quiet + int(m)) * px + x] = 0;
    // QImage pads rows to 4 bytes, so the reader needs the stride: 345 pixels take 348 bytes. The
    // view only points at the pixels, so img must outlive the read.
    const ZXing::ImageView view(img.constBits(), img.width(), img.height(), ZXing::ImageFormat::Lum,
                                int(img.bytesPerLine()));
    const ZXing::Result r = ZXing::ReadBarcode(
        view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::EAN13 | ZXing::BarcodeFormat::EAN8 |
                                              ZXing::BarcodeFormat::UPCA | ZXing::BarcodeFormat::Code128));
    // A failed read gives empty text and format None, which then fails the caller's comparison.
    if (!r.isValid()) return {};
    return {r.text(), r.format()};
}

}  // namespace

TEST(LabelBarcodes, SymbologyFollowsTheCodesShapeAndCheckDigit) {
    struct Case {
        QString code;
        Symbology symbology;
    };
    // The last digit decides between codes of equal length. For 2400012045507 the first twelve
    // digits, weighted 1, 3, 1, 3 and so on, add up to 43, so 7 completes the 50; an 8 there makes
    // it plain Code 128 text.
    const Case cases[] = {
        {"2400012045507", Symbology::ean13},
        {"2400012045508", Symbology::code128},  // check digit fails
        {"96385074", Symbology::ean8},
        {"96385075", Symbology::code128},
        {"036000291452", Symbology::upcA},
        {"0036000291452", Symbology::ean13},  // the same digits with a leading 0
        {"036000291453", Symbology::code128},
        {"1234567", Symbology::code128},
        {"123456789", Symbology::code128},
        {"1234567890", Symbology::code128},
        {"12345678901", Symbology::code128},
        {"24000120455070", Symbology::code128},
        {"ABC-123", Symbology::code128},
        {"2400012 45507", Symbology::code128},
        {" 2400012045507", Symbology::code128},  // no trimming here
        {QString::fromUtf8("２400012045507"), Symbology::code128},
        {"", Symbology::code128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        EXPECT_EQ(LabelBarcodes::symbologyFor(c.code), c.symbology);
        // The three predicates must agree with symbologyFor: at most one is true, and none for
        // Code 128.
        EXPECT_EQ(LabelBarcodes::isEan13(c.code), c.symbology == Symbology::ean13);
        EXPECT_EQ(LabelBarcodes::isEan8(c.code), c.symbology == Symbology::ean8);
        EXPECT_EQ(LabelBarcodes::isUpcA(c.code), c.symbology == Symbology::upcA);
    }
}

TEST(LabelBarcodes, ModulesScanBackAsTheSameCode) {
    using F = ZXing::BarcodeFormat;
    struct Case {
        QString code;
        std::string text;  // what the scanner reads
        F format;
        std::size_t modules;
    };
    // Unlike symbologyFor, modules trims the code first, as the second case shows. A count of 0
    // means the length is not checked, since Code 128 grows with its text.
    const Case cases[] = {
        {"2400012045507", "2400012045507", F::EAN13, 95},
        {"  8901030865237 ", "8901030865237", F::EAN13, 95},
        {"96385074", "96385074", F::EAN8, 67},
        {"036000291452", "036000291452", F::UPCA, 95},
        {"2400012045508", "2400012045508", F::Code128, 0},  // check digit fails
        {"036000291453", "036000291453", F::Code128, 0},
        {"ABC-123 x", "ABC-123 x", F::Code128, 0},
        {"SKU/0042", "SKU/0042", F::Code128, 0},
        {QString(80, QLatin1Char('7')), std::string(80, '7'), F::Code128, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        const std::vector<bool> modules = LabelBarcodes::modules(c.code);
        // Must stop the test here: front() and back() on an empty vector are undefined.
        ASSERT_FALSE(modules.empty());
        // From the first bar to the last: black at both ends.
        EXPECT_TRUE(modules.front());
        EXPECT_TRUE(modules.back());
        if (c.modules) {
            EXPECT_EQ(modules.size(), c.modules);
        }
        const Decoded d = paintAndDecode(modules);
        EXPECT_EQ(d.text, c.text);
        EXPECT_EQ(d.format, c.format);
    }
    // UPC-A is EAN-13 with a leading 0: the same bars.
    EXPECT_EQ(LabelBarcodes::modules("036000291452"), LabelBarcodes::modules("0036000291452"));
}

TEST(LabelBarcodes, CodesThatCannotBeEncodedGiveNoModules) {
    // White space alone trims to nothing, other scripts and accented letters are refused, and 81
    // characters is one more than the 80 that still encode above.
    const QString refused[] = {
        "",
        "   \t\r\n",
        QString::fromUtf8("ചായ"),
        QString::fromUtf8("Café"),
        QString::fromUtf8("२४०००१२०४५५०७"),
        QString(81, QLatin1Char('7')),
        QString(50'000, QLatin1Char('A')),
    };
    for (const QString& code : refused) EXPECT_TRUE(LabelBarcodes::modules(code).empty()) << code.left(20).toStdString();
}

// The 20 in front and the check digit leave ten free digits. Among 10,000 codes there are about 50
// million pairs, over 10 billion possible codes: the one run in 200 given below.
TEST(LabelBarcodes, InStoreCodesAreValidEan13BeginningWith20) {
    QSet<QString> seen;
    for (int i = 0; i < 10'000; ++i) {
        const QString code = LabelBarcodes::newInStoreCode();
        ASSERT_TRUE(code.startsWith("20")) << code.toStdString();
        ASSERT_TRUE(LabelBarcodes::isEan13(code)) << code.toStdString();
        seen.insert(code);
    }
    // Fresh random digits each time: about one run in 200 sees a repeat among 10,000,
    // three repeats would take about one in 50 million.
    EXPECT_GE(seen.size(), 9'998);

    // A fixed source gives a fixed code.
    QRandomGenerator a(46), b(46);
    const QString fixed = LabelBarcodes::newInStoreCode(a);
    EXPECT_EQ(LabelBarcodes::newInStoreCode(b), fixed);
    EXPECT_TRUE(LabelBarcodes::isEan13(fixed));
    EXPECT_EQ(paintAndDecode(LabelBarcodes::modules(fixed)).text, fixed.toStdString());
}
