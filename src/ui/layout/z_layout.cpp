/*
 * Swaps content blocks while keeping the focus, and implements the boxes that place their own
 * children. Children join a box through adopt() and are read back through shown(), so hidden ones
 * drop out of every layout. Each box has one arrange() that serves both to measure
 * (heightForWidth, without `apply`) and to place (on resize, show, layout request or window
 * resize), which keeps the reported height and the real positions in step.
 */
#include "ui/layout/z_layout.h"

#include "ui/components/z_control.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/motion/z_motion_widgets.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>

// ---- Blocks ----

void replaceBlock(QWidget* holder, QWidget*& current, QWidget* next) {
    // Read before the old block is hidden, since hiding a focused widget moves the focus away.
    // Focus outside the old block is left alone.
    QWidget* focus = QApplication::focusWidget();
    const bool hadFocus = current && focus && (focus == current || current->isAncestorOf(focus));
    const QString focusName = hadFocus ? focus->objectName() : QString();
    if (current) {
        holder->layout()->removeWidget(current);
        current->hide();
        current->deleteLater();
    }
    current = next;
    holder->layout()->addWidget(current);
    // Shown now rather than by the layout's queued call, so the focus can land in it.
    if (!next->testAttribute(Qt::WA_WState_ExplicitShowHide)) next->show();
    if (!hadFocus) return;
    QWidget* to = focusName.isEmpty() ? nullptr : next->findChild<QWidget*>(focusName);
    // findChild looks only at descendants, so `next` itself is compared separately.
    if (!to && next->objectName() == focusName) to = next;
    (to ? to : next)->setFocus(Qt::OtherFocusReason);
}

// ---- ZArrangedBox ----

ZArrangedBox::ZArrangedBox(QWidget* parent) : QWidget(parent) {
    setProperty(ZShadowLayer::seeThroughProperty, true);  // paints nothing: focus rings reach over it
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize ZArrangedBox::sizeHint() const { return QSize(hintWidth(), heightForWidth(hintWidth())); }

// Lets a parent layout make the box narrower than its children's hints; arrange() then works with
// the width it gets.
QSize ZArrangedBox::minimumSizeHint() const { return QSize(0, 0); }

int ZArrangedBox::heightOf(const QWidget* child, int width) {
    int h = child->hasHeightForWidth() ? child->heightForWidth(width) : child->sizeHint().height();
    // The 0 catches a negative height from a child. The maximum is applied last, so it wins over a
    // larger minimum.
    h = std::max({h, child->minimumHeight(), 0});
    return std::min(h, child->maximumHeight());
}

int ZArrangedBox::rows(const QList<QWidget*>& children, int columns, int width, double gapX, double gapY,
                       bool apply) {
    const int n = std::max(1, columns);
    // Kept fractional and rounded only when placed, so spare pixels spread over the row: width 401
    // in 3 columns with gap 8 gives cells of 128.33 and left edges at 0, 136 and 273.
    const double cell = (width - (n - 1) * gapX) / n;
    double y = 0;
    for (qsizetype start = 0; start < children.size(); start += n) {
        const qsizetype end = std::min<qsizetype>(start + n, children.size());
        int rowHeight = 0;
        for (qsizetype i = start; i < end; ++i) rowHeight = std::max(rowHeight, heightOf(children[i], int(cell)));
        if (apply)
            for (qsizetype i = start; i < end; ++i)
                children[i]->setGeometry(QRectF((i - start) * (cell + gapX), y, cell, rowHeight).toRect());
        y += rowHeight + gapY;
    }
    // The loop adds a gap after every row, so the last one comes off; without the check an empty
    // list would give a negative height.
    return children.isEmpty() ? 0 : int(std::ceil(y - gapY));
}

void ZArrangedBox::adopt(QWidget* child) {
    if (!child) return;
    child->setParent(this);
    m_children << child;
    // setParent() hides a widget, so it must be shown again. A child that should start hidden has
    // to be hidden after it is adopted.
    child->show();
}

// Tests isHidden() rather than isVisible(): children of a box that is not on screen yet still
// count, so its height can be measured before it is shown. A child moved to another parent is left
// out.
QList<QWidget*> ZArrangedBox::shown() const {
    QList<QWidget*> out;
    for (QWidget* child : m_children)
        if (child && child->parentWidget() == this && !child->isHidden()) out << child;
    return out;
}

void ZArrangedBox::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange(width(), true);
}

void ZArrangedBox::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Looked up at show time, because the box may be built before it is put into its window. A box
    // that is itself the window needs no filter: its own resizeEvent does the work.
    QWidget* w = window();
    if (w != this && w != m_watchedWindow) {
        if (m_watchedWindow) m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = w;
        w->installEventFilter(this);
    }
    arrange(width(), true);
}

bool ZArrangedBox::event(QEvent* event) {
    // Qt posts this when a child's size hint changes. updateGeometry() passes the change on to the
    // box's parent; arrange() is still called, as the box may keep its size and get no resize.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        arrange(width(), true);
    } else if (event->type() == QEvent::ParentChange && m_watchedWindow) {
        // The next showEvent picks up the window of the new parent.
        m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = nullptr;
    }
    return QWidget::event(event);
}

bool ZArrangedBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watchedWindow && event->type() == QEvent::Resize) {
        // The desktop breakpoint may have been crossed without this box changing width.
        updateGeometry();
        arrange(width(), true);
    }
    return QWidget::eventFilter(watched, event);
}

namespace {

// Stacks `children` from `top` at x, `width` wide, `gap` apart; gives the bottom.
int zStackChildren(const QList<QWidget*>& children, int x, int top, int width, int gap, bool apply) {
    int y = top;
    for (qsizetype i = 0; i < children.size(); ++i) {
        if (i > 0) y += gap;
        const int h = ZArrangedBox::heightOf(children[i], width);
        if (apply) children[i]->setGeometry(x, y, width, h);
        y += h;
    }
    return y;
}

}  // namespace

// ---- ZSections ----

ZSections::ZSections(const QList<QWidget*>& children, double minColumnWidth, double gap, QWidget* parent)
    : ZArrangedBox(parent), m_minColumnWidth(minColumnWidth), m_gap(gap) {
    for (QWidget* child : children) adopt(child);
}

int ZSections::columnsAt(int width) const { return ZLayout::columns(2, width, m_gap, m_minColumnWidth); }

int ZSections::arrange(int width, bool apply) const {
    const QList<QWidget*> children = shown();
    const int gap = int(std::lround(m_gap));
    if (columnsAt(width) < 2) return zStackChildren(children, 0, 0, width, gap, apply);
    QList<QWidget*> columns[2];
    // Dealt by position among the shown children: 0, 2, 4 go left and 1, 3 right, so hiding one
    // can move those after it to the other column.
    for (qsizetype i = 0; i < children.size(); ++i) columns[i % 2] << children[i];
    // Rounded down, with the right column set against the right edge, so an odd pixel widens the
    // gap: width 901 and gap 16 give columns of 442, the right one starting at 459.
    const int w = (width - gap) / 2;
    const int left = zStackChildren(columns[0], 0, 0, w, gap, apply);
    const int right = zStackChildren(columns[1], width - w, 0, w, gap, apply);
    return std::max(left, right);
}

// ---- ZWrapGrid ----

ZWrapGrid::ZWrapGrid(const QList<QWidget*>& children, QWidget* parent) : ZArrangedBox(parent) {
    for (QWidget* child : children) adopt(child);
}

int ZWrapGrid::columnsAt(int width) const {
    return ZLayout::desktop(this) ? ZLayout::columns(3, width, gap, minTileWidth) : 1;
}

int ZWrapGrid::arrange(int width, bool apply) const {
    const QList<QWidget*> children = shown();
    const int n = columnsAt(width);
    const qsizetype rest = children.size() % n;
    // Stored only when placing, so measuring at a trial width does not change what emptyCells()
    // reports. Seven tiles in 3 columns leave a rest of 1 and so 2 empty cells.
    if (apply) m_empty = rest == 0 ? 0 : int(n - rest);
    return rows(children, n, width, gap, gap, apply);
}

// ---- ZDeskWidth ----

ZDeskWidth::ZDeskWidth(double maxWidth, QWidget* child, QWidget* parent)
    : ZArrangedBox(parent), m_maxWidth(maxWidth), m_child(child) {
    adopt(child);
}

int ZDeskWidth::arrange(int width, bool apply) const {
    if (!m_child || m_child->isHidden()) return 0;
    const bool desk = ZLayout::desktop(this);
    const int w = desk ? int(std::min<double>(width, m_maxWidth)) : width;
    const int h = heightOf(m_child, w);
    // Uses the box's real height, which may differ from the returned one. On a desktop window a
    // child 40 high in a box of 100 sits at y 30, and at 0 when the box is too short; elsewhere it
    // is stretched to fill the box.
    if (apply) m_child->setGeometry(0, desk ? std::max(0, (height() - h) / 2) : 0, w, desk ? h : std::max(h, height()));
    return h;
}

// ---- ZSectionedColumn ----

ZSectionedColumn::ZSectionedColumn(const QList<QWidget*>& children, QWidget* parent) : ZArrangedBox(parent) {
    for (QWidget* child : children) adopt(child);
}

int ZSectionedColumn::leftSections(const QList<int>& weights) {
    if (weights.size() < 2) return int(weights.size());
    int total = 0;
    for (const int w : weights) total += w;
    int left = weights[0];
    int count = 1;
    // Stops before the last section, which therefore goes right whatever the weights are.
    for (qsizetype i = 1; i + 1 < weights.size(); ++i) {
        // A section goes left if its midpoint falls within the first half of the total. For
        // weights 2, 4, 1, 2 (total 9), 4 + 4 = 8 passes and makes the left 6; then 12 + 1 = 13
        // stops, leaving two sections on the left.
        if (2 * left + weights[i] > total) break;
        left += weights[i];
        ++count;
    }
    return count;
}

ZSectionedColumn::Cut ZSectionedColumn::cut() const {
    Cut out;
    for (QWidget* child : shown()) {
        const auto* group = qobject_cast<const ZListGroup*>(child);
        // An untitled group starts nothing: it joins the section before it, or the lead if there
        // is none yet.
        const bool starts = qobject_cast<const ZSectionHeader*>(child) || (group && !group->title().isEmpty());
        if (starts)
            out.sections.append(QList<QWidget*>{child});
        else if (out.sections.isEmpty())
            out.lead << child;
        else
            out.sections.last() << child;
    }
    return out;
}

bool ZSectionedColumn::splitAt(int width) const {
    // The sections are counted afresh at each call, since hiding a child can leave fewer than two.
    return ZLayout::desktop(this) && width >= 2 * minColumnWidth + gap && cut().sections.size() >= 2;
}

int ZSectionedColumn::arrange(int width, bool apply) const {
    // No gap is added here or in the columns below: vertical distance comes from the children
    // themselves, such as spacers.
    if (!splitAt(width)) return zStackChildren(shown(), 0, 0, width, 0, apply);
    const Cut parts = cut();
    QList<int> weights;
    for (const QList<QWidget*>& section : parts.sections) {
        int w = 0;
        // Spacers take room but do not count, so they do not tip the balance; a section of spacers
        // alone would still weigh 1.
        for (const QWidget* child : section) w += zIsSpacer(child) ? 0 : 1;
        weights << std::max(1, w);
    }
    const int left = leftSections(weights);
    QList<QWidget*> columns[2];
    for (qsizetype i = 0; i < parts.sections.size(); ++i) columns[i < left ? 0 : 1] << parts.sections[i];
    // The bottom of the lead is where both columns start; with no lead it is 0.
    const int top = zStackChildren(parts.lead, 0, 0, width, 0, apply);
    const int w = int((width - gap) / 2);
    const int a = zStackChildren(columns[0], 0, top, w, 0, apply);
    const int b = zStackChildren(columns[1], width - w, top, w, 0, apply);
    return std::max(a, b);
}
