#pragma once

#include "labels/label_barcodes.h"

#include <QImage>
#include <QPainter>

// A camera frame of `size` with the EAN-13 `code` printed at `at` (its top left), 3 px
// a module, on a grey background.
inline QImage barcodeFrame(const QString& code, QSize size, QPoint at) {
    QImage frame(size, QImage::Format_RGB32);
    QPainter p(&frame);
    p.fillRect(frame.rect(), QColor(0x9A, 0x96, 0x8C));
    const std::vector<bool> modules = LabelBarcodes::modules(code);
    const int px = 3, quiet = 10, height = 90;
    p.fillRect(QRect(at, QSize(int(modules.size() + 2 * quiet) * px, height)), Qt::white);
    for (std::size_t m = 0; m < modules.size(); ++m)
        if (modules[m]) p.fillRect(QRect(at.x() + (quiet + int(m)) * px, at.y() + 8, px, height - 16), Qt::black);
    return frame;
}
