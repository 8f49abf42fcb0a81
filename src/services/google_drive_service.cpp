/*
 * Reports the outcome of the Drive set-up through a future that is already finished on return, so
 * a failure travels as the future's exception instead of being thrown by the call.
 */
#include "services/google_drive_service.h"

#include "utils/user_error.h"

#include <QPromise>

QFuture<void> GoogleDriveService::initialise() {
    QPromise<void> promise;
    QFuture<void> future = promise.future();
    promise.start();
    if (!isConfigured())
        promise.setException(std::make_exception_ptr(UserError(QString::fromLatin1(notConfiguredMessage))));
    else
        m_initialised = true;
    promise.finish();
    return future;
}
