/*
 * Provides timers and resume or hide callbacks that end with their owner, and decides when the
 * application counts as away. A ResumeWatch turns state changes and window events into calls of
 * feed(), which passes the current state and window visibility to the watch's own ResumeDetector.
 * The detector remembers being away, so a change of focus alone triggers nothing.
 */
#include "platform/app_timers.h"

#include "utils/futures.h"

#include <QEvent>
#include <QPromise>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

namespace {

// Whether any top-level window is on screen and not minimised.
bool anyAppWindowShown() {
    const QList<QWindow*> windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.begin(), windows.end(), [](const QWindow* w) {
        // isVisible() stays true for a minimised window, hence the look at visibility().
        return w->isVisible() && w->visibility() != QWindow::Minimized && w->visibility() != QWindow::Hidden;
    });
}

// Watches the application's state and its windows' showing, hiding and minimising; calls
// fn on a resume, or on going away when `hide` is set.
class ResumeWatch : public QObject {
public:
    ResumeWatch(QGuiApplication* app, std::function<void()> fn, QObject* owner, bool hide = false)
        : QObject(owner), m_app(app), m_fn(std::move(fn)), m_hide(hide) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState) { feed(); });
        app->installEventFilter(this);
    }
    ~ResumeWatch() override { m_app->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::WindowStateChange:
        case QEvent::Hide:
        case QEvent::Show:
            // The filter runs before the window handles the event, so the windows are looked at in
            // a later event loop pass; that call is dropped if this watch goes first.
            if (watched->isWindowType()) QTimer::singleShot(0, this, [this] { feed(); });
            break;
        default:
            break;
        }
        return false;
    }

private:
    void feed() {
        // Read before step(), which may change it: a hide is the move from not away to away, so
        // further events while away call nothing.
        const bool wasAway = m_detector.away();
        const bool resumed = m_detector.step(QGuiApplication::applicationState(), anyAppWindowShown());
        if (m_hide ? !wasAway && m_detector.away() : resumed) m_fn();
    }

    QGuiApplication* m_app;
    std::function<void()> m_fn;
    bool m_hide;
    ResumeDetector m_detector;
};

}  // namespace

void AppTimers::every(QObject* owner, std::chrono::milliseconds interval, std::function<void()> fn) {
    auto* timer = new QTimer(owner);
    QObject::connect(timer, &QTimer::timeout, owner, std::move(fn));
    timer->start(interval);
}

void AppTimers::after(QObject* owner, std::chrono::milliseconds delay, std::function<void()> fn) {
    // A child of owner, so what fn holds goes with the owner.
    auto* timer = new QTimer(owner);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, fn = std::move(fn)] {
        // Deletion is only queued here; asked for before fn, so nothing touches the timer
        // afterwards, when fn may have destroyed the owner.
        timer->deleteLater();
        fn();
    });
    timer->start(delay);
}

void AppTimers::onResume(QObject* owner, std::function<void()> fn) {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) new ResumeWatch(app, std::move(fn), owner);
}

void AppTimers::onHide(QObject* owner, std::function<void()> fn) {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        new ResumeWatch(app, std::move(fn), owner, true);
}

QFuture<void> AppTimers::wait(QObject* owner, std::chrono::milliseconds delay) {
    auto promise = startedPromise<void>();
    // The callback keeps the promise alive; if the owner goes first, the promise is destroyed
    // unfinished, which cancels the future.
    after(owner, delay, [promise] { settle(promise, [] {}); });
    return promise->future();
}

bool ResumeDetector::step(Qt::ApplicationState state, bool windowShown) {
    switch (state) {
    case Qt::ApplicationSuspended:
    case Qt::ApplicationHidden:
        m_away = true;
        return false;
    case Qt::ApplicationInactive:
        // Only sets the flag: losing focus with a window still shown leaves it as it was.
        if (!windowShown) m_away = true;
        return false;
    case Qt::ApplicationActive:
        // While no window is shown the resume waits. Inactive without a window, Active without
        // one, then Active twice with one returns false, false, true, false.
        if (!m_away || !windowShown) return false;
        m_away = false;
        return true;
    }
    return false;
}
