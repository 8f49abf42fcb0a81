/*
 * Turns a product into the words the product list shows and paints one row of that list, as a card
 * or as a table row. The paint method asks the owner's callbacks for the product and its pick
 * state, then passes them to paintCard or paintTableRow, which share paintMarks for the icons and
 * pills. The table's columns come from one list that the row painter reads by position. No product
 * is kept here, so a row shows what the callbacks give at the moment of painting.
 */
#include "screens/products/product_rows.h"

#include "data/models/product_lists.h"
#include "theme/z_icon.h"
#include "theme/z_theme.h"
#include "theme/z_tokens.h"
#include "ui/components/z_chip.h"
#include "utils/z_format.h"
#include "widgets/paged.h"
#include "widgets/product_thumb.h"
#include "widgets/selection.h"

#include <QPainter>

// ---- ProductTexts ----

QString ProductTexts::count(int n) {
    return ZFormat::count(n, QStringLiteral("product"));
}

// An untracked product is not low whatever quantity it holds. The mark itself counts as low, since
// the comparison includes it.
bool ProductTexts::low(const Product& p) {
    return p.trackStock && p.stockQty.value_or(0) <= kLowStockMark;
}

// Zero and negative prices both count as no price.
bool ProductTexts::noPrice(const Product& p) { return !(p.price > 0); }

QString ProductTexts::subtitle(const Product& p) {
    QString out = (noPrice(p) ? QStringLiteral("No price") : ZFormat::money(p.price)) + QStringLiteral(" / ") + p.unit;
    if (p.trackStock) out += QStringLiteral(" · ") + ZFormat::number(p.stockQty.value_or(0)) + QStringLiteral(" left");
    if (p.gstRate) out += QStringLiteral(" · GST ") + gst(p);
    return out;
}

QString ProductTexts::actionsSubtitle(const Product& p) {
    QString out = (noPrice(p) ? QStringLiteral("No price yet") : ZFormat::money(p.price)) + QStringLiteral(" / ") + p.unit;
    if (p.trackStock) out += QStringLiteral(" · ") + ZFormat::number(p.stockQty.value_or(0)) + QStringLiteral(" in stock");
    return out;
}

// There is no "No price" wording here: paintTableRow tests noPrice first and paints the pill
// instead.
QString ProductTexts::price(const Product& p) { return ZFormat::money(p.price) + QStringLiteral(" / ") + p.unit; }

QString ProductTexts::stock(const Product& p) {
    if (!p.trackStock) return QStringLiteral("—");
    return ZFormat::number(p.stockQty.value_or(0)) + u' ' + p.unit;
}

QString ProductTexts::gst(const Product& p) {
    // Tests whether a rate is set, not its value, so a rate of 0 is printed as a percentage and
    // does not fall to "Default".
    return p.gstRate ? ZFormat::number(*p.gstRate) + u'%' : QStringLiteral("Default");
}

QString ProductTexts::shopDefaultGst(double rate) {
    return QStringLiteral("Shop default (") + ZFormat::number(rate) + QStringLiteral("%)");
}

// ---- ProductTable ----

QList<ZColumn> ProductTable::columns() {
    // A price holds whole up to the largest amount, per dozen (the longest unit offered).
    const ZTextStyle plain = ZCellText::styleOf(ZCellStyle::plain, ZTheme::colors());
    // Measured in the plain style because paintTableRow draws the price in it; another style there
    // would make this floor too narrow or too wide.
    const double price = ZTableLayout::widestShape(ZFormat::money(ZTableLayout::largestAmount) + QStringLiteral(" / dozen"),
                                                   [&](const QString& t) { return plain.width(t); });
    // The order is fixed by paintTableRow, which reads the cells by index: 0 is the product, 5 the
    // untitled column of marks. A column moved or inserted here needs the same change there.
    return {{QStringLiteral("Product"), 6, std::nullopt, false},
            {QStringLiteral("Category"), 2, std::nullopt, false},
            {QStringLiteral("Price"), 2, std::nullopt, true, ZTableLayout::floorFor({price})},
            {QStringLiteral("Stock"), 2, std::nullopt, true},
            {QStringLiteral("GST"), 1, std::nullopt, true},
            {QString(), 1, 120.0, true}};
}

// ---- ProductRowsDelegate ----

namespace {

const ZPill::Look kSetPrice{QStringLiteral("Set price"), ZTone::warning, {}, false, true};
const ZPill::Look kLow{QStringLiteral("Low"), ZTone::danger, {}, false, true};

// Leaves its pen and brush set on the painter, so the caller has to save and restore the state
// around it, as paintCard does.
void paintHover(QPainter& p, const QRectF& box, double radius, const ZColors& c) {
    QColor ink = c.brand;
    ink.setAlphaF(ZTokens::highlightOpacity);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawRoundedRect(box, radius, radius);
}

}  // namespace

// The product and picked callbacks are called without a check and must be set, as an empty
// std::function throws when called. The category and photo callbacks may be empty: the row then
// has a dash, or no photo file.
ProductRowsDelegate::ProductRowsDelegate(ProductAt product, PickedAt picked, CategoryName category, PhotoFile photo,
                                         QObject* parent)
    : QStyledItemDelegate(parent),
      m_product(std::move(product)),
      m_picked(std::move(picked)),
      m_category(std::move(category)),
      m_photo(std::move(photo)) {}

// The height follows the card or table mode, so after setTable the view has to lay out its items
// again, or the rows keep the old height.
QSize ProductRowsDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return QSize(option.rect.width(), int(rowHeight()));
}

double ProductRowsDelegate::paintMarks(QPainter& p, const QRectF& box, const Product& product, bool withPrice,
                                       std::optional<bool> picked, const ZColors& c) const {
    double right = box.right();
    const double mid = box.center().y();
    // The mark or the "more" icon.
    if (picked) {
        // Outside selection mode there is no value here; a value of false still draws the mark,
        // unpicked.
        right -= SelectMark::size;
        SelectMark::paint(p, QRectF(right, mid - SelectMark::size / 2, SelectMark::size, SelectMark::size), *picked ? 1 : 0,
                          c);
    } else {
        right -= 24;
        ZIcon("more_vert").paint(p, QRectF(right, mid - 12, 24, 24), 20, c.textMuted);
    }
    if (m_plainSubtitle) return right;
    const auto pill = [&](const ZPill::Look& look) {
        const QSizeF size = ZPill::sizeOf(look);
        // A pill that does not fit is skipped and the edge stays put, so a narrower one after it
        // may still fit. With the box starting at 100 and the edge at 180, a pill 70 wide lands at
        // 104; the next, 20 wide, would start at 78 and is left out.
        if (right - 6 - size.width() < box.left()) return;
        right -= 6 + size.width();
        ZPill::paint(p, QPointF(right, mid - size.height() / 2), look, c);
    };
    // The order is the priority when space is short: low stock first, then the price, then the
    // star.
    if (ProductTexts::low(product)) pill(kLow);
    if (withPrice && ProductTexts::noPrice(product)) pill(kSetPrice);
    // Takes 26 px for a 22 px box, which leaves a gap of 4 to the mark on its right.
    if (product.isFavourite && right - 26 >= box.left()) {
        right -= 26;
        ZIcon("star").paint(p, QRectF(right, mid - 11, 22, 22), 20, c.warning, true);
    }
    return right;
}

void ProductRowsDelegate::paintCard(QPainter& p, const QRectF& row, const Product& product, std::optional<bool> picked,
                                    bool hover, double dpr, const ZColors& c) const {
    const ZTextStyles t(c);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Four pixels off the top and bottom turn the 76 px row into a 68 px card, and two neighbours
    // together make the 8 px gap.
    const QRectF card = row.adjusted(0, 4, 0, -4);
    const bool selected = picked.value_or(false);
    p.setPen(QPen(selected ? c.brand : c.border, 1));
    p.setBrush(selected ? c.accentSoft : c.surface);
    // The half-pixel inset puts the centre of the 1 px pen inside the card's edge, so the border
    // stays sharp and within the card.
    p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    if (hover && !selected) paintHover(p, card, 14, c);
    const QRectF inner = card.adjusted(12, 0, -14, 0);
    const QRectF thumb(inner.left(), inner.center().y() - 22, 44, 44);
    ProductPhoto::paint(p, thumb, product.name, m_photo ? m_photo(product) : std::nullopt, dpr);
    // The marks go first because the edge they reach limits the text. On a row from 0 to 360 with
    // just the "more" icon, the inner area ends at 346, the icon starts at 322 and the text runs
    // from 68 to 312.
    const double trailLeft = paintMarks(p, QRectF(thumb.right() + 12, inner.top(), inner.right() - thumb.right() - 12,
                                                  inner.height()),
                                        product, true, picked, c);
    const double textLeft = thumb.right() + 12;
    const QRectF text(textLeft, inner.top(), std::max(0.0, trailLeft - 10 - textLeft), inner.height());
    const double mid = inner.center().y();
    t.bodyStrong().draw(p, QRectF(text.left(), mid - 22, text.width(), 22), product.name);
    t.caption().withColor(c.textMuted).draw(p, QRectF(text.left(), mid + 1, text.width(), 20), m_plainSubtitle ? m_plainSubtitle(product) : ProductTexts::subtitle(product));
    p.restore();
}

void ProductRowsDelegate::paintTableRow(QPainter& p, const QRectF& row, const Product& product, bool last,
                                        std::optional<bool> picked, bool hover, double dpr, const ZColors& c) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const bool selected = picked.value_or(false);
    zPaintTableRowFrame(p, row, selected, last, c);
    if (hover && !selected) {
        QColor ink = c.brand;
        ink.setAlphaF(ZTokens::highlightOpacity);
        p.fillRect(row.adjusted(1, 0, -1, -1), ink);
    }
    const QRectF inner = row.adjusted(ZTableLayout::sidePadding, 0, -ZTableLayout::sidePadding, 0);
    const QList<QRectF> cells = ZTableLayout::cells(m_columns, inner);
    const ZTextStyle plain = ZCellText::styleOf(ZCellStyle::plain, c);
    const ZTextStyle muted = ZCellText::styleOf(ZCellStyle::muted, c);

    // Product: thumbnail, the name over the barcode.
    const QRectF name = ZTableLayout::content(cells[0]);
    const QRectF thumb(name.left(), name.center().y() - 18, 36, 36);
    ProductPhoto::paint(p, thumb, product.name, m_photo ? m_photo(product) : std::nullopt, dpr);
    const QRectF words(thumb.right() + 10, name.top(), std::max(0.0, name.right() - thumb.right() - 10), name.height());
    const ZTextStyle strong = ZCellText::styleOf(ZCellStyle::strong, c);
    const QString barcode = product.barcode.value_or(QString()).trimmed();
    // A barcode of spaces counts as none, and the name then has the cell to itself.
    if (barcode.isEmpty()) {
        ZCellText::paint(p, words, product.name, strong, false);
    } else {
        const double mid = words.center().y();
        strong.draw(p, QRectF(words.left(), mid - 20, words.width(), 20), product.name);
        ZTextStyles(c).caption().withColor(c.textMuted).draw(p, QRectF(words.left(), mid, words.width(), 18), barcode);
    }

    // A product without a category and one whose category has no known name end up the same: an
    // empty string, painted as a muted dash.
    const QString category = product.categoryId && m_category ? m_category(*product.categoryId) : QString();
    ZCellText::paint(p, ZTableLayout::content(cells[1]), category.isEmpty() ? QStringLiteral("—") : category,
                     category.isEmpty() ? muted : plain, false);

    const QRectF price = ZTableLayout::content(cells[2]);
    if (ProductTexts::noPrice(product)) {
        const QSizeF size = ZPill::sizeOf(kSetPrice);
        ZPill::paint(p, QPointF(price.right() - size.width(), price.center().y() - size.height() / 2), kSetPrice, c);
    } else {
        ZCellText::paint(p, price, ProductTexts::price(product), plain, true);
    }
    const bool tracked = product.trackStock;
    const bool lowStock = ProductTexts::low(product);
    ZCellText::paint(p, ZTableLayout::content(cells[3]), ProductTexts::stock(product),
                     !tracked ? muted : lowStock ? plain.withColor(c.danger) : plain, true);
    ZCellText::paint(p, ZTableLayout::content(cells[4]), ProductTexts::gst(product), product.gstRate ? plain : muted,
                     true);
    // The price pill is switched off because the Price cell already has it. The returned edge is
    // not needed, as the marks have a cell to themselves.
    paintMarks(p, ZTableLayout::content(cells[5]), product, false, picked, c);
    p.restore();
}

// The base class's paint is not called, so the selected, hovered and focused looks all have to be
// drawn from here.
void ProductRowsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const Product* product = m_product(index.row());
    if (!product) return;  // blank until its page is read
    const ZColors& c = ZTheme::colors();
    const bool hover = option.state & QStyle::State_MouseOver;
    const std::optional<bool> picked = m_picked(index.row());
    const double dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    if (m_table) {
        const bool last = index.row() == index.model()->rowCount() - 1;
        paintTableRow(*painter, option.rect, *product, last, picked, hover, dpr, c);
    } else {
        paintCard(*painter, option.rect, *product, picked, hover, dpr, c);
    }
    // Painted last so that the row's own background does not cover it.
    if (option.state & QStyle::State_HasFocus) paintRowFocus(*painter, option.rect, m_table, c);
}
