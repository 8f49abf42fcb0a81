/*
 * Lays children out in wrapping rows and moves the keyboard focus among them with the arrow keys.
 * arrange() sets each child's geometry, and neighbour() reads it back to tell the rows apart, so
 * Up and Down follow the layout as last applied. Key presses are caught by an event filter on the
 * children, before they handle them.
 */
#include "ui/layout/z_flow.h"

#include "ui/components/z_control.h"

#include <QKeyEvent>
#include <algorithm>
#include <cmath>
#include <optional>

ZFlow::ZFlow(const QList<QWidget*>& children, double gap, QWidget* parent) : ZArrangedBox(parent), m_gap(gap) {
    for (QWidget* child : children) {
        adopt(child);
        child->installEventFilter(this);
    }
}

bool ZFlow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int k = key->key();
        const bool arrow = k == Qt::Key_Left || k == Qt::Key_Right || k == Qt::Key_Up || k == Qt::Key_Down;
        auto* from = qobject_cast<QWidget*>(watched);
        // Keypad arrows carry KeypadModifier, so it is ignored; with Shift, Ctrl or Alt the key
        // stays with the child.
        if (arrow && from && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && shown().contains(from)) {
            if (QWidget* to = neighbour(from, k)) {
                ZFocusVisible::setKeyboard(true);
                to->setFocus(Qt::TabFocusReason);
                return true;
            }
        }
    }
    // The base class watches its window through this same filter and would miss its resizes
    // without this call.
    return ZArrangedBox::eventFilter(watched, event);
}

QWidget* ZFlow::neighbour(QWidget* from, int key) const {
    QList<QWidget*> items;
    for (QWidget* w : shown())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled()) items << w;
    const qsizetype at = items.indexOf(from);
    if (at < 0) return nullptr;
    // Child order, not rows: Right on the last of a row goes to the first of the next, and the
    // ends do not wrap round.
    if (key == Qt::Key_Left) return at > 0 ? items[at - 1] : nullptr;
    if (key == Qt::Key_Right) return at + 1 < items.size() ? items[at + 1] : nullptr;
    // Up and Down: the nearest row that way, then the one nearest across.
    const QRect here = from->geometry();
    const bool up = key == Qt::Key_Up;
    // Children of one row share the same top, so it identifies the row.
    std::optional<int> row;
    for (QWidget* w : items) {
        const int top = w->geometry().top();
        if (up ? top >= here.top() : top <= here.top()) continue;
        if (!row || (up ? top > *row : top < *row)) row = top;
    }
    if (!row) return nullptr;
    QWidget* best = nullptr;
    for (QWidget* w : items) {
        if (w->geometry().top() != *row) continue;
        if (!best || std::abs(w->geometry().center().x() - here.center().x()) <
                         std::abs(best->geometry().center().x() - here.center().x()))
            best = w;
    }
    return best;
}

int ZFlow::arrange(int width, bool apply) const {
    double x = 0, y = 0, rowHeight = 0;
    for (QWidget* child : shown()) {
        const QSize hint = child->sizeHint();
        const double w = std::min<double>(hint.width(), width);
        // With width 200, gap 8 and hints 90, 90 and 60, the third would start at 196 and wraps. A
        // first child never wraps, however wide.
        if (x > 0 && x + w > width) {
            x = 0;
            y += rowHeight + m_gap;
            rowHeight = 0;
        }
        if (apply) child->setGeometry(int(x), int(y), int(w), hint.height());
        x += w + m_gap;
        rowHeight = std::max<double>(rowHeight, hint.height());
    }
    return int(std::ceil(y + rowHeight));
}
