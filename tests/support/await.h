#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <functional>
#include <stdexcept>

// Runs the event loop until cond() holds; false when the time-out came first.
inline bool spinUntil(const std::function<bool()>& cond, int timeoutMs = 30000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!cond()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Runs the event loop until the future finishes, then gives its result (rethrowing its
// failure). Continuations that land on this thread run meanwhile.
template <class T>
T awaitFuture(QFuture<T> future, int timeoutMs = 30000) {
    if (!spinUntil([&] { return future.isFinished(); }, timeoutMs))
        throw std::runtime_error("the future did not finish in time");
    if constexpr (std::is_void_v<T>)
        future.waitForFinished();
    else
        return future.result();
}
