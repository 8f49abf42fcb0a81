#include "data/journal/sync_shop.h"
#include "data/models/app_settings.h"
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
