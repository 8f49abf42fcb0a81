#pragma once

#include "platform/file_picker.h"
#include "platform/file_saver.h"

#include <QString>
#include <functional>
#include <memory>

class QWidget;

// The folder a file dialog opens in: the last one a file was picked from or saved to,
// at first the given one (the user's documents when empty).
class FileDialogFolder {
public:
    explicit FileDialogFolder(QString start = {});
    QString path() const { return m_path; }
    void usedFile(const QString& filePath);

private:
    QString m_path;
};

// The desktop's open dialog, window-modal over the window `window` gives when a dialog
// opens (opened with QDialog::open, no nested event loop), showing only the given
// extensions. A file of another kind is refused with a sentence; one above the limit is
// not read (FileTooLarge); the bytes are read off the UI thread and the name given is the
// file's own, without its folder.
class DesktopFilePicker : public FilePicker {
public:
    explicit DesktopFilePicker(std::function<QWidget*()> window, QString startFolder = {});
    QString folder() const { return m_folder->path(); }

protected:
    QFuture<std::optional<PickedFile>> open(const QString& title, const QStringList& extensions,
                                            qint64 maxBytes) override;

private:
    std::function<QWidget*()> m_window;
    std::shared_ptr<FileDialogFolder> m_folder;
};

// The desktop's save dialog, alike: it suggests the safe form of the name in the last
// folder used, adds a missing extension, asks before replacing a file and writes through
// QSaveFile off the UI thread.
class DesktopFileSaver : public FileSaver {
public:
    explicit DesktopFileSaver(std::function<QWidget*()> window, QString startFolder = {});
    QString folder() const { return m_folder->path(); }

    QFuture<std::optional<QString>> save(const QString& title, const QString& suggestedName,
                                         const QStringList& extensions, const QByteArray& bytes) override;

private:
    std::function<QWidget*()> m_window;
    std::shared_ptr<FileDialogFolder> m_folder;
};

// The name filter of a dialog for these extensions: "PDF files (*.pdf)".
QString fileDialogFilter(const QStringList& extensions);
