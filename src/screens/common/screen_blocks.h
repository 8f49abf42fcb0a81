#pragma once

#include "theme/z_spacing.h"
#include "ui/components/z_state.h"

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

// Puts `next` in place of `current` in `holder`'s layout: the old content is hidden at
// once and deleted later, so a click handler inside it may still be running. Focus inside
// the old content moves to the widget of the same name in the new one (or to `next`), so
// the keyboard stays where it was.
inline void replaceBlock(QWidget* holder, QWidget*& current, QWidget* next) {
    QWidget* focus = QApplication::focusWidget();
    const bool hadFocus = current && focus && (focus == current || current->isAncestorOf(focus));
    const QString focusName = hadFocus ? focus->objectName() : QString();
    if (current) {
        holder->layout()->removeWidget(current);
        current->hide();
        current->deleteLater();
    }
    current = next;
    holder->layout()->addWidget(current);
    // Shown now rather than by the layout's queued call, so the focus can land in it.
    if (!next->testAttribute(Qt::WA_WState_ExplicitShowHide)) next->show();
    if (!hadFocus) return;
    QWidget* to = focusName.isEmpty() ? nullptr : next->findChild<QWidget*>(focusName);
    if (!to && next->objectName() == focusName) to = next;
    (to ? to : next)->setFocus(Qt::OtherFocusReason);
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
