/*
 * Checks the cleaning of typed search text and the range test for figures. Both are tried right at
 * their limits, where an error of one would show.
 */
#include "utils/input_limits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(InputLimits, TypedSearchesAreTrimmedAndCut) {
    const int max = InputLimits::maxSearchChars;
    const QString rupee = QString::fromUtf8("\xF0\x9F\x92\xB0");  // one character, two UTF-16 units
    // Length counts UTF-16 units after trimming. With max - 1 letters before it, a pair would need
    // max + 1 units, so it is dropped whole; with max - 2 it just fits. A cut that ends on a space
    // is trimmed again, which leaves max - 1 letters.
    const struct {
        const char* name;
        QString typed, expected;
    } cases[] = {
        {"blank", "   ", ""},
        {"trimmed", "  98  ", "98"},
        {"at the limit", QString(max, 'a'), QString(max, 'a')},
        {"50 KB", QString(50'000, 'b'), QString(max, 'b')},
        {"spaces counted after trimming", "  " + QString(max, 'c') + "d", QString(max, 'c')},
        {"pair kept whole", QString(max - 2, 'e') + rupee + "f", QString(max - 2, 'e') + rupee},
        {"pair not split", QString(max - 1, 'g') + rupee, QString(max - 1, 'g')},
        {"cut before spaces", QString(max - 1, 'h') + "  tail", QString(max - 1, 'h')},
        {"NUL dropped", QStringLiteral("Ba") + QChar(0) + QStringLiteral("sil") + QChar(0), "Basil"},
        {"only NUL", QString(3, QChar(0)), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InputLimits::searchText(c.typed), c.expected);
    }
}

TEST(InputLimits, SaneFiguresAreFiniteAndWithinTheBound) {
    const double inf = std::numeric_limits<double>::infinity();
    // The bound itself is allowed on both sides: 1e9 passes and 1e9 + 1 does not.
    for (const double ok : {0.0, -0.0, 1e9, -1e9, 0.001})
        EXPECT_TRUE(InputLimits::saneFigure(ok)) << ok;
    for (const double bad : {std::nan(""), inf, -inf, 1e9 + 1, -1e300, 1e308})
        EXPECT_FALSE(InputLimits::saneFigure(bad)) << bad;
}
