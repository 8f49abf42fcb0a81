/*
 * Exercises helpers that attach work to a QFuture: running a function on a context object's
 * thread, unwrapping futures it returns, turning failures into values, looping over asynchronous
 * steps and awaiting an outcome in a coroutine. The cases follow one path: a source future is
 * finished by hand, by a pool task or beforehand, a continuation is attached, and the test thread
 * waits with awaitFuture or finishWithin before it looks at the outcome. A value, an exception and
 * a cancellation are separate outcomes and are checked separately. Lambdas record in captured
 * locals whether, where and how often they ran, so those locals must outlive the wait.
 */
#include "utils/futures.h"

#include "utils/co_future.h"

#include "support/await.h"

#include <QList>
#include <QObject>
#include <QPromise>
#include <QThread>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <atomic>
#include <memory>
#include <optional>
#include <functional>
#include <stdexcept>

namespace {

// A future whose end the test decides by hand. The promise is declared before the future because
// members are built in that order and the future is taken from the promise. QPromise cannot be
// copied, so a Pending is handed around by reference.
struct Pending {
    QPromise<int> promise;
    QFuture<int> future;
    Pending() : future(promise.future()) { promise.start(); }
    // The result goes in before finish(), since a finished promise takes no more results. It is
    // finish() that lets continuations go on.
    void give(int v) {
        promise.addResult(v);
        promise.finish();
    }
};

TEST(ThenOn, PassesValuesFailuresAndCancellationsAlong) {
    QObject context;
    {
        Pending p;
        // Both links are attached while the source is still pending, so the value has to travel
        // through two continuations: 21 becomes 42, then the text "42".
        QFuture<int> doubled = thenOn(&context, p.future, [](int v) { return v * 2; });
        QFuture<QString> chained = thenOn(&context, doubled, [](int v) { return QString::number(v); });
        p.give(21);
        EXPECT_EQ(awaitFuture(chained), QStringLiteral("42"));
    }
    {
        bool ran = false;
        QFuture<int> failed = failedFuture<int>(std::make_exception_ptr(std::runtime_error("no stock")));
        QFuture<int> next = thenOn(&context, failed, [&](int v) {
            ran = true;
            return v;
        });
        // finishWithin waits without reading the result, so the stored exception does not surface
        // before ran has been checked. waitForFinished() then rethrows it.
        EXPECT_TRUE(finishWithin(next, kHungWaitMs));
        EXPECT_FALSE(ran);
        EXPECT_THROW(next.waitForFinished(), std::runtime_error);
    }
    {
        // A function that takes the QFuture instead of its value is called for a failure too. The
        // future it gets has already finished, so waitForFinished() does not block there; it
        // rethrows, and the catch turns the failure into -1.
        QFuture<int> handled = thenOn(&context, failedFuture<int>(std::make_exception_ptr(std::runtime_error("x"))),
                                      [](QFuture<int> done) {
                                          try {
                                              done.waitForFinished();
                                          } catch (const std::runtime_error&) {
                                              return -1;
                                          }
                                          return done.result();
                                      });
        EXPECT_EQ(awaitFuture(handled), -1);
    }
    {
        Pending p;
        bool ran = false;
        QFuture<void> next = thenOn(&context, p.future, [&](int) { ran = true; });
        // cancel() marks the future but does not finish it. The promise must still call finish()
        // before next can end, as cancelled and without running the function.
        p.future.cancel();
        p.promise.finish();
        EXPECT_TRUE(finishWithin(next, kHungWaitMs));
        EXPECT_TRUE(next.isCanceled());
        EXPECT_FALSE(ran);
    }
    {
        // A value type that could also be made from a QFuture (json, as a list) gets the value.
        const nlohmann::ordered_json doc{{"items", 2}};
        QFuture<int> items = thenOn(&context, readyFuture(doc),
                                    [](const nlohmann::ordered_json& j) { return j.value("items", -1); });
        EXPECT_EQ(awaitFuture(items), 2);
    }
    {
        // A continuation returning a future gives it as the value; chainOn is the one to unwrap it.
        Pending inner;
        // The two awaits peel one layer each: the first gives the inner QFuture<int>, the second
        // its value 7.
        QFuture<QFuture<int>> outer = thenOn(&context, readyFuture(), [&] { return inner.future; });
        inner.give(7);
        EXPECT_EQ(awaitFuture(awaitFuture(outer)), 7);
    }
}

TEST(ThenOn, CancelsItsFutureWhenTheContextGoesFirst) {
    Pending p;
    bool ran = false;
    auto context = std::make_unique<QObject>();
    QFuture<int> next = thenOn(context.get(), p.future, [&](int v) {
        ran = true;
        return v;
    });
    // Destroying the context has to finish next at once: the checks follow with no event
    // processing in between. The value given afterwards comes too late, and processEvents() gives
    // a wrongly queued call its chance to run before ran is checked.
    context.reset();
    EXPECT_TRUE(next.isFinished());
    EXPECT_TRUE(next.isCanceled());
    p.give(1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

TEST(ChainOn, ContinuesWithTheInnerFutureOnTheContextThread) {
    QObject context;
    const auto fail = [] { return failedFuture<int>(std::make_exception_ptr(std::runtime_error("no stock"))); };
    // A future that holds the result 0 and is cancelled afterwards, which lets the case below tell
    // a passed-on cancellation from a passed-on value.
    const auto cancelled = [] {
        QFuture<int> f = readyFuture(0);
        f.cancel();
        return f;
    };
    {
        // The inner future finishes on a pool thread; fn and the result come back here.
        QThread* ran = nullptr;
        QFuture<int> out = chainOn(&context, inBackground([] { return 20; }), [&](int v) {
            ran = QThread::currentThread();
            return inBackground([v] { return v + 1; });
        });
        EXPECT_EQ(awaitFuture(out), 21);
        EXPECT_EQ(ran, context.thread());
    }
    {
        bool ran = false;
        // The outer future has already failed, so fn, which wants a value, is skipped and out
        // takes over the outer exception.
        QFuture<int> out = chainOn(&context, fail(), [&](int v) {
            ran = true;
            return readyFuture(v);
        });
        EXPECT_TRUE(finishWithin(out, kHungWaitMs));
        EXPECT_FALSE(ran);
        EXPECT_THROW(out.waitForFinished(), std::runtime_error);
    }
    {
        // Here the outer future is fine and fn itself hands back a failed future; the inner
        // failure must become that of out.
        QFuture<int> out = chainOn(&context, readyFuture(), fail);
        EXPECT_TRUE(finishWithin(out, kHungWaitMs));
        EXPECT_THROW(out.waitForFinished(), std::runtime_error);
    }
    {
        QFuture<int> out = chainOn(&context, readyFuture(), cancelled);
        EXPECT_TRUE(finishWithin(out, kHungWaitMs));
        EXPECT_TRUE(out.isCanceled());
        // The inner future held a 0 before it was cancelled. That value must not leak into out.
        EXPECT_EQ(out.resultCount(), 0);
    }
    {
        // A fn taking the future sees the failure and can recover from it.
        QFuture<int> out = chainOn(&context, fail(), [](QFuture<int> done) {
            try {
                done.waitForFinished();
            } catch (const std::runtime_error&) {
                // Both return statements must have the type QFuture<int>, because the lambda's
                // return type is deduced from them.
                return inBackground([] { return -1; });
            }
            return readyFuture(done.result());
        });
        EXPECT_EQ(awaitFuture(out), -1);
    }
    {
        QFuture<void> out = chainOn(&context, readyFuture(), [] { return inBackground([] {}); });
        EXPECT_TRUE(finishWithin(out, kHungWaitMs));
        EXPECT_FALSE(out.isCanceled());
    }
}

TEST(ChainOn, CancelsItsFutureWhenTheContextGoesFirst) {
    Pending inner;
    auto context = std::make_unique<QObject>();
    QFuture<int> out = chainOn(context.get(), readyFuture(), [&] { return inner.future; });
    QCoreApplication::processEvents();  // fn runs; the inner future is still pending
    // fn has already returned its future, so out now hangs on inner alone. Losing the context must
    // still end it right away, and finishing inner later must do no harm to the settled out.
    context.reset();
    EXPECT_TRUE(out.isFinished());
    EXPECT_TRUE(out.isCanceled());
    inner.give(1);
}

TEST(ChainOn, EachStepRunsOnceWhileBackgroundTasksFinishAsItAttaches) {
    // Outer and inner futures finish on pool threads while the chain is being built and
    // continued here: every fn runs exactly once and every value arrives.
    QObject context;
    std::atomic<int> runs{0};
    QList<QFuture<int>> outs;
    // Awaiting starts after the whole batch is attached, so a pool task may finish before, during
    // or after its attachment. Many rounds make these timings likely to occur.
    for (int i = 0; i < 2000; ++i) {
        outs.append(chainOn(&context, inBackground([i] { return i; }), [&runs](int v) {
            ++runs;
            return inBackground([v] { return v * 2; });
        }));
    }
    // Results are matched by position, whatever order the tasks finished in: outs[3] must give 3 *
    // 2 = 6.
    for (int i = 0; i < outs.size(); ++i) ASSERT_EQ(awaitFuture(outs[i]), i * 2);
    // The values alone would not reveal an fn that ran twice; the count would then exceed 2000.
    EXPECT_EQ(runs.load(), outs.size());
}

TEST(ThenHere, RunsOnTheThreadThatAttachedItOrOnTheApplicationsWhenThatRunsNoLoop) {
    // A thread running an event loop keeps its continuations.
    QThread worker;
    worker.start();
    QObject onWorker;
    onWorker.moveToThread(&worker);
    QThread* ran = nullptr;
    // thenOn carries the lambda to the worker, so thenHere is called on that thread and must keep
    // its continuation there. The lambda returns a future, hence the nested type and the two
    // awaits; the value is 1 + 1 = 2.
    QFuture<QFuture<int>> attached = thenOn(&onWorker, readyFuture(), [&] {
        return thenHere(inBackground([] { return 1; }), [&](int v) {
            ran = QThread::currentThread();
            return v + 1;
        });
    });
    EXPECT_EQ(awaitFuture(awaitFuture(attached)), 2);
    EXPECT_EQ(ran, &worker);
    // A pool thread runs none: its continuation runs on the application's thread.
    QFuture<QFuture<int>> fromPool = inBackground([&] {
        return thenHere(readyFuture(2), [&](int v) {
            ran = QThread::currentThread();
            return v + 1;
        });
    });
    EXPECT_EQ(awaitFuture(awaitFuture(fromPool)), 3);
    EXPECT_EQ(ran, QCoreApplication::instance()->thread());
    // The thread must have stopped before the locals go out of scope, because destroying a running
    // QThread aborts the program.
    worker.quit();
    worker.wait();
}

TEST(Settle, GivesTheValueOrTheFailureOnceAndSkipsASettledPromise) {
    auto promise = startedPromise<int>();
    int runs = 0;
    settle(promise, [&] {
        ++runs;
        return 4;
    });
    // The promise is already settled with 4, so this function must not even be called: runs stays
    // 1 and the 5 never appears.
    settle(promise, [&] {
        ++runs;
        return 5;
    });
    EXPECT_EQ(awaitFuture(promise->future()), 4);
    EXPECT_EQ(runs, 1);
    auto failing = startedPromise<void>();
    try {
        throw std::runtime_error("disk full");
    } catch (...) {
        // The bare throw rethrows the exception being handled, so it works only inside a catch
        // block. settle has to catch it and store it in the promise.
        settle(failing, []() -> void { throw; });
    }
    EXPECT_THROW(awaitFuture(failing->future()), std::runtime_error);
}

TEST(RecoverOn, TurnsTheFailureItTakesIntoAValueAndPassesOthersOn) {
    QObject context;
    // The auto parameter keeps the concrete exception type. Taking a base class by value would
    // slice the error, and handlers could no longer tell the types apart.
    const auto fail = [](auto error) { return failedFuture<int>(std::make_exception_ptr(error)); };
    const auto onRange = [](const std::out_of_range&) { return -1; };
    EXPECT_EQ(awaitFuture(recoverOn(&context, fail(std::out_of_range("x")), onRange)), -1);
    // The handler's parameter type picks the failures it takes. invalid_argument is no
    // out_of_range, so it passes through, while the handler without a parameter below takes it and
    // gives -2.
    EXPECT_THROW(awaitFuture(recoverOn(&context, fail(std::invalid_argument("y")), onRange)), std::invalid_argument);
    EXPECT_EQ(awaitFuture(recoverOn(&context, fail(std::invalid_argument("y")), [] { return -2; })), -2);
    EXPECT_EQ(awaitFuture(recoverOn(&context, readyFuture(3), onRange)), 3);
    // A handler that throws fails the future with its own error.
    QFuture<int> rethrown = recoverOn(&context, fail(std::out_of_range("x")),
                                      [](const std::out_of_range&) -> int { throw std::logic_error("mapped"); });
    EXPECT_THROW(awaitFuture(rethrown), std::logic_error);
}

// A coroutine that reads the outcome itself: what errorOf found once settledOf let it go on.
CoFuture<QString> outcomeOf(QObject& context, QFuture<int> future) {
    // Awaiting settled rather than future keeps a failure from being thrown at the co_await. A
    // cancellation ends the coroutine there, and the lines below do not run.
    QFuture<void> settled = settledOf(future);
    co_await settled;
    if (const std::exception_ptr error = errorOf(future)) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            co_return QStringLiteral("failed: ") + QString::fromUtf8(e.what());
        }
    }
    co_return QString::number(future.result());
}

TEST(SettledOf, LetsACoroutineReadAFailureAndEndsItOnACancellation) {
    QObject context;
    // One way of finishing the source, paired with the text the coroutine should return for it.
    struct Case {
        std::function<void(Pending&)> finish;
        std::optional<QString> read;  // none: the coroutine is cancelled
    };
    for (const Case& c : {Case{[](Pending& p) { p.give(5); }, QStringLiteral("5")},
                          Case{[](Pending& p) {
                                   p.promise.setException(std::make_exception_ptr(std::runtime_error("disk full")));
                                   p.promise.finish();
                               },
                               QStringLiteral("failed: disk full")},
                          Case{[](Pending& p) {
                                   p.future.cancel();
                                   p.promise.finish();
                               },
                               std::nullopt}}) {
        Pending p;
        QFuture<QString> read = outcomeOf(context, p.future);
        // The coroutine was started on a pending future, and this thread finishes it. The lambda
        // holds p by reference, so the thread is waited for before p goes away.
        QThread* worker = QThread::create([&] { c.finish(p); });
        worker->start();
        ASSERT_TRUE(finishWithin(read, kHungWaitMs));
        worker->wait();
        delete worker;
        if (c.read) {
            EXPECT_EQ(read.result(), *c.read);
        } else {
            // The cancelled coroutine shows up to its reader as a CoCancelled exception.
            EXPECT_THROW(QFuture<QString>(read).waitForFinished(), CoCancelled);
        }
    }
    EXPECT_EQ(errorOf(readyFuture(1)), nullptr);
}

TEST(RepeatWhile, RunsEachStepOnceOnTheContextThreadWhileStepsFinishOnPoolThreads) {
    QObject context;
    QList<int> steps;
    bool offThread = false;
    // The list's size numbers the steps from 0. Steps 0 to 1998 yield true and step 1999 yields
    // false, which makes 2000 steps. The list has no lock and relies on the steps running on the
    // context's thread; offThread stays true once a step ran elsewhere.
    QFuture<void> loop = repeatWhile(&context, [&]() -> QFuture<bool> {
        offThread = offThread || QThread::currentThread() != context.thread();
        const int i = int(steps.size());
        steps.append(i);
        return inBackground([i] { return i < 1999; });
    });
    awaitFuture(loop);
    EXPECT_FALSE(offThread);
    ASSERT_EQ(steps.size(), 2000);
    EXPECT_EQ(steps.last(), 1999);
}

TEST(RepeatWhile, EndsWithAStepsFailureOrACancellation) {
    {
        QObject context;
        int steps = 0;
        QFuture<void> loop = repeatWhile(&context, [&]() -> QFuture<bool> {
            // Steps one and two ask for more, and the third fails on a pool thread. The count
            // staying at 3 shows that no step follows a failure.
            if (++steps == 3) return inBackground([]() -> bool { throw std::runtime_error("disk full"); });
            return inBackground([] { return true; });
        });
        EXPECT_THROW(awaitFuture(loop), std::runtime_error);
        EXPECT_EQ(steps, 3);
    }
    {
        QObject context;
        QPromise<bool> step;
        QFuture<void> loop = repeatWhile(&context, [&] { return step.future(); });
        step.start();
        step.future().cancel();
        step.finish();
        EXPECT_TRUE(finishWithin(loop, kHungWaitMs));
        EXPECT_TRUE(loop.isCanceled());
    }
    {
        // The context going first cancels the loop; the pending step finishing later calls nothing.
        QPromise<bool> step;
        step.start();
        int steps = 0;
        auto context = std::make_unique<QObject>();
        QFuture<void> loop = repeatWhile(context.get(), [&] {
            ++steps;
            return step.future();
        });
        // The first step ran inside the repeatWhile call itself, as steps is 1 although no events
        // are processed before this.
        context.reset();
        EXPECT_TRUE(loop.isFinished());
        EXPECT_TRUE(loop.isCanceled());
        // A true result would normally ask for another step; with the loop already cancelled,
        // steps must stay 1.
        step.addResult(true);
        step.finish();
        QCoreApplication::processEvents();
        EXPECT_EQ(steps, 1);
    }
}

}  // namespace
