#pragma once

#include <QWidget>

// The widget a vertical scroll area scrolls: as tall as its content needs at the width it
// gets, no taller. (A layout's minimum height adds up its rows at their narrowest, where
// texts wrap more; a scroll area held to it scrolls by the difference with nothing hidden.)
class ZScrollBody : public QWidget {
public:
    using QWidget::QWidget;
    QSize minimumSizeHint() const override;
};
