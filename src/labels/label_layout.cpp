/*
 * Arranges a label's texts and barcode inside its margins and paints them, measuring in printer
 * dots. LabelPainter::layout builds the lines, shrinks them step by step until they and the bars
 * fit, then fixes the positions. paintCell computes that layout anew and draws it without moving
 * anything. A single label and a row of labels both go through paintCell after the callers have
 * filled the background white, and the preview scales the same painting into a given rectangle, so
 * it follows the same layout.
 */
#include "labels/label_layout.h"

#include "labels/label_barcodes.h"
#include "utils/z_format.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace label_layout_detail {

// Millimetre settings are multiplied by this: a label 50 mm wide spans 400 dots.
constexpr double dotsPerMm = 8;
constexpr double lineHeight = 1.12;
constexpr double lineGap = 3;  // between lines, and between the texts and the bars
constexpr double pairGap = 10;  // between the price and the MRP
// The first attempt is full size and each later one scales the base by 0.88, so the eighth works
// with about 0.41 of the height.
constexpr int attempts = 8;

// One text line's look: its size is clamp(factor × base, least, most) × percent / 100.
struct TextSize {
    double factor, least, most;
};
constexpr TextSize shopSize{0.11, 12, 24};
constexpr TextSize nameSize{0.15, 14, 34};
constexpr TextSize priceSize{0.20, 16, 48};
constexpr TextSize mrpSize{0.10, 11, 22};
constexpr TextSize infoSize{0.095, 11, 20};
constexpr TextSize digitsSize{0.085, 10, 18};

// The percentage comes after the clamp and may pass its limits: a name at base 200 gives 30, and
// 150 percent makes it 45, above the most of 34. A size already at its least no longer shrinks
// with the base.
double sized(TextSize t, double base, int percent) { return std::clamp(t.factor * base, t.least, t.most) * percent / 100.0; }

}  // namespace label_layout_detail

// ---- LabelText

LabelText::LabelText(QString text_, double size_, int weight_, double maxWidth, bool alignLeft, int maxLines)
    : text(std::move(text_)), size(size_), weight(weight_),
      block(text, TextBlockStyle{size, weight >= 700, label_layout_detail::lineHeight,
                                 alignLeft ? Qt::AlignLeft : Qt::AlignHCenter, weight},
            std::max(0.0, maxWidth), std::max(1, maxLines)) {
    // block is built from the members text, size and weight, as text_ has been moved from; they
    // must therefore stay declared before block. A centred text has empty space to its left inside
    // the block: 300 wide around a text of 100 gives an inset of 100.
    width = block.naturalWidth();
    height = block.height();
    m_inset = alignLeft ? 0 : (block.width() - width) / 2;
}

// Takes the inset off again, so x means the left edge of the visible text for both alignments.
void LabelText::draw(QPainter& painter, double x, double y) const { block.draw(painter, QPointF(x - m_inset, y)); }

double LabelLine::height() const { return std::max(left ? left->height : 0.0, right ? right->height : 0.0); }

// Joins neighbouring modules of one colour into runs and returns the black ones. With modules
// black, black, white, black, a module width of 3 and barsLeft 20, the bars start at 20 (6 wide)
// and 29 (3 wide). Whole-number widths keep the proportions of the symbol exact.
std::vector<QRect> LabelLayout::bars() const {
    std::vector<QRect> out;
    if (barHeight <= 0 || moduleWidth <= 0) return out;
    const int top = int(std::lround(barsTop));
    const int h = int(std::lround(barHeight));
    int x = barsLeft;
    for (std::size_t i = 0; i < modules.size();) {
        std::size_t j = i;
        while (j < modules.size() && modules[j] == modules[i]) ++j;
        const int w = int(j - i) * moduleWidth;
        if (modules[i]) out.emplace_back(x, top, w, h);  // one bar of several black modules
        x += w;
        i = j;
    }
    return out;
}

// ---- LabelPainter

LabelPainter::LabelPainter(LabelItem item, LabelSettings settings, QString shopName, QDateTime now)
    : m_item(std::move(item)), m_settings(std::move(settings)), m_shopName(std::move(shopName)), m_now(std::move(now)) {}

QString LabelPainter::money(double amount) { return QStringLiteral("₹") + ZFormat::number(amount); }

QString LabelPainter::date(const QDateTime& value) { return value.date().toString(QStringLiteral("dd-MM-yy")); }

// A unit such as "kg" is appended as " /kg"; an empty unit or "pc" adds nothing.
std::optional<QString> LabelPainter::priceText() const {
    if (!m_settings.showPrice || !m_item.price) return std::nullopt;
    QString text = (m_settings.priceAsMrp ? QStringLiteral("MRP ") : QString()) + money(*m_item.price);
    if (!m_item.unit.isEmpty() && m_item.unit != QLatin1String("pc")) text += QStringLiteral(" /") + m_item.unit;
    return text;
}

// An MRP of zero counts as none, and the negated comparison also turns away NaN.
std::optional<QString> LabelPainter::mrpText() const {
    if (!m_settings.showMrp || !m_item.mrp || !(*m_item.mrp > 0)) return std::nullopt;
    return QStringLiteral("MRP ") + money(*m_item.mrp);
}

// The item's own values win over the settings, and their presence turns their part on even when
// the setting is off. The use-by date counts from the packing date, or from m_now without one:
// packed on 5 April 2025 with 10 days gives "Pkd 05-04-25  Use by 15-04-25". Zero or negative days
// leave the use-by part out.
std::optional<QString> LabelPainter::datesText() const {
    const QDateTime packed = m_item.packedOn.value_or(m_now);
    const int days = m_item.useWithinDays.value_or(m_settings.bestBeforeDays);
    QStringList parts;
    if (m_settings.showPacked || m_item.packedOn) parts << QStringLiteral("Pkd ") + date(packed);
    if ((m_settings.showBestBefore || m_item.useWithinDays) && days > 0)
        parts << QStringLiteral("Use by ") + date(packed.addDays(days));
    if (parts.isEmpty()) return std::nullopt;
    return parts.join(QStringLiteral("  "));
}

// The settings' line is used only when the item has no value at all; a blank value on the item
// suppresses the line.
std::optional<QString> LabelPainter::extraText() const {
    const QString text = m_item.extraText.value_or(m_settings.extraLine).trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// An empty result makes layout treat the label as one without a barcode, which also covers a code
// that cannot be encoded.
std::vector<bool> LabelPainter::modules() const {
    if (!m_settings.showBarcode || !m_item.barcode || m_item.barcode->trimmed().isEmpty()) return {};
    return LabelBarcodes::modules(*m_item.barcode);
}

LabelLayout LabelPainter::layout(int height, double left, double cellWidth) const {
    namespace d = label_layout_detail;
    const LabelSettings& s = m_settings;
    LabelLayout out;
    // A negative setting means automatic, 12 dots from a height of 200 and 8 below it, while zero
    // is a real margin of nothing.
    out.margin = s.marginMm >= 0 ? s.marginMm * d::dotsPerMm : (height >= 200 ? 12 : 8);
    const double m = out.margin;
    // The sides take the full margin, top and bottom three quarters of it each: height 200 with
    // margin 12 leaves H at 182, starting at 9.
    const double W = cellWidth - 2 * m, H = height - 1.5 * m;
    out.box = QRectF(left + m, 0.75 * m, W, H);
    // Too small to hold anything readable: blank keeps its initial value, and paintCell stops on
    // it.
    if (W < 40 || H < 30) return out;
    out.blank = false;

    out.modules = modules();
    const bool hasBars = !out.modules.empty();
    const std::optional<QString> price = priceText(), mrp = mrpText(), dates = datesText(), extra = extraText();
    const QString shop = m_shopName.trimmed(), name = m_item.name.trimmed();
    const QString code = m_item.barcode.value_or(QString()).trimmed();
    bool shopOn = s.showShop && !shop.isEmpty();
    bool datesOn = dates.has_value();
    bool extraOn = extra.has_value();
    const bool nameOn = s.showName && !name.isEmpty();
    const std::optional<double> fixedBars =
        s.barcodeHeightMm > 0 ? std::optional<double>(s.barcodeHeightMm * d::dotsPerMm) : std::nullopt;
    // The least height for automatic bars, 18 percent of H but no less than 24 dots; it decides
    // whether an attempt fits.
    const double minBars = std::max(0.18 * H, 24.0);
    const bool alignLeft = s.alignLeft;
    const auto text = [&](const QString& t, d::TextSize size, double base, int percent, int weight, int lines = 1) {
        return LabelText(t, d::sized(size, base, percent), weight, W, alignLeft, lines);
    };

    double room = 0;  // R: the height left for the bars
    for (int a = 0; a < d::attempts; ++a) {
        // Only the base of the text sizes shrinks; W, H and minBars stay the same for all
        // attempts.
        const double S = H * std::pow(0.88, a);
        out.attempt = a;
        out.lines.clear();
        const auto add = [&](LabelLine::Kind kind, std::optional<LabelText> l, std::optional<LabelText> r = {}) {
            LabelLine line;
            line.kind = kind;
            line.left = std::move(l);
            line.right = std::move(r);
            out.lines.push_back(std::move(line));
        };
        if (shopOn) add(LabelLine::Kind::shop, text(shop, d::shopSize, S, s.shopSize, 600));
        if (nameOn)
            add(LabelLine::Kind::name, text(name, d::nameSize, S, s.nameSize, s.boldName ? 700 : 500, s.nameLines));
        // Price and MRP share one line; an MRP without a price sits alone in the right slot, which
        // placeLines handles.
        if (price || mrp) {
            std::optional<LabelText> p, r;
            if (price) p = text(*price, d::priceSize, S, s.priceSize, s.boldPrice ? 800 : 600);
            if (mrp) r = text(*mrp, d::mrpSize, S, s.infoSize, 500);
            add(LabelLine::Kind::price, std::move(p), std::move(r));
        }
        if (datesOn) add(LabelLine::Kind::dates, text(*dates, d::infoSize, S, s.infoSize, 600));
        if (extraOn) add(LabelLine::Kind::extra, text(*extra, d::infoSize, S, s.infoSize, 500));
        out.digits.reset();
        if (hasBars && s.showDigits) out.digits = text(code, d::digitsSize, S, s.infoSize, 500);

        out.textHeight = 0;
        for (const LabelLine& line : out.lines) out.textHeight += line.height();
        if (out.lines.size() > 1) out.textHeight += d::lineGap * double(out.lines.size() - 1);
        const double digitsHeight = out.digits ? out.digits->height : 0;
        // One more gap is taken off for the space between texts and bars, and the digits count
        // with the barcode, not with textHeight.
        room = H - out.textHeight - d::lineGap - digitsHeight;
        const bool fits = out.textHeight <= H && (!hasBars || fixedBars.value_or(minBars) <= room);
        // The last attempt is kept even when it does not fit. Leaving before the switches below
        // change keeps them in step with the lines just built.
        if (fits || a == d::attempts - 1) break;
        // Shrinking alone gets four attempts, then at most one line is given up per attempt: with
        // all three present, the shop goes after attempt index 3, the extra text after 4 and the
        // dates after 5. Name, price and barcode are not dropped here.
        if (a >= 3 && shopOn)
            shopOn = false;
        else if (a >= 4 && extraOn)
            extraOn = false;
        else if (a >= 5 && datesOn)
            datesOn = false;
    }

    // The bars' height, and the whole block centred in the inner box.
    if (hasBars)
        out.barHeight = fixedBars ? std::min(*fixedBars, std::max(room, 0.0)) : std::min(std::max(minBars, room), 0.42 * H);
    // A fixed bar height has been cut to the room, possibly to zero; an automatic one fills the
    // room up to 42 percent of H, so H 182 with room 120 gives 76.44.
    const double block = hasBars ? out.barHeight + d::lineGap + (out.digits ? out.digits->height : 0) : 0;
    // Content taller than the box starts at its top edge instead of above it.
    double y = 0.75 * m + std::max((H - out.textHeight - block) / 2, 0.0);

    // This and placeLines both advance the shared y, so the order of their calls is the order on
    // the label.
    const auto placeBarcode = [&] {
        out.barsTop = y;
        if (!hasBars || out.barHeight <= 0) return;
        const int n = int(out.modules.size());
        // The 18 extra modules reserve 9 white ones on each side. An EAN-13 has 95 modules, so W
        // 376 gives 376 / 113, rounded down to 3 dots.
        const int automatic = std::max(1, int(std::floor(W / (n + 18))));
        // The setting can only make modules narrower; zero or a value too wide for the box falls
        // back to the automatic width.
        out.moduleWidth = s.barcodeModule > 0 && s.barcodeModule < automatic ? s.barcodeModule : automatic;
        // Left alignment still keeps up to 9 modules of white before the first bar, here 27 dots
        // in the example, and never starts left of the box.
        const double free = W - double(n) * out.moduleWidth;
        const double first = alignLeft ? out.box.left() + std::min(9.0 * out.moduleWidth, std::max(free, 0.0))
                                       : out.box.left() + free / 2;
        out.barsLeft = int(std::lround(first));
        y += out.barHeight;
        if (out.digits) {
            out.digitsTop = y;
            out.digitsX = alignLeft ? out.box.left() : out.box.left() + (W - out.digits->width) / 2;
            y += out.digits->height;
        }
    };
    const auto placeLines = [&] {
        for (LabelLine& line : out.lines) {
            line.y = y;
            if (line.left && line.right) {
                const double pw = line.left->width;
                // The pair is centred as one unit, gap included, and starts at the box's left edge
                // when it is wider than the box.
                line.leftX = alignLeft ? out.box.left()
                                       : out.box.left() + std::max((W - (pw + d::pairGap + line.right->width)) / 2, 0.0);
                line.rightX = line.leftX + pw + d::pairGap;
                // Lines up the bottoms: a price 40 high beside an MRP 20 high puts the MRP 20
                // lower.
                line.rightY = y + line.left->height - line.right->height;
            } else {
                const LabelText& only = line.left ? *line.left : *line.right;
                const double x = alignLeft ? out.box.left() : out.box.left() + (W - only.width) / 2;
                (line.left ? line.leftX : line.rightX) = x;
                line.rightY = y;
            }
            // Also leaves a gap after the last line, which separates the texts from a barcode
            // below.
            y += line.height() + d::lineGap;
        }
    };
    if (s.barcodeOnTop && hasBars) {
        placeBarcode();
        // placeBarcode adds no gap of its own, so the one before the texts comes here.
        y += d::lineGap;
        placeLines();
    } else {
        placeLines();
        placeBarcode();
    }
    // A fixed bar height may have been cut to zero; digits without bars were never placed and must
    // not be drawn.
    if (out.barHeight <= 0) out.digits.reset();
    return out;
}

void LabelPainter::paintCell(QPainter& painter, int height, double left, double cellWidth) const {
    const LabelLayout l = layout(height, left, cellWidth);
    if (l.blank) return;
    for (const LabelLine& line : l.lines) {
        if (line.left) line.left->draw(painter, line.leftX, line.y);
        if (line.right) line.right->draw(painter, line.rightX, line.rightY);
    }
    const std::vector<QRect> bars = l.bars();
    for (const QRect& bar : bars) painter.fillRect(bar, Qt::black);
    if (l.digits) l.digits->draw(painter, l.digitsX, l.digitsTop);
}

void LabelPainter::paint(QPainter& painter, int width, int height) const {
    painter.fillRect(QRect(0, 0, width, height), Qt::white);
    // A label wider than the paper is narrowed to it and laid out again at that width.
    const double cell = std::min(m_settings.widthMm * label_layout_detail::dotsPerMm, double(width));
    paintCell(painter, height, (width - cell) / 2 + m_settings.offsetXmm * label_layout_detail::dotsPerMm, cell);
}

// Cell positions and widths come from the given settings, the contents from each painter. A null
// painter leaves its cell white without moving the others: 38 mm cells with a 2 mm gap start 320
// dots apart. A row wider than the paper starts at its left edge, before the offset is added.
void paintLabelRow(QPainter& painter, const std::vector<const LabelPainter*>& painters, const LabelSettings& settings,
                   int width, int height) {
    constexpr double k = label_layout_detail::dotsPerMm;
    painter.fillRect(QRect(0, 0, width, height), Qt::white);
    const double row = settings.rowWidthMm() * k;
    const double start = std::max((width - row) / 2, 0.0) + settings.offsetXmm * k;
    for (std::size_t i = 0; i < painters.size(); ++i)
        if (painters[i])
            painters[i]->paintCell(painter, height, start + double(i) * (settings.widthMm + settings.colGapMm) * k,
                                   settings.widthMm * k);
}

// ---- LabelPreviewPainter

void LabelPreviewPainter::paint(QPainter& painter) const {
    const LabelSettings& s = m_painter.settings();
    if (s.across > 1) {
        // The same label fills every cell, as the preview knows just one item.
        const std::vector<const LabelPainter*> cells(std::size_t(s.across), &m_painter);
        paintLabelRow(painter, cells, s, m_width, m_height);
    } else {
        m_painter.paint(painter, m_width, m_height);
    }
}

// The largest rectangle of the label's proportions, centred in the space: 400 by 200 into 300 by
// 300 scales by 0.75 to 300 by 150.
QRectF LabelPreviewPainter::target(const QRectF& space) const {
    if (m_width <= 0 || m_height <= 0 || space.isEmpty()) return {};
    const double k = std::min(space.width() / m_width, space.height() / m_height);
    const QSizeF size(m_width * k, m_height * k);
    return QRectF(space.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

void LabelPreviewPainter::paint(QPainter& painter, const QRectF& space) const {
    const QRectF to = target(space);
    // Also guards the divisions below, since target is empty for a width or height of zero.
    if (to.isEmpty()) return;
    painter.save();
    // Moved before scaling, as the corner is in the caller's coordinates; the clip comes after, so
    // it is in label dots and cuts off what an offset pushes past the paper.
    painter.translate(to.topLeft());
    painter.scale(to.width() / m_width, to.height() / m_height);
    painter.setClipRect(QRect(0, 0, m_width, m_height));
    paint(painter);
    painter.restore();
}
