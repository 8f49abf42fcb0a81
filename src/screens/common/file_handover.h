#pragma once

#include "platform/share_sink.h"

#include <QFuture>
#include <QString>
#include <functional>

class FileSaver;
class QWidget;
class UrlOpener;

// The toast after a file the owner asked for was saved at `path`: "Saved <name>" with
// "Show in folder", which opens the file's folder; when the folder cannot be opened, the
// toast says where the file is instead. `note`, when given, is the toast's second line.
void showSavedFile(QWidget* context, UrlOpener& opener, const QString& path, const QString& note = {});

// The title of the save dialog for a file of this name: "Save the PDF", "Save the Excel
// file", ...
QString saveDialogTitle(const QString& fileName);

// A desktop's share sheet for files: the save dialog, named as the file is and opening in
// the last folder used, then showSavedFile over the active window. A file meant for
// WhatsApp is saved alike, its message goes on the clipboard and the toast says to attach
// it. The handover copy goes once saved or cancelled; a failed save shows its sentence.
// Every call completes, failed or not, once the owner has answered.
class SavingShareSink : public ShareSink {
public:
    SavingShareSink(FileSaver& saver, UrlOpener& opener, std::function<QWidget*()> window);

    QFuture<void> shareFile(const SharedFile& file, const QString& text, const QString& subject) override;
    QFuture<void> whatsappFile(const SharedFile& file, const QString& text) override;

private:
    QFuture<void> hand(const SharedFile& file, const QString& whatsappText);

    FileSaver& m_saver;
    UrlOpener& m_opener;
    std::function<QWidget*()> m_window;
};
