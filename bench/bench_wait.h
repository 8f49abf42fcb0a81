#pragma once

#include "bench_main.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QProcess>

#include <stdexcept>
#include <string>
#include <type_traits>

// How long a benchmark waits for what may never come (a future, a paint, a child process)
// before it fails, naming the wait: a minute in a smoke run, ten otherwise.
inline int benchWaitLimitMs() { return zarvel_bench::smoke() ? 60000 : 600000; }

// Runs the event loop until the future finishes (benchWaitLimitMs() unless told) and gives its result.
template <class T>
T benchWait(QFuture<T> f, int deadlineMs = benchWaitLimitMs()) {
    QDeadlineTimer deadline(deadlineMs);
    while (!f.isFinished()) {
        if (deadline.hasExpired())
            throw std::runtime_error("a wait for its work did not end in " + std::to_string(deadlineMs / 1000) + " s");
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    if constexpr (std::is_void_v<T>)
        f.waitForFinished();
    else
        return f.result();
}

// Waits for a child process (benchWaitLimitMs() at most) and throws, naming it, when it did
// not end well: one that never ends is killed.
inline void benchAwaitChild(QProcess& child, const std::string& what) {
    if (!child.waitForFinished(benchWaitLimitMs()) && child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished();
        throw std::runtime_error("the " + what + " did not end in " + std::to_string(benchWaitLimitMs() / 1000) + " s");
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        throw std::runtime_error("the " + what + " failed: " + child.readAllStandardError().toStdString());
}
