/*
 * Drives the settings and printer controllers against a store in a temporary folder and a
 * temporary shop database. A change enters through update, updateProfile or applyShopFromSync, or
 * is read back by restore. It is then checked in up to three places: the controller's state, the
 * JSON kept by the storage service, and the ops in the shop's journal. The journal takes ops once
 * startSync has run on that database, so the cases that expect one call it first. Futures are
 * waited for before the store or journal is read, because journaling may still be under way when
 * update returns.
 */
#include "data/db/app_database.h"
#include "data/journal/sync_shop.h"
#include "net/settings_service.h"
#include "net/storage_service.h"
#include "settings/settings_controller.h"
#include "support/sync_support.h"
#include "support/temp_shop.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace {

// Members are built in this order because each takes an earlier one: the storage needs the
// folder's path, the service the storage, the controllers the service. They are destroyed in
// reverse, so the controllers go before the database and folder they use.
struct Shop {
    TempShop shop;
    QTemporaryDir dir;
    StorageService storage{dir.path()};
    SettingsService service{storage};
    SettingsController settings{service, shop.db()};
    PrinterSettingsController printer{service};

    QStringList opTypes() {
        return shop.sync([](Executor& ex) {
            QStringList out;
            for (const JournalOp& op : journalOps(ex)) out << op.type;
            return out;
        });
    }
    // An empty journal gives a null value, because last() must not be called on an empty list.
    Json lastPayload() {
        return shop.sync([](Executor& ex) {
            const auto all = journalOps(ex);
            return all.isEmpty() ? Json() : all.last().payload;
        });
    }
    // A key that was never stored reads as the text "null" and parses to a JSON null, so a
    // comparison with the expected value fails instead of dereferencing an empty optional.
    Json stored(const char* key) { return Json::parse(storage.getString(key).value_or("null").toStdString()); }
};

// Works on its own copy, so the state handed to an update callback by const reference is left as
// it was.
AppSettings renamed(AppSettings s, const char* name) {
    s.profile.businessName = name;
    return s;
}

}  // namespace

TEST(SettingsController, UpdateSetsTheStateAtOnceStoresItAndJournalsTheShopMap) {
    Shop s;
    s.shop.sync([](Executor& ex) { startSync(ex); });
    QSignalSpy changed(&s.settings, &SettingsController::changed);

    // The future is kept rather than waited for at once, so the next two checks see the state and
    // the signal that update delivers before it returns.
    QFuture<void> done = s.settings.update([](const AppSettings& a) { return renamed(a, "Anand Stores"); });
    EXPECT_EQ(s.settings.state().profile.businessName, "Anand Stores");  // before anything was journaled
    EXPECT_EQ(changed.count(), 1);
    done.waitForFinished();

    EXPECT_EQ(s.stored("app_settings")["profile"]["businessName"], "Anand Stores");
    EXPECT_EQ(s.opTypes(), QStringList{"shop.put"});
    EXPECT_EQ(s.lastPayload(), SyncShop::of(s.settings.state()));
    // Pins the number of fields in the shop map, so a field added to it or dropped from it shows
    // up here.
    EXPECT_EQ(s.lastPayload().size(), 41u);

    // A device-local change and a profile change through updateProfile.
    s.settings.update([](AppSettings a) {
        a.quickSaleEnabled = false;
        return a;
    }).waitForFinished();
    // The switch is saved on this device but is not part of the shop map, so the op count stays at
    // the one from the rename.
    EXPECT_FALSE(s.stored("app_settings")["quickSaleEnabled"].get<bool>());
    EXPECT_EQ(s.opTypes().size(), 1);
    s.settings.updateProfile([](BusinessProfile p) {
        p.gstin = "32ABCDE1234F1Z5";
        return p;
    }).waitForFinished();
    EXPECT_EQ(s.opTypes().size(), 2);
    // In the journaled map the profile's fields sit at the top level, unlike the stored document,
    // which nests them under "profile".
    EXPECT_EQ(s.lastPayload()["gstin"], "32ABCDE1234F1Z5");
}

TEST(SettingsController, NothingIsJournaledWhileSyncIsOffOrForChangesFromSync) {
    Shop s;
    s.settings.update([](const AppSettings& a) { return renamed(a, "Off"); }).waitForFinished();
    EXPECT_EQ(s.stored("app_settings")["profile"]["businessName"], "Off");
    EXPECT_TRUE(s.opTypes().isEmpty());

    // Sync is turned on before the incoming change, so the empty journal at the end shows that
    // applied changes are not journaled again, and not merely that sync was off.
    s.shop.sync([](Executor& ex) { startSync(ex); });
    AppSettings other = renamed(AppSettings{}, "From the phone");
    other.tableCount = 14;
    other.quickSaleEnabled = false;
    // Created after the first update, so it counts the signal of the sync change alone.
    QSignalSpy changed(&s.settings, &SettingsController::changed);
    s.settings.applyShopFromSync(SyncShop::of(other));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(s.settings.state().profile.businessName, "From the phone");
    EXPECT_EQ(s.settings.state().tableCount, 14);
    EXPECT_TRUE(s.settings.state().quickSaleEnabled);  // stays with the device
    EXPECT_EQ(s.stored("app_settings")["tableCount"], 14);
    EXPECT_TRUE(s.opTypes().isEmpty());
}

TEST(SettingsController, AJournalFailureNeverUndoesTheChange) {
    Shop s;
    s.shop.sync([](Executor& ex) {
        startSync(ex);
        // Without its table the journal write fails while the settings store still works.
        ex.execute("DROP TABLE sync_ops");
    });
    QFuture<void> done = s.settings.update([](const AppSettings& a) { return renamed(a, "Kept"); });
    // waitForFinished rethrows an exception held by the future, so this shows that the journal
    // failure is kept from the caller.
    EXPECT_NO_THROW(done.waitForFinished());
    EXPECT_EQ(s.settings.state().profile.businessName, "Kept");
    EXPECT_EQ(s.stored("app_settings")["profile"]["businessName"], "Kept");
}

TEST(SettingsController, AStoreFailureReachesTheCallerWithThePreviousStateBack) {
    TempShop shop;
    QTemporaryDir dir;
    const QString notAFolder = dir.filePath("file");
    // Leaves an empty plain file where the storage expects its folder, which makes the save fail.
    QFile(notAFolder).open(QIODevice::WriteOnly);
    StorageService storage(notAFolder);
    SettingsService service(storage);
    SettingsController settings(service, shop.db());
    QFuture<void> done = settings.update([](const AppSettings& a) { return renamed(a, "Unsaved"); });
    // The error travels in the future: update itself returns normally on the line before.
    EXPECT_THROW(done.waitForFinished(), StorageError);
    // Nothing had been stored or restored, so the previous state is the default one.
    EXPECT_EQ(settings.state(), AppSettings{});
}

TEST(SettingsController, EmbeddedRecordsSurviveLoadUpdateAndSaveByteForByte) {
    Shop s;
    WaSettings messages;
    messages.billAfterSale = false;
    messages.repeat = WaRepeat::days;
    messages.everyDays = 12;
    messages.minDue = 99.5;
    // The ordered JSON type keeps keys in insertion order, so comparing dumps checks the order of
    // the keys as well as their values.
    const std::string wa = messages.toJson().dump();
    BillDesign mine = BillDesigns::restaurant().move(BillPart::items, -10);
    mine.logoPng = "AAAA";
    mine.logoWidth = 70;
    const std::string design = mine.encode().toStdString();
    // Whole amounts are written as 2.0 and 100.0 because a double is dumped that way; a field
    // turned into an integer would come back as 2 and break the comparison.
    const std::string loyalty = R"({"earn":2.0,"value":0.5,"min":100.0,"offers":[{"id":"a1","name":"Diwali",)"
                                R"("pct":false,"v":50.0,"min":0.0,"on":true,"until":"2026-11-08"}]})";
    s.storage.saveString("app_settings", QString::fromStdString(R"({"profile":{"businessName":"Old"},"wa":)" + wa +
                                                                R"(,"billDesign":)" + design +
                                                                R"(,"loyalty":)" + loyalty + "}"));
    // The document was put into the store behind the controller's back, so it has to be loaded
    // before the update, or the update would start from defaults.
    s.settings.restore();
    EXPECT_EQ(s.settings.state().profile.businessName, "Old");
    s.settings.update([](const AppSettings& a) { return renamed(a, "New"); }).waitForFinished();

    const Json doc = s.stored("app_settings");
    EXPECT_EQ(doc["profile"]["businessName"], "New");
    EXPECT_EQ(doc["wa"].dump(), wa);
    EXPECT_EQ(doc["billDesign"].dump(), design);
    EXPECT_EQ(doc["loyalty"].dump(), loyalty);
}

TEST(PrinterSettingsController, UpdateStoresTheRecordAndTouchesNothingElse) {
    Shop s;
    s.shop.sync([](Executor& ex) { startSync(ex); });
    // Holds only some of the fields, among them an address that the update below leaves alone and
    // that must still be there afterwards.
    s.storage.saveString("printer_settings", R"({"paperWidth":80,"link":"network","printerAddress":"10.0.0.9"})");
    s.printer.restore();
    EXPECT_EQ(s.printer.state().paperWidth, 80);
    const AppSettings before = s.settings.state();
    QSignalSpy changed(&s.printer, &PrinterSettingsController::changed);

    s.printer.update([](PrinterSettings p) {
        p.drawer = true;
        p.printMode = PrintMode::auto_;
        return p;
    });
    EXPECT_EQ(changed.count(), 1);
    const Json doc = s.stored("printer_settings");
    EXPECT_EQ(PrinterSettings::fromJson(doc), s.printer.state());
    EXPECT_TRUE(doc["drawer"].get<bool>());
    // The automatic print mode is stored under this boolean key.
    EXPECT_TRUE(doc["autoPrintOnSale"].get<bool>());
    EXPECT_EQ(doc["printerAddress"], "10.0.0.9");
    EXPECT_EQ(s.settings.state(), before);
    // The app settings were never saved here, so their key must still be absent after a printer
    // change.
    EXPECT_FALSE(s.storage.getString("app_settings").has_value());
    EXPECT_TRUE(s.opTypes().isEmpty());
}
