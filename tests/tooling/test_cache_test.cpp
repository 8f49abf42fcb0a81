#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// tools/test-cache on a small CTest folder of its own: three shards of a shell-script "test
// program", one reading a file named by a ZARVEL_* variable and one failing while a flag file
// exists. Each round does what test.sh does: plan, CTest on the planned shards, record.
namespace {

class TestCacheTool : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_tool = qEnvironmentVariable("ZARVEL_TEST_CACHE_TOOL");  // set by CTest
        ASSERT_TRUE(QFile::exists(m_tool)) << "ZARVEL_TEST_CACHE_TOOL=" << m_tool.toStdString();
        write(QStringLiteral("input.txt"), "first");
        write(QStringLiteral("leaks.supp"), "leak:first\n");
        writeProgram("# one\n");
        QString tests;
        for (const char* name : {"reads", "fails", "plain"})
            tests += QStringLiteral("add_test(%1 \"%2\" %1)\n").arg(QLatin1String(name), path(QStringLiteral("fake-test")));
        tests += QStringLiteral("set_tests_properties(reads PROPERTIES ENVIRONMENT \"ZARVEL_INPUT=%1\")\n")
                     .arg(path(QStringLiteral("input.txt")));
        tests += QStringLiteral("set_tests_properties(plain PROPERTIES ENVIRONMENT "
                                "\"LSAN_OPTIONS=suppressions=%1:print_suppressions=0\")\n")
                     .arg(path(QStringLiteral("leaks.supp")));
        write(QStringLiteral("build/CTestTestfile.cmake"), tests.toUtf8());
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    void write(const QString& name, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // The "test program": notes that it ran, then passes, reads its input or fails.
    void writeProgram(const QByteArray& tail) {
        write(QStringLiteral("fake-test"), "#!/bin/sh\n"
                                           "here=$(dirname \"$0\")\n"
                                           "echo \"$1\" >>\"$here/ran.log\"\n"
                                           "case \"$1\" in\n"
                                           "  reads) cat \"$ZARVEL_INPUT\" >/dev/null || exit 1 ;;\n"
                                           "  fails) [ ! -e \"$here/fail\" ] || exit 1 ;;\n"
                                           "esac\n"
                                           "echo \"[       OK ] Fake.$1 (0 ms)\"\n" +
                                               tail);
        QFile::setPermissions(path(QStringLiteral("fake-test")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    struct Round {
        QStringList ran;  // the shards that ran, in name order
        QByteArray planOutput;
    };

    Round round(const QStringList& env = {}) {
        QProcess p;
        // The rounds see only what they set of our own variables: those of the suite around
        // this test (a runner's folders among them) are no input of the small folder's shards.
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const QString& name : e.keys())
            if (name.startsWith(QLatin1String("ZARVEL_")) || name.startsWith(QLatin1String("GTEST_"))) e.remove(name);
        // One day for every round: a round after midnight would rightly run everything again.
        e.insert(QStringLiteral("ZARVEL_TEST_CACHE_DATE"), QStringLiteral("2026-12-17 +0530"));
        for (const QString& kv : env) e.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
        p.setProcessEnvironment(e);
        p.setWorkingDirectory(path(QStringLiteral("build")));
        QFile::remove(path(QStringLiteral("ran.log")));
        p.start(QStringLiteral("/bin/bash"),
                {QStringLiteral("-c"), QStringLiteral("set -e\n"
                                                      "\"$0\" plan .\n"
                                                      ". test-cache/plan.sh\n"
                                                      "if [ -n \"$cache_run\" ]; then\n"
                                                      "  ctest -I \"0,0,0,$cache_run\" >/dev/null 2>&1 || true\n"
                                                      "  \"$0\" record .\n"
                                                      "fi\n"),
                 m_tool});
        Round r;
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            ADD_FAILURE() << "round failed: " << p.readAllStandardError().toStdString();
            return r;
        }
        r.planOutput = p.readAllStandardOutput();
        QFile log(path(QStringLiteral("ran.log")));
        if (log.open(QIODevice::ReadOnly))
            r.ran = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        r.ran.sort();
        return r;
    }

    QTemporaryDir m_dir;
    QString m_tool;
};

TEST_F(TestCacheTool, KeepsPassesAndNeverFailures) {
    write(QStringLiteral("fail"), "");
    EXPECT_EQ(round().ran, QStringList({"fails", "plain", "reads"}));
    // The failure runs again (and now passes); the passes do not.
    QFile::remove(path(QStringLiteral("fail")));
    EXPECT_EQ(round().ran, QStringList({"fails"}));

    const Round cached = round();
    EXPECT_TRUE(cached.ran.isEmpty());
    EXPECT_TRUE(cached.planOutput.contains("reads  passed earlier (unchanged)")) << cached.planOutput.toStdString();
    EXPECT_TRUE(cached.planOutput.contains("3 of 3 shards passed earlier with the same inputs (3 cases)"))
        << cached.planOutput.toStdString();

    // Off: every shard runs.
    EXPECT_EQ(round({QStringLiteral("ZARVEL_TEST_CACHE=0")}).ran, QStringList({"fails", "plain", "reads"}));
}

TEST_F(TestCacheTool, RunsWhatAChangedInputReaches) {
    ASSERT_EQ(round().ran.size(), 3);

    // A file named by a ZARVEL_* variable, changed to other bytes of the same size.
    write(QStringLiteral("input.txt"), "other");
    EXPECT_EQ(round().ran, QStringList({"reads"}));

    // A sanitizer's suppressions file named by its options.
    write(QStringLiteral("leaks.supp"), "leak:other\n");
    EXPECT_EQ(round().ran, QStringList({"plain"}));

    // The program's bytes.
    writeProgram("# two\n");
    EXPECT_EQ(round().ran, QStringList({"fails", "plain", "reads"}));

    // Variables a test reads change every key; those that only steer test.sh or
    // tools/ci-budget change none, even one naming a folder that changes meanwhile (this
    // one: the shards write their log into it).
    const struct {
        QString setting;
        bool runsAll;
    } cases[] = {
        {QStringLiteral("QT_SCALE_FACTOR=2"), true},
        {QStringLiteral("ZARVEL_SERVICE_URL=http://127.0.0.1:9"), true},
        {QStringLiteral("ZARVEL_JOBS=7"), false},
        {QStringLiteral("ZARVEL_BUDGET_DIR=") + m_dir.path(), false},
        {QStringLiteral("ZARVEL_TEST_CACHE_DATE=2026-12-18 +0530"), true},  // the next day
    };
    for (const auto& c : cases) {
        const Round r = round({c.setting});
        EXPECT_EQ(r.ran.size(), c.runsAll ? 3 : 0) << c.setting.toStdString();
    }
}

TEST_F(TestCacheTool, RunsAProgramAgainWhenALibraryOfTheBuildItLoadsChanges) {
    // A real program (sqlite3 links zlib) in the build folder, loading the build's own copy of
    // the library, as Debug test programs load the app's shared libraries.
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QStringLiteral("/usr/bin/sqlite3")});
    ASSERT_TRUE(ldd.waitForFinished());
    const QString zlib = QString::fromUtf8(ldd.readAllStandardOutput()).section(QStringLiteral("libz.so.1 => "), 1).section(QLatin1Char(' '), 0, 0);
    ASSERT_TRUE(QFile::exists(zlib)) << "sqlite3 loads no zlib";
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("build/lib"))));
    ASSERT_TRUE(QFile::copy(zlib, path(QStringLiteral("build/lib/libz.so.1"))));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/bin/sqlite3"), path(QStringLiteral("build/linked-test"))));
    QFile tests(path(QStringLiteral("build/CTestTestfile.cmake")));
    ASSERT_TRUE(tests.open(QIODevice::Append));
    tests.write(QStringLiteral("add_test(linked \"%1\" -version)\n").arg(path(QStringLiteral("build/linked-test"))).toUtf8());
    tests.close();
    const QStringList env{QStringLiteral("LD_LIBRARY_PATH=") + path(QStringLiteral("build/lib"))};

    round(env);
    EXPECT_TRUE(round(env).planOutput.contains("linked  passed earlier (unchanged)"));

    QFile library(path(QStringLiteral("build/lib/libz.so.1")));
    ASSERT_TRUE(library.open(QIODevice::Append));
    library.write("\n");
    library.close();
    const Round changed = round(env);
    EXPECT_FALSE(changed.planOutput.contains("linked  passed earlier")) << changed.planOutput.toStdString();
    EXPECT_TRUE(changed.ran.isEmpty()) << changed.ran.join(u' ').toStdString();  // the others load nothing of the build
}

}  // namespace
