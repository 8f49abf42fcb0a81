#pragma once

#include "data/sale_calculator.h"
#include "screens/common/bill_totals_rows.h"

#include <QFuture>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class CartController;
class ProviderContainer;
class QPainter;
class QScrollArea;
class QVBoxLayout;
class ZButton;
class ZEmptyState;
class ZStepper;
struct ZColors;

// The totals of the bill: subtotal, discount, GST, round-off and (with showTotal) the
// total, each shown only as far as it counts; GST the prices include follows them.
class BillTotals : public QWidget {
    Q_OBJECT
public:
    // The rows shown for a bill's totals: label and value, in order.
    using Row = TotalsRow;
    static QList<Row> rowsOf(const SaleTotals& totals, bool pricesIncludeTax, bool showTotal);

    BillTotals(ProviderContainer& container, bool showTotal, QWidget* parent = nullptr);
    const QList<Row>& rows() const { return m_rows; }

private:
    void rebuild();

    ProviderContainer& m_container;
    bool m_showTotal;
    QList<Row> m_rows;
    QVBoxLayout* m_column;
};

// One line of the bill: name and line total, the price tag (tap to change the price)
// and the stepper. Dragged from right to left past a third of its width it removes
// the line; a drag the other way does nothing.
class BillLineTile : public QWidget {
    Q_OBJECT
public:
    BillLineTile(ProviderContainer& container, const CartLine& line, QWidget* parent = nullptr);
    void setLine(const CartLine& line);
    const CartLine& line() const { return m_line; }
    ZStepper* stepper() const { return m_stepper; }
    // The price tag's text and box (widget coordinates).
    QString priceTag() const;
    QRectF priceTagRect() const;
    // How far the row is dragged (0 or negative).
    double dragOffset() const { return m_drag; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double nameHeight(double width) const;
    void place();

    ProviderContainer& m_container;
    CartLine m_line;
    ZStepper* m_stepper;
    std::optional<double> m_pressX;
    double m_drag = 0;
    bool m_dragging = false;
    mutable double m_nameWidth = -1;  // the width m_nameHeight was measured for
    mutable double m_nameHeight = 0;
};

// The bill's lines in cart order; each row keeps its widget while other lines change.
// With no lines: "Nothing in the bill yet" (and "Add items" when onAdd is given). With
// footer: the totals with their total row and "Clear bill" follow the lines.
class BillLinesList : public QWidget {
    Q_OBJECT
public:
    BillLinesList(ProviderContainer& container, const QMargins& padding, std::function<void()> onAdd, bool footer,
                  QWidget* parent = nullptr);
    QList<BillLineTile*> tiles() const;
    ZEmptyState* emptyState() const { return m_empty; }
    QScrollArea* scrollArea() const { return m_scroll; }
    ZButton* clearButton() const { return m_clear; }

private:
    void rebuild();

    ProviderContainer& m_container;
    QScrollArea* m_scroll;
    QWidget* m_rowsBox;
    QVBoxLayout* m_rows;
    QWidget* m_footer = nullptr;
    ZButton* m_clear = nullptr;
    ZEmptyState* m_empty;
    QHash<QString, QPointer<BillLineTile>> m_tiles;
    QList<QWidget*> m_dividers;
};

struct ZConfirmOptions;
// A destructive question whose other answer is "Keep".
ZConfirmOptions keepOrDestroy();


// Asks for the line's quantity; a number sets it (0 or less takes the line off).
QFuture<void> editLineQty(QWidget* context, ProviderContainer& container, const CartLine& line);
// After the owner check, asks for the line's price; 0 or more sets it as a hand price.
QFuture<void> editLinePrice(QWidget* context, ProviderContainer& container, const CartLine& line);
// Asks before emptying the bill; nothing when it has no lines.
QFuture<void> clearBill(QWidget* context, ProviderContainer& container);
