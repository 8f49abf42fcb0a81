#include "ui/feedback/z_overlay.h"

#include "theme/z_theme.h"
#include "ui/components/z_control.h"
#include "ui/components/z_field.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>

namespace {

QList<QPointer<ZModalOverlay>>& overlayStack() {
    static QList<QPointer<ZModalOverlay>> stack;
    return stack;
}

bool insideOverlay(const QWidget* overlay, const QObject* object) {
    for (const QObject* o = object; o; o = o->parent())
        if (o == overlay) return true;
    return false;
}

// The window an object acts in: a widget's window, or the window of a shortcut's or an
// action's parent widget.
const QWidget* overlayWindowOf(QObject* object) {
    for (QObject* o = object; o; o = o->parent())
        if (auto* w = qobject_cast<QWidget*>(o)) return w->window();
    return nullptr;
}

}  // namespace

// Watches the application's input while any overlay is open.
class ZOverlayGuard : public QObject {
public:
    // The control that took the focus (a field with its label) is scrolled into the view of
    // the overlay's scroll area that holds it: Tab here moves focus without the scroll area.
    static void keepInView(const ZModalOverlay* overlay, QWidget* focused) {
        QWidget* target = focused;
        if (auto* field = qobject_cast<ZTextField*>(focused->parentWidget())) target = field;
        for (QWidget* w = target->parentWidget(); w && w != overlay; w = w->parentWidget()) {
            auto* area = qobject_cast<QScrollArea*>(w);
            if (!area || !area->widget() || !area->widget()->isAncestorOf(target)) continue;
            area->ensureWidgetVisible(target, 0, 12);
            return;
        }
    }

    static ZOverlayGuard* instance() {
        static ZOverlayGuard* guard = [] {
            auto* g = new ZOverlayGuard();
            qApp->installEventFilter(g);
            return g;
        }();
        return guard;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (overlayStack().isEmpty()) return false;
        switch (event->type()) {
        case QEvent::ShortcutOverride: {
            // Escape closes the overlay, not the page under it (a navigator pops on Escape).
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() != Qt::Key_Escape) return false;
            auto* widget = qobject_cast<QWidget*>(watched);
            ZModalOverlay* top = widget ? ZModalOverlay::top(widget->window()) : nullptr;
            if (!top || !insideOverlay(top, widget)) return false;
            event->accept();
            return true;
        }
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) return false;
            auto* widget = qobject_cast<QWidget*>(watched);
            ZModalOverlay* top = widget ? ZModalOverlay::top(widget->window()) : nullptr;
            if (!top || !insideOverlay(top, widget)) return false;
            const QList<QWidget*> stops = top->tabStops();
            if (stops.isEmpty()) return true;
            const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
            const qsizetype at = stops.indexOf(QApplication::focusWidget());
            qsizetype next = at < 0 ? (back ? stops.size() - 1 : 0) : (at + (back ? -1 : 1) + stops.size()) % stops.size();
            ZFocusVisible::setKeyboard(true);
            stops[next]->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            return true;
        }
        case QEvent::Shortcut: {
            // The page under an overlay keeps its shortcuts to itself.
            const QWidget* window = overlayWindowOf(watched);
            ZModalOverlay* top = window ? ZModalOverlay::top(window) : nullptr;
            if (!top) return false;
            if (auto* action = qobject_cast<QAction*>(watched)) {
                const QList<QObject*> owners = action->associatedObjects();
                return std::none_of(owners.begin(), owners.end(), [top](QObject* o) { return insideOverlay(top, o); });
            }
            return !insideOverlay(top, watched);
        }
        case QEvent::FocusIn: {
            auto* widget = qobject_cast<QWidget*>(watched);
            ZModalOverlay* top = widget ? ZModalOverlay::top(widget->window()) : nullptr;
            if (top && !top->isClosing() && insideOverlay(top, widget)) keepInView(top, widget);
            if (top && !top->isClosing() && !insideOverlay(top, widget)) {
                QPointer<ZModalOverlay> guard = top;
                QTimer::singleShot(0, top, [guard] {
                    if (guard && !guard->isClosing()) {
                        if (QWidget* w = guard->initialFocus()) w->setFocus(Qt::OtherFocusReason);
                    }
                });
            }
            return false;
        }
        default:
            return false;
        }
    }
};

ZModalOverlay::ZModalOverlay(QWidget* window) : QWidget(window), m_panel(new QWidget(this)) {
    ZOverlayGuard::instance();
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(window->rect());
    window->installEventFilter(this);
    connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
}

ZModalOverlay::~ZModalOverlay() {
    overlayStack().removeAll(QPointer<ZModalOverlay>(this));
    overlayStack().removeAll(QPointer<ZModalOverlay>());
}

void ZModalOverlay::open() {
    if (QWidget* focus = QApplication::focusWidget(); focus && focus->window() == window() && !insideOverlay(this, focus)) {
        m_restore = focus;
        m_restoreName = focus->objectName();
        m_hadFocus = true;
    }
    overlayStack().append(this);
    placePanel();
    raise();
    show();
    if (QWidget* w = initialFocus()) w->setFocus(Qt::OtherFocusReason);
}

ZModalOverlay* ZModalOverlay::top(const QWidget* window) {
    const auto& stack = overlayStack();
    for (qsizetype i = stack.size() - 1; i >= 0; --i)
        if (stack[i] && !stack[i]->m_closing && !stack[i]->m_suspended && stack[i]->window() == window)
            return stack[i];
    return nullptr;
}

QList<QPointer<ZModalOverlay>> ZModalOverlay::suspendAll(const QWidget* window) {
    QList<QPointer<ZModalOverlay>> out;
    for (const QPointer<ZModalOverlay>& o : overlayStack()) {
        if (!o || o->m_closing || o->m_suspended || o->window() != window) continue;
        o->m_suspended = true;
        o->hide();
        out << o;
    }
    return out;
}

void ZModalOverlay::resume(const QList<QPointer<ZModalOverlay>>& overlays) {
    for (const QPointer<ZModalOverlay>& o : overlays) {
        if (!o || o->m_closing || !o->m_suspended) continue;
        o->m_suspended = false;
        o->setGeometry(o->parentWidget()->rect());
        o->placePanel();
        o->raise();
        o->show();
    }
}

void ZModalOverlay::close() {
    if (m_closing) return;
    m_closing = true;
    overlayStack().removeAll(QPointer<ZModalOverlay>(this));
    hide();
    // Focus goes back to where it was, or to the overlay below.
    if (ZModalOverlay* below = top(window())) {
        if (QWidget* w = below->initialFocus()) w->setFocus(Qt::OtherFocusReason);
    } else if (QWidget* w = restoreTarget()) {
        w->setFocus(Qt::OtherFocusReason);
    }
    deleteLater();
}

// The widget that had the focus, or, when the page replaced it meanwhile (a row built
// again for the choice just made), the shown widget of the same name that took its place.
// A hidden widget on its way out would take the focus with it when deleted, leaving none.
QWidget* ZModalOverlay::restoreTarget() const {
    if (m_restore && m_restore->isVisible()) return m_restore;
    // The focus chain, not the children: it stays whole while the window deletes its children.
    if (!m_restoreName.isEmpty())
        for (QWidget* w = window()->nextInFocusChain(); w && w != window(); w = w->nextInFocusChain())
            if (w->objectName() == m_restoreName && w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus &&
                !insideOverlay(this, w))
                return w;
    // Nothing shown to go back to: the window keeps the keyboard, and Tab starts from it.
    return m_hadFocus && window()->isVisible() ? window() : nullptr;
}

QList<QWidget*> ZModalOverlay::tabStops() const {
    QList<QWidget*> stops;
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (!isAncestorOf(w) || !w->isVisibleTo(const_cast<ZModalOverlay*>(this)) || !w->isEnabled()) continue;
        if (!(w->focusPolicy() & Qt::TabFocus) || w->focusProxy()) continue;
        stops << w;
    }
    return stops;
}

QWidget* ZModalOverlay::initialFocus() const {
    const QList<QWidget*> stops = tabStops();
    return stops.isEmpty() ? const_cast<ZModalOverlay*>(this) : stops.first();
}

void ZModalOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ZTheme::colors().scrim);
}

void ZModalOverlay::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (!m_panel->geometry().contains(event->position().toPoint())) dismiss();
}

void ZModalOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        event->accept();
        return;
    }
    event->accept();  // nothing reaches the page below
}

bool ZModalOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        placePanel();
    }
    return QWidget::eventFilter(watched, event);
}
