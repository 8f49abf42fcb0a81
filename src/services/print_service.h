#pragma once

#include "printing/printer_kinds.h"

#include <QObject>
#include <QString>
#include <optional>

// The one door to the printers. Every job's start, success or failure goes out on
// activity(), delivered after the current step to the listeners connected by then.
class PrintService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // message: none for started and succeeded, the failure's text for failed.
    void activity(PrintActivity kind, const std::optional<QString>& message);

protected:
    void publish(PrintActivity kind, const std::optional<QString>& message = std::nullopt);
};
