#pragma once

#include "output/printer_status.h"
#include "providers/provider_container.h"

#include <QObject>
#include <QString>

class AnnouncementsController;
class ContentService;
class HeartbeatService;
class NetworkStatus;
class UrlOpener;
class VideoLanguageController;
struct HelpLibrary;

// The app's version and build number as the package says.
struct PackageInfo {
    QString version;
    QString buildNumber;
};


// The state of sync between the shop's devices, as the hub shows it.
struct SyncView {
    bool on = false;
    bool available = true;
    QString provider;  // "cloud" or "drive"
    int devices = 0;   // devices listed; 0: none listed
    QString account;   // the Drive account's name, if any
    bool synced = false;
};

// The printer status, the sync status and the count of new online orders for the
// screens that only show them. Held here until the printer, sync and online-order
// controllers publish their own; whoever knows a change sets it.
class ShopStatus : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    PrinterState printer() const { return m_printer; }
    const SyncView& sync() const { return m_sync; }
    int newOnlineOrders() const { return m_newOrders; }

    void setPrinter(PrinterState state);
    void setSync(const SyncView& sync);
    void setNewOnlineOrders(int count);

signals:
    void changed();

private:
    PrinterState m_printer = PrinterState::notSetUp;
    SyncView m_sync;
    int m_newOrders = 0;
};

// Opens links in other applications; tests replace it with a recording one.
extern const Provider<UrlOpener> urlOpenerProvider;
extern const Provider<NetworkStatus> networkStatusProvider;
extern const Provider<ContentService> contentServiceProvider;
extern const Provider<HeartbeatService> heartbeatServiceProvider;
extern const Provider<ShopStatus> shopStatusProvider;
// The bill printer's status for the whole app; it keeps the shop status's printer state.
extern const Provider<PrinterStatusController> printerStatusProvider;
// The announcements on show: loaded when first read; the main screen reloads them after
// every status reply.
extern const Provider<AnnouncementsController> announcementsProvider;
// The chosen help-video language.
extern const Provider<VideoLanguageController> videoLanguageProvider;
// The how-to video library: asked of the service when first watched, then kept until
// invalidated (each refresh asks again).
extern const AsyncProvider<HelpLibrary> helpLibraryProvider;
// The running app's version and build number.
extern const AsyncProvider<PackageInfo> packageInfoProvider;
