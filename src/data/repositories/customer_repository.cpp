#include "data/repositories/customer_repository.h"

#include "data/db/executor.h"
#include "data/models/row_read.h"
#include "data/repositories/record_checks.h"
#include "data/repositories/return_blocked.h"
#include "data/repositories/write_parts.h"
#include "data/repositories/query_parts.h"
#include "sync/sync_journal.h"
#include "sync/sync_ops.h"
#include "sync/sync_rows.h"
#include "utils/input_limits.h"
#include "utils/iso_time.h"

#include <QSet>
#include <cmath>

namespace {

// One entry's effect on the balance: credits count up, every other type down.
const QString kSigned = QStringLiteral("CASE WHEN type = 'credit' THEN amount ELSE -amount END");
const QString kSignedE = QStringLiteral("CASE WHEN e.type = 'credit' THEN e.amount ELSE -e.amount END");

qint64 addTyped(Executor& ex, qint64 customerId, const QString& type, const std::optional<QString>& note,
                double amount) {
    CreditEntry entry;
    entry.customerId = customerId;
    entry.type = type;
    entry.amount = amount;
    entry.note = note;
    entry.createdAt = QDateTime::currentDateTime();
    return CustomerRepository::addEntry(ex, entry);
}

}  // namespace

QList<CustomerWithBalance> CustomerRepository::list(Executor& ex, bool duesOnly, const QString& search) {
    QString sql = QStringLiteral("SELECT c.*, COALESCE(SUM(%1), 0) AS balance, MAX(e.created_at) AS last_activity "
                                 "FROM customers c LEFT JOIN credit_entries e ON e.customer_id = c.id")
                      .arg(kSignedE);
    SqlArgs args;
    const QString text = InputLimits::searchText(search);
    if (!text.isEmpty()) {
        sql += QStringLiteral(" WHERE c.name LIKE ? ESCAPE '\\' OR c.phone LIKE ? ESCAPE '\\'");
        args << likeContains(text) << likeContains(text);
    }
    sql += QStringLiteral(" GROUP BY c.id");
    sql += duesOnly ? QStringLiteral(" HAVING balance > 0.009 ORDER BY balance DESC, c.name COLLATE NOCASE, c.id")
                    : QStringLiteral(" ORDER BY c.name COLLATE NOCASE ASC, c.id");
    QList<CustomerWithBalance> out;
    for (const Row& row : ex.query(sql, args)) out.append(CustomerWithBalance::fromMap(row));
    return out;
}

std::optional<Customer> CustomerRepository::byId(Executor& ex, qint64 id) {
    const auto row = ex.queryFirst(QStringLiteral("SELECT * FROM customers WHERE id = ? LIMIT 1"), {id});
    if (!row) return std::nullopt;
    return Customer::fromMap(*row);
}

double CustomerRepository::balance(Executor& ex, qint64 customerId) {
    return readReal(ex.scalar(QStringLiteral("SELECT COALESCE(SUM(%1), 0) FROM credit_entries WHERE customer_id = ?")
                                  .arg(kSigned),
                              {customerId}));
}

double CustomerRepository::balanceBefore(Executor& ex, qint64 customerId, const QDateTime& time) {
    return readReal(ex.scalar(QStringLiteral("SELECT COALESCE(SUM(%1), 0) FROM credit_entries "
                                             "WHERE customer_id = ? AND created_at < ?")
                                  .arg(kSigned),
                              {customerId, isoString(time)}));
}

QList<CreditEntry> CustomerRepository::ledger(Executor& ex, qint64 customerId) {
    QList<CreditEntry> out;
    const Rows rows = ex.query(
        QStringLiteral("SELECT * FROM credit_entries WHERE customer_id = ? ORDER BY created_at DESC, id DESC"),
        {customerId});
    for (const Row& row : rows) out.append(CreditEntry::fromMap(row));
    return out;
}

QList<CreditEntry> CustomerRepository::ledgerSince(Executor& ex, qint64 customerId,
                                                  const std::optional<QDateTime>& from) {
    QList<CreditEntry> out;
    const Rows rows =
        from ? ex.query(QStringLiteral("SELECT * FROM credit_entries WHERE customer_id = ? AND created_at >= ? "
                                       "ORDER BY created_at, id"),
                        {customerId, isoString(*from)})
             : ex.query(QStringLiteral("SELECT * FROM credit_entries WHERE customer_id = ? ORDER BY created_at, id"),
                        {customerId});
    for (const Row& row : rows) out.append(CreditEntry::fromMap(row));
    return out;
}

qint64 CustomerRepository::addCredit(Executor& ex, qint64 customerId, const std::optional<QString>& note,
                                     double amount) {
    return addTyped(ex, customerId, QStringLiteral("credit"), note, amount);
}

qint64 CustomerRepository::addPayment(Executor& ex, qint64 customerId, const std::optional<QString>& note,
                                      double amount) {
    return addTyped(ex, customerId, QStringLiteral("payment"), note, amount);
}

qint64 CustomerRepository::addEntry(Executor& ex, const CreditEntry& entry) {
    RecordChecks::ledgerAmount(entry.amount);
    return ex.transaction([&](Executor& tx) {
        Row row = entry.toMap();
        row.remove(QStringLiteral("id"));
        row.set(QStringLiteral("uid"), newSyncUid());
        const qint64 id = tx.insert(QStringLiteral("credit_entries"), row);
        if (const auto stamp = SyncJournal::stamp(tx))
            SyncJournal::record(tx, *stamp, SyncOp::creditAdd, SyncRows::credit(tx, id).value());
        return id;
    });
}

qint64 CustomerRepository::save(Executor& ex, const Customer& customer) {
    Row row = customer.toMap();
    row.remove(QStringLiteral("id"));
    return putMasterRow(ex, QStringLiteral("customers"), row, customer.id,
                        QStringLiteral("This customer is no longer here."), SyncOp::custPut, &SyncRows::customer);
}

int CustomerRepository::deleteOne(Executor& ex, qint64 id) { return deleteMany(ex, {id}); }

int CustomerRepository::deleteMany(Executor& ex, const QList<qint64>& ids) {
    return ex.transaction([&](Executor& tx) {
        const auto stamp = SyncJournal::stamp(tx);
        QSet<qint64> seen;
        int deleted = 0;
        for (const qint64 id : ids) {
            if (seen.contains(id)) continue;
            seen.insert(id);
            const auto uid = SyncRows::uidOf(tx, QStringLiteral("customers"), id);
            if (tx.remove(QStringLiteral("customers"), QStringLiteral("id = ?"), {id}) == 0) continue;
            ++deleted;
            if (stamp && uid) SyncJournal::record(tx, *stamp, SyncOp::custDel, SyncRows::del(*uid));
        }
        return deleted;
    });
}

int CustomerRepository::deleteAll(Executor& ex) {
    QList<qint64> ids;
    for (const Row& row : ex.query(QStringLiteral("SELECT id FROM customers ORDER BY id"))) ids.append(readInt(row, "id"));
    return deleteMany(ex, ids);
}

double CustomerRepository::totalOutstanding(Executor& ex) {
    return readReal(ex.scalar(QStringLiteral("SELECT COALESCE(SUM(b), 0) FROM (SELECT SUM(%1) AS b FROM credit_entries "
                                             "GROUP BY customer_id) WHERE b > 0")
                                  .arg(kSigned)));
}

QMap<qint64, QDateTime> CustomerRepository::lastPayments(Executor& ex) {
    QMap<qint64, QDateTime> out;
    const Rows rows = ex.query(QStringLiteral("SELECT customer_id, MAX(created_at) AS at FROM credit_entries "
                                              "WHERE type = 'payment' GROUP BY customer_id"));
    for (const Row& row : rows) {
        if (const auto at = readOptTime(row, "at")) out.insert(readInt(row, "customer_id"), *at);
    }
    return out;
}

double CustomerRepository::paymentsBetween(Executor& ex, const QDateTime& from, const QDateTime& to) {
    return readReal(ex.scalar(QStringLiteral("SELECT COALESCE(SUM(amount), 0) FROM credit_entries "
                                             "WHERE type = 'payment' AND created_at >= ? AND created_at < ?"),
                              {isoString(from), isoString(to)}));
}
