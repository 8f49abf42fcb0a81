/*
 * Builds the bytes of single ESC/POS commands, of one text line, of a QR code and of a bitmap. The
 * functions keep no state, so a caller makes a stream by joining their results in the order the
 * printer should act on them. Size, weight, font and alignment stay in force on the printer until
 * a later command changes them.
 */
#include "printing/esc_pos.h"

#include "printing/label_painter.h"
#include "printing/printer_text.h"

#include <algorithm>

namespace {

QByteArray escPosBytes(std::initializer_list<int> bytes) {
    QByteArray out;
    out.reserve(qsizetype(bytes.size()));
    for (int b : bytes) out.append(char(b));
    return out;
}

}  // namespace

QByteArray EscPos::init() { return escPosBytes({27, 64}); }
QByteArray EscPos::feed(int n) { return escPosBytes({27, 100, std::clamp(n, 0, 255)}); }
QByteArray EscPos::smallFont(bool on) { return escPosBytes({27, 77, on ? 1 : 0}); }
QByteArray EscPos::bold(bool on) { return escPosBytes({27, 69, on ? 1 : 0}); }

// Width goes in the high four bits and height in the low four, each less one: size(1, 2) sends 1
// and size(2, 2) sends 17.
QByteArray EscPos::size(int w, int h) {
    return escPosBytes({29, 33, (std::clamp(w, 1, 8) - 1) * 16 + (std::clamp(h, 1, 8) - 1)});
}

QByteArray EscPos::align(PartAlign a) {
    int n = 0;
    switch (a) {
        case PartAlign::left: n = 0; break;
        case PartAlign::center: n = 1; break;
        case PartAlign::right: n = 2; break;
    }
    return escPosBytes({27, 97, n});
}

QByteArray EscPos::line(const QString& text) {
    QString t = text;
    // Must come before the control check below, which would turn a line break into "?" instead of
    // a space.
    for (QChar& c : t)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) c = QLatin1Char(' ');
    const QString latin = PrinterText::latin(t);
    QByteArray out;
    out.reserve(latin.size() + 1);
    for (QChar c : latin) {
        const char16_t u = c.unicode();
        const bool control = u < 32 || (u >= 127 && u <= 159);
        out.append(u > 255 || control ? '?' : char(u));
    }
    out.append('\n');
    return out;
}

QByteArray EscPos::qr(const QString& data, int moduleSize) {
    if (data.size() > qrMaxBytes) return {};
    const int n = int(data.size());
    // The length field also counts the three bytes 49, 80, 48 that precede the data. It goes low
    // byte first: 2331 characters give 2334, sent as 30 and 9.
    const int stored = n + 3;
    QByteArray out = escPosBytes({29, 40, 107, 4, 0, 49, 65, 50, 0});
    out += escPosBytes({29, 40, 107, 3, 0, 49, 67, std::clamp(moduleSize, 1, 16)});
    out += escPosBytes({29, 40, 107, 3, 0, 49, 69, 49});
    out += escPosBytes({29, 40, 107, stored % 256, stored / 256, 49, 80, 48});
    for (QChar c : data) out.append(c.unicode() > 255 ? '?' : char(c.unicode()));
    out += escPosBytes({29, 40, 107, 3, 0, 49, 81, 48});
    return out;
}

QByteArray EscPos::raster(const LabelBitmap& bitmap) {
    QByteArray out;
    appendRaster(out, bitmap);
    return out;
}

void EscPos::appendRaster(QByteArray& out, const LabelBitmap& bitmap) {
    const int x = bitmap.rowBytes();
    if (x == 0 || bitmap.height <= 0) return;
    constexpr int band = 255;
    out.reserve(out.size() + bitmap.bits.size() + (bitmap.height / band + 1) * 8);
    // A bitmap of 600 rows goes out as bands of 255, 255 and 90. The bits are copied straight
    // through, so they must hold rowBytes() bytes for every row with no gap between rows.
    for (int top = 0; top < bitmap.height; top += band) {
        const int rows = std::min(band, bitmap.height - top);
        const char header[] = {29, 118, 48, 0, char(x % 256), char((x / 256) % 256), char(rows % 256), char(rows / 256)};
        out.append(header, sizeof header);
        out.append(bitmap.bits.constData() + qsizetype(top) * x, qsizetype(rows) * x);
    }
}
