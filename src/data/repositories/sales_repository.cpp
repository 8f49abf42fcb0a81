#include "data/repositories/sales_repository.h"

#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/journal/reset_marks.h"
#include "data/journal/sync_journal.h"
#include "data/journal/sync_ops.h"
#include "data/journal/sync_rows.h"
#include "data/models/row_read.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/loyalty_repository.h"
#include "data/repositories/query_parts.h"
#include "data/repositories/record_checks.h"
#include "data/models/record_refused.h"
#include "data/sale_calculator.h"
#include "utils/input_limits.h"
#include "utils/iso_time.h"
#include "utils/money.h"
#include "utils/z_format.h"

#include <QHash>
#include <QMutex>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

const QString kSeries = QStringLiteral("bill_series");

// The highest number that numbering could have issued after the prefix (?1) among the
// newest numbers in use of some documents (`newest`, as "no"): the rest is one or more
// ASCII digits and nothing else, and the number at most ?2. Lengths count characters.
QString highestNumberSql(const char* newest) {
    return QStringLiteral("SELECT MAX(CAST(substr(no, length(?1) + 1) AS INTEGER)) FROM (") + QLatin1String(newest) +
           QStringLiteral(") WHERE substr(no, 1, length(?1)) = ?1 AND length(no) > length(?1) "
                          "AND substr(no, length(?1) + 1) NOT GLOB '*[^0-9]*' "
                          "AND CAST(substr(no, length(?1) + 1) AS INTEGER) <= ?2");
}

// Each counter, the query of the highest number in use of its documents and that of their
// newest id. The SQL is fixed here, never built from a caller's text.
struct CounterSource {
    QString key;
    QString highestNumber;
    QString newestId;
};

const QList<CounterSource>& counterSources() {
    static const QList<CounterSource> sources = {
        {QStringLiteral("bill_seq"), highestNumberSql("SELECT bill_no AS no FROM sales ORDER BY id DESC LIMIT 500"),
         QStringLiteral("SELECT max(id) FROM sales")},
        {QStringLiteral("return_seq"), highestNumberSql("SELECT return_no AS no FROM returns ORDER BY id DESC LIMIT 500"),
         QStringLiteral("SELECT max(id) FROM returns")},
        {QStringLiteral("purchase_return_seq"),
         highestNumberSql("SELECT return_no AS no FROM purchase_returns ORDER BY id DESC LIMIT 500"),
         QStringLiteral("SELECT max(id) FROM purchase_returns")},
    };
    return sources;
}

const CounterSource* sourceOf(const QString& counterKey) {
    const auto& sources = counterSources();
    const auto it = std::find_if(sources.begin(), sources.end(), [&](const CounterSource& s) { return s.key == counterKey; });
    return it == sources.end() ? nullptr : &*it;
}

// What a connection's numbering last knew of a counter (by connection, prefix and counter
// key): the newest id of the documents, the stored counter, the file's version as other
// connections leave it, and the highest number then in use or issued. While the first three
// are unchanged nothing was written that numbering did not see (a restore, a pull, an import
// of documents or another program adds rows or moves the version), so the numbers in use
// are not read again; anything else reads them.
struct Known {
    qint64 newestId = 0;
    qint64 counter = 0;
    qint64 version = 0;
    qint64 highest = 0;
};

struct KnownCounters {
    QMutex lock;
    QHash<QString, Known> byKey;
};

KnownCounters& knownCounters() {
    static KnownCounters known;
    return known;
}

QString knownKey(quint64 connection, const QString& prefix, const QString& key) {
    return QString::number(connection) + QLatin1Char('\n') + prefix + QLatin1Char('\n') + key;
}

QString seriesOf(Executor& ex) { return AppDatabase::getMeta(ex, kSeries).value_or(QString()); }

QString metaKey(const QString& counterKey, const QString& series) {
    return series.isEmpty() ? counterKey : counterKey + QLatin1Char('_') + series;
}

QString seriesPrefix(const QString& prefix, const QString& series) {
    return series.isEmpty() ? prefix : prefix + series + QLatin1Char('-');
}

}  // namespace

QString SalesRepository::nextNumber(Executor& ex, const QString& prefix, const QString& counterKey, bool peek) {
    const QString series = seriesOf(ex);
    const QString key = metaKey(counterKey, series);
    const qint64 counter = AppDatabase::getMetaInt(ex, key);
    qint64 n = counter;
    if (const CounterSource* source = sourceOf(counterKey)) {
        const Executor::DataStamp stamp = ex.dataStamp();
        const qint64 newest = ex.scalar(source->newestId).toInt();
        const QString known = knownKey(stamp.connection, prefix, key);
        KnownCounters& all = knownCounters();
        std::optional<Known> seen;
        {
            const QMutexLocker locker(&all.lock);
            if (const auto it = all.byKey.constFind(known); it != all.byKey.cend()) seen = *it;
        }
        const bool holds = seen && seen->newestId == newest && seen->counter == counter && seen->version == stamp.version;
        const qint64 highest = holds ? seen->highest : highestUsed(ex, prefix, counterKey, series);
        n = std::max(counter, highest);
        if (n < InputLimits::maxDocumentNumber) {
            // A number taken is the one of the document its caller adds next.
            const Known now = peek ? Known{newest, counter, stamp.version, highest}
                                   : Known{newest + 1, n + 1, stamp.version, n + 1};
            const QMutexLocker locker(&all.lock);
            all.byKey.insert(known, now);
        }
    }
    if (n >= InputLimits::maxDocumentNumber)
        throw RecordRefused(QStringLiteral("No more numbers can be given after %1%2. Contact support to start a new "
                                           "series of numbers.")
                                .arg(seriesPrefix(prefix, series))
                                .arg(n));
    if (!peek) AppDatabase::setMeta(ex, key, QString::number(n + 1));
    return seriesPrefix(prefix, series) + QString::number(n + 1).rightJustified(4, QLatin1Char('0'));
}

qint64 SalesRepository::highestUsed(Executor& ex, const QString& prefix, const QString& counterKey,
                                    const QString& series) {
    const CounterSource* source = sourceOf(counterKey);
    if (!source) return 0;
    return ex.scalar(source->highestNumber, {seriesPrefix(prefix, series), InputLimits::maxDocumentNumber}).toInt();
}

SalesRepository::Counters SalesRepository::countersIn(Executor& ex) {
    const QString series = seriesOf(ex);
    Counters out;
    for (const CounterSource& source : counterSources())
        out.append({source.key, AppDatabase::getMetaInt(ex, metaKey(source.key, series))});
    return out;
}

void SalesRepository::carryCounters(Executor& ex, const Counters& counters, const QString& series) {
    for (const auto& [counterKey, carried] : counters) {
        const QString key = metaKey(counterKey, series);
        if (carried <= InputLimits::maxDocumentNumber && carried > AppDatabase::getMetaInt(ex, key))
            AppDatabase::setMeta(ex, key, QString::number(carried));
    }
}

namespace {

// The bill that money can still be collected on: its uid, number and customer.
Row collectableBill(Executor& ex, qint64 id) {
    const auto bill =
        ex.queryFirst(QStringLiteral("SELECT uid, bill_no, customer_id, status, replaced_by, created_at FROM sales WHERE id = ?"),
                      {id});
    if (!bill) throw RecordRefused(QStringLiteral("This bill is no longer here."));
    if (!(*bill)["replaced_by"].isNull())
        throw RecordRefused(QStringLiteral("This bill was edited. Collect the payment on its latest version."));
    if ((*bill)["status"].toText() == QLatin1String("void"))
        throw RecordRefused(QStringLiteral("This bill is cancelled; no payment can be collected on it."));
    return *bill;
}

// A written line as a read of its row gives it back: a blank Malayalam name is none, and
// the serials are trimmed with blank ones left out.
SaleItem readBack(SaleItem line) {
    if (line.nameMl && line.nameMl->trimmed().isEmpty()) line.nameMl.reset();
    QStringList serials;
    for (const QString& joined : std::as_const(line.serials))
        for (const QString& piece : joined.split(QLatin1Char('\n')))
            if (const QString s = piece.trimmed(); !s.isEmpty()) serials.append(s);
    line.serials = serials;
    return line;
}

}  // namespace

Sale SalesRepository::create(Executor& ex, const Sale& draft, const QString& invoicePrefix) {
    RecordChecks::bill(draft);
    return ex.transaction([&](Executor& tx) {
        requireCustomer(tx, draft.customerId);
        Sale bill = draft;
        bill.id.reset();
        bill.replacedBy.reset();
        bill.status = QStringLiteral("completed");
        bill.itemsCount = draft.items.size();
        // An edited version keeps its number, and with it the device whose series gave it.
        const bool numbered = !bill.billNo.isEmpty();
        if (!numbered) bill.billNo = nextNumber(tx, invoicePrefix, QStringLiteral("bill_seq"));
        if (!numbered || !bill.deviceId) bill.deviceId = SyncJournal::documentDevice(tx);
        bill.createdAt = ResetMarks::notBeforeReset(tx, ResetScope::sales, bill.createdAt);

        Row row = bill.toMap();
        row.remove(QStringLiteral("id"));
        row.set(QStringLiteral("uid"), newSyncUid());
        row.set(QStringLiteral("device_id"), bill.deviceId);
        const qint64 id = tx.insert(QStringLiteral("sales"), row);
        bill.id = id;

        {
            // Every line through the same three statements, bound by position.
            const QString now = isoNow();
            Cursor stock = tx.prepare(QStringLiteral("UPDATE products SET stock_qty = COALESCE(stock_qty, 0) - ?, "
                                                     "updated_at = ? WHERE id = ? AND track_stock = 1"));
            Cursor cost = tx.prepare(QStringLiteral("SELECT cost FROM products WHERE id = ?"));
            Cursor insertLine = tx.prepare(QStringLiteral(
                "INSERT INTO sale_items (sale_id, product_id, name, unit_price, qty, unit, gst_rate, line_total, "
                "is_open_item, name_ml, cost, serials, stock_delta) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
            bill.items.clear();
            bill.items.reserve(draft.items.size());
            for (SaleItem line : draft.items) {
                line.saleId = id;
                double delta = 0;
                if (line.productId) {
                    cost.bind(1, *line.productId);
                    const bool here = cost.step();
                    const std::optional<double> stored = here ? readOptReal(cost.column(0)) : std::nullopt;
                    cost.reset();
                    if (!here) {
                        // Deleted for good meanwhile (purged, or on another device): the line
                        // keeps its name, price and tax as a deleted product's lines do, and
                        // moves no stock.
                        line.productId.reset();
                    } else {
                        stock.bindAll({line.qty, now, *line.productId});
                        while (stock.step()) {
                        }
                        stock.reset();
                        if (tx.changes() > 0) delta = -line.qty;
                        if (!line.cost) line.cost = stored;
                    }
                }
                insertLine.bindAll({id, line.productId, line.name, line.unitPrice, line.qty, line.unit, line.gstRate,
                                    line.lineTotal, line.isOpenItem, line.nameMl, line.cost, SaleItem::storedSerials(line.serials),
                                    delta});
                while (insertLine.step()) {
                }
                insertLine.reset();
                line.id = tx.lastInsertRowId();
                bill.items.append(readBack(std::move(line)));
            }
        }

        // What the bill puts on the khata as it is saved (a flow): the customer's payments
        // settle it when read (KhataDues), never by changing this entry.
        const KhataFigures khata = SaleCalculator::khata(bill.total, bill.paidAmount);
        if (bill.customerId && khata.owed()) {
            CreditEntry credit;
            credit.customerId = *bill.customerId;
            credit.saleId = id;
            credit.amount = khata.due;
            RecordChecks::ledgerAmount(credit.amount);
            credit.note = QStringLiteral("Bill ") + bill.billNo;
            credit.createdAt = bill.createdAt;
            Row entry = credit.toMap();
            entry.remove(QStringLiteral("id"));
            entry.set(QStringLiteral("uid"), newSyncUid());
            tx.insert(QStringLiteral("credit_entries"), entry);
        }

        if (const auto stamp = SyncJournal::stamp(tx))
            SyncJournal::record(tx, *stamp, SyncOp::saleAdd, SyncRows::sale(tx, id).value());
        if (bill.customerId)
            LoyaltyRepository::recordSale(tx, {*bill.customerId, id, bill.pointsEarned, bill.pointsUsed, bill.createdAt});
        return bill;
    });
}

void SalesRepository::voidIn(Executor& ex, qint64 id, const std::optional<QString>& replacedBy) {
    ex.transaction([&](Executor& tx) {
        const auto bill = tx.queryFirst(QStringLiteral("SELECT uid, status, created_at FROM sales WHERE id = ?"), {id});
        if (!bill || (*bill)["status"].toText() == QLatin1String("void")) return;

        QList<std::pair<qint64, double>> reversals;  // product id, change applied now
        const Rows lines = tx.query(
            QStringLiteral("SELECT product_id, qty, stock_delta FROM sale_items WHERE sale_id = ? ORDER BY id"), {id});
        for (const Row& line : lines) {
            const auto productId = readOptInt(line, "product_id");
            if (!productId) continue;
            double reversal = 0;
            if (const auto recorded = readOptReal(line, "stock_delta")) {
                reversal = -*recorded;
                if (reversal != 0)
                    tx.execute(QStringLiteral("UPDATE products SET stock_qty = COALESCE(stock_qty, 0) + ? WHERE id = ?"),
                               {reversal, *productId});
            } else {
                // Saved before changes were recorded: tracked products gave their quantity.
                const double qty = readReal(line, "qty");
                tx.execute(QStringLiteral("UPDATE products SET stock_qty = COALESCE(stock_qty, 0) + ? "
                                          "WHERE id = ? AND track_stock = 1"),
                           {qty, *productId});
                if (tx.changes() > 0) reversal = qty;
            }
            if (reversal != 0) reversals.append({*productId, reversal});
        }

        tx.execute(QStringLiteral("DELETE FROM credit_entries WHERE sale_id = ? AND type = 'credit'"), {id});
        if (replacedBy)
            tx.execute(QStringLiteral("UPDATE sales SET status = 'void', replaced_by = ? WHERE id = ?"),
                       {*replacedBy, id});
        else
            tx.execute(QStringLiteral("UPDATE sales SET status = 'void' WHERE id = ?"), {id});

        if (const auto stamp = SyncJournal::stamp(tx)) {
            QList<SyncStockMove> moves;
            for (const auto& [productId, d] : reversals)
                moves.append({SyncRows::uidOf(tx, QStringLiteral("products"), productId).value_or(QString()), d});
            SyncJournal::record(tx, *stamp, SyncOp::saleVoid,
                                SyncRows::saleVoid((*bill)["uid"].toText(), moves, replacedBy, (*bill)["created_at"].toText()));
        }
    });
}

namespace {

// Adds a collected amount to a bill and journals it; returns the bill's row for callers
// that go on to write its khata entry.
Row addPayment(Executor& tx, qint64 id, double amount) {
    RecordChecks::payment(amount);
    const Row bill = collectableBill(tx, id);
    tx.execute(QStringLiteral("UPDATE sales SET paid_amount = MIN(total, paid_amount + ?) WHERE id = ?"), {amount, id});
    if (const auto stamp = SyncJournal::stamp(tx))
        SyncJournal::record(tx, *stamp, SyncOp::salePay,
                            SyncRows::salePay(bill["uid"].toText(), amount, bill["created_at"].toText()));
    return bill;
}

}  // namespace

void SalesRepository::recordPayment(Executor& ex, qint64 id, double amount) {
    ex.transaction([&](Executor& tx) { addPayment(tx, id, amount); });
}

void SalesRepository::collectPayment(Executor& ex, qint64 id, double amount) {
    ex.transaction([&](Executor& tx) {
        // No more than the bill still asks now: what its customer's payments on the khata
        // left of its due, none when they settled it.
        RecordChecks::payment(amount);
        collectableBill(tx, id);
        const double due = byId(tx, id)->remainingDue();
        if (!owedAmount(due))
            throw RecordRefused(QStringLiteral("Nothing is due on this bill now: the customer's khata has settled it."));
        if (shownAmount(amount - due))
            throw RecordRefused(QStringLiteral("Only ") + ZFormat::money(due) +
                                QStringLiteral(" is due on this bill now. Collect that, or record the rest on the customer's page."));
        const Row bill = addPayment(tx, id, amount);
        // On the khata of the bill's customer, a tombstone too (sync keeps a deleted
        // customer's row and bills), so that it keeps matching the bill's due.
        if (const auto customerId = readOptInt(bill, "customer_id")) {
            CreditEntry paid;
            paid.customerId = *customerId;
            paid.type = QStringLiteral("payment");
            paid.amount = amount;
            paid.note = QStringLiteral("Bill ") + bill["bill_no"].toText();
            CustomerRepository::addEntry(tx, paid);
        }
    });
}

std::optional<double> SalesRepository::creditEntryOf(Executor& ex, qint64 saleId) {
    return readOptReal(ex.scalar(
        QStringLiteral("SELECT amount FROM credit_entries WHERE sale_id = ? AND type = 'credit' ORDER BY id LIMIT 1"),
        {saleId}));
}

double SalesRepository::collectedLaterIn(Executor& ex, const Sale& bill) {
    if (!bill.id) return 0;
    const std::optional<double> credit = creditEntryOf(ex, *bill.id);
    if (!credit) return 0;
    return std::max(0.0, r2(bill.paidAmount - (bill.total - *credit)));
}

double SalesRepository::paidAtCounter(Executor& ex, const Sale& bill) {
    return r2(bill.paidAmount - collectedLaterIn(ex, bill));
}
