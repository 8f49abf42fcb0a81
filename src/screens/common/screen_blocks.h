#pragma once

#include "theme/z_spacing.h"
#include "ui/components/z_state.h"
#include "ui/layout/z_layout.h"

#include <QApplication>
#include <QLayout>
#include <QVBoxLayout>
#include <QWidget>

// Blank room of a fixed height between the blocks of a sectioned page; the layouts
// count it as a spacer, not as content.
inline QWidget* screenGap(int height) {
    auto* gap = new QWidget;
    gap->setFixedHeight(height);
    return gap;
}

// Puts `next` where `current` stands in `layout` (its place, stretch and alignment): the
// layout's item for the old widget is deleted, and the old widget hidden at once and deleted
// later, so a click handler inside it may still be running.
template <class W>
void replaceInPlace(QLayout* layout, W*& current, W* next) {
    delete layout->replaceWidget(current, next);
    current->hide();
    current->deleteLater();
    current = next;
}

// The loading state of a list: `n` skeleton rows from its top.
inline QWidget* listLoadingRows(int n) {
    auto* box = new QWidget;
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(ZSpace::none, ZSpace::s, ZSpace::none, ZSpace::none);
    l->setSpacing(ZSpace::s);
    for (int i = 0; i < n; ++i) l->addWidget(new ZSkeletonRow);
    l->addStretch(1);
    return box;
}

// A column for blocks of a page: children `spacing` px apart, no margins of its own.
inline QWidget* screenColumn(int spacing = ZSpace::sm) {
    auto* column = new QWidget;
    auto* l = new QVBoxLayout(column);
    l->setContentsMargins(ZSpace::noMargins);
    l->setSpacing(spacing);
    return column;
}
