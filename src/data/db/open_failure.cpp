/*
 * Sorts a failed open of the shop file into what the user reads and what support needs. The
 * exception's type decides first: a refusal already in words passes through, an SQLite error is
 * sorted by its code, and anything else gets the general sentence. For SQLite errors a full disk
 * is ruled on before the code picks a sentence, since the same I/O codes can stem from either.
 */
#include "data/db/open_failure.h"

#include "data/db/sql_error.h"
#include "platform/disk_space.h"
#include "utils/user_error.h"

#include <QDebug>
#include <QDir>

#include <sqlite3.h>

namespace {

// The low byte of an extended SQLite code is its primary code: 778 (SQLITE_IOERR_WRITE) & 0xff is
// 10, SQLITE_IOERR. The returned text still holds %1, which the caller fills with the path.
QString sentenceFor(int code) {
    switch (code & 0xff) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return QStringLiteral("The shop file %1 is damaged or is not a zarvel shop file. Restore it from a backup, "
                              "or move it out of its folder to start a new shop.");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("The shop file %1 is in use by another program. Close that program, then start zarvel "
                              "again.");
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("zarvel cannot write to the shop file %1. Check that the folder is not read-only and "
                              "that this user may write to it.");
    case SQLITE_CANTOPEN:
        return QStringLiteral("zarvel cannot open the shop file %1. Check that its folder exists and that this user "
                              "may read and write it.");
    case SQLITE_IOERR:
        return QStringLiteral("zarvel could not read or write the shop file %1. Check the disk, then start zarvel "
                              "again.");
    default:
        return QStringLiteral("zarvel could not open the shop file %1. Start zarvel again; if this keeps happening, "
                              "send the details to support.");
    }
}

}  // namespace

OpenFailure describeOpenFailure(const QString& path, const std::exception& error) {
    // Returns before the warning below, so a refusal is not logged here and has an empty detail.
    if (const auto* refusal = dynamic_cast<const UserError*>(&error)) return {refusal->message(), {}};
    const QString native = QDir::toNativeSeparators(path);
    // The whole detail (with the statement) goes to the log; the detail shown for support
    // is SQLite's code and message, never a statement.
    qWarning("The shop file could not be opened: %s", error.what());
    if (const auto* sql = dynamic_cast<const SqlError*>(&error)) {
        QString detail = QStringLiteral("SQLite error %1: %2").arg(sql->code()).arg(sql->message());
        if (sql->systemError() != 0) detail += QStringLiteral(" (system error %1)").arg(sql->systemError());
        // A file that could not grow or be made on a disk with next to nothing left is a
        // full disk, whatever I/O error SQLite names for it.
        const int primary = sql->code() & 0xff;
        // Disk space is asked about only for these two codes, so a damaged or locked file is not
        // put down to a nearly full disk.
        const bool full = sql->diskFull() || ((primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) &&
                                              DiskSpace::full(path, sql->systemError()));
        if (full) return {DiskSpace::cannotStart(QStringLiteral("open the shop file %1").arg(native)), detail};
        return {sentenceFor(sql->code()).arg(native), detail};
    }
    // SQLITE_ERROR has no case of its own in sentenceFor, so it picks the default sentence.
    return {sentenceFor(SQLITE_ERROR).arg(native), QString::fromUtf8(error.what())};
}
