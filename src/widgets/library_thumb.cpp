/*
 * Draws a picture cropped to a rounded square, or an icon while there is none. Each paint asks
 * WebPictures for the picture; when it reports that address finished, the widget repaints and asks
 * again. The static paint does the drawing for the widget and for other views alike.
 */
#include "widgets/library_thumb.h"

#include "platform/web_pictures.h"
#include "theme/z_icon.h"
#include "theme/z_theme.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

LibraryThumb::LibraryThumb(const QString& address, double size, QWidget* parent)
    : QWidget(parent), m_address(address.trimmed()), m_size(size) {
    setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
    connect(WebPictures::instance(), &WebPictures::finished, this, [this](const QString& a) {
        if (a == m_address) update();
    });
    connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
}

QSize LibraryThumb::sizeHint() const { return {int(std::ceil(m_size)), int(std::ceil(m_size))}; }

// It leaves the painter as it found it. Nothing here repaints when a picture lands, so a view
// calling this must listen for WebPictures::finished itself.
LibraryThumb::Shown LibraryThumb::paint(QPainter& p, const QRectF& box, const QString& address, double dpr) {
    const ZColors& c = ZTheme::colors();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(box, 12, 12);
    p.fillPath(clip, c.sunken);
    QImage image;
    const QString trimmed = address.trimmed();
    // Asked for in device pixels: a box of 48 at a ratio of 1.5 needs 72.
    const int side = int(std::lround(box.width() * dpr));
    Shown shown = Shown::fallback;
    if (!trimmed.isEmpty() && WebPictures::instance()->lookup(trimmed, side, &image) == WebPictures::State::ready &&
        !image.isNull()) {
        p.setClipPath(clip);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // A 200 by 100 picture in a box of 48 becomes 96 by 48, centred, and the clip cuts 24 from
        // each side.
        const QSizeF cover = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(box.center().x() - cover.width() / 2, box.center().y() - cover.height() / 2, cover.width(),
                            cover.height());
        p.drawImage(target, image);
        shown = Shown::picture;
    } else {
        const double icon = box.width() / 2;
        ZIcon("inventory_2").paint(p, box, icon, c.textMuted);
    }
    p.restore();
    return shown;
}

void LibraryThumb::paintEvent(QPaintEvent*) {
    QPainter p(this);
    m_shown = paint(p, QRectF(0, 0, m_size, m_size), m_address, devicePixelRatioF());
}
