#pragma once

#include "platform/print_dialog.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class Spooler;

// The UI library's print dialog: the user picks the printer and the copies; the PDF then
// goes to that printer's queue as a PDF job, or unchanged to the file of "Print to file".
class SystemPrintDialog : public PrintDialog {
public:
    SystemPrintDialog(QWidget* window, std::shared_ptr<Spooler> spooler);
    QFuture<bool> print(const QByteArray& pdf, const QString& jobName) override;

private:
    QPointer<QWidget> m_window;
    std::shared_ptr<Spooler> m_spooler;
};
