/*
 * Queues the signal with copies of kind and message, since the caller's reference may be gone by
 * delivery.
 */
#include "services/print_service.h"

void PrintService::publish(PrintActivity kind, const std::optional<QString>& message) {
    QMetaObject::invokeMethod(
        this, [this, kind, message] { emit activity(kind, message); }, Qt::QueuedConnection);
}
