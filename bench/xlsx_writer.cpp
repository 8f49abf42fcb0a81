// One worksheet of GSTR-1 B2B lines (13 columns: texts, reals, empty cells), written as
// a whole .xlsx package. The goal is a busy month, 50,000 rows, in under 1 s on one core.
// The raw baseline writes the very same worksheet bytes with plain appends into a
// std::string and deflates them with zlib at the same level, alternating with ours in
// each iteration; the worksheet bytes of both are compared once before timing.

#include "bench_main.h"
#include "utils/formats/xlsx_writer.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <zlib.h>

#include <charconv>
#include <cstdio>
#include <map>
#include <string>

namespace bench_xlsx_writer {

// The header in gstr1Sheet, the values added per row, the letters table and the literal max="13"
// in rawSheet all have to agree with this count.
constexpr int kColumns = 13;
// Serves both as a benchmark argument and as the key summary() looks up, so the goal line refers
// to exactly this run.
const int kGoalRows = zarvel_bench::sized(50000, 500);

struct Line {
    std::string gstin, name, invoice, date, pos;
    double value, taxable;
};

// Every field follows from i alone, so repeated builds see identical data. Amounts move in quarter
// steps: i = 1 gives 100 + 37 / 4.0 = 109.25 taxable and 128.915 with the 18% added, which fits
// the four decimals the baseline writes.
Line lineAt(int i) {
    char gstin[32], invoice[32];
    std::snprintf(gstin, sizeof gstin, "%02dAAPFU%04dF1ZV", 1 + i % 38, i % 10000);
    std::snprintf(invoice, sizeof invoice, "INV-%06d", i + 1);
    const double taxable = 100 + (i * 37 % 90000) / 4.0;
    return {gstin, "Customer " + std::to_string(i % 3000), invoice, "05-Jan-2025", "27-Maharashtra",
            taxable * 1.18, taxable};
}

XlsxSheet gstr1Sheet(int rows) {
    XlsxSheet s("b2b", {"GSTIN/UIN of Recipient", "Receiver Name", "Invoice Number", "Invoice date", "Invoice Value",
                        "Place Of Supply", "Reverse Charge", "Applicable % of Tax Rate", "Invoice Type",
                        "E-Commerce GSTIN", "Rate", "Taxable Value", "Cess Amount"});
    s.rows.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        const Line l = lineAt(i);
        // Values go in header order. A default XlsxValue() holds the place of an empty column, so
        // the values after it keep their letters.
        s.add({QString::fromStdString(l.gstin), QString::fromStdString(l.name), QString::fromStdString(l.invoice),
               QString::fromStdString(l.date), l.value, QString::fromStdString(l.pos), "N", XlsxValue(),
               "Regular B2B", XlsxValue(), 18.0, l.taxable, 0.0});
    }
    return s;
}

// --- raw baseline: the same worksheet text from the same values, with plain appends ---

void rawEscaped(std::string& out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    for (char c : utf8) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            // The cast matters where char is signed: the bytes of a multi-byte UTF-8 character
            // would be negative, fail the comparison and be dropped. Control characters other than
            // tab, newline and carriage return are left out because XML 1.0 forbids them.
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r') out += c;
        }
    }
}

// An empty value writes no cell at all; the next cell still lands correctly because each carries
// its own reference, such as "C2". Header values must be text: a number there skips the numeric
// branch and std::get<QString> throws.
void rawCell(std::string& out, const char* column, const char* row, const XlsxValue& v, bool header) {
    if (std::holds_alternative<std::monostate>(v)) return;
    out += "<c r=\"";
    out += column;
    out += row;
    if (const auto* d = std::get_if<double>(&v); d && !header) {
        // The largest double has 309 digits before the point, so with sign, point and four
        // decimals it still fits.
        char buf[400];
        // Four fixed decimals guarantee a point, which stops the trimming before it reaches whole
        // digits: 18.0 goes "18.0000", "18.", "18", and 100 keeps its zeros.
        auto end = std::to_chars(buf, buf + sizeof buf, *d, std::chars_format::fixed, 4).ptr;
        while (end[-1] == '0') --end;
        if (end[-1] == '.') --end;
        out += "\" s=\"2\"><v>";
        out.append(buf, end);
        out += "</v></c>";
        return;
    }
    out += header ? "\" t=\"inlineStr\" s=\"1\"><is><t xml:space=\"preserve\">" : "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">";
    rawEscaped(out, std::get<QString>(v));
    out += "</t></is></c>";
}

std::string rawSheet(const XlsxSheet& sheet) {
    static const char* letters[kColumns] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M"};
    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetViews><sheetView "
           "workbookViewId=\"0\"><pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" "
           "state=\"frozen\"/></sheetView></sheetViews><cols><col min=\"1\" max=\"13\" width=\"18\" "
           "customWidth=\"1\"/></cols><sheetData>";
    char row[16];
    // The row number is formatted once into the shared buffer and reused by each cell. to_chars
    // writes no terminator, so one byte is held back for it.
    auto writeRow = [&](int r, const XlsxRow& values, bool header) {
        *std::to_chars(row, row + sizeof row - 1, r).ptr = '\0';
        out += "<row r=\"";
        out += row;
        out += "\">";
        // j indexes letters directly, so a row may hold at most kColumns values.
        for (int j = 0; j < values.size(); ++j) rawCell(out, letters[j], row, values[j], header);
        out += "</row>";
    };
    writeRow(1, sheet.header, true);
    // Sheet rows count from 1 and the header takes the first, so data row 0 becomes row 2.
    for (int i = 0; i < sheet.rows.size(); ++i) writeRow(i + 2, sheet.rows[i], false);
    out += "</sheetData></worksheet>";
    return out;
}

std::string deflateRaw(const std::string& in) {
    z_stream z{};
    // Negative window bits give a bare deflate stream without the zlib header and checksum, the
    // form ZIP entries hold.
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // Sizing the output by deflateBound lets a single Z_FINISH call take the whole input; the
    // string is cut to the bytes really produced afterwards.
    std::string out(deflateBound(&z, uLong(in.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Returns an empty array if the package or its sheet cannot be opened. rawSheet is never empty, so
// the comparison in BM_Gstr1Sheet then fails instead of passing unnoticed.
QByteArray sheetOf(const QByteArray& package) {
    QByteArray copy = package;
    QBuffer buffer(&copy);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip) || !zip.setCurrentFile("xl/worksheets/sheet1.xml")) return {};
    QuaZipFile f(&zip);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Filled by BM_Gstr1Sheet and read by summary(). The library may call the benchmark several times
// while choosing an iteration count; each call overwrites the entry, so the last one stands.
std::map<int, std::pair<double, double>> g_times;  // rows -> (ours, raw) seconds per build
std::map<int, qsizetype> g_sizes;

void BM_Gstr1Sheet(benchmark::State& state) {
    const int rows = int(state.range(0));
    const QList<XlsxSheet> sheets{gstr1Sheet(rows)};
    const QByteArray once = XlsxWriter::build(sheets);
    if (sheetOf(once).toStdString() != rawSheet(sheets[0])) {
        state.SkipWithError("the baseline's worksheet differs from ours");
        return;
    }
    double ours = 0, raw = 0;
    qsizetype size = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const QByteArray package = XlsxWriter::build(sheets);
        ours += double(t.nsecsElapsed()) / 1e9;
        size = package.size();
        // The raw build runs in the same iteration but outside the library's clock, so the
        // reported time and rows/s cover only XlsxWriter::build. The raw side has its own timer,
        // which covers making the text and deflating it.
        state.PauseTiming();
        t.restart();
        const std::string packed = deflateRaw(rawSheet(sheets[0]));
        raw += double(t.nsecsElapsed()) / 1e9;
        benchmark::DoNotOptimize(packed.data());
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    g_times[rows] = {ours / n, raw / n};
    g_sizes[rows] = size;
    state.counters["rows/s"] = benchmark::Counter(rows, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bytes"] = double(size);
    state.counters["raw_ms"] = raw / n * 1e3;
    state.counters["ratio"] = raw > 0 ? ours / raw : 0;
}

// The fixed cost of a package: three sheets of a few rows (an empty import template).
void BM_SmallWorkbook(benchmark::State& state) {
    QList<XlsxSheet> sheets;
    for (const char* name : {"Products", "Customers", "Suppliers"}) {
        XlsxSheet s(name, {"Name", "Phone", "Price"});
        s.add({"Sample", "9000000000", 10.5});
        sheets.append(s);
    }
    for (auto _ : state) benchmark::DoNotOptimize(XlsxWriter::build(sheets));
}

// The summary lines.
void summary(const RatioReporter&) {
    for (const auto& [rows, t] : g_times) {
        std::printf("%d rows x %d columns: %.0f ms (raw %.0f ms, ratio %.2f), %.1f MB package, %.2f us per row\n",
                    rows, kColumns, t.first * 1e3, t.second * 1e3, t.second > 0 ? t.first / t.second : 0.0,
                    double(g_sizes[rows]) / 1e6, t.first * 1e6 / rows);
    }
    // find() rather than operator[], which would insert a zero time and report the goal as met
    // when that size was filtered out or skipped.
    if (const auto it = g_times.find(kGoalRows); it != g_times.end())
        std::printf("goal: %d rows in under 1 s on one core: %s\n", kGoalRows, it->second.first < 1.0 ? "met" : "MISSED");
}


ZARVEL_BENCHMARK(xlsx_writer, BM_SmallWorkbook)->Unit(benchmark::kMicrosecond);
// Paused time does not count towards MinTime, so the raw builds make the real run longer than the
// two seconds asked for.
ZARVEL_BENCHMARK(xlsx_writer, BM_Gstr1Sheet)
    ->ArgName("rows")
    ->Arg(zarvel_bench::sized(12500, 100))
    ->Arg(kGoalRows)
    ->Arg(zarvel_bench::sized(100000, 1000))
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

ZARVEL_BENCH_PROGRAM(xlsx_writer, {.after = summary});

}  // namespace bench_xlsx_writer
