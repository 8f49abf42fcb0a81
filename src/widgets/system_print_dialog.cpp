#include "widgets/system_print_dialog.h"

#include "printing/spooler_io.h"
#include "utils/futures.h"
#include "utils/user_error.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QPromise>
#include <QSaveFile>

SystemPrintDialog::SystemPrintDialog(QWidget* window, std::shared_ptr<Spooler> spooler)
    : m_window(window), m_spooler(spooler ? std::move(spooler) : Spooler::system()) {}

QFuture<bool> SystemPrintDialog::print(const QByteArray& pdf, const QString& jobName) {
    auto printer = std::make_shared<QPrinter>();
    printer->setDocName(jobName);
    auto* dialog = new QPrintDialog(printer.get(), m_window);
    dialog->setWindowTitle(jobName);
    dialog->setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    // The work settles the promise itself: a continuation attached to a background task's
    // future could race the pool thread finishing it.
    const auto settle = [promise](const std::function<bool()>& work) {
        try {
            promise->addResult(work());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    };
    QObject::connect(dialog, &QDialog::finished, dialog, [=, spooler = m_spooler](int answer) {
        if (answer != QDialog::Accepted) {
            settle([] { return false; });
        } else if (!printer->outputFileName().isEmpty()) {
            const QString path = printer->outputFileName();
            inBackground([settle, path, pdf] {
                settle([&] {
                    QSaveFile file(path);
                    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit())
                        throw UserError(QStringLiteral("Could not save the file %1.").arg(path));
                    return true;
                });
            });
        } else {
            const QString name = printer->printerName();
            const int copies = std::max(1, printer->copyCount());
            inBackground([settle, spooler, name, jobName, pdf, copies] {
                settle([&] {
                    spooler->spoolPdf(name, jobName, pdf, copies);
                    return true;
                });
            });
        }
    });
    dialog->open();
    return promise->future();
}
