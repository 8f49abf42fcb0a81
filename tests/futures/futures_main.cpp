// The futures tests need none of the app: a small program, also built on its own under the
// sanitizers (ZARVEL_SANITIZE=ON, target futures_tests).

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "support/case_times.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    recordCaseTimes();
    return RUN_ALL_TESTS();
}
