/*
 * Runs GoogleTest under a QApplication and passes the result through endOfProgram, so deferred
 * work finishes before exit.
 */
#include <QApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "support/case_times.h"
#include "support/program_end.h"

int main(int argc, char** argv) {
    // QApplication picks its platform plugin while being constructed, so this default must be set
    // first.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Screenshots go to <build>/screenshots (the programs live in <build>/tests).
    if (qEnvironmentVariableIsEmpty("ZARVEL_SCREENSHOTS"))
        qputenv("ZARVEL_SCREENSHOTS", QFile::encodeName(QDir::cleanPath(app.applicationDirPath() + "/../screenshots")));
    ::testing::InitGoogleTest(&argc, argv);
    recordCaseTimes();
    return endOfProgram(RUN_ALL_TESTS());
}
