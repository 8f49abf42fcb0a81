#include "platform/instance_lock.h"

#include "platform/disk_space.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <cerrno>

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
    if (m_lock->error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host, app;
        if (m_lock->getLockInfo(&pid, &host, &app))
            throw ShopInUse(QStringLiteral("The lock %1 is held by %2, process %3 on %4.")
                                .arg(QDir::toNativeSeparators(m_path), app.isEmpty() ? QStringLiteral("an app") : app)
                                .arg(pid)
                                .arg(host.isEmpty() ? QStringLiteral("this computer") : host));
        // Empty or unreadable (cut short by a power cut): nobody can be shown as its holder.
        // Removal takes the file's own lock first, so a live holder keeps it.
        if (m_lock->removeStaleLockFile() && m_lock->tryLock(0)) return;
        throw ShopInUse(QStringLiteral("The lock %1 is held by another process.").arg(QDir::toNativeSeparators(m_path)));
    }
    const QString folder = QDir::toNativeSeparators(QFileInfo(m_path).absolutePath());
    if (DiskSpace::full(m_path, systemError))
        throw UserError(DiskSpace::cannotStart(QStringLiteral("write to its data folder %1").arg(folder)));
    throw UserError(QStringLiteral("zarvel cannot write to its data folder %1. Check that the folder is not read-only "
                                   "and that this user may write to it.")
                        .arg(folder));
}
