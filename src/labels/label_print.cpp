/*
 * Builds the byte streams of label jobs in two printer languages, from rows already rasterised at
 * 8 dots per mm. tspl writes a media header and then sends each bitmap once with a copy count,
 * while escPos writes the picture again for each copy. In a run of several ESC/POS jobs the top
 * offset belongs to the first and the tear feed to the last, so the caller has to say which job
 * this is.
 */
#include "labels/label_print.h"

#include "labels/label_settings.h"
#include "printing/esc_pos.h"

#include <cmath>

namespace {

int labelDots(double mm) { return int(std::lround(mm * 8)); }

// ESC J takes its count in a single byte, so 600 dots go out as steps of 255, 255 and 90. A
// negative count feeds nothing, so a negative offset or gap leaves the paper where it is.
void appendFeed(QByteArray& out, int dots) {
    while (dots > 0) {
        const int k = std::min(dots, 255);
        out.append(char(27)).append(char(74)).append(char(k));
        dots -= k;
    }
}

void appendTsplLine(QByteArray& out, const QString& line) { out.append(line.toLatin1()).append("\r\n"); }

}  // namespace

QByteArray LabelCommands::feedDots(int dots) {
    QByteArray out;
    appendFeed(out, dots);
    return out;
}

QByteArray LabelCommands::tspl(const std::vector<LabelRasterRow>& rows, const LabelSettings& s) {
    const auto mm = [](double v) { return LabelSize::n(v) + QStringLiteral(" mm"); };
    QByteArray out;
    qsizetype size = 256;
    for (const LabelRasterRow& row : rows) size += row.bitmap.bits.size() + 64;
    out.reserve(size);
    appendTsplLine(out, QStringLiteral("SIZE ") + mm(s.across < 2 ? s.widthMm : s.rowWidthMm()) + u',' + mm(s.heightMm));
    switch (s.sensor) {
        case LabelSensor::gap: appendTsplLine(out, QStringLiteral("GAP ") + mm(s.gapMm) + QStringLiteral(",0 mm")); break;
        case LabelSensor::blackMark:
            appendTsplLine(out, QStringLiteral("BLINE ") + mm(s.gapMm) + QStringLiteral(",0 mm"));
            break;
        case LabelSensor::continuous: appendTsplLine(out, QStringLiteral("GAP 0 mm,0 mm")); break;
    }
    // Density 0 is a setting of its own and is sent; a negative value leaves the command out.
    // Speed has to be above 0 to be sent.
    if (s.density >= 0) appendTsplLine(out, QStringLiteral("DENSITY %1").arg(s.density));
    if (s.speed > 0) appendTsplLine(out, QStringLiteral("SPEED %1").arg(s.speed));
    appendTsplLine(out, QStringLiteral("DIRECTION %1,0").arg(s.flip ? 0 : 1));
    appendTsplLine(out, QStringLiteral("REFERENCE 0,%1").arg(labelDots(s.offsetYmm)));
    if (s.tearMm != 0) appendTsplLine(out, QStringLiteral("OFFSET ") + mm(s.tearMm));
    for (const LabelRasterRow& row : rows) {
        appendTsplLine(out, QStringLiteral("CLS"));
        // The raw bitmap bytes follow the last comma directly, and the printer takes row bytes ×
        // height of them, so nothing may come between this header and the bits.
        out.append(QStringLiteral("BITMAP 0,0,%1,%2,0,").arg(row.bitmap.rowBytes()).arg(row.bitmap.height).toLatin1());
        const qsizetype at = out.size();
        out.append(row.bitmap.bits);
        if (!s.invert) {
            // TSPL draws a set bit white.
            char* p = out.data() + at;
            for (qsizetype i = 0, n = row.bitmap.bits.size(); i < n; ++i) p[i] = char(~uchar(p[i]));
        }
        out.append("\r\n");
        appendTsplLine(out, QStringLiteral("PRINT 1,%1").arg(row.copies));
    }
    return out;
}

QByteArray LabelCommands::escPos(const std::vector<LabelRasterRow>& rows, const LabelSettings& s, bool last,
                                 bool first) {
    QByteArray out;
    out.append(char(27)).append(char(64));
    if (first) appendFeed(out, labelDots(s.offsetYmm));
    const int gap = labelDots(s.gapMm);
    for (const LabelRasterRow& row : rows) {
        QByteArray one = EscPos::raster(row.bitmap);
        appendFeed(one, gap);
        const int copies = std::max(0, row.copies);
        out.reserve(out.size() + one.size() * copies + 16);
        for (int i = 0; i < copies; ++i) out.append(one);
    }
    if (last) appendFeed(out, s.tearMm > 0 ? labelDots(s.tearMm) : 24);
    return out;
}
