#pragma once

#include "theme/z_spacing.h"
#include "ui/components/z_field.h"

#include <QHBoxLayout>
#include <QList>
#include <QWidget>

// Widgets side by side, `spacing` apart, at their own widths unless stretched.
inline QWidget* onlineRow(const QList<QWidget*>& children, int spacing = ZSpace::s) {
    auto* box = new QWidget;
    auto* l = new QHBoxLayout(box);
    l->setContentsMargins(ZSpace::noMargins);
    l->setSpacing(spacing);
    for (QWidget* w : children) l->addWidget(w);
    return box;
}

// A one-line text field of a set-up form: label, hint and the text it starts with.
inline ZTextField* onlineField(const QString& label, const QString& hint, const QString& text) {
    auto* f = new ZTextField;
    f->setLabel(label);
    f->setHint(hint);
    f->setText(text);
    return f;
}
