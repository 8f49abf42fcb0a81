#pragma once

#include "platform/write_access.h"
#include "utils/user_error.h"

#include <QString>
#include <optional>

struct sqlite3;

// What keeps this user from writing the shop at `path`: its folder, or what stands at the path
// of the shop file or of one of its companions (a folder, another user's file, a read-only
// file), with the words that name it ("the shop's write-ahead log"); none when nothing can be
// named.
struct ShopFileProblem {
    WriteAccess::Finding finding;
    WriteAccess::Naming naming;
};
std::optional<ShopFileProblem> unwritableShopFile(const QString& path);

// A failure reported by SQLite: its (extended) result code, its message, the statement and
// the system's error number behind an I/O failure. A person reads what they mean for them
// (words()); the rest is the detail (what()) that goes to the log.
class SqlError : public KnownFault {
public:
    SqlError(int code, const QString& message, const QString& sql = {}, int systemError = 0);
    // The connection's last failure, with the system's error number of its I/O and the path of
    // its shop file (a refused write names the file at fault).
    static SqlError last(sqlite3* db, const QString& sql = {});
    // A commit refused because another program deleted, moved or replaced the write-ahead log
    // it would have gone to (SQLITE_READONLY_DBMOVED, as for a moved shop file).
    static SqlError logGone(const QString& sql = {});
    // The same refusal once keeping what the log held has failed too, with the system's error
    // number of that failure (0 when it gave none): nothing is kept yet.
    static SqlError logNotKept(int systemError, const QString& sql = {});

    int code() const { return m_code; }
    const QString& message() const { return m_message; }
    const QString& sql() const { return m_sql; }
    int systemError() const { return m_systemError; }
    // The disk is full: SQLite says so, or the system's error behind its I/O failure does
    // (no space left, a quota, a file-size limit: a shared memory file or a log that could
    // not grow reads as an I/O error).
    bool diskFull() const;
    Words words() const override;

private:
    // The words of a write or open refused because of what stands at the shop's paths.
    std::optional<Words> namedFile() const;

    int m_code;
    QString m_message;
    QString m_sql;
    int m_systemError;
    bool m_logGone = false;
    bool m_logNotKept = false;
    QString m_file;  // the connection's main file, where known
};
