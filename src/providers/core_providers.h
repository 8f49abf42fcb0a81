#pragma once

#include "data/repositories/repository_handle.h"
#include "providers/provider_container.h"

#include <optional>

class AppDatabase;
class StorageService;
class SettingsService;
class DeviceService;
class CustomerRepository;
class ProductRepository;
class PurchaseRepository;
class BatchRepository;
class SalesRepository;
class ReturnRepository;
class TableRepository;
class BackupRepository;
class CloudService;
class ProductImages;
class CloudTokenStore;
class GoogleDriveService;
class BackupService;
class PrintService;
class Spooler;
class ReviewService;
class UpdateService;
class AppTimers;
class StaffSession;
class SyncDeviceId;

// The shared services and repositories of a shop: one object each per container, made on
// first read and kept for the container's life.
extern const Provider<AppDatabase> databaseProvider;        // the container's own
extern const Provider<StorageService> storageServiceProvider;  // the container's own
extern const Provider<SettingsService> settingsServiceProvider;
extern const Provider<DeviceService> deviceServiceProvider;
extern const Provider<RepositoryHandle<ProductRepository>> productRepositoryProvider;
// The shop's product photos, their folder made on first read.
extern const Provider<ProductImages> productImagesProvider;
extern const Provider<RepositoryHandle<CustomerRepository>> customerRepositoryProvider;
extern const Provider<RepositoryHandle<SalesRepository>> salesRepositoryProvider;
extern const Provider<RepositoryHandle<PurchaseRepository>> purchaseRepositoryProvider;
extern const Provider<RepositoryHandle<ReturnRepository>> returnRepositoryProvider;
extern const Provider<RepositoryHandle<BatchRepository>> batchRepositoryProvider;
extern const Provider<RepositoryHandle<TableRepository>> tableRepositoryProvider;
extern const Provider<RepositoryHandle<BackupRepository>> backupRepositoryProvider;
// This device's cloud token: in the data folder only, unless the app replaces it with
// one kept in the platform keychain.
extern const Provider<CloudTokenStore> cloudTokenStoreProvider;
extern const Provider<CloudService> cloudServiceProvider;
extern const Provider<GoogleDriveService> googleDriveServiceProvider;
extern const Provider<BackupService> backupServiceProvider;
// The computer's print spooler, shared: jobs running on the thread pool keep it alive.
struct SpoolerHandle {
    std::shared_ptr<Spooler> spooler;
};
// The spooler the print service sends raw jobs to and the printer page lists printers
// of (PrinterLinks::installed); tests put a fake in its place.
extern const Provider<SpoolerHandle> spoolerProvider;
// Sends through spoolerProvider's spooler.
extern const Provider<PrintService> printServiceProvider;
extern const Provider<UpdateService> updateServiceProvider;
extern const Provider<ReviewService> reviewServiceProvider;
// The periodic timers and resume events of the controllers; tests replace it to fire them.
extern const Provider<AppTimers> appTimersProvider;
// The signed-in billing user of this device.
extern const Provider<StaffSession> staffSessionProvider;
// This device's sync id, read at start-up and set by whatever joins or leaves sync.
extern const Provider<SyncDeviceId> syncDeviceProvider;

// The Google account remembered for Drive backups; invalidated after one is stored.
extern const AsyncProvider<std::optional<QString>> googleAccountProvider;

// The creation function of a repository's provider: a handle over the container's database.
// Modules that declare their own repository providers make them with it too.
template <class R>
std::shared_ptr<RepositoryHandle<R>> repositoryOver(ProviderContainer& c) {
    return std::make_shared<RepositoryHandle<R>>(c.read(databaseProvider));
}
