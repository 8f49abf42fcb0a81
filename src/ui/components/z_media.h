#pragma once

#include "ui/components/z_control.h"

#include <QColor>
#include <QPixmap>
#include <QWidget>

// The colours of a page that plays a video: black whatever the theme, so that the
// picture stands out, with white text and controls.
namespace ZMediaStage {
QColor backdrop();
QColor text();
QColor textMuted();
}  // namespace ZMediaStage

// A white spinner for the media stage.
class ZMediaSpinner : public QWidget {
    Q_OBJECT
public:
    explicit ZMediaSpinner(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ZSpin m_spin;
};

// The picture in front of a video, 112 x 64 with rounded corners: the sunken colour, the
// video's picture scaled to fill when it has one, a white play mark on top.
class ZVideoThumb : public QWidget {
    Q_OBJECT
public:
    explicit ZVideoThumb(QWidget* parent = nullptr);
    void setPicture(const QPixmap& picture);
    bool hasPicture() const { return !m_picture.isNull(); }
    QSize sizeHint() const override { return {112, 64}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPixmap m_picture;
};
