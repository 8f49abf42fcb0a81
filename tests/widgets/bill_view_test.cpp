#include "data/models/app_settings.h"
#include "data/models/printer_settings.h"
#include "printing/receipt_builder.h"
#include "printing/text_block.h"
#include "providers/settings_providers.h"
#include "settings/settings_controller.h"
#include "support/screenshots.h"
#include "support/temp_shop.h"
#include "ui/kit_support.h"
#include "widgets/bill_view.h"

#include <QPainter>
#include <ZXing/ReadBarcode.h>

#include <set>
#include <vector>

namespace {

// The QR code in the picture, read back with zxing-cpp; "" when nothing reads.
std::string readQrText(const QImage& img) {
    const QImage grey = img.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                int(grey.bytesPerLine()));
    const ZXing::Result r = ZXing::ReadBarcode(view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode));
    return r.isValid() ? r.text() : std::string();
}

class BillViewTest : public KitTest {
protected:
    // The view alone at `width`, laid out and shown.
    BillView* shown(QList<BillEl> els, bool qr = true, int width = 420) {
        auto* v = new BillView(std::move(els), qr);
        v->setParent(host());
        v->resize(width, v->heightForWidth(width));
        v->show();
        QCoreApplication::processEvents();
        return v;
    }
    QWidget* host() {
        if (!m_host) {
            m_host = std::make_unique<QWidget>();
            m_host->resize(420, 2000);
            m_host->show();
        }
        return m_host.get();
    }
    std::unique_ptr<QWidget> m_host;
};

// The pixel columns (first, last) of each piece of ink in `band` whose top lies well below
// the band's highest ink: the points and commas among the digits of an amount.
std::set<std::pair<int, int>> lowMarks(const QImage& img, const QRect& band) {
    const auto dark = [&](int x, int y) { return band.contains(x, y) && qGray(img.pixel(x, y)) < 160; };
    int rowTop = band.bottom();
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x)
            if (dark(x, y)) rowTop = std::min(rowTop, y);
    std::set<std::pair<int, int>> out;
    std::set<std::pair<int, int>> seen;
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x) {
            if (!dark(x, y) || seen.count({x, y})) continue;
            int left = x, right = x, top = y;
            std::vector<std::pair<int, int>> todo{{x, y}};
            seen.insert({x, y});
            while (!todo.empty()) {
                const auto [px, py] = todo.back();
                todo.pop_back();
                left = std::min(left, px);
                right = std::max(right, px);
                top = std::min(top, py);
                for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
                    if (dark(px + dx, py + dy) && seen.insert({px + dx, py + dy}).second) todo.push_back({px + dx, py + dy});
            }
            if (top > rowTop + 8) out.insert({left, right});
        }
    return out;
}

}  // namespace

TEST_F(BillViewTest, RowsFollowTheElements) {
    const QString longName = QStringLiteral("Extra long basmati rice premium export quality five kilogram family pack "
                                            "with a free steel container and a recipe booklet inside");
    BillView* v = shown({
        TextEl{QStringLiteral("Sree Stores"), PartAlign::center, PartSize::large, true},
        ColsEl{{{longName, 6, PartAlign::left}, {QStringLiteral("12345678.5"), 1, PartAlign::right},
                {QStringLiteral("₹1,23,45,678.00"), 1, PartAlign::right}}},
        RuleEl{RuleStyle::none},
        GapEl{1},
        QrEl{QStringLiteral("upi://pay?pa=shop@bank&am=10.00"), PartSize::normal, PartAlign::center},
    });
    const QStringList texts = v->drawnTexts();
    ASSERT_EQ(texts.size(), 4);
    EXPECT_EQ(texts[0], "Sree Stores");
    // The first cell wraps to two lines and ends in "…"; the other cells stay on one line.
    EXPECT_EQ(texts[1].count(QLatin1Char('\n')), 1) << texts[1].toStdString();
    EXPECT_TRUE(texts[1].endsWith(QStringLiteral("…"))) << texts[1].toStdString();
    EXPECT_FALSE(texts[2].contains(QLatin1Char('\n')));
    EXPECT_FALSE(texts[3].contains(QLatin1Char('\n')));
    ASSERT_EQ(v->qrRects().size(), 1);
    EXPECT_DOUBLE_EQ(v->qrRects().first().width(), 150);
    EXPECT_LE(v->cardRect().width(), BillView::maxCardWidth);

    // A rule of style none takes no room; a dashed one 14 px; hiding QR codes drops theirs.
    const QList<BillEl> base{TextEl{QStringLiteral("A")}};
    const double plain = BillView::cardHeight(base, true, BillView::defaultPadding, 420);
    EXPECT_DOUBLE_EQ(BillView::cardHeight(base + QList<BillEl>{RuleEl{RuleStyle::none}}, true, BillView::defaultPadding, 420),
                     plain);
    EXPECT_DOUBLE_EQ(BillView::cardHeight(base + QList<BillEl>{RuleEl{RuleStyle::dashed}}, true,
                                          BillView::defaultPadding, 420),
                     plain + 14);
    const QList<BillEl> withQr = base + QList<BillEl>{QrEl{QStringLiteral("x"), PartSize::small, PartAlign::left}};
    EXPECT_DOUBLE_EQ(BillView::cardHeight(withQr, true, BillView::defaultPadding, 420), plain + 120 + 8);
    EXPECT_DOUBLE_EQ(BillView::cardHeight(withQr, false, BillView::defaultPadding, 420), plain);
    // A picture that does not decode is an empty box.
    EXPECT_DOUBLE_EQ(BillView::cardHeight(base + QList<BillEl>{ImageEl{QByteArray("not a picture"), 50}}, true,
                                          BillView::defaultPadding, 420),
                     plain + 8);
}

TEST_F(BillViewTest, TheQrItDrawsReadsBack) {
    const QString link = QStringLiteral("upi://pay?pa=anand@okbank&pn=Anand%20Stores&am=347.50&cu=INR");
    BillView* v = shown({TextEl{QStringLiteral("Scan to pay")}, QrEl{link, PartSize::normal, PartAlign::center}});
    const QImage picture = v->grab().toImage();
    EXPECT_EQ(readQrText(picture), link.toStdString());
    // The card is white paper in either theme.
    const QRectF card = v->cardRect();
    EXPECT_EQ(picture.pixelColor(QPoint(int(card.left() + 8), int(card.top() + 40))), QColor(Qt::white));
}

TEST_F(BillViewTest, ThePreviewLaysOutAgainOnlyWhenTheColumnsChange) {
    TempShop shop;
    ProviderContainer& c = shop.container();
    AppSettings settings = c.read(settingsProvider).state();
    settings.profile.businessName = QStringLiteral("Anand Stores");
    const ReceiptData receipt = ReceiptBuilder::build(ReceiptBuilder::sampleSale(settings), settings, 500.0);
    ReceiptPreview preview(c, receipt, true);
    preview.resize(420, 800);
    EXPECT_EQ(preview.buildCount(), 1);
    EXPECT_EQ(preview.cols(), 32);
    PrinterSettingsController& printer = c.read(printerSettingsProvider);
    auto change = [&](const std::function<void(PrinterSettings&)>& f) {
        printer.update([&](const PrinterSettings& s) {
            PrinterSettings next = s;
            f(next);
            return next;
        });
    };
    change([](PrinterSettings& s) { s.printerName = QStringLiteral("Renamed"); });
    EXPECT_EQ(preview.buildCount(), 1);
    change([](PrinterSettings& s) { s.paperWidth = 80; });
    EXPECT_EQ(preview.buildCount(), 2);
    EXPECT_EQ(preview.cols(), 48);
    change([](PrinterSettings& s) { s.drawer = true; });
    EXPECT_EQ(preview.buildCount(), 2);
    EXPECT_TRUE(preview.view()->qrRects().isEmpty());  // QR codes hidden
}

TEST_F(BillViewTest, AmountsInAColumnLineUpDigitForDigit) {
    // Tabular figures: every digit as wide as every other, where the font's own are not.
    TextBlockStyle plain;
    plain.size = 22;
    TextBlockStyle tabular = plain;
    tabular.tabular = true;
    const auto width = [](const QString& text, const TextBlockStyle& style) {
        return TextBlock(text, style, std::nullopt).naturalWidth();
    };
    EXPECT_GT(width(QStringLiteral("8,888.88"), plain) - width(QStringLiteral("1,111.11"), plain), 10);
    EXPECT_DOUBLE_EQ(width(QStringLiteral("8,888.88"), tabular), width(QStringLiteral("1,111.11"), tabular));
    EXPECT_DOUBLE_EQ(width(QStringLiteral("Rice"), tabular), width(QStringLiteral("Rice"), plain));

    // On the card, the commas and points of two amounts aligned right stand in the same pixel columns.
    BillView* v = shown({
        ColsEl{{{QStringLiteral("Rice"), 1, PartAlign::left}, {QStringLiteral("1,111.11"), 1, PartAlign::right}},
               PartSize::huge},
        ColsEl{{{QStringLiteral("Dal"), 1, PartAlign::left}, {QStringLiteral("8,888.88"), 1, PartAlign::right}},
               PartSize::huge},
    });
    const QImage picture = v->grab().toImage();
    picture.save(screenshotPath(QStringLiteral("bill_view_tabular_figures.png")));
    const QRectF card = v->cardRect();
    const int middle = int(card.center().x());
    const int right = int(card.right());
    const int firstTop = int(card.top() + BillView::defaultPadding.top());
    const int rowHeight = int(22 * 1.3);
    const auto first = lowMarks(picture, QRect(QPoint(middle, firstTop), QPoint(right, firstTop + rowHeight - 1)));
    const auto second =
        lowMarks(picture, QRect(QPoint(middle, firstTop + rowHeight), QPoint(right, firstTop + 2 * rowHeight - 1)));
    EXPECT_GE(first.size(), 2u);  // the comma and the point (a faint edge may be a piece apart)
    EXPECT_EQ(first, second);
}

TEST_F(BillViewTest, ACardLaidOutAtOtherWidthsFirstDrawsAsAFreshOne) {
    // Texts that fit on one line at a width are drawn from an earlier width's shaping:
    // every alignment and size, a text that wraps only at the narrow widths, Malayalam, a
    // cut cell, and the card's paper, edges and QR code around them.
    QList<BillEl> els;
    const QStringList texts{QStringLiteral("1,234.50"), QStringLiteral("അരി 12 കിലോ"), QStringLiteral(""),
                            QStringLiteral("Thank you, visit again! GSTIN 32ABCDE1234F1Z5")};
    const PartAlign aligns[] = {PartAlign::left, PartAlign::center, PartAlign::right};
    int i = 0;
    for (const QString& text : texts)
        for (const PartSize size : {PartSize::small, PartSize::normal, PartSize::large, PartSize::huge}) {
            els << TextEl{text, aligns[i % 3], size, i % 2 == 0};
            els << ColsEl{{{text, 3, aligns[(i + 1) % 3]}, {QStringLiteral("₹1,23,45,678.00"), 2, aligns[i % 3]}}, size};
            ++i;
        }
    els << RuleEl{RuleStyle::dashed} << QrEl{QStringLiteral("upi://pay?pa=shop@bank&am=10.00")};
    const auto drawn = [&](const QList<int>& before, int width) {
        BillView v(els, true);
        for (const int w : before) v.heightForWidth(w);
        v.resize(width, v.heightForWidth(width));
        QImage picture(v.size(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(QColor(240, 240, 240));
        v.render(&picture);
        return std::pair{picture, v.drawnTexts()};
    };
    for (const int width : {300, 420, 1400}) {
        const auto fresh = drawn({}, width);
        EXPECT_EQ(drawn({1400, 600, 420, 300}, width), fresh) << width;
        EXPECT_EQ(drawn({260, 300, 420, 1400}, width), fresh) << width;
    }
}
