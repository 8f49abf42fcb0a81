/*
 * Paints the fixed-size widgets that stand for a video, a running spinner and a still picture with
 * a play mark, from their current state on each paint, so a new picture or theme needs just an
 * update().
 */
#include "ui/components/z_media.h"

#include "theme/z_icon.h"
#include "theme/z_theme.h"

#include <QPainter>
#include <QPainterPath>

namespace ZMediaStage {
QColor backdrop() { return Qt::black; }
QColor text() { return Qt::white; }
QColor textMuted() { return QColor(255, 255, 255, 170); }
}  // namespace ZMediaStage

ZMediaSpinner::ZMediaSpinner(QWidget* parent) : QWidget(parent), m_spin(this) {
    setFixedSize(40, 40);
    m_spin.setRunning(true);
}

void ZMediaSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    zPaintSpinner(p, rect().adjusted(4, 4, -4, -4), ZMediaStage::text(), 3, m_spin.phase());
}

ZVideoThumb::ZVideoThumb(QWidget* parent) : QWidget(parent) {
    setFixedSize(112, 64);
    connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
}

void ZVideoThumb::setPicture(const QPixmap& picture) {
    m_picture = picture;
    update();
}

void ZVideoThumb::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const ZColors& c = ZTheme::colors();
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 12, 12);
    p.setClipPath(clip);
    p.fillRect(rect(), c.sunken);
    if (!m_picture.isNull()) {
        // Scales by the larger of the two ratios and lets the clip cut the excess: a 320 x 240
        // picture takes 112 / 320 = 0.35, becomes 112 x 84 and is drawn from y = (64 - 84) / 2 =
        // -10, losing 10 px at the top and bottom.
        const QSizeF s = QSizeF(m_picture.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
        p.drawPixmap(QRectF((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height()), m_picture,
                     QRectF(m_picture.rect()));
    }
    const QRectF mark(width() / 2.0 - 16, height() / 2.0 - 16, 32, 32);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 90));
    p.drawEllipse(mark);
    ZIcon("play_circle").paint(p, mark, 32, Qt::white, true);
}
