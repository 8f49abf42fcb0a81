#pragma once

#include "data/models/settings/bill_design.h"

#include <QByteArray>
#include <QString>

struct LabelBitmap;

// ESC/POS command builders: each gives a new byte list, sent to the printer as it is.
// No code page is ever selected; text goes out as its Latin-1 reduction.
class EscPos {
public:
    EscPos() = delete;

    // ESC @: the printer back to its defaults.
    static QByteArray init();
    // ESC d: print and feed n lines, n held in 0..255.
    static QByteArray feed(int n);
    // ESC M: font B (small) or font A.
    static QByteArray smallFont(bool on);
    // ESC E: emphasis.
    static QByteArray bold(bool on);
    // GS !: width and height multipliers, each 1..8.
    static QByteArray size(int w, int h);
    // ESC a: left, centre or right.
    static QByteArray align(PartAlign a);
    // One printed line ending in LF: the text's Latin-1 reduction, one byte a character.
    // No other byte below 32 or from 127 to 159 is sent: a line break or carriage return
    // in the text becomes a space, any other control character "?", so a stored text
    // can never become a command.
    static QByteArray line(const QString& text);
    // GS ( k: model 2, the module size (held in 1..16), level M, store the data (each
    // UTF-16 unit one byte, above 255 "?") and print it. Empty when the data is longer
    // than a level-M symbol holds (qrMaxBytes).
    static QByteArray qr(const QString& data, int moduleSize);
    // The ESC/POS raster blocks (GS v 0, normal density) that print the bitmap: bands of
    // at most 255 rows, each its header and its rows unchanged, nothing else. A bitmap
    // with no rows gives no bytes.
    static QByteArray raster(const LabelBitmap& bitmap);
    // The same appended to out, which grows once.
    static void appendRaster(QByteArray& out, const LabelBitmap& bitmap);

    // The bytes of a version-40 symbol at level M.
    static constexpr int qrMaxBytes = 2331;
};
