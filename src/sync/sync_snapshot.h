#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>
#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>

class Executor;

// The snapshot document of a shop, "zarvel-sync-snapshot" version 4: one device's whole
// shop at one moment (the 17 synced tables row by row with their local ids, the sync
// cursors with the writer's own last seq, clock, pending and later operations, the shop
// settings map and its stamp, the reset marks, the replay's marks as one compressed text,
// and the archived uids as another), from which a joining device starts instead of
// replaying every log. Since version 2 rows may be tombstones ("deleted" = 1) and "marks"
// is a text where version 1 had an object, which a version 1 reader refuses before it
// changes anything, so that it never takes tombstones for live rows. Version 3 carries the
// archived uids in "archived" (base64 of the gzip of the uids, one a line, in key order)
// where version 2 had them among the marks, and in "archivedPoints" the points archives
// carried forward by bill (its uid, the customer's uid, the points and the cut-off, apart
// by tabs, a bill a line). Version 4's "marks" is base64 of the gzip of the marks a line
// (a deletion's stamp, a cancellation, a kept move; snapMarkLines) where versions 2 and 3
// had the gzip of a JSON object of meta keys. A reader refuses a later version than its
// own, with a sentence, rather than join without what it carries; versions 1 to 3 are
// still read. Everything here runs on the database thread inside the caller's
// transaction.
namespace SyncSnapshot {
using Json = nlohmann::ordered_json;

inline constexpr const char* format = "zarvel-sync-snapshot";
inline constexpr int version = 4;
inline constexpr const char* mime = "application/gzip";

// The 17 tables in export order, which is also the insert order of an import.
const QStringList& tables();
// "snap-<device>.json.gz"
QString fileName(const QString& device);

// The document of the database as this transaction sees it, written by `device` at
// local time `createdAt` with the synced shop map `shop`; keys in the documented order.
Json exportSnapshot(Executor& ex, const QString& device, const Json& shop, const QString& createdAt);
// The same document as gzip bytes of its UTF-8 JSON text (gzipJson of exportSnapshot,
// byte for byte), written straight from the rows into the compressor in one read
// transaction: the whole shop is never held as a document or a text.
QByteArray exportGzip(Executor& ex, const QString& device, const Json& shop, const QString& createdAt,
                             int level = 6);
// The document's keys before "tables", read in the caller's transaction.
Json head(Executor& tx, const QString& device, const Json& shop, const QString& createdAt);
// Every column of every row of each of the 17 tables (values as stored), keyed by
// table name in export order, rows in the table's natural order.
Json readTables(Executor& ex);
// Replaces the 17 tables and the restorable sync state (cursors, clock, pending and
// later lists, shop stamp, reset marks) by a decoded document. Tables come only from
// the fixed list and columns only from this database's own: values for columns it
// lacks are dropped, columns the document lacks take their defaults. A document whose
// "tables" is not an object, a table that is not an array, a row that is not an
// object, a value that is an object, an array, not finite or a figure past what a shop
// stores, a "vector" or "resets" that is not an object, "marks" not of its version's
// form, a "clock" that is not a number or another "format" throws SyncError with
// damagedMessage, a later "version" with newerMessage. Runs in the caller's transaction, whose rollback leaves the
// database as it was; called outside one, it makes its own.
void importSnapshot(Executor& ex, const Json& doc);
// The same from the document's UTF-8 text, read in one pass with the rows going
// straight into the tables (a text whose tables are out of the export order is parsed
// whole first); every refusal above holds, and one found late rolls back the rest. A
// text that is not a JSON object, or nested past InputLimits::maxJsonDepth, is
// refused the same way. Gives the document's other keys ("shop" and the rest).
Json importSnapshotText(Executor& ex, QByteArrayView utf8);
// The names of a table's columns (PRAGMA table_info).
QSet<QString> columns(Executor& ex, const QString& table);
// A device's own tables as readTables gave them, cut by the reset marks now stored:
// without a sales mark unchanged; else documents and ledger entries created before
// the sales mark's time are dropped, and with an all mark the master rows created
// before it come out dated at it. Other tables pass unchanged.
Json sinceResets(Executor& ex, const Json& tables);

// Merges a joining device's own tables (readTables before the import) into the shop
// just imported, inside the join's transaction: a row whose uid the shop has, and a
// category, product, customer or supplier that matches a shop record (name; barcode,
// then name and unit; the last 10 phone digits, suppliers then by name), maps to it;
// every other row goes in under a new id, its references mapped, stamped and
// journaled for the other devices. Document lines move no stock; an unmatched
// product's stock travels as one "stock" operation. Rows whose required parent did
// not come in are left out.
void graft(Executor& tx, const Json& own, const QString& device);

// The refusal of a snapshot that cannot be taken.
QString damagedMessage();
// The refusal of a snapshot of a later version than this device reads.
QString newerMessage();
}  // namespace SyncSnapshot
