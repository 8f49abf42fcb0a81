#pragma once

#include <QImage>
#include <QString>
#include <optional>
#include <vector>

class QPainterPath;

// The modules of a QR code at error correction level M in the smallest version that
// holds the text's UTF-8 bytes, without a quiet zone.
struct QrMatrix {
    int size = 0;             // modules a side
    std::vector<bool> dark;   // size × size, row by row

    bool at(int row, int col) const { return dark[std::size_t(row) * std::size_t(size) + std::size_t(col)]; }
    // The dark modules as one rectangle per run of a row, modules of the given side, the
    // top-left module at the origin: filled as one shape, vector output has no seams
    // between neighbours of a row.
    QPainterPath path(double module) const;

    // Black modules of `module` pixels on white, with a quiet zone of `quiet` modules.
    QImage image(int module, int quiet = 2) const;

    // None when the text is too long for any version.
    static std::optional<QrMatrix> encode(const QString& text);
};
