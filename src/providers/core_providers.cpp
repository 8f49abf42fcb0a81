/*
 * Gives a shop's container the functions that build its shared services, device identity,
 * clock-driven timers and repository handles. A creation function gets what it needs by reading
 * other providers, so the first read of the backup service also builds the settings, storage,
 * drive and cloud services under it. The database and the storage belong to the container and are
 * handed out without ownership; the other objects are made here. Clocks are passed as functions
 * that ask the container anew on a call, and they hold it by reference, so the container has to
 * outlive the services.
 */
#include "providers/core_providers.h"

#include "backup/backup_repository.h"
#include "backup/backup_service.h"
#include "backup/google_drive_service.h"
#include "cloud/cloud_service.h"
#include "cloud/cloud_token_store.h"
#include "data/db/app_database.h"
#include "data/product_images.h"
#include "net/device_service.h"
#include "net/review_service.h"
#include "net/settings_service.h"
#include "net/storage_service.h"
#include "net/update_service.h"
#include "output/print_service.h"
#include "platform/app_platform.h"
#include "platform/app_timers.h"
#include "printing/spooler_io.h"
#include "staff/staff_session.h"
#include "sync/sync_device.h"

namespace {

// A kept object that the container owns itself.
template <class T>
std::shared_ptr<T> borrowed(T& object) {
    // The aliasing constructor joins an empty owner to the object's address, so the last copy to
    // go deletes nothing. It keeps nothing alive either: the pointer is good only while the
    // container's object exists, and a weak_ptr taken from it counts as expired at once.
    return std::shared_ptr<T>(std::shared_ptr<T>(), &object);
}

}  // namespace

const Provider<AppDatabase> databaseProvider{"database",
                                             [](ProviderContainer& c) { return borrowed(c.database()); }};

const Provider<StorageService> storageServiceProvider{"storageService",
                                                      [](ProviderContainer& c) { return borrowed(c.storage()); }};

const Provider<ProductImages> productImagesProvider{"productImages", [](ProviderContainer& c) {
    auto images = std::make_shared<ProductImages>(c.dataDir());
    images->init();  // a folder that cannot be made now is tried again by the next write
    return images;
}};

// Storage is read through its provider, not from c.storage() directly, so a container that
// replaces that provider gives the replacement to the settings too.
const Provider<SettingsService> settingsServiceProvider{"settingsService", [](ProviderContainer& c) {
                                                            return std::make_shared<SettingsService>(
                                                                c.read(storageServiceProvider));
                                                        }};

// The platform's details are taken once, when the service is first read; the backup service below
// asks for the app's version through a function instead.
const Provider<DeviceService> deviceServiceProvider{"deviceService", [](ProviderContainer& c) {
                                                        return std::make_shared<DeviceService>(
                                                            c.read(storageServiceProvider), AppPlatform::info());
                                                    }};

// repositoryOver is itself the creation function for all eight repositories from here on. It wraps
// the object of databaseProvider, so the handles share one database, and replacing that provider
// redirects them all.
const Provider<RepositoryHandle<ProductRepository>> productRepositoryProvider{"productRepository",
                                                                               repositoryOver<ProductRepository>};
const Provider<RepositoryHandle<CustomerRepository>> customerRepositoryProvider{"customerRepository",
                                                                                 repositoryOver<CustomerRepository>};
const Provider<RepositoryHandle<SalesRepository>> salesRepositoryProvider{"salesRepository",
                                                                           repositoryOver<SalesRepository>};
const Provider<RepositoryHandle<PurchaseRepository>> purchaseRepositoryProvider{"purchaseRepository",
                                                                                 repositoryOver<PurchaseRepository>};
const Provider<RepositoryHandle<ReturnRepository>> returnRepositoryProvider{"returnRepository",
                                                                             repositoryOver<ReturnRepository>};
const Provider<RepositoryHandle<BatchRepository>> batchRepositoryProvider{"batchRepository",
                                                                           repositoryOver<BatchRepository>};
const Provider<RepositoryHandle<TableRepository>> tableRepositoryProvider{"tableRepository",
                                                                           repositoryOver<TableRepository>};
const Provider<RepositoryHandle<BackupRepository>> backupRepositoryProvider{"backupRepository",
                                                                             repositoryOver<BackupRepository>};

// The null second argument leaves this store with the data folder alone; a keychain comes in only
// when the app replaces the provider.
const Provider<CloudTokenStore> cloudTokenStoreProvider{
    "cloudTokenStore", [](ProviderContainer& c) { return std::make_shared<CloudTokenStore>(c.dataDir(), nullptr); }};

// The build's service address (ZARVEL_SERVICE_URL); the client adds the cloud path.
const Provider<CloudService> cloudServiceProvider{"cloudService", [](ProviderContainer& c) {
                                                      // The device service reads the same storage
                                                      // provider, so both work on one storage object. C++
                                                      // leaves the order of these reads open, and nothing
                                                      // here relies on it.
                                                      return std::make_shared<CloudService>(
                                                          c.read(storageServiceProvider), c.read(deviceServiceProvider),
                                                          c.read(cloudTokenStoreProvider));
                                                  }};

const Provider<GoogleDriveService> googleDriveServiceProvider{
    "googleDriveService", [](ProviderContainer&) { return std::make_shared<GoogleDriveService>(); }};

// The app's version names the writer of a backup.
const Provider<BackupService> backupServiceProvider{"backupService", [](ProviderContainer& c) {
    BackupService::Environment env;
    // A plain pointer: the container keeps the photos for its whole life, so the backup service
    // does not own them.
    env.images = &c.read(productImagesProvider);
    env.dataDir = c.dataDir();
    env.appVersion = [] { return AppPlatform::info().appVersion(); };
    // Asked on demand, so a clock that moves is followed; it must not be called once the container
    // is gone.
    env.clock = [&c] { return c.now(); };
    return std::make_shared<BackupService>(c.read(backupRepositoryProvider), c.read(settingsServiceProvider),
                                           c.read(storageServiceProvider), c.read(googleDriveServiceProvider),
                                           &c.read(cloudServiceProvider), std::move(env));
}};

// The handle wraps a shared_ptr because a provider gives out a reference to its object. Whoever
// starts a job copies the pointer inside and so holds the spooler for as long as the job runs.
const Provider<SpoolerHandle> spoolerProvider{
    "spooler", [](ProviderContainer&) { return std::make_shared<SpoolerHandle>(SpoolerHandle{Spooler::system()}); }};

// Kitchen tickets and test pages read the container's clock.
const Provider<PrintService> printServiceProvider{"printService", [](ProviderContainer& c) {
                                                      auto print = std::make_shared<PrintService>(
                                                          c.read(spoolerProvider).spooler, [&c] { return c.now(); });
                                                      // Set before the service is returned, so no reader
                                                      // gets it without timers. The timers' provider is
                                                      // defined further down, which works because this
                                                      // body runs at the first read, not where it is
                                                      // written.
                                                      print->setTimers(&c.read(appTimersProvider));
                                                      return print;
                                                  }};

const Provider<UpdateService> updateServiceProvider{
    "updateService", [](ProviderContainer&) { return std::make_shared<UpdateService>(); }};

const Provider<ReviewService> reviewServiceProvider{"reviewService", [](ProviderContainer& c) {
                                                        return std::make_shared<ReviewService>(
                                                            c.read(storageServiceProvider), c.read(databaseProvider));
                                                    }};

// The container's clock, so that a test's clock is the timers' too.
const Provider<AppTimers> appTimersProvider{"appTimers", [](ProviderContainer& c) {
                                                // The function is kept, not a time, so each call
                                                // sees the container's present clock.
                                                return std::make_shared<AppTimers>([&c] { return c.now(); });
                                            }};

const Provider<StaffSession> staffSessionProvider{
    "staffSession", [](ProviderContainer&) { return std::make_shared<StaffSession>(); }};

const Provider<SyncDeviceId> syncDeviceProvider{
    "syncDevice", [](ProviderContainer& c) { return std::make_shared<SyncDeviceId>(c.read(databaseProvider)); }};

const AsyncProvider<std::optional<QString>> googleAccountProvider{
    "googleAccount", Lifetime::kept, Reads{}, [](ProviderRef& ref) {
        // The account is at hand without a database read, so it is wrapped in a finished future.
        // The empty Reads names no table: a new account shows only after the provider is
        // invalidated by hand.
        return readyFuture(ref.watch(backupServiceProvider).driveAccount());
    }};
