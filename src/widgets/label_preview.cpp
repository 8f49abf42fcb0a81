/*
 * Shows a label scaled into a framed box whose height follows the label's proportions. setLabel
 * stores the painter and canvas, and layout and painting both work from them. Until it is called
 * only the empty ground is drawn.
 */
#include "widgets/label_preview.h"

#include "theme/z_theme.h"

#include <QPainter>
#include <algorithm>

LabelPreview::LabelPreview(int maxHeight, QWidget* parent) : QWidget(parent), m_maxHeight(maxHeight) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void LabelPreview::setLabel(LabelPainter painter, QSize canvas) {
    const bool resized = canvas != m_canvas;
    // An empty canvas becomes 1 by 1, so the proportions never divide by zero.
    m_canvas = canvas.isEmpty() ? QSize(1, 1) : canvas;
    // The preview takes its painter before the next line moves it away; the order matters.
    m_preview.emplace(painter, m_canvas.width(), m_canvas.height());
    m_painter.emplace(std::move(painter));
    if (resized) updateGeometry();
    update();
}

// For a 400 by 200 canvas at width 360: 340 inside the insets, 170 high, 190 with the insets back.
// maxHeight must be at least 48, as std::clamp needs ordered limits.
int LabelPreview::heightForWidth(int width) const {
    const double inner = std::max(1, width - 2 * inset);
    const double h = inner * m_canvas.height() / std::max(1, m_canvas.width());
    return std::clamp(int(std::ceil(h)) + 2 * inset, 48, m_maxHeight);
}

QSize LabelPreview::sizeHint() const { return {360, heightForWidth(360)}; }

QSize LabelPreview::minimumSizeHint() const { return {120, 48}; }

QRectF LabelPreview::canvasRect() const {
    const QRectF space = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    if (space.isEmpty() || !m_preview) return {};
    return m_preview->target(space);
}

void LabelPreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ZColors& c = ZTheme::colors();
    p.setPen(QPen(c.border, 1));
    p.setBrush(c.sunken);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    const QRectF target = canvasRect();
    // Also covers the time before the first setLabel: canvasRect is then empty, and m_preview
    // below has no value.
    if (target.isEmpty()) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    m_preview->paint(p, QRectF(rect()).adjusted(inset, inset, -inset, -inset));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(c.border, 1));
    // Half a pixel outwards, so the line runs around the label without covering its edge.
    p.drawRect(target.adjusted(-0.5, -0.5, 0.5, 0.5));
}
