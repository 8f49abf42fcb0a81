#pragma once

#include "platform/file_picker.h"
#include "platform/file_saver.h"

#include <QString>
#include <functional>
#include <memory>

class QWidget;

// The folder a file dialog opens in: the last one a file was picked from or saved to, at
// first the given one; when that folder is gone, the user's documents folder, else the
// home folder, whichever exists. `used` hears of each folder used (to remember it).
class FileDialogFolder {
public:
    explicit FileDialogFolder(QString start = {}, std::function<void(const QString&)> used = {});
    QString path() const;
    void usedFile(const QString& filePath);

private:
    QString m_path;
    std::function<void(const QString&)> m_used;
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
    QFuture<std::optional<PickedFile>> open(const QString& title, const QStringList& extensions, qint64 maxBytes,
                                            const QString& folder) override;

private:
    std::function<QWidget*()> m_window;
    std::shared_ptr<FileDialogFolder> m_folder;
};

// The desktop's save dialog, alike: it suggests the name (FileSaver::suggestion) in the
// last folder used, adds a missing extension and asks before replacing a file; the base
// class writes through FileWrite off the UI thread. A path inside one of `cleared` (folders
// the app empties by itself) is refused with a sentence, so nothing kept goes there.
class DesktopFileSaver : public FileSaver {
public:
    explicit DesktopFileSaver(std::function<QWidget*()> window, QString startFolder = {},
                              std::function<void(const QString&)> folderUsed = {}, QStringList cleared = {});
    QString folder() const { return m_folder->path(); }

    QFuture<std::optional<QString>> choose(const QString& title, const QString& suggestedName,
                                           const QStringList& extensions) override;

    // True when `path` lies in one of `folders` (or is one).
    static bool inside(const QString& path, const QStringList& folders);

private:
    std::function<QWidget*()> m_window;
    std::shared_ptr<FileDialogFolder> m_folder;
    QStringList m_cleared;
};

// The name filter of a dialog for these extensions: "PDF files (*.pdf)".
QString fileDialogFilter(const QStringList& extensions);
