#pragma once

#include <QPointF>
#include <QString>
#include <QStringList>
#include <Qt>
#include <memory>
#include <optional>

class QPainter;
enum class PartAlign;

// A bill element's alignment as a text alignment.
Qt::Alignment textAlignment(PartAlign align);

// How a text on a bill picture looks: the app's text family with the Malayalam
// fallback, in black.
struct TextBlockStyle {
    double size = 24;           // pixels on a picture where a point is a pixel (72 dpi)
    bool bold = false;          // weight 700, else 400
    double lineHeight = 1.25;   // each line's height, times the size
    Qt::Alignment align = Qt::AlignLeft;
    int weight = 0;             // 100..900 when set; else bold's
    unsigned color = 0xff000000;  // ARGB of the letters
    bool tabular = false;       // every digit one width, so that amounts in a column line up
};

// A paragraph laid out once and drawn any number of times. With a width it wraps to
// that width (words first, a word longer than the line anywhere) and is aligned across
// all of it; without one each line of the text stays unbroken and left aligned. A "\n"
// starts a new line. With a line limit, text that does not fit ends its last line in
// "…". An empty text is one empty line.
class TextBlock {
public:
    TextBlock(const QString& text, const TextBlockStyle& style, std::optional<double> width, int maxLines = 0);

    // The given width, or the widest line's own width when there is none.
    double width() const;
    // The width of its widest line as drawn.
    double naturalWidth() const;
    // The lines times the line height.
    double height() const;
    int lineCount() const;
    // The text of each line as drawn (the last with its "…" when cut).
    QStringList lines() const;

    // The same paragraph at another width, drawn from this one's shaping, when it lays out
    // alike there: one line with room to spare at both widths. None otherwise (lay it out
    // afresh).
    std::optional<TextBlock> atWidth(double width) const;

    void draw(QPainter& painter, QPointF topLeft) const;

private:
    TextBlock() = default;

    struct Layout;
    std::shared_ptr<const Layout> m;
    double m_width = 0;
    double m_shift = 0;  // added to x where drawn: the line's place at m_width less its place where shaped
};
