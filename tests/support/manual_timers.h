#pragma once

#include "platform/app_timers.h"

#include <QPointer>
#include <vector>

// Timers that fire only when the test says so: fire(interval) runs every live timer of
// that interval, resume() every live resume handler.
class ManualTimers : public AppTimers {
public:
    struct Handler {
        QPointer<QObject> owner;
        std::chrono::milliseconds interval{0};  // 0: a resume handler
        std::function<void()> fn;
    };

    void every(QObject* owner, std::chrono::milliseconds interval, std::function<void()> fn) override {
        m_handlers.push_back({owner, interval, std::move(fn)});
    }
    void onResume(QObject* owner, std::function<void()> fn) override {
        m_handlers.push_back({owner, std::chrono::milliseconds(0), std::move(fn)});
    }

    // The number of live handlers run.
    int fire(std::chrono::milliseconds interval) { return run(interval); }
    int resume() { return run(std::chrono::milliseconds(0)); }

private:
    int run(std::chrono::milliseconds interval) {
        int n = 0;
        for (const Handler& h : std::vector<Handler>(m_handlers))
            if (h.owner && h.interval == interval) {
                h.fn();
                ++n;
            }
        return n;
    }

    std::vector<Handler> m_handlers;
};
