/*
 * Lays a bill's elements out as rows on a paper-like card and paints them, and keeps a receipt's
 * elements in step with the printer's column count. Sizes, positions and painting go through
 * rowsFor, which reuses a recent layout or walks the elements from top to bottom. Its rows are in
 * card coordinates, and cardAt centres the card in the widget. The const queries share mutable
 * caches, so merely asking for a height may lay rows out. New elements, QR visibility or padding
 * must end in dropLayout, which empties those caches and asks for new geometry and a repaint.
 */
#include "widgets/bill_view.h"

#include "printing/bill_layout.h"
#include "printing/bill_paper.h"
#include "printing/qr_matrix.h"
#include "printing/text_block.h"
#include "providers/settings_providers.h"
#include "settings/settings_controller.h"
#include "utils/overloaded.h"

#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <map>
#include <variant>

namespace {

constexpr double kBillRuleStrip = 14;
constexpr double kBillGap = 10;
constexpr double kBillAround = 4;  // above and below a QR code or a picture
constexpr double kBillRadius = 14;
constexpr double kBillShadow = 6;  // room for the soft shadow under the card
// Rows at each end of the card, and columns beside it, that its rounding and shadow reach.
constexpr int kCardBand = int(kBillRadius) + 10;

TextBlockStyle billTextStyle(PartSize size, bool bold, PartAlign align) {
    TextBlockStyle s;
    switch (size) {
        case PartSize::small: s.size = 11; break;
        case PartSize::normal: s.size = 13; break;
        case PartSize::large: s.size = 16.5; break;
        case PartSize::huge: s.size = 22; break;
    }
    s.bold = bold;
    s.lineHeight = 1.3;
    s.align = textAlignment(align);
    s.color = BillPaper::ink().rgba();
    s.tabular = true;
    return s;
}

// Normal leaves the switch and takes the 150 at the end. This is the wanted side; rowsFor shrinks
// it to the inner width on a narrow card.
double billQrSide(PartSize size) {
    switch (size) {
        case PartSize::small: return 120;
        case PartSize::normal: break;
        case PartSize::large: return 180;
        case PartSize::huge: return 210;
    }
    return 150;
}

// Gives an offset from the left end of the inner width, so callers add the left padding
// themselves. With inner 388 and width 150, right gives 238 and center 119.
double billPlacedX(PartAlign align, double inner, double width) {
    switch (align) {
        case PartAlign::left: return 0;
        case PartAlign::center: break;
        case PartAlign::right: return inner - width;
    }
    return (inner - width) / 2;
}

void paintBillRule(QPainter& p, RuleStyle style, double left, double top, double width) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(BillPaper::ruleInk(), 1));
    // The half pixel puts a 1-px line on the centre of a pixel row, so it covers one row and not
    // parts of two. A top of 20 gives round(27) + 0.5 = 27.5.
    const double y = std::round(top + kBillRuleStrip / 2) + 0.5;
    switch (style) {
        case RuleStyle::dashed:
            // Dashes of 4 with gaps of 3, the last one cut at the width: a width of 10 gives 0 to
            // 4 and 7 to 10.
            for (double x = 0; x < width; x += 7) p.drawLine(QPointF(left + x, y), QPointF(left + std::min(x + 4, width), y));
            break;
        case RuleStyle::solid: p.drawLine(QPointF(left, y), QPointF(left + width, y)); break;
        case RuleStyle::double_:
            p.drawLine(QPointF(left, y - 2), QPointF(left + width, y - 2));
            p.drawLine(QPointF(left, y + 2), QPointF(left + width, y + 2));
            break;
        case RuleStyle::none: break;
    }
    p.restore();
}

// The card and its shadow. Every row between the card's rounded ends is alike, so the card
// is drawn once as a short picture (its two ends and one row between) and that row is
// repeated down the middle: a long bill's card costs what a short one does.
void paintBillCard(QPainter& p, const QRectF& card, const QRect& exposed, double dpr) {
    // The picture starts on a whole pixel, one band outside the card. Any fraction in the card's
    // own position is kept inside the picture, through shortCard.
    const QPointF at(std::floor(card.left()) - kCardBand, std::floor(card.top()) - kCardBand);
    // Two bands and one row are the least height that keeps both ends whole with a repeatable row
    // between them. For a card at (40, 3) of 420 by 600, at is (16, -21), shortCard is (24, 24,
    // 420, 49) and the picture is 468 by 97.
    const QRectF shortCard(card.left() - at.x(), card.top() - at.y(), card.width(),
                           std::min(card.height(), 2.0 * kCardBand + 1));
    const QSize size(int(std::ceil(shortCard.right())) + kCardBand, int(std::ceil(shortCard.bottom())) + kCardBand);
    // Sized in device pixels so the edges stay sharp on a scaled screen. The device pixel ratio
    // set next lets the drawing below go on in logical units.
    QImage frame((QSizeF(size) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(dpr);
    frame.fill(0);  // clear: the shadow is drawn over the widget's own background
    {
        QPainter f(&frame);
        f.setRenderHint(QPainter::Antialiasing);
        // A soft shadow: a few widening, fading outlines under the card.
        f.setPen(Qt::NoPen);
        // The outlines grow more downwards than upwards, so the shadow falls below the card: at i
        // = 4 the top edge moves up by 1 and the bottom edge down by 4.
        for (int i = 1; i <= 4; ++i) {
            f.setBrush(BillPaper::shadow(i));
            f.drawRoundedRect(shortCard.adjusted(-i * 0.75, -i * 0.5 + 1, i * 0.75, i * 0.75 + 1), kBillRadius + i,
                              kBillRadius + i);
        }
        f.setBrush(BillPaper::paper());
        f.setPen(QPen(BillPaper::edge(), 1));
        // Moved in by half the pen's width, so the 1-px edge line lies wholly inside the card.
        f.drawRoundedRect(shortCard.adjusted(0.5, 0.5, -0.5, -0.5), kBillRadius, kBillRadius);
    }
    // The whole height to cover, and the rows at each end taken from the picture as they are.
    const double height = std::ceil(card.bottom()) + kCardBand - at.y();
    constexpr double ends = 2 * kCardBand;
    const double width = size.width();
    // A card no taller than two bands and a row is already complete in the picture, and there is
    // nothing to repeat.
    if (height <= size.height()) {
        p.drawImage(at, frame);
        return;
    }
    // Source rectangles of drawImage are in the image's own pixels, while the targets are in
    // logical units, hence the dpr factor here and in row.
    const auto part = [&](double from, double rows) { return QRectF(0, from * dpr, width * dpr, rows * dpr); };
    p.drawImage(QRectF(at.x(), at.y(), width, ends), frame, part(0, ends));
    // In the 600-high example the whole height is 648, so this covers 648 - 96 = 552 rows, which
    // are skipped when the repaint touches only the ends.
    const QRectF between(at.x(), at.y() + ends, width, height - 2 * ends);
    if (between.intersects(exposed)) {
        const QRectF row(0, ends * dpr, width * dpr, 1);
        // The paper between the card's edges is the paper's colour, filled as such; the
        // repeated row is blended only at the edges and the shadow beside them, and not
        // where it is clear.
        const int y = int(ends * dpr);
        const QRgb* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
        const int columns = frame.width();
        const int middle = columns / 2;
        // The middle column stands for the paper. The run of equal pixels around it is the part
        // that can be a plain fill, and the outer pixels that are exactly 0, clear in a
        // premultiplied image, need no drawing at all.
        const QRgb paper = line[middle];
        int from = middle, to = middle;
        while (from > 0 && line[from - 1] == paper) --from;
        while (to + 1 < columns && line[to + 1] == paper) ++to;
        int inkFrom = 0, inkTo = columns - 1;
        while (inkFrom < from && line[inkFrom] == 0) ++inkFrom;
        while (inkTo > to && line[inkTo] == 0) --inkTo;
        // Whole pixels either way, with room for rounding: the fill two in from each end
        // of the paper, the edges one out from their first and last inked pixel.
        const double fillLeft = std::ceil(from / dpr) + 2, fillRight = std::floor((to + 1) / dpr) - 2;
        // At dpr 1, with paper in columns 25 to 442, fillLeft is 27 and fillRight is 441; inked
        // pixels from 21 to 446 give 20 and 448.
        const double inkLeft = std::floor(inkFrom / dpr) - 1, inkRight = std::ceil((inkTo + 1) / dpr) + 1;
        // Falls back to stretching the full row when the middle pixel is not the plain paper
        // colour, or when the card is too narrow for a separate fill to be worthwhile.
        if (paper != BillPaper::paper().rgba() || fillRight - fillLeft < 8) {
            p.drawImage(between, frame, row);
        } else {
            // The fill reaches one unit under each side strip, so no gap can show where they meet.
            p.fillRect(QRectF(at.x() + fillLeft - 1, between.top(), fillRight - fillLeft + 2, between.height()),
                       BillPaper::paper());
            for (const QRectF& side :
                 {QRectF(at.x() + inkLeft, between.top(), fillLeft - inkLeft, between.height()),
                  QRectF(at.x() + fillRight, between.top(), inkRight - fillRight, between.height())}) {
                // The target stays the full width and only the clip narrows, so each column lands
                // where an unclipped draw would put it. The restore matters: without it the right
                // strip's clip would be intersected with the left one's and come out empty.
                p.save();
                p.setClipRect(side, Qt::IntersectClip);
                p.drawImage(between, frame, row);
                p.restore();
            }
        }
    }
    // The last two-band stretch of the picture, set flush with the bottom of the covered height.
    // In the example it is picture rows 49 to 96, drawn from row 600 of the covered height.
    p.drawImage(QRectF(at.x(), at.y() + height - ends, width, ends), frame, part(size.height() - ends, ends));
}

}  // namespace

// The rows of one layout, in card coordinates (the card's top-left at 0, 0).
struct BillView::Rows {
    struct Text {
        TextBlock block;
        QPointF at;
    };
    struct Rule {
        RuleStyle style;
        double top;
    };
    struct Qr {
        QPainterPath modules;  // at the box's top-left
        QRectF box;
    };
    struct Picture {
        QImage image;
        QRectF box;
    };
    // The key rowsFor searches by. Real card widths are never below 0, so -1 matches none.
    double cardWidth = -1;  // laid out for
    QRectF card;            // its left edge at 0
    std::vector<Text> texts;
    std::vector<Rule> rules;
    std::vector<Qr> qrs;
    std::vector<Picture> pictures;
};

// What the elements make whatever the width, made on the first layout and kept for the
// others: each QR code's modules and each picture, by element.
struct BillView::Made {
    // Keyed by the element's index in m_elements, so it is valid only for the list it was made
    // from. A QR code that could not be encoded is kept as nullopt and not tried again.
    std::map<qsizetype, std::optional<QrMatrix>> qrs;
    std::map<qsizetype, QImage> pictures;
};

BillView::BillView(QList<BillEl> elements, bool showQr, QMarginsF padding, QWidget* parent)
    : QWidget(parent), m_elements(std::move(elements)), m_showQr(showQr), m_padding(padding) {
    setObjectName(QStringLiteral("billView"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// Defined here because Rows and Made are incomplete types in the header, and their unique_ptrs
// need the full types to delete them.
BillView::~BillView() = default;

void BillView::setElements(QList<BillEl> elements) {
    if (elements == m_elements) return;  // the rows laid out stand
    m_elements = std::move(elements);
    dropLayout();
}

void BillView::setShowQr(bool show) {
    if (show == m_showQr) return;
    m_showQr = show;
    dropLayout();
}

void BillView::setPadding(QMarginsF padding) {
    m_padding = padding;
    dropLayout();
}

// Must follow a change to what the rows are built from. The made pictures and codes go too, since
// their indexes may now mean other elements, and so do old text blocks, which rowsFor would
// otherwise reuse by position. References from rowsFor are dead afterwards.
void BillView::dropLayout() {
    m_rows.clear();
    m_made.reset();
    updateGeometry();
    update();
}

// Returns the layout for this widget width, always as the front of m_rows. The reference outlives
// reordering, as the rows are held by pointer, but not dropLayout or the layout's eviction by
// newer widths.
const BillView::Rows& BillView::rowsFor(double width) const {
    // Every width from the widest card's up lays the card out alike.
    const double cardWidth = std::max(0.0, std::min(width - 2 * kBillShadow, maxCardWidth));
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i]->cardWidth == cardWidth) {
            // Moves the hit to the front and shifts the ones before it back by one, so the entry
            // dropped at the end is the least recently used.
            if (i > 0) std::rotate(m_rows.begin(), m_rows.begin() + qsizetype(i), m_rows.begin() + qsizetype(i) + 1);
            return *m_rows.front();
        }
    ++m_layouts;
    if (!m_made) m_made = std::make_unique<Made>();
    // A text that fits on one line at this width as at the last one is drawn from the
    // last layout's shaping (the texts come in the same order at every width).
    const Rows* last = m_rows.empty() ? nullptr : m_rows.front().get();
    std::size_t textAt = 0;
    auto rows = std::make_unique<Rows>();
    rows->cardWidth = cardWidth;
    const double inner = std::max(1.0, cardWidth - m_padding.left() - m_padding.right());
    const double left = m_padding.left();
    const auto block = [&](const QString& text, const TextBlockStyle& style, double w, int maxLines) {
        // textAt must advance once for each text block, in TextEl and ColsEl alike. A missed step
        // would pair a text with another row's shaping.
        if (last && textAt < last->texts.size())
            if (std::optional<TextBlock> kept = last->texts[textAt].block.atWidth(w)) return std::move(*kept);
        return TextBlock(text, style, w, maxLines);
    };
    double y = m_padding.top();
    for (qsizetype index = 0; index < m_elements.size(); ++index) {
        std::visit(Overloaded{
                       [&](const TextEl& e) {
                           TextBlock b = block(e.text, billTextStyle(e.size, e.bold, e.align), inner, 0);
                           ++textAt;
                           const double h = b.height();
                           rows->texts.push_back({std::move(b), QPointF(left, y)});
                           y += h;
                       },
                       [&](const ColsEl& e) {
                           // Cells share the inner width by flex, and a flex below 1 counts as 1.
                           // With inner 390, flexes 2 and 1 give widths 260 and 130, and a flex of
                           // 0 beside a 2 gives the same. The row is as tall as its tallest cell.
                           int flexes = 0;
                           for (const Cell& c : e.cells) flexes += std::max(1, c.flex);
                           double x = left;
                           double tallest = 0;
                           for (qsizetype i = 0; i < e.cells.size(); ++i) {
                               const Cell& c = e.cells[i];
                               const double w = inner * std::max(1, c.flex) / std::max(1, flexes);
                               TextBlock b = block(c.text, billTextStyle(e.size, e.bold, c.align), w, i == 0 ? 2 : 1);
                               ++textAt;
                               tallest = std::max(tallest, b.height());
                               rows->texts.push_back({std::move(b), QPointF(x, y)});
                               x += w;
                           }
                           y += tallest;
                       },
                       [&](const RuleEl& e) {
                           if (e.style == RuleStyle::none) return;
                           rows->rules.push_back({e.style, y});
                           y += kBillRuleStrip;
                       },
                       [&](const GapEl&) { y += kBillGap; },
                       [&](const QrEl& e) {
                           // A hidden code, or one that cannot be encoded, returns before y moves
                           // and so leaves no blank space.
                           if (!m_showQr) return;
                           auto made = m_made->qrs.find(index);
                           if (made == m_made->qrs.end()) made = m_made->qrs.emplace(index, QrMatrix::encode(e.data)).first;
                           const std::optional<QrMatrix>& matrix = made->second;
                           if (!matrix) return;
                           const double side = std::min(billQrSide(e.size), inner);
                           y += kBillAround;
                           rows->qrs.push_back({matrix->path(side / std::max(1, matrix->size)),
                                                QRectF(left + billPlacedX(e.align, inner, side), y, side, side)});
                           y += side + kBillAround;
                       },
                       [&](const ImageEl& e) {
                           y += kBillAround;
                           auto made = m_made->pictures.find(index);
                           if (made == m_made->pictures.end())
                               made = m_made->pictures.emplace(index, QImage::fromData(e.bytes)).first;
                           const QImage& image = made->second;
                           if (!image.isNull()) {
                               // The percentage is held within 10 to 100. The huge height bound
                               // lets the width alone decide the scale: with inner 388 and 50 per
                               // cent, a 200 by 100 picture becomes 194 by 97. Bytes that do not
                               // decode take only the space above and below.
                               const double box = inner * std::clamp(e.width, 10, 100) / 100.0;
                               const QSizeF fit = QSizeF(image.size()).scaled(QSizeF(box, 1e9), Qt::KeepAspectRatio);
                               const QRectF place(left + billPlacedX(e.align, inner, fit.width()), y, fit.width(), fit.height());
                               rows->pictures.push_back({image, place});
                               y += fit.height();
                           }
                           y += kBillAround;
                       },
                   },
                   m_elements[index]);
    }
    y += m_padding.bottom();
    // Half the shadow room lies above the card and heightForWidth adds the whole, leaving the
    // other half below. Rounding up keeps the height a whole number, so heightForWidth loses
    // nothing in its cast to int.
    rows->card = QRectF(0, kBillShadow / 2, cardWidth, std::ceil(y));
    constexpr std::size_t kWidthsKept = 4;
    // Evicts only now, after the last use of last, which may point into the entry being dropped.
    if (m_rows.size() == kWidthsKept) m_rows.pop_back();
    m_rows.insert(m_rows.begin(), std::move(rows));
    return *m_rows.front();
}

// Measures with a temporary BillView that is never shown, so the same layout code gives the
// answer. As that is a QWidget, this needs a QApplication and its thread.
double BillView::cardHeight(const QList<BillEl>& elements, bool showQr, QMarginsF padding, double width) {
    const BillView probe(elements, showQr, padding);
    return probe.rowsFor(width).card.height();
}

// Centres the card without touching the cached rows, so one layout serves every widget width with
// the same card width: at 500 a 420-wide card starts at x 40.
QRectF BillView::cardAt(const Rows& rows, double width) {
    return rows.card.translated((width - rows.card.width()) / 2, 0);
}

QRectF BillView::cardRect() const { return cardAt(rowsFor(width()), width()); }

QList<QRectF> BillView::qrRects() const {
    const Rows& rows = rowsFor(width());
    const QRectF card = cardAt(rows, width());
    QList<QRectF> out;
    for (const Rows::Qr& q : rows.qrs) out.append(q.box.translated(card.topLeft()));
    return out;
}

QStringList BillView::drawnTexts() const {
    QStringList out;
    for (const Rows::Text& t : rowsFor(width()).texts) out.append(t.block.lines().join(QLatin1Char('\n')));
    return out;
}

int BillView::heightForWidth(int width) const { return int(rowsFor(width).card.height() + kBillShadow); }

QSize BillView::sizeHint() const {
    const int w = int(maxCardWidth + 2 * kBillShadow);
    return {w, heightForWidth(w)};
}

QSize BillView::minimumSizeHint() const { return {160, 0}; }

void BillView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Height depends only on width, so a change of height alone does not set off another layout
    // pass.
    if (event->oldSize().width() != event->size().width()) updateGeometry();
}

void BillView::paintEvent(QPaintEvent* event) {
    const Rows& rows = rowsFor(width());
    QPainter p(this);
    const QRectF card = cardAt(rows, width());
    const QRect exposed = event->rect();
    paintBillCard(p, card, exposed, devicePixelRatioF());
    p.setRenderHint(QPainter::Antialiasing);

    p.translate(card.topLeft());
    // Only the rows in the exposed part are drawn.
    const QRectF shown = QRectF(exposed).translated(-card.topLeft());
    // Must match the inner width in rowsFor, or the rules would no longer line up with the text.
    const double inner = std::max(1.0, card.width() - m_padding.left() - m_padding.right());
    for (const Rows::Text& t : rows.texts)
        if (t.at.y() < shown.bottom() && t.at.y() + t.block.height() > shown.top()) t.block.draw(p, t.at);
    for (const Rows::Rule& r : rows.rules)
        if (r.top < shown.bottom() && r.top + kBillRuleStrip > shown.top())
            paintBillRule(p, r.style, m_padding.left(), r.top, inner);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const Rows::Picture& pic : rows.pictures) p.drawImage(pic.box, pic.image);
    // Keeps the module edges hard, with no half-tones where they fall between pixels.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(BillPaper::ink());
    for (const Rows::Qr& q : rows.qrs) {
        p.save();
        p.translate(q.box.topLeft());
        p.drawPath(q.modules);
        p.restore();
    }
}

ReceiptPreview::ReceiptPreview(ProviderContainer& container, ReceiptData receipt, bool hideQr, QWidget* parent)
    : QWidget(parent), m_printer(container.read(printerSettingsProvider)), m_receipt(std::move(receipt)) {
    setObjectName(QStringLiteral("receiptPreview"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    // The layout gives the view its parent, so this widget owns it. It has to exist before
    // rebuild, which hands it the elements.
    m_view = new BillView({}, !hideQr, BillView::defaultPadding);
    box->addWidget(m_view);
    rebuild();
    connect(&m_printer, &PrinterSettingsController::changed, this, [this] {
        // Compared after clamping, exactly as rebuild stores it, so other printer changes leave
        // the bill as it is.
        if (m_printer.state().clamped().paper().cols != m_cols) rebuild();
    });
}

void ReceiptPreview::setReceipt(ReceiptData receipt) {
    m_receipt = std::move(receipt);
    rebuild();
}

void ReceiptPreview::rebuild() {
    m_cols = m_printer.state().clamped().paper().cols;
    ++m_builds;
    // Elements equal to the present ones are ignored by setElements, so a rebuild that changes
    // nothing keeps the view's rows, though it still counts in m_builds.
    m_view->setElements(BillLayout::build(m_receipt, m_receipt.settings.billDesign, m_cols));
}
