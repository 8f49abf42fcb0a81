#pragma once

#include <QWidget>

// Blank room of a fixed height between the blocks of a sectioned page; the layouts
// count it as a spacer, not as content.
inline QWidget* screenGap(int height) {
    auto* gap = new QWidget;
    gap->setFixedHeight(height);
    return gap;
}
