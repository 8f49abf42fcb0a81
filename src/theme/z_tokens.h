#pragma once

#include <QEasingCurve>

// Fixed measures of the design system: corner radii, line widths, durations (ms) and
// the easing curves. Sizes are logical pixels.
namespace ZTokens {

inline constexpr double radius = 20;         // cards and panels
inline constexpr double radiusDialog = 24;   // dialogs, date picker
inline constexpr double radiusSheet = 32;    // top corners of bottom sheets
inline constexpr double radiusInput = 16;    // text fields, popup menus
inline constexpr double radiusSnack = 12;    // toasts
inline constexpr double radiusTooltip = 8;
inline constexpr double radiusCheckbox = 6;
inline constexpr double radiusPill = 999;    // chips: fully rounded

inline constexpr double borderWidth = 1;
inline constexpr double focusWidth = 1.6;    // focused or checked outlines
inline constexpr double progressStroke = 2.5;
inline constexpr double inputPadding = 16;
inline constexpr double snackInset = 16;

inline constexpr int themeChangeMs = 200;
inline constexpr int frameChangeMs = 150;    // selection frames

// Highlight and press overlays of brand-coloured ink.
inline constexpr double highlightOpacity = 0.06;
inline constexpr double splashOpacity = 0.10;
inline constexpr double selectionOpacity = 0.24;

// A cubic Bézier easing from (0, 0) to (1, 1) through two control points.
inline QEasingCurve cubic(double x1, double y1, double x2, double y2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}
inline QEasingCurve standardCurve() { return cubic(0.2, 0.0, 0.0, 1.0); }
inline QEasingCurve accelerateCurve() { return cubic(0.4, 0.0, 1.0, 1.0); }
inline QEasingCurve easeInOutCurve() { return cubic(0.42, 0.0, 0.58, 1.0); }

}  // namespace ZTokens
