// Documents from outside that are nested too deep or stored in the wrong form: refused or
// kept aside, never a crash, on a stack as small as the main thread's on Windows.
#include "data/journal/sync_shop.h"
#include "data/models/app_settings.h"
#include "data/models/settings/bill_design.h"
#include "net/settings_service.h"
#include "net/storage_service.h"
#include "utils/input_limits.h"
#include "utils/json_read.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <string>

using Json = nlohmann::ordered_json;

namespace {

// Arrays nested `levels` deep around an empty innermost one: "[[...]]".
std::string nestedArrays(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Objects nested `levels` deep: {"a":{"a":...{}}}.
std::string nestedObjects(int levels) {
    std::string out;
    for (int i = 1; i < levels; ++i) out += "{\"a\":";
    out += "{}";
    out += std::string(levels - 1, '}');
    return out;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Runs fn on a thread whose stack is 1 MB, as the main thread's is on Windows.
void onSmallStack(const std::function<void()>& fn) {
    std::unique_ptr<QThread> thread(QThread::create(fn));
    thread->setStackSize(1024 * 1024);
    thread->start();
    ASSERT_TRUE(thread->wait(QDeadlineTimer(120'000)));
}

}  // namespace

TEST(JsonDepth, DocumentsDeeperThanTheLimitDecodeAsNull) {
    const int limit = InputLimits::maxJsonDepth;
    const struct {
        const char* name;
        std::string text;
        bool parsed;
    } cases[] = {
        {"one level", "[]", true},
        {"arrays at the limit", nestedArrays(limit), true},
        {"objects at the limit", nestedObjects(limit), true},
        {"arrays one past", nestedArrays(limit + 1), false},
        {"objects one past", nestedObjects(limit + 1), false},
        {"deep inside a wide document", "{\"a\": 1, \"b\": [" + nestedObjects(limit) + "], \"c\": 2}", false},
        {"deep but unclosed", std::string(100'000, '['), false},
        {"a scalar", "42", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Json v = JsonRead::decode(q(c.text));
        EXPECT_EQ(!v.is_null(), c.parsed);
        if (c.parsed) {
            EXPECT_EQ(v.dump(), Json::parse(c.text).dump());
        }
        EXPECT_EQ(JsonRead::decodeUtf8(QByteArray::fromStdString(c.text)).is_null(), !c.parsed);
    }
}

TEST(JsonDepth, DepthOfAValueIsMeasuredWithoutRecursion) {
    const int limit = InputLimits::maxJsonDepth;
    EXPECT_FALSE(JsonRead::deeperThan(Json(5), 0));
    EXPECT_FALSE(JsonRead::deeperThan(Json::array(), 1));
    EXPECT_TRUE(JsonRead::deeperThan(Json::array(), 0));
    EXPECT_FALSE(JsonRead::deeperThan(Json::parse(nestedObjects(limit)), limit));
    EXPECT_TRUE(JsonRead::deeperThan(Json::parse(nestedObjects(limit + 1)), limit));
    // A wide document whose depth lies in its last branch.
    Json wide = Json::parse(R"({"a": [1, 2, {"b": []}], "c": {}})");
    wide["z"] = Json::parse(nestedArrays(limit));
    EXPECT_FALSE(JsonRead::deeperThan(wide, limit + 1));
    EXPECT_TRUE(JsonRead::deeperThan(wide, limit));
}

TEST(JsonDepth, TenThousandLevelsOnAOneMegabyteStack) {
    const std::string deepText = nestedArrays(10'000);
    const std::string deepObject = nestedObjects(10'000);
    QTemporaryDir dir;
    onSmallStack([&] {
        EXPECT_TRUE(JsonRead::decode(q(deepText)).is_null());
        EXPECT_TRUE(JsonRead::decode(q(deepObject)).is_null());
        EXPECT_TRUE(StaffMember::listFrom(Json(deepText)).isEmpty());
        EXPECT_EQ(BillDesign::fromJson(Json(deepObject)), BillDesigns::classic());

        // A synced shop map whose embedded records are deep documents: defaults, or the
        // local value kept, and every plain key still merged.
        AppSettings local;
        local.wa = WaSettings::fromJson(Json{{"bill", false}});
        local.staff = {{"0a1b2c3d", "Ravi", ""}};
        Json map = SyncShop::of(AppSettings{});
        map["businessName"] = "Anand Stores";
        for (const char* key : {"scale", "tally", "wa", "loyalty", "onlinePage", "menuPage", "billDesign"})
            map[key] = deepObject;
        map["staff"] = deepText;
        const AppSettings merged = SyncShop::apply(local, map);
        EXPECT_EQ(merged.profile.businessName, "Anand Stores");
        EXPECT_EQ(merged.wa, local.wa);
        EXPECT_EQ(merged.scale, ScaleFormat{});
        EXPECT_EQ(merged.billDesign, BillDesigns::classic());
        EXPECT_TRUE(merged.staff.isEmpty());

        // Support contacts: a deep stored text reads as the built-in ones, and a deep
        // document handed over is not stored.
        StorageService storage(dir.path());
        SettingsService service(storage);
        storage.saveString(SettingsService::supportKey, q(deepObject));
        EXPECT_EQ(service.supportContacts(), SupportContacts::builtIn());
        Json contacts = {{"phone", "+91 98470 00000"}};
        Json* level = &contacts["whatsapp"];
        for (int i = 0; i < 10'000; ++i) level = &(*level)["a"];
        service.saveSupportContacts(contacts);
        EXPECT_EQ(storage.getString(SettingsService::supportKey), q(deepObject));

        // Settings documents of that depth read as the defaults and are kept aside.
        storage.saveString(SettingsService::settingsKey, q(deepObject));
        EXPECT_EQ(service.loadSettings(), AppSettings{});
        EXPECT_EQ(storage.getString(QString(SettingsService::settingsKey) + "_unreadable"), q(deepObject));
    });
}

TEST(JsonDepth, ADeepPreferencesFileIsSetAsideOnASmallStack) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(StorageService::fileName);
    const QByteArray deep = QByteArray::fromStdString(R"({"a": "kept", "b": )" + nestedArrays(10'000) + "}");
    writeFile(path, deep);
    onSmallStack([&] {
        StorageService storage(dir.path());
        EXPECT_EQ(storage.getString("a"), std::nullopt);
        storage.saveString("a", "fresh");
        EXPECT_EQ(storage.getString("a"), QString("fresh"));
    });
    QFile aside(path + StorageService::unreadableSuffix);
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), deep);
}

TEST(SettingsService, SettingsStoredAsAnotherJsonTypeAreKeptAside) {
    const struct {
        const char* name;
        const char* stored;  // the raw JSON value under both keys
    } cases[] = {
        {"an object", R"({"gstEnabled": true, "invoicePrefix": "BILL-"})"},
        {"a number", "12.5"},
        {"a list", R"(["a", 1])"},
        {"a flag", "true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        writeFile(QDir(dir.path()).filePath(StorageService::fileName),
                  QByteArray(R"({"app_settings": )") + c.stored + R"(, "printer_settings": )" + c.stored + "}");
        StorageService storage(dir.path());
        SettingsService service(storage);
        EXPECT_EQ(service.loadSettings(), AppSettings{});
        EXPECT_EQ(service.loadPrinter(), PrinterSettings{});
        service.saveSettings(AppSettings{});
        service.savePrinter(PrinterSettings{});
        const QString expected = q(Json::parse(c.stored).dump());
        EXPECT_EQ(storage.getString("app_settings_unreadable"), expected);
        EXPECT_EQ(storage.getString("printer_settings_unreadable"), expected);
    }
    // A null is nothing worth keeping.
    QTemporaryDir dir;
    writeFile(QDir(dir.path()).filePath(StorageService::fileName), R"({"app_settings": null})");
    StorageService storage(dir.path());
    SettingsService service(storage);
    EXPECT_EQ(service.loadSettings(), AppSettings{});
    EXPECT_EQ(storage.getString("app_settings_unreadable"), std::nullopt);
}
