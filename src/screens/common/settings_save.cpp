/*
 * Passes a settings change to the controller and turns the outcome into a bool; ZFailure::failed
 * both shows the error and supplies the value that is negated here.
 */
#include "screens/common/settings_save.h"

#include "settings/settings_controller.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "utils/futures.h"
#include "utils/user_error.h"

#include <QWidget>

QFuture<bool> saveSettings(QWidget* context, SettingsController& settings,
                           const std::function<AppSettings(const AppSettings&)>& change) {
    return thenOn(context, settings.update(change), [context](const QFuture<void>& done) {
        return !ZFailure::failed(context, done, QStringLiteral("Could not save: "));
    });
}
