/*
 * Pins how label settings are turned into JSON, read back, copied and used for derived sizes. Some
 * tests call fromJson and toJson directly; others go through a StorageService in a temporary
 * folder, under the key "label_settings", to cover load and save. Reading forgives bad values by
 * limiting them or using defaults, while copyWith applies no ranges. Many checks compare the
 * dumped text, so key order and number format are part of what is fixed here.
 */
#include "labels/label_settings.h"
#include "net/storage_service.h"
#include "utils/json_read.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace {

// Every field away from its default and inside its read range.
LabelSettings everyFieldChanged() {
    // Several values sit on a limit that the range tests show, such as across 4, bestBeforeDays
    // 365, marginMm 8 and tearMm -10. A limit that is off by one step towards the default would
    // therefore change them on load and break the round trip. A new field needs a line here too,
    // or the round trip would not notice it being lost.
    LabelSettings s;
    s.kind = LabelPrinterKind::labelPrinter;
    s.printerName = "TSC TE244";
    s.printerAddress = "AA:BB:CC:DD:EE:FF";
    s.widthMm = 37.5;
    s.heightMm = 30;
    s.gapMm = 3.5;
    s.showShop = false;
    s.showName = false;
    s.showPrice = false;
    s.showMrp = true;
    s.showBarcode = false;
    s.showPacked = true;
    s.showBestBefore = true;
    s.bestBeforeDays = 365;
    // Mixes Latin text, the rupee sign and Malayalam, so the round trip also proves that text
    // outside ASCII survives saving.
    s.extraLine = QString::fromUtf8("Keep cool · ₹ ഉപ്പ്");
    s.autoBarcode = false;
    s.offsetXmm = -10;
    s.offsetYmm = 20;
    s.flip = true;
    s.invert = true;
    s.slow = true;
    s.across = 4;
    // Zero is a real choice here, different from the default of 2.0, and must not be read as "not
    // set".
    s.colGapMm = 0;
    s.printerLink = PrinterLink::network;
    s.priceAsMrp = true;
    s.shopSize = 50;
    s.nameSize = 200;
    s.priceSize = 75;
    s.infoSize = 125;
    s.nameLines = 3;
    s.boldName = false;
    s.boldPrice = false;
    s.alignLeft = true;
    s.marginMm = 8;
    s.barcodeHeightMm = 40;
    s.barcodeModule = 4;
    s.showDigits = false;
    s.barcodeOnTop = true;
    s.density = 15;
    s.speed = 6;
    s.sensor = LabelSensor::blackMark;
    s.tearMm = -10;
    return s;
}

class LabelSettingsStore : public ::testing::Test {
protected:
    // Declared before the storage, which is built from its path and must be destroyed before the
    // folder is removed.
    QTemporaryDir dir;
    StorageService storage{dir.path()};
    // Writes raw text under the key that load reads, going around save, so that tests can store
    // documents save would not produce.
    void store(const std::string& text) { storage.saveString("label_settings", QString::fromStdString(text)); }
};

}  // namespace

TEST(LabelSettings, DefaultsAreWrittenAsTheStoredDocument) {
    // The whole text is compared, so renaming, reordering or dropping a key fails. Unset optionals
    // are written as null, and lengths keep a decimal part even when whole, as in 50.0.
    EXPECT_EQ(
        LabelSettings{}.toJson().dump(),
        R"({"kind":"billPrinter","printerName":null,"printerAddress":null,"widthMm":50.0,"heightMm":25.0,)"
        R"("gapMm":2.0,"showShop":true,"showName":true,"showPrice":true,"showMrp":false,"showBarcode":true,)"
        R"("showPacked":false,"showBestBefore":false,"bestBeforeDays":3,"extraLine":"","autoBarcode":true,)"
        R"("offsetXmm":0.0,"offsetYmm":0.0,"flip":false,"invert":false,"slow":false,"across":1,"colGapMm":2.0,)"
        R"("printerLink":"ble","priceAsMrp":false,"shopSize":100,"nameSize":100,"priceSize":100,"infoSize":100,)"
        R"("nameLines":2,"boldName":true,"boldPrice":true,"alignLeft":false,"marginMm":-1.0,"barcodeHeightMm":0.0,)"
        R"("barcodeModule":0,"showDigits":true,"barcodeOnTop":false,"density":-1,"speed":0,"sensor":"gap","tearMm":0.0})");
    EXPECT_EQ(LabelSettings{}.toJson().size(), 42u);
}

TEST(LabelSettings, ReadsStoredValuesIntoTheirRanges) {
    struct Case {
        const char* stored;
        const char* key;
        const char* read;  // the key's value as written back
    };
    // Numbers outside a range go to the nearest limit, so width 200 gives 104.0 and width 3 gives
    // 20.0, and a fraction in a count is cut off, so across 2.9 gives 2. An unknown word for an
    // enum, or a number in its place, gives the default. Flags accept true and false only, while
    // text fields take a number or a flag as its text.
    const Case cases[] = {
        {R"({"widthMm":200})", "widthMm", "104.0"},
        {R"({"widthMm":3})", "widthMm", "20.0"},
        {R"({"heightMm":5})", "heightMm", "10.0"},
        {R"({"heightMm":1e300})", "heightMm", "150.0"},
        {R"({"across":7})", "across", "4"},
        {R"({"across":2.9})", "across", "2"},
        {R"({"across":0})", "across", "1"},
        {R"({"density":20})", "density", "15"},
        {R"({"speed":-3})", "speed", "0"},
        {R"({"tearMm":-15})", "tearMm", "-10.0"},
        {R"({"offsetYmm":-4})", "offsetYmm", "0.0"},
        {R"({"offsetXmm":-4.25})", "offsetXmm", "-4.25"},
        {R"({"marginMm":12})", "marginMm", "8.0"},
        {R"({"bestBeforeDays":400})", "bestBeforeDays", "365"},
        {R"({"bestBeforeDays":-2})", "bestBeforeDays", "0"},
        {R"({"bestBeforeDays":null})", "bestBeforeDays", "3"},
        {R"({"barcodeModule":99999999999999999999})", "barcodeModule", "4"},
        {R"({"nameLines":-9223372036854775808})", "nameLines", "1"},
        {R"({"kind":"thermal"})", "kind", R"("billPrinter")"},
        {R"({"kind":"driver"})", "kind", R"("driver")"},
        {R"({"kind":3})", "kind", R"("billPrinter")"},
        {R"({"sensor":"hole"})", "sensor", R"("gap")"},
        {R"({"sensor":"continuous"})", "sensor", R"("continuous")"},
        {R"({})", "printerLink", R"("ble")"},
        {R"({"printerLink":"wifi"})", "printerLink", R"("ble")"},
        {R"({"printerLink":"spooler"})", "printerLink", R"("spooler")"},
        {R"({"showShop":1})", "showShop", "true"},
        {R"({"showMrp":"yes"})", "showMrp", "false"},
        {R"({"showMrp":true})", "showMrp", "true"},
        {R"({"printerName":42})", "printerName", R"("42")"},
        {R"({"printerAddress":null})", "printerAddress", "null"},
        {R"({"extraLine":null})", "extraLine", R"("")"},
        {R"({"extraLine":false})", "extraLine", R"("false")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // Goes through fromJson and back, so the expected value is in written form: a length of
        // 104 appears as "104.0" and a word keeps its quotes.
        EXPECT_EQ(LabelSettings::fromJson(Json::parse(c.stored)).toJson()[c.key].dump(), c.read);
    }
}

TEST_F(LabelSettingsStore, OutOfRangeDocumentLoadsClamped) {
    store(R"({"widthMm":200,"heightMm":5,"across":7,"density":20,"speed":-3,"tearMm":-15,"offsetYmm":-4,"marginMm":12})");
    // Everything not stored keeps its default.
    LabelSettings expected;
    // The expected values are the limits, not the stored numbers: width 200 becomes 104 and
    // offsetYmm -4 becomes 0.
    expected.widthMm = 104;
    expected.heightMm = 10;
    expected.across = 4;
    expected.density = 15;
    expected.speed = 0;
    expected.tearMm = -10;
    expected.offsetYmm = 0;
    expected.marginMm = 8;
    // Comparing the dumps covers the untouched fields as well, and a failure prints both documents
    // in readable form.
    EXPECT_EQ(LabelSettings::load(storage).toJson().dump(), expected.toJson().dump());
}

TEST_F(LabelSettingsStore, UnreadableDocumentsLoadAsTheDefaults) {
    // A number field of another kind fails the whole document, not just that field.
    const char* unreadable[] = {
        R"({"widthMm":"50","across":3,"kind":"driver"})",
        R"({"across":true,"kind":"driver"})",
        R"({"density":[1],"kind":"driver"})",
        R"({"tearMm":{},"kind":"driver"})",
        R"([{"kind":"driver"}])",
        R"("{\"kind\":\"driver\"}")",
        "{not json",
        "",
        "null",
        R"({"heightMm":1e400,"kind":"driver"})",  // beyond a double: not readable JSON
    };
    // Most entries also hold a valid kind of "driver", which differs from the default. If load
    // kept the readable part of a rejected document, that kind would show up and the comparison
    // would fail.
    for (const char* text : unreadable) {
        SCOPED_TRACE(text);
        store(text);
        EXPECT_EQ(LabelSettings::load(storage), LabelSettings{});
    }
    // A key that is absent altogether must load like an unreadable one.
    storage.remove("label_settings");
    EXPECT_EQ(LabelSettings::load(storage), LabelSettings{});
}

TEST(LabelSettingsLoad, AStoreThatCannotBeReadGivesTheDefaults) {
    QTemporaryDir dir;
    // The preferences file is a folder: reading it fails with a StorageError.
    ASSERT_TRUE(QDir(dir.path()).mkdir(StorageService::fileName));
    StorageService storage(dir.path());
    // Proves that the store really fails. Without this, the next check would also pass on a store
    // that is merely empty.
    ASSERT_THROW(storage.getString("label_settings"), StorageError);
    EXPECT_EQ(LabelSettings::load(storage), LabelSettings{});
    // Loading hides the storage failure behind the defaults, but saving must let it out so that
    // the caller learns nothing was kept.
    EXPECT_THROW(everyFieldChanged().save(storage), StorageError);
}

TEST_F(LabelSettingsStore, SavedValuesLoadBackFieldByField) {
    const LabelSettings s = everyFieldChanged();
    s.save(storage);
    // A second service on the same folder reads the values back, so they do not come from the
    // object that saved them.
    StorageService reopened(dir.path());
    const LabelSettings back = LabelSettings::load(reopened);
    EXPECT_EQ(back, s);
    EXPECT_EQ(back.toJson().dump(), s.toJson().dump());
    // Lengths stay reals in the stored text, counts stay integers.
    const Json stored = Json::parse(reopened.getString("label_settings")->toStdString());
    // The field was assigned the integer 30, yet it is stored as a real.
    EXPECT_EQ(stored["heightMm"].dump(), "30.0");
    EXPECT_EQ(stored["colGapMm"].dump(), "0.0");
    EXPECT_EQ(stored["across"].dump(), "4");
    EXPECT_EQ(stored["sensor"], "blackMark");
    EXPECT_EQ(stored["printerLink"], "network");
}

TEST(LabelSettings, CopyWith) {
    const LabelSettings s = everyFieldChanged();

    // clearPrinter wins over a printerName given in the same call and also puts the link back from
    // network to ble. Unrelated changes such as widthMm still apply.
    const LabelSettings cleared = s.copyWith({.printerName = "X", .widthMm = 40, .clearPrinter = true});
    EXPECT_EQ(cleared.printerName, std::nullopt);
    EXPECT_EQ(cleared.printerAddress, std::nullopt);
    EXPECT_EQ(cleared.printerLink, PrinterLink::ble);
    EXPECT_EQ(cleared.widthMm, 40);
    EXPECT_FALSE(cleared.usesOwnPrinter());

    // Values are taken as given, and showMrp always carries over.
    const LabelSettings changed = s.copyWith({.kind = LabelPrinterKind::driver, .across = 9, .tearMm = 99});
    EXPECT_EQ(changed.kind, LabelPrinterKind::driver);
    // Reading would limit 9 to 4, but copyWith leaves it alone, so callers must not count on it to
    // enforce ranges.
    EXPECT_EQ(changed.across, 9);
    EXPECT_EQ(changed.tearMm, 99);
    EXPECT_TRUE(changed.showMrp);
    EXPECT_FALSE(LabelSettings{}.copyWith({.showShop = false, .showPrice = false}).showMrp);
    LabelSettings expected = s;
    expected.kind = LabelPrinterKind::driver;
    expected.across = 9;
    expected.tearMm = 99;
    // Comparing with a hand-edited copy shows that no field besides the three named ones moved.
    EXPECT_EQ(changed, expected);
    EXPECT_EQ(s.copyWith({}), s);
}

TEST(LabelSettings, DerivedValues) {
    struct Row {
        int across;
        double widthMm, colGapMm, rowMm;
    };
    // A row is the labels plus the gaps between them: 3 labels of 38 with gaps of 2 give 3 × 38 +
    // 2 × 2 = 118. A single label has no gap, so its colGapMm of 9 is ignored.
    for (const Row& r : {Row{1, 50, 9, 50}, Row{3, 38, 2, 118}, Row{2, 37.5, 0, 75}, Row{4, 25, 2.5, 107.5}}) {
        LabelSettings s;
        s.across = r.across;
        s.widthMm = r.widthMm;
        s.colGapMm = r.colGapMm;
        EXPECT_DOUBLE_EQ(s.rowWidthMm(), r.rowMm) << r.across << " x " << r.widthMm;
    }

    struct Own {
        std::optional<QString> address;
        bool own;
    };
    // An unset or empty address means no printer of its own. A single blank counts as an address,
    // because the text is not trimmed.
    for (const Own& o : {Own{std::nullopt, false}, Own{"", false}, Own{" ", true}, Own{"TSC_TE244", true}}) {
        LabelSettings s;
        s.printerAddress = o.address;
        EXPECT_EQ(s.usesOwnPrinter(), o.own) << o.address.value_or("none").toStdString();
    }

    struct Size {
        LabelSize size;
        const char* text;
    };
    // Whole numbers lose their decimals and others show one, so 38.04 reads "38.0" while 50 reads
    // "50". A half is rounded up: 12.25 gives "12.3".
    for (const Size& c : {Size{{37.5, 25, 2}, "37.5 × 25 mm"}, Size{{50, 25, 2}, "50 × 25 mm"},
                          Size{{104, 150, 0}, "104 × 150 mm"}, Size{{38.04, 12.25, 0}, "38.0 × 12.3 mm"}})
        EXPECT_EQ(c.size.label(), QString::fromUtf8(c.text));
    EXPECT_EQ(LabelSize::n(-10), "-10");
    EXPECT_EQ(LabelSize::n(-2.5), "-2.5");

    LabelSettings s;
    s.widthMm = 37.5;
    s.gapMm = 3;
    // The height of 25 is the default; only the width and gap were set.
    EXPECT_EQ(s.size(), (LabelSize{37.5, 25, 3}));

    EXPECT_EQ(toLabel(LabelSensor::gap), "Gap between labels");
    EXPECT_EQ(toLabel(LabelSensor::blackMark), "Black mark on the back");
    EXPECT_EQ(toLabel(LabelSensor::continuous), "Continuous roll");
}
