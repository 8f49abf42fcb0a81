#include <QProcess>
#include <gtest/gtest.h>

// zarvel_bench's smoke run, as CI's shards run it, made to fail on purpose
// (ZARVEL_BENCH_THROW): the run names what failed, goes on with the programs after it and
// exits with a failure.
namespace {

struct BenchRun {
    int exitCode = -1;
    std::string out, err;
};

BenchRun runBench(const QStringList& programs, const QString& throwAt) {
    const QString bench = qEnvironmentVariable("ZARVEL_BENCH");  // set by CTest
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : env.keys())
        if (name.startsWith(QLatin1String("ZARVEL_")) || name.startsWith(QLatin1String("GTEST_"))) env.remove(name);
    env.insert(QStringLiteral("ZARVEL_BENCH_SMOKE"), QStringLiteral("1"));
    env.insert(QStringLiteral("ZARVEL_BENCH_THROW"), throwAt);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(bench, programs);
    BenchRun run;
    if (!p.waitForFinished(180000) || p.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << bench.toStdString() << " did not end by itself: " << p.errorString().toStdString();
        return run;
    }
    run.exitCode = p.exitCode();
    run.out = p.readAllStandardOutput().toStdString();
    run.err = p.readAllStandardError().toStdString();
    return run;
}

TEST(BenchFailures, AThrowFailsTheRunNamesItAndTheProgramsAfterItStillRun) {
    const struct {
        const char* throwAt;
        const char* failed;  // the program that fails
        const char* passed;  // the program after it
        const char* named;   // in the closing list of failures
    } cases[] = {
        // A benchmark's own run.
        {"sale_calculator/BM_Compute", "sale_calculator", "bill_layout",
         "sale_calculator/BM_Compute: thrown on purpose"},
        // A program's fixtures and the checks that its two sides agree.
        {"sale_calculator", "sale_calculator", "bill_layout", "sale_calculator: fixtures and checks: thrown on purpose"},
        {"bill_layout", "bill_layout", "sale_calculator", "bill_layout: fixtures and checks: thrown on purpose"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.throwAt);
        const BenchRun run = runBench({QString::fromLatin1(c.failed), QString::fromLatin1(c.passed)}, QString::fromLatin1(c.throwAt));
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_NE(run.out.find(std::string("[  FAILED  ] zarvel_bench.") + c.failed + " ("), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(std::string("[       OK ] zarvel_bench.") + c.passed + " ("), std::string::npos) << run.out;
        EXPECT_NE(run.err.find("zarvel_bench: 1 failed:"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    }
}

TEST(BenchFailures, ARunWithoutAThrowPasses) {
    const BenchRun run = runBench({QStringLiteral("sale_calculator"), QStringLiteral("bill_layout")}, QString());
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("[       OK ] zarvel_bench.bill_layout ("), std::string::npos) << run.out;
}

}  // namespace
