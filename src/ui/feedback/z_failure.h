#pragma once

#include "ui/feedback/z_feedback.h"
#include "utils/futures.h"

#include <QFuture>
#include <QPointer>
#include <QString>
#include <exception>
#include <utility>

class QWidget;

// How a screen shows an action that failed: an error toast reading the action's own
// "Could not <do it>: " prefix and then the failure as a sentence. A UserError's sentence
// is shown as it is; any other failure is first written to the log with its detail.
namespace ZFailure {

// The toast's text for `error` after `prefix`.
QString text(const QString& prefix, const std::exception_ptr& error);
// Shows it on `context` (nothing when the page has gone).
void show(QWidget* context, const QString& prefix, const std::exception_ptr& error);
// Use in a catch block: show(context, prefix, std::current_exception()).
inline void showCurrent(QWidget* context, const QString& prefix) { show(context, prefix, std::current_exception()); }

// Runs onValue with the future's value on context's thread when it succeeds, or shows the
// failure with `prefix`; a cancelled future and a context that has gone do nothing.
template <class T, class F>
void onDone(QWidget* context, QFuture<T> future, QString prefix, F&& onValue) {
    whenDone(context, std::move(future),
             [context, prefix = std::move(prefix), onValue = std::forward<F>(onValue)](QFuture<T> done) mutable {
                 try {
                     done.waitForFinished();  // rethrows the failure
                     if (done.isCanceled()) return;
                     if constexpr (std::is_void_v<T>) {
                         onValue();
                     } else {
                         if (done.resultCount() == 0) return;
                         onValue(done.result());
                     }
                 } catch (...) {
                     show(context, prefix, std::current_exception());
                 }
             });
}

}  // namespace ZFailure
