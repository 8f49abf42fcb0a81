#pragma once

#include "masters/sheet_reader.h"
#include "support/qt_print.h"
#include "support/zip_write.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The refusals of the spreadsheet reader, word for word.
namespace sheet_text {
inline const QString oldExcel =
    "This is an old Excel file (.xls). Open it in Excel, choose Save as \u2192 Excel Workbook (.xlsx) or CSV, and pick "
    "that file.";
inline const QString notWorkbook =
    "This file could not be opened as an Excel workbook. Save it again from Excel as .xlsx or CSV.";
inline const QString noReadableSheets =
    "This workbook has no sheets zarvel can read. Save it again from Excel as .xlsx or CSV.";
inline const QString noSheets = "This workbook has no sheets.";
inline const QString tooLarge = "This file is too large to import.";
inline const QString notText =
    "This file is not a spreadsheet or a CSV text file. Save the list from Excel as .xlsx or CSV and pick that file.";
inline const QString openQuote =
    "This file has a double quote (\") that is never closed, so its rows run together. Close or remove that quote, "
    "save the file and pick it again.";
inline const QString longRow =
    "A row of this file is too long to import (more than 16,384 columns or a cell of more than 32,767 characters). "
    "Save the list again from Excel as .xlsx or CSV and pick that file.";
}  // namespace sheet_text

using SheetRows = QList<QStringList>;

// A worksheet part holding the given <row> elements.
QByteArray worksheetXml(const QString& rows);

// The parts of a one-sheet workbook named "Items": workbook, relationships (rId1 to
// worksheets/sheet1.xml), the sheet, and shared strings when given.
QList<ZipPart> oneSheetBook(const QString& rows, const QString& sharedStrings = {});

// What read() gave, or the sentence (SheetError) or XML reader's text (SheetXmlError)
// it threw, prefixed "error: " / "xml: ".
struct ReadOutcome {
    SheetData data;
    QString error;
};
ReadOutcome readOutcome(const QByteArray& bytes, const QString& name, const QStringList& prefer = {},
                        const SheetLimits& limits = {});
