/*
 * Paints a product catalogue as a grid of tiles or a list of rows in one scroll area, without a
 * widget for each item. Places follow from the index alone: columns(), pitch() and itemRect()
 * serve painting, hit testing and paging, so these three have to agree. relayout() sets the scroll
 * range, and tellVisible() tells the model which rows are on view. Painting gathers a Look of each
 * product and reuses a finished picture as long as its key is the same. Clicks and keys only emit
 * signals; what the bill holds comes back through setHoldings().
 */
#include "screens/billing/sale_products_view.h"

#include "screens/billing/bill_panel.h"
#include "theme/z_theme.h"
#include "ui/components/z_avatar.h"
#include "ui/components/z_stepper.h"
#include "utils/pack_size.h"
#include "utils/z_format.h"
#include "widgets/product_thumb.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <cmath>

namespace sale_view {

constexpr double kTilePad = 12;
constexpr double kThumb = 40;
constexpr double kCardRadius = 16;
// Pictures of items and shapes kept, in KB: a few screens of tiles.
constexpr int kPictureBudgetKb = 24 * 1024;

// Used both to break the name into lines in textsOf() and to draw them in paintTexts(), so the two
// agree on the width. The line height factors of these tile styles are repeated in
// tileHeightFor().
ZTextStyle tileName(const ZTextStyles& t, const ZColors& c) {
    ZTextStyle s = t.body().withSize(13).withWeight(600).withColor(c.text);
    s.height = 1.35;
    return s;
}
// The pack size or variant, and the Malayalam name, under the name.
ZTextStyle tileSize(const ZTextStyles& t, const ZColors& c) {
    ZTextStyle s = t.caption().withSize(12).withWeight(600).withColor(c.textMuted);
    s.height = 1.35;
    return s;
}
ZTextStyle tileMl(const ZTextStyles& t, const ZColors& c) {
    ZTextStyle s = t.caption().withSize(12).withColor(c.textMuted);
    s.height = 1.35;
    return s;
}
ZTextStyle tilePrice(const ZTextStyles& t, const ZColors& c) {
    ZTextStyle s = t.numeric(15, 700, c.text);
    s.height = 1.1;
    return s;
}
ZTextStyle tileCaption(const ZTextStyles& t, const QColor& color) {
    ZTextStyle s = t.caption().withSize(11.5).withColor(color);
    s.height = 1.35;
    return s;
}

// lookOf() compares with the words "Set price" to drop the unit, so both places have to change
// together.
QString priceText(double price) { return price > 0 ? ZFormat::money(price) : QStringLiteral("Set price"); }

// The top of a line of `inner` style whose baseline meets that of a line of `outer` style at `top`.
double sameBaseline(const ZTextStyle& outer, double top, const ZTextStyle& inner) {
    // Text stands in the middle of its line height, so the baseline is the top plus half the spare
    // height plus the ascent. With top 100, height 16, ascent 12 and descent 3 it is at 112.5; an
    // inner line of height 14, ascent 9 and descent 3 must then start at 102.5.
    const QFontMetricsF a(outer.font), b(inner.font);
    const double baseline = top + (outer.lineHeight() - a.ascent() - a.descent()) / 2 + a.ascent();
    return baseline - (inner.lineHeight() - b.ascent() - b.descent()) / 2 - b.ascent();
}

}  // namespace sale_view

namespace {

ZStepperStyle billStepper(bool grid) { return grid ? ZStepperStyle::billCompact : ZStepperStyle::bill; }

// The size of the stepper of a product in the bill.
QSizeF heldSize(const BillHolding& held, ZStepperStyle style) {
    // The width follows the quantity text, so it can change with the quantity and is worked out
    // anew each time.
    return ZStepper::sizeFor(ZStepper::faceOf(style, held.qty, held.unit).text, style);
}

// The stepper of a product in the bill, centred down a band `height` tall from `at`.
void paintHeld(QPainter& p, const QPointF& at, double height, const BillHolding& held, ZStepperStyle style,
               const ZColors& c) {
    const QSizeF size = heldSize(held, style);
    ZStepper::paint(p, QRectF(QPointF(at.x(), at.y() + (height - size.height()) / 2), size),
                    ZStepper::faceOf(style, held.qty, held.unit), c);
}

}  // namespace

// Takes the full width of the viewport, side margins included: 371 gives 2 columns, 372 gives 3,
// 600 gives 4 and 900 gives 6.
int SaleProductsView::columnsFor(double width) {
    if (width >= 900) return 6;
    if (width >= 600) return 4;
    if (width >= 372) return 3;
    return 2;
}

// Adds up the fullest tile textsOf() can lay out: two name lines (35.1), size and Malayalam name
// (32.4), price (16.5) and caption (15.525). The 72 is the top pad 12, the picture 40, the space 8
// below it and the bottom pad 12. The 10 covers the 4 between price and caption and leaves 6
// spare. At scale 1 that makes 181.525. A change to the tile styles or spacing has to be made here
// too.
double SaleProductsView::tileHeightFor(double scale) {
    const auto s = [scale](double x) { return x * scale; };
    return s(13) * 1.35 * 2 + s(12) * 1.35 * 2 + 72 + s(15) * 1.1 + s(11.5) * 1.35 + 10;
}

// The first case that fits wins: a product with variants shows their number and no stock, and one
// that does not track stock has no caption. At most one of the two flags is set.
QString SaleProductsView::captionOf(const Product& p, int variants, bool* warn, bool* danger) {
    *warn = false;
    *danger = false;
    if (variants > 0) return QString::number(variants) + QStringLiteral(" sizes / colours");
    if (!p.trackStock) return {};
    // Tracked but never recorded counts as 0 and so reads "Out of stock".
    const double stock = p.stockQty.value_or(0);
    if (stock <= 0) {
        *danger = true;
        return QStringLiteral("Out of stock");
    }
    *warn = stock <= 5;
    // The no-break space keeps the number and its unit on one line. A stock of 5 still warns, 6
    // does not.
    return ZFormat::number(stock) + QChar(0x00A0) + p.unit + QStringLiteral(" left");
}

// Takes the name apart so that the size can be shown by itself. A variant of a parent product uses
// its variant text as the size and has it removed from the name; for others the pack size is split
// off the name.
SaleProductsView::Label SaleProductsView::labelOf(const Product& p) {
    Label out;
    const QString variant = p.variant.value_or(QString()).trimmed();
    if (p.parentId && !variant.isEmpty()) {
        out.name = PackSize::without(p.name, variant);
        out.size = variant;
    } else {
        const PackSize::Split split = PackSize::split(p.name.trimmed());
        out.name = split.name;
        out.size = split.size;
    }
    // The same size is taken out of the Malayalam name, so it does not appear twice on a tile.
    if (p.nameMl && !p.nameMl->trimmed().isEmpty()) out.ml = PackSize::without(p.nameMl->trimmed(), out.size);
    // Comes last, because without() above has to compare the size as it is written in the name,
    // before its text is changed for display.
    out.name = PackSize::keepTogether(out.name);
    out.size = PackSize::keepTogether(out.size);
    out.ml = PackSize::keepTogether(out.ml);
    // Pieces are the plain case and get no unit; a product sold by "kg" shows "/kg" after its
    // price.
    if (!p.unit.isEmpty() && p.unit != QLatin1String("pc")) out.per = QLatin1Char('/') + p.unit;
    return out;
}

SaleProductsView::SaleProductsView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(40);
    // The limit is in KB, the same unit drawPicture() gives as the cost of each picture.
    m_pictures.setMaxCost(sale_view::kPictureBudgetKb);
    // The keys of finished items hold no theme colours, so without clearing, the old colours would
    // stay on view after a change of theme.
    connect(ZTheme::instance(), &ZTheme::changed, this, [this] {
        m_pictures.clear();
        viewport()->update();
    });
    // A picture is kept only once its photo is decoded; the items waiting for it repaint.
    connect(ProductThumbs::instance(), &ProductThumbs::finished, viewport(), qOverload<>(&QWidget::update));
}

// Starts from the top with no current item. The old links are cut first, or the former model would
// still drive layout and repaints. A null model leaves an empty view.
void SaleProductsView::setModel(PagedRowModel<Product>* model) {
    for (const auto& c : m_modelLinks) disconnect(c);
    m_modelLinks.clear();
    m_model = model;
    m_current = -1;
    m_endWanted = false;
    verticalScrollBar()->setValue(0);
    if (model) {
        m_modelLinks << connect(model, &PagedListModel::countChanged, this, &SaleProductsView::countChanged)
                     << connect(model, &QAbstractItemModel::dataChanged, viewport(), qOverload<>(&QWidget::update));
    }
    relayout();
}

// Also finishes an End pressed while the count was still short. The layout comes first: the scroll
// bar must already reach the new end, or it would stop at the old one.
void SaleProductsView::countChanged() {
    relayout();
    if (m_endWanted && m_model && !m_model->countIsShort()) {
        m_endWanted = false;
        setCurrentIndex(m_model->rowCount() - 1);
    }
}

void SaleProductsView::setGrid(bool grid) {
    if (grid == m_grid) return;
    m_grid = grid;
    relayout();
}

// Finds the products whose holding differs, so only their items repaint. The first loop catches
// new and changed ones, the second those that left the bill: going from {1: 2, 2: 1} to {1: 3}
// marks 1 in the first and 2 in the second.
void SaleProductsView::setHoldings(QHash<qint64, BillHolding> holdings) {
    QSet<qint64> changed;
    for (auto it = holdings.cbegin(); it != holdings.cend(); ++it)
        if (m_holdings.value(it.key()) != it.value()) changed.insert(it.key());
    for (auto it = m_holdings.cbegin(); it != m_holdings.cend(); ++it)
        if (!holdings.contains(it.key())) changed.insert(it.key());
    m_holdings = std::move(holdings);
    updateItems(changed);
}

// Walks only the items on view, so the cost does not grow with the catalogue.
void SaleProductsView::updateItems(const QSet<qint64>& ids) {
    if (ids.isEmpty() || !m_model) return;
    const int n = m_model->rowCount();
    const int cols = columns();
    const double top = verticalScrollBar()->value();
    const int first = std::max(0, int(std::floor(top / pitch()))) * cols;
    // The last item of the row at the bottom edge. With a pitch of 100, 3 columns, a scroll of 250
    // and a height of 400, the items 6 to 20 are looked at.
    const int last = std::min(n - 1, (int(std::floor((top + viewport()->height()) / pitch())) + 1) * cols - 1);
    for (int index = first; index <= last; ++index) {
        const Product* p = m_model->item(index);
        // One pixel more on each side, because pictures are drawn at rounded positions and can
        // reach past the exact rectangle.
        if (p && p->id && ids.contains(*p->id)) viewport()->update(itemRect(index).toAlignedRect().adjusted(-1, -1, 1, 1));
    }
}

void SaleProductsView::setVariantCounts(QHash<qint64, int> counts) {
    m_variants = std::move(counts);
    viewport()->update();
}

int SaleProductsView::columns() const { return m_grid ? columnsFor(viewport()->width()) : 1; }

// The distance from the top of one row to the top of the next. Rows of the list touch each other;
// only tiles have a gap.
double SaleProductsView::pitch() const { return (m_grid ? tileHeightFor(1) : rowHeight) + (m_grid ? gap : 0); }

// What is left after both side margins and the gaps between columns is shared equally; the list
// has one column and so no gap to take off.
double SaleProductsView::itemWidth() const {
    const int cols = columns();
    return (viewport()->width() - 2 * sideMargin - gap * (cols - 1)) / cols;
}

// In viewport coordinates: the scroll offset is already taken off, so an item above the view has a
// negative top.
QRectF SaleProductsView::itemRect(int index) const {
    const int cols = columns();
    const int row = index / cols, col = index % cols;
    const double w = itemWidth();
    const double h = m_grid ? tileHeightFor(1) : rowHeight;
    return QRectF(sideMargin + col * (w + gap), row * pitch() - verticalScrollBar()->value(), w, h);
}

// The reverse of itemRect(). Gaps, margins and the empty places of a last row that is not full
// give -1.
int SaleProductsView::indexAt(const QPointF& pos) const {
    if (!m_model) return -1;
    const int cols = columns();
    const double y = pos.y() + verticalScrollBar()->value();
    const int row = int(std::floor(y / pitch()));
    if (row < 0) return -1;
    const double w = itemWidth();
    const double x = pos.x() - sideMargin;
    if (x < 0) return -1;
    // A point in the right margin can work out to a column too many; it is held to the last one,
    // and the rectangle test below then turns it down.
    const int col = std::min(cols - 1, int(x / (w + gap)));
    const int index = row * cols + col;
    if (index >= m_model->rowCount() || !itemRect(index).contains(pos)) return -1;
    return index;
}

// Has to run after anything that changes the count, the mode or the size of the viewport, since
// the scroll range depends on all three.
void SaleProductsView::relayout() {
    const int n = m_model ? m_model->rowCount() : 0;
    // Rounds up, so that a last row that is not full counts: 7 items in 3 columns make 3 rows.
    const int rows = (n + columns() - 1) / columns();
    // The gap after the last row of tiles is taken off again before the space at the bottom is
    // added.
    const double content = rows > 0 ? rows * pitch() - (m_grid ? gap : 0) + bottomSpace : 0;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(content)) - viewport()->height()));
    // A shorter list moves the current item to its last one; an empty list gives -1, which means
    // none.
    if (m_current >= n) m_current = n - 1;
    // Called directly because a new range need not move the scroll bar, and then
    // scrollContentsBy() would not run.
    tellVisible();
    viewport()->update();
}

// Passes on whole rows of items from the top edge to the bottom edge, held within the count, so
// that the model knows which ones the view needs.
void SaleProductsView::tellVisible() {
    if (!m_model) return;
    const int n = m_model->rowCount();
    if (n == 0) {
        // An end before the start stands for an empty range.
        m_model->setVisibleRows(0, -1);
        return;
    }
    const int cols = columns();
    const double top = verticalScrollBar()->value();
    const int firstRow = std::max(0, int(std::floor(top / pitch())));
    const int lastRow = int(std::floor((top + viewport()->height()) / pitch()));
    const int first = std::min(n - 1, firstRow * cols);
    const int last = std::min(n - 1, (lastRow + 1) * cols - 1);
    m_model->setVisibleRows(first, std::max(first, last));
}

void SaleProductsView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

// Nothing is shifted on screen: itemRect() takes the new offset into account, so the whole
// viewport is painted again.
void SaleProductsView::scrollContentsBy(int, int) {
    tellVisible();
    viewport()->update();
}

void SaleProductsView::setCurrentIndex(int index) {
    const int n = m_model ? m_model->rowCount() : 0;
    if (n == 0) return;
    // Callers may pass an index outside the list, as Left on the first item does with -1; it is
    // held to the nearest end.
    m_current = std::clamp(index, 0, n - 1);
    ensureVisible(m_current);
    viewport()->update();
}

// Scrolls only as far as needed, plus 8 so the item does not stick to the edge. Fractions are
// rounded outwards: a top at -10.5 moves the bar by -19. The scroll bar itself stops at the ends
// of its range.
void SaleProductsView::ensureVisible(int index) {
    const QRectF box = itemRect(index);
    QScrollBar* bar = verticalScrollBar();
    if (box.top() < 0)
        bar->setValue(bar->value() + int(std::floor(box.top())) - 8);
    else if (box.bottom() > viewport()->height())
        bar->setValue(bar->value() + int(std::ceil(box.bottom() - viewport()->height())) + 8);
}

void SaleProductsView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // Gives the keys a starting point the first time the view gets the focus.
    if (m_current < 0) setCurrentIndex(0);
    viewport()->update();
}

void SaleProductsView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void SaleProductsView::keyPressEvent(QKeyEvent* event) {
    const int cols = columns();
    // Any other key means the user has moved on, so a count that arrives later must not jump to
    // the end.
    if (event->key() != Qt::Key_End) m_endWanted = false;
    switch (event->key()) {
    case Qt::Key_Left:
        setCurrentIndex(m_current - 1);
        return;
    case Qt::Key_Right:
        setCurrentIndex(m_current + 1);
        return;
    case Qt::Key_Up:
        // Up in the first row stays where it is, while a clamped index would slide sideways to the
        // first item.
        if (m_current - cols >= 0) setCurrentIndex(m_current - cols);
        return;
    case Qt::Key_Down:
        // Down needs an item straight below: with 7 items in 3 columns, index 4 stays, since 7 is
        // past the end.
        if (m_model && m_current + cols < m_model->rowCount()) setCurrentIndex(m_current + cols);
        return;
    case Qt::Key_Home:
        setCurrentIndex(0);
        return;
    case Qt::Key_End:
        if (m_model) {
            // A count that stopped early is read whole, and End goes on to the list's true end.
            m_endWanted = m_model->countIsShort();
            if (m_endWanted) m_model->countWhole();
            setCurrentIndex(m_model->rowCount() - 1);
        }
        return;
    case Qt::Key_PageDown:
        // Moves by the rows that fit whole into the viewport, at least one, and keeps the column
        // unless the end of the list is nearer.
        setCurrentIndex(m_current + cols * std::max(1, int(viewport()->height() / pitch())));
        return;
    case Qt::Key_PageUp:
        setCurrentIndex(m_current - cols * std::max(1, int(viewport()->height() / pitch())));
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // The item is null while the model does not have that row; the key then does nothing.
        if (m_model && m_current >= 0)
            if (const Product* p = m_model->item(m_current)) emit addRequested(*p);
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

// Empty when the product is not loaded, has no id or is not in the bill, which tells the mouse
// handler that there is no stepper to hit.
QRectF SaleProductsView::stepperRect(int index) const {
    if (!m_model) return {};
    const Product* p = m_model->item(index);
    if (!p || !p->id) return {};
    const auto it = m_holdings.constFind(*p->id);
    if (it == m_holdings.constEnd() || it->qty <= 0) return {};
    const QRectF box = itemRect(index);
    const QSizeF size = heldSize(*it, billStepper(m_grid));
    if (m_grid) return QRectF(box.topLeft() + QPointF(sale_view::kTilePad, sale_view::kTilePad), size);
    // The same right edge that rowTextRight() uses for painting, so the clicked stepper and the
    // painted one stand in the same place.
    return QRectF(box.right() - 12 - size.width(), box.center().y() - size.height() / 2, size.width(), size.height());
}

void SaleProductsView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_model) return;
    const int index = indexAt(event->position());
    if (index < 0) return;
    const Product* p = m_model->item(index);
    if (!p) return;
    m_current = index;
    viewport()->update();
    const QRectF stepper = stepperRect(index);
    if (!stepper.isNull() && p->id) {
        const BillHolding& h = m_holdings[*p->id];
        // Less and value have signals of their own. The plus and any spot beside the stepper leave
        // the switch and add one more, like a click elsewhere on the item.
        switch (ZStepper::partAt(stepper, event->position(), billStepper(m_grid))) {
        case ZStepper::Part::less:
            emit minusRequested(h.key);
            return;
        case ZStepper::Part::value:
            emit qtyRequested(h.key);
            return;
        case ZStepper::Part::more:
        case ZStepper::Part::none:
            break;
        }
    }
    emit addRequested(*p);
}

// Collects everything that decides how the item looks, so that keyOf() and the paint methods work
// from the same values.
SaleProductsView::Look SaleProductsView::lookOf(const Product& product, bool current) const {
    Look look;
    look.label = labelOf(product);
    look.favourite = product.isFavourite;
    if (product.id) look.held = m_holdings.value(*product.id);
    const bool inBill = look.held.qty > 0;
    // In the bill the price of the line counts, as it can differ from the catalogue. Otherwise the
    // price function decides if one is set, and then the product's own price.
    look.price = sale_view::priceText(inBill ? look.held.unitPrice : (m_price ? m_price(product) : product.price));
    // A unit such as "/kg" makes sense only after a number.
    if (look.price == QLatin1String("Set price")) look.label.per.clear();
    bool warn = false, danger = false;
    look.caption = captionOf(product, product.id ? m_variants.value(*product.id) : 0, &warn, &danger);
    // 2 is out of stock, 1 is low and 0 is normal; paintTexts() turns these into colours.
    look.tone = danger ? 2 : warn ? 1 : 0;
    look.focused = current && hasFocus();
    if (m_file) look.file = m_file(product);
    return look;
}

// Whatever changes the picture must be part of the key, so a new field in Look that is painted has
// to be added here, or an outdated picture stays on view. Colours are left out because a change of
// theme empties the store. Seventeen digits tell any two different quantities apart.
QString SaleProductsView::keyOf(const Look& look, const QSizeF& size) const {
    const QChar sep(0x1f);
    return QStringList{m_grid ? QStringLiteral("tile") : QStringLiteral("row"), QString::number(size.width(), 'g', 10),
                       QString::number(size.height(), 'g', 10), QString::number(devicePixelRatioF()), look.label.name,
                       look.label.size, look.label.ml, look.label.per, look.price, look.caption, QString::number(look.tone), QString::number(int(look.favourite)),
                       QString::number(look.held.qty, 'g', 17), look.held.unit, QString::number(int(look.focused)),
                       look.file.value_or(QString())}
        .join(sep);
}

// Draws the kept picture for the key, or paints a new one off screen and then draws that. `draw`
// paints from the origin and answers whether the picture is final. One that still waits for a
// photo must not be kept, since its key would stay the same when the photo arrives.
void SaleProductsView::drawPicture(QPainter& p, const QPointF& at, const QString& key, const QSizeF& size,
                                   const std::function<bool(QPainter&)>& draw) const {
    if (const QImage* kept = m_pictures.object(key)) {
        p.drawImage(at, *kept);
        return;
    }
    const double dpr = devicePixelRatioF();
    // Rounded up to whole device pixels, so the edge is not cut: a width of 100.4 at a ratio of
    // 1.5 is 150.6 and takes 151.
    QImage picture(QSize(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr))),
                   QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(dpr);
    picture.fill(0u);  // clear
    bool keep = false;
    {
        QPainter q(&picture);
        q.setRenderHint(QPainter::Antialiasing);
        keep = draw(q);
    }
    p.drawImage(at, picture);
    // An item of 200 by 182 at a ratio of 2 has 400 × 364 pixels of 4 bytes, which is 568 KB, so
    // about 43 of them fit. The least cost is 1, or small pictures would count as nothing.
    const int kb = std::max(1, int(picture.sizeInBytes() / 1024));
    // Drawn above before this step, because the cache takes ownership and may delete a picture at
    // once if it does not fit.
    if (keep) m_pictures.insert(key, new QImage(std::move(picture)), kb);
}

// False only while a photo is still being decoded, which keeps the unfinished item out of the
// store. Initials are final at once.
bool SaleProductsView::paintPhoto(QPainter& p, const QRectF& box, const Look& look) const {
    if (look.file)
        return ProductPhoto::paint(p, box, look.label.name, look.file, devicePixelRatioF()) != ProductPhoto::Shown::decoding;
    // Initials: the same few faces recur over a whole catalogue.
    const ZColors& c = ZTheme::colors();
    const QString name = look.label.name.trimmed().isEmpty() ? QStringLiteral("?") : look.label.name;
    // Holds the initials and the tint rather than the name, so that products with the same two
    // share one picture.
    const QString key = QStringList{QStringLiteral("face"), QString::number(box.width()), QString::number(devicePixelRatioF()),
                                    ZFormat::initials(name), ZAvatar::tint(name, c).name(QColor::HexArgb)}
                            .join(QChar(0x1f));
    drawPicture(p, box.topLeft(), key, box.size(), [&](QPainter& q) {
        ZAvatar::paintFace(q, QRectF(QPointF(0, 0), box.size()), name, ZIcon(), true, c);
        return true;
    });
    return true;
}

bool SaleProductsView::paintTile(QPainter& p, const QSizeF& size, const Look& look) const {
    const ZColors& c = ZTheme::colors();
    const ZTextStyles t = ZTheme::text();
    const bool inBill = look.held.qty > 0;
    // The card: a tall rounded shape, kept whole rather than filled span by span each time.
    const QPen pen(look.focused ? c.brand : (inBill ? c.accent : c.border), look.focused ? 2 : 1);
    const QColor fill = inBill ? c.accentSoft : c.surface;
    // Kept apart from the finished tile: a new quantity makes a new tile picture but finds the
    // same card again.
    const QString card = QStringList{QStringLiteral("card"), QString::number(size.width(), 'g', 10),
                                     QString::number(size.height(), 'g', 10), QString::number(devicePixelRatioF()),
                                     pen.color().name(QColor::HexArgb), QString::number(pen.widthF()),
                                     fill.name(QColor::HexArgb)}
                             .join(QChar(0x1f));
    drawPicture(p, QPointF(0, 0), card, size, [&](QPainter& q) {
        q.setPen(pen);
        q.setBrush(fill);
        q.drawRoundedRect(QRectF(QPointF(0, 0), size).adjusted(0.5, 0.5, -0.5, -0.5), sale_view::kCardRadius,
                          sale_view::kCardRadius);
        return true;
    });
    const double x = sale_view::kTilePad, y = sale_view::kTilePad;
    bool done = true;
    // The stepper takes the place of the picture and the star. No photo is needed then, so the
    // tile is final at once.
    if (inBill) {
        paintHeld(p, QPointF(x, y), sale_view::kThumb, look.held, ZStepperStyle::billCompact, c);
    } else {
        done = paintPhoto(p, QRectF(x, y, sale_view::kThumb, sale_view::kThumb), look);
        if (look.favourite) ZIcon("star").paint(p, QRectF(size.width() - 28, y, 16, 16), 16, c.warning, true);
    }
    paintTexts(p, textsOf(size, look), look);
    return done;
}

// Works out each text and its box, measured from the corner of the item. Both painting and
// drawnTexts() use this list, so what is reported is what is painted.
QList<SaleProductsView::DrawnText> SaleProductsView::textsOf(const QSizeF& size, const Look& look) const {
    const ZColors& c = ZTheme::colors();
    const ZTextStyles t = ZTheme::text();
    const ZTextStyle name = sale_view::tileName(t, c);
    QList<DrawnText> out;
    if (m_grid) {
        const double x = sale_view::kTilePad, w = size.width() - 2 * sale_view::kTilePad;
        double y = sale_view::kTilePad + sale_view::kThumb + 8;
        const QStringList lines = name.lines(look.label.name, w, 2);
        for (const QString& line : lines) {
            out.append({QStringLiteral("name"), line, QRectF(x, y, w, name.lineHeight())});
            y += name.lineHeight();
        }
        // An empty name still takes one line, so what follows does not move up against the
        // picture.
        if (lines.isEmpty()) y += name.lineHeight();
        const ZTextStyle sizeStyle = sale_view::tileSize(t, c);
        if (!look.label.size.isEmpty()) {
            out.append({QStringLiteral("size"), look.label.size, QRectF(x, y, w, sizeStyle.lineHeight())});
            y += sizeStyle.lineHeight();
        }
        const ZTextStyle ml = sale_view::tileMl(t, c);
        if (!look.label.ml.isEmpty())
            out.append({QStringLiteral("ml"), ml.lines(look.label.ml, w, 1).value(0), QRectF(x, y, w, ml.lineHeight())});
        // Price and caption stand at the foot, in the same place on every tile.
        const ZTextStyle cs = sale_view::tileCaption(t, c.textMuted);
        // Counted from the foot, whatever stands above. In a tile 181.525 high the caption starts
        // at 154 and the price at 133.5, while the fullest text above ends at 127.5.
        const double captionTop = size.height() - sale_view::kTilePad - cs.lineHeight();
        const ZTextStyle price = sale_view::tilePrice(t, c);
        const double priceTop = captionTop - 4 - price.lineHeight();
        // The price gets only the width it needs, so the unit can follow right behind it; the unit
        // then has what is left, never less than 0.
        const double pw = std::min(w, price.width(look.price));
        out.append({QStringLiteral("price"), look.price, QRectF(x, priceTop, pw, price.lineHeight())});
        if (!look.label.per.isEmpty())
            out.append({QStringLiteral("per"), look.label.per,
                        QRectF(x + pw + 1, sale_view::sameBaseline(price, priceTop, cs), std::max(0.0, w - pw - 1), cs.lineHeight())});
        if (!look.caption.isEmpty()) out.append({QStringLiteral("caption"), look.caption, QRectF(x, captionTop, w, cs.lineHeight())});
        return out;
    }
    // A row: the name (one line when a Malayalam name follows), the Malayalam name, then
    // the size, the price and the caption on one line.
    const QRectF box(QPointF(0, 0), size);
    // The text starts at 56: 4 at the edge, the picture 40 and a space of 12. It ends 12 before
    // the stepper or button, and keeps a width of 20 even in a very narrow view.
    const double x = 4 + sale_view::kThumb + 12, w = std::max(20.0, rowTextRight(size, look) - 12 - x);
    const ZTextStyle ml = t.small().withColor(c.textMuted);
    const ZTextStyle cap = t.small();
    const QStringList lines = name.lines(look.label.name, w, look.label.ml.isEmpty() ? 2 : 1);
    // An empty name counts as one line here as well, to match the step made after the loop below.
    const double nameH = std::max<qsizetype>(1, lines.size()) * name.lineHeight();
    const double total = nameH + (look.label.ml.isEmpty() ? 0 : ml.lineHeight()) + cap.lineHeight();
    // The whole block of text is centred in the row, so its top depends on how many lines there
    // are.
    double y = box.center().y() - total / 2;
    for (const QString& line : lines) {
        out.append({QStringLiteral("name"), line, QRectF(x, y, w, name.lineHeight())});
        y += name.lineHeight();
    }
    if (lines.isEmpty()) y += name.lineHeight();
    if (!look.label.ml.isEmpty()) {
        out.append({QStringLiteral("ml"), ml.lines(look.label.ml, w, 1).value(0), QRectF(x, y, w, ml.lineHeight())});
        y += ml.lineHeight();
    }
    double at = x;
    // Places one piece after the other on the line. Each box is cut to what is left of the width,
    // so once the line is full, later pieces get a width of 0 and not a negative one.
    const auto put = [&](const QString& role, const QString& text, const ZTextStyle& style) {
        const double tw = std::min(style.width(text), std::max(0.0, x + w - at));
        out.append({role, text, QRectF(at, y, tw, cap.lineHeight())});
        at += tw;
    };
    const QString dot = QStringLiteral("  ·  ");
    if (!look.label.size.isEmpty()) {
        put(QStringLiteral("size"), look.label.size, cap.withWeight(600));
        put(QStringLiteral("dot"), dot, cap);
    }
    put(QStringLiteral("price"), look.price, cap);
    if (!look.label.per.isEmpty()) put(QStringLiteral("per"), look.label.per, cap);
    if (!look.caption.isEmpty()) {
        put(QStringLiteral("dot"), dot, cap);
        // The caption comes last and is shortened to the space the others leave.
        const double left = std::max(0.0, x + w - at);
        out.append({QStringLiteral("caption"), cap.lines(look.caption, left, 1).value(0), QRectF(at, y, left, cap.lineHeight())});
    }
    return out;
}

// Picks the style by role and mode. These styles have to match the ones textsOf() measured with,
// or the texts would not fit their boxes. Any role not named here is drawn as the caption, the
// only text that takes the colour of the stock.
void SaleProductsView::paintTexts(QPainter& p, const QList<DrawnText>& texts, const Look& look) const {
    const ZColors& c = ZTheme::colors();
    const ZTextStyles t = ZTheme::text();
    const QColor tone = look.tone == 2 ? c.danger : look.tone == 1 ? c.warningDark : c.textMuted;
    for (const DrawnText& d : texts) {
        if (d.role == QLatin1String("name")) {
            sale_view::tileName(t, c).draw(p, d.box, d.shown);
        } else if (d.role == QLatin1String("size")) {
            // Never cut: a size too wide for its line is drawn smaller.
            (m_grid ? sale_view::tileSize(t, c) : t.small().withWeight(600).withColor(c.text)).drawFitted(p, d.box, d.shown);
        } else if (d.role == QLatin1String("ml")) {
            (m_grid ? sale_view::tileMl(t, c) : t.small().withColor(c.textMuted)).draw(p, d.box, d.shown);
        } else if (d.role == QLatin1String("price") || d.role == QLatin1String("dot")) {
            (m_grid ? sale_view::tilePrice(t, c) : t.small().withColor(c.textMuted)).draw(p, d.box, d.shown);
        } else if (d.role == QLatin1String("per")) {
            (m_grid ? sale_view::tileCaption(t, c.textMuted) : t.small().withColor(c.textMuted)).draw(p, d.box, d.shown);
        } else {
            (m_grid ? sale_view::tileCaption(t, tone) : t.small().withColor(tone)).draw(p, d.box, d.shown);
        }
    }
}

bool SaleProductsView::paintRow(QPainter& p, const QSizeF& size, const Look& look) const {
    const ZColors& c = ZTheme::colors();
    const ZTextStyles t = ZTheme::text();
    const QRectF box(QPointF(0, 0), size);
    const bool inBill = look.held.qty > 0;
    if (look.focused) {
        p.setPen(Qt::NoPen);
        p.setBrush(c.brandSoft);
        p.drawRoundedRect(box, 12, 12);
    }
    p.fillRect(QRectF(box.left(), box.bottom() - 0.5, box.width(), 1), c.border);
    const QRectF thumb(box.left() + 4, box.center().y() - sale_view::kThumb / 2, sale_view::kThumb, sale_view::kThumb);
    const bool done = paintPhoto(p, thumb, look);
    // The left edge of the stepper or the button, from the same method textsOf() uses to end the
    // text, so the two cannot overlap unless the least text width applies.
    const double right = rowTextRight(size, look);
    if (inBill) {
        paintHeld(p, QPointF(right, box.top()), box.height(), look.held, ZStepperStyle::bill, c);
    } else {
        const ZTextStyle add = t.label().withColor(c.brandDeep);
        // From that edge to 12 before the right end, which comes to the width of "Add" plus 28.
        const QRectF button(right, box.center().y() - 17, box.right() - 12 - right, 34);
        p.setPen(Qt::NoPen);
        p.setBrush(c.brandSoft);
        p.drawRoundedRect(button, 12, 12);
        add.draw(p, button, QStringLiteral("Add"), Qt::AlignCenter);
    }
    paintTexts(p, textsOf(size, look), look);
    return done;
}

// Follows the stepper, whose width changes with the quantity, or else the button with the width of
// its word and 14 on each side.
double SaleProductsView::rowTextRight(const QSizeF& size, const Look& look) const {
    if (look.held.qty > 0) return size.width() - 12 - heldSize(look.held, ZStepperStyle::bill).width();
    return size.width() - 12 - (ZTheme::text().label().width(QStringLiteral("Add")) + 28);
}

QList<SaleProductsView::DrawnText> SaleProductsView::drawnTexts(int index) const {
    if (!m_model || index < 0 || index >= m_model->rowCount()) return {};
    const Product* product = m_model->item(index);
    if (!product) return {};
    const QRectF box = itemRect(index);
    // Rounded in the same way as in paintEvent(), so the boxes lie where the pictures are really
    // drawn.
    const QPointF at(std::round(box.left()), std::round(box.top()));
    QList<DrawnText> out = textsOf(box.size(), lookOf(*product, index == m_current));
    for (DrawnText& d : out) d.box.translate(at);
    return out;
}

void SaleProductsView::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    // Counts the items painted in this pass, placeholders included.
    m_painted = 0;
    if (!m_model) return;
    const int n = m_model->rowCount();
    if (n == 0) return;
    const ZColors& c = ZTheme::colors();
    const int cols = columns();
    // Only the rows the repainted region crosses.
    const QRect dirty = event->rect();
    const double top = verticalScrollBar()->value();
    // One pixel more above and below, since pictures at rounded positions can reach slightly into
    // a neighbouring region.
    const int firstRow = std::max(0, int(std::floor((top + dirty.top() - 1) / pitch())));
    const int lastRow = int(std::floor((top + dirty.bottom() + 1) / pitch()));
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int col = 0; col < cols; ++col) {
            const int index = row * cols + col;
            // Ends the last row where the items run out; rows past the end stop at their first
            // column.
            if (index >= n) break;
            const QRectF box = itemRect(index);
            if (!box.intersects(QRectF(dirty).adjusted(-1, -1, 1, 1))) continue;
            const Product* product = m_model->item(index);
            ++m_painted;
            // The model does not have this row yet. A plain block stands in for it, and the same
            // picture serves every blank of this size and colour.
            if (!product) {
                const QSizeF blank(box.width(), m_grid ? gridPlaceholder : listPlaceholder);
                const QString key = QStringList{QStringLiteral("blank"), QString::number(blank.width(), 'g', 10),
                                                QString::number(blank.height()), QString::number(devicePixelRatioF()),
                                                c.skeleton.name(QColor::HexArgb)}
                                        .join(QChar(0x1f));
                drawPicture(p, QPointF(std::round(box.left()), std::round(box.top())), key, blank, [&](QPainter& q) {
                    q.setPen(Qt::NoPen);
                    q.setBrush(c.skeleton);
                    q.drawRoundedRect(QRectF(QPointF(0, 0), blank), 12, 12);
                    return true;
                });
                continue;
            }
            // Pictures go on whole pixels, where they are copied as they are.
            const Look look = lookOf(*product, index == m_current);
            drawPicture(p, QPointF(std::round(box.left()), std::round(box.top())), keyOf(look, box.size()), box.size(),
                        [&](QPainter& q) { return m_grid ? paintTile(q, box.size(), look) : paintRow(q, box.size(), look); });
        }
    }
    // Sent after all items are drawn; with no model or an empty list the method has returned
    // before this.
    emit framePainted();
}
