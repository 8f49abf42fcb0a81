/*
 * Turns purchases, purchase returns and suppliers into the texts, icons, tones and pills of a list
 * row. Each `look` function gathers the smaller functions of its namespace into one
 * `RecordRowLook`, and the functions keep no state, so a row depends on its record and the
 * selection mark passed in. A cancelled record is handled ahead of its money state throughout.
 */
#include "screens/purchases/purchase_rows.h"

#include "theme/z_theme.h"
#include "theme/z_tokens.h"
#include "ui/components/z_avatar.h"
#include "ui/components/z_chip.h"
#include "utils/money.h"
#include "utils/z_format.h"
#include "widgets/selection.h"

#include <QPainter>
#include <cmath>

// ---- PurchaseRow ----

QString PurchaseRow::title(const Purchase& purchase) {
    // A missing name and one of spaces alone both end up empty here, so both get the "Cash
    // purchase" title.
    const QString name = purchase.supplierName.value_or(QString()).trimmed();
    return name.isEmpty() ? QStringLiteral("Cash purchase") : name;
}

QString PurchaseRow::subtitle(const Purchase& purchase) {
    QString out = ZFormat::dateShort(purchase.billDate);
    if (!purchase.billNo.trimmed().isEmpty()) out += QStringLiteral(" · bill ") + purchase.billNo.trimmed();
    return out;
}

RowPill PurchaseRow::pill(const Purchase& purchase) {
    // The void check comes first: a cancelled purchase reads "Cancelled" even if its remaining due
    // still counts as owed.
    if (purchase.isVoid()) return {QStringLiteral("Cancelled"), ZTone::neutral};
    if (owedAmount(purchase.remainingDue())) return {QStringLiteral("Owe ") + ZFormat::moneyShort(purchase.remainingDue()), ZTone::warning};
    return {QStringLiteral("Paid"), ZTone::success};
}

RecordRowLook PurchaseRow::look(const Purchase& purchase, std::optional<bool> selected) {
    RecordRowLook look;
    look.title = title(purchase);
    look.subtitle = subtitle(purchase);
    if (purchase.isVoid()) {
        look.icon = ZIcon("block");
        look.tone = ZTone::neutral;
    } else {
        look.icon = ZIcon("local_shipping");
        // Uses the same `owedAmount` test as `pill`, so the icon's warning tone and the "Owe" pill
        // appear together.
        look.tone = owedAmount(purchase.remainingDue()) ? ZTone::warning : ZTone::brand;
    }
    look.amount = purchase.total;
    // A cancelled purchase keeps its total in the row, but struck through.
    look.struck = purchase.isVoid();
    look.pill = pill(purchase);
    look.selected = selected;
    return look;
}

// ---- PurchaseReturnRow ----

QString PurchaseReturnRow::title(const PurchaseReturn& ret) {
    const QString name = ret.supplierName.value_or(QString()).trimmed();
    // The return number leads, so a return without a supplier name still has a title and no loose
    // separator.
    return name.isEmpty() ? ret.returnNo : ret.returnNo + QStringLiteral(" · ") + name;
}

QString PurchaseReturnRow::subtitle(const PurchaseReturn& ret) {
    QString out = ZFormat::dateShort(ret.createdAt);
    const QString bill = ret.purchaseBillNo.value_or(QString()).trimmed();
    if (!bill.isEmpty()) out += QStringLiteral(" · bill ") + bill;
    return out;
}

RowPill PurchaseReturnRow::pill(const PurchaseReturn& ret) {
    if (ret.isVoid()) return {QStringLiteral("Cancelled"), ZTone::neutral};
    // Only the exact text "account" gives "On account"; every other value of `settle` reads as
    // "Paid back".
    if (ret.settle == QLatin1String("account")) return {QStringLiteral("On account"), ZTone::success};
    return {QStringLiteral("Paid back"), ZTone::success};
}

RecordRowLook PurchaseReturnRow::look(const PurchaseReturn& ret) {
    RecordRowLook look;
    look.title = title(ret);
    look.subtitle = subtitle(ret);
    look.icon = ret.isVoid() ? ZIcon("block") : ZIcon("undo");
    look.tone = ret.isVoid() ? ZTone::neutral : ZTone::accent;
    look.amount = ret.total;
    look.struck = ret.isVoid();
    look.pill = pill(ret);
    return look;
}

ZListRow* PurchaseReturnRow::widget(const PurchaseReturn& ret, std::function<void()> onTap) {
    return RecordRow::widget(look(ret), std::move(onTap));
}

// ---- SupplierRow ----

QString SupplierRow::subtitle(const Supplier& supplier) {
    return supplier.phone.trimmed().isEmpty() ? QStringLiteral("Supplier") : supplier.phone;
}

std::optional<RowPill> SupplierRow::pill(double balance) {
    switch (balanceBand(balance)) {
    case BalanceBand::owed: return RowPill{QStringLiteral("Owe ") + ZFormat::moneyShort(balance), ZTone::warning};
    // The balance is negated so that an advance shows without a minus sign: -250 in the ahead band
    // is formatted as 250.
    case BalanceBand::ahead: return RowPill{QStringLiteral("Advance ") + ZFormat::moneyShort(-balance), ZTone::success};
    case BalanceBand::settled: break;
    }
    // A settled balance gets no pill at all, rather than one saying zero.
    return std::nullopt;
}

RecordRowLook SupplierRow::look(const SupplierWithBalance& row, std::optional<bool> selected) {
    RecordRowLook look;
    look.title = row.supplier.name;
    look.subtitle = subtitle(row.supplier);
    look.avatar = row.supplier.name;
    look.pill = pill(row.balance);
    look.selected = selected;
    return look;
}
