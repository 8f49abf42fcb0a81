/*
 * Measures each test case and appends its CPU and wall time to a file named by the environment,
 * doing nothing when no name is given. recordCaseTimes() reads the environment once and hands a
 * listener to GoogleTest, which then calls it around each case. The start values wait in the
 * listener's members until the case ends.
 */
#include "support/case_times.h"

#include <QByteArray>
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <gtest/gtest.h>
#include <string>

namespace {

// Seconds and nanoseconds are both brought to milliseconds: 2 s and 500000000 ns give 2000 + 500 =
// 2500.
double processCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

class CaseTimesListener : public ::testing::EmptyTestEventListener {
public:
    CaseTimesListener(std::string path, std::string shard) : m_path(std::move(path)), m_shard(std::move(shard)) {}

    void OnTestStart(const ::testing::TestInfo&) override {
        m_cpu = processCpuMs();
        // A steady clock, so setting the computer's time during a case cannot distort the
        // difference.
        m_wall = std::chrono::steady_clock::now();
    }
    void OnTestEnd(const ::testing::TestInfo& info) override {
        // Both times are taken before the file is opened, so writing the line is not counted in
        // the case.
        const double cpu = processCpuMs() - m_cpu;
        const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_wall).count();
        // One short append per case: lines of processes running side by side stay whole.
        if (FILE* f = std::fopen(m_path.c_str(), "a")) {
            std::fprintf(f, "%.1f\t%.1f\t%s\t%s.%s\n", cpu, wall, m_shard.c_str(), info.test_suite_name(), info.name());
            std::fclose(f);
        }
    }

private:
    std::string m_path;
    std::string m_shard;
    double m_cpu = 0;
    std::chrono::steady_clock::time_point m_wall;
};

}  // namespace

// Call it before the tests run, since cases that have already started are not timed. The listener
// is not deleted here: GoogleTest owns what is appended.
void recordCaseTimes() {
    const QByteArray path = qgetenv("ZARVEL_CASE_TIMES");
    if (path.isEmpty()) return;
    // The shard as CTest names it: <program>/<index + 1>of<total>.
    const int total = qEnvironmentVariableIntValue("GTEST_TOTAL_SHARDS");
    const int index = qEnvironmentVariableIntValue("GTEST_SHARD_INDEX");
    QString shard = QCoreApplication::applicationName();
    // A total of 0 means the variable is unset and the tests are not sharded, so the name stays
    // bare. Index 0 of 4 becomes "/1of4".
    if (total > 0) shard += QStringLiteral("/%1of%2").arg(index + 1).arg(total);
    ::testing::UnitTest::GetInstance()->listeners().Append(
        new CaseTimesListener(path.toStdString(), shard.toStdString()));
}
