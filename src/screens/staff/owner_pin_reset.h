#pragma once

#include <QFuture>

class ProviderContainer;
class QWidget;

// Resets a forgotten owner PIN through a code sent to the shop's registered number and
// signs the owner in; true when a new owner PIN was saved. Not offered yet in this
// build: completes false at once.
QFuture<bool> resetOwnerPin(QWidget* context, ProviderContainer& container);
