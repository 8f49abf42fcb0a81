#pragma once

#include "platform/write_access.h"
#include "utils/user_error.h"

#include <QByteArray>
#include <QString>
#include <functional>

class QIODevice;

// What a file write saves, as the sentence of its failure names it: "The disk is full, so
// <what> was not saved<after>. Free some space on this computer and try again."
struct FileSaving {
    QString what;                                 // "the backup", "the settings", "Sales-2025-04.csv"
    bool plural = false;                          // "the settings were not saved"
    QString after = {};                           // added after "not saved": " and nothing was changed"
    QString verb = QStringLiteral("saved");  // "the backup was not restored"
    // A file of zarvel's own, named with its path and its folder's name by what keeps it from
    // being written ("the settings file /x/preferences.json is read-only"); empty for a file
    // the user chose, whose folder a failure names only when that is what keeps it.
    WriteAccess::Naming own = {};
};

// Every file the app writes goes through here, whole or not at all: each write, the sync to
// the disk and the replacing rename are checked, and on any failure the temporary file goes,
// a file that was there stays as it was, the detail (path, system error) goes to the log and
// a FileWriteError says in one sentence what was not saved and what to do.
namespace FileWrite {

enum class Cause {
    full,        // no space left, a quota or a file-size limit
    refused,     // no permission, or a read-only disk
    missing,     // the folder is not there (a pen drive taken out, a folder removed)
    failed,      // another error of the disk
    unreadable,  // the file to copy could not be read
};

struct Options {
    // Readable by this user only, the temporary file too; a link at the path is replaced,
    // never written through.
    bool ownerOnly = false;
    // The folder of the file is made, with its parents, when missing.
    bool makeFolder = false;
    // Once in place the file is read back and compared with what was written; a file that
    // differs is removed and the write fails.
    bool readBack = false;
};

// The file at `path` holds `bytes`.
void bytes(const QString& path, const QByteArray& bytes, const FileSaving& saving, const Options& options = {});
// The file at `path` holds what `fill` writes into the device it is given, as it is made
// (for files too large to hold whole). A write the disk refuses fails the device's later
// writes and, whatever fill does with that, the whole write. Any other failure of fill
// passes on unchanged, with nothing written.
void stream(const QString& path, const std::function<void(QIODevice&)>& fill, const FileSaving& saving,
            const Options& options = {});
// The file at `path` holds a copy of the file `from`, read a piece at a time.
void copy(const QString& from, const QString& path, const FileSaving& saving, const Options& options = {});

// The sentence of a failure of this cause; with what keeps the file from being written, when
// that is found, the sentence names it and says what to do about it.
QString sentence(Cause cause, const FileSaving& saving, const WriteAccess::Finding& finding = {});
// The cause of a system error number (errno; on Windows, GetLastError's code), or of Qt's
// text of it when the number is unknown.
Cause causeOf(int code, const QString& errorText = {});

}  // namespace FileWrite

// A file write that failed: its sentence, and its cause (with what keeps the file from being
// written, when that was found) for callers that act on it.
class FileWriteError : public WholeSentenceError {
public:
    FileWriteError(FileWrite::Cause cause, const FileSaving& saving, WriteAccess::Finding finding = {})
        : WholeSentenceError(FileWrite::sentence(cause, saving, finding)), m_cause(cause), m_finding(std::move(finding)) {}
    FileWrite::Cause cause() const { return m_cause; }
    const WriteAccess::Finding& finding() const { return m_finding; }

private:
    FileWrite::Cause m_cause;
    WriteAccess::Finding m_finding;
};
