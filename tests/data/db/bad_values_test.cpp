// Values the database layer must survive: reals with no integer, rows a conflict skips.
#include "data/db/executor.h"
#include "support/temp_shop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// A double that is NaN, infinite or beyond the qint64 range has no defined cast to an integer, so
// toInt() has to test the range first and answer 0. The edge is exact: 2^63 is one more than the
// largest qint64 and gives 0, while 2^63 - 1024, the next double below it, converts unchanged.
// Text holding a real follows the same rule.
TEST(SqlValueToInt, RealsWithoutAnIntegerGiveZero) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        SqlValue value;
        qint64 expected;
    } cases[] = {
        {"NaN", std::nan(""), 0},
        {"infinity", inf, 0},
        {"minus infinity", -inf, 0},
        {"1e300", 1e300, 0},
        {"-1e300", -1e300, 0},
        {"2^63", 9223372036854775808.0, 0},
        {"just inside 64 bits", 9223372036854774784.0, 9223372036854774784LL},
        {"fraction truncated", -3.7, -3},
        {"text 1e300", "1e300", 0},
        {"text inf", "inf", 0},
        {"text nan", "nan", 0},
        {"text real", " 42.9 ", 42},
        {"text integer", "9223372036854775807", 9223372036854775807LL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.toInt(), c.expected);
    }
}

TEST(Executor, InsertReportsARowThatAConflictSkipped) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const Row first{{"key", "k"}, {"value", "1"}};
        const std::optional<qint64> id = ex.insert("meta", first, Executor::OnConflict::ignore);
        ASSERT_TRUE(id.has_value());
        ex.insert("meta", Row{{"key", "other"}, {"value", "x"}});

        // Ignored: nothing inserted, so no id (the last rowid would name the row above).
        EXPECT_EQ(ex.insert("meta", Row{{"key", "k"}, {"value", "2"}}, Executor::OnConflict::ignore), std::nullopt);
        // The ignored insert must leave the stored row alone too, so the value is still 1 and not
        // 2.
        EXPECT_EQ(ex.scalar("SELECT value FROM meta WHERE key = 'k'").toText(), "1");

        const std::optional<qint64> replaced =
            ex.insert("meta", Row{{"key", "k"}, {"value", "3"}}, Executor::OnConflict::replace);
        ASSERT_TRUE(replaced.has_value());
        // Replacing deletes the old row and inserts a new one, which may get another rowid, so the
        // id returned is compared with the row now stored.
        EXPECT_EQ(ex.scalar("SELECT rowid FROM meta WHERE key = 'k'").toInt(), *replaced);
        EXPECT_THROW(ex.insert("meta", Row{{"key", "k"}, {"value", "4"}}), SqlError);
    });
}
