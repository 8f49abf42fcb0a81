#pragma once

#include <QHBoxLayout>
#include <QList>
#include <QWidget>

// Widgets side by side, `spacing` apart, at their own widths unless stretched.
inline QWidget* onlineRow(const QList<QWidget*>& children, int spacing = 8) {
    auto* box = new QWidget;
    auto* l = new QHBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    for (QWidget* w : children) l->addWidget(w);
    return box;
}
