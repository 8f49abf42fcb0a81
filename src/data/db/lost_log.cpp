#include "data/db/lost_log.h"

#include "data/db/executor.h"
#include "data/db/log_vfs.h"
#include "utils/user_error.h"

#include <QByteArray>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QString kLog = QStringLiteral("-wal");
const QString kShm = QStringLiteral("-shm");
// The copy being made, renamed to the log's path once it is whole.
const QString kCopy = QStringLiteral("-wal.copy");
// Where a file that is not the shop's log is moved from the log's path; SQLite never reads it.
const QString kAside = QStringLiteral("-wal.aside");

// The formats below are SQLite's: the log's header and frame headers hold big-endian numbers;
// the shared memory file (the wal-index) holds two copies of its header in the machine's order.
constexpr int kLogHeaderSize = 32;
constexpr int kFrameHeaderSize = 24;
constexpr int kIndexHeaderSize = 48;
constexpr quint32 kIndexVersion = 3007000;

quint32 bigEndian(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]);
}

quint32 native(const char* p) {
    quint32 value = 0;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// What the shared memory file says of the log the last connection wrote.
struct IndexHeader {
    quint32 frames = 0;   // the last frame of a committed transaction (mxFrame)
    qint64 pageSize = 0;
    quint32 lastChecksum[2] = {0, 0};  // that frame's checksum
    QByteArray salts;     // the log header's salts, as its bytes
};

// The header of the wal-index at `shmPath`, when it is there, whole and initialised; none
// when nothing can be told from it (no file, a header being written, another version).
std::optional<IndexHeader> indexHeader(const QString& shmPath) {
    QFile file(shmPath);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.read(2 * kIndexHeaderSize);
    if (bytes.size() < 2 * kIndexHeaderSize) return std::nullopt;
    const char* h = bytes.constData();
    if (std::memcmp(h, h + kIndexHeaderSize, kIndexHeaderSize) != 0) return std::nullopt;
    if (native(h) != kIndexVersion || h[12] == 0) return std::nullopt;
    // Its checksum over everything before it, in the machine's byte order.
    quint32 s1 = 0, s2 = 0;
    for (int i = 0; i < 40; i += 8) {
        s1 += native(h + i) + s2;
        s2 += native(h + i + 4) + s1;
    }
    if (s1 != native(h + 40) || s2 != native(h + 44)) return std::nullopt;
    quint16 page = 0;
    std::memcpy(&page, h + 14, sizeof page);
    IndexHeader header;
    header.frames = native(h + 16);
    header.pageSize = (page & 0xfe00) + (qint64(page & 0x0001) << 16);
    header.lastChecksum[0] = native(h + 24);
    header.lastChecksum[1] = native(h + 28);
    header.salts = bytes.mid(32, 8);
    return header;
}

// Whether the file at `logPath` may stay as the log the header describes: its salts, and the
// frame the header names last, with that frame's checksum (a log that went on past that
// frame, its last commit written but the header not yet, still counts); or too short for
// SQLite to read anything from it.
bool continuesLog(const IndexHeader& header, const QString& logPath) {
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = file.read(kLogHeaderSize);
    if (head.size() < kLogHeaderSize) return true;  // SQLite reads nothing from it: it may stay
    if (head.mid(16, 8) != header.salts) return false;
    if (header.frames == 0) return true;
    if (header.pageSize <= 0 ||
        !file.seek(kLogHeaderSize + qint64(header.frames - 1) * (header.pageSize + kFrameHeaderSize)))
        return false;
    const QByteArray frame = file.read(kFrameHeaderSize);
    return frame.size() == kFrameHeaderSize && frame.mid(8, 8) == header.salts &&
           bigEndian(frame.constData() + 16) == header.lastChecksum[0] &&
           bigEndian(frame.constData() + 20) == header.lastChecksum[1];
}

// Whether another process has the shared memory file open: SQLite holds a read lock on its
// byte 128 while it does, and then the index there is live and SQLite reads no log anew.
bool sharedMemoryInUse(const QString& shmPath) {
#ifdef Q_OS_WIN
    Q_UNUSED(shmPath);
    return false;
#else
    const int fd = ::open(QFile::encodeName(shmPath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 128;
    lock.l_len = 1;
    const bool held = ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
#endif
}

#ifndef Q_OS_WIN

constexpr sqlite3_int64 kChunk = 1024 * 1024;

[[noreturn]] void failed(const char* step, const QByteArray& path, int code) {
    throw LostLog::Failure(std::string(step) + " " + path.toStdString() + " failed: " + std::strerror(code), code);
}

void renameFile(const QByteArray& from, const QByteArray& to) {
    noteFileCall(FileCall::rename, to.constData());
    if (::rename(from.constData(), to.constData()) != 0) failed("renaming to", to, errno);
}

// The folder's entries on the disk, after a rename in it.
void syncFolder(const QByteArray& folder) {
    noteFileCall(FileCall::syncFolder, folder.constData());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) failed("opening the folder", folder, errno);
    int r;
    do {
        r = ::fsync(fd);
    } while (r != 0 && errno == EINTR);
    const int code = errno;
    ::close(fd);
    if (r != 0 && code != EINVAL) failed("syncing the folder", folder, code);
}

bool writeAll(int fd, const char* data, sqlite3_int64 n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, size_t(n));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= w;
    }
    return true;
}

// Copies the whole of the open log to `copy`, synced; on a failure the copy goes.
void copyLog(sqlite3_file* log, const QByteArray& copy, mode_t mode) {
    sqlite3_int64 size = 0;
    if (log->pMethods->xFileSize(log, &size) != SQLITE_OK)
        throw LostLog::Failure("the size of the lost log could not be read", 0);
    noteFileCall(FileCall::create, copy.constData());
    const int fd = ::open(copy.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) failed("creating", copy, errno);
    const auto drop = [&](const char* step, int code) {
        ::close(fd);
        noteFileCall(FileCall::remove, copy.constData());
        ::unlink(copy.constData());
        if (code == 0) throw LostLog::Failure(std::string(step) + " failed", 0);
        failed(step, copy, code);
    };
    QByteArray buffer(int(std::min(size, kChunk)), Qt::Uninitialized);
    for (sqlite3_int64 at = 0; at < size; at += kChunk) {
        const int n = int(std::min(kChunk, size - at));
        if (log->pMethods->xRead(log, buffer.data(), n, at) != SQLITE_OK) drop("reading the lost log", 0);
        noteFileCall(FileCall::write, copy.constData());
        if (!writeAll(fd, buffer.constData(), n)) drop("writing", errno);
    }
    noteFileCall(FileCall::sync, copy.constData());
    int r;
    do {
        r = ::fsync(fd);
    } while (r != 0 && errno == EINTR);
    if (r != 0) drop("syncing", errno);
    if (::close(fd) != 0) {
        const int code = errno;
        noteFileCall(FileCall::remove, copy.constData());
        ::unlink(copy.constData());
        failed("closing", copy, code);
    }
}

#endif

}  // namespace

void LostLog::putBack(Executor& ex) {
#ifdef Q_OS_WIN
    Q_UNUSED(ex);
    // A log the app holds open cannot be deleted or replaced there.
    throw Failure("taking back a lost log is not done on Windows", 0);
#else
    sqlite3_file* log = nullptr;
    if (sqlite3_file_control(ex.handle(), "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK || !log ||
        !log->pMethods)
        throw Failure("the connection holds no log", 0);
    const QString dbPath = ex.path();
    const QByteArray logPath = QFile::encodeName(dbPath + kLog);
    const QByteArray folder = QFile::encodeName(QFileInfo(dbPath).absolutePath());
    struct stat found {};
    if (::lstat(logPath.constData(), &found) == 0) {
        renameFile(logPath, QFile::encodeName(dbPath + kAside));
        syncFolder(folder);
    }
    struct stat shop {};
    const mode_t mode = ::stat(QFile::encodeName(dbPath).constData(), &shop) == 0 ? shop.st_mode & 0777 : 0600;
    const QByteArray copy = QFile::encodeName(dbPath + kCopy);
    copyLog(log, copy, mode);
    try {
        renameFile(copy, logPath);
    } catch (...) {
        noteFileCall(FileCall::remove, copy.constData());
        ::unlink(copy.constData());
        throw;
    }
    syncFolder(folder);
#endif
}

void LostLog::settleBeforeOpen(const QString& dbPath) {
    if (QFileInfo::exists(dbPath + kCopy)) QFile::remove(dbPath + kCopy);  // cut short before it was whole
    const QString log = dbPath + kLog;
    if (!QFileInfo(log).isFile()) return;
    if (sharedMemoryInUse(dbPath + kShm)) return;
    const std::optional<IndexHeader> header = indexHeader(dbPath + kShm);
    if (!header || continuesLog(*header, log)) return;
    const QString aside = dbPath + kAside;
    if ((QFileInfo::exists(aside) && !QFile::remove(aside)) || !QFile::rename(log, aside))
        throw UserError(QStringLiteral("zarvel could not move aside %1, a file another program put in place of the "
                                       "shop's log. Move it out of the shop's folder, then start zarvel again.")
                            .arg(QDir::toNativeSeparators(log)));
#ifndef Q_OS_WIN
    // On the disk before SQLite opens the shop and writes a log of its own: a power cut never
    // brings the other file back at the log's path.
    try {
        syncFolder(QFile::encodeName(QFileInfo(dbPath).absolutePath()));
    } catch (const std::exception& e) {
        qWarning("%s", e.what());
        throw UserError(QStringLiteral("zarvel moved aside %1, a file another program put in place of the shop's log, "
                                       "but the disk did not confirm the move. Check the disk, then start zarvel again.")
                            .arg(QDir::toNativeSeparators(log)));
    }
#endif
    qWarning("%s does not continue the log of the shop file: another program put it there. It is moved to %s, "
             "which SQLite never reads.",
             qUtf8Printable(QDir::toNativeSeparators(log)), qUtf8Printable(QDir::toNativeSeparators(aside)));
}
