/*
 * Checks that version texts are ordered by their numbers, not as strings.
 */
#include "utils/versions.h"

#include <QString>
#include <gtest/gtest.h>

TEST(CompareVersions, ComparesTheFirstThreeNumbersOfEachText) {
    struct Case {
        const char* a;
        const char* b;
        int result;
    };
    // Missing or unreadable numbers count as 0, so "1..1" equals 1.0.1. A fourth number is
    // ignored, a leading v is skipped, and a number too large for an integer still ranks above 1.
    const Case cases[] = {
        {"0.9.9", "1.0.0", -1},  {"1.0", "1.0.0", 0},      {"1.0.2-beta", "1.0.0", 1}, {"", "1.0.0", -1},
        {"1.0.0", "0.9.9", 1},   {"1.0.0.9", "1.0.0", 0},  {"v1.2.3", "1.2.3", 0},     {"1.10.0", "1.9.0", 1},
        {"1..1", "1.0.1", 0},    {"abc", "0.0.0", 0},      {"2", "1.99.99", 1},        {"0.9.2", "1.0.0", -1},
        {"99999999999999999999999", "1.0.0", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compareVersions(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.result) << c.a << " vs " << c.b;
}
