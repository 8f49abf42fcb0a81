#pragma once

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
// Every refusal is a ReturnBlocked with a sentence for the person at the counter, raised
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
};
