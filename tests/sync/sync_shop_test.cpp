/*
 * Checks how shop-wide settings are turned into the flat map that devices exchange, when a change
 * of that map is journaled, and how a received map is laid over local settings. SyncShop::of
 * builds the map, recordIfChanged compares two of them and writes one op holding the whole map,
 * and apply merges a map into a copy of the local settings. Device-only settings stay out of the
 * map in both directions, and a value of the wrong kind must not disturb the rest.
 */
#include "data/db/app_database.h"
#include "data/journal/sync_journal.h"
#include "data/journal/sync_shop.h"
#include "support/sync_support.h"
#include "support/temp_shop.h"

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace {

// The order is part of what is checked, so a new synced setting has to be added here at the
// position where SyncShop::of writes it.
const std::vector<std::string> mapKeys = {
    "businessName", "ownerName",    "mobile",          "email",          "addressLine1",
    "place",        "district",     "state",           "pincode",        "gstin",
    "gstEnabled",   "pricesIncludeTax", "defaultGstRate", "invoicePrefix", "upiEnabled",
    "upiId",        "upiPayeeName", "printUpiQr",      "khataEnabled",   "roundOffTotals",
    "receiptHeaderNote", "receiptFooter", "showItemUnits", "showKhataOnBill", "whatsappReceiptTemplate",
    "ownerPin",     "staff",        "billLanguage",    "businessNameMl", "scale",
    "expiryDays",   "tables",       "kot",             "tablesOnSale",   "tally",
    "staffPhones",  "wa",           "loyalty",         "onlinePage",     "menuPage",
    "billDesign"};

// ordered_json iterates in insertion order, so the result shows the order in which the map was
// built and not an alphabetical one.
std::vector<std::string> keysOf(const Json& obj) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : obj.items()) keys.push_back(k);
    return keys;
}


}  // namespace

TEST(SyncShop, MapHasTheFortyOneKeysInOrder) {
    AppSettings s;
    s.profile.businessName = "Anand Stores";
    s.staff = {{"0a1b2c3d", "Ravi", "h"}};
    s.staffPhones = {"dev2", "dev1"};
    s.billLanguage = BillLanguage::malayalam;
    const Json map = SyncShop::of(s);
    EXPECT_EQ(keysOf(map), mapKeys);
    EXPECT_EQ(map.size(), 41u);
    EXPECT_EQ(map["businessName"], "Anand Stores");
    // Compared as text because 5 and 5.0 are equal as JSON numbers; the dump shows that the rate
    // is written as a decimal.
    EXPECT_EQ(map["defaultGstRate"].dump(), "5.0");
    // Nested settings travel as JSON text inside a string, not as arrays or objects, so the
    // expected value is a string literal.
    EXPECT_EQ(map["staff"], R"([{"id":"0a1b2c3d","name":"Ravi","pin":"h"}])");
    // Given as dev2, dev1 but written in sorted order, so the same set of phones always gives the
    // same text and no false change.
    EXPECT_EQ(map["staffPhones"], "dev1,dev2");
    EXPECT_EQ(map["billLanguage"], "malayalam");
    EXPECT_EQ(map["expiryDays"], 7);
    EXPECT_EQ(map["tables"], 8);
    EXPECT_EQ(map["scale"], R"({"flag":"2","code":5,"value":"price","dec":2})");
    EXPECT_TRUE(map["billDesign"].is_string());
    EXPECT_FALSE(map.contains("tenantId"));
    EXPECT_FALSE(map.contains("quickSaleEnabled"));
}

TEST(SyncShop, RecordsOneShopPutOnlyWhenTheMapChangesAndSyncIsOn) {
    AppSettings before;
    AppSettings renamed = before;
    renamed.profile.businessName = "Anand Stores";

    TempShop shop;
    shop.sync([&](Executor& ex) {
        // Sync off: nothing.
        SyncShop::recordIfChanged(ex, before, renamed);
        EXPECT_TRUE(journalOps(ex).isEmpty());
        EXPECT_FALSE(AppDatabase::getMeta(ex, "sync_shop_ver").has_value());

        startSync(ex);
        // Settings that stay with the device change nothing in the map.
        AppSettings local = before;
        local.quickSaleEnabled = false;
        local.askCustomerOnSale = true;
        local.confirmBeforeSave = false;
        local.backupSchedule = BackupSchedule::weekly;
        local.backupWifiOnly = false;
        local.profile.tenantId = "t-1";
        // Neither call may record: the first compares equal settings, the second settings that
        // differ only in fields the map leaves out. The comparison is therefore between maps, not
        // whole settings.
        SyncShop::recordIfChanged(ex, before, before);
        SyncShop::recordIfChanged(ex, before, local);
        EXPECT_TRUE(journalOps(ex).isEmpty());

        SyncShop::recordIfChanged(ex, before, renamed);
        const QList<JournalOp> recorded = journalOps(ex);
        ASSERT_EQ(recorded.size(), 1);
        EXPECT_EQ(recorded[0].type, "shop.put");
        // The op holds the full map although only the name changed, so a receiver needs no earlier
        // op to make sense of it.
        EXPECT_EQ(recorded[0].payload, SyncShop::of(renamed));
        EXPECT_EQ(keysOf(recorded[0].payload), mapKeys);
        // The stored version pairs the op's clock with the id of the device that made it, so it
        // must be written together with the op.
        EXPECT_EQ(AppDatabase::getMeta(ex, "sync_shop_ver"),
                  QString(R"({"c":%1,"d":"aaaaaaaaaaaa"})").arg(recorded[0].clock));
    });
}

TEST(SyncShop, ApplyTakesOnlyValuesOfTheExpectedKind) {
    // Most of these values differ from the defaults, so a setting that was kept can be told from
    // one that was reset.
    AppSettings local;
    local.profile.tenantId = "t-local";
    local.profile.businessName = "Old name";
    local.quickSaleEnabled = false;
    local.gstEnabled = false;
    local.wa.paymentThanks = false;
    local.wa.reminderHour = 9;
    local.billDesign = BillDesign::fromJson(Json{{"id", "modern"}});
    local.staff = {{"0a1b2c3d", "Ravi", "h"}};

    struct Case {
        const char* map;
        std::function<void(const AppSettings&)> check;
    };
    const Case cases[] = {
        {R"({"tables":100,"expiryDays":365})",
         [](const AppSettings& s) {
             // Numbers outside the range are pulled to its nearest end and not dropped: 100 tables
             // become 60 and 365 days become 90. In the next case 0 tables become 1, and 2.9 days
             // are cut to 2, not rounded to 3.
             EXPECT_EQ(s.tableCount, 60);
             EXPECT_EQ(s.expiryAlertDays, 90);
         }},
        {R"({"tables":0,"expiryDays":2.9})",
         [](const AppSettings& s) {
             EXPECT_EQ(s.tableCount, 1);
             EXPECT_EQ(s.expiryAlertDays, 2);
         }},
        {R"({"gstEnabled":"true","tables":"12","businessName":7,"defaultGstRate":"18","staff":[]})",
         [&](const AppSettings& s) { EXPECT_EQ(s, local); }},
        {R"({"gstEnabled":true,"defaultGstRate":18,"businessName":"New","tenantId":"t-other","quickSaleEnabled":true})",
         [&](const AppSettings& s) {
             EXPECT_TRUE(s.gstEnabled);
             // The whole number 18 is accepted for a decimal setting, while the text "18" in the
             // case before was ignored. The tenant id and the quick-sale switch are ignored even
             // though the map names them.
             EXPECT_EQ(s.defaultGstRate, 18.0);
             EXPECT_EQ(s.profile.businessName, "New");
             EXPECT_EQ(s.profile.tenantId, "t-local");
             EXPECT_FALSE(s.quickSaleEnabled);
         }},
        {R"({"wa":"{\"bill\":false}"})",
         [](const AppSettings& s) {
             // Only "bill" is in the text, so the other message settings keep their local values:
             // thanks off, hour 9.
             EXPECT_FALSE(s.wa.billAfterSale);
             EXPECT_FALSE(s.wa.paymentThanks);
             EXPECT_EQ(s.wa.reminderHour, 9);
         }},
        {R"({"wa":"{broken","loyalty":"{broken","scale":"[1]"})",
         [&](const AppSettings& s) {
             // Broken text keeps the local message settings. The other two checks expect defaults,
             // which are also what the local settings hold here.
             EXPECT_EQ(s.wa, local.wa);
             EXPECT_EQ(s.loyalty, LoyaltySettings{});
             EXPECT_EQ(s.scale, ScaleFormat{});
         }},
        {R"({"staffPhones":" b, ,a ,,","staff":"not a list"})",
         [](const AppSettings& s) {
             // The text is split at commas, each part is trimmed and blank parts are dropped, so "
             // b, ,a ,," leaves just a and b.
             EXPECT_EQ(s.staffPhones, (std::set<QString>{"a", "b"}));
             // A string is the expected kind for staff, so unreadable text clears the list and
             // Ravi goes. The bare array in an earlier case was of the wrong kind and left him in
             // place.
             EXPECT_TRUE(s.staff.isEmpty());
         }},
        {R"({})", [&](const AppSettings& s) { EXPECT_EQ(s.billDesign, local.billDesign); }},
        {R"({"billDesign":"{not json"})", [](const AppSettings& s) { EXPECT_EQ(s.billDesign, BillDesign{}); }},
        {R"({"billLanguage":"both","tally":"{\"cash\":\"Galla\"}"})",
         [](const AppSettings& s) {
             EXPECT_EQ(s.billLanguage, BillLanguage::both);
             TallyLedgers galla;
             galla.cash = "Galla";
             EXPECT_EQ(s.tally, galla);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map);
        c.check(SyncShop::apply(local, Json::parse(c.map)));
    }

    // A map made on another device carries every synced setting across.
    AppSettings other;
    other.profile.businessName = "Anand Stores";
    other.profile.gstin = "32ABCDE1234F1Z5";
    other.upiEnabled = true;
    other.upiId = "anand@upi";
    other.ownerPin = "ph";
    other.staff = {{"12345678", "Mini", "x"}};
    other.staffPhones = {"d1", "d2"};
    other.tableCount = 20;
    other.kotPrint = false;
    other.menuPage = MenuPageSettings::fromJson(Json{{"tables", 20}});
    AppSettings base = local;
    const AppSettings merged = SyncShop::apply(base, SyncShop::of(other));
    // Comparing maps covers every synced key at once, including the ones where the local settings
    // differ from the other device's, such as the staff and the bill design.
    EXPECT_EQ(SyncShop::of(merged), SyncShop::of(other));
    EXPECT_EQ(merged.profile.tenantId, "t-local");
    EXPECT_FALSE(merged.quickSaleEnabled);
}

TEST(SyncShop, ScaleFormatFromAnotherDevice) {
    // The extra "model" key has no place in ScaleFormat. It is there to show whether the stored
    // object was rewritten or left alone.
    AppSettings local = AppSettings::fromJson(
        Json::parse(R"({"scale":{"flag":"24","code":4,"value":"weight","dec":3,"model":"x"}})"));
    const ScaleFormat localFormat{"24", 4, ScaleValue::weight, 3};
    struct Case {
        const char* scale;  // the JSON text carried in the map
        ScaleFormat applied;
        const char* stored;  // the "scale" object the settings document then holds
    };
    // In the second case the code is text, so the read fails as a whole and flag 21 is not taken
    // either. "[1]" is valid JSON but not an object, and gives the default format instead of the
    // local one.
    const Case cases[] = {
        {R"({"flag":"21","code":6,"value":"price","dec":0})", {"21", 6, ScaleValue::price, 0},
         R"({"flag":"21","code":6,"value":"price","dec":0})"},
        // A read that fails keeps the local format and the rest of the map applies.
        {R"({"flag":"21","code":"6"})", localFormat, R"({"flag":"24","code":4,"value":"weight","dec":3,"model":"x"})"},
        {R"({"dec":[3]})", localFormat, R"({"flag":"24","code":4,"value":"weight","dec":3,"model":"x"})"},
        // The same format leaves the stored object as it was.
        {R"({"flag":"24","code":4,"value":"weight","dec":3})", localFormat,
         R"({"flag":"24","code":4,"value":"weight","dec":3,"model":"x"})"},
        {"[1]", {}, R"({"flag":"2","code":5,"value":"price","dec":2})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        Json map = Json::object();
        map["scale"] = c.scale;
        // A second, valid setting proves that a scale that cannot be read does not stop the rest
        // of the map.
        map["gstEnabled"] = true;
        const AppSettings s = SyncShop::apply(local, map);
        EXPECT_EQ(s.scale, c.applied);
        EXPECT_TRUE(s.gstEnabled);
        // The dump also compares key order and the extra key: "model" survives when the format is
        // unchanged and is gone once a different one is applied.
        EXPECT_EQ(s.toJson()["scale"].dump(), c.stored);
    }
}
