// Continuations attached through every helper of utils/futures.h (and co_await) while pool
// threads finish their futures at that moment: each runs exactly once, on its context's thread
// (or the attaching thread), and never after its context is gone.

#include "utils/co_future.h"
#include "utils/futures.h"

#include "support/await.h"

#include <QObject>
#include <QRandomGenerator>
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kFutures = 10000;
constexpr int kContexts = 64;

class Context : public QObject {
public:
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    ~Context() override { *alive = false; }
};

struct Tally {
    std::vector<std::atomic<int>> runs = std::vector<std::atomic<int>>(kFutures);
    std::atomic<int> wrongThread{0};
    std::atomic<int> wrongValue{0};
    std::atomic<int> afterGone{0};
};

// What every continuation does: counts its run, checks its thread, its value and that its
// context still lives (no context: the attaching thread's).
struct Mark {
    Tally* tally;
    int i;
    QThread* thread;
    std::shared_ptr<std::atomic<bool>> alive;

    void operator()(int value) const {
        ++tally->runs[size_t(i)];
        if (QThread::currentThread() != thread) ++tally->wrongThread;
        if (value != i) ++tally->wrongValue;
        if (alive && !*alive) ++tally->afterGone;
    }
};

// Finishes future i on a pool thread after a moment of its own: with the value i, or failed.
std::shared_ptr<QPromise<int>> finishedSoon(int i, bool fail) {
    auto promise = startedPromise<int>();
    QThreadPool::globalInstance()->start([promise, i, fail] {
        const int spins = int(QRandomGenerator::global()->bounded(2000));
        std::atomic<int> k{0};
        while (k.fetch_add(1, std::memory_order_relaxed) < spins) {
        }
        settle(promise, [&] {
            if (fail) throw std::runtime_error(std::to_string(i));
            return i;
        });
    });
    return promise;
}

int failedValue(const std::runtime_error& e) { return std::stoi(e.what()); }

bool allFinished(const QList<QFuture<void>>& outs) {
    for (const QFuture<void>& out : outs)
        if (!out.isFinished()) return false;
    return true;
}

// Waits for the pool, then runs what is still queued on this thread (or never will run).
void drain() {
    QThreadPool::globalInstance()->waitForDone();
    spinUntil([] { return false; }, 50);
}

void expectNoneAstray(const Tally& tally) {
    EXPECT_EQ(tally.wrongThread, 0);
    EXPECT_EQ(tally.wrongValue, 0);
    EXPECT_EQ(tally.afterGone, 0);
}

// The coroutine's context is its first argument.
CoFuture<void> awaitOne(Context&, QFuture<int> future, Mark mark) {
    const int value = co_await future;
    mark(value);
}

// One helper: attaches mark to future (on context, unless the helper takes none) and gives the
// future that finishes after it (an empty one when the helper gives none).
struct Helper {
    const char* name;
    bool fails;        // its futures fail (the helper recovers)
    bool hasContext;   // false: it runs on the attaching thread
    std::function<QFuture<void>(Context*, QFuture<int>, Mark)> attach;
};

const Helper kHelpers[] = {
    {"whenDone", false, true,
     [](Context* c, QFuture<int> f, Mark m) {
         whenDone(c, f, [m](const QFuture<int>& done) { m(done.result()); });
         return QFuture<void>();
     }},
    {"whenResult", false, true,
     [](Context* c, QFuture<int> f, Mark m) {
         whenResult(c, f, m);
         return QFuture<void>();
     }},
    {"thenOn", false, true, [](Context* c, QFuture<int> f, Mark m) { return thenOn(c, f, m); }},
    {"chainOn", false, true,
     [](Context* c, QFuture<int> f, Mark m) {
         return chainOn(c, f, [m](int v) {
             m(v);
             return inBackground([] {});
         });
     }},
    {"recoverOn", true, true,
     [](Context* c, QFuture<int> f, Mark m) {
         QFuture<int> recovered = recoverOn(c, f, [m](const std::runtime_error& e) {
             m(failedValue(e));
             return 0;
         });
         return thenOn(c, recovered, [](int) {});
     }},
    {"thenHere", false, false, [](Context*, QFuture<int> f, Mark m) { return thenHere(f, m); }},
    {"chainHere", false, false,
     [](Context*, QFuture<int> f, Mark m) {
         return chainHere(f, [m](int v) {
             m(v);
             return inBackground([] {});
         });
     }},
    {"recoverHere", true, false,
     [](Context*, QFuture<int> f, Mark m) {
         QFuture<int> recovered = recoverHere(f, [m](const std::runtime_error& e) {
             m(failedValue(e));
             return 0;
         });
         return thenHere(recovered, [](int) {});
     }},
    {"co_await", false, true,
     [](Context* c, QFuture<int> f, Mark m) { return QFuture<void>(awaitOne(*c, f, m)); }},
};

class ContinuationsRunOnce : public testing::TestWithParam<Helper> {};
class ContinuationsAttachedElsewhere : public testing::TestWithParam<Helper> {};

// The helpers that take a context and may be called on another thread (a coroutine starts on
// its context's thread).
std::vector<Helper> crossThreadHelpers() {
    std::vector<Helper> out;
    for (const Helper& h : kHelpers)
        if (h.hasContext && std::string(h.name) != "co_await") out.push_back(h);
    return out;
}

std::string helperName(const testing::TestParamInfo<Helper>& info) {
    return info.param.name == std::string("co_await") ? "coAwait" : info.param.name;
}

// Attaches on this thread while the futures finish on the pool; a quarter of the contexts is
// destroyed halfway, with continuations attached to them still pending.
TEST_P(ContinuationsRunOnce, WhileThePoolFinishesTheirFutures) {
    const Helper& helper = GetParam();
    Tally tally;
    std::vector<std::unique_ptr<Context>> contexts(kContexts);
    for (auto& c : contexts) c = std::make_unique<Context>();
    std::vector<int> contextOf(kFutures);
    std::vector<std::shared_ptr<QPromise<int>>> promises;
    promises.reserve(kFutures);
    QList<QFuture<void>> outs;
    for (int i = 0; i < kFutures; ++i) {
        if (i == kFutures / 2)
            for (int k = 0; k < kContexts; k += 4) contexts[size_t(k)].reset();
        int k = i % kContexts;
        while (!contexts[size_t(k)]) k = (k + 1) % kContexts;
        contextOf[size_t(i)] = k;
        Context* context = contexts[size_t(k)].get();
        promises.push_back(finishedSoon(i, helper.fails));
        const Mark mark{&tally, i, QThread::currentThread(), helper.hasContext ? context->alive : nullptr};
        QFuture<void> out = helper.attach(context, promises.back()->future(), mark);
        if (out.isValid()) outs.append(out);
    }
    const auto ranOnce = [&](int i) { return !helper.hasContext || contexts[size_t(contextOf[size_t(i)])]; };
    ASSERT_TRUE(spinUntil([&] {
        for (int i = 0; i < kFutures; ++i)
            if (ranOnce(i) && tally.runs[size_t(i)] == 0) return false;
        return allFinished(outs);
    }));
    drain();
    for (int i = 0; i < kFutures; ++i) {
        if (ranOnce(i))
            ASSERT_EQ(tally.runs[size_t(i)], 1) << "continuation " << i;
        else
            ASSERT_LE(tally.runs[size_t(i)], 1) << "continuation " << i;
    }
    expectNoneAstray(tally);
    for (const QFuture<void>& out : outs) EXPECT_TRUE(out.isFinished());
}

// The helpers taking a context are also attached from pool threads (while the context lives),
// racing the threads that finish the futures; each continuation still runs on the context's
// thread.
TEST_P(ContinuationsAttachedElsewhere, FromPoolThreads) {
    const Helper& helper = GetParam();
    Tally tally;
    Context context;
    std::mutex lock;
    QList<QFuture<void>> outs;
    std::vector<std::shared_ptr<QPromise<int>>> promises;
    for (int i = 0; i < kFutures; ++i) promises.push_back(finishedSoon(i, helper.fails));
    QThread* here = QThread::currentThread();
    QThreadPool attaching;
    attaching.setMaxThreadCount(4);
    for (int i = 0; i < kFutures; ++i)
        attaching.start([&, i] {
            QFuture<void> out = helper.attach(&context, promises[size_t(i)]->future(), Mark{&tally, i, here, context.alive});
            const std::lock_guard<std::mutex> held(lock);
            if (out.isValid()) outs.append(out);
        });
    ASSERT_TRUE(spinUntil([&] { return attaching.activeThreadCount() == 0; }));
    attaching.waitForDone();
    ASSERT_TRUE(spinUntil([&] {
        for (int i = 0; i < kFutures; ++i)
            if (tally.runs[size_t(i)] == 0) return false;
        return allFinished(outs);
    }));
    drain();
    for (int i = 0; i < kFutures; ++i) ASSERT_EQ(tally.runs[size_t(i)], 1) << "continuation " << i;
    expectNoneAstray(tally);
}

INSTANTIATE_TEST_SUITE_P(EachHelper, ContinuationsRunOnce, testing::ValuesIn(kHelpers), helperName);
INSTANTIATE_TEST_SUITE_P(EachHelper, ContinuationsAttachedElsewhere, testing::ValuesIn(crossThreadHelpers()), helperName);

// 100 loops of 100 steps, each step's future finished on the pool: every step runs once, in
// order, on its context's thread; a loop whose context goes stops there.
TEST(RepeatWhileStress, EachStepRunsOnceWhileThePoolFinishesThem) {
    constexpr int loops = 100;
    constexpr int steps = kFutures / loops;
    Tally tally;
    std::vector<std::unique_ptr<Context>> contexts(loops);
    QList<QFuture<void>> outs;
    std::vector<int> next(loops, 0);
    for (int l = 0; l < loops; ++l) {
        contexts[size_t(l)] = std::make_unique<Context>();
        Context* context = contexts[size_t(l)].get();
        outs.append(repeatWhile(context, [&tally, &next, context, l]() -> QFuture<bool> {
            const int i = l * steps + next[size_t(l)]++;
            Mark{&tally, i, context->thread(), context->alive}(i);
            auto promise = finishedSoon(i, false);
            return thenHere(promise->future(), [i, l](int v) { return v == i && v < (l + 1) * steps - 1; });
        }));
    }
    // A quarter of the loops lose their context on the way.
    ASSERT_TRUE(spinUntil([&] { return next[0] >= steps / 2; }));
    for (int l = 0; l < loops; l += 4) contexts[size_t(l)].reset();
    ASSERT_TRUE(spinUntil([&] { return allFinished(outs); }));
    drain();
    for (int l = 0; l < loops; ++l) {
        if (contexts[size_t(l)]) {
            EXPECT_EQ(next[size_t(l)], steps) << "loop " << l;
            EXPECT_FALSE(outs[l].isCanceled());
        } else {
            EXPECT_TRUE(outs[l].isCanceled() || next[size_t(l)] == steps) << "loop " << l;
        }
        for (int s = 0; s < steps; ++s) ASSERT_EQ(tally.runs[size_t(l * steps + s)], s < next[size_t(l)] ? 1 : 0);
    }
    expectNoneAstray(tally);
}

}  // namespace
