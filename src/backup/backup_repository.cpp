#include "backup/backup_repository.h"

#include "data/db/app_database.h"
#include "data/models/json_read.h"
#include "data/product_images.h"
#include "utils/futures.h"
#include "utils/user_error.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

namespace {

using Json = nlohmann::ordered_json;

// The page cache of a restore's fill, in KiB as SQLite counts it (negative).
constexpr int kRestoreCacheKiB = -524288;

struct RestoreStatementCloser {
    void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};

// One prepared INSERT OR REPLACE for rows with the same keys in the same order.
class RestoreInsert {
public:
    RestoreInsert(Executor& tx, const QString& table, std::vector<std::string> keys) : m_tx(tx), m_keys(std::move(keys)) {
        QString sql = QStringLiteral("INSERT OR REPLACE INTO \"%1\" (").arg(table);
        QString marks;
        for (size_t i = 0; i < m_keys.size(); ++i) {
            if (i) {
                sql += QLatin1Char(',');
                marks += QLatin1Char(',');
            }
            // Every key is a column of the table (checked); quoted all the same.
            sql += QLatin1Char('"') + QString::fromStdString(m_keys[i]).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
                   QLatin1Char('"');
            marks += QLatin1Char('?');
        }
        m_sql = m_keys.empty() ? QStringLiteral("INSERT OR REPLACE INTO \"%1\" DEFAULT VALUES").arg(table)
                               : sql + QStringLiteral(") VALUES (") + marks + QLatin1Char(')');
        const QByteArray text = m_sql.toUtf8();
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(tx.handle(), text.constData(), int(text.size()), &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            fail();
        }
        m_st.reset(st);
    }

    bool sameKeys(const Json& row) const {
        if (row.size() != m_keys.size()) return false;
        size_t i = 0;
        for (const auto& [key, value] : row.items())
            if (key != m_keys[i++]) return false;
        return true;
    }

    void insert(const Json& row) {
        sqlite3_stmt* st = m_st.get();
        int i = 0;
        for (const auto& [key, v] : row.items()) {
            ++i;
            switch (v.type()) {
            case Json::value_t::boolean: sqlite3_bind_int64(st, i, v.get<bool>() ? 1 : 0); break;
            case Json::value_t::number_integer: sqlite3_bind_int64(st, i, v.get<qint64>()); break;
            case Json::value_t::number_unsigned: sqlite3_bind_int64(st, i, qint64(v.get<std::uint64_t>())); break;
            case Json::value_t::number_float: sqlite3_bind_double(st, i, v.get<double>()); break;
            case Json::value_t::string: {
                const std::string& s = v.get_ref<const std::string&>();
                sqlite3_bind_text(st, i, s.data(), int(s.size()), SQLITE_STATIC);
                break;
            }
            default: sqlite3_bind_null(st, i);
            }
        }
        const int rc = sqlite3_step(st);
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        if (rc != SQLITE_DONE) fail();
    }

private:
    [[noreturn]] void fail() const {
        throw SqlError(sqlite3_extended_errcode(m_tx.handle()), QString::fromUtf8(sqlite3_errmsg(m_tx.handle())), m_sql);
    }

    Executor& m_tx;
    std::vector<std::string> m_keys;
    QString m_sql;
    std::unique_ptr<sqlite3_stmt, RestoreStatementCloser> m_st;
};

qint64 restoreCounterValue(const std::optional<QString>& text) {
    bool ok = false;
    const qint64 n = text ? text->toLongLong(&ok) : 0;
    return ok ? n : 0;
}

QList<QPair<QString, QString>> restorePhotoEntries(const Json& doc) {
    QList<QPair<QString, QString>> entries;
    const Json& images = JsonRead::field(doc, "images");
    if (!images.is_object()) return entries;
    for (const auto& [name, value] : images.items())
        if (value.is_string())
            entries.append({QString::fromStdString(name), QString::fromStdString(value.get_ref<const std::string&>())});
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
        std::optional<RestoreInsert> insert;
        for (const Json& row : rows) {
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
    }
}

QFuture<void> BackupRepository::restore(AppDatabase& db, const ProductImages& images, std::shared_ptr<const Json> doc,
                                        RestoreHooks hooks) {
    return inBackground([doc] { BackupDocument::check(*doc); })
        .then(&db,
              [&db, &images, doc, hooks] {
                  // Queued back to back, so no write comes between reading the counters and
                  // replacing the file.
                  auto counters = std::make_shared<std::optional<QList<QPair<QString, QString>>>>();
                  db.run([counters](Executor& ex) { *counters = readCounters(ex); });
                  return db.recreate([&images, doc, hooks, counters](Executor& tx) {
                      if (!*counters)
                          throw UserError(QStringLiteral("The shop's bill numbers could not be read, so nothing was "
                                                         "restored."));
                      const QString staging = images.stage(restorePhotoEntries(*doc), hooks.beforePhotoWrite);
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
                          if (hooks.beforeCommit) hooks.beforeCommit(tx);
                      } catch (...) {
                          ProductImages::dropStaged(staging);
                          throw;
                      }
                      tx.afterCommit([&images, staging] { images.putStaged(staging); });
                  });
              })
        .unwrap();
}

QFuture<void> BackupRepository::wipe(AppDatabase& db, const ProductImages& images) {
    return db.recreate().then([&images] { images.clear(); });
}
