/*
 * Keeps small values as text in the key/value table meta, on the connection the caller passes in,
 * so reads and writes join its open transaction. The typed readers go through getMeta and fall
 * back to zero or an empty container when the row is missing or holds another kind of value.
 */
#include "data/db/app_database.h"

#include "utils/json_read.h"

std::optional<QString> AppDatabase::getMeta(Executor& ex, const QString& key) {
    const SqlValue v = ex.scalar(QStringLiteral("SELECT value FROM meta WHERE key = ? LIMIT 1"), {key});
    if (v.isNull()) return std::nullopt;
    return v.toText();
}

void AppDatabase::setMeta(Executor& ex, const QString& key, const QString& value) {
    ex.execute(QStringLiteral("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)"), {key, value});
}

qint64 AppDatabase::getMetaInt(Executor& ex, const QString& key) {
    const std::optional<QString> text = getMeta(ex, key);
    if (!text) return 0;
    bool ok = false;
    // The whole text must be a base 10 number: "42" gives 42, "42x" gives 0, the same as a missing
    // key.
    const qint64 value = text->toLongLong(&ok, 10);
    return ok ? value : 0;
}

nlohmann::ordered_json AppDatabase::getMetaJson(Executor& ex, const QString& key) {
    nlohmann::ordered_json value = JsonRead::decode(getMeta(ex, key).value_or(QString()));
    return value.is_object() ? value : nlohmann::ordered_json::object();
}

nlohmann::ordered_json AppDatabase::getMetaList(Executor& ex, const QString& key) {
    nlohmann::ordered_json value = JsonRead::decode(getMeta(ex, key).value_or(QString()));
    return value.is_array() ? value : nlohmann::ordered_json::array();
}

void AppDatabase::removeMeta(Executor& ex, const QString& key) {
    ex.execute(QStringLiteral("DELETE FROM meta WHERE key = ?"), {key});
}

// An empty text prefix equals substr(key, 1, 0) of every text key, so it removes them all.
void AppDatabase::removeMetaWithPrefix(Executor& ex, const QString& prefix) {
    // A literal, case-sensitive prefix: LIKE would read "_" as a wildcard.
    ex.execute(QStringLiteral("DELETE FROM meta WHERE substr(key, 1, length(?1)) = ?1"), {prefix});
}
