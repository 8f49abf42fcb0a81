/*
 * Turns a stored sale or return into ReceiptData, a cleaned copy of the record and shop settings,
 * and answers what a printed or sent bill should show. ReceiptBuilder copies first, cleans the
 * texts next, and only then derives the title, language, khata balance and UPI link from the copy.
 * A return is mapped onto the same Sale shape as a bill, so both go through one set of ReceiptData
 * methods, with isReturn() or saleReturn choosing the wording. whatsappText() reads those methods
 * from top to bottom to write the message.
 */
#include "printing/receipt_builder.h"

#include <cmath>

#include "constants/brand.h"
#include "data/sale_calculator.h"
#include "printing/printer_text.h"
#include "printing/upi_service.h"
#include "utils/money.h"
#include "utils/z_format.h"

namespace {

// Every shop text a bill carries, cleaned once here so that no renderer meets a control
// character: one-line fields lose them, notes and receipt texts keep their line breaks.
void cleanReceiptLine(QString& s) { s = PrinterText::oneLine(s); }
// An absent value stays absent, so later checks for a missing field still work after cleaning.
void cleanReceiptLine(std::optional<QString>& s) {
    if (s) *s = PrinterText::oneLine(*s);
}

// A template because sale lines and returned lines are separate types that share these three text
// fields.
template <class Line>
void cleanReceiptItem(Line& it) {
    cleanReceiptLine(it.name);
    cleanReceiptLine(it.nameMl);
    cleanReceiptLine(it.unit);
}

// Works in place, so it is run on the copy held by ReceiptData. A new text field of Sale that
// reaches a bill has to be added here, or it is shown uncleaned.
void cleanReceiptSale(Sale& s) {
    cleanReceiptLine(s.billNo);
    cleanReceiptLine(s.customerName);
    cleanReceiptLine(s.customerPhone);
    cleanReceiptLine(s.customerGstin);
    cleanReceiptLine(s.staff);
    cleanReceiptLine(s.tableLabel);
    cleanReceiptLine(s.exchangeRef);
    if (s.note) s.note = PrinterText::paragraph(*s.note);
    for (SaleItem& it : s.items) {
        cleanReceiptItem(it);
        for (QString& serial : it.serials) cleanReceiptLine(serial);
    }
}

void cleanReceiptSettings(AppSettings& st) {
    BusinessProfile& p = st.profile;
    // The list holds pointers so that the cleaning lands on the settings' own fields and not on
    // temporary copies.
    for (QString* f : {&p.businessName, &p.mobile, &p.addressLine1, &p.place, &p.district, &p.pincode, &p.gstin,
                       &st.businessNameMl, &st.upiId, &st.upiPayeeName, &st.invoicePrefix})
        cleanReceiptLine(*f);
    // Header note and footer may run over several lines, which is why they are kept out of the
    // one-line loop above.
    st.receiptHeaderNote = PrinterText::paragraph(st.receiptHeaderNote);
    st.receiptFooter = PrinterText::paragraph(st.receiptFooter);
}

void cleanReceiptReturn(SaleReturn& r) {
    cleanReceiptLine(r.returnNo);
    cleanReceiptLine(r.billNo);
    cleanReceiptLine(r.customerName);
    cleanReceiptLine(r.staff);
    if (r.reason) r.reason = PrinterText::paragraph(*r.reason);
    for (SaleReturnItem& it : r.items) cleanReceiptItem(it);
}

// The payment link of a bill for this amount; none when UPI is not ready.
std::optional<QString> receiptUpiLink(const ReceiptData& d, double amount) {
    // Writing the test as !(amount > 0) also turns away a NaN amount, which amount <= 0 would let
    // through.
    if (!d.settings.upiReady() || !(amount > 0)) return std::nullopt;
    // A payee name of spaces alone counts as missing, and the business name takes its place.
    const QString payee =
        d.settings.upiPayeeName.trimmed().isEmpty() ? d.settings.profile.businessName : d.settings.upiPayeeName;
    // The bill number goes in twice, in the readable note and as the reference. It must already be
    // cleaned, so build() makes the link after its cleaning calls.
    return UpiService::paymentUri({.upiId = d.settings.upiId,
                                   .payee = payee,
                                   .amount = amount,
                                   .note = QStringLiteral("Bill ") + d.sale.billNo,
                                   .reference = d.sale.billNo});
}

// Folds absent, empty and all-space values into nullopt and trims the rest, so callers need a
// single test before showing a line.
std::optional<QString> receiptNonBlank(const std::optional<QString>& s) {
    if (!s) return std::nullopt;
    QString t = s->trimmed();
    return t.isEmpty() ? std::nullopt : std::optional(std::move(t));
}

// Gives an empty string where receiptNonBlank() gives nullopt, for callers that test isEmpty() or
// join the text directly.
QString receiptTrimmed(const std::optional<QString>& s) { return s ? s->trimmed() : QString(); }

// Lets a returned line go through the same item loop as a sold one. Fields not set here, serials
// among them, keep the defaults of SaleItem.
SaleItem returnedLineAsItem(const SaleReturnItem& r) {
    SaleItem it;
    it.productId = r.productId;
    it.name = r.name;
    it.nameMl = r.nameMl;
    it.unitPrice = r.unitPrice;
    it.qty = r.qty;
    it.unit = r.unit;
    it.gstRate = r.gstRate;
    it.lineTotal = r.lineTotal;
    return it;
}

// The line total is passed in and not computed, so the caller keeps it in step with price and
// quantity, as in 46 × 2 = 92. The texts are decoded as UTF-8 because the Malayalam names are not
// ASCII.
SaleItem sampleBillItem(const char* name, const char* nameMl, double price, double qty, const char* unit, double gst,
                        double total) {
    SaleItem it;
    it.name = QString::fromUtf8(name);
    it.nameMl = QString::fromUtf8(nameMl);
    it.unitPrice = price;
    it.qty = qty;
    it.unit = QString::fromUtf8(unit);
    it.gstRate = gst;
    it.lineTotal = total;
    return it;
}

}  // namespace

// ---- ReceiptData

QString ReceiptData::docLabel() const { return isReturn() ? QStringLiteral("Return") : QStringLiteral("Bill"); }

QString ReceiptData::byLabel() const {
    return isReturn() ? QStringLiteral("Taken back by") : QStringLiteral("Billed by");
}

// The gate for due(), the points and the khata block: a return, a cancelled bill and a bill
// replaced by an edit yield none of them.
bool ReceiptData::stands() const { return !isReturn() && !sale.isVoid() && !sale.isEarlierVersion(); }

// What was left unpaid when the bill was made: a total of 500 with 300 paid gives 200. Paying more
// than the total gives 0, never a negative due.
double ReceiptData::due() const { return stands() ? std::max(0.0, sale.total - sale.paidAmount) : 0.0; }

// Leaves the threshold to owedAmount(), so the balance line, the khata lines and the "since" lines
// agree on whether anything is owed.
bool ReceiptData::hasCredit() const { return owedAmount(due()); }

// The present figure, taken from the sale's own remainingDue(), while due() is worked out from the
// total and paid amount of the bill. build() decides on the payment link with this one.
double ReceiptData::dueNow() const { return isReturn() ? 0.0 : sale.remainingDue(); }

// True when returns or later khata payments have touched this bill's credit. moneyLines() then
// adds a "Still due" line after the original balance.
bool ReceiptData::settledSince() const {
    return hasCredit() && (owedAmount(sale.khataReturns) || owedAmount(sale.khataSettled));
}

// The khata as it stood right after this bill, so it adds due() and not dueNow(). A balance of 500
// and a due of 200 give 700, whatever was settled later.
double ReceiptData::khataAfter() const { return khataBefore.value_or(0.0) + (hasCredit() ? due() : 0.0); }

// The absolute value lets an advance, held as a negative balance, show as well as a debt. With no
// earlier balance either way, the block is left out even if this bill adds credit.
bool ReceiptData::showsKhata() const { return stands() && khataBefore && owedAmount(std::fabs(*khataBefore)); }

double ReceiptData::pointsEarned() const { return stands() ? sale.pointsEarned : 0.0; }

double ReceiptData::pointsUsed() const { return stands() ? sale.pointsUsed : 0.0; }

// The first entry is the mark itself and a second one explains it; whatsappText() makes only the
// first bold. An edited bill is tested before a void one, so "EARLIER VERSION" wins when both
// hold. A return can only be marked as cancelled.
QStringList ReceiptData::statusMark() const {
    if (!isReturn() && sale.isEarlierVersion())
        return {QStringLiteral("EARLIER VERSION"), QStringLiteral("Replaced by the edited bill ") + sale.billNo};
    if (sale.isVoid()) return {QStringLiteral("CANCELLED")};
    return {};
}

// Only a cash bill gives change. With a total of 220, an exchange credit of 50 and 200 in cash,
// 170 is owed in cash and the change is 30.
double ReceiptData::change() const {
    if (isReturn() || sale.paymentMethod != PaymentMethod::cash) return 0.0;
    // Goods returned worth more than the bill leave nothing to pay in cash: what goes back
    // is the "Given back" line, never change as well.
    const double owedInCash = std::max(0.0, sale.total - sale.exchangeCredit);
    return sale.cashAmount > owedInCash ? sale.cashAmount - owedInCash : 0.0;
}

bool ReceiptData::showTax() const { return sale.gstApplied && shownAmount(sale.taxCgst + sale.taxSgst); }

// Depends on showTax(), so a bill with no tax to show is not reported as tax-inclusive even if its
// prices were entered that way.
bool ReceiptData::taxIncluded() const { return showTax() && sale.pricesIncludeTax; }

// A subtotal is shown only when a discount, added tax or rounding sets it apart from the total.
// Included tax does not count, as it changes no sum. The round-off can be negative, hence the
// absolute value.
bool ReceiptData::showsSubtotal() const {
    return shownAmount(sale.discount) || (showTax() && !taxIncluded()) || shownAmount(std::fabs(sale.roundOff));
}

// Gives one or two lines per item. An item with no Malayalam name falls back to its main name, so
// no language setting leaves a line unnamed, and "both" does not print the same name twice.
QStringList ReceiptData::namesOf(const SaleItem& item) const {
    const std::optional<QString> ml = receiptNonBlank(item.nameMl);
    switch (language) {
        case BillLanguage::both: return ml ? QStringList{item.name, *ml} : QStringList{item.name};
        case BillLanguage::malayalam: return QStringList{ml.value_or(item.name)};
        case BillLanguage::english: break;
    }
    return QStringList{item.name};
}

std::optional<QString> ReceiptData::billedBy() const { return receiptNonBlank(sale.staff); }

// The retail list is the normal case and goes unmentioned. forReturn() sets retail, so a return
// shows no rates line.
std::optional<QString> ReceiptData::rates() const {
    if (sale.priceList == PriceList::retail) return std::nullopt;
    return toLabel(sale.priceList);
}

QString ReceiptData::table() const { return receiptTrimmed(sale.tableLabel); }

// The customer's GSTIN appears only on a bill that has GST applied, even if one is stored.
QString ReceiptData::customerGstin() const { return sale.gstApplied ? receiptTrimmed(sale.customerGstin) : QString(); }

// A phone number without a customer name is held back, since hasCustomer() needs a name that is
// not blank.
QString ReceiptData::customerPhone() const { return hasCustomer() ? receiptTrimmed(sale.customerPhone) : QString(); }

bool ReceiptData::hasCustomer() const { return receiptNonBlank(sale.customerName).has_value(); }

std::optional<QString> ReceiptData::againstBill() const {
    return saleReturn ? receiptNonBlank(saleReturn->billNo) : std::nullopt;
}

std::optional<QString> ReceiptData::shopNameMl() const {
    if (language == BillLanguage::english) return std::nullopt;
    return receiptNonBlank(settings.businessNameMl);
}

// Lists how the total was met, in reading order: exchange, payment and its parts, change, then the
// balance and what became of it. Each line carries an amount, a label, a flag for strong text and
// a last flag that is set on an amount still owed.
QList<MoneyLine> ReceiptData::moneyLines() const {
    // A return gets a single line naming where the refund went and leaves here, so the placeholder
    // payment fields set by forReturn() are never read as a real payment.
    if (saleReturn) {
        const RefundMethod m = saleReturn->refundMethod;
        const QString text = m == RefundMethod::khata      ? QStringLiteral("Taken off khata")
                             : m == RefundMethod::exchange ? QStringLiteral("Towards a new bill")
                                                           : QStringLiteral("Refund (") + toLabel(m) + QLatin1Char(')');
        return {MoneyLine{sale.total, text, true, false}};
    }

    QList<MoneyLine> lines;
    const PaymentMethod method = sale.paymentMethod;
    const QString paidLabel = method == PaymentMethod::credit
                                  ? QStringLiteral("Paid now")
                                  : QStringLiteral("Paid (") + toLabel(method) + QLatin1Char(')');
    if (shownAmount(sale.exchangeCredit)) {
        const QString ref = receiptTrimmed(sale.exchangeRef);
        lines << MoneyLine{-sale.exchangeCredit,
                           ref.isEmpty() ? QStringLiteral("Exchange") : QStringLiteral("Exchange ") + ref};
        // paidAmount includes the exchanged goods, so they are taken out to find the money that
        // changed hands. Paid 500 with a credit of 200 leaves 300 paid; paid 150 with the same
        // credit leaves -50, shown as 50 given back. If the two match, no payment line follows.
        const double net = sale.paidAmount - sale.exchangeCredit;
        if (shownAmount(net)) {
            lines << MoneyLine{net, paidLabel};
            addPaidParts(lines, net);
        } else if (shownAmount(-net)) {
            lines << MoneyLine{-net, QStringLiteral("Given back (") + toLabel(method) + QLatin1Char(')'), true, false};
        }
    } else {
        lines << MoneyLine{sale.paidAmount, paidLabel};
        addPaidParts(lines, sale.paidAmount);
    }

    // change() already allows for the exchange credit, so it is not taken off again here.
    if (const double c = change(); shownAmount(c)) lines << MoneyLine{c, QStringLiteral("Change")};

    // The bill's due as it was made; what returns and the customer's other payments took
    // of it since, and what that leaves.
    if (hasCredit()) {
        const bool since = settledSince();
        // The owed flag sits here only while nothing has been settled. Once something has, it
        // moves to "Still due", so the old balance is not marked as the current one.
        lines << MoneyLine{due(), QStringLiteral("Balance due"), true, !since};
        if (owedAmount(sale.khataReturns)) lines << MoneyLine{-sale.khataReturns, QStringLiteral("Returns to khata")};
        if (owedAmount(sale.khataSettled)) lines << MoneyLine{-sale.khataSettled, QStringLiteral("Settled on khata")};
        if (since) {
            const double now = dueNow();
            // A bill settled in full still gets this line, but without the owed flag.
            lines << MoneyLine{now, QStringLiteral("Still due"), true, owedAmount(now)};
        }
    }
    return lines;
}

// A mixed payment, or one that came in cash and by UPI, names its parts under the paid
// line; anything else it took (a card, money collected later) is the rest.
void ReceiptData::addPaidParts(QList<MoneyLine>& lines, double paid) const {
    const bool cash = shownAmount(sale.cashAmount), upi = shownAmount(sale.upiAmount);
    // For a mixed payment one known part is enough; for other methods both must be present. A
    // plain cash bill is thus not followed by a "Cash" line repeating it.
    if (!(sale.paymentMethod == PaymentMethod::mixed ? cash || upi : cash && upi)) return;
    if (cash) lines << MoneyLine{sale.cashAmount, QStringLiteral("  Cash")};
    if (upi) lines << MoneyLine{sale.upiAmount, QStringLiteral("  UPI")};
    // With 500 paid, 200 in cash and 200 by UPI, the remaining 100 is listed as "Other". The
    // difference goes through r2() before the test, so that floating-point residue does not
    // produce a line.
    if (const double rest = r2(paid - (cash ? sale.cashAmount : 0) - (upi ? sale.upiAmount : 0)); shownAmount(rest))
        lines << MoneyLine{rest, QStringLiteral("  Other")};
}

// Answers two different cases: a return refunded to the khata, measured against the balance before
// it, and a bill whose later returns exceed its own due.
std::optional<QString> ReceiptData::advanceNote() const {
    if (saleReturn) {
        // A refund to the khata beyond what the customer owed before it.
        if (saleReturn->refundMethod != RefundMethod::khata || sale.isVoid() || !khataBefore) return std::nullopt;
        const double beyond = SaleCalculator::advanceFrom(sale.total, *khataBefore);
        if (!owedAmount(beyond)) return std::nullopt;
        return ZFormat::money(beyond) + QStringLiteral(" becomes an advance");
    }
    // Returns of the bill that took more off the khata than the bill left on it when made: a
    // flow of this bill's own figures. Whether that went to older dues or became an advance
    // depends on the balance at each return, which the bill does not know, so it says neither.
    const double beyond = hasCredit() ? SaleCalculator::advanceFrom(sale.khataReturns, due()) : 0.0;
    if (!owedAmount(beyond)) return std::nullopt;
    return ZFormat::money(beyond) + QStringLiteral(" more than this bill's due came off the khata");
}

// Shows balances as positive amounts and lets the label carry the sign. An advance of 300 (-300)
// and a due of 200 read "Paid ahead before 300", "Added to khata 200", "Advance left 100".
QList<MoneyLine> ReceiptData::khataLines() const {
    if (!showsKhata()) return {};
    const double before = *khataBefore;
    QList<MoneyLine> lines{MoneyLine{std::fabs(before), before > 0 ? QStringLiteral("Old balance")
                                                                   : QStringLiteral("Paid ahead before")}};
    if (hasCredit()) lines << MoneyLine{due(), QStringLiteral("Added to khata")};
    const double after = khataAfter();
    // Both directions are tested through owedAmount(), so a remainder too small to count as owed
    // either way is written as a plain zero balance.
    if (owedAmount(after))
        lines << MoneyLine{after, QStringLiteral("Total balance due"), true, true};
    else if (owedAmount(-after))
        lines << MoneyLine{-after, QStringLiteral("Advance left"), true, false};
    else
        lines << MoneyLine{0.0, QStringLiteral("Khata balance"), true, false};
    return lines;
}

QString ReceiptData::khataTitle() const {
    const QString name = receiptTrimmed(sale.customerName);
    return ZFormat::possessive(name.isEmpty() ? QStringLiteral("Customer") : name) + QStringLiteral(" khata at this bill");
}

// ---- ReceiptBuilder

ReceiptData ReceiptBuilder::build(const Sale& sale, const AppSettings& settings, std::optional<double> khataBefore) {
    // All changes below are made on copies inside d; the caller's sale and settings stay as they
    // were.
    ReceiptData d;
    d.sale = sale;
    d.settings = settings;
    cleanReceiptSale(d.sale);
    cleanReceiptSettings(d.settings);

    // A bill paid in full, settled since, cancelled or replaced by an edit asks for
    // nothing: the code is for what is still due alone.
    if (owedAmount(d.dueNow())) d.upiUri = receiptUpiLink(d, d.dueNow());
    // Follows the GST state stored with the sale and not the current shop setting, so reprinting
    // an old bill keeps its title.
    d.title = d.sale.gstApplied ? QStringLiteral("TAX INVOICE") : QStringLiteral("RETAIL BILL");
    d.language = d.settings.billLanguage;
    // A balance that is not a number (a damaged ledger) is shown as none rather than as 0.
    if (d.settings.khataEnabled && d.settings.showKhataOnBill && d.sale.customerId && khataBefore &&
        std::isfinite(*khataBefore))
        d.khataBefore = khataBefore;
    return d;
}

// Fills a Sale from the return so that the shared methods and renderers can read it. No UPI link
// is made, because a return asks the customer for no money.
ReceiptData ReceiptBuilder::forReturn(const SaleReturn& saleReturn, const AppSettings& settings,
                                      const std::optional<QString>& customerPhone, std::optional<double> khataBefore) {
    ReceiptData d;
    d.saleReturn = saleReturn;
    d.settings = settings;
    // Must run before the fields are copied below: r refers to this copy, so every text taken from
    // it is already cleaned.
    cleanReceiptReturn(*d.saleReturn);
    cleanReceiptSettings(d.settings);
    const SaleReturn& r = *d.saleReturn;

    Sale& s = d.sale;
    // The Sale is only a carrier for the return's figures and stands for no stored sale, so it has
    // no id.
    s.id.reset();
    // The return's own number takes the bill number's place; the number of the original bill is
    // read from saleReturn by againstBill().
    s.billNo = r.returnNo;
    s.createdAt = r.createdAt;
    s.customerId = r.customerId;
    s.customerName = r.customerName;
    // The phone comes from the caller and not from the return record, so cleanReceiptReturn() has
    // not covered it and it is cleaned here.
    s.customerPhone = customerPhone ? std::optional(PrinterText::oneLine(*customerPhone)) : std::nullopt;
    s.subtotal = r.subtotal;
    s.discount = r.discount;
    s.taxableAmount = r.taxableAmount;
    s.taxCgst = r.taxCgst;
    s.taxSgst = r.taxSgst;
    s.roundOff = r.roundOff;
    s.total = r.total;
    // Paid equals total, so the carrier sale has no unpaid part of its own.
    s.paidAmount = r.total;
    // A placeholder with zero amounts. The real refund method stays in saleReturn, where
    // moneyLines() and advanceNote() read it.
    s.paymentMethod = PaymentMethod::cash;
    s.cashAmount = 0;
    s.upiAmount = 0;
    // Carries the cancelled state over, which lets statusMark() mark a cancelled return too.
    s.status = r.status;
    // The return's reason travels in the note field, and whatsappText() prints that field for
    // returns only. A blank reason leaves the note unset.
    if (const std::optional<QString> reason = receiptNonBlank(r.reason)) s.note = QStringLiteral("Reason: ") + *reason;
    s.gstApplied = r.gstApplied;
    s.pricesIncludeTax = r.pricesIncludeTax;
    s.itemsCount = r.items.size();
    s.priceList = PriceList::retail;
    s.staff = r.staff;
    for (const SaleReturnItem& it : r.items) s.items.append(returnedLineAsItem(it));

    d.title = r.gstApplied ? QStringLiteral("CREDIT NOTE") : QStringLiteral("GOODS RETURN");
    // The balance matters only when the refund goes to the khata, where advanceNote() compares it
    // with the refund. The khata block itself stays hidden, as showsKhata() requires a standing
    // bill. A balance that is not finite is dropped.
    if (r.refundMethod == RefundMethod::khata && khataBefore && std::isfinite(*khataBefore)) d.khataBefore = khataBefore;
    d.language = d.settings.billLanguage;
    return d;
}

// Passes an old balance of 500 to build() to give the khata block something to show. The link is
// then remade for the full total, because build() makes none for a paid sample.
ReceiptData ReceiptBuilder::samplePreview(const Sale& sample, const AppSettings& settings) {
    ReceiptData d = build(sample, settings, 500.0);
    d.upiUri = receiptUpiLink(d, d.sale.total);
    return d;
}

Sale ReceiptBuilder::sampleSale(const AppSettings& settings) {
    Sale s;
    s.billNo = settings.invoicePrefix + QStringLiteral("TEST");
    s.createdAt = QDateTime::currentDateTime();
    s.customerId = 0;
    s.customerName = QStringLiteral("Test customer");
    s.paymentMethod = PaymentMethod::cash;
    s.cashAmount = 250;
    s.gstApplied = settings.gstEnabled;
    s.pricesIncludeTax = settings.pricesIncludeTax;
    s.itemsCount = 3;
    s.subtotal = 226;
    s.discount = 6;
    s.total = 220;
    s.paidAmount = 220;
    if (settings.gstEnabled) {
        // Taxable amount and both taxes add up to the total: 208.62 + 5.69 + 5.69 = 220.00.
        s.taxableAmount = 208.62;
        s.taxCgst = 5.69;
        s.taxSgst = 5.69;
    }
    s.items = {
        sampleBillItem("Sugar 1kg", "പഞ്ചസാര 1kg", 46, 2, "kg", 5, 92),
        sampleBillItem("Milk 500ml", "പാൽ 500ml", 28, 3, "pkt", 0, 84),
        sampleBillItem("Biscuit", "ബിസ്കറ്റ്", 10, 5, "pc", 18, 50),
    };
    return s;
}

// Writes plain text with WhatsApp's markup, where asterisks make bold and underscores italic.
// Optional lines are left out entirely when their value is missing, so no label stands without a
// value.
QString ReceiptBuilder::whatsappText(const ReceiptData& data) {
    const Sale& s = data.sale;
    const AppSettings& st = data.settings;
    const BusinessProfile& p = data.profile();
    QString out;
    // Only an estimate to save regrowing the string; a longer message still fits.
    out.reserve(256 + s.items.size() * 64);
    const auto line = [&out](const QString& text) {
        out += text;
        out += QLatin1Char('\n');
    };
    const auto money = [](double v) { return ZFormat::money(v); };

    // A bill that no longer stands says so first.
    const QStringList mark = data.statusMark();
    for (qsizetype i = 0; i < mark.size(); ++i) line(i == 0 ? QStringLiteral("*%1*").arg(mark[i]) : mark[i]);
    // A name of spaces alone would leave WhatsApp's bold markup with nothing inside.
    const QString shop = p.businessName.trimmed();
    // The brand's product name stands in when the shop has no name.
    line(QStringLiteral("*%1*").arg(shop.isEmpty() ? QString::fromLatin1(Brand::productName) : shop));
    if (const auto ml = data.shopNameMl()) line(*ml);
    if (const QString address = p.addressLine(); !address.isEmpty()) line(address);
    if (!p.mobile.isEmpty()) line(QStringLiteral("Ph: ") + p.mobile);
    if (s.gstApplied && !p.gstin.isEmpty()) line(QStringLiteral("GSTIN: ") + p.gstin);
    line(QString());
    line(QStringLiteral("*%1*").arg(data.title));
    line(data.docLabel() + QStringLiteral(": ") + s.billNo);
    if (const auto against = data.againstBill()) line(QStringLiteral("Against bill: ") + *against);
    line(QStringLiteral("Date: ") + ZFormat::date(s.createdAt) + QLatin1Char(' ') + ZFormat::time(s.createdAt));
    if (data.hasCustomer()) line(QStringLiteral("Customer: ") + receiptTrimmed(s.customerName));
    if (const QString phone = data.customerPhone(); !phone.isEmpty()) line(QStringLiteral("Ph: ") + phone);
    if (const QString gstin = data.customerGstin(); !gstin.isEmpty()) line(QStringLiteral("Customer GSTIN: ") + gstin);
    if (const QString table = data.table(); !table.isEmpty()) line(table);
    if (const auto rates = data.rates()) line(QStringLiteral("Rates: ") + *rates);
    if (const auto by = data.billedBy()) line(data.byLabel() + QStringLiteral(": ") + *by);

    const QString rule(24, QLatin1Char('-'));
    line(rule);
    for (const SaleItem& it : s.items) {
        // With both languages on, an item can take two name lines before its quantity line.
        for (const QString& n : data.namesOf(it)) line(n);
        const QString unit = st.showItemUnits && !it.unit.isEmpty() ? QStringLiteral(" ") + it.unit : QString();
        line(QStringLiteral("  ") + ZFormat::number(it.qty) + unit + QStringLiteral(" × ") + money(it.unitPrice) +
             QStringLiteral(" = ") + money(it.lineTotal));
    }
    line(rule);

    // Tax the prices included follows the total, under "GST included".
    const auto tax = [&](const QString& indent) {
        line(indent + QStringLiteral("Taxable: ") + money(s.taxableAmount));
        line(indent + QStringLiteral("CGST: ") + money(s.taxCgst));
        line(indent + QStringLiteral("SGST: ") + money(s.taxSgst));
    };
    if (data.showsSubtotal()) line(QStringLiteral("Subtotal: ") + money(s.subtotal));
    if (shownAmount(s.discount)) line(QStringLiteral("Discount: -") + money(s.discount));
    // Added tax comes before the total because it is part of the sum that leads to it. The two tax
    // blocks exclude each other through taxIncluded(), so the tax is printed at most once.
    if (data.showTax() && !data.taxIncluded()) tax(QString());
    if (shownAmount(std::fabs(s.roundOff))) line(QStringLiteral("Round off: ") + ZFormat::money(s.roundOff, true, true));
    line(QStringLiteral("*TOTAL: ") + money(s.total) + QLatin1Char('*'));
    if (data.taxIncluded()) {
        line(QStringLiteral("GST included: ") + money(r2(s.taxCgst + s.taxSgst)));
        tax(QStringLiteral("  "));
    }
    // Used for the payment lines and the khata lines alike, so strong lines look the same in both.
    const auto moneyLines = [&](const QList<MoneyLine>& lines) {
        for (const MoneyLine& m : lines) {
            const QString text = m.label + QStringLiteral(": ") + money(m.amount);
            line(m.strong ? QStringLiteral("*%1*").arg(text) : text);
        }
    };
    moneyLines(data.moneyLines());
    if (const auto advance = data.advanceNote()) line(*advance);
    if (const QList<MoneyLine> khata = data.khataLines(); !khata.isEmpty()) {
        line(QString());
        line(QStringLiteral("*%1*").arg(data.khataTitle()));
        moneyLines(khata);
    }
    // Printed for returns only, where the note holds the reason; a sale's own note is not put into
    // the message.
    if (data.isReturn() && s.note && !s.note->isEmpty()) line(*s.note);
    // Whether to ask for payment was settled when the data was built, so the link's presence is
    // the only test here.
    if (data.upiUri) {
        line(QString());
        line(QStringLiteral("Pay by UPI: ") + st.upiId);
        line(*data.upiUri);
    }
    line(QString());
    if (const QString footer = st.receiptFooter.trimmed(); !footer.isEmpty()) line(footer);
    line(QStringLiteral("_%1_").arg(QLatin1String(Brand::billedWith)));
    return out;
}
