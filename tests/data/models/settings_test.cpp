/*
 * Reads shop and printer settings from JSON, writes them back and compares the result, mostly as
 * dumped text so that key order and number form count too. Documents go in through fromJson, which
 * replaces or limits bad values instead of failing, and come out through toJson. Further tests set
 * fields directly and check what is derived from them, such as the address line, the paper size
 * and whether a printer or UPI is ready. Each test builds its own records, so they can run in any
 * order.
 */
#include "data/models/app_settings.h"
#include "data/models/printer_settings.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace {

// Json is the ordered variant here, so the keys come back in the order they were written and a
// comparison also notices a key that moved.
std::vector<std::string> keysOf(const Json& obj) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : obj.items()) keys.push_back(k);
    return keys;
}

}  // namespace

// A new setting has to be added to the key list below at the place where toJson writes it, or this
// test fails. A changed default fails here as well.
TEST(AppSettingsJson, EmptyObjectGivesTheDefaultsAndEveryKeyInOrder) {
    const AppSettings s = AppSettings::fromJson(Json::object());
    EXPECT_EQ(s, AppSettings{});
    EXPECT_FALSE(s.gstEnabled);
    EXPECT_TRUE(s.pricesIncludeTax);
    EXPECT_EQ(s.invoicePrefix, "INV-");
    EXPECT_EQ(s.receiptFooter, "Thank you, visit again!");
    EXPECT_EQ(s.expiryAlertDays, 7);
    EXPECT_EQ(s.tableCount, 8);
    EXPECT_EQ(s.profile.state, "Kerala");
    EXPECT_TRUE(s.staff.isEmpty());
    EXPECT_TRUE(s.staffPhones.empty());

    const Json j = s.toJson();
    EXPECT_EQ(keysOf(j),
              (std::vector<std::string>{
                  "profile", "gstEnabled", "pricesIncludeTax", "defaultGstRate", "invoicePrefix", "upiEnabled",
                  "upiId", "upiPayeeName", "printUpiQr", "khataEnabled", "quickSaleEnabled", "roundOffTotals",
                  "askCustomerOnSale", "confirmBeforeSave", "receiptHeaderNote", "receiptFooter", "showItemUnits",
                  "showKhataOnBill", "whatsappReceiptTemplate", "backupSchedule", "backupWifiOnly", "ownerPin",
                  "staff", "billLanguage", "businessNameMl", "scale", "expiryAlertDays", "tableCount", "kotPrint",
                  "tablesOnNewSale", "tally", "staffPhones", "wa", "loyalty", "onlinePage", "menuPage",
                  "billDesign"}));
    EXPECT_EQ(keysOf(j["profile"]),
              (std::vector<std::string>{"tenantId", "businessName", "ownerName", "mobile", "email", "addressLine1",
                                        "place", "district", "state", "pincode", "gstin"}));
    // The rate stays a real, the enumerations go by name, the design is the classic one.
    EXPECT_EQ(j["defaultGstRate"].dump(), "5.0");
    EXPECT_EQ(j["backupSchedule"], "manual");
    EXPECT_EQ(j["billLanguage"], "english");
    EXPECT_EQ(j["billDesign"]["id"], "classic");
    EXPECT_EQ(j["billDesign"]["parts"].size(), 20u);
    // Compared as text because Json equality takes 1 and 1.0 for the same number, while the dump
    // tells them apart.
    EXPECT_EQ(j["scale"].dump(), R"({"flag":"2","code":5,"value":"price","dec":2})");
    EXPECT_EQ(j["loyalty"].dump(), R"({"earn":1.0,"value":1.0,"min":50.0,"offers":[]})");
    EXPECT_EQ(j["wa"].size(), 17u);

    // Written and read back, the defaults stay the defaults.
    EXPECT_EQ(AppSettings::fromJson(Json::parse(j.dump())), s);
}

// The whole record is compared as one text, which fixes key order, names and number forms
// together. Values that are not set are written as null and keep their key.
TEST(PrinterSettingsJson, EmptyObjectGivesTheDefaultsAndEveryKeyInOrder) {
    const PrinterSettings p = PrinterSettings::fromJson(Json::object());
    EXPECT_EQ(p, PrinterSettings{});
    EXPECT_EQ(p.toJson().dump(),
              R"({"printerName":null,"printerAddress":null,"paperWidth":58,"printMode":"ask",)"
              R"("autoPrintOnSale":false,"qrAsImage":false,"feedLines":2,"link":"ble","dots":null,)"
              R"("cols":null,"pictureMode":false,"cut":"partial","drawer":false,"codePage":16})");
}

// Each stored document is read and written back; the written value of one key is
// compared.
TEST(SettingsJson, ReadsStoredValuesTolerantly) {
    enum Doc { App, Printer };
    // One stored document, the key to look at and the JSON text expected for it after reading and
    // writing. A document with two odd values appears once for each key.
    struct Case {
        Doc doc;
        const char* stored;
        const char* key;
        const char* written;
    };
    // Wrong types mostly give the default: the text "12" as tableCount gives 8, though a number is
    // accepted where text is expected. Fractions are cut before ranges apply, so 58.9 is still the
    // 58 roll. Other paper widths go up to the next roll, 60 to 76 and 77 to 80, while 0 gives 58.
    // Counts are clamped, but a codePage outside -1 to 255 falls back to 16. A known printMode
    // wins over autoPrintOnSale, which is then written to match it; without a printMode, a true
    // autoPrintOnSale gives "auto".
    const Case cases[] = {
        {App, R"({"pricesIncludeTax":"false"})", "pricesIncludeTax", "true"},
        {App, R"({"gstEnabled":"true"})", "gstEnabled", "false"},
        {App, R"({"staffPhones":["b","a","","b"]})", "staffPhones", R"(["a","b"])"},
        {App, R"({"staffPhones":"a,b"})", "staffPhones", "[]"},
        {App, R"({"tableCount":100})", "tableCount", "60"},
        {App, R"({"tableCount":0})", "tableCount", "1"},
        {App, R"({"expiryAlertDays":0})", "expiryAlertDays", "1"},
        {App, R"({"expiryAlertDays":500})", "expiryAlertDays", "90"},
        {App, R"({"expiryAlertDays":7.9})", "expiryAlertDays", "7"},
        {App, R"({"expiryAlertDays":1e300})", "expiryAlertDays", "90"},
        {App, R"({"invoicePrefix":12})", "invoicePrefix", R"("12")"},
        {App, R"({"invoicePrefix":null})", "invoicePrefix", R"("INV-")"},
        {App, R"({"invoicePrefix":""})", "invoicePrefix", R"("")"},
        {App, R"({"defaultGstRate":18})", "defaultGstRate", "18.0"},
        {App, R"({"defaultGstRate":"18"})", "defaultGstRate", "5.0"},
        {App, R"({"tableCount":"12"})", "tableCount", "8"},
        {App, R"({"backupSchedule":"hourly"})", "backupSchedule", R"("manual")"},
        {App, R"({"backupSchedule":"weekly"})", "backupSchedule", R"("weekly")"},
        {App, R"({"billLanguage":"Malayalam"})", "billLanguage", R"("english")"},
        {App, R"({"billLanguage":"both"})", "billLanguage", R"("both")"},
        {App, R"({"profile":{"state":""}})", "profile", nullptr},
        {App, R"({"staff":"[{\"id\":5,\"name\":\" Ann \"},{\"id\":\"\",\"name\":\"X\"},7]"})", "staff",
         R"([{"id":"5","name":"Ann","pin":""}])"},
        {App, R"({"staff":"not json"})", "staff", "[]"},
        {App, R"({"staff":{"id":"a","name":"B"}})", "staff", "[]"},
        {App, R"({"wa":"garbage"})", "wa", nullptr},
        {App, R"({"billDesign":"{broken"})", "billDesign", nullptr},
        {Printer, R"({"paperWidth":60})", "paperWidth", "76"},
        {Printer, R"({"paperWidth":77})", "paperWidth", "80"},
        {Printer, R"({"paperWidth":100})", "paperWidth", "112"},
        {Printer, R"({"paperWidth":0})", "paperWidth", "58"},
        {Printer, R"({"paperWidth":58.9})", "paperWidth", "58"},
        {Printer, R"({"paperWidth":"80"})", "paperWidth", "58"},
        {Printer, R"({"autoPrintOnSale":true})", "printMode", R"("auto")"},
        {Printer, R"({"printMode":"manual","autoPrintOnSale":true})", "printMode", R"("manual")"},
        {Printer, R"({"printMode":"always","autoPrintOnSale":false})", "printMode", R"("ask")"},
        {Printer, R"({"printMode":"manual","autoPrintOnSale":true})", "autoPrintOnSale", "false"},
        {Printer, R"({"printerName":42})", "printerName", R"("42")"},
        {Printer, R"({"link":"wifi","cut":"half"})", "link", R"("ble")"},
        {Printer, R"({"link":"wifi","cut":"half"})", "cut", R"("partial")"},
        {Printer, R"({"dots":"many","cols":40.7})", "dots", "null"},
        {Printer, R"({"dots":"many","cols":40.7})", "cols", "40"},
        {Printer, R"({"drawer":"true","feedLines":-3})", "drawer", "false"},
        {Printer, R"({"drawer":"true","feedLines":-3})", "feedLines", "0"},
        {Printer, R"({})", "codePage", "16"},
        {Printer, R"({"codePage":"16x"})", "codePage", "16"},
        {Printer, R"({"codePage":256})", "codePage", "16"},
        {Printer, R"({"codePage":-2})", "codePage", "16"},
        {Printer, R"({"codePage":-1})", "codePage", "-1"},
        {Printer, R"({"codePage":0})", "codePage", "0"},
        {Printer, R"({"codePage":1e12})", "codePage", "16"},
    };
    const Json defaultsApp = AppSettings{}.toJson();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const Json stored = Json::parse(c.stored);
        const Json written =
            c.doc == App ? AppSettings::fromJson(stored).toJson() : PrinterSettings::fromJson(stored).toJson();
        // nullptr: the key's default (for an object, the whole default record).
        const Json expected = c.written ? Json::parse(c.written) : defaultsApp[c.key];
        // Only the state is compared: a stored empty text is a value of its own and must not turn
        // back into the default "Kerala".
        if (std::string(c.key) == "profile")
            EXPECT_EQ(written["profile"]["state"], "");
        else
            EXPECT_EQ(written[c.key].dump(), expected.dump());
    }
    // A design stored as a text reads as the ready design it names, written out whole.
    EXPECT_EQ(AppSettings::fromJson(Json::parse(R"({"billDesign":"{\"id\":\"modern\"}"})")).toJson()["billDesign"],
              BillDesigns::modern().toJson());
}

// A value of the wrong type costs its own key only. The keys mistyped below are set away from
// their defaults first, so that a fallback can be told from a value that was kept.
TEST(SettingsJson, OneMistypedKeyKeepsEveryOtherKey) {
    AppSettings s;
    s.profile.businessName = "Anand Stores";
    s.profile.state = "Tamil Nadu";
    s.gstEnabled = true;
    s.defaultGstRate = 12.0;
    s.invoicePrefix = "AS/";
    s.receiptFooter = "Come again";
    s.backupSchedule = BackupSchedule::daily;
    s.staff = {{"0a1b2c3d", "Ravi", "hash"}};
    s.billLanguage = BillLanguage::both;
    s.expiryAlertDays = 30;
    s.tableCount = 12;
    s.staffPhones = {"dev1", "dev2"};
    s.wa = WaSettings::fromJson(Json{{"bill", false}});

    // Each value has a JSON type its key does not take, including the text "30" for a number and a
    // bare number for a record or a list.
    const std::vector<std::pair<const char*, Json>> mistypes = {
        {"defaultGstRate", "twelve"}, {"tableCount", Json::array()}, {"expiryAlertDays", "30"},
        {"profile", 3},               {"staff", 4},                  {"wa", "x"},
    };
    for (const auto& [key, bad] : mistypes) {
        SCOPED_TRACE(key);
        Json doc = s.toJson();
        doc[key] = bad;
        // The expected document is the good one with just this key put back to its default. For
        // "profile" that means the whole record, so the business name and the state go together.
        Json expected = s.toJson();
        expected[key] = AppSettings{}.toJson()[key];
        EXPECT_EQ(AppSettings::fromJson(doc).toJson().dump(), expected.dump());
    }

    PrinterSettings p;
    p.printerName = "TVS RP3160";
    p.printerAddress = "192.168.1.50:9100";
    p.link = PrinterLink::network;
    p.paperWidth = 80;
    p.cols = 48;
    p.cut = CutMode::full;
    Json doc = p.toJson();
    // feedLines was left at its default of 2 above, so falling back on "two" gives exactly p
    // again, provided that the other keys were kept.
    doc["feedLines"] = "two";
    EXPECT_EQ(PrinterSettings::fromJson(doc), p);
}

// The design is changed in name and logo so that it no longer equals a ready one. Writing out the
// ready design with the same id would therefore fail the comparison.
TEST(SettingsJson, EmbeddedRecordsOfOtherModulesAreKeptAsStored) {
    // Keys, order and number forms this build does not know survive a round trip.
    BillDesign mine = BillDesigns::modern();
    mine.name = "Mine";
    mine.logoPng = "iVBORw0KGgo=";
    mine.logoWidth = 62;
    const std::string design = mine.encode().toStdString();
    Json doc = Json::object();
    doc["billDesign"] = Json::parse(design);
    // The document is dumped and parsed again first, so the design goes through real text as it
    // would from storage. The text that comes out must equal what encode() gave.
    const Json out = AppSettings::fromJson(Json::parse(doc.dump())).toJson();
    EXPECT_EQ(out["billDesign"].dump(), design);
    EXPECT_EQ(out["tally"], AppSettings{}.toJson()["tally"]);
}

// Zed stands before Amy on purpose: a list sorted by name on the way would fail. The encoded list
// is wrapped as a JSON string, so listFrom has to parse the text inside it.
TEST(SettingsRecords, StaffListsRoundTripInOrder) {
    const QList<StaffMember> staff = {{StaffMember::newId(), "Zed", "h1"}, {StaffMember::newId(), "Amy", ""}};
    EXPECT_EQ(StaffMember::listFrom(Json(StaffMember::encodeList(staff).toStdString())), staff);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}$").match(staff[0].id).hasMatch());
    // Each of these parses as JSON but holds no usable member: a text that is not a list, a lone
    // object, a list of numbers and null. The result is an empty list, not an exception.
    for (const char* bad : {R"("not json")", R"({"id":"a","name":"b"})", "[1,2]", "null"})
        EXPECT_TRUE(StaffMember::listFrom(Json::parse(bad)).isEmpty()) << bad;
}

TEST(SettingsRecords, DerivedValues) {
    // The parts are trimmed and blank ones skipped before joining, so the empty district leaves no
    // double comma and the pincode loses its spaces. The GSTIN is not part of the address.
    BusinessProfile p;
    p.addressLine1 = "12 Market Road";
    p.place = "Thrissur";
    p.district = "";
    p.pincode = "  680001 ";
    p.gstin = "32ABCDE1234F1Z5";
    EXPECT_EQ(p.addressLine(), "12 Market Road, Thrissur, 680001");
    EXPECT_EQ(BusinessProfile{}.addressLine(), "");

    // UPI is ready when it is switched on and the id has an @ sign; spaces around the id do not
    // matter. Neither condition is enough alone.
    struct Upi {
        bool enabled;
        const char* id;
        bool ready;
    };
    for (const Upi& c : {Upi{true, "shop@upi", true}, Upi{true, "  shop@okaxis  ", true}, Upi{true, "shopupi", false},
                         Upi{false, "shop@upi", false}}) {
        AppSettings s;
        s.upiEnabled = c.enabled;
        s.upiId = c.id;
        EXPECT_EQ(s.upiReady(), c.ready) << c.id;
    }

    struct Paper {
        int width;
        std::optional<int> cols, dots;
        PaperSize expected;
    };
    // The record's own columns and dots each replace only their half of the roll's size. 80 mm
    // with 40 columns keeps 576 dots, and 58 mm with 400 dots keeps 32 columns, so neither is
    // worked out from the other.
    for (const Paper& c : {Paper{58, {}, {}, {32, 384}}, Paper{76, {}, {}, {42, 512}}, Paper{80, 40, {}, {40, 576}},
                           Paper{112, {}, {}, {69, 832}}, Paper{58, {}, 400, {32, 400}}}) {
        PrinterSettings ps;
        ps.paperWidth = c.width;
        ps.cols = c.cols;
        ps.dots = c.dots;
        EXPECT_EQ(ps.paper(), c.expected) << c.width;
    }

    // A system printer counts as present without an address, while a network printer needs one
    // that is not empty.
    PrinterSettings ps;
    ps.link = PrinterLink::system;
    EXPECT_TRUE(ps.hasPrinter());
    ps.link = PrinterLink::network;
    ps.printerAddress = "";
    EXPECT_FALSE(ps.hasPrinter());
    ps.printerAddress = "10.0.0.9";
    EXPECT_TRUE(ps.hasPrinter());
}

// The typed format and the stored object are held side by side: the object is written back as long
// as the format still equals what was read from it, otherwise the format is written in its own
// form.
TEST(SettingsJson, ScaleFormatIsTypedAndItsStoredObjectKeptWhileUnchanged) {
    struct Case {
        const char* scale;  // the stored "scale" object
        ScaleFormat read;
    };
    // The first case has a key the typed format does not know and a code written as 4.0, both of
    // which must survive. In the second, the flag is cut to "2", the code 9 is limited to 6 and
    // the missing keys take their defaults. In the third, the mistyped code discards the good flag
    // "21" as well.
    const Case cases[] = {
        {R"({"flag":"24","code":4.0,"value":"weight","dec":3,"scaleModel":"DS-671"})", {"24", 4, ScaleValue::weight, 3}},
        {R"({"code":9,"flag":"2x"})", {"2", 6, ScaleValue::price, 2}},
        // A mistyped count: the defaults stand and the rest of the document is read.
        {R"({"flag":"21","code":"5"})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        Json doc = Json::object();
        doc["gstEnabled"] = true;
        doc["scale"] = Json::parse(c.scale);
        AppSettings s = AppSettings::fromJson(Json::parse(doc.dump()));
        EXPECT_EQ(s.scale, c.read);
        EXPECT_TRUE(s.gstEnabled);

        // Another setting changes: the scale object is written back byte for byte.
        s.tableCount = 20;
        // This holds even where reading corrected the values: the second case is used with code 6
        // but still written with its stored 9.
        EXPECT_EQ(s.toJson()["scale"].dump(), c.scale);

        // The format changes: it is written in its own form; changed back, the stored
        // object returns.
        s.scale.decimals = 1;
        // One decimal differs from what each case was read with (3, 2 and 2), so this is a real
        // change and the stored object no longer fits.
        EXPECT_EQ(s.toJson()["scale"].dump(), s.scale.toJson().dump());
        EXPECT_EQ(AppSettings::fromJson(s.toJson()).scale, s.scale);
        // What decides is whether the values are equal, not whether the field was ever assigned,
        // so putting the old number back is enough to get the stored text again.
        s.scale.decimals = c.read.decimals;
        EXPECT_EQ(s.toJson()["scale"].dump(), c.scale);
    }
}
