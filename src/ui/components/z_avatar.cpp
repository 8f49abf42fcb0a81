/*
 * Paints a round or square face holding an icon or, without one, the name's initials, in a colour
 * worked out from the name. The painting itself is in the static paintFace(), which needs no
 * widget; the widget adds the optional ring and repaints when the theme changes.
 */
#include "ui/components/z_avatar.h"

#include "utils/z_format.h"

#include <QPainter>
#include <cmath>

ZAvatar::ZAvatar(const QString& name, double size, QWidget* parent) : QWidget(parent), m_name(name), m_size(size) {
    ZControl::registerAccessibility();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
}

void ZAvatar::setName(const QString& name) {
    m_name = name;
    update();
}

void ZAvatar::setIcon(ZIcon icon) {
    m_icon = icon;
    update();
}

void ZAvatar::setRing(bool ring) {
    m_ring = ring;
    // The ring makes sizeHint() larger, so the layout has to ask again; the other setters leave
    // the size alone.
    updateGeometry();
    update();
}

void ZAvatar::setSquare(bool square) {
    m_square = square;
    update();
}

int ZAvatar::tintIndex(const QString& name, int paletteSize) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || paletteSize <= 0) return -1;
    quint32 h = 0;
    // The same trimmed name gives the same index for a given palette size. "AB" gives 65, then 65
    // * 31 + 66 = 2081, which is 1 for 8 colours. The mask keeps the value within 31 bits.
    for (QChar ch : trimmed) h = (h * 31u + ch.unicode()) & 0x7FFFFFFFu;
    return int(h % quint32(paletteSize));
}

QColor ZAvatar::tint(const QString& name, const ZColors& c) {
    const int i = tintIndex(name, int(c.chart.size()));
    return i < 0 ? c.brand : c.chart[i];
}

QSize ZAvatar::sizeHint() const {
    // The ring's middle is 3.5 px out and its pen adds 1 more, so it takes 4.5 px on each side, 9
    // in all.
    const double edge = m_size + (m_ring ? 9 : 0);
    return QSize(int(std::ceil(edge)), int(std::ceil(edge)));
}

void ZAvatar::paintEvent(QPaintEvent*) {
    const ZColors& c = ZTheme::colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(QPointF(width() / 2.0 - m_size / 2, height() / 2.0 - m_size / 2), QSizeF(m_size, m_size));
    const auto shape = [&](const QRectF& r, double radius) {
        if (m_square)
            p.drawRoundedRect(r, radius, radius);
        else
            p.drawEllipse(r);
    };
    if (m_ring) {
        const double out = 2.5 + 1;  // 2.5 px away, to the middle of the 2-px ring
        p.setPen(QPen(ZColorMath::withOpacity(c.brand, 0.45), 2));
        p.setBrush(Qt::NoBrush);
        shape(box.adjusted(-out, -out, out, out), 0.34 * m_size);
    }
    paintFace(p, box, m_name, m_icon, m_square, c);
}

void ZAvatar::paintFace(QPainter& p, const QRectF& box, const QString& name, ZIcon icon, bool square, const ZColors& c) {
    const QColor t = tint(name, c);
    const double size = box.width();
    p.setPen(QPen(ZColorMath::withOpacity(t, 0.28), 1));
    p.setBrush(ZColorMath::withOpacity(t, c.isDark() ? 0.24 : 0.14));
    // Half a pixel in, so that the 1-px outline lies wholly inside the box.
    const QRectF inner = box.adjusted(0.5, 0.5, -0.5, -0.5);
    if (square)
        p.drawRoundedRect(inner, 0.28 * size, 0.28 * size);
    else
        p.drawEllipse(inner);
    if (!icon.isNull()) {
        icon.paint(p, box, 0.46 * size, t);
        return;
    }
    // The tint depends on the name even when an icon is shown, but the initials are drawn only
    // without one. The font scales with the box: 40 px gives 14.4 px letters.
    const ZTextStyle s{ZTextStyles::font(0.36 * size, 700, -0.3), t, 0.36 * size, 1.0, false};
    s.draw(p, box, ZFormat::initials(name), Qt::AlignCenter);
}
