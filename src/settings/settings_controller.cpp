#include "settings/settings_controller.h"

#include "data/db/app_database.h"
#include "data/journal/sync_shop.h"
#include "net/settings_service.h"
#include "net/shop_id.h"
#include "net/storage_service.h"
#include "utils/futures.h"
#include "utils/user_error.h"

#include <QPromise>
#include <memory>
#include <utility>

namespace {

// Puts `next` in place and tells the watchers at once, then stores it. When storing
// throws, the previous state comes back (the watchers are told again) and the error goes
// on: settings that were never stored would act until the next start and then vanish.
// Returns the previous state.
template <class Controller, class State, class Store>
State replaceAndStore(Controller& controller, State& state, State next, Store&& store) {
    State before = std::exchange(state, std::move(next));
    emit controller.changed();
    try {
        store(state);
    } catch (...) {
        state = std::move(before);
        emit controller.changed();
        throw;
    }
    return before;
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
    AppSettings before;
    try {
        // A copy first: settings may be m_state itself.
        before = replaceAndStore(*this, m_state, AppSettings(settings),
                                 [this](const AppSettings& s) { m_service.saveSettings(s); });
    } catch (...) {
        return failedFuture();
    }
    // The settings are stored; a journal entry that cannot be written is dropped. The task
    // finishes a promise of its own rather than a continuation swallowing the failure: one
    // attached to the database's future could race its thread finishing it, and callers wait
    // on this future from the thread that owns the controller. (A database that cannot be
    // opened drops the task, which cancels the promise: a wait on it still returns.)
    // Most saves change nothing the shop's devices share: no database task for them.
    if (!SyncShop::changes(before, m_state)) return readyFuture();
    try {
        auto recorded = startedPromise<void>();
        m_db.run([before, after = m_state, recorded](Executor& ex) {
            settle(recorded, [&] {
                try {
                    SyncShop::recordIfChanged(ex, before, after);
                } catch (...) {
                }
            });
        });
        return recorded->future();
    } catch (...) {
        return readyFuture();
    }
}

void SettingsController::applyShopFromSync(const nlohmann::ordered_json& map) {
    replaceAndStore(*this, m_state, SyncShop::apply(m_state, map),
                    [this](const AppSettings& s) { m_service.saveSettings(s); });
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

void PrinterSettingsController::save(const PrinterSettings& settings) {
    replaceAndStore(*this, m_state, settings.clamped(),
                    [this](const PrinterSettings& s) { m_service.savePrinter(s); });
}

namespace ShopId {

QFuture<void> set(SettingsController& settings, StorageService& storage, const QString& id) {
    const QString clean = id.trimmed();
    try {
        if (!isValid(clean)) throw UserError(invalidMessage());
        storage.saveString(QString::fromLatin1(key), clean);
    } catch (...) {
        return failedFuture();
    }
    return settings.updateProfile([clean](BusinessProfile p) {
        p.tenantId = clean;
        return p;
    });
}

}  // namespace ShopId
