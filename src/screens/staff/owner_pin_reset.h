#pragma once

#include <QFuture>
#include <QString>

class ProviderContainer;
class QWidget;

// Resets a forgotten owner PIN: asks the service for a code on WhatsApp to the shop's
// number, takes the code in a sheet, then a new owner PIN. Saving it signs the owner in
// and ends a wrong-PIN lock. True when a new owner PIN was saved; leaving at any step
// before the save changes nothing.
QFuture<bool> resetOwnerPin(QWidget* context, ProviderContainer& container);

// The owner PIN's hash text for a new PIN, made off the UI thread (the derivation is slow
// by design).
QFuture<QString> hashNewPin(const QString& who, const QString& pin);
