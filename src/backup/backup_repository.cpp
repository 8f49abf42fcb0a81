#include "backup/backup_repository.h"

#include "data/db/app_database.h"
#include "data/db/json_row_insert.h"
#include "data/db/sql_error.h"
#include "data/db/text_search.h"
#include "data/product_images.h"
#include "utils/futures.h"
#include "utils/json_read.h"
#include "utils/user_error.h"

#include <nlohmann/json.hpp>

#include <utility>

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

namespace {

// The rows of one table after another into the shop, each table's in one prepared insert
// while the rows carry the same keys (INSERT OR REPLACE; "sync_" meta keys and elements
// that are not objects are skipped).
class BackupRowFill {
public:
    explicit BackupRowFill(Executor& tx) : m_tx(tx) {}

    void row(const QString& table, qsizetype index, const Json& row) {
        meet(table);
        if (!row.is_object() || BackupDocument::leftOut(table, row)) return;
        try {
            if (!m_insert || !m_insert->sameKeys(row)) {
                std::vector<std::string> keys;
                keys.reserve(row.size());
                for (const auto& [key, value] : row.items()) keys.push_back(key);
                m_insert.reset();
                m_insert.emplace(m_tx, table, std::move(keys));
            }
            m_insert->insert(row);
        } catch (const SqlError& e) {
            throw UserError(BackupDocument::rowRefusal(table, index, e));
        }
    }

    // The same for a row kept on a tape (never one a restore leaves out).
    void row(const QString& table, qsizetype index, const std::vector<std::string>& keys, bool newKeys,
             const std::vector<JsonScalar>& values) {
        meet(table);
        try {
            if (!m_insert || newKeys) {
                m_insert.reset();
                m_insert.emplace(m_tx, table, keys);
            }
            m_insert->insert(values);
        } catch (const SqlError& e) {
            throw UserError(BackupDocument::rowRefusal(table, index, e));
        }
    }

private:
    void meet(const QString& table) {
        if (&table == m_table) return;
        m_insert.reset();
        m_table = &table;
    }

    Executor& m_tx;
    const QString* m_table = nullptr;  // an entry of BackupDocument::tables()
    std::optional<JsonRowInsert> m_insert;
};

// The plain indexes of a fresh file put off over its fill: each index that is not unique
// and that no trigger names is dropped before the rows go in and made again by its own
// statement once they are in, one sort instead of a tree kept up row by row. Unique indexes
// stay, so that a row repeating a key is refused where it stands.
class IndexesAfterFill {
public:
    explicit IndexesAfterFill(Executor& tx) : m_tx(tx) {
        QString triggers;
        for (const Row& row : tx.query(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'trigger' UNION ALL "
                                                      "SELECT sql FROM sqlite_temp_master WHERE type = 'trigger'")))
            triggers += row.valueAt(0).toText() + QLatin1Char('\n');
        for (const Row& row : tx.query(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS "
                                                      "NOT NULL AND sql NOT LIKE 'CREATE UNIQUE %'"))) {
            const QString name = row.valueAt(0).toText();
            if (triggers.contains(name)) continue;
            m_made << row.valueAt(1).toText();
            tx.executeScript(QStringLiteral("DROP INDEX \"%1\"").arg(QString(name).replace(QLatin1Char('"'), QLatin1String("\"\""))));
        }
    }
    // Makes the indexes again.
    void finish() {
        for (const QString& sql : std::exchange(m_made, {})) m_tx.executeScript(sql);
    }

private:
    Executor& m_tx;
    QStringList m_made;
};

// A restore whose document is checked by `checked` (on a pool thread), which gives the
// document's members other than its tables; `fill` then inserts the rows.
QFuture<BackupRepository::Restored> restoreChecked(AppDatabase& db, const ProductImages& images,
                                                   QFuture<std::shared_ptr<const Json>> checked,
                                                   std::function<void(Executor&)> fill,
                                                   BackupRepository::RestoreHooks hooks) {
    return chainOn(&db, checked, [&db, &images, fill, hooks](const std::shared_ptr<const Json>& head) {
        // Queued back to back, so no write comes between reading the counters and
        // replacing the file.
        auto counters = std::make_shared<std::optional<QList<QPair<QString, QString>>>>();
        db.run([counters](Executor& ex) { *counters = BackupRepository::readCounters(ex); });
        return db.recreate([&images, head, fill, hooks, counters](Executor& tx) {
            if (!*counters)
                throw UserError(QStringLiteral("The shop's bill numbers could not be read, so nothing was restored."));
            const ProductImages::Staged staged = images.stage(restorePhotoEntries(*head), hooks.beforePhotoWrite);
            // The whole shop goes in one transaction: a cache that holds it saves writing
            // pages out and back again before the commit.
            const qint64 cache = tx.scalar(QStringLiteral("PRAGMA cache_size")).toInt();
            tx.executeScript(QStringLiteral("PRAGMA cache_size = %1").arg(kRestoreCacheKiB));
            tx.afterCommit([&tx, cache] {
                try {
                    tx.executeScript(QStringLiteral("PRAGMA cache_size = %1").arg(cache));
                } catch (...) {
                }
            });
            try {
                {
                    // The rows go into an empty file in one transaction: the indexes are made
                    // from them at the end, and the search upkeep catches up once, reading
                    // the bills' lines through their index.
                    IndexesAfterFill indexes(tx);
                    DeferredSearch search(tx);
                    fill(tx);
                    indexes.finish();
                    search.finish();
                }
                BackupRepository::carryCounters(tx, **counters);
                images.swapAfterCommit(tx, staged);
                if (hooks.beforeCommit) hooks.beforeCommit(tx);
            } catch (...) {
                images.dropStaged(staged.stamp);
                throw;
            }
            return BackupRepository::Restored{staged.skipped};
        });
    });
}

}  // namespace

void BackupRepository::insertRows(Executor& tx, const Json& doc) {
    const Json& tables = doc.at("tables");
    BackupRowFill fill(tx);
    for (const QString& table : BackupDocument::tables()) {
        const Json& rows = JsonRead::field(tables, table.toStdString());
        if (!rows.is_array()) continue;
        qsizetype index = 0;
        for (const Json& row : rows) fill.row(table, ++index, row);
    }
}

void BackupRepository::insertRows(Executor& tx, const BackupStream& stream, const BackupStream::Outline& checked) {
    BackupRowFill fill(tx);
    if (checked.kept) {
        checked.kept->replay([&](int table, qsizetype index, const std::vector<std::string>& keys, bool newKeys,
                                 const std::vector<JsonScalar>& values) {
            fill.row(BackupDocument::tables().at(table), index, keys, newKeys, values);
        });
        return;
    }
    const auto sink = [&](int table, qsizetype index, Json&& row) { fill.row(BackupDocument::tables().at(table), index, row); };
    if (checked.inOrder) {
        stream.rows(checked, -1, sink);
        return;
    }
    // Parents before their children: a pass over the text for each table.
    for (int t = 0; t < BackupDocument::tables().size(); ++t)
        if (checked.tables->value(BackupDocument::tables().at(t), 0) > 0) stream.rows(checked, t, sink);
}

QFuture<BackupRepository::Restored> BackupRepository::restore(AppDatabase& db, const ProductImages& images,
                                                              std::shared_ptr<const Json> doc, RestoreHooks hooks) {
    QFuture<std::shared_ptr<const Json>> checked = inBackground([doc] {
        BackupDocument::check(*doc);
        return doc;
    });
    return restoreChecked(db, images, checked, [doc](Executor& tx) { insertRows(tx, *doc); }, std::move(hooks));
}

QFuture<BackupRepository::Restored> BackupRepository::restore(AppDatabase& db, const ProductImages& images,
                                                              std::shared_ptr<const BackupStream> stream,
                                                              std::shared_ptr<const BackupStream::Outline> checked,
                                                              RestoreHooks hooks) {
    return restoreChecked(db, images, readyFuture(checked->head),
                          [stream, checked](Executor& tx) { insertRows(tx, *stream, *checked); }, std::move(hooks));
}

QFuture<void> BackupRepository::wipe(AppDatabase& db, const ProductImages& images) {
    return db.recreate([&images](Executor& tx) { images.swapAfterCommit(tx, images.stage({})); });
}
