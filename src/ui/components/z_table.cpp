/*
 * Lays out and draws desktop tables in two forms: ZTableRow holds one child widget per column,
 * while ZTableView draws model rows through ZTableDelegate without creating widgets. Header, rows
 * and delegate each keep their own copy of the column list and pass it to ZTableLayout::cells()
 * with the same side padding, which is what keeps labels and contents lined up. A column change
 * therefore has to reach every copy. Both row forms share zPaintTableRowFrame(),
 * ZCellText::styleOf() and ZCellText::paint(), so they look alike. Colours are looked up from the
 * current theme while painting, so a theme change needs only a repaint.
 */
#include "ui/components/z_table.h"

#include "theme/z_shaped_text.h"
#include "theme/z_style.h"
#include "theme/z_tokens.h"
#include "ui/components/z_chip.h"
#include "theme/z_breakpoints.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// The width `columns` take with each at its fixed width or floor, with or without the
// optional ones.
double neededWidth(const QList<ZColumn>& columns, bool withOptional) {
    // A negative fixed width counts as 0 here, just as in cells(), so the fit test and the layout
    // agree on the total.
    double needed = 0;
    for (const ZColumn& col : columns)
        if (withOptional || !col.optional) needed += col.width ? std::max(0.0, *col.width) : col.minWidth;
    return needed;
}

}  // namespace

// Returns one box per given column, in order, even for columns left out, because callers use the
// same index for columns, cells and boxes. Example: 400 px with a fixed 100, a flex 1 with floor
// 200 and a flex 1 without a floor. 300 px are free, so each flex column is first offered 150. The
// first is under its floor and is pinned at 200, and the second pass gives the other the remaining
// 100.
QList<QRectF> ZTableLayout::cells(const QList<ZColumn>& given, const QRectF& inner) {
    QList<ZColumn> columns = given;
    // The half pixel absorbs rounding, so columns whose floors were computed to fit exactly do not
    // lose their optional members. Optional columns go all together, not one by one: each becomes
    // a fixed column of width 0 with no floor, which keeps its place in the list.
    if (neededWidth(columns, true) > inner.width() + 0.5)
        for (ZColumn& col : columns)
            if (col.optional) col = ZColumn{col.label, 0, 0.0, col.end};
    double fixed = 0;
    for (const ZColumn& col : columns)
        if (col.width) fixed += std::max(0.0, *col.width);
    const double free = std::max(0.0, inner.width() - fixed);
    // Flex widths; a column under its floor is pinned there and the rest share the remainder.
    QList<double> widths(columns.size(), 0.0);
    // A pinned column keeps its floor in later passes and is no longer offered a share.
    QList<bool> pinned(columns.size(), false);
    // Pinning one column shrinks the share of the others and can push another under its floor, so
    // the shares are worked out again until a pass pins nothing. Each repeat follows at least one
    // new pin, so the loop ends after at most one pass more than there are columns.
    for (bool again = true; again;) {
        again = false;
        double left = free;
        int flex = 0;
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (columns[i].width) continue;
            if (pinned[i])
                left -= widths[i];
            else
                flex += std::max(0, columns[i].flex);
        }
        // Floors can add up to more than the free width; the unpinned columns then share 0 rather
        // than a negative width.
        left = std::max(0.0, left);
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (columns[i].width || pinned[i]) continue;
            // With no flex left to share, the width is 0, which also avoids dividing by zero. A
            // column with flex 0 can still get its floor just below.
            widths[i] = flex > 0 ? left * std::max(0, columns[i].flex) / flex : 0;
            // The tiny tolerance keeps a share that equals the floor, but for floating-point
            // error, from being pinned and causing another pass.
            if (widths[i] + 1e-9 < columns[i].minWidth) {
                // A single floor is capped at the whole free width, so one column alone cannot run
                // past the row.
                widths[i] = std::min(columns[i].minWidth, free);
                pinned[i] = true;
                again = true;
            }
        }
    }
    QList<QRectF> out;
    out.reserve(columns.size());
    double x = inner.left();
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const double w = columns[i].width ? std::max(0.0, *columns[i].width) : widths[i];
        out << QRectF(x, inner.top(), w, inner.height());
        x += w;
    }
    return out;
}

// Rounds the widest content up, then adds one spare pixel and the padding that content() takes off
// again. A widest width of 70.2 gives 71 + 1 + 16 = 88, leaving 72 px for the content. An empty
// list gives 17.
double ZTableLayout::floorFor(std::initializer_list<double> widths) {
    double widest = 0;
    for (const double w : widths) widest = std::max(widest, w);
    return std::ceil(widest) + 1 + 2 * cellPadding;
}

double ZTableLayout::floorFor(const ZTextStyle& style, const QStringList& texts) {
    double widest = 0;
    for (const QString& text : texts) widest = std::max(widest, style.width(text));
    // The braces pick the overload that takes plain widths, so the rounding and padding are added
    // in one place.
    return floorFor({widest});
}

// Digits can differ in width in a proportional font, so the text is measured ten times, each time
// with all its digits set to the same one. "1,250" is measured as "0,000" up to "9,999".
// Separators and signs stay as they are, so the result holds any amount with the same layout of
// digits.
double ZTableLayout::widestShape(const QString& text, const std::function<double(const QString&)>& measure) {
    double widest = 0;
    for (char16_t digit = u'0'; digit <= u'9'; ++digit) {
        QString shape = text;
        for (QChar& c : shape)
            if (c.isDigit()) c = QChar(digit);
        widest = std::max(widest, measure(shape));
    }
    return widest;
}

// Uses the same sum and the same half-pixel tolerance as cells(), but leaves the optional columns
// out of the count.
bool ZTableLayout::fits(const QList<ZColumn>& columns, double width) {
    return neededWidth(columns, false) <= width + 0.5;
}

// ---- ZCellText ----

ZCellText::ZCellText(const QString& text, ZCellStyle style, bool end, QWidget* parent)
    : QWidget(parent), m_text(text), m_style(style), m_end(end) {
    ZControl::registerAccessibility();
    // Mouse events pass through the text to the widget below it, so a press on a cell reaches its
    // row.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
}

void ZCellText::setText(const QString& text) {
    m_text = text;
    // The size hint is measured from the text, so the layout has to be told; a colour change needs
    // only the repaint.
    updateGeometry();
    update();
}

void ZCellText::setColor(const ZColorRef& color) {
    m_color = color;
    update();
}

// Also called by ZTableDelegate, so painted cells and cell widgets share one set of styles. An
// invalid colour means none was given and keeps the colour of the style itself.
ZTextStyle ZCellText::styleOf(ZCellStyle style, const ZColors& c, const QColor& color) {
    const ZTextStyles t(c);
    ZTextStyle s = style == ZCellStyle::strong ? t.body().withWeight(600)
                   : style == ZCellStyle::muted ? t.small().withColor(c.textMuted)
                                                : t.body();
    if (color.isValid()) s.color = color;
    return s;
}

void ZCellText::paint(QPainter& p, const QRectF& box, const QString& text, const ZTextStyle& style, bool end) {
    style.draw(p, box, text, (end ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
}

QSize ZCellText::sizeHint() const {
    const ZTextStyle s = styleOf(m_style, ZTheme::colors());
    // The extra pixel leaves room for rounding, so a cell given just its hint does not cut its own
    // text.
    return QSize(int(std::ceil(s.width(m_text))) + 1, int(std::ceil(s.lineHeight())));
}

void ZCellText::paintEvent(QPaintEvent*) {
    const ZColors& c = ZTheme::colors();
    QPainter p(this);
    paint(p, rect(), m_text, styleOf(m_style, c, m_color.isSet() ? m_color.resolve(c) : QColor()), m_end);
}

// ---- ZTableHeader ----

namespace {

// Both the size hint and the painting take their style from here, so the measured height suits the
// drawn labels.
ZTextStyle tableHeaderStyle(const ZColors& c) {
    return ZTextStyle{ZTextStyles::font(10.5, 700, 0.9), c.textFaint, 10.5, 1.3, false};
}

// Builds the outline clockwise from the left edge, just under the top-left corner. Qt measures arc
// angles counter-clockwise from three o'clock, hence the negative sweeps: the first arc goes from
// 180 to 90 degrees, from the left side to the top. A radius of 0 skips its arcs and leaves square
// corners.
QPainterPath tableRoundedPath(const QRectF& r, double top, double bottom) {
    QPainterPath path;
    path.moveTo(r.left(), r.top() + top);
    if (top > 0) path.arcTo(QRectF(r.left(), r.top(), 2 * top, 2 * top), 180, -90);
    path.lineTo(r.right() - top, r.top());
    if (top > 0) path.arcTo(QRectF(r.right() - 2 * top, r.top(), 2 * top, 2 * top), 90, -90);
    path.lineTo(r.right(), r.bottom() - bottom);
    if (bottom > 0) path.arcTo(QRectF(r.right() - 2 * bottom, r.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 0, -90);
    path.lineTo(r.left() + bottom, r.bottom());
    if (bottom > 0) path.arcTo(QRectF(r.left(), r.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 270, -90);
    path.closeSubpath();
    return path;
}

}  // namespace

ZTableHeader::ZTableHeader(const QList<ZColumn>& columns, QWidget* parent) : QWidget(parent), m_columns(columns) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
    // The filter on the parent is how the header learns of width changes. A header built without a
    // parent gets its filter in event(), once it is given one.
    if (parent) parent->installEventFilter(this);
}

// Records what the screen asked for apart from what is shown, so that follow() can bring the
// header back when the window widens but leaves it hidden if the screen hid it. Without a parent
// the window width is not consulted.
void ZTableHeader::setVisible(bool visible) {
    m_wanted = visible;
    QWidget::setVisible(visible && (!parentWidget() || ZLayout::desktop(this)));
}

void ZTableHeader::follow() {
    const bool shown = m_wanted && ZLayout::desktop(this);
    // isVisibleTo() tells whether the header would show if its parent did, so the comparison also
    // holds while the parent is hidden. The base setVisible() is called on purpose: the override
    // would overwrite m_wanted with the result of the width check.
    if (shown != isVisibleTo(parentWidget())) QWidget::setVisible(shown);
}

// Its parent is shown, and laid out again when the window's width changes: the header
// follows.
bool ZTableHeader::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) follow();
    // The event is only observed, not consumed, so the parent still handles its own resize and
    // show.
    return QWidget::eventFilter(watched, event);
}

bool ZTableHeader::event(QEvent* event) {
    // At this point parentWidget() is still the old parent, and at ParentChange it is already the
    // new one. The filter moves in these two steps, so a former parent does not keep sending its
    // events here.
    if (event->type() == QEvent::ParentAboutToChange && parentWidget()) parentWidget()->removeEventFilter(this);
    if (event->type() == QEvent::ParentChange && parentWidget()) parentWidget()->installEventFilter(this);
    return QWidget::event(event);
}

void ZTableHeader::setColumns(const QList<ZColumn>& columns) {
    m_columns = columns;
    update();
}

QSize ZTableHeader::sizeHint() const {
    return QSize(320, int(std::ceil(tableHeaderStyle(ZTheme::colors()).lineHeight() + 20)));
}

// Insets by the side padding just as the rows do: a header 800 px wide lays its columns out over
// 768 px, starting at x = 16.
QList<QRectF> ZTableHeader::cellRects() const {
    const double s = ZTableLayout::sidePadding;
    return ZTableLayout::cells(m_columns, QRectF(s, 0, width() - 2 * s, height()));
}

void ZTableHeader::paintEvent(QPaintEvent*) {
    const ZColors& c = ZTheme::colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.border, 1));
    p.setBrush(c.sunken);
    // The half-pixel inset puts the centre of the 1-px pen in the middle of a pixel, so the
    // straight edges stay sharp. The bottom corners are square because the first row joins there.
    p.drawPath(tableRoundedPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 15.5, 0));
    const ZTextStyle s = tableHeaderStyle(c);
    const QList<QRectF> cells = cellRects();
    for (qsizetype i = 0; i < cells.size(); ++i) {
        const ZColumn& col = m_columns[i];
        if (cells[i].width() <= 0) continue;  // an optional column left out
        s.draw(p, ZTableLayout::content(cells[i]), col.label.toUpper(),
               (col.end ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
}

// ---- rows ----

void zPaintTableRowFrame(QPainter& p, const QRectF& row, bool selected, bool last, const ZColors& c) {
    // A plain row on whole pixels: the fill and three one-pixel bars cover exactly the
    // pixels of the stroked lines below, without stroking a path.
    const QRect whole = row.toRect();
    // The short cut needs whole coordinates, a painter that maps them to whole pixels, and enough
    // room for separate side bars. The last row takes the longer way because of its rounded
    // corners.
    if (!last && QRectF(whole) == row && whole.width() >= 3 && whole.height() >= 3 && ZShapedText::onWholePixels(p)) {
        p.fillRect(whole, selected ? c.brandSoft : c.surface);
        p.fillRect(QRect(whole.left(), whole.top(), 1, whole.height()), c.border);
        // QRect::right() is the last column inside the rectangle, not the edge after it, so this
        // bar stays within the row.
        p.fillRect(QRect(whole.right(), whole.top(), 1, whole.height()), c.border);
        p.fillRect(QRect(whole.left(), whole.bottom(), whole.width(), 1), c.border);
        return;
    }
    const double bottom = last ? 16 : 0;
    p.save();
    // Only the curved corners of the last row need smoothing; a plain rectangle is drawn without
    // it.
    p.setRenderHint(QPainter::Antialiasing, last);
    p.setPen(Qt::NoPen);
    p.setBrush(selected ? c.brandSoft : c.surface);
    if (last)
        p.drawPath(tableRoundedPath(row, 0, bottom));
    else
        p.drawRect(row);
    // Left, right and bottom lines; the top line belongs to the header or the row above.
    const QRectF r = row.adjusted(0.5, 0, -0.5, -0.5);
    // The line runs down the left side, along the bottom and up the right side, so its arcs sweep
    // the opposite way from tableRoundedPath(). It is left open at the top, and the brush is
    // cleared before drawing so that the path is not filled.
    QPainterPath lines;
    lines.moveTo(r.left(), r.top());
    if (last) {
        lines.lineTo(r.left(), r.bottom() - bottom);
        lines.arcTo(QRectF(r.left(), r.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 180, 90);
        lines.lineTo(r.right() - bottom, r.bottom());
        lines.arcTo(QRectF(r.right() - 2 * bottom, r.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 270, 90);
    } else {
        lines.lineTo(r.left(), r.bottom());
        lines.lineTo(r.right(), r.bottom());
    }
    lines.lineTo(r.right(), r.top());
    p.setPen(QPen(c.border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(lines);
    p.restore();
}

ZTableRow::ZTableRow(const QList<ZColumn>& columns, const QList<QWidget*>& cells, QWidget* parent)
    : ZControl(parent), m_columns(columns), m_cells(cells) {
    // A row takes no input until setTappable(true) is called.
    setInteractive(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (qsizetype i = 0; i < m_cells.size(); ++i) {
        if (!m_cells[i]) continue;
        // The row becomes the owner of its cells. QWidget::setParent() hides a widget, so each
        // cell has to be shown again explicitly, and cells without a column stay hidden.
        m_cells[i]->setParent(this);
        m_cells[i]->setVisible(i < m_columns.size());
    }
}

void ZTableRow::setSelected(bool selected) {
    m_selected = selected;
    update();
}

void ZTableRow::setLast(bool last) {
    m_last = last;
    // ringRadius() depends on m_last, 14 for the last row and 2 for the others, so the effect is
    // refreshed along with the repaint.
    refreshEffect();
    update();
}

void ZTableRow::setTappable(bool tappable) {
    setInteractive(tappable);
    // Tables are tappable rows; the hand shows over every row that takes taps.
}

QString ZTableRow::accessibleText() const {
    QStringList texts;
    for (QWidget* cell : m_cells)
        if (auto* t = qobject_cast<ZCellText*>(cell)) texts << t->text();
    return texts.join(QStringLiteral(", "));
}

void ZTableRow::addAccessibleState(QAccessible::State& state) const {
    state.selectable = true;
    state.selected = m_selected;
}

QList<QRectF> ZTableRow::cellRects() const {
    const double s = ZTableLayout::sidePadding;
    // The 8 px kept free above and below are the 16 px that sizeHint() adds to the tallest cell.
    return ZTableLayout::cells(m_columns, QRectF(s, 8, width() - 2 * s, height() - 16));
}

QSize ZTableRow::sizeHint() const {
    double content = 0;
    for (qsizetype i = 0; i < std::min(m_cells.size(), m_columns.size()); ++i)
        if (m_cells[i]) content = std::max<double>(content, m_cells[i]->sizeHint().height());
    // Content 30 px high gives the minimum of 56, and content 48 px high gives 64.
    return QSize(320, int(std::max(ZTableLayout::minRowHeight, content + 16)));
}

void ZTableRow::resizeEvent(QResizeEvent* event) {
    const QList<QRectF> rects = cellRects();
    for (qsizetype i = 0; i < std::min(m_cells.size(), rects.size()); ++i) {
        QWidget* cell = m_cells[i];
        if (!cell) continue;
        cell->setVisible(rects[i].width() > 0);  // an optional column left out shows nothing
        const QRectF box = ZTableLayout::content(rects[i]);
        const QSize hint = cell->sizeHint();
        // Text cells take the whole box, since they align and shorten their text themselves. Other
        // widgets keep their hinted width, cut to the box, and are moved to the right edge in an
        // end column: in a box from 24 to 124, a widget 60 px wide starts at 64.
        const bool stretch = qobject_cast<ZCellText*>(cell) != nullptr;
        const double w = stretch ? box.width() : std::min<double>(box.width(), hint.width());
        const double h = std::min<double>(box.height(), hint.height());
        const double x = m_columns[i].end ? box.right() - w : box.left();
        cell->setGeometry(QRectF(x, box.center().y() - h / 2, w, h).toRect());
    }
    ZControl::resizeEvent(event);
}

void ZTableRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    zPaintTableRowFrame(p, rect(), m_selected, m_last, ZTheme::colors());
    // The ink is inset by one pixel at the sides and bottom so that it does not cover the border
    // lines, and its radius of 15 is the frame's 16 less that pixel.
    paintInk(p, QRectF(rect()).adjusted(1, 0, -1, -1), m_last ? 15 : 0);
}

// ---- ZTableDelegate ----

ZTableDelegate::ZTableDelegate(const QList<ZColumn>& columns, QObject* parent)
    : QStyledItemDelegate(parent), m_columns(columns) {}

QSize ZTableDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // The height does not depend on the index, which is what lets ZTableView declare uniform item
    // sizes.
    return QSize(option.rect.width(), int(ZTableLayout::minRowHeight));
}

void ZTableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The current row can carry the focus state by itself, so the view's own focus is checked too;
    // the ring also needs ZFocusVisible::keyboard().
    const bool focused = (option.state & QStyle::State_HasFocus) && option.widget && option.widget->hasFocus();
    paintRow(*painter, option.rect, index, option.state & QStyle::State_Selected, option.state & QStyle::State_MouseOver,
             focused && ZFocusVisible::keyboard());
}

void ZTableDelegate::paintRow(QPainter& p, const QRectF& rect, const QModelIndex& index, bool selected, bool hovered,
                              bool focused) const {
    const ZColors& c = ZTheme::colors();
    const QAbstractItemModel* model = index.model();
    // The model is null for an invalid index; the row is then painted as an ordinary one without
    // cells.
    const bool last = model && index.row() == model->rowCount(index.parent()) - 1;
    zPaintTableRowFrame(p, rect, selected, last, c);
    if (hovered) p.fillRect(rect.adjusted(1, 0, -1, -1), ZColorMath::withOpacity(c.brand, ZTokens::highlightOpacity));
    const double s = ZTableLayout::sidePadding;
    const QList<QRectF> cells = ZTableLayout::cells(m_columns, QRectF(rect.left() + s, rect.top() + 8, rect.width() - 2 * s, rect.height() - 16));
    const int columnCount = model ? model->columnCount(index.parent()) : 0;
    // Stops at the shorter of the two lists, so table columns that the model does not have stay
    // blank.
    for (qsizetype i = 0; i < cells.size() && i < columnCount; ++i) {
        const QModelIndex cell = index.siblingAtColumn(int(i));
        const QString text = cell.data(Qt::DisplayRole).toString();
        // An empty text skips the cell altogether, so a pill without text is not drawn either.
        if (text.isEmpty() || cells[i].width() <= 0) continue;
        const QRectF box = ZTableLayout::content(cells[i]);
        const QVariant tone = cell.data(CellToneRole);
        if (cell.data(CellPillRole).toBool()) {
            ZPill::Look look;
            look.text = text;
            // A missing tone means neutral for a pill, while for plain text it means the colour of
            // the cell style.
            look.tone = tone.isValid() ? ZTone(tone.toInt()) : ZTone::neutral;
            look.compact = true;
            const QSizeF size = ZPill::sizeOf(look);
            const double x = m_columns[i].end ? box.right() - size.width() : box.left();
            ZPill::paint(p, QPointF(x, box.center().y() - size.height() / 2), look, c);
            continue;
        }
        const QColor colour = tone.isValid() ? ZToneColors::resolve(ZTone(tone.toInt()), c).main : QColor();
        // A model that does not answer CellStyleRole gives 0, which is ZCellStyle::plain.
        ZCellText::paint(p, box, text, ZCellText::styleOf(ZCellStyle(cell.data(CellStyleRole).toInt()), c, colour),
                         m_columns[i].end);
    }
    if (focused) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(c.brand, ZTokens::focusWidth));
        p.setBrush(Qt::NoBrush);
        // The pen is centred on its path, so the ring is moved in by half its width and one pixel
        // more. A 2-px pen gives h = 2, and the stroke covers the pixels from 1 to 3 inside the
        // row.
        const double h = ZTokens::focusWidth / 2 + 1;
        p.drawRoundedRect(rect.adjusted(h, h, -h, -h), 4, 4);
        p.restore();
    }
}

// ---- ZTableView, ZTable ----

ZTableView::ZTableView(const QList<ZColumn>& columns, QWidget* parent)
    : QListView(parent), m_delegate(new ZTableDelegate(columns, this)) {
    // The view does not take ownership of a delegate set this way; the delegate is freed because
    // it was created as a child of the view.
    setItemDelegate(m_delegate);
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Hover tracking without a pressed button is what makes the hovered state reach the delegate.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    viewport()->setCursor(Qt::PointingHandCursor);
    viewport()->setAutoFillBackground(false);
    // The rows are painted on the viewport, so the repaint is asked of it and not of the view. The
    // focus signal is connected as well because the ring depends on ZFocusVisible::keyboard().
    connect(ZTheme::instance(), &ZTheme::changed, viewport(), qOverload<>(&QWidget::update));
    connect(ZFocusVisible::instance(), &ZFocusVisible::changed, viewport(), qOverload<>(&QWidget::update));
}

// Header and view are created without a parent and adopted by the layouts below; that adoption
// also makes the header start watching this widget.
ZTable::ZTable(const QList<ZColumn>& columns, QWidget* parent)
    : QWidget(parent), m_header(new ZTableHeader(columns)), m_view(new ZTableView(columns)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The rows keep the scroll bar's gutter, so the header stops where they do.
    ZStyle::reserveGutter(m_view);
    auto* headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(0, 0, ZStyle::barExtent, 0);
    headerRow->addWidget(m_header);
    column->addLayout(headerRow);
    column->addWidget(m_view, 1);
}
