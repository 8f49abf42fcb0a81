#pragma once

#include <QList>

// Haptic feedback. Desktops have no haptic engine, so the calls only leave a record
// that tests (and a future touch backend) can read.
namespace Haptics {
enum class Kind { selectionClick, lightImpact, mediumImpact, heavyImpact };

void selectionClick();
void lightImpact();
void mediumImpact();
void heavyImpact();

// The calls made so far, oldest first (UI thread only).
QList<Kind> recorded();
void clearRecorded();
}  // namespace Haptics
