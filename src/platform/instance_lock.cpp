#include "platform/instance_lock.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

InstanceLock::InstanceLock(const QString& folder)
    : m_path(QDir(folder).filePath(QString::fromLatin1(fileName))), m_lock(std::make_unique<QLockFile>(m_path)) {
    // Held for as long as the app runs: never stale by age, only when its holder is gone.
    m_lock->setStaleLockTime(0);
}

InstanceLock::~InstanceLock() = default;

void InstanceLock::acquire() {
    if (m_lock->isLocked() || m_lock->tryLock(0)) return;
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
    throw UserError(QStringLiteral("zarvel cannot write to its data folder %1. Check that the folder is not read-only "
                                   "and that this user may write to it.")
                        .arg(QDir::toNativeSeparators(QFileInfo(m_path).absolutePath())));
}
