#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QString>

class QPainter;
class QPointF;

// Single lines of text measured once and, when painted again where the painter allows
// it, shaped once and drawn from their glyphs from then on: a table scrolled back, a
// row hovered or a theme step repaints without laying out each text again, while a
// text painted only once costs no more than drawText. Lines are kept by what
// decides their look (the painter's font, resolution and direction, the text, and the
// room when cut), so edited data or a resized box simply asks for another line. At
// most `capacity` texts are kept, the least recently used going first; all go when the
// font database changes and before the application ends. Kept on the GUI thread only;
// other threads measure afresh.
namespace ZShapedText {

inline constexpr int capacity = 4096;

struct Line {
    QString text;           // what shows: the text, or its start cut with an ellipsis
    double width = 0;       // QFontMetricsF::horizontalAdvance(text)
    double ascent = 0;      // of the font
    double descent = 0;
    int paints = 0;         // times fitted for painting
    bool shaped = false;    // runs hold the glyphs (else the line draws through drawText)
    QList<QGlyphRun> runs;  // baseline at y = 0, starting at x = 0
};

// The line that `text` shows in the painter's font in `room` px: the whole text when
// it fits with half a pixel to spare, else its start cut with an ellipsis. A line not
// kept is built in `scratch`.
const Line& fit(QPainter& p, const QString& text, double room, Line& scratch);
// The width of `text` in `font` at Qt's logical resolution (QFontMetricsF::horizontalAdvance),
// kept as the lines are: layouts ask a label's width many times per pass.
double width(const QFont& font, const QString& text);
// Draws `line` in the painter's pen with its baseline from `origin`: from its glyphs
// where that gives exactly the pixels of QPainter::drawText, through drawText elsewhere.
void draw(QPainter& p, const QPointF& origin, const Line& line);

// Whether the painter puts logical pixels on whole device pixels: the raster engine
// with at most a whole-pixel translation. Scaled painters (high-DPI screens, drawFitted)
// round glyph positions and strokes their own way, so shortcuts must not be taken there.
bool onWholePixels(const QPainter& p);

// The number of texts kept. GUI thread only, like clear().
int size();
// Forgets every line kept.
void clear();

}  // namespace ZShapedText
