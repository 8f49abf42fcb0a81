#include "backup/backup_repository.h"

#include "data/db/app_database.h"
#include "data/db/json_row_insert.h"
#include "data/product_images.h"
#include "utils/futures.h"
#include "utils/json_read.h"
#include "utils/user_error.h"

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

// The page cache of a restore's fill, in KiB as SQLite counts it (negative).
constexpr int kRestoreCacheKiB = -524288;

qint64 restoreCounterValue(const std::optional<QString>& text) {
    bool ok = false;
    const qint64 n = text ? text->toLongLong(&ok) : 0;
    return ok ? n : 0;
}

QList<QPair<QString, QString>> restorePhotoEntries(const Json& doc) {
    QList<QPair<QString, QString>> entries;
    const Json& images = JsonRead::field(doc, "images");
    if (!images.is_object()) return entries;
    // A value that is no text stays empty: staging leaves it out and counts it.
    for (const auto& [name, value] : images.items())
        entries.append({QString::fromStdString(name),
                        value.is_string() ? QString::fromStdString(value.get_ref<const std::string&>()) : QString()});
    return entries;
}

}  // namespace

QByteArray BackupRepository::exportJson(Executor& ex, const ProductImages& images, const BackupHeader& header) {
    return ex.transaction([&](Executor& tx) {
        return BackupDocument::write(tx, header, images.exportPhotos(BackupDocument::photoNames(tx)));
    });
}

void BackupRepository::exportTo(Executor& ex, const ProductImages& images, const BackupHeader& header,
                                QIODevice& device) {
    ex.transaction([&](Executor& tx) {
        BackupDocument::write(tx, header, images.exportPhotos(BackupDocument::photoNames(tx)), device);
    });
}

BackupRepository::Json BackupRepository::exportMap(Executor& ex, const ProductImages& images,
                                                   const BackupHeader& header) {
    const QByteArray text = exportJson(ex, images, header);
    return Json::parse(text.constBegin(), text.constEnd());
}

std::optional<BackupInfo> BackupRepository::inspect(const Json& doc, const QDateTime& now) {
    return BackupDocument::inspect(doc, now);
}

QList<QPair<QString, QString>> BackupRepository::readCounters(Executor& ex) {
    QList<QPair<QString, QString>> out;
    for (const Row& row : ex.query(QStringLiteral("SELECT key, value FROM meta WHERE key LIKE 'bill_seq%' OR key LIKE "
                                                  "'return_seq%' OR key LIKE 'purchase_return_seq%'")))
        out.append({row.value("key").toText(), row.value("value").toText()});
    return out;
}

void BackupRepository::carryCounters(Executor& tx, const QList<QPair<QString, QString>>& old) {
    for (const auto& [key, value] : old) {
        const qint64 before = restoreCounterValue(value);
        if (restoreCounterValue(AppDatabase::getMeta(tx, key)) < before)
            AppDatabase::setMeta(tx, key, QString::number(before));
    }
}

void BackupRepository::insertRows(Executor& tx, const Json& doc) {
    const Json& tables = doc.at("tables");
    for (const QString& table : BackupDocument::tables()) {
        const Json& rows = JsonRead::field(tables, table.toStdString());
        if (!rows.is_array()) continue;
        const bool meta = table == QLatin1String("meta");
        std::optional<JsonRowInsert> insert;
        qsizetype index = 0;
        try {
            for (const Json& row : rows) {
                ++index;
                if (!row.is_object()) continue;
                if (meta && JsonRead::text(JsonRead::field(row, "key")).startsWith(QLatin1String("sync_"))) continue;
                if (!insert || !insert->sameKeys(row)) {
                    std::vector<std::string> keys;
                    keys.reserve(row.size());
                    for (const auto& [key, value] : row.items()) keys.push_back(key);
                    insert.reset();
                    insert.emplace(tx, table, std::move(keys));
                }
                insert->insert(row);
            }
        } catch (const SqlError& e) {
            throw UserError(BackupDocument::rowRefusal(table, index, e));
        }
    }
}

QFuture<BackupRepository::Restored> BackupRepository::restore(AppDatabase& db, const ProductImages& images,
                                                              std::shared_ptr<const Json> doc, RestoreHooks hooks) {
    // chainOn: the check finishes on a pool thread.
    return chainOn(&db, inBackground([doc] { BackupDocument::check(*doc); }),
                   [&db, &images, doc, hooks] {
                       // Queued back to back, so no write comes between reading the counters and
                       // replacing the file.
                       auto counters = std::make_shared<std::optional<QList<QPair<QString, QString>>>>();
                       db.run([counters](Executor& ex) { *counters = readCounters(ex); });
                       return db.recreate([&images, doc, hooks, counters](Executor& tx) {
                           if (!*counters)
                               throw UserError(QStringLiteral(
                                   "The shop's bill numbers could not be read, so nothing was restored."));
                           const ProductImages::Staged staged =
                               images.stage(restorePhotoEntries(*doc), hooks.beforePhotoWrite);
                           // The whole shop goes in one transaction: a cache that holds it saves
                           // writing pages out and back again before the commit.
                           const qint64 cache = tx.scalar(QStringLiteral("PRAGMA cache_size")).toInt();
                           tx.executeScript(QStringLiteral("PRAGMA cache_size = %1").arg(kRestoreCacheKiB));
                           tx.afterCommit([&tx, cache] {
                               try {
                                   tx.executeScript(QStringLiteral("PRAGMA cache_size = %1").arg(cache));
                               } catch (...) {
                               }
                           });
                           try {
                               insertRows(tx, *doc);
                               carryCounters(tx, **counters);
                               images.swapAfterCommit(tx, staged);
                               if (hooks.beforeCommit) hooks.beforeCommit(tx);
                           } catch (...) {
                               images.dropStaged(staged.stamp);
                               throw;
                           }
                           return Restored{staged.skipped};
                       });
                   });
}

QFuture<void> BackupRepository::wipe(AppDatabase& db, const ProductImages& images) {
    return db.recreate([&images](Executor& tx) { images.swapAfterCommit(tx, images.stage({})); });
}
