#pragma once

#include <QObject>
#include <QtGlobal>
#include <chrono>
#include <functional>

// Periodic timers and the application's return to the foreground, made through one
// object so that tests can fire them by hand (they replace it in the provider container).
// Whatever is set up lives as long as its owner and runs on the owner's thread.
class AppTimers {
public:
    virtual ~AppTimers() = default;

    // Runs fn every interval until owner is destroyed.
    virtual void every(QObject* owner, std::chrono::milliseconds interval, std::function<void()> fn);
    // Runs fn each time the application becomes active again after all its windows were
    // hidden or minimised (not on every change of focus), until owner is destroyed.
    // Without a GUI application nothing ever resumes.
    virtual void onResume(QObject* owner, std::function<void()> fn);
};

// Tells a resume from the application's states: away once its state is hidden or
// suspended, or inactive with none of its windows shown; back when it turns active after
// being away.
class ResumeDetector {
public:
    // Feeds the current state; true when this is a resume.
    bool step(Qt::ApplicationState state, bool windowShown);

private:
    bool m_away = false;
};
