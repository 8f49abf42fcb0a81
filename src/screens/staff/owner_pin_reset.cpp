#include "screens/staff/owner_pin_reset.h"

#include "providers/provider_container.h"

QFuture<bool> resetOwnerPin(QWidget*, ProviderContainer&) { return readyFuture(false); }
