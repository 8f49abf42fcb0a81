/*
 * Paints a turning arc centred in the widget; the constructor sets m_spin running, so no start
 * call is needed, and paintEvent() draws the arc at the phase m_spin then has.
 */
#include "ui/components/z_spinner.h"

#include "theme/z_theme.h"

#include <QPainter>
#include <cmath>

ZSpinner::ZSpinner(double size, double stroke, QWidget* parent)
    : QWidget(parent), m_size(size), m_stroke(stroke), m_spin(this) {
    m_spin.setRunning(true);
}

QSize ZSpinner::sizeHint() const { return QSize(int(std::ceil(m_size)), int(std::ceil(m_size))); }

void ZSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    zPaintSpinner(p, QRectF(width() / 2.0 - m_size / 2, height() / 2.0 - m_size / 2, m_size, m_size), ZTheme::colors().brand,
                  m_stroke, m_spin.phase());
}
