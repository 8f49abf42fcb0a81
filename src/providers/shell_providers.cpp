/*
 * Keeps the small shell-wide status and builds the services and controllers around it. Each
 * factory reads what it needs from the container, so the content service, for example, reaches the
 * announcements, the heartbeat and the help videos from one provider. Printer state flows one way,
 * from the printer status controller into ShopStatus, whose changed signal then tells the screens.
 */
#include "providers/shell_providers.h"

#include "build_info.h"
#include "content/content_controllers.h"
#include "content/content_service.h"
#include "content/heartbeat_service.h"
#include "output/print_service.h"
#include "platform/network_status.h"
#include "platform/url_opener.h"
#include "providers/core_providers.h"
#include "providers/settings_providers.h"

void ShopStatus::setPrinter(PrinterState state) {
    if (state == m_printer) return;
    m_printer = state;
    emit changed();
}

// Emits on every call, even when the same view is set again, while the other two setters stay
// silent if nothing changed.
void ShopStatus::setSync(const SyncView& sync) {
    m_sync = sync;
    emit changed();
}

// A negative count is taken as 0 before the comparison: with 2 held, -1 stores 0 and emits; with 0
// held, -1 does nothing.
void ShopStatus::setNewOnlineOrders(int count) {
    count = std::max(0, count);
    if (count == m_newOrders) return;
    m_newOrders = count;
    emit changed();
}

const Provider<UrlOpener> urlOpenerProvider{"urlOpener",
                                            [](ProviderContainer&) -> std::shared_ptr<UrlOpener> {
                                                return std::make_shared<DesktopUrlOpener>();
                                            }};

const Provider<NetworkStatus> networkStatusProvider{"networkStatus",
                                                    [](ProviderContainer&) -> std::shared_ptr<NetworkStatus> {
                                                        return std::make_shared<SystemNetworkStatus>();
                                                    }};

const Provider<ContentService> contentServiceProvider{"contentService", [](ProviderContainer& c) {
                                                          return std::make_shared<ContentService>(
                                                              c.read(storageServiceProvider), c.read(deviceServiceProvider));
                                                      }};

const Provider<AnnouncementsController> announcementsProvider{
    "announcements", [](ProviderContainer& c) {
        return std::make_shared<AnnouncementsController>(c.read(contentServiceProvider));
    }};

const Provider<HeartbeatService> heartbeatServiceProvider{
    "heartbeatService", [](ProviderContainer& c) {
        return std::make_shared<HeartbeatService>(c.read(storageServiceProvider), c.read(settingsServiceProvider),
                                                  c.read(contentServiceProvider), c.read(deviceServiceProvider),
                                                  c.read(networkStatusProvider));
    }};

const Provider<ShopStatus> shopStatusProvider{"shopStatus",
                                              [](ProviderContainer&) { return std::make_shared<ShopStatus>(); }};

// The link to the shop status is made in this factory, so the shop's printer state follows the
// controller only once this provider has been built.
const Provider<PrinterStatusController> printerStatusProvider{
    "printerStatus", [](ProviderContainer& c) {
        auto controller = std::make_shared<PrinterStatusController>(
            c.read(printerSettingsProvider), c.read(printServiceProvider), c.read(appTimersProvider));
        ShopStatus& shop = c.read(shopStatusProvider);
        // The shop is the connection's context object, so the connection ends when either side is
        // destroyed and the captured references are not used after that. The controller is
        // captured as a plain pointer because a shared one held by its own connection would keep
        // it alive.
        QObject::connect(controller.get(), &PrinterStatusController::changed, &shop,
                         [&shop, status = controller.get()] { shop.setPrinter(status->state().state); });
        // The signal tells only of later changes, so the state the controller starts with is
        // copied once by hand.
        shop.setPrinter(controller->state().state);
        return controller;
    }};

const Provider<VideoLanguageController> videoLanguageProvider{
    "videoLanguage",
    [](ProviderContainer& c) { return std::make_shared<VideoLanguageController>(c.read(contentServiceProvider)); }};

const AsyncProvider<HelpLibrary> helpLibraryProvider{
    "helpLibrary", Lifetime::kept, Reads{},
    [](ProviderRef& ref) { return ref.read(contentServiceProvider).helpVideos(); }};

// Both values are build constants, so the future is ready at once.
const AsyncProvider<PackageInfo> packageInfoProvider{
    "packageInfo", Lifetime::kept, Reads{}, [](ProviderRef&) {
        return readyFuture(PackageInfo{QString::fromUtf8(BuildInfo::appVersion), QString::fromUtf8(BuildInfo::buildNumber)});
    }};
