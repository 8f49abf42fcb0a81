#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <Qt>

struct LabelBitmap;

// A Malayalam text drawn as a picture, for documents.
struct MlImage {
    QByteArray png;  // empty when encoding gave nothing
    int width = 0;
    int height = 0;
    double fontSize = 40;
};

// Receipt printers have no Malayalam letters: such texts print as pictures.
class MlText {
public:
    MlText() = delete;

    // True when the text holds a code point of the Malayalam block (U+0D00 to U+0D7F).
    static bool has(const QString& text);

    // The text on one line at size 40 on a transparent picture, with a pixel of margin;
    // at most maxPngWidth pixels wide. Null when it cannot be allocated.
    static QImage picture(const QString& text, bool bold);
    // picture() encoded as PNG.
    static MlImage png(const QString& text, bool bold);

    // The text set across the full printable width (dots) with the alignment, at most
    // three lines (the last ending in "…" when it does not fit), on white, 2 dots of
    // margin above and below.
    static LabelBitmap band(const QString& text, Qt::Alignment align, bool bold, int dots, double fontSize);

    static constexpr double pngFontSize = 40;
    static constexpr double maxPngWidth = 8192;
    static constexpr int bandLines = 3;
    static constexpr double lineHeight = 1.3;
};
