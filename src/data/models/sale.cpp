/*
 * Maps customer bills, returns and their lines to database rows and back, and works out what a
 * customer still owes on a bill. Bills and returns share the template helpers for their seven
 * money figures, and both line types share readLine, so a change there affects both. Reading goes
 * from the line rows to line records, which are then handed to the fromMap of the bill or return.
 * Writing starts a row with the identifying columns, adds the figures and then the rest.
 * remainingDue needs khataReturns and khataSettled, which fromMap leaves at 0, so they must be set
 * before it is called.
 */
#include "data/models/sale.h"

#include "data/models/row_read.h"

#include <algorithm>
#include <array>

namespace {

// The reverse of storedSerials. Pieces are trimmed and blank ones dropped, so "A1\n\n B2 " gives
// A1 and B2, and a null gives an empty list.
QStringList splitSerials(const std::optional<QString>& text) {
    QStringList out;
    if (!text) return out;
    for (const QString& piece : text->split(QLatin1Char('\n'))) {
        const QString s = piece.trimmed();
        if (!s.isEmpty()) out.append(s);
    }
    return out;
}

// The seven figures that bills and returns both carry: their fields, and their columns
// in column order.
template <class Doc>
SaleTotals totalsOf(const Doc& d) {
    // Filled by position, so this order must match the fields of SaleTotals. All seven are
    // doubles, and a swap of the two taxes would compile without complaint.
    return {d.subtotal, d.discount, d.taxableAmount, d.taxCgst, d.taxSgst, d.roundOff, d.total};
}

template <class Doc>
void setTotalsOf(Doc& d, const SaleTotals& t) {
    d.subtotal = t.subtotal;
    d.discount = t.discount;
    d.taxableAmount = t.taxable;
    d.taxCgst = t.cgst;
    d.taxSgst = t.sgst;
    d.roundOff = t.roundOff;
    d.total = t.total;
}

SaleTotals readTotals(const Row& row) {
    // Also filled by position, in the order of the SaleTotals fields; a missing figure reads as 0.
    return {readReal(row, "subtotal"), readReal(row, "discount"), readReal(row, "taxable_amount"),
            readReal(row, "tax_cgst"), readReal(row, "tax_sgst"),  readReal(row, "round_off"),
            readReal(row, "total")};
}

// The counterpart of readTotals: the column names here and there must stay the same, or a figure
// would be written under one name and read as 0 under another.
void appendTotals(Row& row, const SaleTotals& t) {
    row.set("subtotal", t.subtotal);
    row.set("discount", t.discount);
    row.set("taxable_amount", t.taxable);
    row.set("tax_cgst", t.cgst);
    row.set("tax_sgst", t.sgst);
    row.set("round_off", t.roundOff);
    row.set("total", t.total);
}

// The columns a bill line and a returned line share; a missing quantity is qtyFallback.
template <class Line>
void readLine(const Row& row, Line& it, double qtyFallback) {
    it.productId = readOptInt(row, "product_id");
    it.name = readTextOr(row, "name", QString());
    it.nameMl = readNonBlank(row, "name_ml");
    it.unitPrice = readReal(row, "unit_price");
    // The caller picks the fallback because the two kinds of line differ: a bill line without a
    // quantity counts as 0, a returned line as 1, matching the defaults of their structs.
    it.qty = readReal(row, "qty", qtyFallback);
    it.unit = readTextOr(row, "unit", QStringLiteral("pc"));
    it.gstRate = readReal(row, "gst_rate");
    // Taken as stored and not recomputed from price and quantity, unlike the line total of a
    // purchase.
    it.lineTotal = readReal(row, "line_total");
}

void appendAll(Row& row, std::initializer_list<Row::Column> cols) {
    for (const auto& [column, value] : cols) row.set(column, value);
}

}  // namespace

// Defined outside the struct because a static member of the struct's own type cannot be
// initialised while that type is still incomplete. The field defaults make every figure 0.
const SaleTotals SaleTotals::zero{};

double Sale::dueAfterReturns(double total, double paid, double khataReturns) {
    // With total 500, paid 300.25 and returns of 50 this leaves 149.75. It goes negative when
    // returns exceed the unpaid part, and the next line then gives 0.
    const double left = std::max(0.0, total - paid) - khataReturns;
    // The threshold is tested before rounding, so a remainder of 0.008 gives 0 and not 0.01.
    return owedAmount(left) ? r2(left) : 0.0;
}

double Sale::remainingDue() const {
    // An edited bill stays stored beside its newer version; counting a due on both would ask the
    // customer twice.
    if (isVoid() || isEarlierVersion()) return 0.0;
    // Both deductions go in as one sum, so the threshold and the rounding apply once, to the final
    // figure. Total 1000, paid 400, khata returns 100 and 200 settled leave 300.
    return dueAfterReturns(total, paidAmount, khataReturns + khataSettled);
}

SaleTotals Sale::totals() const { return totalsOf(*this); }
void Sale::setTotals(const SaleTotals& t) { setTotalsOf(*this, t); }
SaleTotals SaleReturn::totals() const { return totalsOf(*this); }
void SaleReturn::setTotals(const SaleTotals& t) { setTotalsOf(*this, t); }

SaleItem SaleItem::fromMap(const Row& row) {
    SaleItem it;
    it.id = readInt(row, "id");
    it.saleId = readInt(row, "sale_id");
    readLine(row, it, 0.0);
    // None means the cost is not known, which stays distinct from a cost of 0.
    it.cost = readOptReal(row, "cost");
    it.serials = splitSerials(readText(row, "serials"));
    it.isOpenItem = readFlag(row, "is_open_item");
    return it;
}

SqlValue SaleItem::storedSerials(const QStringList& serials) {
    // No serials are stored as null, not as an empty text.
    if (serials.isEmpty()) return {};
    // The line break is the separator, so a serial that contains one would come back from
    // splitSerials as two.
    return serials.join(QLatin1Char('\n'));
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
        {"serials", storedSerials(serials)},
    };
}

Sale Sale::fromMap(const Row& row, QList<SaleItem> items) {
    Sale s;
    s.id = readInt(row, "id");
    s.billNo = readTextOr(row, "bill_no", QString());
    s.createdAt = readTime(row, "created_at");
    s.customerId = readOptInt(row, "customer_id");
    // An empty name is kept as it is here, whereas a return reads an empty customer name as none.
    s.customerName = readText(row, "customer_name");
    s.customerPhone = readText(row, "customer_phone");
    s.setTotals(readTotals(row));
    s.paidAmount = readReal(row, "paid_amount");
    s.paymentMethod = fromName(readText(row, "payment_method"), PaymentMethod::cash);
    s.cashAmount = readReal(row, "cash_amount");
    s.upiAmount = readReal(row, "upi_amount");
    s.status = readTextOr(row, "status", QStringLiteral("completed"));
    s.note = readText(row, "note");
    s.gstApplied = readFlag(row, "gst_applied");
    // Rows without this column count as tax-inclusive; a stored 0 still gives false.
    s.pricesIncludeTax = readFlag(row, "prices_include_tax", true);
    // Read from the column and not counted from items, so a bill loaded without its lines still
    // knows how many it has, and toMap writes that number back.
    s.itemsCount = readInt(row, "items_count");
    s.items = std::move(items);
    s.deviceId = readText(row, "device_id");
    s.priceList = fromName(readText(row, "price_list"), PriceList::retail);
    s.staff = readNonEmpty(row, "staff");
    s.exchangeCredit = readReal(row, "exchange_credit");
    s.exchangeRef = readNonEmpty(row, "exchange_ref");
    s.customerGstin = readTrimmed(row, "customer_gstin");
    s.tableLabel = readTrimmed(row, "table_label");
    s.pointsEarned = readReal(row, "points_earned");
    s.pointsUsed = readReal(row, "points_used");
    // readTime would give the current time for a null and make a bill that was never edited look
    // edited.
    s.editedAt = readOptTime(row, "edited_at");
    // An empty text must become none: isEarlierVersion tests just for presence, and remainingDue
    // would otherwise drop to 0 for a current bill.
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
    // Sets the figures between the identifying columns and the rest, following the column order.
    appendTotals(row, totals());
    appendAll(row, {
        {"paid_amount", paidAmount},
        {"payment_method", toName(paymentMethod)},
        {"cash_amount", cashAmount},
        {"upi_amount", upiAmount},
        {"status", status},
        {"note", note},
        {"gst_applied", gstApplied},
        {"prices_include_tax", pricesIncludeTax},
        {"items_count", itemsCount},
        {"price_list", toName(priceList)},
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
    // Kept optional because 0 is a real position, that of the bill's first line.
    it.saleLine = readOptInt(row, "sale_line");
    readLine(row, it, 1.0);
    // Read on its own and not derived from qty, since the stock put back can differ from the
    // quantity returned.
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
    // Goes through the same helpers as a bill, so the column names for the figures are the same in
    // both tables.
    r.setTotals(readTotals(row));
    r.refundMethod = fromName(readText(row, "refund_method"), RefundMethod::cash);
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
    appendTotals(row, totals());
    // Unlike a bill, a return counts its loaded lines for items_count, so the lines must be
    // present before it is written, or the count becomes 0.
    appendAll(row, {
        {"refund_method", toName(refundMethod)},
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
