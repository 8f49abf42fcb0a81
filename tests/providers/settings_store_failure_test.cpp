// A settings change that cannot be stored must not stay in memory: it would act until the
// next start and then vanish (an invoice prefix on every bill that was never saved).
#include "data/journal/sync_shop.h"
#include "net/settings_service.h"
#include "net/storage_service.h"
#include "settings/settings_controller.h"
#include "support/sync_support.h"
#include "support/temp_shop.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace {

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
        ASSERT_TRUE(QDir(folder).removeRecursively());
        QFile file(folder);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a folder");
    }
};

}  // namespace

TEST(SettingsStoreFailure, TheStateGoesBackToWhatWasStored) {
    BrokenStore s;
    s.shop.sync([](Executor& ex) { startSync(ex); });
    s.settings.update([](AppSettings a) {
        a.invoicePrefix = "INV-";
        a.profile.businessName = "Anand Stores";
        return a;
    }).waitForFinished();
    PrinterSettings printer;
    printer.feedLines = 4;
    s.printer.save(printer);
    const AppSettings storedSettings = s.settings.state();
    const PrinterSettings storedPrinter = s.printer.state();
    const qint64 ops = s.shop.sync([](Executor& ex) { return qint64(journalOps(ex).size()); });
    s.breakIt();
    QSignalSpy settingsChanged(&s.settings, &SettingsController::changed);
    QSignalSpy printerChanged(&s.printer, &PrinterSettingsController::changed);

    QFuture<void> saved = s.settings.update([](AppSettings a) {
        a.invoicePrefix = "NEVER-";
        return a;
    });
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

    Json fromSync = SyncShop::of(storedSettings);
    fromSync["invoicePrefix"] = "SYNC-";
    EXPECT_THROW(s.settings.applyShopFromSync(fromSync), StorageError);
    EXPECT_EQ(s.settings.state(), storedSettings);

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
    EXPECT_EQ(s.service.loadPrinter(), s.printer.state());
}
