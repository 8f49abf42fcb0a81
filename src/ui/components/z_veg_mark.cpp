/*
 * Paints a small square food mark and gives its colour and label; the painting is static, so other
 * widgets can draw the mark with their own painter.
 */
#include "ui/components/z_veg_mark.h"

#include <QPainter>
#include <cmath>

VegMark::VegMark(MenuVeg veg, double size, QWidget* parent) : QWidget(parent), m_veg(veg), m_size(size) {
    setFixedSize(sizeHint());
}

QSize VegMark::sizeHint() const { return {int(std::ceil(m_size)), int(std::ceil(m_size))}; }

QColor VegMark::colorOf(MenuVeg veg) {
    switch (veg) {
    case MenuVeg::veg: return QColor(0x15, 0x80, 0x3D);
    case MenuVeg::nonveg: return QColor(0x99, 0x1B, 0x1B);
    case MenuVeg::egg: return QColor(0xD9, 0x77, 0x06);
    case MenuVeg::none: break;
    }
    return {};
}

QString VegMark::labelOf(MenuVeg veg) {
    switch (veg) {
    case MenuVeg::veg: return QStringLiteral("Veg");
    case MenuVeg::nonveg: return QStringLiteral("Non-veg");
    case MenuVeg::egg: return QStringLiteral("Egg");
    case MenuVeg::none: break;
    }
    return QStringLiteral("Not set");
}

void VegMark::paint(QPainter& p, const QRectF& box, MenuVeg veg) {
    // Returns before colorOf can hand over the invalid colour it has for none.
    if (veg == MenuVeg::none) return;
    const QColor color = colorOf(veg);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1.6));
    p.setBrush(Qt::white);
    // Inset by half the 1.6-px pen, so the border ends at the box's edge. The dot is 0.45 of the
    // width: 6.3 px across in a 14-px box.
    p.drawRoundedRect(box.adjusted(0.8, 0.8, -0.8, -0.8), 2, 2);
    const double d = 0.45 * box.width();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(box.center(), d / 2, d / 2);
    p.restore();
}

void VegMark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(0, 0, m_size, m_size), m_veg);
}
