#pragma once

#include "data/return_math.h"
#include "screens/returns/return_editor_state.h"
#include "ui/components/z_control.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QTimer>
#include <optional>

class BoundedQtyStepper;
class ProviderContainer;
class QVBoxLayout;
class ZPill;
class ZSearchField;
class ZText;

// Whether goods that came back go back onto the shelf: a pill, "Back in stock" (success)
// or "Not back in stock" (warning); a tap anywhere on it is clicked().
class StockChoice : public ZControl {
    Q_OBJECT
public:
    explicit StockChoice(bool notBack, QWidget* parent = nullptr);
    void setNotBack(bool notBack);
    bool notBack() const { return m_notBack; }
    QString text() const;

    QSize sizeHint() const override;
    QAccessible::Role accessibleRole() const override { return QAccessible::CheckBox; }
    QString accessibleText() const override { return text(); }
    void addAccessibleState(QAccessible::State& state) const override;

protected:
    double ringRadius() const override { return height() / 2.0; }
    void paintEvent(QPaintEvent*) override;

private:
    bool m_notBack;
};

// One bill line of a return: its name, price and what was sold and came back already;
// at the right the quantity coming back (up to what is left) or "All back"; below, for a
// chosen line of a stock-tracked product, whether it goes back into stock.
class ReturnBillLine : public QWidget {
    Q_OBJECT
public:
    ReturnBillLine(const ReturnableLine& line, double qty, bool tracksStock, bool notBack, QWidget* parent = nullptr);
    // Shows a new choice in place.
    void display(double qty, bool notBack);
    BoundedQtyStepper* stepper() const { return m_stepper; }
    StockChoice* stockChoice() const { return m_stock; }
    // The caption under the name.
    static QString captionOf(const ReturnableLine& line);

signals:
    void qtyChosen(double qty);
    void stockTapped();

private:
    bool m_tracksStock;
    BoundedQtyStepper* m_stepper = nullptr;
    StockChoice* m_stock = nullptr;
};

// One item of a return without a bill: its name, its price ("edit" opens the price
// prompt), the quantity with no upper limit, and the stock choice for a stock-tracked
// product.
class ReturnLooseLine : public QWidget {
    Q_OBJECT
public:
    explicit ReturnLooseLine(const LooseReturnItem& item, QWidget* parent = nullptr);
    BoundedQtyStepper* stepper() const { return m_stepper; }
    StockChoice* stockChoice() const { return m_stock; }

signals:
    void qtyChosen(double qty);
    void priceTapped();
    void stockTapped();

private:
    BoundedQtyStepper* m_stepper = nullptr;
    StockChoice* m_stock = nullptr;
};

// What the "What came back?" sheet closes with: a product, or an item typed by name.
struct ReturnPick {
    std::optional<Product> product;
    std::optional<LooseReturnItem> typed;
};

// The sheet's content: "Search products" (a scanner typing a code finds its product by
// barcode; Enter takes the one row listed), "Not in the list", and the first 60
// products that match.
class ReturnProductPick : public QWidget {
    Q_OBJECT
public:
    explicit ReturnProductPick(ProviderContainer& container, QWidget* parent = nullptr);
    ZSearchField* search() const { return m_search; }
    // The products listed now, in order.
    const QList<Product>& listed() const { return m_listed; }
    // "Not in the list": asks for the item's name and price.
    void other();

private:
    void load();
    void showList(const QList<Product>& found);
    void showState(QWidget* state);
    void clearList();

    ProviderContainer& m_container;
    ZSearchField* m_search;
    QVBoxLayout* m_list;
    QList<Product> m_listed;
    QString m_shownFor;
    bool m_listShown = false;
    bool m_pickOnArrival = false;
};

// Opens the sheet "What came back?"; none when it is closed without a choice.
QFuture<std::optional<ReturnPick>> pickReturnItem(QWidget* context, ProviderContainer& container);
// The price prompt of a loose item; the text as typed, none when closed.
QFuture<std::optional<QString>> askLoosePrice(QWidget* context, const LooseReturnItem& item);
