#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QList>
#include <QPointF>
#include <array>

class QPainter;
class QRectF;

enum class ZBrightness { light, dark };

// One drop shadow: colour (with its opacity), offset, blur radius and spread.
struct ZShadow {
    QColor color;
    QPointF offset;
    double blur = 0;
    double spread = 0;

    // Paints the shadow of a rounded box (the box itself is not filled).
    void paint(QPainter& p, const QRectF& box, double radius) const;
};

// The colour set of one theme in one brightness. Every colour on screen is one of
// these slots.
struct ZColors {
    ZBrightness brightness = ZBrightness::light;

    QColor background;     // page background
    QColor surface;        // cards, plain panels, navigation bars
    QColor sunken;         // input fill, chips, tracks, table header
    QColor raised;         // dialogs, sheets, menus
    QColor ink;            // inverse surface: toasts, tooltips
    QColor border;         // hairlines
    QColor borderStrong;   // stronger outline, sheet handle
    QColor control;        // outline of interactive controls
    QColor text;           // primary text and icons
    QColor textMuted;      // secondary text
    QColor textFaint;      // captions, hints
    QColor onInk;          // text on ink
    QColor brand;
    QColor brandPressed;   // pressed primary button, second stop of brand panels
    QColor brandSoft;      // pale brand fill: selected items
    QColor brandDeep;      // brand text and icons on brandSoft
    QColor onBrand;        // text and icons on brand
    QColor accent;
    QColor accentSoft;
    QColor success;
    QColor successSoft;
    QColor successDark;
    QColor warning;
    QColor warningSoft;
    QColor warningDark;
    QColor danger;
    QColor dangerSoft;
    QColor dangerDark;
    QList<QColor> chart;   // chart colours, avatar tints
    QColor shadow;         // base colour of e1, e2, e3
    QColor scrim;          // barrier behind sheets and dialogs
    QColor skeleton;
    QColor skeletonShine;
    QList<QColor> gradient;  // brand gradient stops: none or two

    // The 32 single colour slots, in field order.
    using Slot = QColor ZColors::*;
    static const std::array<Slot, 32>& singleSlots();

    bool isDark() const { return brightness == ZBrightness::dark; }

    // Animated theme changes: every colour moves channel by channel; brightness and
    // gradient switch to other's at t >= 0.5 (or t not a number).
    ZColors lerp(const ZColors& other, double t) const;

    QList<ZShadow> e1() const;
    QList<ZShadow> e2() const;
    QList<ZShadow> e3() const;
    // A coloured glow under a button.
    QList<ZShadow> glow(const QColor& color) const;
    // Top-left to bottom-right over the painted object's bounding box.
    QLinearGradient brandGradient() const;
    // The brand colour as it would read on the inverse surface.
    QColor inversePrimary() const;

    // The fixed sets of the default theme.
    static ZColors tealLight();
    static ZColors tealDark();

    bool operator==(const ZColors&) const = default;
};

// Semantic tones, resolved against the current colour set.
enum class ZTone { neutral, brand, success, warning, danger, accent };

struct ZToneColors {
    QColor background;
    QColor border;
    QColor foreground;
    QColor main;  // the one colour used for a tone's icon, dot or selected border

    static ZToneColors resolve(ZTone tone, const ZColors& c);
};

// Colour arithmetic of the theme generator (standard HSL model, WCAG 2 contrast).
namespace ZColorMath {

struct Hsl {
    double h = 0;  // 0-360
    double s = 0;  // 0-1
    double l = 0;  // 0-1
    double a = 1;  // 0-1
};

Hsl toHsl(const QColor& c);
// Hue modulo 360, saturation and lightness clamped into 0-1; channels rounded.
QColor hsl(double h, double s, double l, double a = 1.0);
QColor withLightness(const QColor& c, double l);
// The colour with its alpha set to round(opacity * 255).
QColor withOpacity(const QColor& c, double opacity);
// Channel-wise interpolation, alpha included.
QColor lerp(const QColor& a, const QColor& b, double t);
double luminance(const QColor& c);
double contrast(const QColor& a, const QColor& b);
// Moves the colour's lightness by 0.02 steps (at most 40) away from `against` until
// the contrast ratio reaches `target`.
QColor apart(const QColor& color, const QColor& against, bool lighten, double target);
// A colour written as 0xAARRGGBB.
inline QColor argb(quint32 v) { return QColor::fromRgba(v); }

}  // namespace ZColorMath
