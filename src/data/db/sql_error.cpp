/*
 * Turns SQLite failures into errors that carry both a technical detail for the log and plain words
 * for the person at the screen. The factories last(), logGone() and logNotKept() fill in the code,
 * the message and the facts that the code alone cannot tell, such as the system's error number,
 * the file's path or the state of the log. words() then picks the explanation by primary result
 * code, after ruling out a full disk. For refused writes and opens it goes through namedFile() to
 * unwritableShopFile(), which looks at the folder and files on disk to name the one at fault.
 */
#include "data/db/sql_error.h"

#include "platform/file_write.h"

#include <QFileInfo>
#include <sqlite3.h>

namespace {

// Builds the log line; the system error and the statement appear only where there is one. Code 778
// with system error 28 on a COMMIT gives "disk I/O error (SQLite error 778, system error 28) in:
// COMMIT".
std::string detail(int code, const QString& message, const QString& sql, int systemError) {
    QString text = QStringLiteral("%1 (SQLite error %2").arg(message).arg(code);
    if (systemError != 0) text += QStringLiteral(", system error %1").arg(systemError);
    text += QLatin1Char(')');
    if (!sql.isEmpty()) text += QStringLiteral(" in: ") + sql;
    return text.toStdString();
}

}  // namespace

// The folder is looked at first, then the shop file, then its companions in the order listed; the
// first finding is returned, so later ones go unreported.
std::optional<ShopFileProblem> unwritableShopFile(const QString& path) {
    // A connection without a main file on disk has no path, and there is nothing to look at.
    if (path.isEmpty()) return std::nullopt;
    const QString folder = QStringLiteral("zarvel's data folder");
    if (const WriteAccess::Finding found = WriteAccess::ofFolder(QFileInfo(path).absolutePath()))
        return ShopFileProblem{found, {folder, folder}};
    const std::pair<QString, QString> files[] = {{QString(), QStringLiteral("the shop file")},
                                                 {QStringLiteral("-wal"), QStringLiteral("the shop's write-ahead log")},
                                                 {QStringLiteral("-shm"), QStringLiteral("the shop's shared-memory file")},
                                                 {QStringLiteral("-journal"), QStringLiteral("the shop's rollback journal")}};
    // The companions carry the shop file's full name plus a suffix, so each path is made by
    // appending to it, not by changing the extension.
    for (const auto& [suffix, thing] : files)
        if (const WriteAccess::Finding found = WriteAccess::ofFile(path + suffix); found.asked())
            return ShopFileProblem{found, {thing, folder}};
    return std::nullopt;
}

// The base class is built before the members, so detail() is given the parameters and not the m_
// fields, which hold nothing yet.
SqlError::SqlError(int code, const QString& message, const QString& sql, int systemError)
    : KnownFault(detail(code, message, sql, systemError)),
      m_code(code),
      m_message(message),
      m_sql(sql),
      m_systemError(systemError) {}

// Must run before anything else uses the connection: SQLite keeps only the latest error, and
// another call can replace the code and message read here.
SqlError SqlError::last(sqlite3* db, const QString& sql) {
    const int code = sqlite3_extended_errcode(db);
    // The low byte of an extended code is its primary code: 1032 (SQLITE_READONLY_DBMOVED) & 0xff
    // is 8, SQLITE_READONLY.
    const int primary = code & 0xff;
    // SQLite keeps the number of the last I/O or open failure only; beside another code it is stale.
    const int systemError = primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN ? sqlite3_system_errno(db) : 0;
    SqlError error(code, QString::fromUtf8(sqlite3_errmsg(db)), sql, systemError);
    if (const char* file = sqlite3_db_filename(db, "main")) error.m_file = QString::fromUtf8(file);
    return error;
}

SqlError SqlError::logGone(const QString& sql) {
    // It shares its code with a moved shop file, so m_logGone is what lets words() tell the two
    // apart.
    SqlError error(SQLITE_READONLY_DBMOVED, QStringLiteral("the write-ahead log was deleted, moved or replaced while open"),
                   sql);
    error.m_logGone = true;
    return error;
}

SqlError SqlError::logNotKept(int systemError, const QString& sql) {
    SqlError error(SQLITE_READONLY_DBMOVED,
                   QStringLiteral("the write-ahead log was deleted, moved or replaced while open, and what it held "
                                  "could not be kept yet"),
                   sql, systemError);
    // Both flags are set, and words() tests m_logNotKept first; otherwise the person would read
    // that the log's content is kept.
    error.m_logGone = true;
    error.m_logNotKept = true;
    return error;
}

bool SqlError::diskFull() const {
    switch (m_code & 0xff) {
    case SQLITE_FULL: return true;
    case SQLITE_IOERR:
    // Zero means that no system error is known, so it is not passed on to be classified.
    case SQLITE_CANTOPEN: return m_systemError != 0 && FileWrite::causeOf(m_systemError) == FileWrite::Cause::full;
    default: return false;
    }
}

// Looks at the disk when the words are asked for, not when the statement failed, so a file put
// right in between is no longer named.
std::optional<KnownFault::Words> SqlError::namedFile() const {
    const auto problem = unwritableShopFile(m_file);
    if (!problem) return std::nullopt;
    return Words{WriteAccess::cause(problem->finding, problem->naming), WriteAccess::remedy(problem->finding, problem->naming)};
}

KnownFault::Words SqlError::words() const {
    const QString checkDetails = QStringLiteral("check the details");
    // Comes before the switch because a full disk can arrive as an I/O or open error, whose own
    // words would send the person to check the connection or the folder.
    if (diskFull()) return {QStringLiteral("the disk is full"), QStringLiteral("free some space on this computer")};
    switch (m_code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return {QStringLiteral("another program has the shop file open"), QStringLiteral("close that program")};
    case SQLITE_READONLY:
        if (m_logNotKept) {
            const QString gone = QStringLiteral("another program deleted or replaced the shop's log file zarvel.db-wal");
            // diskFull() does not cover this case: the code here is a read-only one, and the
            // system error comes from the attempt to keep the log's content.
            if (m_systemError != 0 && FileWrite::causeOf(m_systemError) == FileWrite::Cause::full)
                return {gone + QStringLiteral(" and the disk is too full to keep what it held"),
                        QStringLiteral("free some space on this computer")};
            return {gone + QStringLiteral(" and what it held could not be kept yet"),
                    QStringLiteral("check that the disk is connected and working")};
        }
        if (m_logGone)
            return {QStringLiteral("another program deleted or replaced the shop's log file zarvel.db-wal"), {}, true,
                    QStringLiteral("what it held is kept in the shop file")};
        // Only a moved shop file is left under this code, since both log cases have returned
        // above.
        if (m_code == SQLITE_READONLY_DBMOVED)
            return {QStringLiteral("the shop file was moved or deleted while zarvel was open"),
                    QStringLiteral("put it back where it was")};
        // Other read-only codes are plain refusals to write and share the words of the permission
        // errors.
        [[fallthrough]];
    case SQLITE_PERM:
    case SQLITE_AUTH:
        if (const auto named = namedFile()) return *named;
        return {QStringLiteral("this computer does not let zarvel write to the shop file"),
                QStringLiteral("make sure the shop's folder is not read-only")};
    case SQLITE_IOERR:
        return {QStringLiteral("the disk could not read or write the shop file"),
                QStringLiteral("check that the disk is connected and working")};
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return {QStringLiteral("the shop file is damaged"),
                QStringLiteral("restore your latest backup in More → Backup & restore"), false};
    case SQLITE_CANTOPEN:
        if (const auto named = namedFile()) return *named;
        return {QStringLiteral("zarvel cannot open the shop file"), QStringLiteral("make sure its folder is still there")};
    case SQLITE_NOMEM:
        return {QStringLiteral("this computer ran out of memory"), QStringLiteral("close some other programs")};
    case SQLITE_CONSTRAINT:
        // The outer switch sees the primary code only; the full code tells the constraints apart.
        // A unique violation is 2067, and 2067 & 0xff is 19, SQLITE_CONSTRAINT.
        switch (m_code) {
        case SQLITE_CONSTRAINT_FOREIGNKEY:
            return {QStringLiteral("something this needs was deleted meanwhile, perhaps on another device"),
                    checkDetails};
        case SQLITE_CONSTRAINT_UNIQUE:
        case SQLITE_CONSTRAINT_PRIMARYKEY:
            return {QStringLiteral("another record already has one of these details"), checkDetails};
        default:
            return {QStringLiteral("a detail is missing or not allowed"), checkDetails};
        }
    default:
        return {QStringLiteral("something unexpected went wrong with the shop file"), {}};
    }
}
