/*
 * Takes the lock of a shop folder through several InstanceLock objects in this one process and
 * checks who is refused. The lock belongs to the object that acquired it and ends with it, so two
 * objects here stand for two running copies.
 */
#include "platform/instance_lock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kInUse = QStringLiteral("zarvel is already open for this shop.");

void writeLockFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

}  // namespace

TEST(InstanceLock, ASecondCopyOnOneFolderIsRefusedUntilTheFirstEnds) {
    QTemporaryDir shop, other;
    auto first = std::make_unique<InstanceLock>(shop.path());
    first->acquire();
    EXPECT_TRUE(QFile::exists(QDir(shop.path()).filePath("zarvel.lock")));

    // Constructing it takes nothing; only acquire() does, and it can be tried again after a
    // refusal.
    InstanceLock second(shop.path());
    try {
        second.acquire();
        FAIL() << "a held folder must be refused";
    } catch (const ShopInUse& e) {
        EXPECT_EQ(e.message(), kInUse);
        // The holder is this very process, so the detail must contain its own pid.
        EXPECT_TRUE(e.detail().contains(QString::number(QCoreApplication::applicationPid()))) << e.detail().toStdString();
    }
    // Another shop's folder is not affected.
    InstanceLock elsewhere(other.path());
    EXPECT_NO_THROW(elsewhere.acquire());

    first.reset();
    EXPECT_NO_THROW(second.acquire());
}

TEST(InstanceLock, ALockLeftByACrashedCopyIsTakenOver) {
    struct Case {
        const char* name;
        QByteArray content;
    };
    // A pid above any kernel's limit stands for a process that has ended.
    const QByteArray host = QSysInfo::machineHostName().toUtf8();
    // The lines are the pid, the program's name and the host. In all four cases nobody holds the
    // lock, so acquire() must succeed whether or not the file can be read as such lines.
    const Case cases[] = {
        {"ended process on this host", "2147483600\nzarvel\n" + host + "\n"},
        {"ended process, no host recorded", "2147483600\nzarvel\n\n"},
        {"empty file left by a power cut", ""},
        {"unreadable content", "\x01\x02garbage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir shop;
        const QString path = QDir(shop.path()).filePath("zarvel.lock");
        writeLockFile(path, c.content);
        InstanceLock lock(shop.path());
        EXPECT_NO_THROW(lock.acquire());
        // Now held by this process: a further copy is refused.
        InstanceLock again(shop.path());
        EXPECT_THROW(again.acquire(), ShopInUse);
    }
}

TEST(InstanceLock, ALiveHolderKeepsItsLockEvenWhenItsFileIsUnreadable) {
    QTemporaryDir shop;
    InstanceLock holder(shop.path());
    holder.acquire();
    // Empties the file under a living holder. An empty file alone is taken over in the test above,
    // so the refusal here must rest on something other than the contents.
    writeLockFile(holder.filePath(), "");
    InstanceLock second(shop.path());
    EXPECT_THROW(second.acquire(), ShopInUse);
}
