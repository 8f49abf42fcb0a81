#pragma once

#include <QString>

class Executor;

// Turns the shop's sync on as its first device would: forgets any earlier sync state,
// then writes the device id, its label, clock 1 and the enabled flag in one transaction.
void startSync(Executor& ex, const QString& device = QStringLiteral("aaaaaaaaaaaa"));
