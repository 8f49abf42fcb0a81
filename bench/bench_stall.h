#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <functional>
#include <stdexcept>

// The longest time the UI thread spent away from its event loop while it ran until
// done() held: a 1 ms timer ticks on the loop, and the widest gap between two ticks (or
// between the start and the first tick, or the last tick and the end) is the stall a
// user would feel. Beside it, the CPU time the UI thread itself used in that gap: on a
// loaded machine a gap with little of it is the thread waiting for a core, not its work.
struct UiStall {
    double ms = 0;     // wall time of the widest gap
    double cpuMs = 0;  // the UI thread's own CPU time in it
};

inline qint64 threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

inline UiStall measureStallUntil(const std::function<bool()>& done, int timeoutMs = 300000) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, lastCpu = threadCpuNs();
    qint64 worst = 0, worstCpu = 0;
    const auto gapEnds = [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        if (now - last > worst) {
            worst = now - last;
            worstCpu = cpu - lastCpu;
        }
        last = now;
        lastCpu = cpu;
    };
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, gapEnds);
    tick.start();
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) throw std::runtime_error("the screen did not finish in time");
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    gapEnds();
    return {double(worst) / 1e6, double(worstCpu) / 1e6};
}

// The stall's wall time in milliseconds.
inline double longestStallUntil(const std::function<bool()>& done, int timeoutMs = 300000) {
    return measureStallUntil(done, timeoutMs).ms;
}
