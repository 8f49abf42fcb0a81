#pragma once

// The one way to wait in this code. Which tool for which continuation:
//
// - It touches a QObject or must run on the UI thread: thenOn, chainOn, recoverOn, whenDone
//   or whenResult, with that object as the context. The continuation runs once, on the
//   context's thread, and never after the context is gone.
// - No object at hand (a service turning a reply into a value, a step that must stay on the
//   calling thread): thenHere, chainHere, recoverHere. They run on the calling thread's event
//   loop; called on a thread that runs none (a pool worker), on the application's thread.
// - A flow of several steps: a CoFuture coroutine (utils/co_future.h). Every awaited future is
//   bound to a name first (`QFuture<X> read = store.read(); co_await read;`): GCC 12 can
//   destroy a call's temporary twice across co_await, so co_await refuses a temporary.
// - A loop of asynchronous steps: repeatWhile.
// - Work off the UI thread: inBackground (the pool), or AppDatabase::run (the database).
// - A promise that callbacks settle (a sheet's buttons, a reply, a job): startedPromise,
//   then settle(promise, fn).
// - A value or a failure at hand: readyFuture, failedFuture.
// - A finished future's outcome without a catch: valueOf, errorOf; a coroutine that reads the
//   failure itself awaits settledOf first; a start that may throw is futureFrom(fn).
//
// QFuture::then, onFailed, onCanceled and unwrap are used nowhere else. In Qt 6.4 a
// continuation attached while another thread finishes its future can run twice (setContinuation
// runs it and stores it again; the finishing thread's runContinuation runs it once more on a
// moved-from promise), and one with a context asserts when its context goes first. A raw
// `.then(fn)` is right only for a pure transform of a future the calling thread itself
// finishes; thenHere does the same wherever the future finishes. tools/async-rules (the CTest
// async_rules) refuses a raw continuation, a `make_shared<QPromise` and a co_await of a call's
// result outside the futures headers.

#include <QCoreApplication>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// A finished future holding one value. (QtFuture::makeReadyFuture takes a QList lvalue as a
// list of results, not as one value.)
template <class T>
QFuture<std::decay_t<T>> readyFuture(T&& value) {
    QPromise<std::decay_t<T>> promise;
    QFuture<std::decay_t<T>> future = promise.future();
    promise.start();
    promise.addResult(std::forward<T>(value));
    promise.finish();
    return future;
}

// A finished future without a value.
inline QFuture<void> readyFuture() {
    QPromise<void> promise;
    QFuture<void> future = promise.future();
    promise.start();
    promise.finish();
    return future;
}

// A future that has already failed with the given error.
template <class T = void>
QFuture<T> failedFuture(std::exception_ptr error) {
    QPromise<T> promise;
    QFuture<T> future = promise.future();
    promise.start();
    promise.setException(error);
    promise.finish();
    return future;
}

// A future that failed with the exception being handled (call inside a catch block).
template <class T = void>
QFuture<T> failedFuture() {
    return failedFuture<T>(std::current_exception());
}

// A started promise that the callbacks which may settle it share. Dropped unsettled (every
// callback gone), it cancels and finishes its future.
template <class T>
std::shared_ptr<QPromise<T>> startedPromise() {
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    return promise;
}

// Runs fn() and settles promise with it: adds its value (none for void), or sets the
// exception it throws; then finishes. A promise already finished is left as it is and fn is
// not run, so of two callbacks on one thread the first settles it. In a catch block,
// settle(promise, []() -> T { throw; }) passes the exception being handled on.
template <class T, class F>
void settle(QPromise<T>& promise, F&& fn) {
    if (promise.future().isFinished()) return;
    try {
        if constexpr (std::is_void_v<T>)
            std::forward<F>(fn)();
        else
            promise.addResult(std::forward<F>(fn)());
    } catch (...) {
        promise.setException(std::current_exception());
    }
    promise.finish();
}

template <class T, class F>
void settle(const std::shared_ptr<QPromise<T>>& promise, F&& fn) {
    settle(*promise, std::forward<F>(fn));
}

// Finishes promise as `done` finished: with its results, its failure or its cancellation.
template <class T>
void settleAs(QPromise<T>& promise, QFuture<T> done) {
    if (promise.future().isFinished()) return;
    try {
        done.waitForFinished();  // rethrows the failure
        if (done.isCanceled())
            promise.future().cancel();
        else if constexpr (!std::is_void_v<T>)
            for (const T& value : done.results()) promise.addResult(value);
    } catch (...) {
        promise.setException(std::current_exception());
    }
    promise.finish();
}

// Runs fn() on the global thread pool. An exception travels through the future as it
// was thrown (QtConcurrent::run would wrap it in QUnhandledException).
template <class F>
auto inBackground(F&& fn) -> QFuture<std::invoke_result_t<std::decay_t<F>&>> {
    using R = std::invoke_result_t<std::decay_t<F>&>;
    auto promise = startedPromise<R>();
    QFuture<R> future = promise->future();
    QThreadPool::globalInstance()->start(
        [promise, task = std::forward<F>(fn)]() mutable { settle(*promise, task); });
    return future;
}

// The context of the calling thread for thenHere and its kin: the application object on its
// thread and on a thread that runs no event loop (a pool worker: a continuation attached
// there would never run); on another thread running a loop, an object that goes with it.
inline QObject* threadContext() {
    QCoreApplication* app = QCoreApplication::instance();
    QThread* thread = QThread::currentThread();
    if (app && (thread == app->thread() || thread->loopLevel() == 0)) return app;
    thread_local QPointer<QObject> context;
    if (!context) {
        context = new QObject;
        QObject::connect(thread, &QThread::finished, thread, [c = context] { delete c.data(); }, Qt::DirectConnection);
    }
    return context.data();
}

// Runs fn(future) on the context's thread once `future` has finished, only while `context`
// lives. It may be called on any thread while the context lives. (A continuation made with .then(context, ...)
// asserts in Qt 6.4 when its context is destroyed first, as a page can be while a dialog or
// reply is pending.)
template <class T, class F>
void whenDone(QObject* context, QFuture<T> future, F&& fn) {
    auto attach = [future = std::move(future), fn = std::forward<F>(fn)](QObject* on) mutable {
        auto* watcher = new QFutureWatcher<T>(on);
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, fn = std::move(fn)]() mutable {
            watcher->deleteLater();
            fn(watcher->future());
        });
        watcher->setFuture(future);  // a future finished meanwhile still sends finished
    };
    if (!context || context->thread() == QThread::currentThread())
        attach(context);
    else  // the watcher is made on the context's thread; gone with the context, fn never runs
        QMetaObject::invokeMethod(context, [context, attach = std::move(attach)]() mutable { attach(context); },
                                  Qt::QueuedConnection);
}

// A finished future's value; none when it failed, was cancelled or holds none.
template <class T>
std::optional<T> valueOf(const QFuture<T>& f) {
    try {
        if (!f.isCanceled() && f.resultCount() > 0) return f.result();
    } catch (...) {
    }
    return std::nullopt;
}

// The failure a finished future holds, or none (it succeeded or was cancelled): the reader
// decides what a failure means without a catch of its own.
template <class T>
std::exception_ptr errorOf(const QFuture<T>& f) {
    try {
        QFuture<T>(f).waitForFinished();  // rethrows the failure
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// A future that finishes when `future` does and never fails: a coroutine awaits it and then
// reads `future` itself (errorOf, valueOf) rather than catch what co_await would throw. It
// is cancelled when `future` is cancelled without a failure.
template <class T>
QFuture<void> settledOf(QFuture<T> future) {
    auto promise = startedPromise<void>();
    QFuture<void> out = promise->future();
    whenDone(threadContext(), std::move(future), [promise](const QFuture<T>& done) {
        if (done.isCanceled() && !errorOf(done)) promise->future().cancel();
        promise->finish();
    });
    return out;
}

// The same with the future's value; a failed or cancelled future calls nothing.
template <class T, class F>
void whenResult(QObject* context, QFuture<T> future, F&& fn) {
    whenDone(context, std::move(future), [fn = std::forward<F>(fn)](const QFuture<T>& done) mutable {
        if (std::optional<T> value = valueOf(done)) fn(*value);
    });
}

namespace FutureLoops {

struct Loop : std::enable_shared_from_this<Loop> {
    QPointer<QObject> context;
    std::function<QFuture<bool>()> step;
    QPromise<void> promise;

    void next() {
        QFuture<bool> f;
        try {
            f = step();
        } catch (...) {
            fail(std::current_exception());
            return;
        }
        if (!context) return;  // the promise cancels itself as the loop goes
        whenDone(context.data(), std::move(f), [self = shared_from_this()](QFuture<bool> done) {
            try {
                done.waitForFinished();  // rethrows the step's failure
                if (done.resultCount() == 0) return;  // cancelled: so is the loop
                if (done.result())
                    self->next();
                else
                    self->promise.finish();
            } catch (...) {
                self->fail(std::current_exception());
            }
        });
    }
    void fail(std::exception_ptr e) {
        promise.setException(e);
        promise.finish();
    }
};

}  // namespace FutureLoops

// Runs step() on context's thread, again each time its future completes with true, until
// one completes with false. Fails with the first failure; is cancelled when context goes.
inline QFuture<void> repeatWhile(QObject* context, std::function<QFuture<bool>()> step) {
    auto loop = std::make_shared<FutureLoops::Loop>();
    loop->context = context;
    loop->step = std::move(step);
    QFuture<void> future = loop->promise.future();
    loop->promise.start();
    loop->next();
    return future;
}

namespace FutureChain {

// Whether fn takes the finished future rather than its value (or nothing). The value is
// tried first: a type such as nlohmann::json would take a QFuture too, as a list.
template <class T, class F>
constexpr bool takesFuture() {
    if constexpr (std::is_void_v<T>)
        return !std::is_invocable_v<F&>;
    else
        return !std::is_invocable_v<F&, T>;
}

// fn called as QFuture::then would: with the finished future, with its value, or with nothing.
template <class T, class F>
decltype(auto) call(F& fn, QFuture<T> done) {
    if constexpr (takesFuture<T, F>())
        return fn(done);
    else if constexpr (std::is_void_v<T>)
        return fn();
    else
        return fn(done.result());
}

template <class T, class F>
using Result = std::decay_t<decltype(call<T>(std::declval<F&>(), std::declval<QFuture<T>>()))>;

template <class>
struct Value;
template <class U>
struct Value<QFuture<U>> {
    using type = U;
};

// For a fn taking the value (or nothing): when `done` failed or was cancelled, finishes
// promise alike and gives true, so that fn is skipped. A fn taking the future always runs.
template <class T, class F, class U>
bool passedOn(QPromise<U>& promise, QFuture<T>& done) {
    if constexpr (!takesFuture<T, F>()) {
        try {
            done.waitForFinished();  // rethrows the failure
        } catch (...) {
            promise.setException(std::current_exception());
            promise.finish();
            return true;
        }
        if (done.isCanceled()) {
            promise.future().cancel();
            promise.finish();
            return true;
        }
    }
    return false;
}

// The failure type a recovering fn takes: void when it takes nothing (every failure).
template <class F>
struct Caught : Caught<decltype(&F::operator())> {};
template <class C, class R>
struct Caught<R (C::*)() const> {
    using type = void;
};
template <class C, class R>
struct Caught<R (C::*)()> {
    using type = void;
};
template <class C, class R, class A>
struct Caught<R (C::*)(A) const> {
    using type = std::remove_cvref_t<A>;
};
template <class C, class R, class A>
struct Caught<R (C::*)(A)> {
    using type = std::remove_cvref_t<A>;
};

// fn's answer to the failure `error` when fn takes its type; rethrows any other.
template <class T, class F>
T recovered(F& fn, std::exception_ptr error) {
    using E = typename Caught<F>::type;
    if constexpr (std::is_void_v<E>) {
        return fn();
    } else {
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            return fn(e);
        }
    }
}

}  // namespace FutureChain

// QFuture::then(context, fn) that survives its context. fn runs on the context's thread once
// `future` has finished, with the future, its value or nothing (as fn takes); a fn taking the
// value (or nothing) is skipped when `future` failed or was cancelled, and the returned future
// fails or is cancelled alike. When `context` is destroyed first, the returned future is
// cancelled: a .then(context, ...) asserts in Qt 6.4 then, and without assertions its future
// never finishes.
template <class T, class F>
auto thenOn(QObject* context, QFuture<T> future, F&& fn) -> QFuture<FutureChain::Result<T, std::decay_t<F>>> {
    using R = FutureChain::Result<T, std::decay_t<F>>;
    // Dropped unfinished (its context gone), a QPromise cancels and finishes its future.
    auto promise = startedPromise<R>();
    QFuture<R> out = promise->future();
    whenDone(context, std::move(future), [promise, fn = std::forward<F>(fn)](QFuture<T> done) mutable {
        if (FutureChain::passedOn<T, std::decay_t<F>>(*promise, done)) return;
        settle(*promise, [&]() -> R { return FutureChain::call<T>(fn, done); });
    });
    return out;
}

// QFuture::then(context, fn).unwrap() for a fn that returns a future, built on watchers alone:
// both futures are awaited on the context's thread and the returned future finishes there.
// (.unwrap() attaches a continuation to the inner future, typically a background task: the
// Qt 6.4 race above.) Failure and cancellation pass as with thenOn.
template <class T, class F>
auto chainOn(QObject* context, QFuture<T> future, F&& fn) -> FutureChain::Result<T, std::decay_t<F>> {
    using Inner = FutureChain::Result<T, std::decay_t<F>>;
    using U = typename FutureChain::Value<Inner>::type;
    auto promise = startedPromise<U>();
    QFuture<U> out = promise->future();
    whenDone(context, std::move(future),
             [context = QPointer<QObject>(context), promise, fn = std::forward<F>(fn)](QFuture<T> done) mutable {
                 if (FutureChain::passedOn<T, std::decay_t<F>>(*promise, done)) return;
                 Inner inner;
                 try {
                     inner = FutureChain::call<T>(fn, done);
                 } catch (...) {
                     promise->setException(std::current_exception());
                     promise->finish();
                     return;
                 }
                 if (!context) return;  // the promise cancels itself as it goes
                 whenDone(context.data(), std::move(inner),
                          [promise](QFuture<U> finished) { settleAs(*promise, std::move(finished)); });
             });
    return out;
}

// QFuture::onFailed(context, fn) that survives its context. The value of `future` passes
// through; a failure of the type fn takes (any failure when fn takes nothing) becomes fn's
// value on the context's thread, or the failure fn throws; other failures and a
// cancellation pass on.
template <class T, class F>
QFuture<T> recoverOn(QObject* context, QFuture<T> future, F&& fn) {
    auto promise = startedPromise<T>();
    QFuture<T> out = promise->future();
    whenDone(context, std::move(future), [promise, fn = std::forward<F>(fn)](QFuture<T> done) mutable {
        try {
            done.waitForFinished();  // rethrows the failure
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            settle(*promise, [&]() -> T { return FutureChain::recovered<T>(fn, error); });
            return;
        }
        settleAs(*promise, std::move(done));
    });
    return out;
}

// thenOn, chainOn and recoverOn on the calling thread (threadContext), for code that holds
// no QObject: a service turning a reply into a value, a step that must stay on this thread.
template <class T, class F>
auto thenHere(QFuture<T> future, F&& fn) {
    return thenOn(threadContext(), std::move(future), std::forward<F>(fn));
}

template <class T, class F>
auto chainHere(QFuture<T> future, F&& fn) {
    return chainOn(threadContext(), std::move(future), std::forward<F>(fn));
}

template <class T, class F>
QFuture<T> recoverHere(QFuture<T> future, F&& fn) {
    return recoverOn(threadContext(), std::move(future), std::forward<F>(fn));
}

// fn()'s future, or a failed future holding what fn threw before it gave one: a caller that
// starts work through a callback treats a start that throws as a failed run.
template <class F>
auto futureFrom(F&& fn) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    try {
        return fn();
    } catch (...) {
        return failedFuture<typename FutureChain::Value<R>::type>(std::current_exception());
    }
}
