/*
 * Builds the XML parts of a small hand-made workbook and runs the reader so that its outcome can
 * be compared as plain values. The sheet XML is wrapped first and placed in a part list, which a
 * test may alter before zipping it. The archive's bytes then go through a wrapper that turns the
 * two sheet exceptions into prefixed text, and other exceptions pass through to the test.
 */
#include "sheet_fixtures.h"

QByteArray worksheetXml(const QString& rows) {
    return (QString("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>") +
            rows + "</sheetData></worksheet>")
        .toUtf8();
}

QList<ZipPart> oneSheetBook(const QString& rows, const QString& sharedStrings) {
    QList<ZipPart> parts = {
        {"xl/workbook.xml",
         "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
         "<sheet name=\"Items\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", worksheetXml(rows)},
    };
    // Null decides here, not emptiness: the default argument adds no part, while an empty non-null
    // string still adds a table without strings.
    if (!sharedStrings.isNull())
        parts.append({"xl/sharedStrings.xml",
                      ("<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" + sharedStrings +
                       "</sst>")
                          .toUtf8()});
    return parts;
}

ReadOutcome readOutcome(const QByteArray& bytes, const QString& name, const QStringList& prefer,
                        const SheetLimits& limits) {
    ReadOutcome out;
    try {
        out.data = SheetReader::read(bytes, name, prefer, limits);
    } catch (const SheetError& e) {
        out.error = "error: " + e.message();
    } catch (const SheetXmlError& e) {
        out.error = "xml: " + QString::fromUtf8(e.what());
    }
    return out;
}
