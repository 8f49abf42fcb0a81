/*
 * Shows the UI library's print dialog without blocking and turns its one answer into the result of
 * a future: false when the user cancels, true once the PDF is written to a file or handed to the
 * spooler. The QPrinter only carries the user's choices; nothing is painted on it.
 */
#include "widgets/system_print_dialog.h"

#include "platform/file_write.h"
#include "printing/spooler_io.h"
#include "utils/futures.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QPromise>
#include <QFileInfo>

SystemPrintDialog::SystemPrintDialog(QWidget* window, std::shared_ptr<Spooler> spooler)
    : m_window(window), m_spooler(spooler ? std::move(spooler) : Spooler::system()) {}

QFuture<bool> SystemPrintDialog::print(const QByteArray& pdf, const QString& jobName) {
    // Shared because the dialog holds only a raw pointer and print() returns before the user
    // answers; the copy in the lambda below keeps the printer alive.
    auto printer = std::make_shared<QPrinter>();
    printer->setDocName(jobName);
    auto* dialog = new QPrintDialog(printer.get(), m_window);
    dialog->setWindowTitle(jobName);
    dialog->setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto promise = startedPromise<bool>();
    // The work settles the promise itself, on whichever thread it runs.
    const auto give = [promise](const std::function<bool()>& work) { settle(promise, work); };
    QObject::connect(dialog, &QDialog::finished, dialog, [=, spooler = m_spooler](int answer) {
        if (answer != QDialog::Accepted) {
            give([] { return false; });
        } else if (!printer->outputFileName().isEmpty()) {
            const QString path = printer->outputFileName();
            inBackground([give, path, pdf] {
                give([&] {
                    FileWrite::bytes(path, pdf, {QFileInfo(path).fileName()});
                    return true;
                });
            });
        } else {
            // Name and copies are read here as plain values, so the background work doesn't touch
            // the printer; a copy count of 0 becomes 1.
            const QString name = printer->printerName();
            const int copies = std::max(1, printer->copyCount());
            inBackground([give, spooler, name, jobName, pdf, copies] {
                give([&] {
                    spooler->spoolPdf(name, jobName, pdf, copies);
                    return true;
                });
            });
        }
    });
    dialog->open();
    return promise->future();
}
