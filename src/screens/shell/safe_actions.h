#pragma once

#include "utils/futures.h"

#include <QFuture>
#include <QWidget>
#include <exception>
#include <functional>

class QObject;

// One way for every screen to keep an exception from escaping: a UserError shows its
// sentence in a warning toast, anything else an error toast; both are logged.
namespace SafeActions {

// Shows `error` as a toast in `context`'s window (nothing when the window has gone).
void showFailure(QWidget* context, const std::exception_ptr& error);

// Runs fn; true when it returned, false when it threw (the failure is shown).
bool run(QWidget* context, const std::function<void()>& fn);

// Shows the failure of `future`, if it fails, while `context` lives.
template <class T>
void report(QWidget* context, QFuture<T> future) {
    whenDone(context, std::move(future), [context](QFuture<T> done) {
        if (const std::exception_ptr error = errorOf(done)) showFailure(context, error);
    });
}

// For the application's event delivery: runs deliver(); an exception that escapes an
// event handler is logged and shown as an error toast in the receiver's window (or the
// active one), and the event counts as not handled. The app goes on.
bool deliver(QObject* receiver, const std::function<bool()>& deliver);

}  // namespace SafeActions
