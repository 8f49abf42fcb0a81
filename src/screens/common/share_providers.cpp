/*
 * Wires the desktop ways of sharing, picking and saving files into the provider container. The
 * pickers, the saver and the sink receive the function activeWindow instead of a window, so the
 * parent can be looked up when a dialog opens. The providers build on one another: the share sink
 * reads the file saver and the link opener, the WhatsApp service reads the link opener and the
 * share sheet, and shopDocuments puts a DocumentShare on top of the sink.
 */
#include "screens/common/share_providers.h"

#include "backup/backup_service.h"
#include "net/storage_service.h"
#include "net/whatsapp_service.h"
#include "output/document_share.h"
#include "providers/shell_providers.h"
#include "screens/common/camera_capture.h"
#include "screens/common/file_handover.h"
#include "widgets/desktop_file_dialogs.h"
#include "widgets/share_sheet_view.h"

#include <QApplication>
#include <QDebug>
#include <QDir>

namespace {

// The window that sheets and dialogs open over: the active one, else the last visible.
QWidget* activeWindow() {
    // Qt gives null here while no window of the application is active, for example when another
    // program has the focus. The result can still be null, when no top-level widget is visible.
    QWidget* window = QApplication::activeWindow();
    if (!window) {
        const QWidgetList tops = QApplication::topLevelWidgets();
        for (QWidget* w : tops)
            if (w->isVisible()) window = w;
    }
    return window;
}

// Desktops have no system share sheet: the window's own sheet, over whichever window
// is active when something is shared.
class ActiveWindowShareSheet : public ShareSheet {
public:
    explicit ActiveWindowShareSheet(UrlOpener& opener) : m_opener(opener) {}
    QFuture<bool> share(const QString& text, const QString& subject) override {
        // The window is looked up anew for this share. The WindowShareSheet is a temporary that is
        // destroyed when this statement ends, so the future returned can outlast the object that
        // started it.
        return WindowShareSheet(activeWindow(), m_opener).share(text, subject);
    }

private:
    // A reference, not a copy: the opener has to outlive this sheet.
    UrlOpener& m_opener;
};

}  // namespace

const Provider<ShareSheet> shareSheetProvider{"shareSheet", [](ProviderContainer& c) -> std::shared_ptr<ShareSheet> {
                                                  return std::make_shared<ActiveWindowShareSheet>(c.read(urlOpenerProvider));
                                              }};

const Provider<FilePicker> filePickerProvider{"filePicker", [](ProviderContainer&) -> std::shared_ptr<FilePicker> {
                                                  return std::make_shared<DesktopFilePicker>(activeWindow);
                                              }};

const Provider<FilePicker> cameraPickerProvider{"cameraPicker", [](ProviderContainer&) -> std::shared_ptr<FilePicker> {
                                                    return std::make_shared<CameraPhotoPicker>(activeWindow);
                                                }};

QStringList savingRefusedFolders(const QString& dataDir) {
    // Both paths come from the names that DocumentShare and BackupService define, so a folder
    // renamed there is refused here without a second change.
    return {DocumentShare::folderFor(dataDir), QDir(dataDir).filePath(QString::fromLatin1(BackupService::backupsFolder))};
}

const Provider<FileSaver> fileSaverProvider{"fileSaver", [](ProviderContainer& c) -> std::shared_ptr<FileSaver> {
                                                // Static, so the callback below can use it without a
                                                // capture after this builder has returned.
                                                static const QString key = QStringLiteral("last_save_folder");
                                                // A pointer that the callback copies; the storage
                                                // has to live as long as the saver.
                                                StorageService* storage = &c.storage();
                                                // The remembered folder is read once, when the saver
                                                // is built; when none is stored, an empty string is
                                                // passed.
                                                return std::make_shared<DesktopFileSaver>(
                                                    activeWindow, storage->getString(key).value_or(QString()),
                                                    [storage](const QString& folder) {
                                                        // Only where the next dialog opens: the save goes on.
                                                        try {
                                                            // Writes under the key that is read above, so the
                                                            // folder is found again the next time a saver is
                                                            // built. UserError is the one exception type held
                                                            // back here.
                                                            storage->saveString(key, folder);
                                                        } catch (const UserError& e) {
                                                            qWarning().noquote() << "The last folder used was not kept:"
                                                                                 << e.message();
                                                        }
                                                    },
                                                    savingRefusedFolders(c.dataDir()));
                                            }};

const Provider<ShareSink> shareSinkProvider{"shareSink", [](ProviderContainer& c) -> std::shared_ptr<ShareSink> {
                                                return std::make_shared<SavingShareSink>(c.read(fileSaverProvider),
                                                                                         c.read(urlOpenerProvider), activeWindow);
                                            }};

DocumentShare shopDocuments(ProviderContainer& container) {
    // Documents are written to the same folderFor path that savingRefusedFolders lists, so the
    // handover folder is one the save dialog is told to refuse.
    return DocumentShare(container.read(shareSinkProvider), DocumentShare::folderFor(container.dataDir()));
}

const Provider<WhatsAppService> whatsAppServiceProvider{
    "whatsAppService", [](ProviderContainer& c) {
        return std::make_shared<WhatsAppService>(c.read(urlOpenerProvider), c.read(shareSheetProvider));
    }};
