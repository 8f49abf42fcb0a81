#pragma once

#include "platform/app_timers.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFuture>
#include <QPointer>
#include <algorithm>
#include <optional>
#include <vector>

// Time that moves only when the test says so. now() starts at a fixed instant; advance()
// moves it, running every timer that falls due on the way in order of time; fire(interval)
// runs every live periodic timer of that interval at once, resume() and hide() every live
// lifecycle handler.
class ManualTimers : public AppTimers {
public:
    enum class Kind { every, after, resume, hide };
    struct Handler {
        QPointer<QObject> owner;
        Kind kind = Kind::after;
        std::chrono::milliseconds interval{0};
        qint64 dueMs = 0;  // every and after: the moment it runs next
        std::function<void()> fn;
        bool done = false;
    };

    explicit ManualTimers(QDateTime start = QDateTime(QDate(2025, 1, 15), QTime(10, 0), Qt::LocalTime))
        : m_start(std::move(start)) {}

    QDateTime now() const override { return m_start.addMSecs(m_nowMs); }
    qint64 elapsedMs() const { return m_nowMs; }

    void every(QObject* owner, std::chrono::milliseconds interval, std::function<void()> fn) override {
        m_handlers.push_back({owner, Kind::every, interval, m_nowMs + interval.count(), std::move(fn)});
    }
    void after(QObject* owner, std::chrono::milliseconds delay, std::function<void()> fn) override {
        m_handlers.push_back({owner, Kind::after, delay, m_nowMs + delay.count(), std::move(fn)});
    }
    void onResume(QObject* owner, std::function<void()> fn) override {
        m_handlers.push_back({owner, Kind::resume, {}, 0, std::move(fn)});
    }
    void onHide(QObject* owner, std::function<void()> fn) override {
        m_handlers.push_back({owner, Kind::hide, {}, 0, std::move(fn)});
    }

    // The number of live handlers run.
    int fire(std::chrono::milliseconds interval) {
        return run([&](const Handler& h) { return h.kind == Kind::every && h.interval == interval; });
    }
    int resume() {
        return run([](const Handler& h) { return h.kind == Kind::resume; });
    }
    int hide() {
        return run([](const Handler& h) { return h.kind == Kind::hide; });
    }
    // Live periodic timers of that interval.
    int running(std::chrono::milliseconds interval) const {
        return int(std::count_if(m_handlers.begin(), m_handlers.end(), [&](const Handler& h) {
            return h.owner && !h.done && h.kind == Kind::every && h.interval == interval;
        }));
    }

    // Moves time by d, running the timers due on the way in order, and the events they post.
    void advance(std::chrono::milliseconds d) {
        const qint64 end = m_nowMs + d.count();
        while (true) {
            settle();
            purge();
            const std::optional<size_t> next = nextDue();
            if (!next || m_handlers[*next].dueMs > end) break;
            runDue(*next);
        }
        m_nowMs = end;
        settle();
    }

    // Runs events and moves time from one due timer to the next until the future finishes;
    // false when nothing is left to wait for, or after `limit` of moved time.
    template <class T>
    bool runUntil(const QFuture<T>& future, std::chrono::milliseconds limit = std::chrono::minutes(10)) {
        const qint64 end = m_nowMs + limit.count();
        while (true) {
            settle();
            purge();
            if (future.isFinished()) return true;
            const std::optional<size_t> next = nextDue();
            if (!next || m_handlers[*next].dueMs > end) return false;
            runDue(*next);
        }
    }

    // Runs posted events until none are left (futures' continuations, queued signals).
    static void settle() {
        for (int i = 0; i < 50; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }

private:
    // Lets go of what the handlers of destroyed owners hold, as a destroyed timer would.
    void purge() {
        for (Handler& h : m_handlers)
            if (!h.owner || h.done) h.fn = nullptr;
    }
    std::optional<size_t> nextDue() const {
        std::optional<size_t> best;
        for (size_t i = 0; i < m_handlers.size(); ++i) {
            const Handler& h = m_handlers[i];
            if (h.done || !h.owner || (h.kind != Kind::every && h.kind != Kind::after)) continue;
            if (!best || h.dueMs < m_handlers[*best].dueMs) best = i;
        }
        return best;
    }
    void runDue(size_t i) {
        m_nowMs = std::max(m_nowMs, m_handlers[i].dueMs);
        std::function<void()> fn = m_handlers[i].fn;
        if (m_handlers[i].kind == Kind::after)
            m_handlers[i].done = true;
        else
            m_handlers[i].dueMs += m_handlers[i].interval.count();
        fn();
    }
    template <class Pred>
    int run(Pred pred) {
        int n = 0;
        const size_t count = m_handlers.size();
        for (size_t i = 0; i < count; ++i) {
            if (!m_handlers[i].owner || m_handlers[i].done || !pred(m_handlers[i])) continue;
            std::function<void()> fn = m_handlers[i].fn;
            fn();
            ++n;
        }
        return n;
    }

    QDateTime m_start;
    qint64 m_nowMs = 0;
    std::vector<Handler> m_handlers;
};
