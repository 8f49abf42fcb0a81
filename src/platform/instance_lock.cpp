#include "platform/instance_lock.h"

#include "platform/disk_space.h"
#include "platform/write_access.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>
#include <cerrno>
#include <optional>

#ifdef Q_OS_LINUX
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

namespace {

// Whether a running process holds the system's lock on the file at `path` (the lock a live
// holder keeps on its lock file), as Linux lists them in /proc/locks; none where the system
// does not say.
std::optional<bool> heldByAProcess(const QString& path) {
#ifdef Q_OS_LINUX
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
    // "1: FLOCK  ADVISORY  WRITE 1234 00:1b:255410 0 EOF": the device's major and minor number in
    // hexadecimal, and the inode.
    const QByteArray file = QByteArray::number(major(st.st_dev), 16).rightJustified(2, '0') + ':' +
                            QByteArray::number(minor(st.st_dev), 16).rightJustified(2, '0') + ':' +
                            QByteArray::number(qulonglong(st.st_ino));
    // Read to the end line by line: a file of /proc tells no size.
    for (QByteArray line = locks.readLine(); !line.isEmpty(); line = locks.readLine())
        if (line.simplified().split(' ').contains(file)) return true;
    return false;
#else
    Q_UNUSED(path);
    return std::nullopt;
#endif
}

}  // namespace

InstanceLock::InstanceLock(const QString& folder)
    : m_path(QDir(folder).filePath(QString::fromLatin1(fileName))), m_lock(std::make_unique<QLockFile>(m_path)) {
    // Held for as long as the app runs: never stale by age, only when its holder is gone.
    m_lock->setStaleLockTime(0);
}

InstanceLock::~InstanceLock() = default;

void InstanceLock::acquire() {
    if (m_lock->isLocked()) return;
    errno = 0;
    if (m_lock->tryLock(0)) return;
    const int systemError = errno;  // QLockFile names no cause of a file it could not write
    const WriteAccess::Naming naming{QStringLiteral("zarvel's lock file"), QStringLiteral("zarvel's data folder"), true};
    const auto refuse = [&naming](const WriteAccess::Finding& found) {
        throw UserError(WriteAccess::sentence(found, naming, QStringLiteral("zarvel cannot open the shop"),
                                              QStringLiteral("start zarvel again")));
    };
    if (m_lock->error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host, app;
        const bool known = m_lock->getLockInfo(&pid, &host, &app);
        const std::optional<bool> held = heldByAProcess(m_path);
        // Empty or unreadable (cut short by a power cut): nobody can be shown as its holder.
        // Removal takes the file's own lock first, so a live holder keeps it.
        if (!known && held != true && m_lock->removeStaleLockFile() && m_lock->tryLock(0)) return;
        // A lock no process holds that could not be taken over: what stands at its path (a folder,
        // another user's file, a read-only file) or the folder that keeps it from being removed is
        // named, not a copy of the app that is not there. (A holder on another computer that shares
        // the folder holds no lock this one lists.)
        const bool here = !known || host.isEmpty() || host == QSysInfo::machineHostName();
        if (const WriteAccess::Finding found = WriteAccess::ofFile(m_path);
            found && (found.asked() ? held != true : held == false && here))
            refuse(found);
        if (known)
            throw ShopInUse(QStringLiteral("The lock %1 is held by %2, process %3 on %4.")
                                .arg(QDir::toNativeSeparators(m_path), app.isEmpty() ? QStringLiteral("an app") : app)
                                .arg(pid)
                                .arg(host.isEmpty() ? QStringLiteral("this computer") : host));
        throw ShopInUse(QStringLiteral("The lock %1 is held by another process.").arg(QDir::toNativeSeparators(m_path)));
    }
    const QString folder = QDir::toNativeSeparators(QFileInfo(m_path).absolutePath());
    if (DiskSpace::full(m_path, systemError))
        throw UserError(DiskSpace::cannotStart(QStringLiteral("write to its data folder %1").arg(folder)));
    if (const WriteAccess::Finding found = WriteAccess::ofFile(m_path, systemError)) refuse(found);
    throw UserError(QStringLiteral("zarvel cannot write to its data folder %1. Check that the folder is not read-only "
                                   "and that this user may write to it.")
                        .arg(folder));
}
