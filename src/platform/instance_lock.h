#pragma once

#include "utils/user_error.h"

#include <QString>
#include <memory>

class QLockFile;

// Another running copy of the app holds the shop's folder.
class ShopInUse : public UserError {
public:
    explicit ShopInUse(QString detail)
        : UserError(QStringLiteral("zarvel is already open for this shop.")), m_detail(std::move(detail)) {}
    const QString& detail() const { return m_detail; }

private:
    QString m_detail;
};

// The lock "zarvel.lock" in a shop's data folder, held for the life of the process so
// that one shop never has two copies of the app writing its files. A lock left by a
// copy that ended without releasing it (a crash, a power cut) is taken over.
class InstanceLock {
public:
    static constexpr const char* fileName = "zarvel.lock";

    explicit InstanceLock(const QString& folder);
    ~InstanceLock();  // releases the lock
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock. Throws ShopInUse while a running copy holds it, and UserError naming
    // the lock file or the data folder and what keeps it from being written (a folder in its
    // place, another user's file, a read-only file or folder, a full disk).
    void acquire();
    QString filePath() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};
