#include "data/models/printer_settings.h"
#include "labels/label_layout.h"
#include "labels/label_printer.h"
#include "label_reading.h"
#include "support/screenshots.h"

#include <QImage>
#include <QPainter>
#include <functional>
#include <gtest/gtest.h>

namespace {

constexpr double kEps = 1e-6;
// 5 March 2025, 10:30.
const QDateTime kNow(QDate(2025, 3, 5), QTime(10, 30));

LabelItem dal() {
    LabelItem item;
    item.name = "Toor Dal";
    item.price = 120;
    item.unit = "kg";
    return item;
}

LabelLayout layoutOf(const LabelItem& item, const LabelSettings& s, int height = 200, QString shop = "City Fresh") {
    return LabelPainter(item, s, std::move(shop), kNow).layout(height, 0, s.widthMm * 8);
}

const LabelLine* lineOf(const LabelLayout& l, LabelLine::Kind kind) {
    for (const LabelLine& line : l.lines)
        if (line.kind == kind) return &line;
    return nullptr;
}

// The bitmap as a grey picture (black 0, white 255).
QImage greyOf(const LabelBitmap& b) {
    QImage img(b.width, b.height, QImage::Format_Grayscale8);
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) img.scanLine(y)[x] = b.black(x, y) ? 0 : 255;
    return img;
}

}  // namespace

TEST(LabelLayout, FirstAttemptSizesOnA200DotCell) {
    LabelSettings s;
    s.showMrp = true;
    s.showPacked = true;
    s.extraLine = "Keep dry";
    s.showBarcode = false;
    LabelItem item = dal();
    item.mrp = 150;

    const LabelLayout l = layoutOf(item, s);
    EXPECT_FALSE(l.blank);
    EXPECT_DOUBLE_EQ(l.margin, 12);
    EXPECT_DOUBLE_EQ(l.box.height(), 182);
    EXPECT_DOUBLE_EQ(l.box.width(), 400 - 24);
    EXPECT_DOUBLE_EQ(l.box.top(), 9);
    EXPECT_EQ(l.attempt, 0);
    ASSERT_EQ(l.lines.size(), 5u);
    const struct {
        LabelLine::Kind kind;
        double size;
        double mrp;
    } want[] = {{LabelLine::Kind::shop, 20.02, 0},  {LabelLine::Kind::name, 27.3, 0},
                {LabelLine::Kind::price, 36.4, 18.2}, {LabelLine::Kind::dates, 17.29, 0},
                {LabelLine::Kind::extra, 17.29, 0}};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(l.lines[i].kind, want[i].kind);
        ASSERT_TRUE(l.lines[i].left);
        EXPECT_NEAR(l.lines[i].left->size, want[i].size, kEps);
        EXPECT_NEAR(l.lines[i].left->height, want[i].size * 1.12, kEps);
        if (want[i].mrp > 0) {
            ASSERT_TRUE(l.lines[i].right);
            EXPECT_NEAR(l.lines[i].right->size, want[i].mrp, kEps);
        }
    }
    EXPECT_EQ(l.lines[2].left->text, "₹120 /kg");
    EXPECT_EQ(l.lines[2].right->text, "MRP ₹150");
    EXPECT_EQ(l.lines[3].left->text, "Pkd 05-03-25");
    // The block is centred in the inner box, 3 dots between lines.
    const double texts = 1.12 * (20.02 + 27.3 + 36.4 + 17.29 + 17.29) + 4 * 3;
    EXPECT_NEAR(l.textHeight, texts, kEps);
    EXPECT_NEAR(l.lines[0].y, 9 + (182 - texts) / 2, kEps);
    EXPECT_NEAR(l.lines[1].y, l.lines[0].y + 1.12 * 20.02 + 3, kEps);

    // A 199-dot label takes the small margin.
    EXPECT_DOUBLE_EQ(layoutOf(item, s, 199).margin, 8);
    s.marginMm = 2;
    EXPECT_DOUBLE_EQ(layoutOf(item, s, 199).margin, 16);
}

TEST(LabelLayout, AutomaticBarsStayBetweenTheirBounds) {
    LabelSettings s;
    LabelItem item = dal();
    item.barcode = "2400012045507";
    constexpr double least = 0.18 * 182, most = 0.42 * 182;  // 32.76 and 76.44

    // Name, price and bars leave more room than the bars may take: the most.
    s.showShop = false;
    LabelLayout l = layoutOf(item, s);
    EXPECT_EQ(l.attempt, 0);
    ASSERT_TRUE(l.digits);
    EXPECT_NEAR(l.digits->size, 15.47, kEps);
    EXPECT_EQ(l.digits->text, "2400012045507");
    EXPECT_NEAR(l.barHeight, most, kEps);

    // With the shop line the bars take the room left.
    s.showShop = true;
    l = layoutOf(item, s);
    EXPECT_EQ(l.attempt, 0);
    const double room = 182 - l.textHeight - 3 - l.digits->height;
    EXPECT_GT(room, least);
    EXPECT_LT(room, most);
    EXPECT_NEAR(l.barHeight, room, kEps);
    // The bars come after the lines and the gap, the digits right under them.
    EXPECT_NEAR(l.barsTop, l.lines.back().y + l.lines.back().height() + 3, kEps);
    EXPECT_NEAR(l.digitsTop, l.barsTop + l.barHeight, kEps);

    // Every bar on whole dots, one module 3 dots wide (376 / (95 + 18)), centred.
    EXPECT_EQ(l.moduleWidth, 3);
    const std::vector<QRect> bars = l.bars();
    ASSERT_FALSE(bars.empty());
    EXPECT_EQ(bars.front().left(), int(std::lround(12 + (376 - 95 * 3) / 2.0)));
    EXPECT_EQ(bars.back().right() + 1, bars.front().left() + 95 * 3);
    for (const QRect& bar : bars) {
        EXPECT_EQ(bar.top(), int(std::lround(l.barsTop)));
        EXPECT_EQ(bar.height(), int(std::lround(l.barHeight)));
        EXPECT_EQ(bar.width() % 3, 0);
    }

    // On top: the bars first, then the gap, then the lines; without bars on top changes
    // nothing.
    s.barcodeOnTop = true;
    const LabelLayout top = layoutOf(item, s);
    EXPECT_LT(top.barsTop, top.lines.front().y);
    EXPECT_NEAR(top.lines.front().y, top.barsTop + top.barHeight + top.digits->height + 3, kEps);
    item.barcode.reset();
    const LabelLayout onTop = layoutOf(item, s);
    s.barcodeOnTop = false;
    const LabelLayout below = layoutOf(item, s);
    ASSERT_EQ(onTop.lines.size(), below.lines.size());
    for (std::size_t i = 0; i < onTop.lines.size(); ++i) EXPECT_DOUBLE_EQ(onTop.lines[i].y, below.lines[i].y);
}

TEST(LabelLayout, LinesDropShopThenExtraThenDates) {
    // Ever taller fixed bars squeeze a full label: the lines that may go, go in this
    // order and never before their attempt; the name and price always stay.
    LabelSettings s;
    s.showPacked = true;
    s.extraLine = "Keep dry";
    s.nameLines = 3;
    LabelItem item = dal();
    item.name = "Premium unpolished toor dal from the farms of Latur";
    item.barcode = "ZV-1042";
    int lastStage = 0;
    for (double mm = 1; mm <= 40; mm += 0.5) {
        s.barcodeHeightMm = mm;
        const LabelLayout l = layoutOf(item, s);
        SCOPED_TRACE(mm);
        const bool shop = lineOf(l, LabelLine::Kind::shop), extra = lineOf(l, LabelLine::Kind::extra),
                   dates = lineOf(l, LabelLine::Kind::dates);
        ASSERT_TRUE(lineOf(l, LabelLine::Kind::name));
        ASSERT_TRUE(lineOf(l, LabelLine::Kind::price));
        const int stage = dates ? (extra ? (shop ? 0 : 1) : 2) : 3;
        if (!shop) {
            EXPECT_GE(l.attempt, 4);
        }
        if (!extra) {
            EXPECT_FALSE(shop);
            EXPECT_GE(l.attempt, 5);
        }
        if (!dates) {
            EXPECT_FALSE(extra);
            EXPECT_GE(l.attempt, 6);
        }
        EXPECT_GE(stage, lastStage);  // taller bars never bring a line back
        lastStage = stage;
        // Bars are cut to the room left, never taller than asked.
        EXPECT_LE(l.barHeight, mm * 8 + kEps);
        if (l.attempt < 7) {
            EXPECT_NEAR(l.barHeight, mm * 8, kEps);
        }
    }
    EXPECT_EQ(lastStage, 3);

    // With automatic bars the full label fits whole: every line, the bars and digits
    // inside the inner box.
    s.barcodeHeightMm = 0;
    s.showMrp = true;
    item.mrp = 150;
    const LabelPainter full(item, s, "City Fresh", kNow);
    QImage picture = pointPixelImage(400, 200, QImage::Format_RGB32);
    {
        QPainter p(&picture);
        full.paint(p, 400, 200);
    }
    picture.save(screenshotPath("label_full.png"));
    const LabelLayout fitted = full.layout(200, 0, 400);
    EXPECT_EQ(fitted.lines.size(), 5u);
    EXPECT_GE(fitted.barHeight, 0.18 * 182 - kEps);
    EXPECT_LE(fitted.lines.back().y + fitted.lines.back().height() + 3 + fitted.barHeight + fitted.digits->height,
              9 + 182 + kEps);

    // 40 mm of bars cannot fit a 25 mm label: the eighth attempt is painted, the bars
    // cut to the room left.
    s.barcodeHeightMm = 40;
    LabelLayout l = layoutOf(item, s);
    EXPECT_EQ(l.attempt, 7);
    ASSERT_TRUE(l.digits);
    EXPECT_NEAR(l.barHeight, 182 - l.textHeight - 3 - l.digits->height, kEps);
    EXPECT_LT(l.barHeight, 320);

    // On a 10 mm label no room is left: no bars and no digits, though their gap and the
    // digits' height stay reserved; the block runs from the top of the inner box and
    // past its bottom.
    s.heightMm = 10;
    s.nameSize = 200;
    l = LabelPainter(item, s, "City Fresh", kNow).layout(80, 0, 400);
    EXPECT_EQ(l.attempt, 7);
    EXPECT_LE(l.barHeight, 0);
    EXPECT_TRUE(l.bars().empty());
    EXPECT_FALSE(l.digits);
    EXPECT_DOUBLE_EQ(l.lines.front().y, l.box.top());
    EXPECT_GT(l.textHeight, l.box.height());
}

TEST(LabelLayout, PriceAndMrpShareTheirBottomEdge) {
    LabelSettings s;
    s.showMrp = true;
    s.showBarcode = false;
    LabelItem item = dal();
    item.mrp = 150;
    LabelLayout l = layoutOf(item, s);
    const LabelLine* price = lineOf(l, LabelLine::Kind::price);
    ASSERT_TRUE(price && price->left && price->right);
    EXPECT_NEAR(price->rightY + price->right->height, price->y + price->left->height, kEps);
    EXPECT_NEAR(price->rightX, price->leftX + price->left->width + 10, kEps);
    const double pair = price->left->width + 10 + price->right->width;
    EXPECT_NEAR(price->leftX, l.box.left() + (l.box.width() - pair) / 2, kEps);

    // Too wide together: from the inner box's left edge.
    s.priceSize = 200;
    s.infoSize = 200;
    item.price = 123456.5;
    item.mrp = 234567.75;
    l = layoutOf(item, s);
    price = lineOf(l, LabelLine::Kind::price);
    EXPECT_GT(price->left->width + 10 + price->right->width, l.box.width());
    EXPECT_DOUBLE_EQ(price->leftX, l.box.left());

    // The MRP alone is placed like any single text, at its own size.
    s = LabelSettings{};
    s.showMrp = true;
    s.showPrice = false;
    s.showBarcode = false;
    item = dal();
    item.mrp = 150;
    l = layoutOf(item, s);
    price = lineOf(l, LabelLine::Kind::price);
    ASSERT_TRUE(price && !price->left && price->right);
    EXPECT_NEAR(price->right->size, 18.2, kEps);
    EXPECT_NEAR(price->rightX, l.box.left() + (l.box.width() - price->right->width) / 2, kEps);
}

TEST(LabelLayout, TextsOfALabel) {
    using Setup = std::function<void(LabelItem&, LabelSettings&)>;
    const struct Case {
        const char* what;
        Setup setup;
        std::optional<QString> price, mrp, dates;
    } cases[] = {
        {"whole rupees", [](LabelItem& i, LabelSettings&) { i.price = 320, i.unit = "pc"; }, "₹320", {}, {}},
        {"grouped", [](LabelItem& i, LabelSettings&) { i.price = 123456; }, "₹1,23,456", {}, {}},
        {"paise", [](LabelItem& i, LabelSettings&) { i.price = 1234.5, i.unit = "kg"; }, "₹1234.50 /kg", {}, {}},
        {"unit in capitals", [](LabelItem& i, LabelSettings&) { i.price = 60, i.unit = "PC"; }, "₹60 /PC", {}, {}},
        {"no price", [](LabelItem& i, LabelSettings&) { i.unit = "pc"; }, {}, {}, {}},
        {"price hidden", [](LabelItem& i, LabelSettings& s) { i.price = 5, s.showPrice = false; }, {}, {}, {}},
        {"MRP of 0", [](LabelItem& i, LabelSettings& s) { i.price = 5, i.mrp = 0, s.showMrp = true; }, "₹5", {}, {}},
        {"price as MRP",
         [](LabelItem& i, LabelSettings& s) { i.price = 5, i.mrp = 6, s.showMrp = true, s.priceAsMrp = true; },
         "MRP ₹5", "MRP ₹6", {}},
        {"MRP off", [](LabelItem& i, LabelSettings&) { i.mrp = 6; }, {}, {}, {}},
        {"packed and use by", [](LabelItem&, LabelSettings& s) { s.showPacked = true, s.showBestBefore = true; }, {}, {},
         "Pkd 05-03-25  Use by 08-03-25"},
        {"use by alone", [](LabelItem&, LabelSettings& s) { s.showBestBefore = true, s.bestBeforeDays = 30; }, {}, {},
         "Use by 04-04-25"},
        {"use by of 0 days", [](LabelItem&, LabelSettings& s) { s.showBestBefore = true, s.bestBeforeDays = 0; }, {},
         {}, {}},
        {"the item's own dates",
         [](LabelItem& i, LabelSettings&) {
             i.packedOn = QDateTime(QDate(2024, 12, 30), QTime(9, 0));
             i.useWithinDays = 2;
         },
         {}, {}, "Pkd 30-12-24  Use by 01-01-25"},
        {"the item's 0 days", [](LabelItem& i, LabelSettings& s) { i.useWithinDays = 0, s.showBestBefore = true; }, {},
         {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LabelItem item;
        item.name = "A";
        LabelSettings settings;
        c.setup(item, settings);
        const LabelPainter p(item, settings, "Shop", kNow);
        EXPECT_EQ(p.priceText(), c.price);
        EXPECT_EQ(p.mrpText(), c.mrp);
        EXPECT_EQ(p.datesText(), c.dates);
    }
    LabelSettings s;
    s.extraLine = "  Keep dry ";
    LabelItem item;
    EXPECT_EQ(LabelPainter(item, s, "", kNow).extraText(), "Keep dry");
    item.extraText = " ";
    EXPECT_EQ(LabelPainter(item, s, "", kNow).extraText(), std::nullopt);
    item.extraText = "Veg";
    EXPECT_EQ(LabelPainter(item, s, "", kNow).extraText(), "Veg");
}

TEST(LabelLayout, ModuleWidthAndBlankCells) {
    LabelItem item = dal();
    item.barcode = "2400012045507";  // 95 modules
    const struct {
        double widthMm;
        int setting;
        int used;
    } cases[] = {
        {40, 0, 2},  // 296 / 113
        {40, 3, 2},  // the setting only makes bars narrower
        {50, 1, 1},
        {50, 0, 3},
        {20, 0, 1},  // at least one dot
    };
    for (const auto& c : cases) {
        LabelSettings s;
        s.widthMm = c.widthMm;
        s.barcodeModule = c.setting;
        SCOPED_TRACE(c.widthMm * 10 + c.setting);
        EXPECT_EQ(layoutOf(item, s).moduleWidth, c.used);
    }

    // The left-aligned bars keep a quiet zone of up to nine modules.
    LabelSettings left;
    left.alignLeft = true;
    const LabelLayout l = layoutOf(item, left);
    EXPECT_EQ(l.barsLeft, 12 + 9 * 3);
    EXPECT_DOUBLE_EQ(l.digitsX, 12);

    // An inner box under 40 × 30 dots is left blank; a code Code 128 cannot carry shows
    // no bars and no digits.
    LabelSettings narrow;
    narrow.widthMm = 7.5;  // 60 - 24 = 36 dots
    EXPECT_TRUE(layoutOf(item, narrow).blank);
    EXPECT_TRUE(layoutOf(item, LabelSettings{}, 40).blank);  // 40 - 12 = 28 dots high
    EXPECT_FALSE(layoutOf(item, LabelSettings{}, 44).blank);
    item.barcode = "दाल";
    const LabelLayout none = layoutOf(item, LabelSettings{});
    EXPECT_TRUE(none.modules.empty());
    EXPECT_FALSE(none.digits);
}

TEST(LabelPictures, PaintedBarcodesReadBack) {
    LabelItem ean = dal();
    ean.barcode = "2400012045507";
    LabelItem code128 = dal();
    code128.name = "Amul Gold Milk 500 ml pouch, full cream";
    code128.price = 34;
    code128.unit = "pc";
    code128.barcode = "ZV-1042";

    // Alone, 50 × 25 mm, on a 58 mm bill printer.
    LabelSettings bill;
    bill.showPacked = true;
    PrinterSettings paper58;
    const QSize canvas = LabelPrinter::canvasDots(bill, paper58);
    ASSERT_EQ(canvas, QSize(384, 200));
    for (const auto& [item, format] : {std::pair{ean, ZXing::BarcodeFormat::EAN13},
                                       std::pair{code128, ZXing::BarcodeFormat::Code128}}) {
        const LabelBitmap b = LabelPrinter::rowBitmap(LabelRow{{item}, 1}, bill, canvas, "City Fresh", kNow);
        const QImage grey = greyOf(b);
        grey.save(screenshotPath(QStringLiteral("label_58mm_%1.png").arg(item.barcode->left(2))));
        const LabelRead r = readLabelBarcode(grey);
        EXPECT_EQ(r.text, item.barcode->toStdString());
        EXPECT_EQ(r.format, format);
    }

    // Three across of 30 × 20 mm on a label printer: each cell reads back.
    LabelSettings row;
    row.kind = LabelPrinterKind::labelPrinter;
    row.widthMm = 30;
    row.heightMm = 20;
    row.across = 3;
    const QSize rowCanvas = LabelPrinter::canvasDots(row, paper58);
    ASSERT_EQ(rowCanvas, QSize(752, 160));
    const LabelBitmap b =
        LabelPrinter::rowBitmap(LabelRow{{ean, code128, ean}, 1}, row, rowCanvas, "City Fresh", kNow);
    const QImage grey = greyOf(b);
    grey.save(screenshotPath("label_3_across.png"));
    const std::string want[] = {"2400012045507", "ZV-1042", "2400012045507"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(readLabelBarcode(grey.copy(i * 256, 0, 240, 160)).text, want[i]);
    }
    // The 2 mm gaps between the cells stay white.
    for (int y = 0; y < 160; ++y) {
        EXPECT_FALSE(b.black(243, y));
        EXPECT_FALSE(b.black(499, y));
    }

    // A short last row leaves its empty cells white.
    const LabelBitmap partial = LabelPrinter::rowBitmap(LabelRow{{ean, std::nullopt, std::nullopt}, 1}, row,
                                                        rowCanvas, "City Fresh", kNow);
    for (int y = 0; y < 160; ++y)
        for (int x = 248; x < 752; ++x) ASSERT_FALSE(partial.black(x, y)) << x << "," << y;
}

TEST(LabelPictures, PreviewShowsTheSampleInEveryCell) {
    LabelSettings s;
    s.kind = LabelPrinterKind::labelPrinter;
    s.across = 2;
    s.showMrp = true;
    LabelItem item = dal();
    item.mrp = 140;
    item.barcode = "2400012045507";
    const QSize canvas = LabelPrinter::canvasDots(s, PrinterSettings{});
    const LabelPreviewPainter preview(LabelPainter(item, s, "City Fresh", kNow), canvas.width(), canvas.height());

    // Scaled whole into the space, keeping its shape, centred.
    const QRectF to = preview.target(QRectF(0, 0, 600, 600));
    EXPECT_NEAR(to.width(), 600, kEps);
    EXPECT_NEAR(to.height(), 600.0 * canvas.height() / canvas.width(), kEps);
    EXPECT_NEAR(to.center().y(), 300, kEps);

    QImage shown = pointPixelImage(canvas.width(), canvas.height(), QImage::Format_RGB32);
    {
        QPainter p(&shown);
        preview.paint(p);
    }
    shown.save(screenshotPath("label_preview_2_across.png"));
    const QImage grey = shown.convertToFormat(QImage::Format_Grayscale8);
    const int cell = 50 * 8, pitch = (50 + 2) * 8;
    EXPECT_EQ(grey.copy(0, 0, cell, canvas.height()), grey.copy(pitch, 0, cell, canvas.height()));
    EXPECT_EQ(readLabelBarcode(grey.copy(pitch, 0, cell, canvas.height())).text, "2400012045507");
}
