/*
 * Table-driven checks of the width rules in ZLayout and ZSpace: where desktop begins, how many
 * tiles fit and how wide the side margins are. The tables mostly pin values on both sides of a
 * limit, so a shifted or rounded threshold fails.
 */
#include "ui/layout/z_layout.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <limits>
#include <vector>

TEST(ZLayout, DesktopFrom1100) {
    const std::vector<std::pair<double, bool>> cases = {
        {0, false}, {360, false}, {899, false}, {900, false}, {1099, false},
        {1099.5, false}, {1100, true}, {1101, true}, {1200, true}, {2560, true},
    };
    for (const auto& [width, want] : cases) EXPECT_EQ(ZLayout::desktop(width), want) << width;
}

TEST(ZLayout, DesktopReadsTheWindowWidth) {
    QWidget window;
    auto* child = new QWidget(&window);
    child->resize(200, 100);
    window.resize(1100, 700);
    // The child is only 200 px wide, so true can only come from its window's 1100 px.
    EXPECT_TRUE(ZLayout::desktop(child));
    EXPECT_DOUBLE_EQ(ZSpace::sides(child), 290);
    window.resize(1099, 700);
    EXPECT_FALSE(ZLayout::desktop(child));
    EXPECT_FALSE(ZLayout::desktop(static_cast<const QWidget*>(nullptr)));
}

TEST(ZLayout, Columns) {
    struct Case {
        int maximum;
        double width, gap, minTile;
        int want;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // N tiles need N * minTile + (N - 1) * gap: three need 3 * 420 + 2 * 8 = 1276. Infinite width
    // or a zero tile width ends at the maximum, and a maximum of 0 still gives one column.
    const std::vector<Case> cases = {
        {3, 900, 8, 420, 2},
        {3, 847, 8, 420, 1},   // one px short of two tiles
        {3, 848, 8, 420, 2},   // exactly two tiles and a gap
        {3, 1276, 8, 420, 3},
        {3, 5000, 8, 420, 3},  // never more than the maximum
        {2, 5000, 16, 300, 2},
        {3, 100, 8, 420, 1},   // never less than one
        {3, 0, 8, 420, 1},
        {3, inf, 8, 420, 3},
        {0, 5000, 8, 420, 1},
        {4, 1000, 0, 0, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZLayout::columns(c.maximum, c.width, c.gap, c.minTile), c.want)
            << c.maximum << " " << c.width << " " << c.gap << " " << c.minTile;
    }
}

// Each side gets (width - 520) / 2, but at least 20: 561 gives 20.5, 320 gives 20.
TEST(ZSpace, SidesAroundA520Column) {
    const std::vector<std::pair<double, double>> cases = {
        {320, 20}, {520, 20}, {560, 20}, {561, 20.5}, {600, 40}, {1100, 290}, {1920, 700},
    };
    for (const auto& [width, want] : cases) EXPECT_DOUBLE_EQ(ZSpace::sides(width), want) << width;
}
