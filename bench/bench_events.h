#pragma once

#include <QCoreApplication>
#include <QThread>

// Runs the event loop until `done` holds.
template <class F>
void spinUntil(F done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!done()) QThread::usleep(50);
    }
}
