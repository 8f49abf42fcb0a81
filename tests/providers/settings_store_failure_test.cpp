// A settings change that cannot be stored must not stay in memory: it would act until the
// next start and then vanish (an invoice prefix on every bill that was never saved).
#include "data/journal/sync_shop.h"
#include "net/settings_service.h"
#include "net/storage_service.h"
#include "providers/settings_providers.h"
#include "settings/settings_controller.h"
#include "support/file_size_limit.h"
#include "support/service_support.h"
#include "support/sync_support.h"
#include "support/temp_shop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace {

// The store lives in a subfolder of the temporary directory, so breakIt can swap that folder for a
// file while the directory around it stays.
struct BrokenStore {
    TempShop shop;
    QTemporaryDir dir;
    QString folder = QDir(dir.path()).filePath("prefs");
    StorageService storage{folder};
    SettingsService service{storage};
    SettingsController settings{service, shop.db()};
    PrinterSettingsController printer{service};

    // Replaces the store's folder by a plain file: every later write fails.
    void breakIt() {
        // The folder has to go first, since a file cannot be created under a name a directory
        // holds. A failed ASSERT here leaves breakIt only; the calling test carries on.
        ASSERT_TRUE(QDir(folder).removeRecursively());
        QFile file(folder);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a folder");
    }
};

}  // namespace

TEST(SettingsStoreFailure, TheStateGoesBackToWhatWasStored) {
    BrokenStore s;
    // With sync off no op would be written at all, and the unchanged op count at the end would
    // prove nothing.
    s.shop.sync([](Executor& ex) { startSync(ex); });
    s.settings.update([](AppSettings a) {
        a.invoicePrefix = "INV-";
        a.profile.businessName = "Anand Stores";
        return a;
    }).waitForFinished();
    PrinterSettings printer;
    printer.feedLines = 4;
    s.printer.save(printer);
    // Both states are copied after a successful save, so they equal what is in the store and are
    // the values each failed change must return to.
    const AppSettings storedSettings = s.settings.state();
    const PrinterSettings storedPrinter = s.printer.state();
    const qint64 ops = s.shop.sync([](Executor& ex) { return qint64(journalOps(ex).size()); });
    s.breakIt();
    // The spies start after the good saves, so they count only signals from the failing changes.
    QSignalSpy settingsChanged(&s.settings, &SettingsController::changed);
    QSignalSpy printerChanged(&s.printer, &PrinterSettingsController::changed);

    QFuture<void> saved = s.settings.update([](AppSettings a) {
        a.invoicePrefix = "NEVER-";
        return a;
    });
    // The settings update reports the failure through its future, so the exception appears on
    // waiting and not on the call.
    EXPECT_THROW(saved.waitForFinished(), StorageError);
    EXPECT_EQ(s.settings.state(), storedSettings);
    // Watchers saw the change and then the way back.
    EXPECT_EQ(settingsChanged.count(), 2);

    EXPECT_THROW(s.settings.updateProfile([](BusinessProfile p) {
                     p.businessName = "Never";
                     return p;
                 }).waitForFinished(),
                 StorageError);
    EXPECT_EQ(s.settings.state(), storedSettings);

    // Starts from the stored map and alters one field, so the prefix is the only thing the failed
    // change could leave behind.
    Json fromSync = SyncShop::of(storedSettings);
    fromSync["invoicePrefix"] = "SYNC-";
    // Changes from sync have no future: the error is thrown straight out of the call.
    EXPECT_THROW(s.settings.applyShopFromSync(fromSync), StorageError);
    EXPECT_EQ(s.settings.state(), storedSettings);

    // The printer controller also throws directly from update. Its single failed change gives two
    // signals, one for feedLines 7 and one for the return to 4.
    EXPECT_THROW(s.printer.update([](PrinterSettings p) {
        p.feedLines = 7;
        return p;
    }),
                 StorageError);
    EXPECT_EQ(s.printer.state(), storedPrinter);
    EXPECT_EQ(printerChanged.count(), 2);

    // Nothing was journaled for a change that never landed.
    EXPECT_EQ(s.shop.sync([](Executor& ex) { return qint64(journalOps(ex).size()); }), ops);
}

// The store is left working here. Zero columns become no value, 5000 dots are cut to 1024 and -2
// feed lines are raised to 0.
TEST(SettingsStoreFailure, PrinterChangesAreHeldInTheirRangesBeforeTheyAreStored) {
    BrokenStore s;
    s.printer.update([](PrinterSettings p) {
        p.cols = 0;
        p.dots = 5000;
        p.feedLines = -2;
        return p;
    });
    EXPECT_EQ(s.printer.state().cols, std::nullopt);
    EXPECT_EQ(s.printer.state().dots, 1024);
    EXPECT_EQ(s.printer.state().feedLines, 0);
    // Reading the record back from the service shows that the corrected values were stored, not
    // just held in memory.
    EXPECT_EQ(s.service.loadPrinter(), s.printer.state());
}

// The issue that started it: on a full disk the preferences file was rewritten empty and the
// next start ran on defaults ("Customer khata" switched off came back on).
TEST(SettingsStoreFailure, OnAFullDiskTheNextStartHasTheSettingsLastSaved) {
    QTemporaryDir dir;
    AppSettings saved;
    PrinterSettings savedPrinter;
    {
        // The inner scope ends this container before the second one opens the same folder, so the
        // restarted settings have to come from disk.
        ProviderContainer shop(dir.path());
        SettingsController& settings = shop.read(settingsProvider);
        PrinterSettingsController& printer = shop.read(printerSettingsProvider);
        settings.restore();
        printer.restore();
        awaitFuture(settings.update([](AppSettings s) {
            // Switched off so that a restart on defaults would be noticed, as the switch would
            // then be on again.
            s.khataEnabled = false;
            s.invoicePrefix = QStringLiteral("INV-");
            return s;
        }));
        printer.update([](PrinterSettings p) {
            p.feedLines = 4;
            return p;
        });
        // Copies, not references: they are compared again after the container and its controllers
        // are gone.
        saved = settings.state();
        savedPrinter = printer.state();
        {
            // Stands in for the full disk. It is confined to this block, so the limit is lifted
            // before the states are compared and the restart begins.
            FileSizeLimit full(256);
            // This message is shown to the shopkeeper, so its exact wording is checked and not
            // just the type of the error.
            EXPECT_EQ(failureOf(settings.update([](AppSettings s) {
                          s.khataEnabled = true;
                          s.invoicePrefix = QStringLiteral("LOST-");
                          return s;
                      })),
                      "The disk is full, so the settings were not saved. Free some space on this computer and try again.");
            EXPECT_THROW(printer.update([](PrinterSettings p) {
                p.feedLines = 9;
                return p;
            }),
                         StorageError);
        }
        // Both failed changes must already be undone in the running program, not only after the
        // restart.
        EXPECT_EQ(settings.state(), saved);
        EXPECT_EQ(printer.state(), savedPrinter);
    }
    ProviderContainer restarted(dir.path());
    SettingsController& settings = restarted.read(settingsProvider);
    PrinterSettingsController& printer = restarted.read(printerSettingsProvider);
    settings.restore();
    printer.restore();
    EXPECT_FALSE(settings.state().khataEnabled);
    EXPECT_EQ(settings.state(), saved);
    EXPECT_EQ(printer.state(), savedPrinter);
    // The restart must find a store it can read, so no file of this name may have been left beside
    // it.
    EXPECT_FALSE(QFileInfo::exists(QDir(dir.path()).filePath("preferences.json.unreadable")));
}
