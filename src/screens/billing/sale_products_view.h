#pragma once

#include "data/models/catalogue.h"
#include "widgets/paged.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QPointer>
#include <functional>

// What the bill holds of one product: the quantity of all its lines, the unit price and
// key of its last line.
struct BillHolding {
    double qty = 0;
    double unitPrice = 0;
    QString key;
    QString unit;
};

// The products of the new-sale screen, drawn without a widget per product: a grid of
// tiles or a list of rows over a paged model whose rows come from pages of 50 read only
// for the items drawn. A row whose page has not arrived is a blank placeholder.
// Arrows move the current item, Enter or Space adds it; a click on a tile adds it, or
// works the tile's stepper while the product is in the bill.
class SaleProductsView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr double sideMargin = 20;
    static constexpr double gap = 8;
    static constexpr double bottomSpace = 32;
    static constexpr double rowHeight = 76;          // a list row
    static constexpr double gridPlaceholder = 64;    // placeholder heights while a page loads
    static constexpr double listPlaceholder = 60;

    // Columns for the width the grid gets (its side margins included).
    static int columnsFor(double width);
    // The fixed tile height at a text scale.
    static double tileHeightFor(double textScale);

    explicit SaleProductsView(QWidget* parent = nullptr);

    void setModel(PagedRowModel<Product>* model);
    PagedRowModel<Product>* model() const { return m_model; }
    void setGrid(bool grid);
    bool isGrid() const { return m_grid; }
    void setHoldings(QHash<qint64, BillHolding> holdings);
    void setVariantCounts(QHash<qint64, int> counts);
    void setPriceFor(std::function<double(const Product&)> price) { m_price = std::move(price); }
    void setImageFile(std::function<std::optional<QString>(const Product&)> file) { m_file = std::move(file); }

    int columns() const;
    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);
    // The box of item `index` in viewport coordinates.
    QRectF itemRect(int index) const;
    // The box of a tile's (or row's) stepper while its product is in the bill.
    QRectF stepperRect(int index) const;
    // Items painted by the last paint (tests).
    int paintedItems() const { return m_painted; }
    // Caption under a product: variants, out of stock or the stock left; its tone.
    static QString captionOf(const Product& p, int variants, bool* warn, bool* danger);

signals:
    void addRequested(const Product& product);
    void minusRequested(const QString& key);
    void qtyRequested(const QString& key);
    // A painted frame (benchmarks).
    void framePainted();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    double pitch() const;
    double itemWidth() const;
    int indexAt(const QPointF& pos) const;
    void relayout();
    void tellVisible();
    void ensureVisible(int index);
    void paintTile(QPainter& p, const QRectF& box, const Product& product, bool current) const;
    void paintRow(QPainter& p, const QRectF& box, const Product& product, bool current) const;

    QPointer<PagedRowModel<Product>> m_model;
    bool m_grid = true;
    QHash<qint64, BillHolding> m_holdings;
    QHash<qint64, int> m_variants;
    std::function<double(const Product&)> m_price;
    std::function<std::optional<QString>(const Product&)> m_file;
    int m_current = -1;
    int m_painted = 0;
    QList<QMetaObject::Connection> m_modelLinks;
};
