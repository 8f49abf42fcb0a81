#pragma once

#include <QFuture>
#include <QPromise>
#include <exception>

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
