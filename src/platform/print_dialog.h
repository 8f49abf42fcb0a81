#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>

// The platform's print dialog for a finished PDF. The app gives the dialog of the UI
// library (widgets/system_print_dialog.h); tests pass a recording fake.
class PrintDialog {
public:
    virtual ~PrintDialog() = default;
    // Shows the dialog for the document under the job name. Completes with true once the
    // PDF was handed to the chosen printer (or file), false when the user cancelled;
    // fails with UserError when the printer refused it.
    virtual QFuture<bool> print(const QByteArray& pdf, const QString& jobName) = 0;
};
