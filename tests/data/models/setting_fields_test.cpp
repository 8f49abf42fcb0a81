#include "data/journal/sync_shop.h"
#include "data/models/app_settings.h"
#include "data/models/setting_fields.h"
#include "data/models/settings_documents.h"

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace {

// Every setting away from its default, each embedded record changed in at least one field.
AppSettings fullSettings() {
    AppSettings s;
    BusinessProfile& p = s.profile;
    p.tenantId = "t-4711";
    p.businessName = "Anand Stores";
    p.ownerName = "Anand K";
    p.mobile = "9847012345";
    p.email = "anand@example.in";
    p.addressLine1 = "12 Market Road";
    p.place = "Thrissur";
    p.district = "Thrissur";
    p.state = "Tamil Nadu";
    p.pincode = "680001";
    p.gstin = "32ABCDE1234F1Z5";
    s.gstEnabled = true;
    s.pricesIncludeTax = false;
    s.defaultGstRate = 12.0;
    s.invoicePrefix = "AS/";
    s.upiEnabled = true;
    s.upiId = "anand@upi";
    s.upiPayeeName = "Anand Stores";
    s.printUpiQr = false;
    s.khataEnabled = false;
    s.quickSaleEnabled = false;
    s.roundOffTotals = false;
    s.askCustomerOnSale = true;
    s.confirmBeforeSave = false;
    s.receiptHeaderNote = "Fresh every day";
    s.receiptFooter = "Come again";
    s.showItemUnits = false;
    s.showKhataOnBill = false;
    s.whatsappReceiptTemplate = "Bill {no}: {total}";
    s.backupSchedule = BackupSchedule::weekly;
    s.backupWifiOnly = false;
    s.ownerPin = "owner-hash";
    s.staff = {{"0a1b2c3d", "Ravi", "h1"}, {"12345678", "Mini", ""}};
    s.billLanguage = BillLanguage::both;
    s.businessNameMl = "ആനന്ദ് സ്റ്റോഴ്സ്";
    s.scale = ScaleFormat{"24", 4, ScaleValue::weight, 3};
    s.expiryAlertDays = 30;
    s.tableCount = 12;
    s.kotPrint = false;
    s.tablesOnNewSale = false;
    s.tally.cash = "Galla";
    s.tally.byName = false;
    s.billDesign = BillDesigns::modern();
    s.staffPhones = {"dev2", "dev1"};
    s.wa.billAfterSale = false;
    s.wa.reminderHour = 9;
    s.loyalty.earnPer100 = 2.0;
    s.loyalty.minRedeem = 100.0;
    s.onlinePage.slug = "anand";
    s.onlinePage.minOrder = 150.0;
    s.menuPage.tables = 20;
    s.menuPage.soldOut = {"dosa"};
    return s;
}

// The keys of a, in order, whose values differ from b's (all of them when b is null).
std::vector<std::string> keysChanged(const Json& a, const Json& b = Json()) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : a.items())
        if (!b.is_object() || b.value(k, Json()) != v) keys.push_back(k);
    return keys;
}

}  // namespace

// What devices store and send stays byte for byte what this build wrote before, and
// reads back to the same settings.
TEST(SettingsDocuments, AreWrittenAsBefore) {
    const AppSettings full = fullSettings();
    EXPECT_EQ(full.toJson().dump(), storedFull);
    EXPECT_EQ(AppSettings{}.toJson().dump(), storedDefaults);
    EXPECT_EQ(SyncShop::of(full).dump(), syncedFull);
    EXPECT_EQ(SyncShop::of(AppSettings{}).dump(), syncedDefaults);

    EXPECT_EQ(AppSettings::fromJson(Json::parse(storedFull)), full);
    EXPECT_EQ(AppSettings::fromJson(Json::parse(storedDefaults)), AppSettings{});
    // The map carries every synced setting; the device's own ones stay as they were.
    AppSettings local = AppSettings{};
    local.profile.tenantId = "t-local";
    const AppSettings merged = SyncShop::apply(local, Json::parse(syncedFull));
    EXPECT_EQ(SyncShop::of(merged).dump(), syncedFull);
    EXPECT_EQ(merged.profile.tenantId, "t-local");
    EXPECT_TRUE(merged.quickSaleEnabled);
    EXPECT_EQ(SyncShop::apply(full, Json::parse(syncedDefaults)).toJson()["quickSaleEnabled"], false);
}

// Every entry of the lists alone: its member set to the full value on the defaults goes
// through the stored document and the synced map and back, under exactly the key the
// fixtures spell, and touches no other key.
TEST(SettingFields, EachSettingRoundTripsThroughTheStoreAndTheSync) {
    AppSettings full = fullSettings();
    const AppSettings defaults;
    const Json storedDoc = Json::parse(storedFull);
    const Json syncedMap = Json::parse(syncedFull);
    const Json defaultDoc = defaults.toJson();
    const Json defaultMap = SyncShop::of(defaults);
    std::vector<std::string> storedKeys, profileKeys, syncedKeys;

    // One entry: `owner` reaches the record that holds its member, `section` the object
    // of the stored document that holds its key ("" for the document itself).
    const auto check = [&](const auto& f, auto owner, const std::string& section) {
        const std::string stored(f.stored), synced(f.synced);
        SCOPED_TRACE(stored);
        (section.empty() ? storedKeys : profileKeys).push_back(stored);
        if (!synced.empty()) syncedKeys.push_back(synced);
        const auto in = [&section](const Json& doc) -> const Json& { return section.empty() ? doc : doc[section]; };

        AppSettings one = defaults;
        owner(one).*f.member = owner(full).*f.member;
        ASSERT_NE(one, defaults) << "fullSettings() leaves this setting at its default";

        // Store: written under its key as the fixture holds it, nothing else changes,
        // and read back whole.
        const Json doc = one.toJson();
        EXPECT_EQ(in(doc)[stored].dump(), in(storedDoc)[stored].dump());
        EXPECT_EQ(keysChanged(in(doc), in(defaultDoc)), std::vector<std::string>{stored});
        EXPECT_EQ(AppSettings::fromJson(Json::parse(doc.dump())), one);

        // Sync: a synced setting travels under its key as the fixture holds it, and
        // both ways between two devices; a device's own setting neither goes nor comes.
        const Json map = SyncShop::of(one);
        if (synced.empty()) {
            EXPECT_EQ(map, defaultMap);
            AppSettings applied = SyncShop::apply(one, defaultMap);
            EXPECT_EQ(owner(applied).*f.member, owner(one).*f.member);
            return;
        }
        EXPECT_EQ(map[synced].dump(), syncedMap[synced].dump());
        EXPECT_EQ(keysChanged(map, defaultMap), std::vector<std::string>{synced});
        EXPECT_EQ(SyncShop::apply(defaults, Json::parse(map.dump())), one);
        EXPECT_EQ(SyncShop::apply(one, defaultMap), defaults);
    };

    const auto top = [](AppSettings& s) -> AppSettings& { return s; };
    const auto profile = [](AppSettings& s) -> BusinessProfile& { return s.profile; };
    SettingFields::forEach(SettingFields::app, [&](const auto& f) {
        if constexpr (requires { f.fields; }) {
            storedKeys.push_back(std::string(f.stored));
            SettingFields::forEach(f.fields, [&](const auto& inner) { check(inner, profile, std::string(f.stored)); });
        } else {
            check(f, top, "");
        }
    });

    // The lists name every key of the fixtures, in their order, and no other.
    EXPECT_EQ(storedKeys, keysChanged(storedDoc));
    EXPECT_EQ(profileKeys, keysChanged(storedDoc["profile"]));
    EXPECT_EQ(syncedKeys, keysChanged(syncedMap));
}
