#pragma once

#include "theme/z_palette.h"

#include <QFont>
#include <QObject>
#include <QPalette>
#include <QStringList>
#include <optional>

class QPainter;
class QVariantAnimation;
class QWidget;

// One text style: font (family with the Malayalam fallback, size, weight, letter
// spacing), colour and line height. Sizes are logical pixels.
struct ZTextStyle {
    QFont font;
    QColor color;
    double size = 15;
    double height = 1.5;     // line height as a multiple of the size
    bool tabular = false;    // the font's tabular figures: digits of equal widths, so amounts line up

    double lineHeight() const { return size * height; }
    ZTextStyle withColor(const QColor& c) const;
    ZTextStyle withWeight(int weight) const;
    ZTextStyle withSize(double px) const;

    // Width of one line as draw() lays it out.
    double width(const QString& text) const;
    // Where draw() puts the baseline below the top of a line box: texts of two styles
    // stand on one line when their boxes' tops differ by the difference of these.
    double baseline() const;
    // Draws one line in the box: aligned by `align`, vertically centred in its line
    // height (half the leading above and below), cut with an ellipsis when it does
    // not fit.
    void draw(QPainter& p, const QRectF& box, const QString& text,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) const;
    // Wrapped text of at most `maxLines` lines (0: no limit) in `width`: the last line
    // shown is cut with an ellipsis when text remains. Lines are lineHeight() apart.
    QStringList lines(const QString& text, double width, int maxLines = 0) const;
    // Whether `text` can break other than by wrapping (a line break or another control): a
    // text without them that fits `width` with a pixel to spare is exactly one line.
    static bool breaksLines(const QString& text);
    // Height of lines(text, width, maxLines): at least one line.
    double heightFor(const QString& text, double width, int maxLines = 0) const;
    // Draws lines(text, box.width(), maxLines) from the top of the box, each line
    // aligned by the horizontal part of `align`; returns the height drawn.
    double drawLines(QPainter& p, const QRectF& box, const QString& text, int maxLines = 0,
                     Qt::Alignment align = Qt::AlignLeft) const;
    // Draws one line scaled down (never up) until it fits the box's width.
    void drawFitted(QPainter& p, const QRectF& box, const QString& text,
                    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) const;
    // Puts the font and colour on a stock widget such as a QLabel.
    void applyTo(QWidget* widget) const;

private:
    // lines(), telling through `cut` (when given) whether the last line was cut.
    QStringList cutLines(const QString& text, double width, int maxLines, bool* cut) const;
};

// The type scale over one colour set. Every access builds a fresh style.
class ZTextStyles {
public:
    explicit ZTextStyles(const ZColors& colors) : m_c(colors) {}

    ZTextStyle display() const;
    ZTextStyle h1() const;
    ZTextStyle h2() const;
    ZTextStyle h3() const;
    ZTextStyle body() const;
    ZTextStyle bodyStrong() const;
    ZTextStyle bodyMuted() const;
    ZTextStyle small() const;
    ZTextStyle label() const;
    ZTextStyle caption() const;
    ZTextStyle overline() const;
    // Amounts in tables and columns: the font's tabular figures (its "tnum" digits, frozen
    // into the "Plus Jakarta Sans Tabular" faces, as Qt 6.4 cannot switch the feature on),
    // so that they line up; weight 700 and the text colour unless given.
    ZTextStyle numeric(double size, std::optional<int> weight = std::nullopt,
                       std::optional<QColor> color = std::nullopt) const;
    // An amount standing alone (a headline, a total, a typed figure): the same look with
    // the font's proportional figures.
    ZTextStyle figure(double size, std::optional<int> weight = std::nullopt,
                      std::optional<QColor> color = std::nullopt) const;

    // A font of the app's families at a size (px), weight and letter spacing (px).
    static QFont font(double px, int weight, double letterSpacing = 0);

private:
    ZTextStyle make(double px, int weight, double spacing, double height, const QColor& color) const;
    ZColors m_c;
};

// The one process-wide theme: the colour set in force and its type scale, reachable
// from any component. A change of set animates over 200 ms (or jumps when animations
// are off) and emits changed() on every step; components repaint on it.
class ZTheme : public QObject {
    Q_OBJECT
public:
    static ZTheme* instance();
    // The colours on screen now (between two sets while a change runs). UI thread only.
    static const ZColors& colors();
    static ZTextStyles text();

    // Loads the fonts, remembers the platform's own palette (for the system's dark
    // setting) and puts the theme's palette and default font on the application.
    static void install();

    // The set that a running change ends on.
    const ZColors& target() const { return m_target; }
    bool isAnimating() const;
    // Moves to `next`: interpolated over 200 ms, at once when `animate` is false or
    // animations are off. A change during a change starts from the colours shown.
    void apply(const ZColors& next, bool animate = true);

    // The palette and default font for the stock Qt widgets that are still used.
    static QPalette palette(const ZColors& c);
    static QFont defaultFont();

signals:
    void changed();

private:
    ZTheme();
    void finish();

    ZColors m_current;
    ZColors m_from;
    ZColors m_target;
    QVariantAnimation* m_animation = nullptr;
    bool m_installed = false;
};
