#include "platform/file_write.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>
#include <cerrno>
#include <optional>
#include <zlib.h>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

using FileWrite::Cause;

// Pieces gathered before they go to the disk: few system calls, little memory.
constexpr qint64 kChunk = 256 * 1024;
constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

int lastSystemError() {
#ifdef Q_OS_WIN
    return int(::GetLastError());
#else
    return errno;
#endif
}

void clearSystemError() {
#ifdef Q_OS_WIN
    ::SetLastError(0);
#else
    errno = 0;
#endif
}

// The step that failed and what the system said, for the log and the sentence.
struct WriteFailure {
    const char* step;
    int code;
    QString detail;
    Cause cause;
};

WriteFailure failureNow(const char* step, const QString& qtText) {
    const int code = lastSystemError();
    return {step, code, qtText, FileWrite::causeOf(code, qtText)};
}

[[noreturn]] void throwFailure(const QString& path, const WriteFailure& failure, const FileSaving& saving) {
    qWarning().noquote() << QStringLiteral("Writing %1 failed (%2): %3 [system error %4]")
                                .arg(QDir::toNativeSeparators(path), QString::fromLatin1(failure.step),
                                     failure.detail.isEmpty() ? QStringLiteral("no detail") : failure.detail)
                                .arg(failure.code);
    // What keeps the file from being written, looked at where the disk named no cause of its own
    // that says more (a full disk; a file to copy that could not be read).
    WriteAccess::Finding finding;
    if (failure.cause != Cause::full && failure.cause != Cause::unreadable) finding = WriteAccess::ofFile(path, failure.code);
    throw FileWriteError(failure.cause, saving, finding);
}

// Flushes the file's bytes to the disk itself.
bool syncToDisk(QFileDevice& file) {
    const int fd = file.handle();
    if (fd < 0) return false;
#ifdef Q_OS_WIN
    return ::_commit(fd) == 0;
#else
    int r;
    do {
        r = ::fsync(fd);
    } while (r != 0 && errno == EINTR);
    return r == 0;
#endif
}

// After a rename, the folder's entry on the disk too; a failure here leaves the new file in
// place, so it is only logged.
void syncFolder(const QString& path) {
#ifndef Q_OS_WIN
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    if (::fsync(fd) != 0 && errno != EINVAL)
        qWarning().noquote() << QStringLiteral("The folder of %1 could not be synced to the disk: %2")
                                    .arg(QDir::toNativeSeparators(path), qt_error_string(errno));
    ::close(fd);
#else
    Q_UNUSED(path);
#endif
}

// The device a writer fills: pieces are gathered to kChunk and written through to the open
// save file, each write checked to its last byte; the first failure is kept and every later
// write refused, so a writer that ignores a failed write still fails the whole file.
class CheckedSink : public QIODevice {
public:
    explicit CheckedSink(QSaveFile& file) : m_file(file) {
        m_buffer.reserve(kChunk);
        QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return true; }

    const std::optional<WriteFailure>& failure() const { return m_failure; }
    qint64 written() const { return m_size; }
    quint32 crc() const { return m_crc; }

    // Writes what is gathered; false on a failure.
    bool drain() {
        if (m_failure) return false;
        const bool ok = put(m_buffer.constData(), m_buffer.size());
        m_buffer.resize(0);
        return ok;
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 n) override {
        if (m_failure) return -1;
        if (m_buffer.size() + n > kChunk && !drain()) return -1;
        if (n >= kChunk) return put(data, n) ? n : -1;
        m_buffer.append(data, n);
        return n;
    }

private:
    bool put(const char* data, qint64 n) {
        m_crc = quint32(::crc32_z(m_crc, reinterpret_cast<const Bytef*>(data), size_t(n)));
        m_size += n;
        while (n > 0) {
            clearSystemError();
            const qint64 w = m_file.write(data, n);
            if (w <= 0) {
                m_failure = failureNow("write", m_file.errorString());
                setErrorString(m_file.errorString());
                return false;
            }
            data += w;
            n -= w;
        }
        return true;
    }

    QSaveFile& m_file;
    QByteArray m_buffer;
    std::optional<WriteFailure> m_failure;
    qint64 m_size = 0;
    quint32 m_crc = quint32(::crc32_z(0, nullptr, 0));
};

// Whether the file at path holds exactly `size` bytes whose CRC-32 is `crc`.
bool fileHolds(const QString& path, qint64 size, quint32 crc) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly) || in.size() != size) return false;
    quint32 sum = quint32(::crc32_z(0, nullptr, 0));
    QByteArray piece(int(kChunk), Qt::Uninitialized);
    qint64 total = 0;
    for (qint64 n; (n = in.read(piece.data(), kChunk)) > 0; total += n)
        sum = quint32(::crc32_z(sum, reinterpret_cast<const Bytef*>(piece.constData()), size_t(n)));
    return in.error() == QFileDevice::NoError && total == size && sum == crc;
}

void makeFolderOf(const QString& path, const FileSaving& saving) {
    const QString folder = QFileInfo(path).absolutePath();
    if (QFileInfo(folder).isDir()) return;
    clearSystemError();
    if (!QDir().mkpath(folder)) throwFailure(path, failureNow("make the folder", QString()), saving);
}

// The one write: `fill` puts the bytes into the sink; everything around it is checked here.
void writeWhole(const QString& path, const FileSaving& saving, const FileWrite::Options& options,
                const std::function<void(QIODevice&)>& fill) {
    // A file of zarvel's own that its owner made read-only (or its folder) stays as it is, also
    // for a user who could override that (root), as the shop file does.
    if (!saving.own.thing.isEmpty())
        if (const WriteAccess::Finding found = WriteAccess::ofFile(path))
            throwFailure(path, {"check before writing", 0, WriteAccess::cause(found, saving.own), Cause::refused}, saving);
    if (options.makeFolder) makeFolderOf(path, saving);
    if (options.ownerOnly && QFileInfo(path).isSymLink()) QFile::remove(path);
    QSaveFile out(path);
    clearSystemError();
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throwFailure(path, failureNow("open", out.errorString()), saving);
    if (options.ownerOnly) out.setPermissions(kOwnerOnly);
    CheckedSink sink(out);
    const auto giveUp = [&](const WriteFailure& failure) {
        out.cancelWriting();
        throwFailure(path, failure, saving);
    };
    try {
        fill(sink);
    } catch (...) {
        if (sink.failure()) giveUp(*sink.failure());
        out.cancelWriting();
        throw;
    }
    if (!sink.drain()) giveUp(*sink.failure());
    clearSystemError();
    if (!out.flush()) giveUp(failureNow("flush", out.errorString()));
    clearSystemError();
    if (!syncToDisk(out)) giveUp(failureNow("sync to the disk", out.errorString()));
    clearSystemError();
    if (!out.commit()) throwFailure(path, failureNow("replace the file", out.errorString()), saving);
    syncFolder(path);
    if (options.ownerOnly) QFile::setPermissions(path, kOwnerOnly);
    if (options.readBack && !fileHolds(path, sink.written(), sink.crc())) {
        QFile::remove(path);
        throwFailure(path, {"read back", 0, QStringLiteral("the file on the disk differs from what was written"), Cause::failed},
                     saving);
    }
}

QString notSaved(const FileSaving& saving) {
    return saving.what + (saving.plural ? QStringLiteral(" were not ") : QStringLiteral(" was not ")) + saving.verb +
           saving.after;
}

}  // namespace

namespace FileWrite {

void bytes(const QString& path, const QByteArray& bytes, const FileSaving& saving, const Options& options) {
    writeWhole(path, saving, options, [&bytes](QIODevice& out) { out.write(bytes); });
}

void stream(const QString& path, const std::function<void(QIODevice&)>& fill, const FileSaving& saving,
            const Options& options) {
    writeWhole(path, saving, options, fill);
}

void copy(const QString& from, const QString& path, const FileSaving& saving, const Options& options) {
    QFile in(from);
    clearSystemError();
    if (!in.open(QIODevice::ReadOnly)) {
        const WriteFailure failure = failureNow("open the file to copy", in.errorString());
        throwFailure(from, {failure.step, failure.code, failure.detail, Cause::unreadable}, saving);
    }
    writeWhole(path, saving, options, [&](QIODevice& out) {
        QByteArray piece(int(kChunk), Qt::Uninitialized);
        for (qint64 n; (n = in.read(piece.data(), kChunk)) > 0;)
            if (out.write(piece.constData(), n) != n) return;  // the sink holds the failure
        if (in.error() != QFileDevice::NoError) {
            const WriteFailure failure = failureNow("read the file to copy", in.errorString());
            throwFailure(from, {failure.step, failure.code, failure.detail, Cause::unreadable}, saving);
        }
    });
}

QString sentence(Cause cause, const FileSaving& saving, const WriteAccess::Finding& finding) {
    // For a file the user chose, what is wrong with the folder they chose is said as before; what
    // stands at the file itself, or a file on the way, is named.
    const bool own = !saving.own.thing.isEmpty();
    const bool named = finding && finding.problem != WriteAccess::Problem::full &&
                       (own || finding.asked() || finding.problem == WriteAccess::Problem::fileAtFolder);
    if (named) {
        const WriteAccess::Naming naming = own ? saving.own : WriteAccess::Naming{QStringLiteral("the file")};
        return WriteAccess::sentence(finding, naming, notSaved(saving), QStringLiteral("try again"));
    }
    switch (cause) {
    case Cause::full:
        return QStringLiteral("The disk is full, so ") + notSaved(saving) +
               QStringLiteral(". Free some space on this computer and try again.");
    case Cause::refused:
        return QStringLiteral("The folder does not let zarvel save files, so ") + notSaved(saving) +
               QStringLiteral(". Check that the disk is not write-protected and that you may save in that folder, then "
                              "try again.");
    case Cause::missing:
        return QStringLiteral("The folder is not there any more, so ") + notSaved(saving) +
               QStringLiteral(". Check that the disk or pen drive is connected and the folder still exists, then try "
                              "again.");
    case Cause::unreadable:
        return QStringLiteral("The file to copy could not be read, so ") + notSaved(saving) +
               QStringLiteral(". Check that it is still there, then try again.");
    case Cause::failed: break;
    }
    return QStringLiteral("The disk could not write the file, so ") + notSaved(saving) +
           QStringLiteral(". Check that the disk or pen drive is still connected, then try again.");
}

Cause causeOf(int code, const QString& errorText) {
#ifdef Q_OS_WIN
    switch (code) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
    case ERROR_NOT_ENOUGH_QUOTA: return Cause::full;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD: return Cause::refused;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_READY: return Cause::missing;
    default: break;
    }
    const int full[] = {ENOSPC, EFBIG};
    const int refused[] = {EACCES, EPERM, EROFS};
#else
    switch (code) {
    case ENOSPC:
    case EFBIG:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return Cause::full;
    case EACCES:
    case EPERM:
    case EROFS: return Cause::refused;
    case ENOENT:
    case ENOTDIR: return Cause::missing;
    default: break;
    }
#ifdef EDQUOT
    const int full[] = {ENOSPC, EFBIG, EDQUOT};
#else
    const int full[] = {ENOSPC, EFBIG};
#endif
    const int refused[] = {EACCES, EPERM, EROFS};
#endif
    // The number may have been overwritten on the way here; Qt's text of it was not.
    if (!errorText.isEmpty()) {
        for (const int c : full)
            if (errorText == qt_error_string(c)) return Cause::full;
        for (const int c : refused)
            if (errorText == qt_error_string(c)) return Cause::refused;
    }
    return Cause::failed;
}

}  // namespace FileWrite
