#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

// Runs the event loop a moment after the last case, as the app's loop runs until it quits:
// what the cases left to it and to Qt's network thread (a reply and its connection winding
// down) ends before the program does, and the leak check sees only what is never freed.
inline int endOfProgram(int failed) {
    QEventLoop drain;
    QTimer::singleShot(100, &drain, &QEventLoop::quit);
    drain.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return failed;
}
