/*
 * Checks that the reported name matches the system the test was built for and that the description
 * agrees with it.
 */
#include "platform/app_platform.h"

#include <gtest/gtest.h>

TEST(AppPlatform, NamesThisSystemAndDescribesIt) {
#if defined(Q_OS_LINUX)
    EXPECT_EQ(AppPlatform::name(), "linux");
#elif defined(Q_OS_WIN)
    EXPECT_EQ(AppPlatform::name(), "windows");
#endif
    const PlatformInfo& info = AppPlatform::info();
    EXPECT_EQ(info.platformName(), AppPlatform::name());
    EXPECT_EQ(info.appVersion(), QString("1.0.0"));
    // Whatever the system answers comes without outer blanks, and a product name exists.
    for (const auto& answer : {info.machineId(), info.computerName(), info.osProductName(), info.osDisplayVersion()}) {
        // An answer the system did not give passes here; only the product name is required, below.
        if (answer) {
            EXPECT_EQ(*answer, answer->trimmed());
        }
    }
    EXPECT_TRUE(info.osProductName().has_value());
}
