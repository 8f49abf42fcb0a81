// The main of the test programs that need none of the app (tooling, futures, bench): a
// GoogleTest main under a QCoreApplication.

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "support/case_times.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    recordCaseTimes();
    return RUN_ALL_TESTS();
}
