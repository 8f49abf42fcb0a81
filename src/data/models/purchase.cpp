/*
 * Turns supplier bills, goods returned to suppliers and the lines of both into database rows and
 * back, and works out what is still owed on a bill. Line records are built first and handed to the
 * fromMap of their bill or return; toMap then gives just the number of lines, so the lines are
 * written through their own toMap. remainingDue builds on ownDue and needs returnedOnAccount and
 * accountSettled, which fromMap leaves at 0: they must be filled in before the due is asked for.
 */
#include "data/models/purchase.h"

#include "data/models/row_read.h"
#include "utils/money.h"

#include <algorithm>

// Worked out afresh on each call from cost and qty; toMap writes it as line_total, but fromMap
// ignores that column, so a stored total never overrides the product.
double PurchaseItem::lineTotal() const { return r2(cost * qty); }

PurchaseItem PurchaseItem::fromMap(const Row& row) {
    PurchaseItem it;
    it.id = readInt(row, "id");
    it.purchaseId = readOptInt(row, "purchase_id");
    it.productId = readOptInt(row, "product_id");
    it.name = readTextOr(row, "name", "");
    // A missing quantity counts as one piece, so a row with cost 12.5 and no qty has a line total
    // of 12.5.
    it.qty = readReal(row, "qty", 1);
    it.unit = readTextOr(row, "unit", "pc");
    it.cost = readReal(row, "cost");
    it.gstRate = readReal(row, "gst_rate");
    it.stockDelta = readReal(row, "stock_delta");
    return it;
}

Row PurchaseItem::toMap() const {
    return Row{
        {"id", id},
        {"purchase_id", purchaseId},
        {"product_id", productId},
        {"name", name},
        {"qty", qty},
        {"unit", unit},
        {"cost", cost},
        {"gst_rate", gstRate},
        {"line_total", lineTotal()},
        {"stock_delta", stockDelta},
    };
}

double Purchase::ownDue(double total, double paid, double returnedOnAccount) {
    // With total 500, paid 200 and 50 returned this is 250. Returns above the unpaid part make it
    // negative, which the next line turns into 0.
    const double d = std::max(0.0, total - paid) - returnedOnAccount;
    // Less than half a hundredth is floating-point residue, not debt: 0.004 gives 0. The result is
    // not rounded.
    return d >= 0.005 ? d : 0.0;
}

double Purchase::remainingDue() const {
    if (isVoid()) return 0.0;
    // ownDue has already been floored at 0 here. An own due of 250 with 100 settled leaves 150;
    // with 300 settled the test below gives 0.
    const double d = ownDue(total, paid, returnedOnAccount) - accountSettled;
    return d >= 0.005 ? d : 0.0;
}

Purchase Purchase::fromMap(const Row& row, QList<PurchaseItem> items) {
    Purchase p;
    p.id = readInt(row, "id");
    p.supplierId = readOptInt(row, "supplier_id");
    p.supplierName = readNonBlank(row, "supplier_name");
    p.billNo = readTextOr(row, "bill_no", "");
    // An unreadable date becomes the current time, so reading such a row twice can give two
    // records that compare unequal.
    p.billDate = readTime(row, "bill_date");
    p.createdAt = readTime(row, "created_at");
    p.total = readReal(row, "total");
    p.paid = readReal(row, "paid_amount");
    p.paymentMethod = fromName(readText(row, "payment_method"), PaymentMethod::cash);
    p.note = readText(row, "note");
    p.status = readTextOr(row, "status", "completed");
    p.items = std::move(items);
    p.deviceId = readText(row, "device_id");
    return p;
}

Row Purchase::toMap() const {
    // items_count comes from the loaded list, so a purchase read without its lines would write 0
    // here.
    return Row{
        {"id", id},
        {"supplier_id", supplierId},
        {"supplier_name", supplierName},
        {"bill_no", billNo},
        {"bill_date", writeTime(billDate)},
        {"created_at", writeTime(createdAt)},
        {"subtotal", total},
        {"tax", 0},
        {"total", total},
        {"paid_amount", paid},
        {"payment_method", toName(paymentMethod)},
        {"note", note},
        {"status", status},
        {"items_count", items.size()},
        {"device_id", deviceId},
    };
}

double PurchaseReturnItem::lineTotal() const { return r2(cost * qty); }

PurchaseReturnItem PurchaseReturnItem::fromMap(const Row& row) {
    PurchaseReturnItem it;
    it.id = readInt(row, "id");
    it.purchaseReturnId = readOptInt(row, "purchase_return_id");
    // Position 0 is the first line of the bill, so a null must stay none and not become 0.
    it.purchaseLine = readOptInt(row, "purchase_line");
    it.productId = readOptInt(row, "product_id");
    it.name = readTextOr(row, "name", "");
    it.qty = readReal(row, "qty", 1);
    it.unit = readTextOr(row, "unit", "pc");
    it.cost = readReal(row, "cost");
    it.stockDelta = readReal(row, "stock_delta");
    return it;
}

Row PurchaseReturnItem::toMap() const {
    return Row{
        {"id", id},
        {"purchase_return_id", purchaseReturnId},
        {"purchase_line", purchaseLine},
        {"product_id", productId},
        {"name", name},
        {"qty", qty},
        {"unit", unit},
        {"cost", cost},
        {"line_total", lineTotal()},
        {"stock_delta", stockDelta},
    };
}

PurchaseReturn PurchaseReturn::fromMap(const Row& row, QList<PurchaseReturnItem> items) {
    PurchaseReturn r;
    r.id = readInt(row, "id");
    r.returnNo = readTextOr(row, "return_no", "");
    r.purchaseId = readOptInt(row, "purchase_id");
    r.purchaseBillNo = readNonEmpty(row, "purchase_bill_no");
    r.supplierId = readOptInt(row, "supplier_id");
    r.supplierName = readNonEmpty(row, "supplier_name");
    r.createdAt = readTime(row, "created_at");
    r.total = readReal(row, "total");
    // Only the exact text "cash" counts as cash; null, "Cash" or an unknown word falls back to
    // "account", so settle holds one of two values after reading.
    r.settle = readText(row, "settle") == QStringLiteral("cash") ? QStringLiteral("cash") : QStringLiteral("account");
    r.reason = readNonEmpty(row, "reason");
    r.status = readTextOr(row, "status", "completed");
    r.items = std::move(items);
    r.staff = readNonEmpty(row, "staff");
    r.deviceId = readText(row, "device_id");
    return r;
}

Row PurchaseReturn::toMap() const {
    return Row{
        {"id", id},
        {"return_no", returnNo},
        {"purchase_id", purchaseId},
        {"purchase_bill_no", purchaseBillNo},
        {"supplier_id", supplierId},
        {"supplier_name", supplierName},
        {"created_at", writeTime(createdAt)},
        {"total", total},
        {"settle", settle},
        {"reason", reason},
        {"status", status},
        {"items_count", items.size()},
        {"staff", staff},
        {"device_id", deviceId},
    };
}
