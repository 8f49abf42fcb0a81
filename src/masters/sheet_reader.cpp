#include "masters/sheet_reader.h"

#include "utils/futures.h"
#include "utils/z_format.h"

#include <QHash>
#include <QIODevice>
#include <QPromise>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace sheet_reader_detail {

const QString kOldExcel = QStringLiteral(
    "This is an old Excel file (.xls). Open it in Excel, choose Save as \u2192 Excel Workbook (.xlsx) or CSV, and "
    "pick that file.");
const QString kNotWorkbook =
    QStringLiteral("This file could not be opened as an Excel workbook. Save it again from Excel as .xlsx or CSV.");
const QString kNoReadableSheets =
    QStringLiteral("This workbook has no sheets zarvel can read. Save it again from Excel as .xlsx or CSV.");
const QString kNoSheets = QStringLiteral("This workbook has no sheets.");
const QString kTooLarge = QStringLiteral("This file is too large to import.");
const QString kNotText = QStringLiteral(
    "This file is not a spreadsheet or a CSV text file. Save the list from Excel as .xlsx or CSV and pick that file.");
const QString kOpenQuote = QStringLiteral(
    "This file has a double quote (\") that is never closed, so its rows run together. Close or remove that quote, "
    "save the file and pick it again.");
const QString kLongRow = QStringLiteral(
    "A row of this file is too long to import (more than 16,384 columns or a cell of more than 32,767 characters). "
    "Save the list again from Excel as .xlsx or CSV and pick that file.");

// A text file with a NUL byte this early is binary (a picture, a PDF, UTF-16 text...).
constexpr qsizetype kBinaryProbe = 8000;
// Package parts from a spreadsheet program nest a dozen elements deep at most.
constexpr int kMaxDepth = 256;
// Inflated bytes handed on at a time.
constexpr qint64 kChunk = 64 * 1024;

[[noreturn]] void tooLarge() { throw SheetError(kTooLarge); }

// The archive's bytes as a device that counts what it hands out, so that the compressed
// bytes an entry's inflation consumed are measured, not taken from the entry's header.
class CountingSource : public QIODevice {
public:
    explicit CountingSource(const QByteArray& data) : m_data(data) {}

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_data.size(); }
    qint64 delivered() const { return m_delivered; }

protected:
    qint64 readData(char* out, qint64 max) override {
        const qint64 n = std::clamp<qint64>(m_data.size() - pos(), 0, max);
        if (n > 0) std::memcpy(out, m_data.constData() + pos(), size_t(n));
        m_delivered += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const QByteArray& m_data;
    qint64 m_delivered = 0;
};

// A ZIP archive read from memory with QuaZip: entries found by their exact names and
// inflated in bounded chunks, every size checked against the limits as it grows.
class ZipIn {
public:
    ZipIn(const QByteArray& bytes, const SheetLimits& limits) : m_source(bytes), m_zip(&m_source), m_limits(limits) {
        if (!m_source.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || !m_zip.open(QuaZip::mdUnzip))
            throw SheetError(kNotWorkbook);
        // Entries are counted by walking the central directory, not by its stated count.
        if (m_zip.getEntriesCount() > 0) {
            int count = 0;
            for (bool more = m_zip.goToFirstFile(); more; more = m_zip.goToNextFile())
                if (++count > m_limits.zipEntries) tooLarge();
            if (m_zip.getZipError() != UNZ_OK) throw SheetError(kNotWorkbook);
        }
    }

    bool has(const QString& name) {
        const bool found = m_zip.setCurrentFile(name, QuaZip::csSensitive);
        if (!found && m_zip.getZipError() != UNZ_OK) throw SheetError(kNotWorkbook);
        return found;
    }

    // Hands the entry's inflated bytes to sink in pieces; false when there is no entry of
    // that name. An entry that cannot be inflated, or fails its CRC, is refused.
    template <class Sink>
    bool read(const QString& name, Sink&& sink) {
        if (!has(name)) return false;
        QuaZipFile file(&m_zip);
        if (!file.open(QIODevice::ReadOnly)) throw SheetError(kNotWorkbook);
        const qint64 start = m_source.delivered();
        qint64 part = 0;
        std::vector<char> buffer(static_cast<size_t>(kChunk));
        for (;;) {
            const qint64 n = file.read(buffer.data(), kChunk);
            if (n < 0) throw SheetError(kNotWorkbook);
            if (n == 0) break;
            part += n;
            m_total += n;
            const qint64 packed = std::max<qint64>(1, m_source.delivered() - start);
            if (part > m_limits.partBytes || m_total > m_limits.totalBytes ||
                (part > m_limits.ratioFrom && part / packed >= m_limits.ratio && part > packed * m_limits.ratio))
                tooLarge();
            sink(QByteArrayView(buffer.data(), n));
        }
        file.close();
        if (file.getZipError() != UNZ_OK) throw SheetError(kNotWorkbook);
        return true;
    }

private:
    CountingSource m_source;
    QuaZip m_zip;
    const SheetLimits& m_limits;
    qint64 m_total = 0;
};

// Streams one package part through an XML handler: start(name, attributes), end() and
// text(characters), names exactly as written (namespace processing off). The part is
// decoded as UTF-8 that turns malformed sequences into replacement characters. Internal
// entities expand within the reader's limit; external ones are never loaded.
// Returns false when the archive has no such part; a part of no bytes has no elements.
template <class Handler>
bool parsePart(ZipIn& zip, const QString& name, Handler& handler) {
    QXmlStreamReader xml;
    xml.setNamespaceProcessing(false);
    QStringDecoder utf8(QStringDecoder::Utf8);
    int depth = 0;
    bool fed = false;
    bool done = false;
    auto drain = [&](bool last) {
        while (!done) {
            switch (xml.readNext()) {
            case QXmlStreamReader::StartElement:
                if (++depth > kMaxDepth) throw SheetError(kNotWorkbook);
                handler.start(xml.qualifiedName(), xml.attributes());
                break;
            case QXmlStreamReader::EndElement:
                --depth;
                handler.end();
                break;
            case QXmlStreamReader::Characters:
                handler.text(xml.text());
                break;
            case QXmlStreamReader::EndDocument:
                done = true;  // what follows the root element is not read
                break;
            case QXmlStreamReader::Invalid:
                if (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError && !last) return;
                throw SheetXmlError(xml.errorString().toStdString());
            default:
                break;
            }
        }
    };
    const bool present = zip.read(name, [&](QByteArrayView chunk) {
        if (done) return;
        const QString text = utf8(chunk);
        if (text.isEmpty()) return;
        fed = true;
        xml.addData(text);
        drain(false);
    });
    if (present && fed) drain(true);
    return present;
}

// The local name of an attribute written "prefix:name".
QStringView localName(QStringView qualified) {
    const qsizetype colon = qualified.lastIndexOf(u':');
    return colon < 0 ? qualified : qualified.mid(colon + 1);
}

// "Relationship" elements: Id -> part path.
struct RelsHandler {
    QHash<QString, QString> targets;

    void start(QStringView name, const QXmlStreamAttributes& attrs) {
        if (name != u"Relationship") return;
        const QStringView target = attrs.value(QLatin1String("Target"));
        targets.insert(attrs.value(QLatin1String("Id")).toString(), target.startsWith(u'/') ? target.mid(1).toString()
                                                                              : QLatin1String("xl/") + target.toString());
    }
    void end() {}
    void text(QStringView) {}
};

struct SheetEntry {
    QString name;
    QString id;
};

// "sheet" elements of the workbook, in document order.
struct WorkbookHandler {
    QList<SheetEntry> sheets;

    void start(QStringView name, const QXmlStreamAttributes& attrs) {
        if (name != u"sheet") return;
        SheetEntry s;
        s.name = attrs.value(QLatin1String("name")).toString();
        for (const QXmlStreamAttribute& a : attrs) {
            if (localName(a.qualifiedName()) == u"id") {
                s.id = a.value().toString();
                break;
            }
        }
        sheets.append(s);
    }
    void end() {}
    void text(QStringView) {}
};

// Shared strings: each "si" element, numbered in document order, is the text of the "t"
// elements inside it joined (rich-text runs become one text). Text nested in several
// "t" or "si" elements counts once, for the innermost "si". A table of more strings than
// a sheet may have cells is refused: empty "si" elements cost little to send and much
// to hold.
struct SharedStringsHandler {
    const SheetLimits& limits;
    QStringList strings;
    std::vector<qsizetype> open;  // indexes of the "si" elements open
    std::vector<char> tags;       // 's' si, 't' t, 0 other
    int inT = 0;

    void start(QStringView name, const QXmlStreamAttributes&) {
        if (name == u"si") {
            if (strings.size() >= limits.cells) tooLarge();
            open.push_back(strings.size());
            strings.append(QString());
            tags.push_back('s');
        } else if (name == u"t") {
            ++inT;
            tags.push_back('t');
        } else {
            tags.push_back(0);
        }
    }
    void end() {
        if (tags.back() == 's') open.pop_back();
        if (tags.back() == 't') --inT;
        tags.pop_back();
    }
    void text(QStringView text) {
        if (inT > 0 && !open.empty()) strings[open.back()] += text;
    }
};

// A row's cells from its first column, in the order its cells are written.
struct OpenRow {
    qsizetype slot;    // index in the rows read
    int position = 0;  // column of the next cell without a reference
};

// A cell being read; its text is placed in its row when the cell closes.
struct OpenCell {
    qsizetype row;  // index in the open rows
    int position;
    QString type;
    QString raw;     // text of the cell's first "v"
    QString inline_; // text of the "t" elements inside the cell
    bool hadV = false;
    int inV = 0;
    int inT = 0;
};

// Rows of a worksheet: every "row" element in document order, its direct "c" children
// placed by their references. Rows are trimmed as they close and a blank last row is
// let go at once, so a sheet of empty rows holds no memory.
struct WorksheetHandler {
    const QStringList& shared;
    const SheetLimits& limits;
    QList<QStringList> rows;
    std::vector<OpenRow> openRows;
    std::vector<OpenCell> cells;
    std::vector<char> tags;  // 'r' row, 'c' cell, 'v' its first value, 't' text, 0 other
    qint64 count = 0;        // cells held, padding included

    void start(QStringView name, const QXmlStreamAttributes& attrs) {
        const char parent = tags.empty() ? 0 : tags.back();
        char tag = 0;
        if (name == u"row") {
            openRows.push_back({rows.size()});
            rows.append(QStringList());
            tag = 'r';
        } else if (name == u"c" && parent == 'r') {
            OpenCell cell;
            cell.row = qsizetype(openRows.size()) - 1;
            cell.position = attrs.hasAttribute(QLatin1String("r")) ? SheetReader::column(attrs.value(QLatin1String("r")))
                                                     : openRows.back().position;
            cell.type = attrs.hasAttribute(QLatin1String("t")) ? attrs.value(QLatin1String("t")).toString() : QStringLiteral("n");
            cells.push_back(std::move(cell));
            tag = 'c';
        } else if (name == u"v" && parent == 'c' && !cells.back().hadV) {
            cells.back().hadV = true;
            ++cells.back().inV;
            tag = 'v';
        } else if (name == u"t" && !cells.empty()) {
            ++cells.back().inT;
            tag = 't';
        }
        tags.push_back(tag);
    }

    void end() {
        const char tag = tags.back();
        tags.pop_back();
        switch (tag) {
        case 'v': --cells.back().inV; break;
        case 't': --cells.back().inT; break;
        case 'c':
            place(cells.back());
            cells.pop_back();
            break;
        case 'r': closeRow(); break;
        default: break;
        }
    }

    void text(QStringView text) {
        if (cells.empty()) return;
        OpenCell& cell = cells.back();
        if (cell.inV > 0) cell.raw += text;
        if (cell.inT > 0) cell.inline_ += text;
    }

    // Pads the row up to the cell's column and appends the cell's text; a cell that would
    // land right of the last column of a sheet is dropped.
    void place(const OpenCell& cell) {
        OpenRow& row = openRows[size_t(cell.row)];
        QStringList& out = rows[row.slot];
        row.position = std::min(cell.position, SheetReader::kMaxColumns) + 1;
        if (cell.position >= SheetReader::kMaxColumns || out.size() >= SheetReader::kMaxColumns) return;
        const qsizetype grow = std::max<qsizetype>(cell.position - out.size(), 0) + 1;
        if ((count += grow) > limits.cells) tooLarge();
        while (out.size() < cell.position) out.append(QString());
        out.append(SheetReader::value(cell.type, cell.raw, cell.inline_, shared));
    }

    void closeRow() {
        const qsizetype slot = openRows.back().slot;
        openRows.pop_back();
        QStringList& row = rows[slot];
        bool blank = true;
        for (QString& c : row) {
            c = std::move(c).trimmed();
            blank = blank && c.isEmpty();
        }
        if (blank && slot == rows.size() - 1) {
            count -= row.size();
            rows.removeLast();
        }
    }
};

// A shared-string index: a decimal integer, 64-bit.
std::optional<qint64> parseIndex(QStringView text) {
    text = text.trimmed();
    if (text.startsWith(u'+')) text = text.mid(1);
    if (text.isEmpty() || text.size() > 20) return std::nullopt;
    std::array<char, 21> ascii{};
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!((c >= u'0' && c <= u'9') || (c == u'-' && i == 0))) return std::nullopt;
        ascii[size_t(i)] = char(c);
    }
    qint64 v = 0;
    const auto res = std::from_chars(ascii.data(), ascii.data() + text.size(), v);
    if (res.ec != std::errc() || res.ptr != ascii.data() + text.size()) return std::nullopt;
    return v;
}

}  // namespace sheet_reader_detail

SheetData SheetReader::read(const QByteArray& bytes, const QString& fileName, const QStringList& preferSheet,
                            const SheetLimits& limits) {
    namespace d = sheet_reader_detail;
    const QString name = fileName.toLower();
    const bool zip = bytes.size() >= 4 && bytes.startsWith("PK");
    if (bytes.size() >= 4 && bytes.startsWith("\xD0\xCF\x11\xE0")) throw SheetError(d::kOldExcel);
    if (name.endsWith(QLatin1String(".xls"))) throw SheetError(d::kOldExcel);
    if (bytes.size() > limits.fileBytes) d::tooLarge();
    if (zip || name.endsWith(QLatin1String(".xlsx"))) return xlsx(bytes, preferSheet, limits);
    if (QByteArrayView(bytes).first(std::min(bytes.size(), d::kBinaryProbe)).contains('\0'))
        throw SheetError(d::kNotText);
    return {clean(csv(text(bytes), limits)), std::nullopt};
}

SheetData SheetReader::readRequest(const SheetRequest& request) {
    return read(request.bytes, request.fileName, request.preferSheet);
}

QFuture<SheetData> SheetReader::readInBackground(SheetRequest request) {
    // inBackground keeps a SheetError as thrown (QtConcurrent would wrap it).
    return inBackground([r = std::move(request)] { return readRequest(r); });
}

QString SheetReader::text(const QByteArray& bytes) {
    QByteArrayView rest(bytes);
    if (rest.size() > 2 && rest.startsWith("\xEF\xBB\xBF")) rest = rest.sliced(3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString decoded = utf8(rest);
    if (!utf8.hasError()) return decoded;
    return QString::fromLatin1(rest);
}

QChar SheetReader::separator(QStringView text) {
    const qsizetype lf = text.indexOf(u'\n');
    QStringView line = lf < 0 ? text : text.first(lf);
    static constexpr std::array<char16_t, 4> kCandidates = {u',', u';', u'\t', u'|'};
    std::array<qsizetype, 4> counts{};
    // Stretches outside quotes alternate with quoted ones; only the former count.
    for (bool quoted = false; !line.isEmpty(); quoted = !quoted) {
        const qsizetype quote = line.indexOf(u'"');
        const QStringView stretch = quote < 0 ? line : line.first(quote);
        if (!quoted)
            for (size_t k = 0; k < kCandidates.size(); ++k) counts[k] += stretch.count(QChar(kCandidates[k]));
        line = quote < 0 ? QStringView() : line.sliced(quote + 1);
    }
    size_t best = 0;
    for (size_t k = 1; k < counts.size(); ++k)
        if (counts[k] > counts[best]) best = k;
    return QChar(kCandidates[best]);  // all zero: the comma
}

QList<QStringList> SheetReader::csv(QStringView text, const SheetLimits& limits) {
    namespace d = sheet_reader_detail;
    const char16_t sep = separator(text).unicode();
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();

    QList<QStringList> rows;
    QStringList row;
    QString field;
    qint64 cells = 0;
    bool quoted = false;
    bool quotedBreak = false;  // the open quoted stretch holds a line break
    qsizetype run = 0;         // start of the characters not yet copied into field
    auto flush = [&](qsizetype i) {
        if (i > run) field.append(QStringView(p + run, i - run));
    };
    auto endField = [&] {
        if (field.size() > kMaxCellText || row.size() >= kMaxColumns) throw SheetError(d::kLongRow);
        if (++cells > limits.cells) d::tooLarge();
        row.append(std::exchange(field, QString()));
    };
    for (qsizetype i = 0; i < n; ++i) {
        // The characters from run on all belong to the field being read.
        if (field.size() + (i - run) > kMaxCellText) throw SheetError(d::kLongRow);
        const char16_t c = p[i];
        if (quoted) {
            if (c == u'"') {
                flush(i);
                if (i + 1 < n && p[i + 1] == u'"') {
                    field.append(u'"');
                    ++i;
                } else {
                    quoted = false;
                }
                run = i + 1;
            } else if (c == u'\n' || c == u'\r') {
                quotedBreak = true;
            }
            continue;
        }
        if (c == u'"') {
            flush(i);
            quoted = true;
            quotedBreak = false;
            run = i + 1;
        } else if (c == sep) {
            flush(i);
            endField();
            run = i + 1;
        } else if (c == u'\n' || c == u'\r') {
            flush(i);
            endField();
            rows.append(std::exchange(row, QStringList()));
            if (c == u'\r' && i + 1 < n && p[i + 1] == u'\n') ++i;
            run = i + 1;
        }
    }
    if (quoted && quotedBreak) throw SheetError(d::kOpenQuote);
    flush(n);
    if (!field.isEmpty() || !row.isEmpty()) {
        endField();
        rows.append(std::move(row));
    }
    return rows;
}

QString SheetReader::number(QStringView text) {
    // Plain decimal syntax: [+-] digits [. digits] [e [+-] digits], a digit somewhere
    // before the exponent.
    std::string ascii;
    ascii.reserve(size_t(text.size()));
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto digitsAt = [&] {
        qsizetype count = 0;
        for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i, ++count) ascii += char(text[i].unicode());
        return count;
    };
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        if (text[i] == u'-') ascii += '-';
        ++i;
    }
    qsizetype mantissa = digitsAt();
    if (i < n && text[i] == u'.') {
        ascii += '.';
        ++i;
        mantissa += digitsAt();
    }
    if (mantissa == 0) return text.toString();
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ascii += 'e';
        ++i;
        if (i < n && (text[i] == u'+' || text[i] == u'-')) ascii += char(text[i++].unicode());
        if (digitsAt() == 0) return text.toString();
    }
    if (i != n) return text.toString();

    double v = 0;
    const auto res = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
    if (res.ec != std::errc() || res.ptr != ascii.data() + ascii.size() || !std::isfinite(v)) return text.toString();
    if (v == std::floor(v) && std::fabs(v) < 1e15) return QString::number(qint64(v));
    QString s = ZFormat::fixed(v, 6);
    qsizetype end = s.size();
    while (s[end - 1] == u'0') --end;
    if (s[end - 1] == u'.') --end;
    s.truncate(end);
    return s == u"-0" ? QStringLiteral("0") : s;
}

int SheetReader::column(QStringView reference) {
    // Saturates just right of the last column: anything further is as far out of the sheet.
    static constexpr qint64 kFar = kMaxColumns + 1;
    auto letters = [](QStringView ref) {
        qint64 n = 0;
        for (const QChar ch : ref) {
            char16_t c = ch.unicode();
            if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
            if (c < u'A' || c > u'Z') break;
            n = std::min(n * 26 + (c - u'A' + 1), kFar);
        }
        return int(n) - 1;
    };
    // Upper-casing can turn a few other letters into A to Z (dotless i, long s).
    for (const QChar ch : reference)
        if (ch.unicode() >= 0x80) return letters(reference.toString().toUpper());
    return letters(reference);
}

QString SheetReader::value(QStringView type, const QString& raw, const QString& inlineText, const QStringList& shared) {
    if (type == u"s") {
        const std::optional<qint64> index = sheet_reader_detail::parseIndex(raw);
        return index && *index >= 0 && *index < shared.size() ? shared[qsizetype(*index)] : QString();
    }
    if (type == u"inlineStr") return inlineText;
    if (type == u"b") return raw == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    if (type == u"e") return QString();
    if (type == u"str") return raw;
    return number(raw);
}

QList<QStringList> SheetReader::clean(QList<QStringList> rows) {
    QList<QStringList> out;
    out.reserve(rows.size());
    for (QStringList& row : rows) {
        bool keep = false;
        for (QString& c : row) {
            c = std::move(c).trimmed();
            keep = keep || !c.isEmpty();
        }
        if (keep) out.append(std::move(row));
    }
    return out;
}

SheetData SheetReader::xlsx(const QByteArray& bytes, const QStringList& preferSheet, const SheetLimits& limits) {
    namespace d = sheet_reader_detail;
    d::ZipIn zip(bytes, limits);
    const QString workbook = QStringLiteral("xl/workbook.xml");
    if (!zip.has(workbook)) throw SheetError(d::kNoReadableSheets);

    d::RelsHandler rels;
    d::parsePart(zip, QStringLiteral("xl/_rels/workbook.xml.rels"), rels);
    d::WorkbookHandler book;
    d::parsePart(zip, workbook, book);
    if (book.sheets.isEmpty()) throw SheetError(d::kNoSheets);

    // The first sheet whose name holds a preferred word, else the first sheet.
    const auto preferred = std::find_if(book.sheets.cbegin(), book.sheets.cend(), [&](const d::SheetEntry& s) {
        const QString lower = s.name.toLower();
        return std::any_of(preferSheet.begin(), preferSheet.end(), [&](const QString& w) { return lower.contains(w); });
    });
    const qsizetype chosen = preferred == book.sheets.cend() ? 0 : preferred - book.sheets.cbegin();
    const d::SheetEntry& sheet = book.sheets[chosen];
    const auto target = rels.targets.constFind(sheet.id);
    const QString path = target != rels.targets.cend()
                             ? *target
                             : QLatin1String("xl/worksheets/sheet") + QString::number(chosen + 1) + QLatin1String(".xml");

    d::SharedStringsHandler shared{limits, {}, {}, {}, 0};
    d::parsePart(zip, QStringLiteral("xl/sharedStrings.xml"), shared);
    d::WorksheetHandler rows{shared.strings, limits, {}, {}, {}, {}, 0};
    if (!d::parsePart(zip, path, rows))
        throw SheetError(QLatin1String("The sheet \"") + sheet.name + QLatin1String("\" is empty."));
    return {clean(std::move(rows.rows)), sheet.name};
}
