#include "gst/gst_report.h"

#include "data/db/executor.h"
#include "gst/gst_codes.h"
#include "utils/iso_time.h"
#include "utils/money.h"
#include "utils/user_error.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <tuple>

namespace gst_report_detail {

// Running sums of one B2CS row.
struct B2csSum {
    MoneySum taxable;
    MoneySum tax;
};

// Running sums of one HSN row; `row` holds its code, description, unit code and rate.
struct HsnSum {
    HsnRow row;
    MoneySum qty;
    MoneySum taxable;
    MoneySum tax;
};

using B2csKey = std::pair<QString, double>;           // place of supply, rate
using HsnKey = std::tuple<QString, double, QString>;  // HSN code, rate, unit code

// A line's HSN row before its unit is turned into a unit code, by the pooled ids of its
// HSN code and unit: hashing it is cheaper than finding the row in the ordered map line by
// line, or hashing the texts.
struct HsnLineKey {
    int hsn = 0;
    int unit = 0;
    double rate = 0;
    bool b2b = false;
    friend bool operator==(const HsnLineKey&, const HsnLineKey&) = default;
};
size_t qHash(const HsnLineKey& k, size_t seed = 0) { return qHashMulti(seed, k.hsn, k.unit, k.rate, k.b2b); }

QList<HsnRow> finishHsn(const std::map<HsnKey, HsnSum>& map) {
    QList<HsnRow> out;
    out.reserve(qsizetype(map.size()));
    for (const auto& [key, sum] : map) {
        HsnRow row = sum.row;
        row.qty = q3(sum.qty.value());
        row.taxable = r2(sum.taxable.value());
        row.tax = r2(sum.tax.value());
        out.append(std::move(row));
    }
    return out;
}

// Shares one string among the repeated texts of a read (units, names, HSN codes,
// payment methods), decoding each distinct text once. Each distinct stored text has an
// id of its own (from 1; a null text is 0), so lines can be grouped by id.
class TextPool {
public:
    struct Text {
        QString text;
        int id = 0;
    };

    explicit TextPool(bool trim = false) : m_trim(trim) {}

    // Valid until the next get: an insert may move the pool's entries.
    const Text& get(QByteArrayView bytes) {
        if (bytes.isNull()) return m_null;
        if (const auto it = m_texts.constFind(QByteArray::fromRawData(bytes.data(), bytes.size()));
            it != m_texts.cend())
            return *it;
        QString text = QString::fromUtf8(bytes);
        if (m_trim) text = text.trimmed();
        return *m_texts.insert(bytes.toByteArray(), Text{std::move(text), int(m_texts.size()) + 1});
    }

private:
    bool m_trim;
    const Text m_null;
    QHash<QByteArray, Text> m_texts;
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
    std::map<gst_report_detail::B2csKey, gst_report_detail::B2csSum> b2cs;
    std::map<gst_report_detail::HsnKey, gst_report_detail::HsnSum> hsnB2b;
    std::map<gst_report_detail::HsnKey, gst_report_detail::HsnSum> hsnB2c;
    int linesWithoutHsn = 0;

    gst_report_detail::TextPool texts;
    gst_report_detail::TextPool hsnCodes{true};
    gst_report_detail::StoredTimes times;
    // The HSN row of each (HSN code, rate, unit, registered buyer) met so far.
    QHash<gst_report_detail::HsnLineKey, gst_report_detail::HsnSum*> hsnRowOf;
};

GstDocFigures GstDocFigures::read(const SqlValue& subtotal, const SqlValue& discount, const SqlValue& taxable,
                                  const SqlValue& cgst, const SqlValue& sgst, const SqlValue& pricesIncludeTax) {
    GstDocFigures f;
    f.subtotal = gst_report_detail::d(subtotal);
    f.discount = gst_report_detail::d(discount);
    f.taxable = gst_report_detail::d(taxable);
    f.tax = gst_report_detail::d(cgst) + gst_report_detail::d(sgst);
    f.pricesIncludeTax = pricesIncludeTax.isNull() || pricesIncludeTax.toInt() == 1;
    return f;
}

double Gstr1::netTaxable() const { return r2(salesTaxable - returnsTaxable); }
double Gstr1::netTax() const { return r2(salesTax - returnsTax); }
double Gstr1::netCgst() const { return r2(netTax() / 2); }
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
    // the query's order.
    const QList<GstLine>& of(qint64 id) {
        using gst_report_detail::d;
        m_lines.resize(0);
        m_ids.resize(0);
        while (m_has && m_doc == id) {
            GstLine& line = m_lines.emplace_back();
            line.rate = d(m_st.column(1));
            line.lineTotal = d(m_st.column(2));
            line.qty = d(m_st.column(3));
            // Copied at once: a pool's next insert may move what it holds.
            const QByteArrayView unitBytes = m_st.textBytes(4);
            const gst_report_detail::TextPool::Text& unit = unitBytes.isNull() ? m_pc : m_state.texts.get(unitBytes);
            line.unit = unit.text;
            const int unitId = unit.id;
            line.name = m_state.texts.get(m_st.textBytes(5)).text;
            const gst_report_detail::TextPool::Text& hsn = m_state.hsnCodes.get(m_st.textBytes(6));
            line.hsn = hsn.text;
            m_ids.append({hsn.id, unitId});
            next();
        }
        return m_lines;
    }
    // The pooled ids of the HSN code and unit of each line `of` gave last.
    const QList<std::pair<int, int>>& ids() const { return m_ids; }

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
    const gst_report_detail::TextPool::Text m_pc{QStringLiteral("pc"), -1};  // a unit left blank
    bool m_has = false;
    qint64 m_doc = 0;
    QList<GstLine> m_lines;
    QList<std::pair<int, int>> m_ids;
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
    const double taxableScale = taxable > 0.0001 && doc.taxable > 0 ? doc.taxable / taxable : 1.0;
    const double taxScale = tax > 0.0001 && doc.tax > 0 ? doc.tax / tax : 1.0;
    for (LineSplit& s : out) {
        s.taxable *= taxableScale;
        s.tax *= taxScale;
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
    };
    QVarLengthArray<RateSums, 8> byRate;
    for (const LineSplit& s : perLine) {
        auto it = std::find_if(byRate.begin(), byRate.end(), [&](const RateSums& r) { return r.rate == s.rate; });
        if (it == byRate.end()) it = byRate.insert(byRate.end(), RateSums{s.rate, {}, {}});
        it->taxable += s.taxable;
        it->tax += s.tax;
    }
    std::sort(byRate.begin(), byRate.end(), [](const RateSums& a, const RateSums& b) { return a.rate < b.rate; });
    out.resize(0);
    out.reserve(byRate.size());
    for (const RateSums& r : byRate) out.append({r.rate, r.taxable.value(), r.tax.value()});
}

void GstReport::addHsn(BuildState& acc, bool b2b, const QList<GstLine>& lines, const QList<std::pair<int, int>>& ids,
                       const QList<LineSplit>& splits, int sign) {
    auto& map = b2b ? acc.hsnB2b : acc.hsnB2c;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const GstLine& line = lines[i];
        const LineSplit& s = splits[i];
        if (line.hsn.isEmpty() && sign > 0) ++acc.linesWithoutHsn;
        const gst_report_detail::HsnLineKey key{ids[i].first, ids[i].second, line.rate, b2b};
        auto found = acc.hsnRowOf.constFind(key);
        if (found == acc.hsnRowOf.cend()) {
            const QString uqc = GstUnits::uqc(line.unit);
            auto [it, created] = map.try_emplace(gst_report_detail::HsnKey{line.hsn, line.rate, uqc});
            if (created) it->second.row = HsnRow{line.hsn, line.name, uqc, line.rate, 0, 0, 0};
            found = acc.hsnRowOf.insert(key, &it->second);
        }
        gst_report_detail::HsnSum& sum = **found;
        sum.qty += line.qty * sign;
        sum.taxable += s.taxable * sign;
        sum.tax += s.tax * sign;
    }
}

QList<DocRow> GstReport::series(const QString& nature, const QList<SeriesDoc>& documents) {
    struct Numbered {
        qint64 n;
        const SeriesDoc* doc;
    };
    std::map<QString, QList<Numbered>> groups;  // by prefix, in character-code order
    for (const SeriesDoc& doc : documents) {
        qsizetype start = doc.number.size();
        while (start > 0 && doc.number[start - 1].isDigit() && doc.number[start - 1].unicode() < 128) --start;
        bool ok = false;
        const qint64 n = QStringView(doc.number).mid(start).toLongLong(&ok);
        groups[doc.number.left(start)].append({ok ? n : 0, &doc});
    }
    QList<DocRow> out;
    for (auto& [prefix, docs] : groups) {
        std::stable_sort(docs.begin(), docs.end(), [](const Numbered& a, const Numbered& b) { return a.n < b.n; });
        DocRow row;
        row.nature = nature;
        row.from = docs.front().doc->number;
        row.to = docs.back().doc->number;
        row.total = docs.size();
        row.cancelled = std::count_if(docs.begin(), docs.end(), [](const Numbered& x) { return x.doc->isVoid; });
        out.append(std::move(row));
    }
    return out;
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
    MoneySum salesTaxable, salesTax, salesValue, returnsTaxable, returnsTax, returnsValue;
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
            B2csSum& sum = acc.b2cs[{g.placeOfSupply, r.rate}];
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
    QList<SeriesDoc> invoices;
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
            reg.paymentMethod = method.isNull() ? cash : acc.texts.get(method).text;
            reg.isVoid = st.textBytes(13) == "void";
            reg.gst = d(st.column(14)) == 1;
            const bool replaced = !st.textBytes(16).isEmpty();

            const QList<GstLine>& billLinesOf = billLines.of(st.column(0).toInt());
            perLine(billLinesOf, figures, splits);
            split(splits, rates);
            for (const RateAmount& r : rates) reg.taxableByRate.insert(r.rate, r2(r.taxable));
            const RegisterRow& row = g.registerRows.emplace_back(std::move(reg));

            if (!row.gst) continue;
            // A version replaced by an edit shares its number with the newer version: it is
            // neither an issued nor a cancelled document.
            if (!(row.isVoid && replaced)) invoices.append({row.billNo, row.isVoid});
            if (row.isVoid) {
                if (!replaced) ++g.cancelledBills;
                continue;
            }

            ++g.gstBills;
            const QString gstin = filedGstin(row.customerGstin);
            if (gstin.isEmpty() && !row.customerGstin.trimmed().isEmpty()) ++g.invalidGstinBills;
            salesValue += row.total;
            for (const RateAmount& r : rates) {
                salesTaxable += r.taxable;
                salesTax += r.tax;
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
            addHsn(acc, !gstin.isEmpty(), billLinesOf, billLines.ids(), splits, +1);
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
    QList<SeriesDoc> notes;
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
            const QList<GstLine>& linesOf = returnLines.of(st.column(0).toInt());
            notes.append({noteNo, isVoid});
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
            }
            const QString gstin = filedGstin(st.column(12).toText());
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
            addHsn(acc, !gstin.isEmpty(), linesOf, returnLines.ids(), splits, -1);
        }
        returnLines.finish();
    }

    g.docs = series(QStringLiteral("Invoices for outward supply"), invoices) +
             series(QStringLiteral("Credit Note"), notes);

    g.linesWithoutHsn = acc.linesWithoutHsn;
    g.salesTaxable = r2(salesTaxable.value());
    g.salesTax = r2(salesTax.value());
    g.salesValue = r2(salesValue.value());
    g.returnsTaxable = r2(returnsTaxable.value());
    g.returnsTax = r2(returnsTax.value());
    g.returnsValue = r2(returnsValue.value());
    for (const auto& [key, sum] : acc.b2cs)
        g.m_b2cs.append({key.first, key.second, r2(sum.taxable.value()), r2(sum.tax.value())});
    g.m_hsnB2b = finishHsn(acc.hsnB2b);
    g.m_hsnB2c = finishHsn(acc.hsnB2c);
    return g;
}
