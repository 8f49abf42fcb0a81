#pragma once

#include "data/models/catalogue.h"
#include "widgets/paged.h"

#include <QAbstractScrollArea>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QSet>
#include <functional>

// What the bill holds of one product: the quantity of all its lines, the unit price and
// key of its last line.
struct BillHolding {
    double qty = 0;
    double unitPrice = 0;
    QString key;
    QString unit;

    friend bool operator==(const BillHolding&, const BillHolding&) = default;
};

// The products of the new-sale screen, drawn without a widget per product: a grid of
// tiles or a list of rows over a paged model whose rows come from pages of 50 read only
// for the items drawn. A row whose page has not arrived is a blank placeholder.
// Arrows move the current item, Enter or Space adds it; a click on a tile adds it, or
// works the tile's stepper while the product is in the bill. Each item is drawn once
// into a picture kept by what it shows (and the tall card and the initials it is made
// of, by theirs), so a frame that repaints items already drawn only copies pixels, and
// a change to the bill repaints only the items whose holding changed.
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
    // What an item writes of a product besides its price: the name less its pack size, the
    // size or the variant (on a line of its own, never cut), the Malayalam name, and the
    // unit a price is for ("/kg"; none for pieces). Figures keep their units on their line.
    struct Label {
        QString name;
        QString size;
        QString ml;
        QString per;
    };
    static Label labelOf(const Product& p);
    // A text an item draws, where it stands in viewport coordinates and the text it shows
    // (a name cut to its lines ends in an ellipsis).
    struct DrawnText {
        QString role;  // "name", "size", "ml", "price", "per", "caption", "dot" (a separator)
        QString shown;
        QRectF box;
    };
    // The texts item `index` draws (none while its page loads).
    QList<DrawnText> drawnTexts(int index) const;
    // Forgets the pictures kept, so that every item is drawn afresh (benchmarks).
    void forgetPictures() { m_pictures.clear(); }

signals:
    void addRequested(const Product& product);
    void minusRequested(const QString& key);
    void qtyRequested(const QString& key);
    // A painted frame (benchmarks).
    void framePainted();

protected:
    void paintEvent(QPaintEvent* event) override;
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
    void countChanged();
    void tellVisible();
    void ensureVisible(int index);
    // What an item shows: everything its picture is drawn from.
    struct Look {
        Label label;
        QString price;
        QString caption;
        int tone = 0;  // of the caption: 0 muted, 1 warning, 2 danger
        bool favourite = false;
        BillHolding held;  // qty 0: not in the bill
        bool focused = false;
        std::optional<QString> file;
    };
    Look lookOf(const Product& product, bool current) const;
    QString keyOf(const Look& look, const QSizeF& size) const;
    // Draws the picture kept under `key` at `at`, first drawing it with `draw` (which
    // says whether the picture is final and may be kept) when none is kept.
    void drawPicture(QPainter& p, const QPointF& at, const QString& key, const QSizeF& size,
                     const std::function<bool(QPainter&)>& draw) const;
    // The product's initials on its tint, or its photo; false while the photo decodes.
    bool paintPhoto(QPainter& p, const QRectF& box, const Look& look) const;
    // The texts of a tile or a row of `size`, laid out from its top left.
    QList<DrawnText> textsOf(const QSizeF& size, const Look& look) const;
    bool paintTile(QPainter& p, const QSizeF& size, const Look& look) const;
    bool paintRow(QPainter& p, const QSizeF& size, const Look& look) const;
    void paintTexts(QPainter& p, const QList<DrawnText>& texts, const Look& look) const;
    // Where a row's texts end: at the stepper or the "Add" button.
    double rowTextRight(const QSizeF& size, const Look& look) const;
    void updateItems(const QSet<qint64>& ids);

    QPointer<PagedRowModel<Product>> m_model;
    bool m_endWanted = false;  // End was pressed while the count had stopped early
    bool m_grid = true;
    QHash<qint64, BillHolding> m_holdings;
    QHash<qint64, int> m_variants;
    std::function<double(const Product&)> m_price;
    std::function<std::optional<QString>(const Product&)> m_file;
    int m_current = -1;
    int m_painted = 0;
    QList<QMetaObject::Connection> m_modelLinks;
    mutable QCache<QString, QImage> m_pictures;
};
