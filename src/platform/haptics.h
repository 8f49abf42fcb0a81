#pragma once

#include <QList>

// Haptic feedback. Desktops have no haptic engine, so the calls only leave a record
// that tests (and a future touch backend) can read.
class Haptics {
public:
    enum class Kind { selectionClick, lightImpact, mediumImpact, heavyImpact };

    static void selectionClick();
    static void lightImpact();
    static void mediumImpact();
    static void heavyImpact();

    // The calls made so far, oldest first (UI thread only).
    static QList<Kind> recorded();
    static void clearRecorded();
};
