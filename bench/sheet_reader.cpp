// A product list of 10,000 rows and 12 columns read back into a table of texts, once as
// a workbook from our writer and once as a CSV file. The goal is under 1 s each on one
// core. The raw baselines do the same work without the reader's checks and limits: for
// the workbook, QuaZip over a QBuffer finds the first sheet through the workbook and its
// relationships, reads the part whole and walks it with QXmlStreamReader, placing cells by
// their references; for the CSV, a decode and a plain quote-aware split. Both alternate
// with ours in each iteration, and their tables are compared with ours once before timing.

#include "bench_main.h"
#include "masters/sheet_reader.h"
#include "utils/formats/xlsx_writer.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QXmlStreamReader>
#include <benchmark/benchmark.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <cstdio>
#include <map>
#include <string>

namespace bench_sheet_reader {

// Data rows. The header makes one more, so a full table has kRows + 1 rows, which readBoth checks.
const int kRows = zarvel_bench::sized(10000, 200);
constexpr int kColumns = 12;
using Table = QList<QStringList>;

// The names follow the order of productAt's twelve texts. workbookBytes picks its number columns
// by index, so a column moved here has to move in both places.
const QStringList kHeader = {"Name",       "Name in Malayalam", "Barcode",         "Category",
                             "Unit",       "Selling price",     "Cost price",      "Wholesale price",
                             "Special price", "GST %",          "HSN code",        "Stock"};

// Row i of the list as texts, the way a shop's export has them.
QStringList productAt(int i) {
    // Prices go in quarters between 10 and 12509.75: row 1 gives 10 + 37 / 4.0 = 19.25.
    const double price = 10 + (i * 37 % 50000) / 4.0;
    // The comma in the name forces quotes in the CSV, and column 8 is empty unless i divides by 5,
    // so both readers meet quoted fields and gaps.
    return {QStringLiteral("Item %1, pack of %2").arg(i).arg(1 + i % 12),
            QString::fromUtf8("ഉല്പന്നം ") + QString::number(i),
            QString::number(8901234000000LL + i),
            QStringLiteral("Category %1").arg(i % 40),
            i % 3 ? QStringLiteral("pcs") : QStringLiteral("kg"),
            XlsxWriter::num(price),
            XlsxWriter::num(price * 0.8),
            XlsxWriter::num(price * 0.9),
            i % 5 ? QString() : XlsxWriter::num(price * 0.85),
            QString::number(i % 4 * 6),
            QString::number(1000 + i % 9000),
            XlsxWriter::num(i % 200 / 2.0)};
}

QByteArray workbookBytes() {
    XlsxSheet sheet("Products", XlsxSheet::textRow(kHeader));
    for (int i = 0; i < kRows; ++i) {
        const QStringList texts = productAt(i);
        // Prices, GST and stock as numbers; an empty text as no cell.
        XlsxRow row = XlsxSheet::textRow(texts);
        for (int c = 5; c < kColumns; ++c)
            if (c != 10 && !texts[c].isEmpty()) row[c] = texts[c].toDouble();
        for (int c = 0; c < kColumns; ++c)
            if (texts[c].isEmpty()) row[c] = std::monostate();
        sheet.add(row);
    }
    return XlsxWriter::build({sheet});
}

QByteArray csvBytes() {
    // Quotes a cell that holds a comma or a quote, doubling the quotes inside. A line break brings
    // no quotes on, so cells must hold none; productAt's do not.
    auto line = [](const QStringList& cells) {
        QStringList quoted;
        for (const QString& c : cells)
            quoted << (c.contains(u',') || c.contains(u'"') ? '"' + QString(c).replace("\"", "\"\"") + '"' : c);
        return quoted.join(u',') + "\r\n";
    };
    QString out = line(kHeader);
    for (int i = 0; i < kRows; ++i) out += line(productAt(i));
    return out.toUtf8();
}

// --- raw baselines ---

QByteArray rawEntry(QuaZip& zip, const QString& name) {
    // A part that is absent or cannot be opened comes back as no bytes. The XML readers then end
    // at once and the table stays empty, which readBoth reports as a difference.
    if (!zip.setCurrentFile(name)) return {};
    QuaZipFile f(&zip);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Reads the letters as digits in base 26 with A as 1, then counts from 0: "AB12" gives 1 * 26 + 2
// - 1 = 27. A reference that starts with no capital letter gives -1.
int rawColumn(QStringView ref) {
    int n = 0;
    for (const QChar ch : ref) {
        if (ch < u'A' || ch > u'Z') break;
        n = n * 26 + (ch.unicode() - u'A' + 1);
    }
    return n - 1;
}

Table rawWorkbook(const QByteArray& bytes) {
    // QBuffer takes a pointer to bytes it may change, so it gets a copy; Qt shares the data until
    // someone writes to it.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip)) return {};
    QString id;
    QXmlStreamReader book(rawEntry(zip, "xl/workbook.xml"));
    // With namespaces off, the attribute can be asked for as "r:id", just as it is written. The
    // loop stops at the first sheet that has one.
    book.setNamespaceProcessing(false);
    while (id.isEmpty() && !book.atEnd())
        if (book.readNext() == QXmlStreamReader::StartElement && book.name() == u"sheet")
            id = book.attributes().value("r:id").toString();
    QString path;
    QXmlStreamReader rels(rawEntry(zip, "xl/_rels/workbook.xml.rels"));
    while (!rels.atEnd())
        if (rels.readNext() == QXmlStreamReader::StartElement && rels.attributes().value("Id") == id)
            path = "xl/" + rels.attributes().value("Target").toString();

    Table rows;
    QXmlStreamReader xml(rawEntry(zip, path));
    xml.setNamespaceProcessing(false);
    QStringList row;
    QString text;
    int position = 0;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (xml.name() == u"row") {
                row.clear();
                position = 0;
            } else if (xml.name() == u"c") {
                const QStringView r = xml.attributes().value("r");
                // A cell's reference sets its place, which lets the row skip absent cells. Without
                // a reference the cell follows the one before.
                if (!r.isEmpty()) position = rawColumn(r);
                // Characters are gathered wherever they stand, so clearing here keeps what lies
                // between cells out of the next text. The text is used as found, with no lookup in
                // a table of shared strings.
                text.clear();
            }
            break;
        case QXmlStreamReader::Characters: text += xml.text(); break;
        case QXmlStreamReader::EndElement:
            // Absent cells are filled with empty texts first. After a cell in H (7) comes one in J
            // (9): the row has 8 texts, gets one empty one, and J's text lands at index 9.
            if (xml.name() == u"c") {
                while (row.size() < position) row.append(QString());
                row.append(text.trimmed());
                ++position;
            } else if (xml.name() == u"row") {
                rows.append(row);
            }
            break;
        default: break;
        }
    }
    return rows;
}

Table rawCsv(const QByteArray& bytes) {
    const QString text = QString::fromUtf8(bytes);
    Table rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes, commas and line breaks are plain text. Two quotes in a row add one
            // and the second is skipped; a single one closes the quoted part.
            if (c != u'"') field += c;
            else if (i + 1 < text.size() && text[i + 1] == u'"') field += text[++i];
            else quoted = false;
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            row.append(field.trimmed());
            field.clear();
        } else if (c == u'\n' || c == u'\r') {
            row.append(field.trimmed());
            field.clear();
            rows.append(row);
            row.clear();
            // The "\r\n" pair counts as one line end; otherwise the "\n" would add a row with one
            // empty field.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        } else {
            field += c;
        }
    }
    // Takes in a last line that has no line end.
    if (!field.isEmpty() || !row.isEmpty()) rows.append(row << field.trimmed());
    return rows;
}

std::map<std::string, std::pair<double, double>> g_times;  // format -> (ours, raw) seconds per read

void readBoth(benchmark::State& state, const char* format, const QByteArray& bytes, const QString& name,
              Table (*raw)(const QByteArray&)) {
    const Table ours = SheetReader::read(bytes, name).rows;
    // Timing a baseline that read something else would make the ratio worthless, so the size and
    // then the whole tables must agree.
    if (ours.size() != kRows + 1 || ours != raw(bytes)) {
        state.SkipWithError("the baseline's table differs from ours");
        return;
    }
    double mine = 0, base = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        benchmark::DoNotOptimize(SheetReader::read(bytes, name));
        mine += double(t.nsecsElapsed()) / 1e9;
        // The raw read runs with the benchmark's clock paused, so its reported time covers our
        // side. The ratio rests on the two sums taken with QElapsedTimer.
        state.PauseTiming();
        t.restart();
        benchmark::DoNotOptimize(raw(bytes));
        base += double(t.nsecsElapsed()) / 1e9;
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    // The library may call the function again with more iterations; the last call's averages
    // replace the earlier ones and reach the summary.
    g_times[format] = {mine / n, base / n};
    state.counters["bytes"] = double(bytes.size());
    state.counters["raw_ms"] = base / n * 1e3;
    state.counters["ratio"] = base > 0 ? mine / base : 0;
}

void BM_ReadWorkbook(benchmark::State& state) {
    // Static, so that repeated calls share one file and do not build it again.
    static const QByteArray bytes = workbookBytes();
    readBoth(state, "workbook", bytes, "products.xlsx", rawWorkbook);
}

void BM_ReadCsv(benchmark::State& state) {
    static const QByteArray bytes = csvBytes();
    readBoth(state, "CSV", bytes, "products.csv", rawCsv);
}

// The summary lines.
void summary(const RatioReporter&) {
    for (const auto& [format, t] : g_times) {
        std::printf("%d rows x %d columns as %s: %.0f ms (raw %.0f ms, ratio %.2f); goal under 1 s on one core: %s\n",
                    kRows, kColumns, format.c_str(), t.first * 1e3, t.second * 1e3,
                    t.second > 0 ? t.first / t.second : 0.0, t.first < 1.0 ? "met" : "MISSED");
    }
}


ZARVEL_BENCHMARK(sheet_reader, BM_ReadWorkbook)->Unit(benchmark::kMillisecond)->MinTime(2.0);
ZARVEL_BENCHMARK(sheet_reader, BM_ReadCsv)->Unit(benchmark::kMillisecond)->MinTime(2.0);

ZARVEL_BENCH_PROGRAM(sheet_reader, {.after = summary});

}  // namespace bench_sheet_reader
