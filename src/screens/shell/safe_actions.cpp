#include "screens/shell/safe_actions.h"

#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "utils/user_error.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

namespace {

// A refusal's own sentence (expected), or any other failure in plain words with its detail logged.
QString safeActionText(const std::exception_ptr& error, bool& expected) {
    expected = ZFailure::sentenceOf(error).has_value();
    return describeError(error);
}

QWidget* safeActionWindow(QObject* receiver) {
    if (auto* widget = qobject_cast<QWidget*>(receiver)) return widget->window();
    if (QWidget* active = QApplication::activeWindow()) return active;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible()) return top;
    return nullptr;
}

}  // namespace

void SafeActions::showFailure(QWidget* context, const std::exception_ptr& error) {
    if (!error) return;
    bool expected = false;
    const QString text = safeActionText(error, expected);
    if (expected) {
        qInfo("Refused: %s", qUtf8Printable(text));
        if (context) ZFeedback::warn(context, text);
    } else {
        qCritical("An action failed: %s", qUtf8Printable(text));
        if (context) ZFeedback::error(context, text);
    }
}

bool SafeActions::run(QWidget* context, const std::function<void()>& fn) {
    try {
        fn();
        return true;
    } catch (...) {  // the action's own failure, whatever it threw: shown, and the app goes on
        showFailure(context, std::current_exception());
        return false;
    }
}

bool SafeActions::deliver(QObject* receiver, const std::function<bool()>& deliver) {
    try {
        return deliver();
    } catch (...) {  // an event handler's failure, whatever it threw: shown, and the event loop goes on
        const std::exception_ptr error = std::current_exception();
        // The toast waits for the event being delivered to end: the widget that threw
        // may be half-way through a change.
        QPointer<QWidget> window = safeActionWindow(receiver);
        QTimer::singleShot(0, qApp, [window, error] { showFailure(window, error); });
        return false;
    }
}
