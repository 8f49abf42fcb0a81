#pragma once

#include <QFuture>
#include <QList>
#include <QPointer>
#include <QPromise>
#include <QVariant>
#include <QWidget>
#include <memory>
#include <optional>

class ZModalOverlay;

// A page that may refuse to be left (unsaved input): asked before the navigator pops it
// for the back button, Escape, Alt+Left or the Back key.
class ZPopGuard {
public:
    virtual ~ZPopGuard() = default;
    // True: the page may go. May ask the user first.
    virtual QFuture<bool> mayPop() = 0;
};

// A root page that takes the back action itself when nothing is above it (the main
// screen: Home first, then leaving the app). Escape reaches it only when no text field
// has the focus.
class ZRootBack {
public:
    virtual ~ZRootBack() = default;
    virtual void rootBack() = 0;
};

// A page whose first content comes after it is made (a list's first rows, read on the
// database thread): a push takes the transition's picture of the page once that content
// is in, waiting at most ZRoute::contentWaitMs, so the page comes in with its rows rather
// than its skeleton. The page takes the keys meanwhile.
class ZFirstContent {
public:
    virtual ~ZFirstContent() = default;
    // Finishes once the first content is shown (or failed to read).
    virtual QFuture<void> firstContent() const = 0;
};

// A route's argument or result as a T: none when `value` is empty or holds another type.
template <class T>
std::optional<T> routeResult(const QVariant& value) {
    if (value.metaType() != QMetaType::fromType<T>()) return std::nullopt;
    return value.value<T>();
}

// How a page is pushed.
struct ZPushOptions {
    // A page that opens like a dialog: its app bar closes instead of going back.
    bool fullscreenDialog = false;
};

// The page stack of the main window. The root page stays; every page pushed on it gets
// a future of the value it is popped with. A pushed page takes the whole navigator and
// keeps the pages below alive; focus goes into it (its autofocus field, else its first
// control) and back to the control that opened it when it is popped. The change plays
// ZRoute's transition unless animations are off. Escape, Alt+Left and the Back key go
// through maybePop(). A page pushed while overlays (a sheet, a dialog) are open shows
// above them: they are put aside until it is popped. Destroying the navigator (closing the window) completes every
// future with an empty value.
class ZNavigator : public QWidget {
    Q_OBJECT
public:
    using PushOptions = ZPushOptions;

    explicit ZNavigator(QWidget* root = nullptr, QWidget* parent = nullptr);
    ~ZNavigator() override;

    // The navigator that holds `widget`, or null.
    static ZNavigator* of(const QWidget* widget);
    // True when `page` was pushed as a full-screen dialog.
    static bool isFullscreenDialog(const QWidget* page);
    // The control that takes focus when `page` opens: ZPage's autofocus field, else the
    // first control that Tab reaches in it.
    static QWidget* focusTarget(QWidget* page);

    void setRoot(QWidget* root);
    QWidget* root() const { return m_entries.isEmpty() ? nullptr : m_entries.first().page.data(); }
    QWidget* top() const { return m_entries.isEmpty() ? nullptr : m_entries.last().page.data(); }
    int depth() const { return int(m_entries.size()); }

    // Shows `page` on top; the future holds what pop() is given. A back step (Back,
    // Escape, Alt+Left) pops a ZPage with its backResult(), any other page with nothing.
    QFuture<QVariant> push(QWidget* page, PushOptions options = {});
    bool canPop() const { return m_entries.size() > 1; }
    // True when a back step from `page` is possible (it is above the root).
    bool canPopFrom(const QWidget* page) const;
    // Removes the top page and completes its future with `result`; false at the root.
    bool pop(const QVariant& result = {});
    // Asks the top page (ZPopGuard) and pops it when it agrees. The future says whether
    // it was popped. A request while one is being asked is ignored.
    QFuture<bool> maybePop();
    // The back action (Escape, Alt+Left, the Back key): maybePop() above the root; at the
    // root, the root's own back (ZRootBack), wherever the focus is.
    void back();
    // Pops `page` once it is on top again (a page whose work ended while others were
    // pushed over it); at once, after this event, when it is on top now.
    void popWhenOnTop(QWidget* page);

signals:
    // After a push or a pop.
    void stackChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Entry {
        QPointer<QWidget> page;
        QPointer<QWidget> opener;
        std::shared_ptr<QPromise<QVariant>> promise;
        QList<QPointer<ZModalOverlay>> suspended;  // put aside while this page shows
    };
    void place(QWidget* page);
    // Shows a pushed page once the transition's first frame is out (at once without
    // animations), gives it focus and hides the page below; false when it is no longer
    // the page waiting for that.
    bool reveal(QWidget* page);
    // Gives the top page the focus when the window has none (its focused control went) or
    // when a page under it took it.
    void keepFocus();
    // True when `widget` is in a page below the top one.
    bool underTop(const QWidget* widget) const;

    void popWaiting();

    QList<Entry> m_entries;
    QList<QPointer<QWidget>> m_popWhenOnTop;
    QPointer<QWidget> m_unrevealed;
    bool m_asking = false;
    bool m_focusQueued = false;
};
