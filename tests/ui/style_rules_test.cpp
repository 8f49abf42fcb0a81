#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Every C++ source under src/<folder>, as (path relative to the repository, text).
QList<std::pair<QString, QString>> sources(const QString& folder) {
    QList<std::pair<QString, QString>> out;
    const QDir src(qEnvironmentVariable("ZARVEL_APP_SOURCES"));  // the src/ folder, set by CTest
    QDirIterator it(folder.isEmpty() ? src.path() : src.filePath(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            out.append({QStringLiteral("src/") + src.relativeFilePath(path), QString::fromUtf8(f.readAll())});
    }
    return out;
}

}  // namespace

// One kit paints everything from the theme: no style sheets anywhere, and screens and
// shared widgets set no palette and no colour of their own.
TEST(StyleRules, NoStyleSheetsAndNoColoursOutsideTheKit) {
    const auto all = sources(QString());
    ASSERT_GT(all.size(), 20) << "sources not found under ZARVEL_APP_SOURCES=" << qPrintable(qEnvironmentVariable("ZARVEL_APP_SOURCES"));
    for (const auto& [path, text] : all)
        EXPECT_FALSE(text.contains(QStringLiteral("setStyleSheet"))) << path.toStdString();

    const QRegularExpression colour(QStringLiteral(R"(\bQColor\s*\(|QColor::from|\bQPalette\b|setPalette\s*\(|Qt::(white|black|red|green|blue|gray|transparent)\b)"));
    for (const QString& folder : {QStringLiteral("screens"), QStringLiteral("widgets")})
        for (const auto& [path, text] : sources(folder))
            EXPECT_FALSE(colour.match(text).hasMatch()) << path.toStdString() << ": " << colour.match(text).captured().toStdString();
}
