// Editing and cancelling bills from the screens: the bill writes with the checks against
// returns and exchanges, and the carrying of money collected after a bill was saved.

#include "data/db/executor.h"
#include "data/journal/sync_journal.h"
#include "data/journal/sync_ops.h"
#include "data/journal/sync_rows.h"
#include "data/models/row_read.h"
#include "data/repositories/query_parts.h"
#include "data/models/record_refused.h"
#include "data/repositories/return_repository.h"
#include "data/repositories/sales_repository.h"
#include "utils/iso_time.h"
#include "utils/money.h"

#include <algorithm>

namespace {

const QString kHasReturns = QStringLiteral("This bill has returns. Cancel them first.");

}  // namespace

Sale SalesRepository::replace(Executor& ex, qint64 id, const Sale& draft, const QString& invoicePrefix) {
    return ex.transaction([&](Executor& tx) {
        const std::optional<Sale> old = byId(tx, id);
        if (!old) throw RecordRefused(QStringLiteral("This bill is no longer here."));
        if (old->isVoid()) throw RecordRefused(QStringLiteral("This bill is cancelled; it cannot be edited."));
        if (old->isExchange() || ReturnRepository::exchangeReturnIdIn(tx, id))
            throw RecordRefused(QStringLiteral("A bill from an exchange cannot be edited. Cancel it and bill again."));
        if (ReturnRepository::hasReturnsIn(tx, id)) throw RecordRefused(kHasReturns);
        requireCustomer(tx, draft.customerId);

        // Money collected later follows the bill only while its customer stays: it was
        // paid into that customer's khata, which must keep matching the bill's due.
        const double collected = draft.customerId == old->customerId ? collectedLaterIn(tx, *old) : 0.0;

        Sale version = draft;
        version.billNo = old->billNo;
        version.deviceId = old->deviceId;
        version.createdAt = old->createdAt;
        version.staff = old->staff;
        version.editedAt = localNow();
        Sale saved = create(tx, version, invoicePrefix);
        const QString uid = tx.scalar(QStringLiteral("SELECT uid FROM sales WHERE id = ?"), {*saved.id}).toText();

        // Paid on the bill itself, up to what the new version leaves unpaid: a flow of the
        // bill's own payments, which its khata entries match.
        const double carried = r2(std::clamp(collected, 0.0, std::max(0.0, saved.total - saved.paidAmount)));
        if (moneyAbove(carried, 0.004)) {
            tx.execute(QStringLiteral("UPDATE sales SET paid_amount = MIN(total, paid_amount + ?) WHERE id = ?"),
                       {carried, *saved.id});
            if (const auto stamp = SyncJournal::stamp(tx))
                SyncJournal::record(tx, *stamp, SyncOp::salePay, SyncRows::salePay(uid, carried, isoString(saved.createdAt)));
            saved.paidAmount = std::min(saved.total, saved.paidAmount + carried);
        }
        voidIn(tx, id, uid);
        return saved;
    });
}

void SalesRepository::voidSale(Executor& ex, qint64 id) {
    ex.transaction([&](Executor& tx) {
        if (ReturnRepository::hasReturnsIn(tx, id)) throw RecordRefused(kHasReturns);
        if (const auto exchange = ReturnRepository::exchangeReturnIdIn(tx, id))
            ReturnRepository::voidIn(tx, *exchange);  // cancels this bill with it
        else
            voidIn(tx, id);
    });
}

VoidManyResult SalesRepository::voidMany(Executor& ex, const QList<qint64>& ids) {
    return cancelEach<VoidManyResult>(ex, ids, QStringLiteral("sales"), [&](qint64 id) { voidSale(ex, id); });
}
