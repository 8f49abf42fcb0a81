#pragma once

#include "theme/z_theme.h"
#include "ui/components/z_control.h"

#include <QListView>
#include <QStyledItemDelegate>
#include <functional>
#include <initializer_list>
#include <optional>

// One column of a desktop table, shared by its header and rows: a label (shown
// upper-cased), a flex share of the free width or a fixed width, and `end` for numbers.
struct ZColumn {
    QString label;
    int flex = 1;
    std::optional<double> width;
    bool end = false;
    double minWidth = 0;  // a flex column's floor: the other flex columns give way first
    bool optional = false;  // gives way whole (not shown) when not every column fits at its floor
};

namespace ZTableLayout {
inline constexpr double sidePadding = 16;
inline constexpr double cellPadding = 8;
inline constexpr double minRowHeight = 56;
// The cell boxes of `columns` across `inner` (the row without its side padding):
// fixed columns take their width, the rest share what is left by flex; a flex column
// below its floor gets the floor, taken from the other flex columns by their shares.
// When not every column fits at its floor, the optional ones get empty boxes.
QList<QRectF> cells(const QList<ZColumn>& columns, const QRectF& inner);
// The content box of a cell: 8 px in from both sides.
inline QRectF content(const QRectF& cell) { return cell.adjusted(cellPadding, 0, -cellPadding, 0); }

// The largest amount a money column is sized for when it cannot measure every row it may
// show (a paged list): ₹99,99,999.00, just under a crore.
inline constexpr double largestAmount = 9999999.0;
// A column's floor that holds each of `widths` (of its cells' contents) whole, with the
// cell's padding.
double floorFor(std::initializer_list<double> widths);
double floorFor(const ZTextStyle& style, const QStringList& texts);
// The widest a text of `text`'s shape can be as `measure` measures it: every digit of it
// replaced by one digit, over the ten digits ("₹0,000.00" to "₹9,999.99").
double widestShape(const QString& text, const std::function<double(const QString&)>& measure);
// Whether `columns` fit across `width` (a row without its side padding) with each at its
// fixed width or floor, the optional ones left out if need be: when they do not, a screen
// shows its rows another way.
bool fits(const QList<ZColumn>& columns, double width);
}  // namespace ZTableLayout

enum class ZCellStyle { plain, strong, muted };

// One line of text in a table cell, cut with an ellipsis, aligned to the end for
// number columns.
class ZCellText : public QWidget, public ZAccessibleInfo {
    Q_OBJECT
public:
    explicit ZCellText(const QString& text, ZCellStyle style = ZCellStyle::plain, bool end = false,
                       QWidget* parent = nullptr);
    void setText(const QString& text);
    void setColor(const ZColorRef& color);
    QString text() const { return m_text; }
    QSize sizeHint() const override;

    static ZTextStyle styleOf(ZCellStyle style, const ZColors& c, const QColor& color = QColor());
    static void paint(QPainter& p, const QRectF& box, const QString& text, const ZTextStyle& style, bool end);

    QAccessible::Role accessibleRole() const override { return QAccessible::Cell; }
    QString accessibleText() const override { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text;
    ZCellStyle m_style;
    bool m_end;
    ZColorRef m_color;
};

// The header row of a table: sunken fill, rounded top corners, the labels upper-cased.
// Tables are for desktop windows: on a narrower window, where the rows show as cards,
// the header hides itself (and shows again when the window is wide enough and the
// screen has not hidden it).
class ZTableHeader : public QWidget {
    Q_OBJECT
public:
    explicit ZTableHeader(const QList<ZColumn>& columns, QWidget* parent = nullptr);
    void setColumns(const QList<ZColumn>& columns);
    QSize sizeHint() const override;
    // The cells' boxes in widget coordinates.
    QList<QRectF> cellRects() const;
    void setVisible(bool visible) override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    void follow();

    QList<ZColumn> m_columns;
    bool m_wanted = true;
};

// Paints a row's frame: fill (brandSoft when selected), side and bottom lines, and
// rounded bottom corners on the table's last row.
void zPaintTableRowFrame(QPainter& p, const QRectF& row, bool selected, bool last, const ZColors& c);

// One table row of widgets, one per column: a column without a cell is empty, cells
// beyond the columns are hidden. A tappable row takes clicks, Enter and Space.
class ZTableRow : public ZControl {
    Q_OBJECT
public:
    ZTableRow(const QList<ZColumn>& columns, const QList<QWidget*>& cells, QWidget* parent = nullptr);
    void setSelected(bool selected);
    void setLast(bool last);
    void setTappable(bool tappable);
    bool isSelected() const { return m_selected; }
    const QList<QWidget*>& cells() const { return m_cells; }
    QList<QRectF> cellRects() const;

    QSize sizeHint() const override;
    QAccessible::Role accessibleRole() const override { return QAccessible::Row; }
    QString accessibleText() const override;
    void addAccessibleState(QAccessible::State& state) const override;

protected:
    double ringGap() const override { return -2; }
    double ringRadius() const override { return m_last ? 14 : 2; }
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<ZColumn> m_columns;
    QList<QWidget*> m_cells;
    bool m_selected = false;
    bool m_last = false;
};

// Paints the rows of a model as table rows: column i of the row comes from the model's
// column i (DisplayRole), so 200,000 bills are one view. The view's selection gives
// the selected fill, the model's last row the rounded bottom.
class ZTableDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum Role {
        CellStyleRole = Qt::UserRole + 60,  // int of ZCellStyle
        CellToneRole,                       // int of ZTone: the text takes the tone's colour
        CellPillRole,                       // bool: the text shows as a pill of the tone
    };

    explicit ZTableDelegate(const QList<ZColumn>& columns, QObject* parent = nullptr);
    void setColumns(const QList<ZColumn>& columns) { m_columns = columns; }
    const QList<ZColumn>& columns() const { return m_columns; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Paints one row of `index`'s row at `rect` (the view calls it through paint()).
    void paintRow(QPainter& p, const QRectF& rect, const QModelIndex& index, bool selected, bool hovered,
                  bool focused) const;

private:
    QList<ZColumn> m_columns;
};

// A list view of table rows: uniform 56-px rows, the delegate above, Up/Down move,
// Enter emits activated(), a click clicked().
class ZTableView : public QListView {
    Q_OBJECT
public:
    explicit ZTableView(const QList<ZColumn>& columns, QWidget* parent = nullptr);
    ZTableDelegate* tableDelegate() const { return m_delegate; }

private:
    ZTableDelegate* m_delegate;
};

// A header over a table view.
class ZTable : public QWidget {
    Q_OBJECT
public:
    explicit ZTable(const QList<ZColumn>& columns, QWidget* parent = nullptr);
    ZTableHeader* header() const { return m_header; }
    ZTableView* view() const { return m_view; }

private:
    ZTableHeader* m_header;
    ZTableView* m_view;
};
