#pragma once

#include "providers/provider_container.h"

class FilePicker;
class FileSaver;
class ShareSheet;
class WhatsAppService;

// The share sheet over the app's active window; tests replace it with a recording one.
extern const Provider<ShareSheet> shareSheetProvider;
// The open and save dialogs over the app's active window; tests replace them with
// FakeFilePicker and FakeFileSaver.
extern const Provider<FilePicker> filePickerProvider;
extern const Provider<FileSaver> fileSaverProvider;
// The camera behind a product photo's "Camera" (a capture sheet over the active window);
// tests replace it with a FakeFilePicker.
extern const Provider<FilePicker> cameraPickerProvider;
// WhatsApp chats and sharing, over the container's link opener and share sheet.
extern const Provider<WhatsAppService> whatsAppServiceProvider;
