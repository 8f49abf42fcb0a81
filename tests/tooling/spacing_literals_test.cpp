/*
 * Runs the spacing-literals tool as a separate process on a temporary project and checks which
 * places it refuses. A test writes source files into the folder, check() starts the tool with
 * ZARVEL_PROJECT pointing there, and the exit code, the output and the refused places come back in
 * a Run. The same page is then written again without literals to show that the tool passes it
 * silently.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// tools/spacing-literals on a small project folder of its own: a page under src/screens/ with
// gaps, margins and sizes written as numbers and as ZSpace steps.
namespace {

class SpacingLiterals : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion in SetUp() makes gtest skip the test body, so the tool is not started
        // from a missing path.
        ASSERT_TRUE(m_dir.isValid());
        m_tool = qEnvironmentVariable("ZARVEL_TOOLS") + QStringLiteral("/spacing-literals");  // set by CTest
        ASSERT_TRUE(QFile::exists(m_tool)) << m_tool.toStdString();
    }

    void write(const QString& name, const QByteArray& bytes) {
        const QString file = m_dir.filePath(name);
        // QFile does not create folders, so they are made first. Truncate lets a second write
        // replace the page whole.
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    struct Run {
        int exitCode = -1;
        QList<int> refusedLines;  // of src/screens/orders/page.cpp
        QString output;
    };

    Run check() {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("ZARVEL_PROJECT"), m_dir.path());
        p.setProcessEnvironment(e);
        p.start(m_tool, {});
        Run r;
        // waitForFinished() returns false when the tool could not be started as well as after two
        // minutes. ASSERT macros need a void function, so the failure is added by hand and the Run
        // goes back with exitCode -1, which matches neither expected code.
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) {
            ADD_FAILURE() << "the check did not finish: " << p.readAllStandardError().toStdString();
            return r;
        }
        r.exitCode = p.exitCode();
        r.output = QString::fromUtf8(p.readAllStandardOutput());
        // The multiline option lets ^ match at the start of each output line, so one pass collects
        // all the reports for the page.
        static const QRegularExpression place(QStringLiteral("^src/screens/orders/page\\.cpp:(\\d+):"),
                                              QRegularExpression::MultilineOption);
        for (auto it = place.globalMatch(r.output); it.hasNext();) r.refusedLines << it.next().captured(1).toInt();
        return r;
    }

    QTemporaryDir m_dir;
    QString m_tool;
};

TEST_F(SpacingLiterals, RefusesANumberInAGapMarginOrSizeOfAPage) {
    write(QStringLiteral("src/screens/orders/page.cpp"),
          "#include \"theme/z_spacing.h\"\n"                                           // 1
          "constexpr int kSideWidth = 440;\n"                                          // 2
          "void build(QVBoxLayout* column, QWidget* box, bool wide, double row) {\n"   // 3
          "    column->setSpacing(ZSpace::m);\n"                                       // 4
          "    column->setContentsMargins(ZSpace::noMargins);\n"                       // 5
          "    // column->setSpacing(12) in a comment is not code\n"                   // 6
          "    column->addSpacing(12);\n"                                              // 7
          "    column->setContentsMargins(ZSpace::l,\n"                                // 8
          "                               4, ZSpace::l, ZSpace::none);\n"              // 9
          "    box->setFixedWidth(wide ? 440 : QWIDGETSIZE_MAX);\n"                    // 10
          "    box->setMinimumHeight(int(3 * row));\n"                                 // 11
          "    box->setMaximumWidth(wide ? kSideWidth : QWIDGETSIZE_MAX);\n"           // 12
          "    box->setObjectName(QStringLiteral(\"setSpacing(8)\"));\n"               // 13
          "    grid->setHorizontalSpacing(0);\n"                                       // 14
          "    header->setPadding(QMargins(0, ZSpace::s, 0, ZSpace::none));\n"        // 15
          "}\n");
    // The kit's own files are not pages: their measures are the tokens' source.
    write(QStringLiteral("src/ui/z_list.cpp"), "void f(QVBoxLayout* l) { l->setSpacing(12); }\n");

    const Run refused = check();
    EXPECT_EQ(refused.exitCode, 1) << refused.output.toStdString();
    // The 4 in the wrapped setContentsMargins() is reported at 8, where the call begins, and not
    // at 9. At 10 and 11 the number sits inside a condition and a product, and 14 and 15 show that
    // a plain 0 is refused too. The constant at 2, the comment at 6 and the string at 13 are left
    // alone.
    EXPECT_EQ(refused.refusedLines, QList<int>({7, 8, 10, 11, 14, 15})) << refused.output.toStdString();
    EXPECT_FALSE(refused.output.contains(QStringLiteral("z_list"))) << refused.output.toStdString();

    // src/ui/z_list.cpp is still in the folder with its 12, so the pass below also shows that it
    // is not counted.
    write(QStringLiteral("src/screens/orders/page.cpp"),
          "void build(QVBoxLayout* column, QWidget* box) {\n"
          "    column->addSpacing(ZSpace::m);\n"
          "    column->setContentsMargins(ZSpace::l, ZSpace::xxs, ZSpace::l, ZSpace::none);\n"
          "    box->setFixedWidth(kSideWidth);\n"
          "    header->setPadding(ZSpace::noMargins);\n"
          "}\n");
    const Run passed = check();
    EXPECT_EQ(passed.exitCode, 0) << passed.output.toStdString();
    EXPECT_TRUE(passed.output.isEmpty()) << passed.output.toStdString();
}

}  // namespace
