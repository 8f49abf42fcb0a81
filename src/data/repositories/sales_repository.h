#pragma once

#include "data/models/sale.h"
#include "data/models/sales_figures.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

class Executor;

// The sales history's filter, shared by its page of bills, its totals strip and the
// selection of every bill it shows. Each condition applies only when given. Versions
// replaced by an edit never appear.
struct SalesFilter {
    std::optional<QDateTime> from;  // created at or after
    std::optional<QDateTime> to;    // created before
    std::optional<PaymentMethod> method;
    std::optional<qint64> customerId;
    // Matches the bill number, the customer's name or phone, or a serial number on one of
    // the bill's lines, anywhere; blank matches everything.
    QString search;
};

// What cancelling a selection of bills did: bills refused (they have returns) and
// bills cancelled.
struct VoidManyResult {
    int blocked = 0;
    int done = 0;
    friend bool operator==(const VoidManyResult&, const VoidManyResult&) = default;
};

// Bills: document numbering, saving, cancelling and collecting payments.
class SalesRepository {
public:
    // Document counters by plain counter key ("bill_seq", "return_seq",
    // "purchase_return_seq"), in that order.
    using Counters = QList<std::pair<QString, qint64>>;

    // The next document number of a kind (INV-0042, INV-B-0012): always above both the
    // stored counter of the device's series and the highest number among the newest
    // documents of that kind. Stores the new counter unless peeking. Call it inside the
    // transaction that inserts the document. Refuses (RecordRefused) to number past
    // InputLimits::maxDocumentNumber.
    static QString nextNumber(Executor& ex, const QString& prefix, const QString& counterKey, bool peek = false);
    // The highest number in use among the newest 500 documents of that kind and series;
    // 0 when none, or when the counter key is not one of the three. Numbers above
    // InputLimits::maxDocumentNumber are ignored.
    static qint64 highestUsed(Executor& ex, const QString& prefix, const QString& counterKey, const QString& series);
    // The three counters of the device's current series (0 when unset).
    static Counters countersIn(Executor& ex);
    // Writes each carried counter under the given series where it is larger than the
    // stored one; a counter never goes back, and one past the highest number is ignored.
    static void carryCounters(Executor& ex, const Counters& counters, const QString& series);

    // Saves a bill in one transaction (a savepoint inside an enclosing one): its number
    // (the draft's own when it has one, as an edit keeps its number), the bill and its
    // lines, the stock of stock-tracked products (each line keeps the change applied in
    // "stock_delta", and the product's cost when the line has none), the customer's khata
    // "credit" for a due above 0.009, then "sale.add", then the points the bill earned
    // and used for its customer (LoyaltyRepository::recordSale: no caller records them
    // again). Returns the bill with its id,
    // number and saved lines. Refuses (RecordRefused, before anything is written) what
    // RecordChecks::bill refuses.
    static Sale create(Executor& ex, const Sale& draft, const QString& invoicePrefix);
    // Cancels a bill: reverses exactly the stock changes its lines recorded (lines from
    // before they were recorded put back their quantity on tracked products), removes
    // its khata "credit" entry (payments stay), marks it "void" with replaced_by when
    // given, then "sale.void". A missing or already cancelled bill is left alone.
    static void voidIn(Executor& ex, qint64 id, const std::optional<QString>& replacedBy = std::nullopt);
    // Money collected later: raises the bill's paid amount, at most to its total, and
    // journals "sale.pay" with the amount given. Writes no khata entry. Refuses
    // (RecordRefused) an amount that is not a number above 0.004 or is beyond the figure
    // bound, and a bill that is missing, cancelled or replaced by an edit.
    static void recordPayment(Executor& ex, qint64 id, double amount);
    // recordPayment and, for a bill with a customer, the khata "payment" entry "Bill
    // INV-0042" of the same amount, in one transaction: what the bill detail collects.
    // Refuses besides an amount beyond what the bill still asks (Sale::remainingDue), and a
    // bill that asks nothing now.
    static void collectPayment(Executor& ex, qint64 id, double amount);
    // The amount of the bill's khata "credit" entry; none without one.
    static std::optional<double> creditEntryOf(Executor& ex, qint64 saleId);
    // What was collected on a saved bill after it was saved: its paid amount beyond what
    // its khata "credit" entry left unpaid; 0 without that entry.
    static double collectedLaterIn(Executor& ex, const Sale& bill);
    // The bill's paid amount without the money collected later.
    static double paidAtCounter(Executor& ex, const Sale& bill);

    // Editing and cancelling from the screens; each one transaction.
    //
    // Saves an edited bill as a new version (same number, time and staff, edited now)
    // and cancels the old one, which points to it. Money collected on the old bill after
    // it was saved moves to the new version, up to its new due, when the customer stays
    // the same. Refuses a bill that is gone or cancelled, the new bill of an exchange and
    // a bill with live returns. Returns the new version.
    static Sale replace(Executor& ex, qint64 id, const Sale& draft, const QString& invoicePrefix);
    // Cancels one bill; the new bill of an exchange is cancelled with its return. Refuses
    // a bill with live returns.
    static void voidSale(Executor& ex, qint64 id);
    // Cancels each bill of a selection (repeats once) in its own transaction; missing and
    // cancelled bills count nowhere, refused ones as blocked.
    static VoidManyResult voidMany(Executor& ex, const QList<qint64>& ids);

    // The history: bills without lines, newest first; with includeVoid false cancelled
    // bills are left out. Bills are read with what their khata returns took off and what
    // their customers' payments settle of their dues (KhataDues), as every reader of bills
    // here reads them. Once totalsOf has counted the filter's bills and nothing changed
    // since, a page nearer the end than the start reads the same bills from the end.
    static QList<Sale> list(Executor& ex, const SalesFilter& filter = {}, bool includeVoid = true, int limit = 200,
                            int offset = 0);
    // Every bill of the filter in list's order, handed over in pages of `pageSize` (at
    // least 1). Each page continues after the last bill of the one before (by its stored
    // time and id), so reading them all is one pass however many pages there are. The
    // page after the last full one is read too, so fn may get an empty last page. Call it
    // inside one database task: nothing written between pages, nothing repeats or goes
    // missing.
    static void eachPage(Executor& ex, const SalesFilter& filter, bool includeVoid, int pageSize,
                         const std::function<void(const QList<Sale>&)>& fn);
    // The filter's totals strip; cancelled bills count only in rows. The row count is kept
    // for list's pages until the shop's rows change.
    static HistoryTotals totalsOf(Executor& ex, const SalesFilter& filter = {});
    // The rows of the totals strip alone: every bill the filter lists, cancelled ones too.
    static int countOf(Executor& ex, const SalesFilter& filter = {});
    // Every bill id of the filter, cancelled ones too, in list order.
    static QList<qint64> idsOf(Executor& ex, const SalesFilter& filter = {});
    // The given bills that are not cancelled.
    static QList<qint64> liveAmong(Executor& ex, const QList<qint64>& ids);

    // A bill with its lines in id order, also a cancelled or edited-away one.
    static std::optional<Sale> byId(Executor& ex, qint64 id);
    static std::optional<Sale> byUid(Executor& ex, const QString& uid);
    // The version this bill replaced, with its lines.
    static std::optional<Sale> earlierVersionOf(Executor& ex, const Sale& bill);
    // Each bill's lines in id order; bills without lines are absent.
    static QMap<qint64, QList<SaleItem>> itemsOf(Executor& ex, const QList<qint64>& ids);
    // Each bill's number ("" when none).
    static QMap<qint64, QString> billNosOf(Executor& ex, const QList<qint64>& ids);
    // Each customer's latest bill that is not cancelled.
    static QMap<qint64, QDateTime> lastBillDates(Executor& ex);

    // The sales of the bills created at or after `from` and before `to` that are not
    // cancelled, and the period's returns; with `staff` only that staff member's ("" for
    // bills without staff).
    static PeriodSummary summary(Executor& ex, const QDateTime& from, const QDateTime& to,
                                 const std::optional<QString>& staff = std::nullopt);
    // The cash the counter took by local day ("2025-03-01"), over the same bills and returns
    // as summary, whose `cash` is the same sum over its whole period: what each bill took in cash there (a cash bill's payment less its exchange
    // credit; the cash part of a mixed bill and of a bill put partly on khata) less the
    // returns refunded in cash. Cancelled bills and earlier versions of edited bills take
    // nothing; khata payments collected later record no way of paying and count nowhere.
    // Days with neither are absent; a day that paid out more than it took is below 0.
    static QMap<QString, double> cashByDay(Executor& ex, const QDateTime& from, const QDateTime& to,
                                           const std::optional<QString>& staff = std::nullopt);
};
