#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>

class Executor;
class SqlValue;

// One product's stock change carried by "sale.void": the product's uid and the change
// the cancellation applied to its stock.
struct SyncStockMove {
    QString productUid;
    double d = 0;
};

// The payloads of the journal's operations. Row builders re-read a row (and its lines)
// inside the writer's transaction and replace every local reference by the referenced
// row's uid (null when there is none, the row is gone or has no uid). They give none
// when the row itself is missing; writers treat that as a failure. Column values keep
// their SQLite types: integers stay integers, reals stay reals (5.0 stays 5.0).
namespace SyncRows {
using Json = nlohmann::ordered_json;
using Payload = std::optional<Json>;

// A stored value as JSON: integer, real, text (blobs as UTF-8 text) or null.
Json value(const SqlValue& v);

// The synchronised tables, the only ones uidOf/idOf accept.
const QStringList& tables();
// The uid of a row of a synchronised table; none when id is none, the row is
// missing or has no uid. Throws std::invalid_argument for any other table.
std::optional<QString> uidOf(Executor& ex, const QString& table, qint64 id);
std::optional<QString> uidOf(Executor& ex, const QString& table, std::optional<qint64> id);
std::optional<QString> uidOf(Executor& ex, const QString& table, const SqlValue& id);
// The local id of the row with that uid; none for a missing or empty uid (without
// querying) or when no row has it. Throws std::invalid_argument like uidOf.
std::optional<qint64> idOf(Executor& ex, const QString& table, const std::optional<QString>& uid);

// Row payloads ("cat.put", "prod.put", "cust.put", "sup.put", "credit.add",
// "supe.add", "batch.put", "loy.add", "exp.put", "ret.add", "purch.add", "pret.add").
Payload category(Executor& ex, qint64 id);
Payload product(Executor& ex, qint64 id);
Payload customer(Executor& ex, qint64 id);
Payload supplier(Executor& ex, qint64 id);
Payload credit(Executor& ex, qint64 id);
Payload supplierEntry(Executor& ex, qint64 id);
Payload batch(Executor& ex, qint64 id);
Payload loyalty(Executor& ex, qint64 id);
Payload expense(Executor& ex, qint64 id);
Payload saleReturn(Executor& ex, qint64 id);
Payload purchase(Executor& ex, qint64 id);
Payload purchaseReturn(Executor& ex, qint64 id);
// "sale.add": the bill with its lines and, unless withCredit is false, its own khata
// "credit" entry (null when it has none).
Payload sale(Executor& ex, qint64 id, bool withCredit = true);

// Fixed-shape payloads.
// {"u"}: "cat.del", "cust.del", "sup.del", "supe.del", "credit.del", "batch.del",
// "loy.del". byReset ("r": true): the deletion of a category, customer or supplier that a
// reset of everything removed, which takes what names it and leaves no tombstone.
Json del(const QString& uid, bool byReset = false);
// "stock": a signed change of a product's stock (positive raises it). A move that a
// cancellation of a purchase, return or purchase return made names that document in
// "void", so that the replay takes one cancellation's moves per document however many
// devices cancel it.
Json stock(const QString& productUid, double d, const QString& voidOf = QString());
// "purch.void", "ret.void", "pret.void": the document's uid and its own time "at", so
// that a device where a shop reset removed the document knows it will never come.
Json documentVoid(const QString& uid, const QString& at);
// "sale.void": the stock changes the cancellation applied, in line order; "by" (the
// replacing bill's uid) only for a bill replaced by an edit; "at", the bill's own time,
// so that a device where a shop reset removed the bill knows it will never come.
Json saleVoid(const QString& uid, const QList<SyncStockMove>& stock,
                     const std::optional<QString>& by = std::nullopt, const QString& at = QString());
// "sale.pay": the amount added to the bill's paid amount, with the bill's time "at".
Json salePay(const QString& uid, double amount, const QString& at = QString());
// "shop.reset": scope "sales" or "all", the cut-off time, this device's sync label
// ("" without one).
Json shopReset(const QString& scope, const QString& at, const QString& by);
// "shop.archive": the cut-off time, this device's sync label and, when given, what the
// archive took off ("picks").
Json shopArchive(const QString& at, const QString& by, const Json& picks = nullptr);
// "shop.archive.part": the cut-off time, this device's sync label, the part's place and
// the number of parts, and the part's picks as base64 of their gzipped JSON ("z").
Json shopArchivePart(const QString& at, const QString& by, int part, int parts, const QByteArray& packed);
}  // namespace SyncRows
