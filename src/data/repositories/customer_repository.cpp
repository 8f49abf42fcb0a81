#include "data/repositories/customer_repository.h"

#include "data/db/executor.h"
#include "data/db/id_chunks.h"
#include "data/db/text_search.h"
#include "data/journal/reset_marks.h"
#include "data/journal/sync_journal.h"
#include "data/journal/sync_marks.h"
#include "data/journal/sync_ops.h"
#include "data/journal/sync_rows.h"
#include "data/models/row_read.h"
#include "data/repositories/query_parts.h"
#include "data/repositories/record_checks.h"
#include "data/models/record_refused.h"
#include "data/repositories/write_parts.h"
#include "utils/input_limits.h"
#include "utils/iso_time.h"

#include <QSet>
#include <algorithm>
#include <cmath>

namespace {

// One entry's effect on the balance: credits count up, every other type down.
const QString kSigned = QStringLiteral("CASE WHEN type = 'credit' THEN amount ELSE -amount END");

// An entry put on a customer's khata by hand: the customer must still be there.
qint64 addTyped(Executor& ex, qint64 customerId, const QString& type, const std::optional<QString>& note,
                double amount) {
    CreditEntry entry;
    entry.customerId = customerId;
    entry.type = type;
    entry.amount = amount;
    entry.note = note;
    entry.createdAt = localNow();
    return ex.transaction([&](Executor& tx) {
        requireCustomer(tx, customerId);
        return CustomerRepository::addEntry(tx, entry);
    });
}

}  // namespace

std::pair<QString, SqlArgs> CustomerRepository::listQuery(bool duesOnly, const QString& search, int limit,
                                                          int offset, bool candidates) {
    const QString text = InputLimits::searchText(search);
    candidates = candidates && !duesOnly && TextSearch::indexable(text);
    // Balances come from "customer_khata", which the database keeps equal to the sums over
    // each customer's entries; the indexes give both orders without sorting every customer.
    // The columns the record reads, in the order list() steps them (not uid and version
    // stamps, which a list has no use for), all held by the index of the list by name, so
    // that list never reads the table. The planner would take the narrower index of names
    // and look every row up: it is named.
    const QString columns = QStringLiteral("c.id, c.name, c.phone, c.address, c.notes, c.price_list, c.gstin, "
                                           "c.created_at, ");
    const QString matches = QStringLiteral(" AND (c.name LIKE ? ESCAPE '\\' OR c.phone LIKE ? ESCAPE '\\')");
    const QString byName = QStringLiteral(" ORDER BY c.name COLLATE NOCASE, c.id");
    const QString page = QStringLiteral(" LIMIT ? OFFSET ?");
    const SqlArgs pageArgs = {limit < 0 ? -1 : limit, std::max(offset, 0)};
    SqlArgs args;
    if (candidates) {
        // The trigram table's candidates hold every match (and maybe more): the LIKE
        // conditions still decide, so the rows are exactly those of a scan. CROSS JOIN keeps
        // the candidates as the outer loop; only their ids and names are sorted, and the
        // page's rows alone are read whole.
        args << TextSearch::phrase(text) << likeContains(text) << likeContains(text) << pageArgs;
        return {QStringLiteral("SELECT %1COALESCE(k.balance, 0) AS balance, k.last_activity AS last_activity "
                               "FROM (SELECT c.id AS id FROM customers_search CROSS JOIN customers c "
                               "ON c.id = customers_search.rowid WHERE customers_search MATCH ? AND c.deleted = 0%2%3%4) AS p "
                               "CROSS JOIN customers c ON c.id = p.id "
                               "LEFT JOIN customer_khata k ON k.customer_id = c.id%3")
                    .arg(columns, matches, byName, page),
                args};
    }
    QString sql;
    if (duesOnly)
        sql = QStringLiteral("SELECT %1k.balance AS balance, k.last_activity AS last_activity "
                             "FROM customer_khata k JOIN customers c ON c.id = k.customer_id WHERE k.balance > 0.009 AND c.deleted = 0")
                  .arg(columns);
    else
        sql = QStringLiteral("SELECT %1COALESCE(k.balance, 0) AS balance, k.last_activity AS last_activity "
                             "FROM customers c INDEXED BY idx_customers_list "
                             "LEFT JOIN customer_khata k ON k.customer_id = c.id WHERE c.deleted = 0")
                  .arg(columns);
    if (!text.isEmpty()) {
        sql += matches;
        args << likeContains(text) << likeContains(text);
    }
    sql += duesOnly ? QStringLiteral(" ORDER BY k.balance DESC, c.name COLLATE NOCASE, c.id") : byName;
    sql += page;
    args << pageArgs;
    return {sql, args};
}

namespace {

// A row of listQuery stepped straight off the statement, by the columns' places there:
// a Row per customer, read back by name, cost more than the read of the whole list.
CustomerWithBalance listedOf(const Cursor& rows) {
    // The text columns (of TEXT affinity) decoded from the statement's own bytes.
    const auto text = [&rows](int i) -> std::optional<QString> {
        const QByteArrayView bytes = rows.textBytes(i);
        if (bytes.isNull()) return std::nullopt;
        return QString::fromUtf8(bytes);
    };
    CustomerWithBalance out;
    Customer& c = out.customer;
    c.id = readInt(rows.column(0));
    c.name = text(1).value_or(QString());
    c.phone = text(2).value_or(QString());
    c.address = text(3);
    c.notes = text(4);
    c.priceList = fromName(text(5), PriceList::retail);
    if (const auto gstin = text(6); gstin && !gstin->trimmed().isEmpty()) c.gstin = gstin->trimmed();
    c.createdAt = readTime(rows.column(7));
    out.balance = readReal(rows.column(8));
    out.lastActivity = readOptTime(rows.column(9));
    return out;
}

// The FROM and WHERE of the customers a list filter gives (aliases c and k), with its
// arguments; `candidates` reads a typed search's trigram candidates first.
std::pair<QString, SqlArgs> filterOf(bool duesOnly, const QString& text, bool candidates) {
    SqlArgs args;
    QString sql;
    if (candidates) {
        sql = QStringLiteral("FROM customers_search CROSS JOIN customers c ON c.id = customers_search.rowid "
                             "WHERE customers_search MATCH ? AND c.deleted = 0");
        args << TextSearch::phrase(text);
    } else if (duesOnly) {
        sql = QStringLiteral("FROM customer_khata k JOIN customers c ON c.id = k.customer_id WHERE k.balance > 0.009 "
                             "AND c.deleted = 0");
    } else {
        sql = QStringLiteral("FROM customers c WHERE c.deleted = 0");
    }
    if (!text.isEmpty()) {
        sql += QStringLiteral(" AND (c.name LIKE ? ESCAPE '\\' OR c.phone LIKE ? ESCAPE '\\')");
        args << likeContains(text) << likeContains(text);
    }
    return {sql, args};
}

bool useCandidates(Executor& ex, bool duesOnly, const QString& text) {
    return !duesOnly && TextSearch::fewCandidates(ex, "customers_search", text, TextSearch::allCandidates);
}

}  // namespace

int CustomerRepository::count(Executor& ex, bool duesOnly, const QString& search) {
    const QString text = InputLimits::searchText(search);
    const auto [from, args] = filterOf(duesOnly, text, useCandidates(ex, duesOnly, text));
    return int(readInt(ex.scalar(QStringLiteral("SELECT COUNT(*) ") + from, args)));
}

QList<qint64> CustomerRepository::idsOf(Executor& ex, bool duesOnly, const QString& search) {
    const QString text = InputLimits::searchText(search);
    QString sql;
    SqlArgs args;
    if (duesOnly || !useCandidates(ex, duesOnly, text)) {
        // The list's own statement, its ids only: the same order by the same index.
        std::tie(sql, args) = listQuery(duesOnly, text, -1, 0);
        sql = QStringLiteral("SELECT id FROM (") + sql + u')';
    } else {
        std::tie(sql, args) = filterOf(false, text, true);
        sql = QStringLiteral("SELECT c.id ") + sql + QStringLiteral(" ORDER BY c.name COLLATE NOCASE, c.id");
    }
    QList<qint64> out;
    Cursor rows = ex.prepare(sql);
    rows.bindAll(args);
    while (rows.step()) out.append(readInt(rows.column(0)));
    return out;
}

CustomerRepository::Dues CustomerRepository::duesAmong(Executor& ex, const QList<qint64>& ids) {
    Dues out;
    forIdChunks(ex, distinctIds(ids),
                QStringLiteral("SELECT COUNT(*) AS n, COALESCE(SUM(balance), 0) AS due FROM customer_khata "
                               "WHERE balance > 0.009 AND customer_id NOT IN (SELECT id FROM customers WHERE deleted = 1) "
                               "AND customer_id"),
                {}, [&](const Row& row) {
                    out.customers += int(readInt(row, "n"));
                    out.amount += readReal(row, "due");
                });
    return out;
}

QList<CustomerWithBalance> CustomerRepository::list(Executor& ex, bool duesOnly, const QString& search, int limit,
                                                    int offset) {
    // The dues list reads only the customers who owe; the list by name, when a search
    // finds few enough candidates in the trigram table, reads just those. A candidate costs
    // about five rows of the scan, which on a typed name often runs to the end of the list.
    constexpr int pageCandidates = 5000;
    const QString text = InputLimits::searchText(search);
    const bool candidates =
        !duesOnly && TextSearch::fewCandidates(ex, "customers_search", text,
                                               limit < 0 ? TextSearch::allCandidates : pageCandidates);
    const auto [sql, args] = listQuery(duesOnly, text, limit, offset, candidates);
    QList<CustomerWithBalance> out;
    // Reserved for the rows to come: a count is cheap without a search, and a page is
    // known; the rows move by memcpy when the list grows past it anyway.
    if (limit > 0)
        out.reserve(std::min(limit, 1000));
    else if (text.isEmpty())
        out.reserve(std::max(0, count(ex, duesOnly, {}) - std::max(offset, 0)));
    Cursor rows = ex.prepare(sql);
    rows.bindAll(args);
    while (rows.step()) out.append(listedOf(rows));
    return out;
}

void CustomerRepository::forEach(Executor& ex, bool duesOnly, const std::function<void(const CustomerWithBalance&)>& fn) {
    const auto [sql, args] = listQuery(duesOnly, QString(), -1, 0);
    Cursor rows = ex.prepare(sql);
    rows.bindAll(args);
    while (rows.step()) fn(listedOf(rows));
}

std::optional<Customer> CustomerRepository::byId(Executor& ex, qint64 id) {
    const auto row = ex.queryFirst(QStringLiteral("SELECT * FROM customers WHERE id = ? AND deleted = 0 LIMIT 1"), {id});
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

QList<CreditEntry> CustomerRepository::ledger(Executor& ex, qint64 customerId, int limit) {
    QList<CreditEntry> out;
    const Rows rows = ex.query(QStringLiteral("SELECT * FROM credit_entries WHERE customer_id = ? "
                                              "ORDER BY created_at DESC, id DESC LIMIT ?"),
                               {customerId, limit < 0 ? -1 : limit});
    out.reserve(rows.size());
    for (const Row& row : rows) out.append(CreditEntry::fromMap(row));
    return out;
}

int CustomerRepository::ledgerCount(Executor& ex, qint64 customerId) {
    return int(readInt(ex.scalar(QStringLiteral("SELECT COUNT(*) FROM credit_entries WHERE customer_id = ?"), {customerId})));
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
        ResetMarks::dateAfterReset(tx, ResetScope::sales, row);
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

qint64 CustomerRepository::saveWithOpening(Executor& ex, const Customer& customer, double opening) {
    return ex.transaction([&](Executor& tx) {
        const qint64 id = save(tx, customer);
        if (std::abs(opening) >= 0.01) {
            CreditEntry e;
            e.customerId = id;
            e.type = opening > 0 ? QStringLiteral("credit") : QStringLiteral("payment");
            e.amount = std::abs(opening);
            e.note = opening > 0 ? QStringLiteral("Opening balance") : QStringLiteral("Advance (opening balance)");
            addEntry(tx, e);
        }
        return id;
    });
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
            if (!SyncMarks::removeMaster(tx, QStringLiteral("customers"), id)) continue;
            ++deleted;
            if (stamp && uid) SyncJournal::record(tx, *stamp, SyncOp::custDel, SyncRows::del(*uid));
        }
        return deleted;
    });
}

int CustomerRepository::deleteAll(Executor& ex) {
    QList<qint64> ids;
    for (const Row& row : ex.query(QStringLiteral("SELECT id FROM customers WHERE deleted = 0 ORDER BY id"))) ids.append(readInt(row, "id"));
    return deleteMany(ex, ids);
}

double CustomerRepository::totalOutstanding(Executor& ex) {
    // The balances in customer order, as a sum grouped by customer adds them.
    return readReal(ex.scalar(
        QStringLiteral("SELECT COALESCE(SUM(balance), 0) FROM customer_khata NOT INDEXED WHERE balance > 0 "
                       "AND customer_id NOT IN (SELECT id FROM customers WHERE deleted = 1)")));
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
