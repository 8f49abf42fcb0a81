#include "gst/gst_report.h"

#include "data/db/executor.h"
#include "gst/gst_codes.h"
#include "utils/iso_time.h"
#include "utils/money.h"
#include "utils/user_error.h"

#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace gst_report_detail {

// Running sums of one B2CS row: the shop's place of supply at one rate.
struct B2csSum {
    double rate = 0;
    MoneySum taxable;
    MoneySum tax;
};

// Running sums of one HSN row, kept apart from its texts so that the sums a month's lines
// add into lie close together.
struct HsnSum {
    MoneySum qty;
    MoneySum taxable;
    MoneySum tax;
    MoneySum cgst;
};

// One HSN row's code, description, unit code and rate, and its sums' index.
struct HsnEntry {
    HsnRow row;
    int sum = 0;
};

using HsnKey = std::tuple<QString, double, QString>;  // HSN code, rate, unit code

// The lines of one stored unit, HSN code and rate: their trimmed HSN code and unit code
// are made once, and the HSN row each side counts them into is found once, so a line
// costs one lookup of its stored bytes.
struct LineKind {
    QByteArray key;  // the stored bytes it is found by
    QString hsn;     // trimmed; "" or null when none
    QString uqc;
    double rate = 0;
};

// The line kinds met so far, by their stored bytes: an open-addressing table whose slot
// holds a short key's bytes beside its hash, so a lookup mostly reads one cache line.
class LineKinds {
public:
    LineKinds() : m_slots(512) {}

    // The kind of a line of that rate, unit (null reads as "pc") and HSN code.
    int of(double rate, QByteArrayView unit, QByteArrayView hsn) {
        if (unit.isNull()) unit = "pc";
        const qsizetype unitSize = unit.size();
        m_key.clear();
        m_key.append(reinterpret_cast<const char*>(&rate), sizeof rate);
        m_key.append(reinterpret_cast<const char*>(&unitSize), sizeof unitSize);
        m_key.append(unit.data(), unitSize);
        m_key.append(hsn.isNull() ? '\0' : '\1');
        m_key.append(hsn.data(), hsn.size());
        const QByteArrayView key(m_key.constData(), m_key.size());
        const quint64 hash = hashOf(key);
        const size_t mask = m_slots.size() - 1;
        size_t at = hash & mask;
        for (; m_slots[at].kind >= 0; at = (at + 1) & mask)
            if (const Slot& slot = m_slots[at]; slot.hash == hash && slot.size == key.size() &&
                                                (key.size() <= qsizetype(sizeof slot.bytes)
                                                     ? std::memcmp(slot.bytes, key.data(), size_t(key.size())) == 0
                                                     : m_kinds[size_t(slot.kind)].key == key))
                return slot.kind;
        LineKind& kind = m_kinds.emplace_back();
        kind.key = key.toByteArray();
        kind.hsn = QString::fromUtf8(hsn).trimmed();
        kind.uqc = GstUnits::uqc(QString::fromUtf8(unit));
        kind.rate = rate;
        m_sums.push_back({-1, -1});
        const int id = int(m_kinds.size()) - 1;
        Slot& slot = m_slots[at];
        slot.hash = hash;
        slot.kind = id;
        slot.size = int(key.size());
        std::memcpy(slot.bytes, key.data(), std::min(sizeof slot.bytes, size_t(key.size())));
        if (m_kinds.size() * 2 > m_slots.size()) grow();
        return id;
    }
    const LineKind& operator[](int id) const { return m_kinds[size_t(id)]; }
    // The index of the HSN row's sums that the kind's lines of that side (0 for B2C, 1 for
    // B2B) go into; -1 until a line of theirs is counted.
    int& sum(int id, int side) { return m_sums[size_t(id)][size_t(side)]; }

private:
    // One cache line.
    struct alignas(64) Slot {
        quint64 hash = 0;
        int kind = -1;  // -1 for an empty slot
        int size = 0;   // of the key
        char bytes[48];  // the key when it fits
    };

    // Eight bytes at a time, each mixed in by a multiply (the keys are short).
    static quint64 hashOf(QByteArrayView bytes) {
        const char* p = bytes.data();
        qsizetype n = bytes.size();
        quint64 h = 0x9E3779B97F4A7C15ULL ^ quint64(n);
        const auto mix = [&h](quint64 w) {
            h = (h ^ w) * 0xBF58476D1CE4E5B9ULL;
            h ^= h >> 31;
        };
        for (; n >= 8; p += 8, n -= 8) {
            quint64 w;
            std::memcpy(&w, p, 8);
            mix(w);
        }
        quint64 tail = 0;
        std::memcpy(&tail, p, size_t(n));
        mix(tail);
        return h ^ (h >> 29);
    }

    void grow() {
        std::vector<Slot> grown(m_slots.size() * 2);
        const size_t mask = grown.size() - 1;
        for (const Slot& slot : m_slots) {
            if (slot.kind < 0) continue;
            size_t at = slot.hash & mask;
            while (grown[at].kind >= 0) at = (at + 1) & mask;
            grown[at] = slot;
        }
        m_slots = std::move(grown);
    }

    QVarLengthArray<char, 128> m_key;
    std::vector<Slot> m_slots;  // a power of two, at most half full
    std::vector<LineKind> m_kinds;
    std::vector<std::array<int, 2>> m_sums;  // by kind: small, so it stays in the cache
};

QList<HsnRow> finishHsn(const std::map<HsnKey, HsnEntry>& map, const std::vector<HsnSum>& sums) {
    QList<HsnRow> out;
    out.reserve(qsizetype(map.size()));
    for (const auto& [key, entry] : map) {
        const HsnSum& sum = sums[size_t(entry.sum)];
        HsnRow row = entry.row;
        row.qty = q3(sum.qty.value());
        row.taxable = r2(sum.taxable.value());
        row.tax = r2(sum.tax.value());
        row.cgst = r2(sum.cgst.value());
        out.append(std::move(row));
    }
    return out;
}

// Shares one string among the repeated texts of a read (payment methods), decoding each
// distinct text once.
class TextPool {
public:
    const QString& get(QByteArrayView bytes) {
        if (const auto it = m_texts.constFind(QByteArray::fromRawData(bytes.data(), bytes.size()));
            it != m_texts.cend())
            return *it;
        return *m_texts.insert(bytes.toByteArray(), QString::fromUtf8(bytes));
    }

private:
    QHash<QByteArray, QString> m_texts;
};

// Documents' stored times as local date-times. The stored form "yyyy-MM-ddTHH:mm:ss.zzz"
// is read by hand and given the local UTC offset of its hour, looked up once per hour
// of the month rather than once per document (a local-time lookup costs microseconds);
// any other form goes through parseIso. The whole build fails on a time that cannot be read.
class StoredTimes {
public:
    QDateTime read(QByteArrayView t, const QString& kind, const QString& number) {
        if (t.size() == 23 && t[4] == '-' && t[7] == '-' && (t[10] == 'T' || t[10] == ' ') && t[13] == ':' &&
            t[16] == ':' && t[19] == '.') {
            bool digits = true;
            auto num = [&](int at, int n) {
                int v = 0;
                for (int i = at; i < at + n; ++i) {
                    if (t[i] < '0' || t[i] > '9') digits = false;
                    v = v * 10 + (t[i] - '0');
                }
                return v;
            };
            const QDate date(num(0, 4), num(5, 2), num(8, 2));
            const int hour = num(11, 2);
            const QTime time(hour, num(14, 2), num(17, 2), num(20, 3));
            if (digits && date.isValid() && time.isValid()) {
                const qint64 key = date.toJulianDay() * 24 + hour;
                auto it = m_offsets.constFind(key);
                if (it == m_offsets.cend())
                    it = m_offsets.insert(key, QDateTime(date, QTime(hour, 0), Qt::LocalTime).offsetFromUtc());
                return QDateTime(date, time, Qt::OffsetFromUTC, *it);
            }
        }
        const QString text = QString::fromUtf8(t);
        if (const auto parsed = parseIso(text)) return *parsed;
        throw UserError(QStringLiteral("The %1 %2 has a date that cannot be read (\"%3\"), so the GST report cannot "
                                       "be made. Restore a backup or ask support to repair it.")
                            .arg(kind, number.isEmpty() ? QStringLiteral("without a number") : number, text.left(40)));
    }

private:
    QHash<qint64, int> m_offsets;  // by Julian day * 24 + hour
};

// The document series of a month, numbers added in issue order: one DocRow per number
// prefix, prefixes ascending, each from its lowest number to its highest by the last run
// of digits (of equal ones, the first added is the lowest and the last added the highest).
class DocSeries {
public:
    void add(const QString& number, bool isVoid) {
        qsizetype start = number.size();
        while (start > 0 && number[start - 1].isDigit() && number[start - 1].unicode() < 128) --start;
        bool ok = false;
        qint64 n = QStringView(number).mid(start).toLongLong(&ok);
        if (!ok) n = 0;
        // Numbers in a row mostly share their prefix: its series is kept at hand.
        const QStringView prefix = QStringView(number).left(start);
        if (!m_last || prefix != m_lastPrefix) {
            const auto it = m_series.try_emplace(prefix.toString()).first;
            m_last = &it->second;
            m_lastPrefix = it->first;
        }
        Series& s = *m_last;
        if (s.total == 0 || n < s.lowest) {
            s.lowest = n;
            s.from = number;
        }
        if (s.total == 0 || n >= s.highest) {
            s.highest = n;
            s.to = number;
        }
        ++s.total;
        if (isVoid) ++s.cancelled;
    }

    QList<DocRow> rows(const QString& nature) const {
        QList<DocRow> out;
        for (const auto& [prefix, s] : m_series) out.append({nature, s.from, s.to, s.total, s.cancelled});
        return out;
    }

private:
    struct Series {
        qint64 lowest = 0;
        qint64 highest = 0;
        QString from;
        QString to;
        qint64 total = 0;
        qint64 cancelled = 0;
    };
    std::map<QString, Series> m_series;  // by prefix, in character-code order
    QStringView m_lastPrefix;
    Series* m_last = nullptr;
};

// A buyer GSTIN as the report files it, or "" when there is none or it is malformed.
QString filedGstin(const QString& stored) {
    const QString g = stored.trimmed();
    return GstStates::validGstin(g) ? g.toUpper() : QString();
}

// A stored number: null, text that is not a number and non-finite values read as 0.
double d(const SqlValue& value) {
    if (value.isNull()) return 0;
    const double v = value.toReal();
    return std::isfinite(v) ? v : 0;
}


}  // namespace gst_report_detail

// What one build reads with and sums into.
struct GstReport::BuildState {
    std::vector<gst_report_detail::B2csSum> b2cs;  // by rate as met: a month has few rates
    std::map<gst_report_detail::HsnKey, gst_report_detail::HsnEntry> hsnB2b;
    std::map<gst_report_detail::HsnKey, gst_report_detail::HsnEntry> hsnB2c;
    std::vector<gst_report_detail::HsnSum> hsnSums;  // of both maps' rows
    int linesWithoutHsn = 0;

    gst_report_detail::TextPool methods;
    gst_report_detail::StoredTimes times;
    gst_report_detail::LineKinds kinds;
};

GstDocFigures GstDocFigures::read(const SqlValue& subtotal, const SqlValue& discount, const SqlValue& taxable,
                                  const SqlValue& cgst, const SqlValue& sgst, const SqlValue& pricesIncludeTax) {
    GstDocFigures f;
    f.subtotal = gst_report_detail::d(subtotal);
    f.discount = gst_report_detail::d(discount);
    f.taxable = gst_report_detail::d(taxable);
    f.cgst = gst_report_detail::d(cgst);
    f.tax = f.cgst + gst_report_detail::d(sgst);
    f.pricesIncludeTax = pricesIncludeTax.isNull() || pricesIncludeTax.toInt() == 1;
    return f;
}

RateAmounts::RateAmounts(const QMap<double, double>& amounts) {
    m_entries.reserve(amounts.size());
    for (auto it = amounts.cbegin(); it != amounts.cend(); ++it) m_entries.append({it.key(), it.value()});
}

void RateAmounts::insert(double rate, double amount) {
    if (m_entries.isEmpty() || m_entries.constLast().rate < rate) {
        m_entries.append({rate, amount});
        return;
    }
    const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), rate,
                                     [](const Entry& e, double r) { return e.rate < r; });
    if (it != m_entries.end() && !(rate < it->rate))
        it->amount = amount;
    else
        m_entries.insert(it, {rate, amount});
}

double RateAmounts::value(double rate, double otherwise) const {
    for (const Entry& e : m_entries)
        if (!(e.rate < rate)) return rate < e.rate ? otherwise : e.amount;
    return otherwise;
}

double Gstr1::netTaxable() const { return r2(salesTaxable - returnsTaxable); }
double Gstr1::netTax() const { return r2(salesTax - returnsTax); }
double Gstr1::netCgst() const { return r2(salesCgst - returnsCgst); }
double Gstr1::netSgst() const { return r2(netTax() - netCgst()); }

// The lines of a month's documents, read alongside the documents themselves: its query
// gives the document id, rate, line total, quantity, unit, name and HSN code of each
// line, ordered by the documents' own order and then by line id, so each document takes
// its lines off the front without a sort or a map.
class GstReport::LineReader {
public:
    LineReader(Executor& ex, BuildState& state, const QString& sql, const QList<SqlValue>& args)
        : m_st(ex.prepare(sql)), m_state(state) {
        m_st.bindAll(args);
        next();
    }

    // The lines of the document `id`, in line id order; documents must be asked for in
    // the query's order. Their HSN code and unit are left blank: kinds() holds each line's
    // kind. `side` is the HSN summary the document's lines go into (0 for B2C, 1 for B2B,
    // -1 for none): a line's name is only read for a kind that summary has not met, whose
    // row it may begin.
    const QList<GstLine>& of(qint64 id, int side) {
        using gst_report_detail::d;
        m_lines.resize(0);
        m_kinds.resize(0);
        while (m_has && m_doc == id) {
            GstLine& line = m_lines.emplace_back();
            line.rate = d(m_st.column(1));
            line.lineTotal = d(m_st.column(2));
            line.qty = d(m_st.column(3));
            const int kind = m_state.kinds.of(line.rate, m_st.textBytes(4), m_st.textBytes(6));
            m_kinds.append(kind);
            if (side >= 0 && m_state.kinds.sum(kind, side) < 0) line.name = QString::fromUtf8(m_st.textBytes(5));
            next();
        }
        return m_lines;
    }
    // The kind of each line `of` gave last.
    const QList<int>& kinds() const { return m_kinds; }

    // Every line was taken by its document.
    void finish() const {
        if (m_has) throw std::logic_error("GstReport: lines left over; the line query's order differs");
    }

private:
    void next() {
        m_has = m_st.step();
        if (m_has) m_doc = m_st.column(0).toInt();
    }

    Cursor m_st;
    BuildState& m_state;
    bool m_has = false;
    qint64 m_doc = 0;
    QList<GstLine> m_lines;
    QList<int> m_kinds;
};

QList<LineSplit> GstReport::perLine(const QList<GstLine>& lines, const GstDocFigures& doc) {
    QList<LineSplit> out;
    perLine(lines, doc, out);
    return out;
}

void GstReport::perLine(const QList<GstLine>& lines, const GstDocFigures& doc, QList<LineSplit>& out) {
    const double factor = doc.subtotal > 0 ? (doc.subtotal - doc.discount) / doc.subtotal : 0.0;
    out.resize(0);
    out.reserve(lines.size());
    MoneySum taxableSum;
    MoneySum taxSum;
    for (const GstLine& line : lines) {
        const double amount = line.lineTotal * factor;
        const double r = line.rate / 100;
        LineSplit s;
        s.rate = line.rate;
        if (doc.pricesIncludeTax) {
            s.taxable = amount / (1 + r);
            s.tax = amount - s.taxable;
        } else {
            s.taxable = amount;
            s.tax = amount * r;
        }
        if (!std::isfinite(s.taxable) || !std::isfinite(s.tax)) s.taxable = s.tax = 0;  // a rate of -100 %
        taxableSum += s.taxable;
        taxSum += s.tax;
        out.append(s);
    }
    const double taxable = taxableSum.value();
    const double tax = taxSum.value();
    const bool storedTax = tax > 0.0001 && doc.tax > 0;
    const double taxableScale = taxable > 0.0001 && doc.taxable > 0 ? doc.taxable / taxable : 1.0;
    const double taxScale = storedTax ? doc.tax / tax : 1.0;
    const double cgstPart = storedTax ? doc.cgst / doc.tax : 0.5;
    for (LineSplit& s : out) {
        s.taxable *= taxableScale;
        s.tax *= taxScale;
        s.cgst = s.tax * cgstPart;
    }
}

QList<RateAmount> GstReport::split(const QList<LineSplit>& perLine) {
    QList<RateAmount> out;
    split(perLine, out);
    return out;
}

void GstReport::split(const QList<LineSplit>& perLine, QList<RateAmount>& out) {
    // A document has few distinct rates: a short list searched in place beats a tree of
    // nodes allocated per document.
    struct RateSums {
        double rate;
        MoneySum taxable;
        MoneySum tax;
        MoneySum cgst;
    };
    QVarLengthArray<RateSums, 8> byRate;
    for (const LineSplit& s : perLine) {
        auto it = std::find_if(byRate.begin(), byRate.end(), [&](const RateSums& r) { return r.rate == s.rate; });
        if (it == byRate.end()) it = byRate.insert(byRate.end(), RateSums{s.rate, {}, {}, {}});
        it->taxable += s.taxable;
        it->tax += s.tax;
        it->cgst += s.cgst;
    }
    std::sort(byRate.begin(), byRate.end(), [](const RateSums& a, const RateSums& b) { return a.rate < b.rate; });
    out.resize(0);
    out.reserve(byRate.size());
    for (const RateSums& r : byRate) out.append({r.rate, r.taxable.value(), r.tax.value(), r.cgst.value()});
}

void GstReport::addHsn(BuildState& acc, int side, const QList<GstLine>& lines, const QList<int>& kinds,
                       const QList<LineSplit>& splits, int sign) {
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const GstLine& line = lines[i];
        const LineSplit& s = splits[i];
        const gst_report_detail::LineKind& kind = acc.kinds[kinds[i]];
        if (kind.hsn.isEmpty() && sign > 0) ++acc.linesWithoutHsn;
        int& at = acc.kinds.sum(kinds[i], side);
        if (at < 0) {
            auto& map = side == 1 ? acc.hsnB2b : acc.hsnB2c;
            auto [it, created] = map.try_emplace(gst_report_detail::HsnKey{kind.hsn, kind.rate, kind.uqc});
            if (created) {
                it->second.row = HsnRow{kind.hsn, line.name, kind.uqc, kind.rate, 0, 0, 0};
                it->second.sum = int(acc.hsnSums.size());
                acc.hsnSums.emplace_back();
            }
            at = it->second.sum;
        }
        gst_report_detail::HsnSum& sum = acc.hsnSums[size_t(at)];
        sum.qty += line.qty * sign;
        sum.taxable += s.taxable * sign;
        sum.tax += s.tax * sign;
        sum.cgst += s.cgst * sign;
    }
}

QList<DocRow> GstReport::series(const QString& nature, const QList<SeriesDoc>& documents) {
    gst_report_detail::DocSeries out;
    for (const SeriesDoc& doc : documents) out.add(doc.number, doc.isVoid);
    return out.rows(nature);
}

Gstr1 GstReport::build(Executor& ex, const QDateTime& from, const QString& shopState, const QDateTime& to) {
    using namespace gst_report_detail;
    if (!from.isValid() || !to.isValid() || !(from < to))
        throw std::invalid_argument("GstReport::build needs a valid period");

    Gstr1 g;
    g.from = from;
    g.to = to;
    g.placeOfSupply = GstStates::placeOfSupply({}, shopState);
    const QList<SqlValue> bounds{isoString(from), isoString(to)};
    BuildState acc;
    // Reused document after document.
    QList<LineSplit> splits;
    QList<RateAmount> rates;
    MoneySum salesTaxable, salesTax, salesCgst, salesValue, returnsTaxable, returnsTax, returnsCgst, returnsValue;
    QHash<QString, QString> places;  // place of supply by the buyer GSTIN's first two characters
    auto placeOf = [&](const QString& gstin) {
        const QString code = gstin.left(2);
        auto it = places.constFind(code);
        if (it == places.cend()) it = places.insert(code, GstStates::placeOfSupply(gstin, shopState));
        return *it;
    };
    // Bills without a buyer GSTIN add their rates to the shop's B2CS rows, returns take away.
    auto addB2cs = [&](const QList<RateAmount>& rates, int sign) {
        for (const RateAmount& r : rates) {
            auto it = std::find_if(acc.b2cs.begin(), acc.b2cs.end(), [&](const B2csSum& b) { return b.rate == r.rate; });
            if (it == acc.b2cs.end()) it = acc.b2cs.insert(it, B2csSum{r.rate, {}, {}});
            B2csSum& sum = *it;
            sum.taxable += r.taxable * sign;
            sum.tax += r.tax * sign;
        }
    };

    // Bills.
    LineReader billLines(
        ex, acc,
        QStringLiteral("SELECT i.sale_id, i.gst_rate, i.line_total, i.qty, i.unit, i.name, p.hsn "
                       "FROM sales s JOIN sale_items i ON i.sale_id = s.id "
                       "LEFT JOIN products p ON p.id = i.product_id "
                       "WHERE s.created_at >= ? AND s.created_at < ? ORDER BY s.created_at, s.id, i.id"),
        bounds);
    DocSeries invoices;
    {
        Cursor st = ex.prepare(QStringLiteral(
            "SELECT id, bill_no, created_at, customer_name, customer_gstin, subtotal, discount, taxable_amount, "
            "tax_cgst, tax_sgst, round_off, total, payment_method, status, gst_applied, prices_include_tax, "
            "replaced_by FROM sales WHERE created_at >= ? AND created_at < ? ORDER BY created_at, id"));
        st.bindAll(bounds);
        const QString cash = QStringLiteral("cash");
        while (st.step()) {
            RegisterRow reg;
            reg.billNo = st.column(1).toText();
            reg.createdAt = acc.times.read(st.textBytes(2), QStringLiteral("bill"), reg.billNo);
            reg.customerName = st.column(3).toText();
            reg.customerGstin = st.column(4).toText();
            const GstDocFigures figures =
                GstDocFigures::read(st.column(5), st.column(6), st.column(7), st.column(8), st.column(9), st.column(15));
            reg.cgst = d(st.column(8));
            reg.sgst = d(st.column(9));
            reg.roundOff = d(st.column(10));
            reg.total = d(st.column(11));
            const QByteArrayView method = st.textBytes(12);
            reg.paymentMethod = method.isNull() ? cash : acc.methods.get(method);
            reg.isVoid = st.textBytes(13) == "void";
            reg.gst = d(st.column(14)) == 1;
            const bool replaced = !st.textBytes(16).isEmpty();
            // A live GST bill goes into B2B with a valid buyer GSTIN, else into B2C.
            const QString gstin = reg.gst && !reg.isVoid ? filedGstin(reg.customerGstin) : QString();
            const int side = reg.gst && !reg.isVoid ? int(!gstin.isEmpty()) : -1;

            const QList<GstLine>& billLinesOf = billLines.of(st.column(0).toInt(), side);
            if (!reg.gst) {
                // No tax was charged: the bill's amount is not split into taxable values.
                reg.withoutGst = r2(reg.total - reg.roundOff);
                g.registerRows.emplace_back(std::move(reg));
                continue;
            }
            perLine(billLinesOf, figures, splits);
            split(splits, rates);
            reg.taxableByRate.reserve(rates.size());
            for (const RateAmount& r : rates) reg.taxableByRate.insert(r.rate, r2(r.taxable));
            const RegisterRow& row = g.registerRows.emplace_back(std::move(reg));
            // A version replaced by an edit shares its number with the newer version: it is
            // neither an issued nor a cancelled document.
            if (!(row.isVoid && replaced)) invoices.add(row.billNo, row.isVoid);
            if (row.isVoid) {
                if (!replaced) ++g.cancelledBills;
                continue;
            }

            ++g.gstBills;
            if (gstin.isEmpty() && !row.customerGstin.trimmed().isEmpty()) ++g.invalidGstinBills;
            salesValue += row.total;
            for (const RateAmount& r : rates) {
                salesTaxable += r.taxable;
                salesTax += r.tax;
                salesCgst += r.cgst;
            }
            if (!gstin.isEmpty()) {
                ++g.b2bBills;
                const QString place = placeOf(gstin);
                for (const RateAmount& r : rates)
                    g.b2b.append({gstin, row.customerName, row.billNo, row.createdAt, row.total, place, r.rate,
                                  r2(r.taxable)});
            } else {
                addB2cs(rates, +1);
            }
            addHsn(acc, side, billLinesOf, billLines.kinds(), splits, +1);
        }
        billLines.finish();
    }

    // Returns with GST, cancelled ones too (they count only among the documents issued).
    LineReader returnLines(
        ex, acc,
        QStringLiteral("SELECT i.return_id, i.gst_rate, i.line_total, i.qty, i.unit, i.name, p.hsn "
                       "FROM returns r JOIN return_items i ON i.return_id = r.id "
                       "LEFT JOIN products p ON p.id = i.product_id "
                       "WHERE r.gst_applied = 1 AND r.created_at >= ? AND r.created_at < ? "
                       "ORDER BY r.created_at, r.id, i.id"),
        bounds);
    DocSeries notes;
    {
        Cursor st = ex.prepare(QStringLiteral(
            "SELECT r.id, r.return_no, r.created_at, r.customer_name, r.subtotal, r.discount, r.taxable_amount, "
            "r.tax_cgst, r.tax_sgst, r.total, r.status, r.prices_include_tax, s.customer_gstin, s.customer_name "
            "FROM returns r LEFT JOIN sales s ON s.id = r.sale_id "
            "WHERE r.gst_applied = 1 AND r.created_at >= ? AND r.created_at < ? ORDER BY r.created_at, r.id"));
        st.bindAll(bounds);
        while (st.step()) {
            const QString noteNo = st.column(1).toText();
            const QDateTime createdAt = acc.times.read(st.textBytes(2), QStringLiteral("return"), noteNo);
            const bool isVoid = st.textBytes(10) == "void";
            const QString gstin = isVoid ? QString() : filedGstin(st.column(12).toText());
            const int side = isVoid ? -1 : int(!gstin.isEmpty());
            const QList<GstLine>& linesOf = returnLines.of(st.column(0).toInt(), side);
            notes.add(noteNo, isVoid);
            if (isVoid) continue;

            ++g.creditNotes;
            const GstDocFigures figures =
                GstDocFigures::read(st.column(4), st.column(5), st.column(6), st.column(7), st.column(8), st.column(11));
            perLine(linesOf, figures, splits);
            split(splits, rates);
            const double total = d(st.column(9));
            returnsValue += total;
            for (const RateAmount& r : rates) {
                returnsTaxable += r.taxable;
                returnsTax += r.tax;
                returnsCgst += r.cgst;
            }
            if (!gstin.isEmpty()) {
                QString name = st.column(13).toText();
                if (name.trimmed().isEmpty()) name = st.column(3).toText();
                if (name.trimmed().isEmpty()) name.clear();
                const QString place = placeOf(gstin);
                for (const RateAmount& r : rates)
                    g.cdnr.append({gstin, name, noteNo, createdAt, total, place, r.rate, r2(r.taxable)});
            } else {
                addB2cs(rates, -1);
            }
            addHsn(acc, side, linesOf, returnLines.kinds(), splits, -1);
        }
        returnLines.finish();
    }

    g.docs = invoices.rows(QStringLiteral("Invoices for outward supply")) + notes.rows(QStringLiteral("Credit Note"));

    g.linesWithoutHsn = acc.linesWithoutHsn;
    g.salesTaxable = r2(salesTaxable.value());
    g.salesTax = r2(salesTax.value());
    g.salesCgst = r2(salesCgst.value());
    g.salesValue = r2(salesValue.value());
    g.returnsTaxable = r2(returnsTaxable.value());
    g.returnsTax = r2(returnsTax.value());
    g.returnsCgst = r2(returnsCgst.value());
    g.returnsValue = r2(returnsValue.value());
    std::sort(acc.b2cs.begin(), acc.b2cs.end(), [](const B2csSum& a, const B2csSum& b) { return a.rate < b.rate; });
    for (const B2csSum& sum : acc.b2cs)
        g.m_b2cs.append({g.placeOfSupply, sum.rate, r2(sum.taxable.value()), r2(sum.tax.value())});
    g.m_hsnB2b = finishHsn(acc.hsnB2b, acc.hsnSums);
    g.m_hsnB2c = finishHsn(acc.hsnB2c, acc.hsnSums);
    return g;
}
