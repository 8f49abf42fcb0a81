#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>

#include <stdexcept>
#include <string>
#include <type_traits>

// Runs the event loop until the future finishes (60 s unless told) and gives its result.
template <class T>
T benchWait(QFuture<T> f, int deadlineMs = 60000) {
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
