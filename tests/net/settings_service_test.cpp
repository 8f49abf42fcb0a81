/*
 * Checks how SettingsService turns stored JSON text into settings, printer and support contact
 * values and back, on top of a StorageService in a temporary folder. Tests plant raw text through
 * the storage and read it through the service, or save through the service and look at the stored
 * text. A damaged settings or printer document falls back to the defaults as a whole, while
 * support contacts fall back one key at a time.
 */
#include "net/settings_service.h"
#include "net/storage_service.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace {

// Members are built in this order and destroyed in reverse: the storage needs the folder's path,
// the service needs the storage, and the folder is deleted last.
struct Store {
    QTemporaryDir dir;
    StorageService storage{dir.path()};
    SettingsService service{storage};
};

}  // namespace

TEST(SettingsService, NothingStoredGivesTheDefaults) {
    Store s;
    EXPECT_EQ(s.service.loadSettings(), AppSettings{});
    const PrinterSettings p = s.service.loadPrinter();
    EXPECT_EQ(p, PrinterSettings{});
    // Comparing with PrinterSettings{} would still pass if a default changed, so the values
    // themselves are pinned here.
    EXPECT_EQ(p.paperWidth, 58);
    EXPECT_EQ(p.printMode, PrintMode::ask);
    EXPECT_EQ(p.link, PrinterLink::ble);
}

TEST(SettingsService, UnreadableDocumentsGiveTheDefaultsAndAreKeptAside) {
    // Two of these do not parse at all; the other two are valid JSON but not objects, which counts
    // as unreadable too.
    for (const char* bad : {"[]", "{", "not json", "\"text\""}) {
        SCOPED_TRACE(bad);
        Store s;
        s.storage.saveString("app_settings", bad);
        s.storage.saveString("printer_settings", bad);
        EXPECT_EQ(s.service.loadSettings(), AppSettings{});
        EXPECT_EQ(s.service.loadPrinter(), PrinterSettings{});
        // A later save must not lose what was stored.
        s.service.saveSettings(AppSettings{});
        s.service.savePrinter(PrinterSettings{});
        // The saves have replaced both main keys by now, so the damaged text can only come from
        // the copies kept aside.
        EXPECT_EQ(s.storage.getString("app_settings_unreadable"), QString(bad));
        EXPECT_EQ(s.storage.getString("printer_settings_unreadable"), QString(bad));
    }
    // Empty text also gives the defaults but holds nothing worth keeping, so no copy is made.
    Store empty;
    empty.storage.saveString("app_settings", "");
    EXPECT_EQ(empty.service.loadSettings(), AppSettings{});
    EXPECT_FALSE(empty.storage.getString("app_settings_unreadable").has_value());
}

TEST(SettingsService, AFreshServiceReadsBackWhatWasSaved) {
    QTemporaryDir dir;
    AppSettings settings;
    settings.profile.businessName = "Anand Stores";
    settings.profile.tenantId = "t-42";
    settings.tableCount = 100;  // clamped when read back
    settings.defaultGstRate = 18.0;
    settings.staff = {{"0a1b2c3d", "Ravi", "hash"}};
    settings.staffPhones = {"b", "a"};
    settings.wa = WaSettings::fromJson(Json{{"bill", false}, {"extra", 1}});
    PrinterSettings printer;
    printer.printerName = "Counter";
    printer.printerAddress = "10.0.0.9:9100";
    printer.link = PrinterLink::network;
    printer.printMode = PrintMode::auto_;
    printer.dots = 500;
    {
        // The inner scope ends this pair before a second one opens the same folder, so what is
        // read later must come from disk.
        StorageService storage(dir.path());
        SettingsService service(storage);
        service.saveSettings(settings);
        service.savePrinter(printer);
    }
    StorageService storage(dir.path());
    SettingsService service(storage);
    AppSettings expected = settings;
    // The clamp is the only difference expected: 100 was saved and 60 comes back.
    expected.tableCount = 60;
    EXPECT_EQ(service.loadSettings(), expected);
    EXPECT_EQ(service.loadPrinter(), printer);
    // A whole number must be stored as a floating-point value; an integer would print as 18.
    EXPECT_EQ(Json::parse(storage.getString("app_settings")->toStdString())["defaultGstRate"].dump(), "18.0");
}

TEST(SettingsService, SupportContactsFallBackKeyByKey) {
    const SupportContacts builtIn = SupportContacts::builtIn();
    struct Case {
        const char* stored;
        SupportContacts expected;
    };
    // Null and blank values take the built-in text, and so does a missing key. Other text keeps
    // its spaces, as " +91 1 " does, and the number 9 becomes "9".
    const Case cases[] = {
        {nullptr, builtIn},
        {"{", builtIn},
        {"[1]", builtIn},
        {R"({"whatsapp":"911234567890","phone":"  ","email":"help@shop.in","extra":"x"})",
         {"911234567890", builtIn.phone, "help@shop.in", builtIn.hours}},
        {R"({"whatsapp":null,"phone":" +91 1 ","hours":9})", {builtIn.whatsapp, " +91 1 ", builtIn.email, "9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "nothing");
        Store s;
        if (c.stored) s.storage.saveString("support_contacts", c.stored);
        const SupportContacts got = s.service.supportContacts();
        EXPECT_EQ(got, c.expected);
    }
    Store s;
    s.service.saveSupportContacts(Json{{"email", "new@shop.in"}, {"other", 1}});
    EXPECT_EQ(s.service.supportContacts().email, "new@shop.in");
    // All four contacts are present although only the email was saved, and the unknown key "other"
    // is not among them.
    EXPECT_EQ(s.service.supportContacts().toJson().size(), 4u);
}
