/*
 * Checks staff sign-in from the bottom up: PIN texts, the staff list, the lock after wrong PINs,
 * and the conditions drawn from settings, session and device. The lock tests move a clock of their
 * own, so half a minute passes at once, and they open the same folder again to act as a restart.
 * The last test sends changes through the providers and has to wait for them on the event loop,
 * while the others call the code directly.
 */
#include "data/models/app_settings.h"
#include "net/storage_service.h"
#include "providers/core_providers.h"
#include "providers/settings_providers.h"
#include "settings/settings_controller.h"
#include "staff/pin_guard.h"
#include "staff/pin_hash.h"
#include "staff/staff_access.h"
#include "staff/staff_providers.h"
#include "support/await.h"
#include "support/qt_print.h"
#include "support/service_support.h"
#include "support/temp_shop.h"
#include "sync/sync_device.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace {

// Pads with zeros to four places, so 7 becomes "0007" and the loop below covers each four-digit
// PIN.
QString pin4(int n) { return QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0')); }

// Tries all 10,000 PINs, so a PIN refused by mistake fails the test just as a missed one does.
TEST(PinHash, TooEasyRefusesExactlyTheRepeatsAndRuns) {
    QStringList refused;
    for (int n = 0; n < 10000; ++n)
        if (PinHash::tooEasy(pin4(n))) refused << pin4(n);
    // Ten repeats, eight rising runs and eight falling ones. Zero counts as the neighbour of 9 at
    // the end of 7890 and the start of 0987, but a run does not carry on past it.
    QStringList want = {"0000", "1111", "2222", "3333", "4444", "5555", "6666", "7777", "8888", "9999",
                        "0123", "1234", "2345", "3456", "4567", "5678", "6789", "7890",
                        "0987", "9876", "8765", "7654", "6543", "5432", "4321", "3210"};
    // The refused PINs come in counting order, which for texts of equal length is also the sorted
    // order.
    want.sort();
    EXPECT_EQ(refused, want);  // so 8901, 1098, 1212 and the keypad's columns pass
}

TEST(PinHash, EachHashMatchesOnlyItsOwnWhoAndPin) {
    const QString owner = PinHash::of("owner", "4821");
    const QString ann = PinHash::of("a1b2c3d4", "4821");
    const QString ben = PinHash::of("0f0f0f0f", "4821");
    // The salt alone would make these texts differ. That a text is bound to its member is shown by
    // the rows below that check it against another id.
    EXPECT_NE(owner, ann);
    EXPECT_NE(ann, ben);
    EXPECT_NE(PinHash::of("owner", "4821"), owner);  // a fresh salt each time
    EXPECT_FALSE(owner.contains("4821"));

    struct Case {
        QString stored, who, pin;
        bool match;
    };
    // A fixed salt and a count of 1000 give a text with a known "$1000$" in it, which the cases
    // below replace to get damaged counts.
    const QString otherCount = PinHash::withSalt("owner", "4821", QByteArray(16, 'x'), 1000);
    const QList<Case> cases = {
        {owner, "owner", "4821", true},
        {ann, "a1b2c3d4", "4821", true},
        {ben, "0f0f0f0f", "4821", true},
        {otherCount, "owner", "4821", true},  // the count travels with the text
        {owner, "owner", "4822", false},
        {ann, "0f0f0f0f", "4821", false},  // copied to another member
        {ann, "owner", "4821", false},
        {"", "owner", "", false},
        {"", "owner", "4821", false},
        {"garbage", "owner", "4821", false},
        {owner.left(owner.size() - 4), "owner", "4821", false},
        {QString(owner).replace("pbkdf2-sha256", "pbkdf2-sha1"), "owner", "4821", false},
        {QString(otherCount).replace("$1000$", "$0$"), "owner", "4821", false},
        {QString(otherCount).replace("$1000$", "$999999999$"), "owner", "4821", false},  // would stall
        {QString(otherCount).replace("$1000$", "$01000$"), "owner", "4821", false},
        {owner + "$", "owner", "4821", false},
        {QString(64, 'a'), "owner", "4821", false},  // a plain digest is no hash text
    };
    for (const Case& c : cases) EXPECT_EQ(PinHash::matches(c.stored, c.who, c.pin), c.match) << c.stored.toStdString();
}

// Json around a text makes a JSON string and does not parse it, so listFrom does the parsing
// itself and can be handed text that is not JSON.
TEST(StaffRecords, ListsReadTolerantlyAndNewIdsAvoidTakenOnes) {
    const QList<StaffMember> one = StaffMember::listFrom(Json(R"([{"id":5,"name":"  Ann "}])"));
    ASSERT_EQ(one.size(), 1);
    // The number 5 is read as the id "5", the name is trimmed and a missing PIN hash becomes empty
    // text.
    EXPECT_EQ(one[0], (StaffMember{"5", "Ann", ""}));
    // Broken text, an object in place of the list, and entries that are not objects all give an
    // empty list.
    for (const char* bad : {"not json", R"({"id":"a","name":"b"})", "[1,2]"})
        EXPECT_TRUE(StaffMember::listFrom(Json(bad)).isEmpty()) << bad;
    const QList<StaffMember> staff = {{StaffMember::newId(), "Zed", "h1"}, {StaffMember::newId(), "Amy", ""}};
    const QString id = StaffMember::newId(staff);
    EXPECT_NE(id, staff[0].id);
    EXPECT_NE(id, staff[1].id);
}

// The wait message, "" when there is none.
QString wait(PinGuard& guard) { return guard.waitMessage().value_or(QString()); }

// A guard over a real key-value store in a temporary folder, with a clock the test moves.
struct GuardRig {
    // Declared before the storage, which needs its path; the storage is also destroyed first,
    // while the folder still exists.
    QTemporaryDir dir;
    StorageService storage{dir.path()};
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(10, 0));
    PinGuard make() {
        // The guard reads the rig's clock through this pointer, so the rig must outlive each guard
        // it makes.
        return PinGuard(storage, [this] { return now; });
    }
};

TEST(PinGuard, FifthWrongPinLocksAndCountsDown) {
    GuardRig rig;
    PinGuard guard = rig.make();
    for (int i = 0; i < 4; ++i) guard.failed();
    EXPECT_EQ(wait(guard), "");
    guard.failed();
    // The seconds shown are those left, cut to whole ones, plus one. At 1001 ms 28.999 s are left,
    // giving 28 + 1 = 29. At 0 ms the sum would be 31, yet 30 is expected, so the figure never
    // exceeds the lock's length.
    const struct {
        int ms;
        const char* message;
    } steps[] = {
        {0, "Too many wrong PINs. Try again in 30 s"},
        {400, "Too many wrong PINs. Try again in 30 s"},  // whole seconds left, truncated, plus one
        {1000, "Too many wrong PINs. Try again in 30 s"},
        {1001, "Too many wrong PINs. Try again in 29 s"},
        {29999, "Too many wrong PINs. Try again in 1 s"},
        {30999, "Too many wrong PINs. Try again in 1 s"},  // until a full second past the end
        {31000, ""},
    };
    // Each step counts from the moment of the lock and not from the step before.
    const QDateTime start = rig.now;
    for (const auto& s : steps) {
        rig.now = start.addMSecs(s.ms);
        EXPECT_EQ(wait(guard), s.message) << s.ms;
    }
    // The count started again from 0: four more wrong PINs leave no lock.
    for (int i = 0; i < 4; ++i) guard.failed();
    EXPECT_EQ(wait(guard), "");
    // Without the reset the next four would bring the count to eight and lock the guard.
    guard.reset();
    for (int i = 0; i < 4; ++i) guard.failed();
    EXPECT_EQ(wait(guard), "");
}

TEST(PinGuard, LockAndCountSurviveARestartAndAFarEndIsCapped) {
    GuardRig rig;
    {
        PinGuard guard = rig.make();
        for (int i = 0; i < 5; ++i) guard.failed();
    }
    // 10.5 s into the lock 19.5 s are left, so the message says 19 + 1 = 20. The 25 s added later
    // make 35.5 s, past the end of the lock.
    rig.now = rig.now.addMSecs(10500);
    {
        StorageService reopened(rig.dir.path());  // a new process reads the file again
        PinGuard guard(reopened, [&rig] { return rig.now; });
        EXPECT_EQ(wait(guard), "Too many wrong PINs. Try again in 20 s");
        rig.now = rig.now.addSecs(25);
        EXPECT_EQ(wait(guard), "");
        for (int i = 0; i < 3; ++i) guard.failed();
    }
    {
        StorageService reopened(rig.dir.path());
        PinGuard guard(reopened, [&rig] { return rig.now; });
        EXPECT_EQ(guard.wrongCount(), 3);
        guard.failed();
        guard.failed();  // the fifth in a row, across the restart
        EXPECT_EQ(wait(guard), "Too many wrong PINs. Try again in 30 s");
    }
    // The clock was set back a day: the stored end is a day ahead, read as 30 s from now.
    rig.now = rig.now.addDays(-1);
    StorageService reopened(rig.dir.path());
    PinGuard guard(reopened, [&rig] { return rig.now; });
    EXPECT_EQ(wait(guard), "Too many wrong PINs. Try again in 30 s");
    // The lock has to end 31 s after the capped reading, so the shortened end must be kept. Were
    // it capped anew on each call, the stored end a day ahead would go on giving 30 s.
    rig.now = rig.now.addSecs(31);
    EXPECT_EQ(wait(guard), "");
}

TEST(StaffConditions, FollowTheSettingsSessionAndDevice) {
    AppSettings off;
    AppSettings on;
    // A single round keeps the hash quick; these cases need a PIN to be set, not its strength.
    on.ownerPin = PinHash::withSalt("owner", "4821", QByteArray(16, 's'), 1);
    on.profile.ownerName = "  Meera ";
    // The empty entry is there on purpose: a device that has no id yet must not count as a listed
    // one.
    on.staffPhones = {"", "dev-a"};
    const BillingUser owner = ownerUser(on);
    const BillingUser ravi{"a1b2c3d4", "Ravi"};
    struct Case {
        const char* what;
        AppSettings settings;
        std::optional<BillingUser> session;
        QString device;
        StaffConditions want;
    };
    // In these rows the four flags say, in order: an owner PIN is set, the session is not the
    // owner's, the device is listed, and the second and third hold together. With nobody signed in
    // the second is true as well. The name comes from the session.
    const QList<Case> cases = {
        {"no owner PIN, staff phone", off, ravi, "dev-a", {}},
        {"PIN, nobody", on, std::nullopt, "", {true, true, false, false, std::nullopt}},
        {"owner", on, owner, "", {true, false, false, false, "Meera"}},
        {"staff", on, ravi, "dev-b", {true, true, false, false, "Ravi"}},
        {"empty device id listed", on, ravi, "", {true, true, false, false, "Ravi"}},
        {"listed device, staff", on, ravi, "dev-a", {true, true, true, true, "Ravi"}},
        {"listed device, owner", on, owner, "dev-a", {true, false, true, false, "Meera"}},
    };
    for (const Case& c : cases) EXPECT_EQ(StaffConditions::of(c.settings, c.session, c.device), c.want) << c.what;

    AppSettings blank = on;
    // A name of spaces is trimmed to nothing, and "Owner" takes its place both as label and as
    // session name.
    blank.profile.ownerName = "   ";
    EXPECT_EQ(ownerLabel(blank), "Owner");
    EXPECT_EQ(ownerUser(blank), (BillingUser{"owner", "Owner"}));
}

TEST(StaffConditions, ProvidersFollowChangesAndTheOwnerKeepsTheNameSignedInWith) {
    TempShop shop;
    ProviderContainer& c = shop.container();
    QObject screen;
    std::optional<QString> billedBy;
    bool only = false;
    int billedByChanges = 0;
    auto s1 = c.watch(&screen, billedByProvider, [&](const AsyncValue<std::optional<QString>>& v) {
        // A callback may come before there is a value. Counting the values tells "nobody, as read"
        // from "not read yet", which an empty billedBy alone could not.
        if (!v.hasValue()) return;
        billedBy = v.value();
        ++billedByChanges;
    });
    auto s2 = c.watch(&screen, staffOnlyProvider, [&](const AsyncValue<bool>& v) {
        if (v.hasValue()) only = v.value();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return billedByChanges > 0; }, kHungWaitMs));
    EXPECT_EQ(billedBy, std::nullopt);

    SettingsController& settings = c.read(settingsProvider);
    awaitFuture(settings.update([](AppSettings s) {
        s.ownerPin = PinHash::of("owner", "4821");
        s.profile.ownerName = "Meera";
        s.staffPhones = {"dev-a"};
        return s;
    }));
    // The settings update was awaited first, so the session is built with the new owner name. It
    // keeps its own copy, which is why the renaming below does not reach it.
    c.read(staffSessionProvider).set(ownerUser(settings.state()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return billedBy == "Meera"; }, kHungWaitMs));
    awaitFuture(settings.updateProfile([](BusinessProfile p) {
        p.ownerName = "Meera K";
        return p;
    }));
    EXPECT_EQ(staffConditions(c).billedBy, "Meera");  // until the next sign-in

    c.read(staffSessionProvider).set(BillingUser{"a1b2c3d4", "Ravi"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return billedBy == "Ravi"; }, kHungWaitMs));
    // Ravi is staff, but this device is not yet known as dev-a, so it does not count as a staff
    // phone.
    EXPECT_FALSE(only);
    shop.sync([](Executor& ex) { AppDatabase::setMeta(ex, "sync_device", "dev-a"); });
    // The id was written straight to the database, so the provider has to read it again before the
    // watchers hear of it.
    awaitFuture(c.read(syncDeviceProvider).reload());
    ASSERT_TRUE(QTest::qWaitFor([&] { return only; }, kHungWaitMs));
    EXPECT_TRUE(staffConditions(c).only);
}

}  // namespace
