/*
 * Asks for files through window-modal dialogs, to read one or to name one to write. Both classes
 * go through askPath, which turns a dialog into a future path, and carry on in a continuation on
 * the application object. The picker then checks the kind and size and reads the bytes in the
 * background; the saver completes the name, refuses cleared folders, asks before replacing and
 * gives back only a path. Each keeps its last folder in a shared FileDialogFolder, which the
 * continuations hold too, so they need nothing from the picker or saver itself.
 */
#include "widgets/desktop_file_dialogs.h"

#include "ui/feedback/z_feedback.h"
#include "utils/futures.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

namespace {

// The extensions as a person reads them: "JPG, JPEG or PNG".
QString extensionList(const QStringList& extensions) {
    QStringList upper;
    for (const QString& e : extensions) upper << e.toUpper();
    if (upper.size() < 2) return upper.join(QString());
    return upper.mid(0, upper.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") + upper.last();
}

// Opens a window-modal file dialog and gives the path chosen, none when cancelled or when
// the dialog went with its window.
QFuture<std::optional<QString>> askPath(QWidget* window, const QString& title, const QStringList& extensions,
                                        QFileDialog::AcceptMode mode, const QString& folder,
                                        const QString& suggested = {}) {
    // The dialog's handlers share the promise, since the answer comes long after this function has
    // returned.
    auto promise = startedPromise<std::optional<QString>>();
    // The control that opened the dialog has the keyboard again when it closes, so that
    // the page's keys (Ctrl+S, Ctrl+Enter) act without a click.
    QPointer<QWidget> opener = QApplication::focusWidget();
    // Window and opener can both be deleted while the dialog is open, hence the guarded pointers.
    QPointer<QWidget> owner = window;
    auto* dialog = new QFileDialog(window, title, folder);
    dialog->setObjectName(QStringLiteral("zFileDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(mode);
    // Opening accepts only a file that exists; saving must also accept a name that is new.
    dialog->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // The saver asks itself, after the extension is added.
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    if (!extensions.isEmpty()) dialog->setNameFilter(fileDialogFilter(extensions));
    if (!suggested.isEmpty()) dialog->selectFile(suggested);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, promise, opener, owner](int result) {
        if (owner && owner->isVisible()) {
            owner->activateWindow();
            if (opener && opener->isVisible() && opener->isEnabled())
                opener->setFocus(Qt::OtherFocusReason);
            else
                owner->setFocus(Qt::OtherFocusReason);
        }
        if (promise->future().isFinished()) return;
        // Read here, while the dialog still exists: it deletes itself once closed.
        const QStringList files = dialog->selectedFiles();
        std::optional<QString> path;
        if (result == QDialog::Accepted && !files.isEmpty() && !files.first().isEmpty()) path = files.first();
        settle(promise, [&] { return path; });
    });
    // Covers a dialog deleted without finishing, as when its window is destroyed; without this the
    // caller would wait for ever. The handler must not touch the dialog, which is already being
    // torn down.
    QObject::connect(dialog, &QObject::destroyed, [promise] {
        settle(promise, [] { return std::optional<QString>(); });
    });
    dialog->open();
    return promise->future();
}

// Only the part after the last dot counts, in any case: "scan.PDF" matches pdf, "a.pdf.zip" does
// not, and a name without a dot matches no real extension. An empty list accepts every name.
bool hasExtension(const QString& name, const QStringList& extensions) {
    if (extensions.isEmpty()) return true;
    const QString suffix = QFileInfo(name).suffix();
    for (const QString& e : extensions)
        if (suffix.compare(e, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// The file's bytes, refused unread above the limit (also when it grew since it was picked).
std::optional<PickedFile> readPicked(const QString& path, qint64 maxBytes) {
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UserError(QStringLiteral("Could not open the file: ") + file.errorString());
    if (file.size() > maxBytes) throw FileTooLarge(name, maxBytes);
    // One byte more than allowed is asked for, so growth after the size check shows without
    // reading the whole file: with a limit of 10, an eleventh byte means too large, while exactly
    // 10 pass.
    QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes) throw FileTooLarge(name, maxBytes);
    if (file.error() != QFileDevice::NoError)
        throw UserError(QStringLiteral("Could not open the file: ") + file.errorString());
    return PickedFile{std::move(bytes), name};
}

}  // namespace

// The label is in capitals and the patterns in lower case: jpg and png give "JPG or PNG files
// (*.jpg *.png)".
QString fileDialogFilter(const QStringList& extensions) {
    QStringList patterns;
    for (const QString& e : extensions) patterns << QStringLiteral("*.") + e.toLower();
    return extensionList(extensions) + QStringLiteral(" files (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

FileDialogFolder::FileDialogFolder(QString start, std::function<void(const QString&)> used)
    : m_path(std::move(start)), m_used(std::move(used)) {}

// Looked up afresh on each call. A fallback is not stored in m_path, so a folder that was away for
// a while is used again once it is back.
QString FileDialogFolder::path() const {
    for (const QString& folder : {m_path, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)})
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
    return QDir::homePath();
}

// Takes the file's path, not the folder's. `used` is told each time, even when the folder is the
// same as before.
void FileDialogFolder::usedFile(const QString& filePath) {
    m_path = QFileInfo(filePath).absolutePath();
    if (m_used) m_used(m_path);
}

DesktopFilePicker::DesktopFilePicker(std::function<QWidget*()> window, QString startFolder)
    : m_window(std::move(window)), m_folder(std::make_shared<FileDialogFolder>(std::move(startFolder))) {}

QFuture<std::optional<PickedFile>> DesktopFilePicker::open(const QString& title, const QStringList& extensions,
                                                           qint64 maxBytes, const QString& folder) {
    using Result = std::optional<PickedFile>;
    // A folder given by the caller wins over the remembered one, but only while it exists.
    const QString start = !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : m_folder->path();
    QFuture<std::optional<QString>> asked =
        askPath(m_window ? m_window() : nullptr, title, extensions, QFileDialog::AcceptOpen, start);
    return chainOn(QCoreApplication::instance(), asked,
                   [folder = m_folder, extensions, maxBytes](const std::optional<QString>& path) -> QFuture<Result> {
                       if (!path) return readyFuture(Result());
                       // Remembered before the checks below, so the next dialog opens here even
                       // when this file is refused.
                       folder->usedFile(*path);
                       const QFileInfo info(*path);
                       // The dialog's filter only narrows what is listed, so the kind is checked
                       // again on the chosen name.
                       if (!hasExtension(info.fileName(), extensions))
                           return failedFuture<Result>(std::make_exception_ptr(UserError(
                               QStringLiteral("Choose a ") + extensionList(extensions) + QStringLiteral(" file."))));
                       // An early answer for a file plainly too large; readPicked checks again, as
                       // the size may change in between. A path that is not a regular file passes
                       // here and is left to readPicked.
                       if (info.isFile() && info.size() > maxBytes)
                           return failedFuture<Result>(std::make_exception_ptr(FileTooLarge(info.fileName(), maxBytes)));
                       return inBackground([p = *path, maxBytes] { return readPicked(p, maxBytes); });
                   });
}

DesktopFileSaver::DesktopFileSaver(std::function<QWidget*()> window, QString startFolder,
                                   std::function<void(const QString&)> folderUsed, QStringList cleared)
    : m_window(std::move(window)),
      m_folder(std::make_shared<FileDialogFolder>(std::move(startFolder), std::move(folderUsed))),
      m_cleared(std::move(cleared)) {}

// Resolves both sides to real paths, then compares them as text, so the result depends on what
// exists on the disk at the time of the call.
bool DesktopFileSaver::inside(const QString& path, const QStringList& folders) {
    // Compared as the system resolves them, so a link or "..", either way, cannot hide one.
    const auto real = [](const QString& p) {
        const QFileInfo info(p);
        const QString canonical = info.canonicalFilePath();
        if (!canonical.isEmpty()) return canonical;
        // A file about to be created has no canonical path yet, so its parent is resolved and the
        // name put back: if /a links to /b, a new /a/x.pdf becomes /b/x.pdf. If the parent is
        // missing too, the path is only tidied as text and links stay unresolved.
        const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
        return parent.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : QDir(parent).filePath(info.fileName());
    };
    const QString target = real(path);
    for (const QString& folder : folders) {
        if (folder.isEmpty()) continue;
        const QString f = real(folder);
        // The slash keeps a neighbour with the same beginning out: /data/cache2/x.pdf is not
        // inside /data/cache.
        if (target == f || target.startsWith(f + QLatin1Char('/'))) return true;
    }
    return false;
}

QFuture<std::optional<QString>> DesktopFileSaver::choose(const QString& title, const QString& suggestedName,
                                                         const QStringList& extensions) {
    using Result = std::optional<QString>;
    // Held as a guarded pointer because it is needed again after the dialog, for the question
    // about replacing.
    QPointer<QWidget> window = m_window ? m_window() : nullptr;
    const QString start = m_folder->path();
    const QString suggested = QDir(start).filePath(withExtension(suggestion(suggestedName), extensions));
    QFuture<Result> asked = askPath(window, title, extensions, QFileDialog::AcceptSave, start, suggested);
    return chainOn(QCoreApplication::instance(), asked,
                   [window, folder = m_folder, extensions, cleared = m_cleared](const Result& path) -> QFuture<Result> {
                       if (!path) return readyFuture(Result());
                       // The extension is added before any check, so that the folder test, the
                       // search for an existing file and the question all concern the very file
                       // that will be written.
                       const QString target = withExtension(*path, extensions);
                       if (inside(target, cleared))
                           return failedFuture<Result>(std::make_exception_ptr(UserError(QStringLiteral(
                               "zarvel empties that folder by itself, so nothing was saved there. Choose another folder."))));
                       // Comes after the refusal, so a cleared folder never becomes the remembered
                       // one through a save.
                       folder->usedFile(target);
                       if (!QFileInfo::exists(target)) return readyFuture(Result(target));
                       // With no window to ask over, an existing file is left alone and the answer
                       // is none.
                       if (!window) return readyFuture(Result());
                       ZConfirmOptions options;
                       options.icon = ZIcon("save");
                       const QString name = QFileInfo(target).fileName();
                       QFuture<bool> replace = ZFeedback::confirm(
                           window, QStringLiteral("Replace “") + name + QStringLiteral("”?"),
                           QStringLiteral("A file of this name is already in the folder. Saving replaces it."),
                           QStringLiteral("Replace"), options);
                       // Declining to replace gives none, just as cancelling the dialog does;
                       // callers cannot tell the two apart.
                       return thenOn(QCoreApplication::instance(), replace,
                                     [target](bool yes) { return yes ? Result(target) : Result(); });
                   });
}
