#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <stdexcept>

// The longest time the UI thread spent away from its event loop while it ran until
// done() held: a 1 ms timer ticks on the loop, and the widest gap between two ticks (or
// between the start and the first tick, or the last tick and the end) is the stall a
// user would feel, in milliseconds.
inline double longestStallUntil(const std::function<bool()>& done, int timeoutMs = 300000) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 worst = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        last = now;
    });
    tick.start();
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) throw std::runtime_error("the screen did not finish in time");
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    worst = std::max(worst, clock.nsecsElapsed() - last);
    return double(worst) / 1e6;
}
