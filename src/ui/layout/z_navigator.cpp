#include "ui/layout/z_navigator.h"

#include "ui/feedback/z_overlay.h"
#include "ui/layout/z_page.h"
#include "ui/motion/z_motion_widgets.h"
#include "utils/futures.h"

#include <QApplication>
#include <QKeySequence>
#include <QShortcut>
#include <QTimer>

namespace {

const char* const kFullscreenProperty = "zFullscreenDialog";

// The first control Tab reaches among `root` and its descendants.
QWidget* zFirstControl(QWidget* root) {
    if (!root) return nullptr;
    QList<QWidget*> candidates{root};
    candidates += root->findChildren<QWidget*>();
    for (QWidget* w : candidates)
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(root->window())) return w;
    return nullptr;
}

// Deletes a page that went once the frame showing what replaced it is out: its teardown
// (every widget of it, hidden already) does not hold back that frame. Update requests come
// at low priority; this comes after them, in the same turn of the event loop.
void zDeleteAfterFrame(QWidget* page) {
    QCoreApplication::postEvent(page, new QDeferredDeleteEvent, Qt::LowEventPriority - 1);
}

}  // namespace

ZNavigator::ZNavigator(QWidget* root, QWidget* parent) : QWidget(parent) {
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ALT | Qt::Key_Left),
                                    QKeySequence(Qt::Key_Back)}) {
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { back(); });
    }
    // A focused control that an action removed leaves the window without focus (or with
    // the window itself, where an overlay found nothing to give it back to), and the page's
    // keys (Escape above all) with nowhere to go: the page on top takes it.
    // Focus given to a control of a page under the top one (a step that ended after another
    // page was pushed) would send the keys to a page nobody sees: it goes to the top page too.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if ((now && now != window() && !underTop(now)) || m_focusQueued) return;
        m_focusQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_focusQueued = false;
            keepFocus();
        });
    });
    connect(this, &ZNavigator::stackChanged, this, &ZNavigator::popWaiting);
    if (root) setRoot(root);
}

void ZNavigator::popWhenOnTop(QWidget* page) {
    if (!page || m_popWhenOnTop.contains(page)) return;
    m_popWhenOnTop << page;
    popWaiting();
}

void ZNavigator::popWaiting() {
    // After the event: a page that goes and another that comes in one step (checkout and
    // the receipt) leave the waiting page covered.
    QTimer::singleShot(0, this, [this] {
        m_popWhenOnTop.removeAll(QPointer<QWidget>());
        QWidget* page = top();
        if (!page || !m_popWhenOnTop.contains(page) || page == root() || page == m_unrevealed) return;
        m_popWhenOnTop.removeAll(page);
        pop();
    });
}

bool ZNavigator::underTop(const QWidget* widget) const {
    for (qsizetype i = 0; i + 1 < m_entries.size(); ++i)
        if (const QWidget* page = m_entries[i].page; page && (page == widget || page->isAncestorOf(widget))) return true;
    return false;
}

void ZNavigator::keepFocus() {
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus != window() && !underTop(focus)) return;
    if (!isVisible() || !window()->isActiveWindow()) return;
    if (ZModalOverlay::top(window())) return;  // the overlay keeps its own
    QWidget* page = top();
    if (!page || page == m_unrevealed) {
        setFocus(Qt::OtherFocusReason);  // the page on its way takes it when it shows
        return;
    }
    if (!page->isVisible() || !page->isEnabled()) return;
    QWidget* target = focus && underTop(focus) ? focusTarget(page) : nullptr;
    (target ? target : page)->setFocus(Qt::OtherFocusReason);
}

ZNavigator::~ZNavigator() {
    // Focus moves while QWidget's destructor deletes the pages: this object is no navigator then.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    const QList<Entry> entries = std::exchange(m_entries, {});
    for (const Entry& e : entries) {
        if (!e.promise) continue;
        settle(e.promise, [] { return QVariant(); });
    }
}

ZNavigator* ZNavigator::of(const QWidget* widget) {
    for (QObject* o = widget ? widget->parent() : nullptr; o; o = o->parent())
        if (auto* nav = qobject_cast<ZNavigator*>(o)) return nav;
    return nullptr;
}

bool ZNavigator::isFullscreenDialog(const QWidget* page) {
    return page && page->property(kFullscreenProperty).toBool();
}

QWidget* ZNavigator::focusTarget(QWidget* page) {
    if (auto* zpage = qobject_cast<ZPage*>(page)) {
        if (QWidget* field = zpage->autofocus(); field && field->isEnabled()) return field;
        for (QWidget* part : zpage->focusOrder())
            if (QWidget* w = zFirstControl(part)) return w;
        return nullptr;
    }
    return zFirstControl(page);
}

void ZNavigator::setRoot(QWidget* root) {
    if (!m_entries.isEmpty()) {
        if (QWidget* old = m_entries.first().page) old->deleteLater();
        m_entries.removeFirst();
    }
    m_entries.prepend(Entry{root, nullptr, nullptr, {}});
    place(root);
    if (m_entries.size() == 1) {
        root->show();
    } else {
        root->hide();
    }
    emit stackChanged();
}

void ZNavigator::place(QWidget* page) {
    page->setParent(this);
    page->setGeometry(rect());
}

bool ZNavigator::canPopFrom(const QWidget* page) const {
    for (qsizetype i = 1; i < m_entries.size(); ++i)
        if (m_entries[i].page == page) return true;
    return false;
}

QFuture<QVariant> ZNavigator::push(QWidget* page, PushOptions options) {
    if (m_unrevealed) reveal(m_unrevealed);  // a page pushed a moment ago goes on screen first
    QWidget* below = top();
    Entry entry{page, QApplication::focusWidget(), startedPromise<QVariant>(), ZModalOverlay::suspendAll(window())};
    QFuture<QVariant> future = entry.promise->future();
    page->setProperty(kFullscreenProperty, options.fullscreenDialog);
    m_entries << entry;
    place(page);  // hidden until revealed, and under the transition's overlay
    m_unrevealed = page;
    QPointer<QWidget> pushed(page);
    const auto* content = dynamic_cast<const ZFirstContent*>(page);
    ZRoute::animate(page, below, ZRoute::Direction::push, {}, [this, pushed] { return reveal(pushed); },
                    content ? content->firstContent() : QFuture<void>());
    // Keys typed before the page is on screen must not reach the page below (a second
    // Enter on the control that opened it would open another).
    if (m_unrevealed == page) setFocus(Qt::OtherFocusReason);
    emit stackChanged();
    return future;
}

bool ZNavigator::reveal(QWidget* page) {
    if (!page || page != m_unrevealed) return false;
    m_unrevealed = nullptr;
    if (top() != page) return false;
    page->show();
    page->raise();
    for (ZRoute* overlay : findChildren<ZRoute*>(Qt::FindDirectChildrenOnly)) overlay->raise();
    // The transition takes a picture of the page: its layouts must be in place first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (QWidget* target = focusTarget(page)) target->setFocus(Qt::OtherFocusReason);
    if (m_entries.size() > 1)
        if (QWidget* below = m_entries[m_entries.size() - 2].page) below->hide();
    return true;
}

bool ZNavigator::pop(const QVariant& result) {
    if (!canPop()) return false;
    Entry entry = m_entries.takeLast();
    QWidget* below = top();
    QWidget* page = entry.page;
    const bool onScreen = page && page != m_unrevealed;
    if (page == m_unrevealed) m_unrevealed = nullptr;
    if (below) {
        below->setGeometry(rect());
        below->show();
    }
    if (page) {
        if (onScreen) ZRoute::animate(page, below, ZRoute::Direction::pop);
        page->hide();
        zDeleteAfterFrame(page);
    }
    ZModalOverlay::resume(entry.suspended);
    if (entry.opener && entry.opener->isVisible() && entry.opener->isEnabled())
        entry.opener->setFocus(Qt::OtherFocusReason);
    else if (QWidget* target = focusTarget(below))
        target->setFocus(Qt::OtherFocusReason);
    settle(entry.promise, [&] { return result; });
    emit stackChanged();
    return true;
}

void ZNavigator::back() {
    if (canPop()) {
        maybePop();
        return;
    }
    if (auto* handler = dynamic_cast<ZRootBack*>(root())) handler->rootBack();
}

QFuture<bool> ZNavigator::maybePop() {
    if (!canPop() || m_asking) return readyFuture(false);
    QPointer<QWidget> page = top();
    // A page's back result is read when it goes, after its guard agreed.
    const auto backResult = [](QWidget* page) {
        auto* zpage = qobject_cast<ZPage*>(page);
        return zpage ? zpage->backResult() : QVariant();
    };
    auto* guard = dynamic_cast<ZPopGuard*>(page.data());
    if (!guard) return readyFuture(pop(backResult(page)));
    m_asking = true;
    return thenOn(this, guard->mayPop(), [this, page, backResult](QFuture<bool> asked) {
        m_asking = false;
        const bool may = valueOf(asked).value_or(false);
        return may && page && top() == page && pop(backResult(page));
    });
}

void ZNavigator::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    for (const Entry& e : m_entries)
        if (e.page) e.page->setGeometry(rect());
}
