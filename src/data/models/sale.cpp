#include "data/models/sale.h"

#include "data/models/row_read.h"
#include "utils/enum_names.h"

#include <array>

namespace {

constexpr std::array<std::string_view, 6> kPaymentNames{"cash", "upi", "card", "credit", "mixed", "other"};
constexpr std::array<std::string_view, 6> kPaymentLabels{"Cash", "UPI", "Card", "Khata", "Mixed", "Other"};
constexpr std::array<std::string_view, 4> kRefundNames{"cash", "upi", "khata", "exchange"};
constexpr std::array<std::string_view, 4> kRefundLabels{"Cash", "UPI", "Khata", "Exchange"};

QStringList splitSerials(const std::optional<QString>& text) {
    QStringList out;
    if (!text) return out;
    for (const QString& piece : text->split(QLatin1Char('\n'))) {
        const QString s = piece.trimmed();
        if (!s.isEmpty()) out.append(s);
    }
    return out;
}

SqlValue joinSerials(const QStringList& serials) {
    if (serials.isEmpty()) return {};
    return serials.join(QLatin1Char('\n'));
}

// The seven figures that bills and returns both carry, in column order.
template <class Doc>
void readTotals(const Row& row, Doc& d) {
    d.subtotal = readReal(row, "subtotal");
    d.discount = readReal(row, "discount");
    d.taxableAmount = readReal(row, "taxable_amount");
    d.taxCgst = readReal(row, "tax_cgst");
    d.taxSgst = readReal(row, "tax_sgst");
    d.roundOff = readReal(row, "round_off");
    d.total = readReal(row, "total");
}

template <class Doc>
void appendTotals(Row& row, const Doc& d) {
    row.set("subtotal", d.subtotal);
    row.set("discount", d.discount);
    row.set("taxable_amount", d.taxableAmount);
    row.set("tax_cgst", d.taxCgst);
    row.set("tax_sgst", d.taxSgst);
    row.set("round_off", d.roundOff);
    row.set("total", d.total);
}

// The columns a bill line and a returned line share; a missing quantity is qtyFallback.
template <class Line>
void readLine(const Row& row, Line& it, double qtyFallback) {
    it.productId = readOptInt(row, "product_id");
    it.name = readTextOr(row, "name", QString());
    it.nameMl = readNonBlank(row, "name_ml");
    it.unitPrice = readReal(row, "unit_price");
    it.qty = readReal(row, "qty", qtyFallback);
    it.unit = readTextOr(row, "unit", QStringLiteral("pc"));
    it.gstRate = readReal(row, "gst_rate");
    it.lineTotal = readReal(row, "line_total");
}

void appendAll(Row& row, std::initializer_list<Row::Column> cols) {
    for (const auto& [column, value] : cols) row.set(column, value);
}

}  // namespace

QString name(PaymentMethod m) { return enumName(m, kPaymentNames); }
QString label(PaymentMethod m) { return enumName(m, kPaymentLabels); }
PaymentMethod parsePaymentMethod(const std::optional<QString>& text) {
    return enumFromName(text, kPaymentNames, PaymentMethod::Cash);
}

QString name(RefundMethod m) { return enumName(m, kRefundNames); }
QString label(RefundMethod m) { return enumName(m, kRefundLabels); }
RefundMethod parseRefundMethod(const std::optional<QString>& text) {
    return enumFromName(text, kRefundNames, RefundMethod::Cash);
}

SaleItem SaleItem::fromMap(const Row& row) {
    SaleItem it;
    it.id = readInt(row, "id");
    it.saleId = readInt(row, "sale_id");
    readLine(row, it, 0.0);
    it.cost = readOptReal(row, "cost");
    it.serials = splitSerials(readText(row, "serials"));
    it.isOpenItem = readFlag(row, "is_open_item");
    return it;
}

Row SaleItem::toMap() const {
    return Row{
        {"id", id},
        {"sale_id", saleId},
        {"product_id", productId},
        {"name", name},
        {"unit_price", unitPrice},
        {"qty", qty},
        {"unit", unit},
        {"gst_rate", gstRate},
        {"line_total", lineTotal},
        {"is_open_item", isOpenItem},
        {"name_ml", nameMl},
        {"cost", cost},
        {"serials", joinSerials(serials)},
    };
}

Sale Sale::fromMap(const Row& row, QList<SaleItem> items) {
    Sale s;
    s.id = readInt(row, "id");
    s.billNo = readTextOr(row, "bill_no", QString());
    s.createdAt = readTime(row, "created_at");
    s.customerId = readOptInt(row, "customer_id");
    s.customerName = readText(row, "customer_name");
    s.customerPhone = readText(row, "customer_phone");
    readTotals(row, s);
    s.paidAmount = readReal(row, "paid_amount");
    s.paymentMethod = parsePaymentMethod(readText(row, "payment_method"));
    s.cashAmount = readReal(row, "cash_amount");
    s.upiAmount = readReal(row, "upi_amount");
    s.status = readTextOr(row, "status", QStringLiteral("completed"));
    s.note = readText(row, "note");
    s.gstApplied = readFlag(row, "gst_applied");
    s.pricesIncludeTax = readFlag(row, "prices_include_tax", true);
    s.itemsCount = readInt(row, "items_count");
    s.items = std::move(items);
    s.deviceId = readText(row, "device_id");
    s.priceList = parsePriceList(readText(row, "price_list"));
    s.staff = readNonEmpty(row, "staff");
    s.exchangeCredit = readReal(row, "exchange_credit");
    s.exchangeRef = readNonEmpty(row, "exchange_ref");
    s.customerGstin = readTrimmed(row, "customer_gstin");
    s.tableLabel = readTrimmed(row, "table_label");
    s.pointsEarned = readReal(row, "points_earned");
    s.pointsUsed = readReal(row, "points_used");
    s.editedAt = readOptTime(row, "edited_at");
    s.replacedBy = readNonEmpty(row, "replaced_by");
    return s;
}

Row Sale::toMap() const {
    Row row{
        {"id", id},
        {"bill_no", billNo},
        {"created_at", writeTime(createdAt)},
        {"customer_id", customerId},
        {"customer_name", customerName},
        {"customer_phone", customerPhone},
    };
    appendTotals(row, *this);
    appendAll(row, {
        {"paid_amount", paidAmount},
        {"payment_method", name(paymentMethod)},
        {"cash_amount", cashAmount},
        {"upi_amount", upiAmount},
        {"status", status},
        {"note", note},
        {"gst_applied", gstApplied},
        {"prices_include_tax", pricesIncludeTax},
        {"items_count", itemsCount},
        {"price_list", name(priceList)},
        {"staff", staff},
        {"exchange_credit", exchangeCredit},
        {"exchange_ref", exchangeRef},
        {"customer_gstin", customerGstin},
        {"table_label", tableLabel},
        {"points_earned", pointsEarned},
        {"points_used", pointsUsed},
        {"edited_at", writeTime(editedAt)},
        {"replaced_by", replacedBy},
    });
    return row;
}

SaleReturnItem SaleReturnItem::fromMap(const Row& row) {
    SaleReturnItem it;
    it.id = readInt(row, "id");
    it.returnId = readOptInt(row, "return_id");
    it.saleLine = readOptInt(row, "sale_line");
    readLine(row, it, 1.0);
    it.stockDelta = readReal(row, "stock_delta");
    return it;
}

Row SaleReturnItem::toMap() const {
    return Row{
        {"id", id},
        {"return_id", returnId},
        {"sale_line", saleLine},
        {"product_id", productId},
        {"name", name},
        {"name_ml", nameMl},
        {"unit_price", unitPrice},
        {"qty", qty},
        {"unit", unit},
        {"gst_rate", gstRate},
        {"line_total", lineTotal},
        {"stock_delta", stockDelta},
    };
}

SaleReturn SaleReturn::fromMap(const Row& row, QList<SaleReturnItem> items) {
    SaleReturn r;
    r.id = readInt(row, "id");
    r.returnNo = readTextOr(row, "return_no", QString());
    r.saleId = readOptInt(row, "sale_id");
    r.billNo = readNonEmpty(row, "bill_no");
    r.customerId = readOptInt(row, "customer_id");
    r.customerName = readNonEmpty(row, "customer_name");
    r.createdAt = readTime(row, "created_at");
    readTotals(row, r);
    r.refundMethod = parseRefundMethod(readText(row, "refund_method"));
    r.reason = readNonEmpty(row, "reason");
    r.gstApplied = readFlag(row, "gst_applied");
    r.pricesIncludeTax = readFlag(row, "prices_include_tax", true);
    r.status = readTextOr(row, "status", QStringLiteral("completed"));
    r.items = std::move(items);
    r.exchangeSaleId = readOptInt(row, "exchange_sale_id");
    r.staff = readNonEmpty(row, "staff");
    r.deviceId = readText(row, "device_id");
    return r;
}

Row SaleReturn::toMap() const {
    Row row{
        {"id", id},
        {"return_no", returnNo},
        {"sale_id", saleId},
        {"bill_no", billNo},
        {"customer_id", customerId},
        {"customer_name", customerName},
        {"created_at", writeTime(createdAt)},
    };
    appendTotals(row, *this);
    appendAll(row, {
        {"refund_method", name(refundMethod)},
        {"reason", reason},
        {"gst_applied", gstApplied},
        {"prices_include_tax", pricesIncludeTax},
        {"status", status},
        {"items_count", qint64(items.size())},
        {"exchange_sale_id", exchangeSaleId},
        {"staff", staff},
        {"device_id", deviceId},
    });
    return row;
}
