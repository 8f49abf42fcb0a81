/*
 * Runs GoogleTest under a QCoreApplication, pointing screenshots at a compiled-in folder unless
 * the environment names one.
 */
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("ZARVEL_SCREENSHOTS")) qputenv("ZARVEL_SCREENSHOTS", ZARVEL_SCREENSHOTS_DIR);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
