#pragma once

#include "bench_main.h"
#include "bench_wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QThread>
#include <QWidget>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

// Runs the event loop until `done` holds. A wait that does not end (what it waits for never
// comes) throws after benchWaitLimitMs().
template <class F>
void spinUntil(F done) {
    const int limitS = benchWaitLimitMs() / 1000;
    const QDeadlineTimer deadline(limitS * 1000);
    while (!done()) {
        if (deadline.hasExpired())
            throw std::runtime_error("what the benchmark waited for did not come within " + std::to_string(limitS) + " s");
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!done()) QThread::usleep(50);
    }
}

// Sets `done` at the first paint of a widget that `counts`: what a window shows, painted
// through its backing store. `frameOut` is set, and `frameOutAt` taken, when the window's
// update that made that paint has ended (its frame painted and flushed), before anything
// queued behind it.
class AreaPainted : public QObject {
public:
    bool done = false;
    bool frameOut = false;
    std::chrono::steady_clock::time_point frameOutAt;
    void arm(std::function<bool(QWidget*)> counts) {
        m_counts = std::move(counts);
        done = false;
        frameOut = false;
        QCoreApplication::instance()->installEventFilter(this);
    }
    // A paint inside `area` (the widget or any of its children) once `ready` holds.
    void arm(QWidget* area, std::function<bool()> ready) {
        arm([area, ready = std::move(ready)](QWidget* w) { return (w == area || area->isAncestorOf(w)) && ready(); });
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::UpdateRequest && o->isWidgetType() && !m_inUpdate) {
            // The window's update handled here, to see when it ends.
            m_inUpdate = true;
            QCoreApplication::sendEvent(o, e);
            m_inUpdate = false;
            if (done && !frameOut) {
                frameOutAt = std::chrono::steady_clock::now();
                frameOut = true;
                QCoreApplication::instance()->removeEventFilter(this);
            }
            return true;
        }
        if (!done && e->type() == QEvent::Paint && o->isWidgetType() && m_counts(static_cast<QWidget*>(o))) {
            done = true;
            if (!m_inUpdate) {  // painted outside a window's update (a repaint): out as it starts
                frameOutAt = std::chrono::steady_clock::now();
                frameOut = true;
                QCoreApplication::instance()->removeEventFilter(this);
            }
        }
        return false;
    }
    // Runs the event loop until the paint has come and its turn has ended (the frame flushed).
    void wait() { spinUntil([this] { return done; }); }

private:
    std::function<bool(QWidget*)> m_counts;
    bool m_inUpdate = false;
};
