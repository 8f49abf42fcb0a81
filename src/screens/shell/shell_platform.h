#pragma once

#include "providers/provider_container.h"

#include <QDateTime>
#include <QObject>
#include <chrono>
#include <functional>

// What the shell asks of the platform and of time: the present instant, a one-off
// delay and closing the application. Tests replace it to move time by hand and to see
// the app asked to close without closing the test program.
class ShellPlatform {
public:
    virtual ~ShellPlatform() = default;

    virtual QDateTime now() const { return QDateTime::currentDateTime(); }
    // Runs fn once after `delay`, only while `owner` lives.
    virtual void after(QObject* owner, std::chrono::milliseconds delay, std::function<void()> fn);
    // Ends the application (the second back press on Home, back on the update gate).
    virtual void quit();
};

extern const Provider<ShellPlatform> shellPlatformProvider;
