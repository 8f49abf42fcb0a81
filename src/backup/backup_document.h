#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class BackupRecords;
class Executor;
class QIODevice;
class SqlError;

// What inspecting a backup document tells before a restore.
struct BackupInfo {
    QDateTime createdAt;
    int products = 0;
    int customers = 0;
    int bills = 0;
    // Its records as a restore's question compares them with the shop's, and its "settings"
    // and "printer" members; none where the inspection did not read its rows.
    std::shared_ptr<const BackupRecords> records;
    std::shared_ptr<const nlohmann::ordered_json> head;
    // The summary alone.
    friend bool operator==(const BackupInfo& a, const BackupInfo& b) {
        return a.createdAt == b.createdAt && a.products == b.products && a.customers == b.customers && a.bills == b.bills;
    }
};

// The members a backup document starts with, before its tables and photos.
struct BackupHeader {
    QString app;                    // the version of the app writing it
    QByteArray settingsJson;        // the shop's settings document, compact JSON
    QByteArray printerJson;         // the printer settings document, compact JSON
    QString tenantId;               // the shop's id, "" for none
    QDateTime createdAt;            // local time of the export
};

// The whole shop as one JSON document "zarvel-backup": every row of the shop tables,
// the two settings documents and the product photos. Backup files, safety copies, cloud
// backups and archives all carry it.
namespace BackupDocument {

inline constexpr const char* format = "zarvel-backup";
inline constexpr int version = 1;
// The largest document read from a file or inflated from the cloud: the 200,000-bill
// shop of the benchmark (100,000 products, 3 lines a bill) writes 331 MB; this leaves it
// room for its photos and half as much again.
inline constexpr qint64 maxBytes = 512LL * 1024 * 1024;

// The shop tables in the order they are written and restored: parents first, "meta" last.
const QStringList& tables();
// The tables without which a document is no backup: each must be a list, empty or not.
inline constexpr const char* coreTables[] = {"products", "customers", "sales", "meta"};
// The "meta" row every document this app writes ends its meta with, the schema version as
// its value; a restore leaves it out.
inline constexpr const char* schemaKey = "backup_schema";
// Each shop table's columns and their declared types, as the current schema makes them.
const QHash<QString, QHash<QString, QString>>& columns();
// A shop table's column as the current schema makes it: its declared type and its default
// as SQL text ("0", "'pc'"; "" for none).
struct ColumnDef {
    QString name;
    QString type;
    QString defaultSql;
};
// Each shop table's columns in the schema's order.
const QHash<QString, QList<ColumnDef>>& columnDefs();

// Writes the document as compact UTF-8 JSON: the header, then every row of the tables
// (meta without its "sync_" keys) in one read transaction, then "images" (base name ->
// Base64, sorted by name). Values keep their stored types; a real is written so that it
// reads back to the same bits.
QByteArray write(Executor& ex, const BackupHeader& header, const QHash<QString, QString>& images);
// The same text written to the device as it is made, a buffer of 1 MiB at a time, so that
// the whole document is never held in memory. Throws UserError when the device refuses.
void write(Executor& ex, const BackupHeader& header, const QHash<QString, QString>& images, QIODevice& device);
// The non-empty photo names of the products, each once, in the table's order.
QStringList photoNames(Executor& ex);

// The summary of a decoded document; none when it is not a backup (its "format" is not
// "zarvel-backup", its "tables" is not an object, or one of the coreTables is not a list
// there). now stands in for a missing or unreadable "createdAt".
std::optional<BackupInfo> inspect(const nlohmann::ordered_json& doc, const QDateTime& now);

// The tables of a document as a pass over its text sees them, without their rows: each
// table met (not null) with its row count, or -1 when it is not a list.
using TableCounts = QHash<QString, qsizetype>;
// The tables of a decoded document; none when its "tables" is not an object.
std::optional<TableCounts> tableCounts(const nlohmann::ordered_json& doc);
// The same summary from a document's other members (head) and its tables' counts (none
// when "tables" is not an object).
std::optional<BackupInfo> inspect(const nlohmann::ordered_json& head, const std::optional<TableCounts>& tables,
                                  const QDateTime& now);

// Refuses (UserError, a sentence naming the table and row) a document that is not a
// backup, or whose rows cannot be restored as they are: a shop table that is there but
// is not a list, an element that is not a row object, an "id" that is not a whole number
// from 1 to 2^53, a key that is no column of its table, a value that is an object or an
// array, a number that is not finite or beyond the figures a shop stores, a whole
// number beyond 64 bits (also one written out whole, which reads as a real), or a row
// that repeats a unique key of an earlier row of its table (RowKeys). Nothing is
// read from or written to the shop.
void check(const nlohmann::ordered_json& doc);
// The parts of check, for a document read as a stream: the refusals of its head (not a
// backup, settings), of a known table that is not a list, and of one row (counted from 1)
// of a shop table; none when the row can be restored.
void checkHead(const nlohmann::ordered_json& head, const std::optional<TableCounts>& tables);
QString notAListRefusal(const QString& table);
// Refuses (UserError) a backup with nothing to restore, before anyone is asked: no
// products, customers and bills at all (emptyMessage()), or no "meta" rows and no
// "settings" either (noShopDetailsMessage()): every document this app writes carries its
// settings, and its meta rows too except where an older version wrote a shop that had
// made no bill. checkHead runs it.
void checkContent(const nlohmann::ordered_json& head, const TableCounts& tables);
QString emptyMessage();
QString noShopDetailsMessage();
// A row a restore leaves out: a "meta" key of sync's own (it starts "sync_") or the
// document's schemaKey row, which is neither checked nor inserted.
bool leftOut(const QString& table, const nlohmann::ordered_json& row);
std::optional<QString> rowProblem(const QString& table, qsizetype index, const nlohmann::ordered_json& row);

// The unique keys of a document's rows, each table's as the shop file declares them (its
// "id", its uid, a "meta" key, a table order's key): two rows with one key would be one
// row after a restore, the later silently in place of the earlier, so a document that
// repeats one is damaged. Keeps each key compactly (a whole number or a 32-character
// uid in 16 bytes) until every row has been read.
class RowKeys {
public:
    RowKeys();
    ~RowKeys();
    RowKeys(const RowKeys&) = delete;
    RowKeys& operator=(const RowKeys&) = delete;

    // A row of the table at `table` in tables(), number `index` of its table (from 1),
    // that rowProblem passed.
    void add(int table, qsizetype index, const nlohmann::ordered_json& row);
    // The refusal of the table's first row that repeats a key of an earlier row; none
    // when its keys are all different. Lets go of the table's keys.
    std::optional<QString> repeated(int table);

private:
    struct Column;
    std::vector<std::vector<Column>> m_tables;
};

// The JSON object in the bytes of a backup, gunzipped first when they start like gzip
// (at most maxBytes inflated; a stream whose stated length passes it is refused before
// anything is inflated). Throws UserError for bytes past maxBytes, a damaged gzip stream,
// text that is not JSON or is nested too deep, and JSON that is not an object.
nlohmann::ordered_json decode(const QByteArray& bytes);
// The JSON text in the bytes of a backup: the bytes, or gunzipped with decode's limits and
// refusals.
QByteArray unpack(const QByteArray& bytes);
// The refusal of a gzip stream that is damaged or ends early.
QString damagedMessage();
// The refusal of text that is not a JSON object (or is nested too deep).
QString notAnObjectMessage();

// The refusal of a backup file larger than maxBytes.
QString tooLargeMessage();

// A uid of 32 lower-case hex digits as two words; false for any other text.
bool packUid(std::string_view text, quint64& high, quint64& low);

// The refusal of something that is not a backup document.
QString notABackupMessage();

// The refusal of a restore whose rows the shop file would not take, naming the table and
// the row (counted from 1) where SQLite stopped.
QString rowRefusal(const QString& table, qsizetype row, const SqlError& error);

}  // namespace BackupDocument
