#pragma once

#include "ui/feedback/z_feedback.h"
#include "utils/futures.h"
#include "utils/user_error.h"

#include <QFuture>
#include <QPointer>
#include <QString>
#include <exception>
#include <optional>
#include <utility>

class QWidget;

// How a screen shows an action that failed: an error toast reading the action's own
// "Could not <do it>: " prefix and then the failure as one thing (describeAfter): a
// UserError's sentence as it is (a WholeSentenceError's without the prefix), a fault's cause
// and what to do, never a library's or SQLite's own text, which goes to the log.
namespace ZFailure {

// The toast's text for `error` after `prefix`.
QString text(const QString& prefix, const std::exception_ptr& error);
// What a person reads when the step after a successful action fails: the action was done, and
// the failure is not reported as its own. A UserError's sentence; else a plain sentence (the
// detail logged).
QString afterSuccessText(const std::exception_ptr& error);
// Shows it on `context` as a warning (nothing when the page has gone).
void showAfterSuccess(QWidget* context, const std::exception_ptr& error);
// Shows it on `context` (nothing when the page has gone).
void show(QWidget* context, const QString& prefix, const std::exception_ptr& error);
// Use in a catch block: show(context, prefix, std::current_exception()).
inline void showCurrent(QWidget* context, const QString& prefix) { show(context, prefix, std::current_exception()); }

// Whether the finished `done` failed or was cancelled, so that its reader stops: a failure is
// shown with `prefix` first. For a continuation with steps of its own around the outcome:
//   if (ZFailure::failed(this, done, QStringLiteral("Could not save: "))) return;
template <class T>
bool failed(QWidget* context, const QFuture<T>& done, const QString& prefix) {
    if (const std::exception_ptr error = errorOf(done)) {
        show(context, prefix, error);
        return true;
    }
    return done.isCanceled();
}

// failed() for an action whose refusals are warnings: a UserError shows its own sentence as a
// warning, any other failure shows as an error with `prefix`.
template <class T>
bool failedOrRefused(QWidget* context, const QFuture<T>& done, const QString& prefix);

// The sentence of a failure of type E (a refusal the page shows as a warning, say; for a type
// without a message of its own, describeError's), or none when `error` is of another type.
template <class E = UserError>
std::optional<QString> sentenceOf(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const E& e) {
        if constexpr (requires { e.message(); })
            return e.message();
        else
            return describeError(std::current_exception());
    } catch (...) {  // another type: the caller shows it as a failure
    }
    return std::nullopt;
}

template <class T>
bool failedOrRefused(QWidget* context, const QFuture<T>& done, const QString& prefix) {
    const std::exception_ptr error = errorOf(done);
    if (!error) return done.isCanceled();
    if (const std::optional<QString> refusal = sentenceOf(error)) {
        if (context) ZFeedback::warn(context, *refusal);
    } else {
        show(context, prefix, error);
    }
    return true;
}

// Runs onValue with the future's value on context's thread when it succeeds, or shows the
// failure with `prefix`; a cancelled future and a context that has gone do nothing. A failure
// of onValue itself comes after the success and is shown as such (showAfterSuccess).
template <class T, class F>
void onDone(QWidget* context, QFuture<T> future, QString prefix, F&& onValue) {
    whenDone(context, std::move(future),
             [context, prefix = std::move(prefix), onValue = std::forward<F>(onValue)](QFuture<T> done) mutable {
                 if (failed(context, done, prefix)) return;
                 if constexpr (!std::is_void_v<T>)
                     if (done.resultCount() == 0) return;
                 try {
                     if constexpr (std::is_void_v<T>)
                         onValue();
                     else
                         onValue(done.result());
                 } catch (...) {
                     showAfterSuccess(context, std::current_exception());
                 }
             });
}

}  // namespace ZFailure
