/*
 * Builds shop settings, bills, returns and bill lines with fixed contents, and turns bill elements
 * into text for comparison. The settings feed the sample sale, and both feed the receipt builder,
 * so a change to shop() reaches every receipt made from it.
 */
#include "support/receipt_fixtures.h"

#include "printing/receipt_builder.h"

namespace ReceiptFixtures {

QDateTime billTime() { return QDateTime(QDate(2025, 1, 5), QTime(9, 5)); }

AppSettings shop() {
    AppSettings s;
    s.profile.businessName = QStringLiteral("Sree Stores");
    s.profile.mobile = QStringLiteral("9847012345");
    s.profile.addressLine1 = QStringLiteral("MG Road");
    s.profile.place = QStringLiteral("Kochi");
    s.profile.pincode = QStringLiteral("682001");
    s.profile.gstin = QStringLiteral("32ABCDE1234F1Z5");
    s.gstEnabled = true;
    s.upiEnabled = true;
    s.upiId = QStringLiteral("sree@okaxis");
    s.receiptHeaderNote = QStringLiteral("Fresh every day");
    return s;
}

Sale sample(const AppSettings& settings) {
    Sale s = ReceiptBuilder::sampleSale(settings);
    // Replaces the sample's own time so that printed dates compare equal on every run.
    s.createdAt = billTime();
    return s;
}

ReceiptData invoice42(const std::function<void(AppSettings&, Sale&)>& change) {
    AppSettings st = shop();
    // The bill is made before change runs, so altering the settings there doesn't rebuild its
    // lines.
    Sale s = sample(st);
    s.billNo = QStringLiteral("INV-0042");
    // Calling an empty std::function would throw.
    if (change) change(st, s);
    return ReceiptBuilder::build(s, st, std::nullopt);
}

SaleItem item(const QString& name, double price, double qty, const QString& unit, std::optional<QString> nameMl) {
    SaleItem it;
    it.name = name;
    it.nameMl = std::move(nameMl);
    it.unitPrice = price;
    it.qty = qty;
    it.unit = unit;
    // The plain product, without rounding or tax: 2.5 at 10 gives 25.
    it.lineTotal = price * qty;
    return it;
}

SaleReturn aReturn() {
    SaleReturn r;
    r.returnNo = QStringLiteral("RET-0007");
    r.billNo = QStringLiteral("INV-0042");
    r.saleId = 42;
    r.customerId = 3;
    r.customerName = QStringLiteral("Ravi");
    r.createdAt = billTime();
    // The totals are set by hand and must match the line below, 2 × 10 = 20.
    r.subtotal = 20;
    r.total = 20;
    r.refundMethod = RefundMethod::cash;
    r.reason = QStringLiteral("Damaged");
    r.staff = QStringLiteral("Anu");
    SaleReturnItem it;
    it.productId = 9;
    it.name = QStringLiteral("Biscuit");
    it.unitPrice = 10;
    it.qty = 2;
    it.gstRate = 18;
    it.lineTotal = 20;
    r.items = {it};
    return r;
}

// Each element ends in a newline, the last one too, and no elements give an empty string; lines()
// does the same, so the two compare directly.
std::string dump(const QList<BillEl>& els) {
    std::string out;
    for (const BillEl& e : els) out += describe(e).toStdString() + "\n";
    return out;
}

std::string lines(std::initializer_list<const char*> ls) {
    std::string out;
    for (const char* l : ls) out += std::string(l) + "\n";
    return out;
}

}  // namespace ReceiptFixtures
