#pragma once

#include "utils/user_error.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <stdexcept>

namespace sheet_reader_detail {
struct WorksheetHandler;
}

// The table read from a spreadsheet file: no blank row, every cell trimmed, rows of
// any length starting at the first column.
struct SheetData {
    QList<QStringList> rows;
    std::optional<QString> sheet;  // the worksheet read; none for a text file

    bool operator==(const SheetData&) const = default;
};

// A file the reader refuses, with the sentence the import screen shows as it is.
class SheetError : public UserError {
public:
    using UserError::UserError;
};

// A workbook part that is not well-formed XML; what() is the XML reader's own text.
class SheetXmlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What one read in the background worker is given: the file's bytes, its name and the
// preferred sheet words (lower case).
struct SheetRequest {
    QByteArray bytes;
    QString fileName;
    QStringList preferSheet;
};

// How much a read may take in. A file past them is refused as too large to import;
// sizes are counted while inflating, never taken from the archive's headers.
struct SheetLimits {
    qint64 fileBytes = qint64(64) << 20;
    int zipEntries = 10000;
    qint64 partBytes = qint64(100) << 20;   // one part, inflated
    qint64 totalBytes = qint64(200) << 20;  // the parts read together, inflated
    qint64 ratioFrom = qint64(1) << 20;     // a part past this size ...
    qint64 ratio = 250;                     // ... may inflate this many times its compressed size
    qint64 cells = 5000000;                 // cells of the table, padding included
};

// Reads the bytes of a CSV/TXT file or an .xlsx workbook into a table of texts; refuses
// the old .xls format. Stateless and synchronous: the import screen runs it on a worker
// through readInBackground. Nothing is written anywhere.
class SheetReader {
public:
    SheetReader() = delete;

    // Widest row and longest cell of a spreadsheet; a worksheet cell right of the last
    // column is dropped, a text row past either is refused.
    static constexpr int kMaxColumns = 16384;
    static constexpr int kMaxCellText = 32767;

    // Chooses the format by the first bytes and the name's ending, reads and cleans.
    // Throws SheetError for a file it refuses, SheetXmlError for a malformed part.
    static SheetData read(const QByteArray& bytes, const QString& fileName, const QStringList& preferSheet = {},
                          const SheetLimits& limits = {});

    // Separated text into rows, not yet cleaned; the separator is guessed from the first
    // line. Throws SheetError only for text no list can be read from: a quote never
    // closed across lines, a row past kMaxColumns, a cell past kMaxCellText, or more
    // cells than limits.cells.
    static QList<QStringList> csv(QStringView text, const SheetLimits& limits = {});

    // A numeric cell's text: 42, 8901234567890, 12.5, 0.3; text that is not a plain
    // decimal number (hex, "inf", "nan", blanks, digit grouping) comes back unchanged.
    static QString number(QStringView text);

    // The worker's entry point: read() of the request's three values.
    static SheetData readRequest(const SheetRequest& request);

    // Runs readRequest on the Qt Concurrent pool. The future carries the SheetData or the
    // very exception thrown (a SheetError stays a SheetError for onFailed).
    static QFuture<SheetData> readInBackground(SheetRequest request);

private:
    static QString text(const QByteArray& bytes);
    static QChar separator(QStringView text);
    static SheetData xlsx(const QByteArray& bytes, const QStringList& preferSheet, const SheetLimits& limits);
    // Zero-based column of a cell reference's letters ("C7" 2, "AB12" 27, "7" -1),
    // saturating far right of the sheet instead of overflowing.
    static int column(QStringView reference);
    static QList<QStringList> clean(QList<QStringList> rows);

    // A cell's text by its type ("s", "inlineStr", "b", "e", "str", else a number), from
    // the text of its first "v" and of the "t" elements inside it.
    static QString value(QStringView type, const QString& raw, const QString& inlineText, const QStringList& shared);

    friend struct sheet_reader_detail::WorksheetHandler;
};
