#pragma once

#include "data/models/sale.h"
#include "ui/components/z_list.h"
#include "ui/components/z_table.h"
#include "theme/z_palette.h"

#include <QDateTime>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

struct ZColors;
class QPainter;

// The pill of a saved bill: "Cancelled", "Due ₹300", else its payment method.
struct BillPill {
    QString text;
    ZTone tone = ZTone::neutral;
    static BillPill of(const Sale& sale, bool tableTones);
};

// One bill as a row of the bills table on wide windows: Bill, Date, Customer, Items,
// Paid by, Amount. `selected` is none outside selection mode.
namespace SaleTable {
inline constexpr double rowHeight = 52;
// The columns, each with a floor that holds its texts whole, so that the customer's name
// gives way first: the date, pill and amount of each of `bills`, or with no bills those of
// any bill up to ZTableLayout::largestAmount (a paged list).
QList<ZColumn> columns(const QList<Sale>& bills = {});
// The Bill column's floor: a bill number never gives way to the customer's name.
double billWidth();
void paint(QPainter& p, const QRectF& row, const QList<ZColumn>& columns, const Sale& sale, bool last,
           std::optional<bool> selected, bool hover, const ZColors& c);
// The box the amount is drawn in (right-aligned), in the row's coordinates.
QRectF amountBox(const QRectF& row, const QList<ZColumn>& columns);
}  // namespace SaleTable

// One bill as a list row in a plain card on narrow windows: the icon tile, the customer
// (or the bill number), the number, time ago, items and "edited"; the total over its pill.
namespace SaleRow {
inline constexpr double rowHeight = 72;
inline constexpr double iconSize = 36;
QString title(const Sale& sale);
QString subtitle(const Sale& sale, const QDateTime& now);
// The leading tile: a block when cancelled (neutral), a wallet when a due is left
// (warning), else a receipt (brand).
std::pair<ZIcon, ZTone> icon(const Sale& sale);
void paint(QPainter& p, const QRectF& row, const Sale& sale, std::optional<bool> selected, bool hover,
           const QDateTime& now, const ZColors& c);
// The box the amount is drawn in (right-aligned), in the row's coordinates; `selecting`
// when the row shows a selection mark.
QRectF amountBox(const QRectF& row, const Sale& sale, bool selecting);
}  // namespace SaleRow

// Paints a bills list's rows (table or list rows) from the bill at each row; a row
// whose bill is not read yet stays blank.
class SaleRowsDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using BillAt = std::function<const Sale*(int row)>;
    // Whether a row is in selection mode and picked; none outside selection mode.
    using PickedAt = std::function<std::optional<bool>(int row)>;

    SaleRowsDelegate(BillAt bill, PickedAt picked, std::function<QDateTime()> now, QObject* parent = nullptr);
    void setTable(bool table) { m_table = table; }
    bool isTable() const { return m_table; }
    const QList<ZColumn>& columns() const { return m_columns; }
    double rowHeight() const { return m_table ? SaleTable::rowHeight : SaleRow::rowHeight; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Where the amount of the bill at `row`, painted in `rect`, is drawn (empty while it is
    // not read).
    QRectF amountBox(const QRectF& rect, int row) const;

private:
    BillAt m_bill;
    PickedAt m_picked;
    std::function<QDateTime()> m_now;
    QList<ZColumn> m_columns = SaleTable::columns();
    bool m_table = false;
};

// One bill as a row widget: the narrow card row, or a row of the bills table (table mode,
// with the last row's edge). A click or Enter runs onTap; a right click, a long press or
// the menu key runs onLongPress when given.
class SaleRowView : public ZControl {
    Q_OBJECT
public:
    SaleRowView(const Sale& sale, std::function<void()> onTap, std::function<QDateTime()> now,
                QWidget* parent = nullptr);

    // Table mode over `columns` (SaleTable::columns of the bills shown with it).
    void setTable(bool table, bool last = false, const QList<ZColumn>& columns = SaleTable::columns());
    bool isTable() const { return m_table; }
    void setOnLongPress(std::function<void()> onLongPress);
    // Selection mode's mark; none outside it.
    void setSelected(std::optional<bool> selected);
    const Sale& sale() const { return m_sale; }
    // Where the amount is drawn, in the row's coordinates.
    QRectF amountBox() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleText() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void longPress() override;
    QRectF ringRect() const override;
    double ringRadius() const override { return m_table ? 4 : 14; }

private:
    Sale m_sale;
    std::function<void()> m_onLongPress;
    std::function<QDateTime()> m_now;
    std::optional<bool> m_selected;
    QList<ZColumn> m_columns;
    bool m_table = false;
    bool m_last = false;
};

// One saved return as a list row: number and customer, date, time and its bill; the
// amount over the refund pill. A tap runs onTap.
class ReturnRow : public ZListRow {
    Q_OBJECT
public:
    ReturnRow(const SaleReturn& ret, std::function<void()> onTap, QWidget* parent = nullptr);
    static QString titleOf(const SaleReturn& ret);
    static QString subtitleOf(const SaleReturn& ret);
    static BillPill pillOf(const SaleReturn& ret);
};
