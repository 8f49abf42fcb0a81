#pragma once

#include "data/return_math.h"
#include "screens/returns/return_editor_state.h"
#include "ui/components/z_control.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QTimer>
#include <optional>

class ZStepper;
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
// chosen line of a stock-tracked product, whether it goes back into stock. A bill brings
// hundreds of these, so the row paints its texts, the "All back" pill and the divider
// above it itself, and places its two controls without a layout: only the stepper is a
// widget from the start, the stock choice is made when the line is first chosen.
class ReturnBillLine : public QWidget {
    Q_OBJECT
public:
    // `divider`: a line across the top, between this row and the one above.
    ReturnBillLine(const ReturnableLine& line, double qty, bool tracksStock, bool notBack, bool divider = false,
                   QWidget* parent = nullptr);
    // Shows a new choice in place.
    void display(double qty, bool notBack);
    ZStepper* stepper() const { return m_stepper; }
    // None for a product that keeps no stock, and until the line is first chosen.
    StockChoice* stockChoice() const { return m_stock; }
    QString name() const { return m_name; }
    QString caption() const { return m_caption; }
    // The caption under the name.
    static QString captionOf(const ReturnableLine& line);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void qtyChosen(double qty);
    void stockTapped();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Where things go across a row `width` wide.
    struct Box {
        int width = -1;
        int textWidth = 0;
        int nameHeight = 0;
        int captionWidth = 0;
        int captionHeight = 0;
        int height = 0;  // of the name and caption beside the stepper or pill
    };
    const Box& boxFor(int width) const;
    QSize trailingSize() const;
    bool stockShown() const { return m_stock && !m_stock->isHidden(); }
    int stockRoom() const;
    int heightOf(const Box& box) const;
    // The size changed: the cached boxes go, the parent lays out again, the controls move.
    void reshape();
    void place();

    QString m_name;
    QString m_caption;
    bool m_open;  // something is left to come back
    bool m_tracksStock;
    bool m_divider;
    double m_nameWidth = 0;
    double m_captionWidth = 0;
    int m_nameLine = 0;
    int m_captionLine = 0;
    bool m_nameBreaks = false;
    bool m_captionBreaks = false;
    ZStepper* m_stepper = nullptr;
    StockChoice* m_stock = nullptr;
    mutable Box m_box;
};

// One item of a return without a bill: its name, its price ("edit" opens the price
// prompt), the quantity with no upper limit, and the stock choice for a stock-tracked
// product.
class ReturnLooseLine : public QWidget {
    Q_OBJECT
public:
    explicit ReturnLooseLine(const LooseReturnItem& item, QWidget* parent = nullptr);
    ZStepper* stepper() const { return m_stepper; }
    StockChoice* stockChoice() const { return m_stock; }

signals:
    void qtyChosen(double qty);
    void priceTapped();
    void stockTapped();

private:
    ZStepper* m_stepper = nullptr;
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
