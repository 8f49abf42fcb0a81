/*
 * Sets up a small GST shop for the tests and turns a finished report into text that can be
 * compared. The usual path starts with Products, since cart lines carry its ids. saveBill then
 * computes the totals and stores the bill, and returnOf takes the Sale that saveBill returned,
 * because a return needs the bill's id and line positions. The Executor's database is the state
 * these steps share; describe reads nothing but the Gstr1 it is given. GstReportProbe stands apart
 * from that path and works on values made by hand, without a database.
 */
#pragma once

#include "data/db/executor.h"
#include "data/models/app_settings.h"
#include "data/product_images.h"
#include "data/repositories/product_repository.h"
#include "data/repositories/return_repository.h"
#include "data/repositories/sales_repository.h"
#include "data/sale_calculator.h"
#include "gst/gst_report.h"
#include "utils/iso_time.h"
#include "utils/money.h"
#include "utils/z_format.h"

#include <QString>
#include <optional>

// Reaches the report's private steps and fills a Gstr1's tables by hand.
struct GstReportProbe {
    static QList<LineSplit> perLine(const QList<GstLine>& lines, const GstDocFigures& doc) {
        return GstReport::perLine(lines, doc);
    }
    static QList<RateAmount> split(const QList<LineSplit>& splits) { return GstReport::split(splits); }
    static QList<DocRow> series(const QString& nature, const QStringList& numbers, const QList<bool>& isVoid = {}) {
        QList<GstReport::SeriesDoc> docs;
        // Flags pair with numbers by index, and a number beyond the end of isVoid counts as live:
        // {"X", "X"} with {true} gives two documents, one of them cancelled.
        for (qsizetype i = 0; i < numbers.size(); ++i) docs.append({numbers[i], i < isVoid.size() && isVoid[i]});
        return GstReport::series(nature, docs);
    }
    // Replaces the rows alone; the counts and sums held in g stay as they were.
    static void setB2cs(Gstr1& g, QList<B2csRow> rows) { g.m_b2cs = std::move(rows); }
    static void setHsn(Gstr1& g, QList<HsnRow> b2b, QList<HsnRow> b2c) {
        g.m_hsnB2b = std::move(b2b);
        g.m_hsnB2c = std::move(b2c);
    }
};

// Bills and returns of a GST shop, saved through the repositories as the screens save them.
namespace GstSeed {

// The text must be one that parseIso can read, as its result is dereferenced without a check.
inline QDateTime at(const char* iso) { return *parseIso(QString::fromLatin1(iso)); }
inline const QDateTime kMarch = at("2025-03-01T00:00:00.000");
// End of March as the report takes it, exclusive: a bill at exactly this moment belongs to April.
inline const QDateTime kApril = at("2025-04-01T00:00:00.000");

// The products of the shop: HSN code, GST rate and unit.
struct Products {
    qint64 rice = 0;  // 1006, 5 %, kg
    qint64 soap = 0;  // 3401, 18 %, pc
    qint64 pen = 0;   // 9608, 12 %, pc
    qint64 tea = 0;   // no HSN code, 5 %, pc

    explicit Products(Executor& ex) {
        rice = add(ex, "Rice", "1006", 5, "kg");
        // The blanks around the code are deliberate test data: the HSN rows the report tests
        // expect read 3401 without them.
        soap = add(ex, "Soap", " 3401 ", 18, "pc");
        pen = add(ex, "Pen", "9608", 12, "pc");
        tea = add(ex, "Tea", std::nullopt, 5, "pc");
    }
    // Saved as the product form saves them (no photos).
    static qint64 add(Executor& ex, const char* name, std::optional<QString> hsn, double rate, const char* unit) {
        Product product;
        product.name = QString::fromUtf8(name);
        // A list price that the bills here do not use; line() is given its own unit price, such as
        // 52.5 for Rice.
        product.price = 10;
        product.unit = QString::fromLatin1(unit);
        product.gstRate = rate;
        product.hsn = std::move(hsn);
        return ProductRepository::save(ex, product, ProductImages(QString()));
    }
};

// A line of a product, or of an open item without one.
inline CartLine line(std::optional<qint64> productId, const char* name, double price, double qty, double rate,
                     const char* unit = "pc") {
    CartLine l;
    l.productId = productId;
    l.name = QString::fromUtf8(name);
    l.unitPrice = price;
    l.qty = qty;
    l.unit = QString::fromLatin1(unit);
    l.gstRate = rate;
    return l;
}

// Tests fill this with designated initialisers, which must follow the order of declaration, so
// moving a field breaks callers that name several.
struct BillOptions {
    // Borrowed text: a caller that builds it at run time must keep the bytes alive until the bill
    // is saved.
    const char* createdAt = "2025-03-10T10:00:00.000";
    bool gst = true;
    bool inclusive = true;
    double discount = 0;
    std::optional<QString> customerName = std::nullopt;
    std::optional<QString> gstin = std::nullopt;
    PaymentMethod method = PaymentMethod::cash;
};

// A bill draft with the totals the billing screen computes (no round-off).
inline Sale billDraft(const QList<CartLine>& lines, const BillOptions& o = {}) {
    // Two units at 52.5 with 5 % included give a subtotal and total of 105, a taxable value of
    // 100, and 2.50 each of CGST and SGST.
    const SaleTotals t = SaleCalculator::compute(lines, BillTaxRules{o.gst, o.inclusive, false}, o.discount);
    Sale s;
    s.createdAt = at(o.createdAt);
    s.customerName = o.customerName;
    s.customerGstin = o.gstin;
    s.subtotal = t.subtotal;
    s.discount = t.discount;
    s.taxableAmount = t.taxable;
    s.taxCgst = t.cgst;
    s.taxSgst = t.sgst;
    s.roundOff = t.roundOff;
    s.total = t.total;
    s.paidAmount = t.total;
    s.cashAmount = t.total;
    s.paymentMethod = o.method;
    s.gstApplied = o.gst;
    s.pricesIncludeTax = o.inclusive;
    // Items keep the order of the cart lines, and that index is the position returnOf expects
    // later.
    for (const CartLine& l : lines) s.items.append(l.toSaleItem());
    s.itemsCount = s.items.size();
    return s;
}

inline Sale saveBill(Executor& ex, const QList<CartLine>& lines, const BillOptions& o = {}) {
    // Numbers follow the order of saving, not createdAt: the first bill in a fresh shop is
    // INV-0001 even if a later one carries an earlier time.
    return SalesRepository::create(ex, billDraft(lines, o), QStringLiteral("INV-"));
}

// The shop's settings with GST on, prices inclusive, no round-off.
inline AppSettings gstSettings() {
    // The shop's state stays at its default, for which the provider test expects 32-Kerala.
    AppSettings s;
    s.gstEnabled = true;
    s.pricesIncludeTax = true;
    s.roundOffTotals = false;
    return s;
}

// A return against a bill: (bill line position, quantity) pairs.
inline SaleReturn returnOf(Executor& ex, const Sale& bill, const QList<std::pair<int, double>>& picked,
                           const char* createdAt = "2025-03-20T12:00:00.000",
                           std::optional<QString> customerName = std::nullopt) {
    SaleReturn r;
    r.saleId = bill.id;
    r.createdAt = at(createdAt);
    // Without a name here the report's credit note row shows the bill's customer, if the bill has
    // one.
    r.customerName = customerName;
    for (const auto& [position, qty] : picked) {
        SaleReturnItem it;
        // Positions count from 0, so {{0, 3}, {1, 1}} returns three of the bill's first line and
        // one of its second. No amounts are set here; they are left to the repository.
        it.saleLine = position;
        it.qty = qty;
        r.items.append(it);
    }
    return ReturnRepository::create(ex, r, gstSettings());
}

}  // namespace GstSeed

// A report as lines of text, for whole-report comparisons with readable differences.
namespace GstSeed {

inline QString money(double v) { return ZFormat::fixed(v, 2); }

// Rows are printed in the order the report holds them, so a comparison checks sorting too. An
// empty table prints nothing, which makes an unexpected row show up as an extra line.
inline QStringList describe(const Gstr1& g) {
    QStringList out;
    out << QStringLiteral("counts gst=%1 b2b=%2 cancelled=%3 notes=%4 noHsn=%5 badGstin=%6")
               .arg(g.gstBills)
               .arg(g.b2bBills)
               .arg(g.cancelledBills)
               .arg(g.creditNotes)
               .arg(g.linesWithoutHsn)
               .arg(g.invalidGstinBills);
    out << QStringLiteral("sales %1 %2 %3 returns %4 %5 %6")
               .arg(money(g.salesTaxable), money(g.salesTax), money(g.salesValue), money(g.returnsTaxable),
                    money(g.returnsTax), money(g.returnsValue));
    for (const RegisterRow& r : g.registerRows) {
        QStringList rates;
        for (auto it = r.taxableByRate.cbegin(); it != r.taxableByRate.cend(); ++it)
            rates << qtyText(it.key()) + QLatin1Char('=') + money(it.value());
        // A bill without GST shows this amount even at zero, a GST bill only when it is not zero.
        // A GST bill without lines therefore prints empty brackets.
        if (!r.gst || r.withoutGst != 0) rates << QStringLiteral("noGst=") + money(r.withoutGst);
        // The GSTIN is printed as the row holds it, so a bill without one ends in a blank that
        // expected texts must keep. The row's createdAt is not printed and needs a check of its
        // own.
        out << QStringLiteral("reg %1 %2 [%3] %4 %5 %6 %7 %8 %9")
                   .arg(r.billNo, r.isVoid ? "void" : "live", rates.join(' '), money(r.cgst), money(r.sgst),
                        money(r.total), r.paymentMethod, r.gst ? "gst" : "nogst", r.customerGstin);
    }
    for (const B2bRow& r : g.b2b)
        out << QStringLiteral("b2b %1|%2|%3|%4|%5|%6|%7|%8")
                   .arg(r.gstin, r.name, r.billNo, isoString(r.createdAt), money(r.invoiceValue), r.placeOfSupply,
                        qtyText(r.rate), money(r.taxable));
    for (const B2csRow& r : g.b2cs())
        out << QStringLiteral("b2cs %1|%2|%3|%4").arg(r.placeOfSupply, qtyText(r.rate), money(r.taxable), money(r.tax));
    for (const CdnrRow& r : g.cdnr)
        out << QStringLiteral("cdnr %1|%2|%3|%4|%5|%6|%7|%8")
                   .arg(r.gstin, r.name, r.noteNo, isoString(r.createdAt), money(r.noteValue), r.placeOfSupply,
                        qtyText(r.rate), money(r.taxable));
    // HsnRow's cgst is left out of the text, so a test that cares about it has to read the rows
    // themselves.
    auto hsn = [&out](const char* kind, const QList<HsnRow>& rows) {
        for (const HsnRow& r : rows)
            out << QStringLiteral("%1 %2|%3|%4|%5|%6|%7|%8")
                       .arg(QLatin1String(kind), r.hsn, r.description, r.uqc, qtyText(r.rate), qtyText(r.qty),
                            money(r.taxable), money(r.tax));
    };
    hsn("hsnB2b", g.hsnB2b());
    hsn("hsnB2c", g.hsnB2c());
    for (const DocRow& r : g.docs)
        out << QStringLiteral("doc %1|%2|%3|%4|%5").arg(r.nature, r.from, r.to).arg(r.total).arg(r.cancelled);
    return out;
}

}  // namespace GstSeed
