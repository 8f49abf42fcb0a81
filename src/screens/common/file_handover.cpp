/*
 * Lets the owner save a file made for sharing and then says where it went. Both share calls end in
 * hand(), which has the saver copy the handed-over file to a chosen place, deletes the original
 * and shows a toast that can open the folder. For WhatsApp the message goes to the clipboard, to
 * be pasted beside the attached file. A cancelled dialog ends without a toast.
 */
#include "screens/common/file_handover.h"

#include "platform/file_saver.h"
#include "platform/url_opener.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "utils/futures.h"
#include "utils/user_error.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>

void showSavedFile(QWidget* context, UrlOpener& opener, const QString& path, const QString& note) {
    const QFileInfo info(path);
    const QString name = info.fileName();
    const QString folder = QDir::toNativeSeparators(info.absolutePath());
    ZToastOptions options;
    options.tone = ZTone::success;
    options.durationMs = 8000;
    options.actionLabel = QStringLiteral("Show in folder");
    QPointer<QWidget> guard(context);
    // The action can be pressed seconds later, so the page is guarded against having gone. The
    // opener is held by reference and must outlive the toast.
    options.undo = [guard, &opener, name, folder] {
        // A folder that cannot be opened is named in a toast instead.
        const bool opened = valueOf(futureFrom([&] {
                                return readyFuture(opener.open(QUrl::fromLocalFile(QDir::fromNativeSeparators(folder))));
                            })).value_or(false);
        if (!opened && guard) {
            ZToastOptions where;
            where.tone = ZTone::success;
            where.durationMs = 12000;
            ZFeedback::toast(guard, name + QStringLiteral(" is in ") + folder, where);
        }
    };
    const QString saved = QStringLiteral("Saved ") + name;
    // With a note, the "Saved" line moves up to the title and the note becomes the text.
    if (note.isEmpty()) {
        ZFeedback::toast(context, saved, options);
    } else {
        options.title = saved;
        ZFeedback::toast(context, note, options);
    }
}

QString saveDialogTitle(const QString& fileName) {
    // Only the last suffix counts, in either case: "Bill.PDF" is a PDF, while "shop.tar.gz" counts
    // as gz and gets the general title.
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == QLatin1String("pdf")) return QStringLiteral("Save the PDF");
    if (ext == QLatin1String("png") || ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return QStringLiteral("Save the picture");
    if (ext == QLatin1String("xlsx")) return QStringLiteral("Save the Excel file");
    if (ext == QLatin1String("csv")) return QStringLiteral("Save the CSV file");
    if (ext == QLatin1String("zip")) return QStringLiteral("Save the ZIP file");
    return QStringLiteral("Save the file");
}

SavingShareSink::SavingShareSink(FileSaver& saver, UrlOpener& opener, std::function<QWidget*()> window)
    : m_saver(saver), m_opener(opener), m_window(std::move(window)) {}

QFuture<void> SavingShareSink::shareFile(const SharedFile& file, const QString&, const QString&) {
    return hand(file, QString());
}

QFuture<void> SavingShareSink::whatsappFile(const SharedFile& file, const QString& text) {
    // An empty text tells hand() that this is not a WhatsApp share, so a single space stands for
    // WhatsApp without a message.
    return hand(file, text.isEmpty() ? QStringLiteral(" ") : text);
}

QFuture<void> SavingShareSink::hand(const SharedFile& file, const QString& whatsappText) {
    using Saved = std::optional<QString>;
    // Copied because the callback below runs later, when the object behind `file` may be gone.
    const QString handover = file.path;
    const QString name = file.name();
    const QString ext = QFileInfo(name).suffix().toLower();
    // Copied off the UI thread, a piece at a time: a report's file can be large.
    QFuture<Saved> saved =
        m_saver.saveCopy(saveDialogTitle(name), name, ext.isEmpty() ? QStringList() : QStringList{ext}, handover);
    UrlOpener* opener = &m_opener;
    // Tied to the application and not to a window, so the clean-up does not depend on a page
    // staying open. The sink itself is not captured, only a copy of its window function and a
    // pointer to the opener, which must still exist by then.
    return thenOn(QCoreApplication::instance(), saved, [handover, windowOf = m_window, opener, whatsappText](QFuture<Saved> done) {
        // The copy was only for handing over: it goes whatever the owner chose.
        QFile::remove(handover);
        // The window now on top, once the dialog has gone.
        QWidget* window = windowOf ? windowOf() : nullptr;
        if (ZFailure::failed(window, done, {})) return;
        const Saved path = done.result();
        // No path means the dialog was cancelled. Without a window the file stays saved, but there
        // is nowhere to show the toast.
        if (!path || !window) return;
        QString note;
        if (!whatsappText.isEmpty()) {
            // The lone space from whatsappFile() trims to nothing, so what the owner had on the
            // clipboard is kept.
            if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()); app && !whatsappText.trimmed().isEmpty()) {
                app->clipboard()->setText(whatsappText);
                note = QStringLiteral("Attach it in WhatsApp; the message is copied, ready to paste.");
            } else {
                note = QStringLiteral("Attach it in WhatsApp.");
            }
        }
        showSavedFile(window, *opener, *path, note);
    });
}
