#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QTimer>
#include <functional>
#include <stdexcept>
#include <string>

// The limit of a wait for something that is bound to happen: it only ends a wait that
// hangs, so it is minutes, as a machine running many test programs at once on two cores
// takes its time. A wait that checks that something does not happen keeps its own.
constexpr int kHungWaitMs = 180000;

// Runs the event loop until cond() holds; false when the time-out came first. Between
// events it sleeps, waking every few milliseconds to look again, as cond() may turn on
// another thread without an event here.
inline bool spinUntil(const std::function<bool()>& cond, int timeoutMs = kHungWaitMs) {
    QDeadlineTimer deadline(timeoutMs);
    QTimer wake;
    wake.start(2);
    QEventLoop loop;
    while (!cond()) {
        if (deadline.hasExpired()) return false;
        loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs the event loop until the future finishes; false when the time-out came first.
// The loop sleeps until an event comes (the future's end among them) rather than
// polling, so replies of the stand-in, which answers on this thread, and results of
// worker threads are taken at once.
template <class T>
bool finishWithin(const QFuture<T>& future, int timeoutMs) {
    if (!future.isFinished()) {
        QEventLoop loop;
        QFutureWatcher<T> watcher;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        watcher.setFuture(future);  // a future finished meanwhile still sends finished
        loop.exec();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return future.isFinished();
}

// Runs the event loop until the future finishes, then gives its result (rethrowing its
// failure). Continuations that land on this thread run meanwhile.
template <class T>
T awaitFuture(QFuture<T> future, int timeoutMs = kHungWaitMs) {
    if (!finishWithin(future, timeoutMs))
        throw std::runtime_error("the future did not finish within " + std::to_string(timeoutMs) + " ms");
    if constexpr (std::is_void_v<T>)
        future.waitForFinished();
    else
        return future.result();
}
