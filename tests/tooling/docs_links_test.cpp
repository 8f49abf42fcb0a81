#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

// The README and docs/ name files, folders, tools, test programs and benchmarks; each must
// exist in this tree, so a moved file or a renamed tool shows here rather than to a reader.
namespace {

struct Doc {
    QString path;  // relative to the project root
    QString text;
};

QString projectRoot() {
    const QString readme = qEnvironmentVariable("ZARVEL_README");  // set by CTest
    return readme.isEmpty() ? QString() : QFileInfo(readme).absolutePath();
}

QList<Doc> readDocs() {
    QList<Doc> docs;
    const QDir root(projectRoot());
    QStringList names{QStringLiteral("README.md")};
    QDirIterator it(root.filePath(QStringLiteral("docs")), {QStringLiteral("*.md")}, QDir::Files);
    while (it.hasNext()) names << root.relativeFilePath(it.next());
    names.sort();
    for (const QString& name : names) {
        QFile f(root.filePath(name));
        if (f.open(QIODevice::ReadOnly)) docs.push_back({name, QString::fromUtf8(f.readAll())});
    }
    return docs;
}

int lineOf(const QString& text, qsizetype at) { return int(text.left(at).count(QLatin1Char('\n'))) + 1; }

// The relative targets of Markdown links, without their #anchor.
QStringList linkTargets(const QString& text) {
    static const QRegularExpression link(QStringLiteral(R"(\]\(([^)\s]+)\))"));
    QStringList out;
    for (auto m = link.globalMatch(text); m.hasNext();) {
        QString target = m.next().captured(1);
        if (target.contains(QLatin1String("://")) || target.startsWith(QLatin1String("mailto:"))) continue;
        target = target.section(QLatin1Char('#'), 0, 0);
        if (!target.isEmpty()) out << target;
    }
    return out;
}

// Words in backticks that name a path of the tree: tools, scripts, sources, tests, docs.
QStringList namedPaths(const QString& text) {
    static const QRegularExpression code(QStringLiteral("`([^`\\n]+)`"));
    static const QRegularExpression path(
        QStringLiteral(R"(^(?:\./)?((?:tools|src|tests|bench|cmake|docs|\.ci)/[A-Za-z0-9_./-]*[A-Za-z0-9_]|run\.sh|test\.sh)$)"));
    QStringList out;
    for (auto m = code.globalMatch(text); m.hasNext();) {
        // A command's first word, or the path alone.
        const QString first = m.next().captured(1).section(QLatin1Char(' '), 0, 0);
        if (auto p = path.match(first); p.hasMatch()) out << p.captured(1);
    }
    return out;
}

TEST(DocsLinks, EveryLinkAndNamedPathExists) {
    ASSERT_FALSE(projectRoot().isEmpty()) << "ZARVEL_README is not set";
    const QDir root(projectRoot());
    const QList<Doc> docs = readDocs();
    ASSERT_GE(docs.size(), 2) << "the README and docs/ were not found under " << root.path().toStdString();
    QStringList missing;
    for (const Doc& doc : docs) {
        const QString folder = QFileInfo(root.filePath(doc.path)).absolutePath();
        for (const QString& target : linkTargets(doc.text))
            if (!QFileInfo::exists(QDir(folder).filePath(target)))
                missing << doc.path + QStringLiteral(": link ") + target;
        for (const QString& named : namedPaths(doc.text))
            if (!QFileInfo::exists(root.filePath(named))) missing << doc.path + QStringLiteral(": ") + named;
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QLatin1Char('\n')).toStdString();
}

TEST(DocsLinks, EveryDocIsLinkedFromTheReadme) {
    const QList<Doc> docs = readDocs();
    ASSERT_FALSE(docs.isEmpty());
    const QStringList fromReadme = linkTargets(docs.front().text);
    for (const Doc& doc : docs)
        if (doc.path != QLatin1String("README.md"))
            EXPECT_TRUE(fromReadme.contains(doc.path)) << doc.path.toStdString() << " is not linked from the README";
}

// Test programs (`<area>_tests`) and benchmarks (`zarvel_bench <name>` and the list entries of
// docs/benchmarks.md) are named after folders of tests/ and files of bench/.
TEST(DocsLinks, TestProgramsAndBenchmarksNamedExist) {
    const QDir root(projectRoot());
    static const QRegularExpression program(QStringLiteral(R"(`(?:build/debug/tests/)?([a-z_]+)_tests\b)"));
    static const QRegularExpression benchEntry(QStringLiteral(R"(^\s*- `([a-z0-9_]+)`:)"),
                                               QRegularExpression::MultilineOption);
    QStringList missing;
    for (const Doc& doc : readDocs()) {
        for (auto m = program.globalMatch(doc.text); m.hasNext();) {
            const auto hit = m.next();
            if (!QFileInfo(root.filePath(QStringLiteral("tests/") + hit.captured(1))).isDir())
                missing << QStringLiteral("%1:%2: %3_tests").arg(doc.path).arg(lineOf(doc.text, hit.capturedStart())).arg(hit.captured(1));
        }
        if (doc.path != QLatin1String("docs/benchmarks.md")) continue;
        int entries = 0;
        for (auto m = benchEntry.globalMatch(doc.text); m.hasNext(); ++entries) {
            const auto hit = m.next();
            if (!QFileInfo::exists(root.filePath(QStringLiteral("bench/%1.cpp").arg(hit.captured(1)))))
                missing << QStringLiteral("%1:%2: bench %3").arg(doc.path).arg(lineOf(doc.text, hit.capturedStart())).arg(hit.captured(1));
        }
        EXPECT_GT(entries, 0) << "docs/benchmarks.md lists no benchmark";
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
