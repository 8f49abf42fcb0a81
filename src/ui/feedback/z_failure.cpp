/*
 * Turns a failed action's exception into a sentence and shows it as a toast: an error, or a
 * warning when the action itself had succeeded.
 */
#include "ui/feedback/z_failure.h"

#include "utils/user_error.h"

#include <QWidget>

namespace ZFailure {

QString text(const QString& prefix, const std::exception_ptr& error) { return describeAfter(prefix, error); }

QString afterSuccessText(const std::exception_ptr& error) {
    if (const std::optional<QString> sentence = sentenceOf(error)) return *sentence;
    describeError(error);  // logs the detail
    return QStringLiteral("That was done, but this page could not show all of it. Open the page again to see it.");
}

void show(QWidget* context, const QString& prefix, const std::exception_ptr& error) {
    // Made before the context check, so describeAfter runs, with whatever it logs, even when the
    // page has gone.
    const QString message = text(prefix, error);
    if (context) ZFeedback::error(context, message);
}

void showAfterSuccess(QWidget* context, const std::exception_ptr& error) {
    const QString message = afterSuccessText(error);
    if (context) ZFeedback::warn(context, message);
}

}  // namespace ZFailure
