#pragma once

#include "providers/provider_container.h"

class ShareSheet;
class WhatsAppService;

// The share sheet over the app's active window; tests replace it with a recording one.
extern const Provider<ShareSheet> shareSheetProvider;
// WhatsApp chats and sharing, over the container's link opener and share sheet.
extern const Provider<WhatsAppService> whatsAppServiceProvider;
