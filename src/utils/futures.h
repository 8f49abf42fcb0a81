#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

// A finished future holding one value. (QtFuture::makeReadyFuture takes a QList as a list of
// results, not as one value.)
template <class T>
QFuture<T> readyFuture(T value) {
    QPromise<T> promise;
    QFuture<T> future = promise.future();
    promise.start();
    promise.addResult(std::move(value));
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

// Runs fn() on the global thread pool. An exception travels through the future as it
// was thrown (QtConcurrent::run would wrap it in QUnhandledException).
template <class F>
auto inBackground(F&& fn) -> QFuture<std::invoke_result_t<std::decay_t<F>&>> {
    using R = std::invoke_result_t<std::decay_t<F>&>;
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, task = std::forward<F>(fn)]() mutable {
        try {
            if constexpr (std::is_void_v<R>)
                task();
            else
                promise->addResult(task());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

// Runs fn(future) on the context's thread once `future` has finished, only while
// `context` lives. (A continuation made with .then(context, ...) asserts in Qt 6.4 when
// its context is destroyed first, as a page can be while a dialog or reply is pending.)
template <class T, class F>
void whenDone(QObject* context, QFuture<T> future, F&& fn) {
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [watcher, fn = std::forward<F>(fn)]() mutable {
                         watcher->deleteLater();
                         fn(watcher->future());
                     });
    watcher->setFuture(future);
}

// The same with the future's value; a failed or cancelled future calls nothing.
template <class T, class F>
void whenResult(QObject* context, QFuture<T> future, F&& fn) {
    whenDone(context, std::move(future), [fn = std::forward<F>(fn)](const QFuture<T>& done) mutable {
        if (done.isCanceled() || done.resultCount() == 0) return;
        std::optional<T> value;
        try {
            value.emplace(done.result());
        } catch (...) {
            return;
        }
        fn(*value);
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
        // A watcher, not .then(context, ...): the step's future may finish on another thread
        // as this attaches (see chainOn).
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

}  // namespace FutureChain

namespace FutureChain {

template <class>
struct Value;
template <class U>
struct Value<QFuture<U>> {
    using type = U;
};

// Finishes promise as `done` finished: its results, its failure or its cancellation.
template <class U>
void settle(QPromise<U>& promise, QFuture<U> done) {
    try {
        done.waitForFinished();  // rethrows the failure
        if (done.isCanceled())
            promise.future().cancel();
        else if constexpr (!std::is_void_v<U>)
            for (const U& value : done.results()) promise.addResult(value);
    } catch (...) {
        promise.setException(std::current_exception());
    }
    promise.finish();
}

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

}  // namespace FutureChain

// QFuture::then(context, fn).unwrap() for a fn that returns a future, built on watchers alone:
// both futures are awaited on the context's thread and the returned future finishes there.
// A Qt 6.4 continuation attached while another thread finishes its future can run twice
// (setContinuation runs it and stores it again, and the finishing thread's runContinuation
// runs it once more on a moved-from promise), which crashes; .unwrap() attaches one to the
// inner future, typically a background task. Failure and cancellation pass as with thenOn.
template <class T, class F>
auto chainOn(QObject* context, QFuture<T> future, F&& fn) -> FutureChain::Result<T, std::decay_t<F>> {
    using Inner = FutureChain::Result<T, std::decay_t<F>>;
    using U = typename FutureChain::Value<Inner>::type;
    auto promise = std::make_shared<QPromise<U>>();
    QFuture<U> out = promise->future();
    promise->start();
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
                          [promise](QFuture<U> finished) { FutureChain::settle(*promise, std::move(finished)); });
             });
    return out;
}

// QFuture::then(context, fn) that survives its context. fn runs on the context's thread once
// `future` has finished; a fn taking the value (or nothing) is skipped when `future` failed or
// was cancelled, and the returned future fails or is cancelled alike. When `context` is destroyed
// first, the returned future is cancelled: a .then(context, ...) asserts in Qt 6.4 then, and
// without assertions its future never finishes.
template <class T, class F>
auto thenOn(QObject* context, QFuture<T> future, F&& fn) -> QFuture<FutureChain::Result<T, std::decay_t<F>>> {
    using R = FutureChain::Result<T, std::decay_t<F>>;
    // Dropped unfinished (its context gone), a QPromise cancels and finishes its future.
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> out = promise->future();
    promise->start();
    whenDone(context, std::move(future), [promise, fn = std::forward<F>(fn)](QFuture<T> done) mutable {
        if (FutureChain::passedOn<T, std::decay_t<F>>(*promise, done)) return;
        try {
            if constexpr (std::is_void_v<R>)
                FutureChain::call<T>(fn, done);
            else
                promise->addResult(FutureChain::call<T>(fn, done));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return out;
}
