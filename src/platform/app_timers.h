#pragma once

#include "utils/clock.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QtGlobal>
#include <chrono>
#include <functional>

// The app's clock, its timers and the application's going away and coming back, made
// through one object so that tests move time by hand (they replace it in the provider
// container). Whatever is set up lives as long as its owner and runs on the owner's thread.
class AppTimers {
public:
    explicit AppTimers(Clock clock = systemClock()) : m_clock(std::move(clock)) {}
    virtual ~AppTimers() = default;

    virtual QDateTime now() const { return m_clock(); }
    // Runs fn every interval until owner is destroyed.
    virtual void every(QObject* owner, std::chrono::milliseconds interval, std::function<void()> fn);
    // Runs fn once after delay, unless owner is destroyed first.
    virtual void after(QObject* owner, std::chrono::milliseconds delay, std::function<void()> fn);
    // Runs fn each time the application becomes active again after all its windows were
    // hidden or minimised (not on every change of focus), until owner is destroyed.
    // Without a GUI application nothing ever resumes.
    virtual void onResume(QObject* owner, std::function<void()> fn);
    // Runs fn each time the application goes away: hidden, suspended, or with none of its
    // windows shown.
    virtual void onHide(QObject* owner, std::function<void()> fn);

    // A future that finishes after delay; cancelled when owner is destroyed first.
    QFuture<void> wait(QObject* owner, std::chrono::milliseconds delay);

private:
    Clock m_clock;
};

// Tells a resume from the application's states: away once its state is hidden or
// suspended, or inactive with none of its windows shown; back when it turns active after
// being away.
class ResumeDetector {
public:
    // Feeds the current state; true when this is a resume.
    bool step(Qt::ApplicationState state, bool windowShown);
    // Whether the application is away now.
    bool away() const { return m_away; }

private:
    bool m_away = false;
};
