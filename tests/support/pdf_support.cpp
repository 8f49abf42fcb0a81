/*
 * Writes PDF bytes to a temporary file and learns about them only by running command-line tools on
 * that file. The text and field readers go through tool(), which expects exit code 0, while the
 * two renderers run pdftoppm directly and load the pictures it leaves in the same temporary
 * folder. That folder lives as long as the object, and the pictures are loaded into memory before
 * a renderer returns.
 */
#include "support/pdf_support.h"

#include "support/tool_run.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

PdfFile::PdfFile(const QByteArray& bytes) : m_path(m_dir.filePath(QStringLiteral("doc.pdf"))) {
    QFile f(m_path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

// The file path goes after the options, as the tools expect. A non-zero exit code is recorded as a
// failure without stopping the test, so the caller still gets whatever was printed.
QString PdfFile::tool(const char* program, QStringList args) const {
    args << m_path;
    // Without "-" pdftotext writes a .txt file beside the PDF and prints nothing.
    if (QString::fromLatin1(program) == QLatin1String("pdftotext")) args << QStringLiteral("-");
    const ToolRun run = runTool(QString::fromLatin1(program), args);
    EXPECT_EQ(run.exitCode, 0) << program << ": " << run.err.toStdString();
    return QString::fromUtf8(run.out);
}

QString PdfFile::text(int page) const {
    if (page <= 0) return tool("pdftotext");
    return tool("pdftotext", {"-f", QString::number(page), "-l", QString::number(page)});
}

QString PdfFile::layoutText(int page) const {
    if (page <= 0) return tool("pdftotext", {"-layout"});
    return tool("pdftotext", {"-layout", "-f", QString::number(page), "-l", QString::number(page)});
}

// pdftotext ends each page with a form feed, so "A\fB\f" splits into "A", "B" and an empty tail.
// Just one tail is dropped, so a blank last page still counts.
QStringList PdfFile::pageTexts(bool layout) const {
    QStringList pages = tool("pdftotext", layout ? QStringList{"-layout"} : QStringList{}).split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();  // after the last page's feed
    return pages;
}

QList<QImage> PdfFile::renderAll(int dpi) const {
    QDir(m_dir.path()).mkpath(QStringLiteral("all"));
    const QString prefix = m_dir.filePath(QStringLiteral("all/p"));
    // Plain PPM pictures: the same pixels as PNG without compressing them only to read them back.
    runTool(QStringLiteral("pdftoppm"), {"-r", QString::number(dpi), m_path, prefix});
    QStringList files = QDir(m_dir.filePath(QStringLiteral("all"))).entryList({QStringLiteral("*.ppm")}, QDir::Files);
    // pdftoppm pads the page numbers to one width, so the names sort in page order.
    files.sort();
    QList<QImage> out;
    for (const QString& f : files) out << QImage(m_dir.filePath(QStringLiteral("all/") + f));
    return out;
}

QImage PdfFile::render(int dpi, int page) const {
    const QString prefix = m_dir.filePath(QStringLiteral("page"));
    // Every call writes the same name; removing the old picture makes a failed run give a null
    // image, not the previous page.
    QFile::remove(prefix + QStringLiteral(".ppm"));
    runTool(QStringLiteral("pdftoppm"), {"-r", QString::number(dpi), "-f", QString::number(page), "-l",
                                         QString::number(page), "-singlefile", m_path, prefix});
    return QImage(prefix + QStringLiteral(".ppm"));
}

QString PdfFile::info(const QString& field, int page) const {
    const QString out =
        page <= 0 ? tool("pdfinfo") : tool("pdfinfo", {"-f", QString::number(page), "-l", QString::number(page)});
    // Given a page range, pdfinfo labels the line by page: field "Size" of page 2 is looked up as
    // "Page 2 size:". The field enters the pattern unescaped.
    const QString name = page <= 0 ? field : QStringLiteral("Page\\s+%1 %2").arg(page).arg(field.toLower());
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^%1:\\s+(.*)$").arg(name), QRegularExpression::MultilineOption).match(out);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

QString squeezed(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (!c.isSpace()) out += c;
    return out;
}
