#pragma once

#include "data/models/purchase.h"
#include "data/models/sale.h"
#include "data/models/sales_figures.h"
#include "data/return_math.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

class Executor;
struct AppSettings;

// Sale returns and exchanges. A return against a bill takes back at most what is left on
// each bill line, priced as the bill priced it; a return without a bill is priced like a
// new sale. Refunds go out in cash, by UPI, to the customer's khata, or as credit towards
// a new bill (an exchange, saved with its new bill in one transaction). Restocked goods
// raise the stock of stock-tracked products and the line keeps the change, which a
// cancellation takes back exactly. Returns are numbered "RET-" and never deleted.
//
// Every refusal is a RecordRefused with a sentence for the person at the counter, raised
// inside the transaction before anything stays written.
class ReturnRepository {
public:
    // Saves a return (refund by cash, UPI or khata) and reads it back with its lines.
    // The draft names the bill (or none), the customer, the time, refund method, reason,
    // staff and lines: against a bill each line names its bill line position and
    // quantity; a positive stockDelta on a draft line asks for the goods to go back on the
    // shelf. Throws std::invalid_argument for a draft whose refund method is exchange.
    static SaleReturn create(Executor& ex, const SaleReturn& draft, const AppSettings& settings);
    // Saves the return of an exchange and its new bill (paid with the return's credit) in
    // one transaction; refuses when the return no longer comes to the draft's total.
    static std::pair<SaleReturn, Sale> createExchange(Executor& ex, const SaleReturn& draft, const Sale& newBill,
                                                      const AppSettings& settings);
    // Cancels a return (a savepoint inside a caller's transaction): takes restocked goods
    // out of stock again, removes its khata refund and, for an exchange, cancels the new
    // bill. Refuses an exchange whose new bill has live returns. A missing or cancelled
    // return is left alone.
    static void voidIn(Executor& ex, qint64 returnId);

    // One entry per line of the bill, in line order, with what live returns took back.
    static QList<ReturnableLine> returnable(Executor& ex, const Sale& bill);
    // The bill's returns with their lines, oldest first.
    static QList<SaleReturn> forSale(Executor& ex, qint64 billId, bool includeVoid = true);
    // The live return whose exchange made this bill, with its lines.
    static std::optional<SaleReturn> exchangeFor(Executor& ex, qint64 billId);
    static std::optional<qint64> exchangeReturnIdIn(Executor& ex, qint64 billId);
    // Whether a live return was taken against the bill.
    static bool hasReturnsIn(Executor& ex, qint64 billId);
    static std::optional<SaleReturn> byId(Executor& ex, qint64 returnId);
    // Returns without lines, newest first; a non-blank search matches the return number,
    // the bill number or the customer's name anywhere.
    static QList<SaleReturn> list(Executor& ex, const std::optional<QDateTime>& from = std::nullopt,
                                  const std::optional<QDateTime>& to = std::nullopt, int limit = 300,
                                  const QString& search = {});
    // The live returns created at or after `from` and before `to`; with `staff` only that
    // staff member's ("" for returns without staff).
    static ReturnTotals totalsIn(Executor& ex, const QDateTime& from, const QDateTime& to,
                                 const std::optional<QString>& staff = std::nullopt);

    // Purchase returns: goods sent back to a supplier, numbered "PR-". They take the goods
    // out of stock-tracked products (each line keeps the change) and, settled on account,
    // lower what the shop owes with a "return" ledger entry that shares the return's uid.
    // Stock batches are left alone: what is left of each follows from the stock.
    //
    // Saves a return and reads it back with its lines. Against a purchase each line names
    // its purchase line position and quantity; lines are rebuilt from the purchase (same
    // positions added up) and the total is purchaseTotal's, never the draft's. Without a
    // purchase the lines are taken as typed. Refuses (RecordRefused) nothing picked, a
    // purchase that is gone or cancelled, a line not on it, more than is open, a supplier
    // that is gone, and what RecordChecks::purchaseReturn refuses.
    static PurchaseReturn createPurchaseReturn(Executor& ex, const PurchaseReturn& draft);
    // Cancels a purchase return: the goods come back into stock as recorded and its
    // ledger entry goes. A missing or cancelled return is left alone.
    static void voidPurchaseReturn(Executor& ex, qint64 returnId);
    // Returns of a purchase and/or of a supplier (each filter only when given), cancelled
    // ones too, newest first, at most 300; with their lines when withItems.
    static QList<PurchaseReturn> purchaseReturns(Executor& ex, std::optional<qint64> purchaseId = std::nullopt,
                                                 std::optional<qint64> supplierId = std::nullopt,
                                                 bool withItems = false);
    static std::optional<PurchaseReturn> purchaseReturnById(Executor& ex, qint64 returnId);
    // One entry per line of the purchase, in line order, with what live returns sent back.
    static QList<ReturnablePurchaseLine> returnablePurchase(Executor& ex, const Purchase& purchase);
    // Whether a live return was taken against the purchase.
    static bool purchaseHasReturnsIn(Executor& ex, qint64 purchaseId);
    // A return's total: its lines' cost x quantity (each and the sum rounded to paise);
    // against a purchase never more than the purchase's rest (its total less
    // `returnedBefore`), and exactly that rest when the return takes back everything
    // still open. Pure: the return editor shows it before saving.
    static double purchaseTotal(const std::optional<Purchase>& purchase, const QList<ReturnablePurchaseLine>& lines,
                                const QList<PurchaseReturnItem>& items, double returnedBefore = 0);
};
