/*
 * Builds throwaway shops and checks how their provider containers are wired. Objects read from a
 * container are compared by address with each other, with those of a second shop, and with the
 * dependencies that services report. The later tests drive single providers through their states:
 * a failing Drive start, a stored account that is re-read on invalidation, and print activity that
 * arrives through the event loop. Asynchronous results are taken with awaitFuture or spinUntil, so
 * a value is compared only once it has arrived.
 */
#include "backup/backup_service.h"
#include "backup/google_drive_service.h"
#include "cloud/cloud_service.h"
#include "cloud/cloud_token_store.h"
#include "data/db/app_database.h"
#include "expenses/expense_providers.h"
#include "expenses/expense_repository.h"
#include "net/device_service.h"
#include "net/review_service.h"
#include "net/settings_service.h"
#include "net/storage_service.h"
#include "net/update_service.h"
#include "output/print_service.h"
#include "providers/core_providers.h"
#include "providers/settings_providers.h"
#include "settings/settings_controller.h"
#include "staff/staff_session.h"
#include "support/await.h"
#include "support/temp_shop.h"
#include "utils/user_error.h"

#include <gtest/gtest.h>

namespace {

// Reads a kept provider twice and gives both addresses.
template <class T>
std::pair<const void*, const void*> readTwice(ProviderContainer& c, const Provider<T>& p) {
    // Taking the address works only because read returns a reference to an object the container
    // keeps; a provider that returned a value would not compile here. Untyped pointers let
    // providers of unrelated types share one table.
    return {&c.read(p), &c.read(p)};
}

}  // namespace

TEST(CoreProviders, EachGivesOneObjectPerContainer) {
    TempShop a;
    TempShop b;
    using Reader = std::function<std::pair<const void*, const void*>(ProviderContainer&)>;
    // Each entry wraps its provider in a lambda because the providers have different types and
    // could not sit in one vector themselves. A new kept provider needs its own row here to be
    // covered.
    const std::vector<std::pair<const char*, Reader>> all{
        {"database", [](auto& c) { return readTwice(c, databaseProvider); }},
        {"storage", [](auto& c) { return readTwice(c, storageServiceProvider); }},
        {"settingsService", [](auto& c) { return readTwice(c, settingsServiceProvider); }},
        {"deviceService", [](auto& c) { return readTwice(c, deviceServiceProvider); }},
        {"products", [](auto& c) { return readTwice(c, productRepositoryProvider); }},
        {"customers", [](auto& c) { return readTwice(c, customerRepositoryProvider); }},
        {"sales", [](auto& c) { return readTwice(c, salesRepositoryProvider); }},
        {"purchases", [](auto& c) { return readTwice(c, purchaseRepositoryProvider); }},
        {"returns", [](auto& c) { return readTwice(c, returnRepositoryProvider); }},
        {"batches", [](auto& c) { return readTwice(c, batchRepositoryProvider); }},
        {"tables", [](auto& c) { return readTwice(c, tableRepositoryProvider); }},
        {"backups", [](auto& c) { return readTwice(c, backupRepositoryProvider); }},
        {"expenses", [](auto& c) { return readTwice(c, expenseRepositoryProvider); }},
        {"cloudTokens", [](auto& c) { return readTwice(c, cloudTokenStoreProvider); }},
        {"cloud", [](auto& c) { return readTwice(c, cloudServiceProvider); }},
        {"drive", [](auto& c) { return readTwice(c, googleDriveServiceProvider); }},
        {"backupService", [](auto& c) { return readTwice(c, backupServiceProvider); }},
        {"print", [](auto& c) { return readTwice(c, printServiceProvider); }},
        {"update", [](auto& c) { return readTwice(c, updateServiceProvider); }},
        {"review", [](auto& c) { return readTwice(c, reviewServiceProvider); }},
        {"settings", [](auto& c) { return readTwice(c, settingsProvider); }},
        {"staffSession", [](auto& c) { return readTwice(c, staffSessionProvider); }},
    };
    for (const auto& [name, read] : all) {
        SCOPED_TRACE(name);
        const auto [first, second] = read(a.container());
        EXPECT_EQ(first, second);
        // Both shops stay alive for the whole loop, so unequal addresses really mean two objects.
        // Had one shop been destroyed first, its memory could have been reused for the other's
        // object.
        EXPECT_NE(first, read(b.container()).first);
    }
}

TEST(CoreProviders, ServicesHoldTheRegistrysOwnObjects) {
    TempShop shop;
    ProviderContainer& c = shop.container();
    EXPECT_EQ(&c.read(databaseProvider), &shop.db());
    EXPECT_EQ(&c.read(storageServiceProvider), &c.storage());
    EXPECT_EQ(&c.read(customerRepositoryProvider).db(), &shop.db());
    EXPECT_EQ(&c.read(salesRepositoryProvider).db(), &shop.db());
    EXPECT_EQ(&c.read(productRepositoryProvider).db(), &shop.db());
    EXPECT_EQ(&c.read(batchRepositoryProvider).db(), &shop.db());
    EXPECT_EQ(&c.read(expenseRepositoryProvider).db(), &shop.db());

    BackupService& backup = c.read(backupServiceProvider);
    EXPECT_EQ(backup.cloud(), &c.read(cloudServiceProvider));
    EXPECT_EQ(&backup.drive(), &c.read(googleDriveServiceProvider));
    EXPECT_EQ(&backup.repository(), &c.read(backupRepositoryProvider));

    // The cloud service signs in with the registry's token store.
    CloudService& cloud = c.read(cloudServiceProvider);
    // The order matters: the same service object first reports not joined, then joined once a
    // token is saved through the registry's store. That shows it looks at the store again on a
    // later call instead of keeping its first answer.
    EXPECT_FALSE(awaitFuture(cloud.joined()));
    awaitFuture(c.read(cloudTokenStoreProvider).save("tok-1"));
    EXPECT_TRUE(awaitFuture(cloud.joined()));
    EXPECT_STREQ(CloudService::basePath, "/api/v1/device/cloud");
}

TEST(CoreProviders, DriveIsNotConfiguredInThisBuild) {
    TempShop shop;
    GoogleDriveService& drive = shop.container().read(googleDriveServiceProvider);
    EXPECT_FALSE(drive.isInitialised());
    try {
        awaitFuture(drive.initialise());
        // FAIL returns from the test without throwing, so the handler below cannot hide it. An
        // exception of another type is not caught here and fails the test too.
        FAIL() << "Drive initialised";
    } catch (const UserError& e) {
        EXPECT_EQ(e.message(), "Google Drive backup is not configured in this build");
    }
    // The failed attempt must leave the service as it was, not half started.
    EXPECT_FALSE(drive.isInitialised());
}

TEST(CoreProviders, TheStoredDriveAccountShowsAfterTheAccountIsInvalidated) {
    TempShop shop;
    ProviderContainer& c = shop.container();
    QObject screen;
    std::vector<std::optional<QString>> seen;
    auto sub = c.watch(&screen, googleAccountProvider, [&](const AsyncValue<std::optional<QString>>& v) {
        // States without a value, such as loading, are skipped. "No account" still counts, because
        // it is a value that happens to be nullopt, so the first entry is nullopt and not a
        // missing one.
        if (v.hasValue()) seen.push_back(v.value());
    });
    ASSERT_TRUE(spinUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(seen.back(), std::nullopt);

    c.storage().saveString("drive_account", "shop@example.com");
    EXPECT_EQ(seen.size(), 1u);  // kept until invalidated
    // Writing to storage does not notify the provider, so the watcher gets its second value only
    // through this call.
    c.invalidate(googleAccountProvider);
    ASSERT_TRUE(spinUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen.back(), "shop@example.com");
    EXPECT_EQ(awaitFuture(c.read(googleAccountProvider)), "shop@example.com");
}

TEST(CoreProviders, PrintActivityReachesListenersAfterTheCurrentStep) {
    TempShop shop;
    struct Printer : PrintService {
        using PrintService::publish;
    };
    // The override has to be in place before the read below, because the static_cast is valid only
    // if the container built a Printer.
    shop.container().overrideProvider<PrintService>(printServiceProvider,
                                                    [](ProviderContainer&) { return std::make_shared<Printer>(); });
    auto& print = static_cast<Printer&>(shop.container().read(printServiceProvider));
    QStringList seen;
    QObject::connect(&print, &PrintService::activity, [&](PrintActivity kind, const std::optional<QString>& message) {
        seen << QString::number(int(kind)) + ":" + message.value_or("-");
    });
    print.publish(PrintActivity::started);
    print.publish(PrintActivity::failed, "The printer is out of paper.");
    // Nothing has run the event loop since the two publish calls, so a listener called directly
    // would already have filled the list. spinUntil then lets both arrive, in the order they were
    // published.
    EXPECT_TRUE(seen.isEmpty());
    ASSERT_TRUE(spinUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, QStringList({"0:-", "2:The printer is out of paper."}));
}
