#pragma once

#include "data/models/catalogue.h"
#include "ui/components/z_table.h"

#include <QStyledItemDelegate>
#include <functional>
#include <optional>

struct ZColors;
class QPainter;

// The words of the product list and its actions.
namespace ProductTexts {
// "1 product", "2 products", "0 products".
QString count(int n);
// Stock-tracked with this much or less (none counting as 0): the "Low" pill.
bool low(const Product& p);
bool noPrice(const Product& p);
// A narrow row's second line: "₹40.00 / kg · 12.50 left · GST 5%", "No price / pc".
QString subtitle(const Product& p);
// The actions sheet's subtitle: "₹40.00 / kg · 12.50 in stock", "No price yet / pc".
QString actionsSubtitle(const Product& p);
// The wide table's cells.
QString price(const Product& p);
QString stock(const Product& p);  // "—" without stock tracking
QString gst(const Product& p);    // the product's own rate ("0%" for no GST), or "Default"
// The choice of the shop's default rate: "Shop default (5%)".
QString shopDefaultGst(double rate);
}  // namespace ProductTexts

// The wide table: Product, Category, Price, Stock, GST and the marks.
namespace ProductTable {
inline constexpr double rowHeight = 56;
QList<ZColumn> columns();
}  // namespace ProductTable

// The narrow cards: 68 px each, 8 px apart.
namespace ProductCard {
inline constexpr double cardHeight = 68;
inline constexpr double rowHeight = cardHeight + 8;
}  // namespace ProductCard

// Paints the product list's rows, as cards on a narrow window and as table rows on a
// wide one, from the product at each row; a row whose page is not read yet stays blank.
// Thumbnails go through ProductPhoto::paint; no widget is made per row.
class ProductRowsDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using ProductAt = std::function<const Product*(int row)>;
    // Whether a row is picked; none outside selection mode.
    using PickedAt = std::function<std::optional<bool>(int row)>;
    // The name of a category, or empty when it is unknown.
    using CategoryName = std::function<QString(qint64 id)>;
    using PhotoFile = std::function<std::optional<QString>(const Product&)>;

    ProductRowsDelegate(ProductAt product, PickedAt picked, CategoryName category, PhotoFile photo,
                        QObject* parent = nullptr);
    void setTable(bool table) { m_table = table; }
    // Cards with this second line and only the selection mark at their end (the bin).
    void setPlainCards(std::function<QString(const Product&)> subtitle) { m_plainSubtitle = std::move(subtitle); }
    bool isTable() const { return m_table; }
    double rowHeight() const { return m_table ? ProductTable::rowHeight : ProductCard::rowHeight; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // One row of each kind at `row` (the benchmark and tests paint through these too).
    void paintCard(QPainter& p, const QRectF& row, const Product& product, std::optional<bool> picked, bool hover,
                   double dpr, const ZColors& c) const;
    void paintTableRow(QPainter& p, const QRectF& row, const Product& product, bool last, std::optional<bool> picked,
                       bool hover, double dpr, const ZColors& c) const;

private:
    // Paints the star, the pills and the mark or "more" icon from the right of `box`;
    // gives the left edge reached.
    double paintMarks(QPainter& p, const QRectF& box, const Product& product, bool withPrice,
                      std::optional<bool> picked, const ZColors& c) const;

    ProductAt m_product;
    PickedAt m_picked;
    CategoryName m_category;
    PhotoFile m_photo;
    std::function<QString(const Product&)> m_plainSubtitle;
    QList<ZColumn> m_columns = ProductTable::columns();  // measured once: they hold the largest amount
    bool m_table = false;
};
