/*
 * Holds the preferences file as one JSON object in memory, loaded by values() on first use. The
 * public getters and writers take the mutex before they touch that object; find(), values() and
 * writeFile() take no lock themselves, because a QMutex is not recursive and locking again would
 * hang. Both save methods go through store(), which, like remove(), changes memory first, rewrites
 * the whole file and rolls the change back when an exception comes out of the write.
 */
#include "net/storage_service.h"

#include "platform/file_write.h"
#include "utils/json_read.h"

#include <QDebug>
#include <QDir>
#include <QFile>

StorageService::StorageService(QString folder) : m_folder(std::move(folder)) {}

QString StorageService::filePath() const { return QDir(m_folder).filePath(QString::fromLatin1(fileName)); }

WriteAccess::Naming StorageService::naming() {
    return {QStringLiteral("the settings file"), QStringLiteral("zarvel's data folder")};
}

std::optional<QString> StorageService::getString(const QString& key) {
    QMutexLocker lock(&m_mutex);
    const Json* value = find(key);
    if (!value || !value->is_string()) return std::nullopt;
    return QString::fromStdString(value->get_ref<const std::string&>());
}

void StorageService::saveString(const QString& key, const QString& value) { store(key, value.toStdString()); }

std::optional<bool> StorageService::getBool(const QString& key) {
    QMutexLocker lock(&m_mutex);
    const Json* value = find(key);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

void StorageService::saveBool(const QString& key, bool value) { store(key, value); }

std::optional<QString> StorageService::getEncoded(const QString& key) {
    QMutexLocker lock(&m_mutex);
    const Json* value = find(key);
    if (!value || value->is_null()) return std::nullopt;
    // Gives compact JSON, so a stored text comes back with its quotes. The replace handler puts
    // U+FFFD for invalid UTF-8, where the default handler would throw.
    return QString::fromStdString(value->dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Writes change the document in place and undo the change when the file cannot be
// written, so memory always matches disk without copying the whole document.

void StorageService::remove(const QString& key) {
    QMutexLocker lock(&m_mutex);
    Json& doc = values();
    const std::string k = key.toStdString();
    const auto it = doc.find(k);
    if (it == doc.end()) return;
    // Taken out before the erase, which destroys the element; the rollback needs the value.
    Json previous = std::move(*it);
    doc.erase(k);
    try {
        writeFile(doc);
    } catch (...) {
        doc[k] = std::move(previous);  // back, though now last in key order
        throw;
    }
}

const StorageService::Json* StorageService::find(const QString& key) {
    const Json& doc = values();
    const auto it = doc.find(key.toStdString());
    return it == doc.end() ? nullptr : &*it;
}

void StorageService::store(const QString& key, Json value) {
    QMutexLocker lock(&m_mutex);
    Json& doc = values();
    const std::string k = key.toStdString();
    const auto it = doc.find(k);
    if (it == doc.end()) {
        doc[k] = std::move(value);
        try {
            writeFile(doc);
        } catch (...) {
            doc.erase(k);
            throw;
        }
        return;
    }
    // Saving an unchanged value costs no disk write.
    if (*it == value) return;  // already on disk
    std::swap(*it, value);     // value now holds the previous one
    try {
        writeFile(doc);
    } catch (...) {
        // The key still exists here, so the old value returns to its old place in key order.
        doc[k] = std::move(value);
        throw;
    }
}

// Sets m_values only once loading has succeeded, so after a throw the next call reads the file
// again. A missing file counts as success and gives an empty object.
StorageService::Json& StorageService::values() {
    if (m_values) return *m_values;
    const QString path = filePath();
    QFile file(path);
    if (!file.exists()) return m_values.emplace(Json::object());
    // Builds the error for the caller to throw. It runs while the file object still holds the
    // error text that goes into the log.
    const auto fail = [&] {
        qWarning().noquote() << QStringLiteral("Reading %1 failed: %2").arg(QDir::toNativeSeparators(path), file.errorString());
        // A folder in its place, or a file of another user's, is named; a file that is only
        // read-only reads well, so that is no cause here.
        const WriteAccess::Finding found = WriteAccess::ofFile(path);
        if (found.asked() && (found.problem == WriteAccess::Problem::folderAtFile ||
                            found.problem == WriteAccess::Problem::otherOwner))
            return StorageError(WriteAccess::sentence(found, naming(), QStringLiteral("nothing was changed"),
                                                      QStringLiteral("try again")),
                                std::nullopt, found);
        return StorageError(QStringLiteral("The settings file could not be read, so nothing was changed. Check that "
                                           "%1 in zarvel's data folder is a file you may read, then try again.")
                                .arg(QString::fromLatin1(fileName)));
    };
    if (!file.open(QIODevice::ReadOnly)) throw fail();
    const QByteArray bytes = file.readAll();
    // readAll() reports no failure itself and may return only part of the file. Without this check
    // a cut-off text would be taken for a damaged file and moved aside.
    if (file.error() != QFileDevice::NoError) throw fail();
    file.close();

    Json doc = JsonRead::decodeUtf8(bytes);
    if (!doc.is_object()) {
        // Keep the damaged file for inspection and start afresh; the next write replaces it.
        const QString aside = path + QLatin1String(unreadableSuffix);
        // QFile::rename does not overwrite, so an earlier set-aside file has to go first; only the
        // latest damaged one is kept. If the rename fails, a copy is tried and the original stays
        // in place.
        QFile::remove(aside);
        if (!QFile::rename(path, aside)) QFile::copy(path, aside);
        doc = Json::object();
    }
    return m_values.emplace(std::move(doc));
}

void StorageService::writeFile(const Json& doc) const {
    const std::string text = doc.dump(2, ' ', false, Json::error_handler_t::replace) + '\n';
    try {
        FileWrite::bytes(filePath(), QByteArray::fromStdString(text),
                         {.what = QStringLiteral("the settings"), .plural = true, .own = naming()}, {.makeFolder = true});
    } catch (const FileWriteError& e) {
        // Rewrapped so that callers have one error type to catch for reading and writing.
        throw StorageError(e.message(), e.cause(), e.finding());
    }
}
