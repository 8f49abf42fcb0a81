#pragma once

#include "platform/file_write.h"
#include "utils/user_error.h"

#include <QMutex>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

// A failure to read or write the preferences file, as a sentence shown as it is, with the
// cause of a write that failed (none for a file that could not be read) and what keeps the
// file from being read or written, when that was found.
class StorageError : public WholeSentenceError {
public:
    explicit StorageError(QString message, std::optional<FileWrite::Cause> cause = std::nullopt,
                          WriteAccess::Finding finding = {})
        : WholeSentenceError(std::move(message)), m_cause(cause), m_finding(std::move(finding)) {}
    std::optional<FileWrite::Cause> cause() const { return m_cause; }
    const WriteAccess::Finding& finding() const { return m_finding; }

private:
    std::optional<FileWrite::Cause> m_cause;
    WriteAccess::Finding m_finding;
};

// The app's persistent key-value store: text and boolean values by key, kept as one JSON
// object in "preferences.json" inside the folder given at construction. The file is read
// on first use and then held in memory; every write goes through to disk at once,
// atomically (the file on disk is always either the old or the new document).
//
// A file that cannot be parsed, or is nested deeper than InputLimits::maxJsonDepth, is
// moved aside as "preferences.json.unreadable" and the store starts empty, so one
// damaged file never stops the app. A file that cannot be read
// at all throws StorageError and nothing is kept: the next call tries again. A failed
// write throws StorageError ("… so the settings were not saved …") and leaves the store,
// in memory and on disk, as it was before the write.
//
// Values of other JSON types found in the file are kept as they are on rewrite; each
// getter gives none for a value of another type.
class StorageService {
public:
    static constexpr const char* fileName = "preferences.json";
    static constexpr const char* unreadableSuffix = ".unreadable";
    // How a failure names the file and its folder.
    static WriteAccess::Naming naming();

    explicit StorageService(QString folder);

    QString filePath() const;

    std::optional<QString> getString(const QString& key);
    void saveString(const QString& key, const QString& value);
    std::optional<bool> getBool(const QString& key);
    // The value under key as JSON text, whatever its type; none when missing or null.
    std::optional<QString> getEncoded(const QString& key);
    void saveBool(const QString& key, bool value);
    // Removing a missing key does nothing.
    void remove(const QString& key);

private:
    using Json = nlohmann::ordered_json;

    const Json* find(const QString& key);
    void store(const QString& key, Json value);
    // Loads the file when not yet loaded; the caller holds m_mutex.
    Json& values();
    void writeFile(const Json& doc) const;

    QString m_folder;
    QMutex m_mutex;
    std::optional<Json> m_values;
};
