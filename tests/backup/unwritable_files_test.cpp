// The shop's own files when something keeps them from being written: a save of the settings, a
// restore and a reset name the file or folder they failed on and the true cause (a folder in
// the file's place, a read-only file or folder, a file where a folder should be), say what to do,
// and write nothing. The causes are made for real in the shop's data folder.
#include "backup/shop_reset_service.h"
#include "backup_rig.h"
#include "settings/settings_controller.h"
#include "utils/futures.h"

#include <QDirIterator>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file under the folder with its bytes' size and its owner's permissions. The shop file and
// its log are compared by their rows: a close folds the log into the shop file, which changes
// their sizes and not what they hold.
QMap<QString, QString> entriesUnder(const QString& folder) {
    QMap<QString, QString> out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        struct stat st {};
        ::lstat(QFile::encodeName(info.filePath()).constData(), &st);
        const QString name = QDir(folder).relativeFilePath(info.filePath());
        const bool shopFile = name.startsWith(QLatin1String("zarvel.db"));
        out.insert(name, QStringLiteral("%1 %2").arg(info.isDir() || shopFile ? 0 : info.size()).arg(st.st_mode & 0700, 0, 8));
    }
    return out;
}

void modeTo(const QString& path, mode_t mode) { ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0); }

struct UnwritableFiles : ::testing::Test {
    TempShop shop;
    BackupRig rig{shop, shop.container().storage()};
    SettingsController settings{rig.settings, shop.db()};
    void SetUp() override {
        seedBackupShop(shop, rig);
        rig.settings.saveSettings(rig.settings.loadSettings());  // the settings file is there
        settings.restore();
    }
    QString data(const QString& name = {}) const {
        return name.isEmpty() ? shop.dataDir() : QDir(shop.dataDir()).filePath(name);
    }
    qint64 rows(const QString& table) {
        return shop.sync([table](Executor& ex) { return qint64(ex.scalar("SELECT COUNT(*) FROM " + table).toInt()); });
    }
    static QString native(const QString& path) { return QDir::toNativeSeparators(path); }
};

TEST_F(UnwritableFiles, ASaveRestoreOrResetNamesTheFileItFailedOnAndItsTrueCauseAndWritesNothing) {
    const auto backup = std::make_shared<const nlohmann::ordered_json>(
        nlohmann::ordered_json::parse(awaitFuture(rig.service.document()).toStdString()));
    const QString prefs = rig.storage.filePath();
    const QString backups = data(QString::fromLatin1(BackupService::backupsFolder));
    // A change each time: a save of what is stored already writes nothing.
    int tries = 0;
    const auto renamed = [&tries](AppSettings s) {
        s.invoicePrefix = QStringLiteral("NEVER%1-").arg(++tries);
        return s;
    };
    struct Case {
        const char* name;
        std::function<void()> make, undo;
        std::function<QString()> failure;  // the sentence the action fails with
        QString sentence;
        bool shopReplaced = false;  // a restore whose shop stands, and whose settings did not follow
        bool rootBypasses = false;  // root writes in a read-only folder all the same
        bool copyKept = false;      // a safety copy of the shop as it was is made first
    };
    const Case cases[] = {
        {"settings, a read-only settings file", [&] { modeTo(prefs, 0400); }, [&] { modeTo(prefs, 0600); },
         [&] { return failureOf(settings.update(renamed)); },
         QStringLiteral("The settings file %1 is read-only, so the settings were not saved. Make it writable for this "
                        "user, then try again.")
             .arg(native(prefs))},
        {"settings, a read-only data folder", [&] { modeTo(data(), 0500); }, [&] { modeTo(data(), 0700); },
         [&] { return failureOf(settings.update(renamed)); },
         QStringLiteral("zarvel's data folder %1 is read-only, so the settings were not saved. Make it writable for this "
                        "user, then try again.")
             .arg(native(data()))},
        {"settings, a folder where the settings file should be",
         [&] {
             QFile::rename(prefs, prefs + ".kept");
             QDir().mkdir(prefs);
         },
         [&] {
             QDir().rmdir(prefs);
             QFile::rename(prefs + ".kept", prefs);
         },
         [&] { return failureOf(settings.update(renamed)); },
         QStringLiteral("A folder is at %1, where the settings file should be, so the settings were not saved. Move or "
                        "rename that folder, then try again.")
             .arg(native(prefs))},
        // What was seen: only the settings file is read-only, and the restore blamed the data folder.
        {"restore, a read-only settings file",
         [&] {
             awaitFuture(settings.update(renamed));  // settings the backup's differ from
             modeTo(prefs, 0400);
         },
         [&] { modeTo(prefs, 0600); },
         [&] { return awaitFuture(rig.service.restoreDocument(backup)).notFollowed; },
         QStringLiteral("The backup was restored, but its settings were not saved: the settings file %1 is read-only. "
                        "This computer keeps the settings it had before the restore. Make it writable for this user, "
                        "then restore the same backup again to bring its settings back.")
             .arg(native(prefs)),
         true},
        {"restore, a read-only data folder without a backups folder yet",
         [&] {
             QDir(backups).removeRecursively();
             modeTo(data(), 0500);
         },
         [&] { modeTo(data(), 0700); }, [&] { return failureOf(rig.service.restoreDocument(backup)); },
         QStringLiteral("zarvel's data folder %1 is read-only, so the folder %2 could not be made. Make it writable for "
                        "this user, then try again.")
             .arg(native(data()), native(backups)),
         false, true},
        {"restore, a read-only data folder",
         [&] {
             BackupService::backupsDir(shop.dataDir());
             modeTo(data(), 0500);
         },
         [&] { modeTo(data(), 0700); }, [&] { return failureOf(rig.service.restoreDocument(backup)); },
         QStringLiteral("zarvel's data folder %1 is read-only, so the shop could not be replaced and nothing was "
                        "changed. Make it writable for this user, then try again.")
             .arg(native(data())),
         false, true, true},
        {"reset, a file where the photo folder should be",
         [&] {
             QFile::rename(data("product_images"), data("photos.kept"));
             QFile(data("product_images")).open(QIODevice::WriteOnly);
         },
         [&] {
             QFile::remove(data("product_images"));
             QFile::rename(data("photos.kept"), data("product_images"));
         },
         [&] {
             // A later start, whose photo folder was never made.
             const ProductImages photos(shop.dataDir());
             return failureOf(ShopResetService::run(shop.db(), ResetScope::all, &photos, QDateTime::currentDateTime()));
         },
         QStringLiteral("A file is at %1, where zarvel's photo folder should be, so nothing was changed. Move or rename "
                        "that file, then try again.")
             .arg(native(data("product_images")))},
    };
    QStringList skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.rootBypasses && ::geteuid() == 0) {
            skipped << QString::fromLatin1(c.name);
            continue;
        }
        const qint64 sales = rows("sales"), products = rows("products");
        c.make();
        const QByteArray prefsBefore = bytesOf(prefs);
        const QMap<QString, QString> before = entriesUnder(shop.dataDir());
        const QString failure = c.failure();
        const QMap<QString, QString> after = entriesUnder(shop.dataDir());
        const QByteArray prefsAfter = bytesOf(prefs);
        c.undo();
        EXPECT_EQ(failure.toStdString(), c.sentence.toStdString());
        EXPECT_EQ(prefsAfter, prefsBefore);
        EXPECT_EQ(settings.state().invoicePrefix, rig.settings.loadSettings().invoicePrefix);
        if (c.shopReplaced) continue;  // the restore stands; the settings are as they were
        const auto withoutCopies = [&c](const QMap<QString, QString>& entries) {
            QStringList out;
            for (auto it = entries.cbegin(); it != entries.cend(); ++it)
                if (!c.copyKept || !it.key().startsWith(QLatin1String("backups"))) out << it.key() + QLatin1Char(' ') + it.value();
            return out.join(QLatin1Char('\n')).toStdString();
        };
        EXPECT_EQ(withoutCopies(after), withoutCopies(before)) << "nothing is written";
        EXPECT_EQ(rows("sales"), sales);
        EXPECT_EQ(rows("products"), products);
    }
    if (!skipped.isEmpty())
        GTEST_SKIP() << "As root, files and folders are made in a read-only folder all the same: the rows \""
                     << skipped.join(QStringLiteral("\", \"")).toStdString() << "\" were not run; the others were.";
}

}  // namespace
