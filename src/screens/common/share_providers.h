#pragma once

#include "providers/provider_container.h"

class DocumentShare;
class FilePicker;
class FileSaver;
class ShareSheet;
class ShareSink;
class WhatsAppService;

// The share sheet over the app's active window; tests replace it with a recording one.
extern const Provider<ShareSheet> shareSheetProvider;
// The open and save dialogs over the app's active window; tests replace them with
// FakeFilePicker and FakeFileSaver.
extern const Provider<FilePicker> filePickerProvider;
// The save dialog opens in the last folder a file was saved to (remembered for the shop),
// and refuses the folders the app empties by itself (savingRefusedFolders).
extern const Provider<FileSaver> fileSaverProvider;
// Files handed to the owner (SavingShareSink over the save dialog and the active window);
// tests replace it with a recording one.
extern const Provider<ShareSink> shareSinkProvider;
// The shop's documents, written to its own handover folder and handed on through the sink.
DocumentShare shopDocuments(ProviderContainer& container);
// The folders of the shop the app empties or prunes by itself: its handover folder and
// the folder of safety copies.
QStringList savingRefusedFolders(const QString& dataDir);
// The camera behind a product photo's "Camera" (a capture sheet over the active window);
// tests replace it with a FakeFilePicker.
extern const Provider<FilePicker> cameraPickerProvider;
// WhatsApp chats and sharing, over the container's link opener and share sheet.
extern const Provider<WhatsAppService> whatsAppServiceProvider;
