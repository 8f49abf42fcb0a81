#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A PDF written to a temporary file and read back with the poppler tools.
class PdfFile {
public:
    explicit PdfFile(const QByteArray& bytes);

    // The tool's output for the file; a failing tool fails the test.
    QString tool(const char* program, QStringList args = {}) const;
    // The text of the whole document, or of one page (from 1).
    QString text(int page = 0) const;
    // The same with the page's layout kept: a table's row is one line.
    QString layoutText(int page = 0) const;
    // The text of every page, in order (one run of pdftotext), the layout kept or not.
    QStringList pageTexts(bool layout = false) const;
    // Every page rendered at the resolution (one run of pdftoppm).
    QList<QImage> renderAll(int dpi) const;
    // The page (from 1) rendered at the resolution, as a picture.
    QImage render(int dpi, int page = 1) const;
    // A field of pdfinfo ("Pages", "Title"), of the first page unless given.
    QString info(const QString& field, int page = 0) const;

private:
    QTemporaryDir m_dir;
    QString m_path;
};

// The text without any whitespace: texts wrapped in table cells still compare whole.
QString squeezed(const QString& text);
