/*
 * Holds the shop's settings and the printer settings in memory and keeps them in step with what
 * the service stores. A change replaces the state and emits changed first, and is written after
 * that. If the write throws, the old state comes back with a second changed, so a listener may be
 * shown settings that are withdrawn a moment later.
 */
#include "providers/settings_controller.h"

#include "data/db/app_database.h"
#include "services/settings_service.h"
#include "sync/sync_shop.h"

#include <QPromise>
#include <utility>

namespace {

// The future is taken while the promise exists, and finish() must come before the promise is
// destroyed: an unfinished one would cancel its future.
QFuture<void> failedFuture(std::exception_ptr error) {
    QPromise<void> promise;
    QFuture<void> future = promise.future();
    promise.start();
    promise.setException(error);
    promise.finish();
    return future;
}

}  // namespace

SettingsController::SettingsController(SettingsService& service, AppDatabase& db, QObject* parent)
    : QObject(parent), m_service(service), m_db(db) {}

void SettingsController::setState(AppSettings settings) {
    m_state = std::move(settings);
    emit changed();
}

void SettingsController::restore() { setState(m_service.loadSettings()); }

QFuture<void> SettingsController::update(const std::function<AppSettings(const AppSettings&)>& fn) {
    return save(fn(m_state));
}

QFuture<void> SettingsController::updateProfile(const std::function<BusinessProfile(const BusinessProfile&)>& fn) {
    AppSettings next = m_state;
    next.profile = fn(m_state.profile);
    return save(next);
}

QFuture<void> SettingsController::save(const AppSettings& settings) {
    AppSettings next = settings;  // settings may be m_state itself
    AppSettings before = std::exchange(m_state, std::move(next));
    emit changed();
    try {
        m_service.saveSettings(m_state);
    } catch (...) {
        // Never keep settings that were not stored: they would vanish at the next start.
        setState(std::move(before));
        // Still inside the handler, so current_exception() is the storage error; the caller gets
        // it through the future, not as a throw.
        return failedFuture(std::current_exception());
    }
    // The settings are stored by now, so a failure to record the change, thrown here or carried by
    // the future, still ends as success.
    try {
        return SyncShop::recordIfChanged(m_db, before, m_state).onFailed([] {});
    } catch (...) {
        return QtFuture::makeReadyFuture();
    }
}

// Stores settings that came from sync without calling recordIfChanged, unlike save(), and rethrows
// a storage error after rolling back.
void SettingsController::applyShopFromSync(const nlohmann::ordered_json& map) {
    AppSettings before = std::exchange(m_state, SyncShop::apply(m_state, map));
    emit changed();
    try {
        m_service.saveSettings(m_state);
    } catch (...) {
        setState(std::move(before));
        throw;
    }
}

PrinterSettingsController::PrinterSettingsController(SettingsService& service, QObject* parent)
    : QObject(parent), m_service(service) {}

void PrinterSettingsController::setState(PrinterSettings settings) {
    m_state = std::move(settings);
    emit changed();
}

void PrinterSettingsController::restore() { setState(m_service.loadPrinter()); }

void PrinterSettingsController::update(const std::function<PrinterSettings(const PrinterSettings&)>& fn) {
    save(fn(m_state));
}

// The clamped settings are what is both held and stored.
void PrinterSettingsController::save(const PrinterSettings& settings) {
    PrinterSettings before = std::exchange(m_state, settings.clamped());
    emit changed();
    try {
        m_service.savePrinter(m_state);
    } catch (...) {
        setState(std::move(before));
        throw;
    }
}
