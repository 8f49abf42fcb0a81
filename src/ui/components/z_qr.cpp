/*
 * Paints a fixed-size rounded box and, over it, the QR modules of a text that is encoded again on
 * each paint.
 */
#include "ui/components/z_qr.h"

#include "printing/qr_matrix.h"
#include "theme/z_theme.h"

#include <QPainter>
#include <QPainterPath>

ZQrCode::ZQrCode(const QString& text, int codeSize, QWidget* parent)
    : QWidget(parent), m_text(text), m_codeSize(codeSize) {
    setFixedSize(sizeHint());
}

QSize ZQrCode::sizeHint() const { return {m_codeSize + 2 * padding, m_codeSize + 2 * padding}; }

void ZQrCode::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ZTheme::colors().border, 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
    const std::optional<QrMatrix> qr = QrMatrix::encode(m_text);
    if (!qr || qr->size == 0) return;
    // Antialiasing goes off for the modules: 240 px over 25 modules is 9.6 px each, and smoothed
    // edges would blur between them.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.translate(padding, padding);
    p.fillPath(qr->path(double(m_codeSize) / qr->size), QColor::fromRgba(0xFF08191E));
}
