#pragma once

#include <QPromise>
#include <exception>
#include <memory>

// A promise shared by the callbacks that may settle it (a sheet's buttons, a reply).
namespace Promises {

template <class T>
std::shared_ptr<QPromise<T>> started() {
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    return promise;
}

template <class T>
void settle(const std::shared_ptr<QPromise<T>>& promise, T value) {
    promise->addResult(std::move(value));
    promise->finish();
}

inline void settle(const std::shared_ptr<QPromise<void>>& promise) { promise->finish(); }

template <class T>
void fail(const std::shared_ptr<QPromise<T>>& promise, std::exception_ptr error) {
    promise->setException(std::move(error));
    promise->finish();
}

}  // namespace Promises
