#pragma once

class QWidget;

// Width breakpoints of the design system, in logical pixels of the window.
namespace ZLayout {

// Screens switch to their wide (desktop) layouts from this window width.
inline constexpr int desktopWidth = 1100;
// The side navigation: a rail from 900 px, the full labelled menu from 1,200 px.
inline constexpr int sideRailWidth = 900;
inline constexpr int sideMenuWidth = 1200;

// True for a window at least 1,100 px wide.
bool desktop(double windowWidth);
// The same for the window that holds `widget` (false without a widget).
bool desktop(const QWidget* widget);

// How many tiles of at least `minTileWidth` fit in `width` with `gap` between them:
// floor((width + gap) / (minTileWidth + gap)), clamped to 1..maximum.
int columns(int maximum, double width, double gap, double minTileWidth);

}  // namespace ZLayout

namespace ZSpace {

// Side space around one 520-px column on a wide window: (width - 520) / 2, at least 20.
double sides(double windowWidth);
double sides(const QWidget* widget);

}  // namespace ZSpace
