/*
 * Keeps keyed rows whose index in m_items is also their order from top to bottom, and lets the
 * pointer or the keyboard change it. A press on a handle calls startDrag(), moves call dragTo()
 * and the release calls drop(), with positions in the list's coordinates. During a drag m_items
 * keeps its old order and only m_drop follows the pointer, so the order changes in one step at the
 * end. arrange() places the boxes from m_items, m_dragging and m_dragY, so these must be set
 * before it runs.
 */
#include "ui/components/z_reorder_list.h"

#include "platform/haptics.h"
#include "theme/z_icon.h"
#include "theme/z_theme.h"
#include "theme/z_tokens.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kReorderHandle = 40;
constexpr int kReorderMinRow = 44;

// A row's holder: the handle and the row side by side; lifted while dragged.
class ZReorderBox : public QWidget {
public:
    explicit ZReorderBox(QWidget* parent) : QWidget(parent), m_effect(new ZShadowLayer(this)) {
        connect(ZTheme::instance(), &ZTheme::changed, this, [this] {
            // The shadow was built with the old theme's e2(), so the same state is applied again
            // to rebuild it.
            lift(m_lifted);
            update();
        });
    }
    void lift(bool lifted) {
        m_lifted = lifted;
        m_effect->setBoxes(lifted ? QList<ZShadowLayer::Box>{{QRectF(rect()), 14, ZTheme::colors().e2()}}
                                  : QList<ZShadowLayer::Box>{});
        update();
    }
    bool lifted() const { return m_lifted; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // The shadow's box holds the rect from the time of the lift; without this it would keep
        // the old size.
        if (m_lifted) lift(true);
    }
    void paintEvent(QPaintEvent*) override {
        if (!m_lifted) return;
        const ZColors& c = ZTheme::colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(c.brand, ZTokens::borderWidth));
        p.setBrush(c.raised);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }

private:
    ZShadowLayer* m_effect;
    bool m_lifted = false;
};

// The line where a dragged row will land: a brand bar with a dot at its start.
class ZDropLine : public QWidget {
public:
    explicit ZDropLine(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("zDropLine"));
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ZTheme::colors().brand);
        // The dot is as wide as the widget is tall, and the bar starts at its centre: at 8 px
        // high, mid is 4 and the bar runs from 2.5 to 5.5.
        const double mid = height() / 2.0;
        p.drawEllipse(QPointF(mid, mid), mid, mid);
        p.drawRoundedRect(QRectF(mid, mid - 1.5, width() - mid, 3), 1.5, 1.5);
    }
};

}  // namespace

// ---- ZDragHandle ----

ZDragHandle::ZDragHandle(ZReorderList* list, const QString& key, const QString& label, QWidget* parent)
    : ZControl(parent), m_list(list), m_key(key), m_label(label) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(QStringLiteral("Drag ") + label);
    setCursor(Qt::OpenHandCursor);
}

void ZDragHandle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ZColors& c = ZTheme::colors();
    paintInk(p, QRectF(rect()).adjusted(4, 4, -4, -4), 10);
    // The grip: two columns of three dots.
    p.setPen(Qt::NoPen);
    p.setBrush(isPressed() ? c.brand : c.textFaint);
    const QPointF mid = QRectF(rect()).center();
    for (int col = -1; col <= 1; col += 2)
        for (int row = -1; row <= 1; ++row) p.drawEllipse(mid + QPointF(col * 3.5, row * 5.5), 1.9, 1.9);
}

void ZDragHandle::mousePressEvent(QMouseEvent* event) {
    ZControl::mousePressEvent(event);
    // A press that the base class leaves unaccepted starts no drag.
    if (!event->isAccepted()) return;
    setCursor(Qt::ClosedHandCursor);
    m_list->startDrag(m_key, mapTo(m_list, event->position().toPoint()).y());
}

void ZDragHandle::mouseMoveEvent(QMouseEvent* event) {
    if (m_list->m_dragging >= 0) {
        // The handle travels with the lifted box, so a position in its own coordinates would shift
        // as the row moves; the list's coordinates stay still.
        m_list->dragTo(mapTo(m_list, event->position().toPoint()).y());
        event->accept();
        return;
    }
    ZControl::mouseMoveEvent(event);
}

void ZDragHandle::mouseReleaseEvent(QMouseEvent* event) {
    setCursor(Qt::OpenHandCursor);
    // Read before the base handler runs, so that nothing it sets off can change whether this
    // release ends a drag.
    const bool dragging = m_list->m_dragging >= 0;
    ZControl::mouseReleaseEvent(event);
    if (dragging && event->button() == Qt::LeftButton) m_list->drop();
}

// ---- ZReorderList ----

ZReorderList::ZReorderList(QWidget* parent) : QWidget(parent), m_line(new ZDropLine(this)) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
}

void ZReorderList::addRow(const QString& key, const QString& label, QWidget* row) {
    Item item;
    item.key = key;
    item.box = new ZReorderBox(this);
    item.handle = new ZDragHandle(this, key, label, item.box);
    item.row = row;
    row->setParent(item.box);
    m_items.append(item);
    item.handle->show();
    row->show();
    item.box->show();
    // A new child stacks above its older siblings, so the drop line has to be put back on top.
    m_line->raise();
    updateGeometry();
    arrange();
}

void ZReorderList::clear() {
    for (const Item& item : std::as_const(m_items)) {
        // The box vanishes now but is deleted later, from the event loop, so clear() can be called
        // from a handler of one of the row's own widgets.
        item.box->hide();
        item.box->deleteLater();
    }
    m_items.clear();
    m_dragging = -1;
    m_line->hide();
    updateGeometry();
    update();
}

QStringList ZReorderList::keys() const {
    QStringList out;
    for (const Item& item : m_items) out << item.key;
    return out;
}

int ZReorderList::indexOf(const QString& key) const {
    for (qsizetype i = 0; i < m_items.size(); ++i)
        if (m_items[i].key == key) return int(i);
    return -1;
}

QWidget* ZReorderList::row(const QString& key) const {
    const int i = indexOf(key);
    return i < 0 ? nullptr : m_items[i].row;
}

ZDragHandle* ZReorderList::handle(const QString& key) const {
    const int i = indexOf(key);
    return i < 0 ? nullptr : m_items[i].handle;
}

void ZReorderList::moveRow(const QString& name, int to) {
    const QString key = name;  // `name` may be a row's own key, which the move shifts
    const int from = indexOf(key);
    if (from < 0 || m_items.isEmpty()) return;
    // With three rows, 5 becomes 2 and -1 becomes 0, so Alt+Up on the first row ends at the next
    // check, with no signal.
    to = std::clamp(to, 0, int(m_items.size()) - 1);
    if (to == from) return;
    m_items.move(from, to);
    // The boxes are in their new places before moved() goes out, so a listener finds keys() and
    // the layout in the new order.
    arrange();
    Haptics::selectionClick();
    emit moved(key, to);
}

int ZReorderList::rowHeight(const Item& item, int width) const {
    // The row gets what the handle leaves, at least 1 px. The 44 px minimum below also leaves room
    // for the 40 px handle.
    const int w = std::max(1, width - kReorderHandle);
    const int h = item.row->hasHeightForWidth() ? item.row->heightForWidth(w) : item.row->sizeHint().height();
    return std::max(kReorderMinRow, h);
}

int ZReorderList::heightForWidth(int width) const {
    int h = 0;
    for (const Item& item : m_items) h += rowHeight(item, width);
    return h;
}

QSize ZReorderList::sizeHint() const { return {360, heightForWidth(360)}; }

QSize ZReorderList::minimumSizeHint() const { return {160, heightForWidth(160)}; }

void ZReorderList::arrange() {
    int y = 0;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const Item& item = m_items[i];
        const int h = rowHeight(item, width());
        if (i == m_dragging) {
            // The row keeps the point where it was grabbed under the pointer: held 15 px down with
            // the pointer at 100, its top is 85. The limits keep about half of it inside the list,
            // so a 44 px row goes no higher than -22.
            const int top = std::clamp(int(std::lround(m_dragY - m_grab)), -h / 2, std::max(0, height() - h / 2));
            item.box->setGeometry(0, top, width(), h);
        } else {
            item.box->setGeometry(0, y, width(), h);
        }
        item.handle->setGeometry(0, (h - kReorderHandle) / 2, kReorderHandle, kReorderHandle);
        item.row->setGeometry(kReorderHandle, 0, std::max(1, width() - kReorderHandle), h);
        // The dragged row's height counts too, so its old slot stays open and the other rows don't
        // shift during the drag.
        y += h;
    }
    update();
}

void ZReorderList::startDrag(const QString& key, double y) {
    const int i = indexOf(key);
    if (i < 0) return;
    m_dragging = i;
    m_grab = y - m_items[i].box->y();
    m_dragY = y;
    m_drop = i;
    auto* box = static_cast<ZReorderBox*>(m_items[i].box);
    box->lift(true);
    // The order matters: the box goes above the other rows, then the line above the box.
    box->raise();
    m_line->raise();
    Haptics::selectionClick();
    // Places the drop line at once, before the pointer has moved.
    dragTo(y);
}

void ZReorderList::dragTo(double y) {
    if (m_dragging < 0) return;
    m_dragY = y;
    // The rows left in place stay where they are; the drop index counts those whose
    // middle is above the pointer, and the line goes under the last of them.
    QList<QRect> others;
    // Leaving out the dragged row makes the count below equal to its final index. With A, B and C
    // 44 px high and A dragged to y = 120, the centres of B (65) and C (109) are above the
    // pointer, so drop is 2 and move(0, 2) gives B, C, A.
    for (qsizetype i = 0; i < m_items.size(); ++i)
        if (i != m_dragging) others << m_items[i].box->geometry();
    int drop = 0;
    for (const QRect& g : std::as_const(others))
        if (g.center().y() < y) ++drop;
    // QRect's bottom() is the last pixel row inside the rect, so the edge between two rows is one
    // further down.
    const double lineY = others.isEmpty() ? 0 : drop == 0 ? others.first().top() : others[drop - 1].bottom() + 1;
    m_drop = drop;
    arrange();
    // The line is 8 px high, so starting 4 px up centres it on that edge.
    m_line->setGeometry(4, int(std::lround(lineY)) - 4, std::max(1, width() - 8), 8);
    m_line->show();
    m_line->raise();
}

void ZReorderList::drop() {
    if (m_dragging < 0) return;
    const int from = m_dragging;
    const int to = m_drop;
    auto* box = static_cast<ZReorderBox*>(m_items[from].box);
    box->lift(false);
    // Cleared before arrange(), which would otherwise keep the row at the pointer instead of in
    // its slot.
    m_dragging = -1;
    m_line->hide();
    if (to != from && to >= 0) {
        // Copied before the move, after which `from` is the index of another row.
        const QString key = m_items[from].key;
        m_items.move(from, to);
        arrange();
        emit moved(key, to);
        return;
    }
    arrange();
}

void ZReorderList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

void ZReorderList::paintEvent(QPaintEvent*) {
    if (m_items.size() < 2) return;
    QPainter p(this);
    p.setPen(QPen(ZTheme::colors().border, 1));
    for (qsizetype i = 0; i + 1 < m_items.size(); ++i) {
        // The dragged row's bottom edge travels with the pointer, so no separator is drawn from
        // it, nor at the top of its open slot: with row 2 dragged, those under rows 1 and 2 are
        // left out.
        if (i == m_dragging || i + 1 == m_dragging) continue;
        const int y = m_items[i].box->geometry().bottom();
        p.drawLine(QPointF(kReorderHandle, y + 0.5), QPointF(width(), y + 0.5));
    }
}

namespace {

bool isReorderMoveKey(const QKeyEvent* key) {
    // Arrow keys on the keypad carry KeypadModifier, which would make the exact comparison with
    // Alt fail.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    return mods == Qt::AltModifier && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down);
}

}  // namespace

bool ZReorderList::event(QEvent* event) {
    // Alt+arrows belong to the list while its rows have the focus.
    if (event->type() == QEvent::ShortcutOverride && isReorderMoveKey(static_cast<QKeyEvent*>(event))) {
        // Accepting the override makes Qt send the combination as an ordinary key press, which
        // keyPressEvent() handles, instead of firing a shortcut bound to it.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void ZReorderList::keyPressEvent(QKeyEvent* event) {
    if (isReorderMoveKey(event)) {
        // The key press arrives here from a focused child that did not take it, so the row is
        // found by asking which box holds the focus.
        QWidget* focus = window()->focusWidget();
        for (const Item& item : std::as_const(m_items)) {
            if (focus && (focus == item.box || item.box->isAncestorOf(focus))) {
                moveRow(item.key, indexOf(item.key) + (event->key() == Qt::Key_Up ? -1 : 1));
                // The loop must end here, as moveRow() has reordered the list it runs over.
                break;
            }
        }
        // Accepted even if no row moved, so that Alt+arrow at either end of the list does not go
        // on to a parent.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
