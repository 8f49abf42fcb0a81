/*
 * Checks how a device gets its identity: an id taken from the Windows machine id, or a time-based
 * one when that can't be had, stored under "device_id" and read back from then on. The fixture
 * keeps one storage folder and one fake platform per test and builds a new service for each
 * identity() call, so an id that stays the same has come through storage. Tests change the fake
 * between calls, and the last one asks the real platform.
 */
#include "net/device_service.h"

#include "net/storage_service.h"
#include "platform/app_platform.h"
#include "support/fake_platform.h"

#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>

namespace {

qint64 nowMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

class DeviceServiceTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Must come after dir, since members are initialised in declaration order and this one takes
    // the folder's path.
    StorageService storage{dir.path()};
    FakePlatform platform;
    DeviceIdentity identity() { return DeviceService(storage, platform).identity(); }

    // The id is "gen-" and a base-36 microsecond time taken during the call.
    void expectGenerated(const QString& id, qint64 before, qint64 after) {
        // A failed ASSERT here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(id.startsWith("gen-")) << id.toStdString();
        const QString digits = id.mid(4);
        // Parsing in base 36 accepts capitals as well, so lower case needs its own check.
        EXPECT_EQ(digits, digits.toLower());
        bool ok = false;
        const qint64 micros = digits.toLongLong(&ok, 36);
        ASSERT_TRUE(ok) << id.toStdString();
        // Both bounds are inclusive, because the clock can read the same microsecond before,
        // during and after the call.
        EXPECT_GE(micros, before);
        EXPECT_LE(micros, after);
    }
};

TEST_F(DeviceServiceTest, WindowsMachineIdBecomesTheStoredId) {
    const DeviceIdentity id = identity();
    EXPECT_EQ(id.deviceId, "win-8f2c1a9e-4b7d-4e21-9c3a-0d5e6f7a8b9c");
    // 4 characters of "win-" and 36 of the machine id, its dashes included.
    EXPECT_EQ(id.deviceId.size(), 40);
    EXPECT_EQ(id.deviceName, "COUNTER-1");
    EXPECT_EQ(id.platform, "windows");
    EXPECT_EQ(id.osVersion, "Windows 11 Pro 23H2");
    EXPECT_EQ(id.appVersion, "1.0.0");
    EXPECT_EQ(StorageService(dir.path()).getString("device_id"), id.deviceId);

    // Later runs keep it, whatever the machine id says now.
    platform.machine = "{00000000-1111-2222-3333-444444444444}";
    EXPECT_EQ(identity().deviceId, id.deviceId);
    platform.failDeviceQuery();
    EXPECT_EQ(identity().deviceId, id.deviceId);
}

TEST_F(DeviceServiceTest, FailedDeviceQueryGivesAGeneratedIdThatStays) {
    for (bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "queries throw" : "queries give none");
        // A stored id wins over everything else, so without this the second pass would only read
        // back the first one's.
        storage.remove("device_id");
        platform = FakePlatform();
        platform.failDeviceQuery();
        platform.throws = throws;
        const qint64 before = nowMicros();
        const DeviceIdentity first = identity();
        const qint64 after = nowMicros();
        expectGenerated(first.deviceId, before, after);
        EXPECT_EQ(first.deviceName, "");
        EXPECT_EQ(first.osVersion, "");
        EXPECT_EQ(first.platform, "windows");
        EXPECT_EQ(first.appVersion, "1.0.0");  // unreadable version falls back too
        EXPECT_EQ(identity().deviceId, first.deviceId);
        EXPECT_EQ(StorageService(dir.path()).getString("device_id"), first.deviceId);
    }
}

TEST_F(DeviceServiceTest, OtherSystemsUseAGeneratedId) {
    platform.name = "linux";
    platform.product = "Debian GNU/Linux 12 (bookworm)";
    platform.display = "";
    const qint64 before = nowMicros();
    const DeviceIdentity id = identity();
    expectGenerated(id.deviceId, before, nowMicros());
    EXPECT_EQ(id.platform, "linux");
    EXPECT_EQ(identity().deviceId, id.deviceId);
}

TEST_F(DeviceServiceTest, EmptyOrBlankMachineIdFallsBackToGenerated) {
    for (const QString& machine : {QString(""), QString("{}"), QString("  ")}) {
        storage.remove("device_id");
        // Braces with nothing between them count as no machine id, just as blanks do.
        platform.machine = machine;
        EXPECT_TRUE(identity().deviceId.startsWith("gen-")) << machine.toStdString();
    }
}

TEST_F(DeviceServiceTest, OsVersionJoinsWhatIsKnownWithoutStrayBlanks) {
    struct Case {
        std::optional<QString> product, display;
        QString expected;
    };
    const Case cases[] = {
        {"Windows 10 Pro", "22H2", "Windows 10 Pro 22H2"},
        {"Windows 10 Pro", "", "Windows 10 Pro"},
        {"Windows 10 Pro", std::nullopt, "Windows 10 Pro"},
        {" Windows 10 Pro ", " 22H2 ", "Windows 10 Pro 22H2"},
        {std::nullopt, "22H2", "22H2"},
        {"", "", ""},
    };
    // The device id is stored by the first case, yet the OS version is asked for anew on every
    // call, so one storage serves all the cases.
    for (const Case& c : cases) {
        platform.product = c.product;
        platform.display = c.display;
        EXPECT_EQ(identity().osVersion, c.expected) << c.expected.toStdString();
    }
}

TEST_F(DeviceServiceTest, StoreFailureReachesTheCaller) {
    QTemporaryDir other;
    const QString folder = other.filePath("prefs");
    // Made while the path is still free; the plain file then takes the place of the folder the id
    // has to be saved in.
    StorageService broken(folder);
    QFile file(folder);  // a plain file where the folder should be
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Failed platform queries fall back to other values, but an id that can't be stored is an
    // error.
    EXPECT_THROW(DeviceService(broken, platform).identity(), StorageError);
}

TEST(DeviceIdentityTest, JsonHasTheFiveKeysInOrder) {
    const DeviceIdentity id{"win-abc", "COUNTER-1", "windows", "Windows 11 Pro 23H2", "1.0.0"};
    // Comparing the dumped text checks the order of the keys as well as their values.
    EXPECT_EQ(id.toJson().dump(),
              R"({"deviceId":"win-abc","deviceName":"COUNTER-1","platform":"windows",)"
              R"("osVersion":"Windows 11 Pro 23H2","appVersion":"1.0.0"})");
    // Empty fields are written too, not left out.
    EXPECT_EQ(DeviceIdentity{}.toJson().size(), 5u);
}

TEST(DeviceServiceSystem, RealPlatformGivesACompleteIdentity) {
    QTemporaryDir dir;
    StorageService storage(dir.path());
    // What the real machine answers varies, so the checks below hold only to what is true on any
    // of them.
    const DeviceIdentity id = DeviceService(storage, AppPlatform::info()).identity();
    EXPECT_EQ(id.platform, AppPlatform::name());
    EXPECT_EQ(id.appVersion, "1.0.0");
    EXPECT_FALSE(id.deviceId.isEmpty());
    EXPECT_EQ(id.osVersion, id.osVersion.trimmed());
}

}  // namespace
