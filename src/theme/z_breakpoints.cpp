/*
 * Answers layout questions from the window's width: wide or narrow, how many tiles fit, and how
 * much side space to leave.
 */
#include "theme/z_breakpoints.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

double widthOf(const QWidget* widget) { return widget ? widget->window()->width() : 0.0; }

}  // namespace

bool ZLayout::desktop(double windowWidth) { return windowWidth >= desktopWidth; }

bool ZLayout::desktop(const QWidget* widget) { return widget && desktop(widthOf(widget)); }

int ZLayout::columns(int maximum, double width, double gap, double minTileWidth) {
    const int most = std::max(1, maximum);
    const double step = minTileWidth + gap;
    // Must come before the comparisons and the cast, because a NaN passes neither bound and has no
    // int value.
    if (std::isnan(width) || std::isnan(step)) return 1;
    if (step <= 0) return most;
    // Adding one gap makes up for the last tile, which has none after it: 340 px with a gap of 10
    // and tiles of 100 gives 350 / 110, so 3.
    const double fit = std::floor((width + gap) / step);
    if (fit >= most) return most;  // also an unbounded width
    return fit < 1 ? 1 : int(fit);
}

double ZSpace::sides(double windowWidth) {
    const double side = (windowWidth - 520) / 2;
    return side > 20 ? side : 20;
}

double ZSpace::sides(const QWidget* widget) { return sides(widthOf(widget)); }
