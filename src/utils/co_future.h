#pragma once

// Coroutines that give a QFuture. A function returning CoFuture<T> may co_await any
// QFuture<U> (or CoFuture<U>); it resumes on the thread of its context object, which is
// the first argument when that is a QObject (pointer or reference), or the object a member
// coroutine runs on. When the context is destroyed while the coroutine waits, the
// coroutine's frame is destroyed with it: its locals' destructors run (so scopes can end
// what they started) and its future is cancelled.
//
// A co_await of a cancelled future throws CoCancelled; a failed future rethrows its error.
// Only a named future is awaited (see await_transform); utils/futures.h says when to use
// a coroutine rather than its helpers.

#include <QFuture>
#include <QFutureWatcher>
#include <QPromise>
#include <coroutine>
#include <exception>
#include <type_traits>
#include <utility>

class CoCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "The operation was cancelled."; }
};

template <class T = void>
class CoFuture;

namespace co_future_detail {

template <class A>
QObject* contextOf(A& arg) {
    using Plain = std::remove_cvref_t<A>;
    if constexpr (std::is_pointer_v<Plain> && std::is_base_of_v<QObject, std::remove_pointer_t<Plain>>)
        return arg;
    else if constexpr (std::is_base_of_v<QObject, Plain>)
        return &arg;
    else
        return nullptr;
}

// Resumes the coroutine when the future finishes; destroyed unfinished (with its
// context), it destroys the coroutine instead.
template <class U>
class Resumer : public QFutureWatcher<U> {
public:
    Resumer(std::coroutine_handle<> handle, QObject* context) : QFutureWatcher<U>(context), m_handle(handle) {
        QObject::connect(this, &QFutureWatcherBase::finished, this, [this] {
            std::coroutine_handle<> h = std::exchange(m_handle, {});
            this->deleteLater();
            if (h) h.resume();
        });
    }
    ~Resumer() override {
        if (m_handle) m_handle.destroy();
    }

private:
    std::coroutine_handle<> m_handle;
};

template <class U>
struct Awaiter {
    QFuture<U> future;
    QObject* context;

    bool await_ready() const { return future.isFinished(); }
    void await_suspend(std::coroutine_handle<> handle) {
        if (!context) {  // nothing to resume on: the coroutine ends here
            handle.destroy();
            return;
        }
        auto* resumer = new Resumer<U>(handle, context);
        resumer->setFuture(future);
    }
    U await_resume() {
        future.waitForFinished();  // rethrows a failure
        if constexpr (std::is_void_v<U>) {
            if (future.isCanceled()) throw CoCancelled();
        } else {
            if (future.resultCount() == 0) throw CoCancelled();
            return future.result();
        }
    }
};

template <class T>
struct PromiseBase {
    QPromise<T> promise;
    QObject* context = nullptr;

    PromiseBase() = default;
    template <class First, class... Rest>
    explicit PromiseBase(First& first, Rest&...) : context(contextOf(first)) {}

    CoFuture<T> get_return_object();
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void unhandled_exception() {
        promise.setException(std::current_exception());
        promise.finish();
    }
    // Only a named future may be awaited: GCC 12 can destroy a call's temporary twice across
    // co_await, so `co_await call()` does not compile; bind the call to a name first.
    template <class U>
    Awaiter<U> await_transform(const QFuture<U>& future) {
        return {future, context};
    }
    template <class U>
    Awaiter<U> await_transform(const CoFuture<U>& task) {
        return {task.future(), context};
    }
    template <class U>
    void await_transform(QFuture<U>&&) = delete;
    template <class U>
    void await_transform(CoFuture<U>&&) = delete;
};

template <class T>
struct Promise : PromiseBase<T> {
    using PromiseBase<T>::PromiseBase;
    void return_value(T value) {
        this->promise.addResult(std::move(value));
        this->promise.finish();
    }
};

template <>
struct Promise<void> : PromiseBase<void> {
    using PromiseBase<void>::PromiseBase;
    void return_void() { this->promise.finish(); }
};

}  // namespace co_future_detail

template <class T>
class CoFuture {
public:
    using promise_type = co_future_detail::Promise<T>;

    explicit CoFuture(QFuture<T> future) : m_future(std::move(future)) {}
    const QFuture<T>& future() const { return m_future; }
    operator QFuture<T>() const { return m_future; }

private:
    QFuture<T> m_future;
};

template <class T>
CoFuture<T> co_future_detail::PromiseBase<T>::get_return_object() {
    promise.start();
    return CoFuture<T>(promise.future());
}
