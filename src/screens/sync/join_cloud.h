#pragma once

#include <QFuture>

class ProviderContainer;
class QWidget;

// Signs this computer in to zarvel Cloud: asks the service for a code on WhatsApp (to the
// shop's registered number), takes it in the "Enter the code" sheet and stores the token
// the service gives. Completes with true once the code was verified; false when no code
// could be sent (one error toast), when the sheet was dismissed, or when `context` stopped
// being shown before the sheet opened. It never fails.
QFuture<bool> joinCloud(QWidget* context, ProviderContainer& container);
