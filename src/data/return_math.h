#pragma once

#include "data/models/purchase.h"
#include "data/models/sale.h"
#include "data/sale_calculator.h"

#include <QList>
#include <QMap>

struct AppSettings;

// What is still open on a document line of `qty` of which `returned` already went back;
// 0 when that is not above 0.0005.
double openQty(double qty, double returned);

// The refusal of a return that asks more than is open on a line: "Only 1.5 of Rice can
// come back." while something is open, else "Rice has already come back."; `verb` and
// `done` are "come back" (sale returns) or "go back" and "gone back" (purchase returns).
QString moreThanOpen(double open, const QString& name, const QString& verb, const QString& done);

// One line of a purchase as offered for return: its position among the purchase's lines
// (from 0, in id order, as a return line's purchaseLine names it), the line, and what
// live purchase returns already sent back.
struct ReturnablePurchaseLine {
    int line = 0;
    PurchaseItem item;
    double returned = 0;

    // What can still go back: 0 when not above 0.0005.
    double left() const { return openQty(item.qty, returned); }
    friend bool operator==(const ReturnablePurchaseLine&, const ReturnablePurchaseLine&) = default;
};

// A purchase return's total: its lines' cost x quantity (each and the sum rounded to
// paise); against a purchase never more than the purchase's rest (its total less
// `returnedBefore`), and exactly that rest when the return takes back everything still
// open. Pure: the return editor shows it before saving.
double purchaseReturnTotal(const std::optional<Purchase>& purchase, const QList<ReturnablePurchaseLine>& lines,
                           const QList<PurchaseReturnItem>& items, double returnedBefore = 0);

// One bill line seen from the returns side: its position on the bill (from 0, lines in
// id order), the line, and how much of it live returns already took back.
struct ReturnableLine {
    int line = 0;
    SaleItem item;
    double returned = 0;

    // What can still come back: the quantity less what was returned; 0 when that is not
    // above 0.0005.
    double left() const;
    // The return line of `qty` of it, as the bill priced it (no stock change yet).
    SaleReturnItem backLine(double qty) const;
    friend bool operator==(const ReturnableLine&, const ReturnableLine&) = default;
};

// Prices sale returns. A return against a bill is priced as the bill priced the goods
// (its prices, GST rates and GST mode, its discount shared in proportion) and never takes
// the bill's returns past the bill: the return that takes back all that is left gets
// exactly the rest of each of the bill's seven figures. A return without a bill is priced
// like a new sale under the shop's current settings.
namespace ReturnMath {
// Wanted quantities by bill line position.
using Wanted = QMap<int, double>;

// `lines` covers every line of the bill; `before` is the sum of the bill's earlier
// live returns; `roundOff` is the shop's current round-off setting. A wanted quantity
// above what is left is priced at what is left.
SaleTotals fromBill(const Sale& bill, const QList<ReturnableLine>& lines, const Wanted& wanted,
                           bool roundOff, const SaleTotals& before = SaleTotals::zero);
SaleTotals loose(const QList<SaleReturnItem>& items, const AppSettings& settings);
// Each of the seven figures added up over the returns, then rounded.
SaleTotals sum(const QList<SaleReturn>& returns);
}  // namespace ReturnMath
