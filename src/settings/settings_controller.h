#pragma once

#include "data/models/app_settings.h"
#include "data/models/printer_settings.h"

#include <QFuture>
#include <QObject>
#include <functional>
#include <nlohmann/json.hpp>

class AppDatabase;
class SettingsService;
class StorageService;

// Holds the shop's settings for the whole app. Every change replaces the state at once
// (watchers see it before it is stored), stores the document and then journals the
// synced shop map for the shop's other devices.
class SettingsController : public QObject {
    Q_OBJECT
public:
    SettingsController(SettingsService& service, AppDatabase& db, QObject* parent = nullptr);

    const AppSettings& state() const { return m_state; }

    // Reloads the stored document (at start-up and after a restore replaced it).
    void restore();
    QFuture<void> update(const std::function<AppSettings(const AppSettings&)>& fn);
    QFuture<void> updateProfile(const std::function<BusinessProfile(const BusinessProfile&)>& fn);
    // Sets the state, stores it and journals a "shop.put" when the synced map changed.
    // When storing fails the previous state comes back (watchers are told) and the
    // future fails; a journaling error is ignored, as a settings change never depends on
    // sync.
    QFuture<void> save(const AppSettings& settings);
    // Merges a synced shop map from another device and stores it without journaling,
    // so it is never sent back out. Throws when storing fails, with the previous state
    // back.
    void applyShopFromSync(const nlohmann::ordered_json& map);

signals:
    void changed();

private:
    void setState(AppSettings settings);

    SettingsService& m_service;
    AppDatabase& m_db;
    AppSettings m_state;
};

// Holds this device's printer settings; changes are stored, never synced.
class PrinterSettingsController : public QObject {
    Q_OBJECT
public:
    explicit PrinterSettingsController(SettingsService& service, QObject* parent = nullptr);

    const PrinterSettings& state() const { return m_state; }

    void restore();
    void update(const std::function<PrinterSettings(const PrinterSettings&)>& fn);
    // Sets the state (numbers clamped to their ranges), then stores it; a failure to
    // store throws with the previous state back.
    void save(const PrinterSettings& settings);

signals:
    void changed();

private:
    void setState(PrinterSettings settings);

    SettingsService& m_service;
    PrinterSettings m_state;
};

// The shop's id at the maker's service (see net/shop_id.h), set by the owner.
namespace ShopId {

// Stores the trimmed id under "tenant_id", then in the profile through the settings
// controller (saved and journalled like any settings change). A refused id fails the
// future with a UserError and changes nothing.
QFuture<void> set(SettingsController& settings, StorageService& storage, const QString& id);

}  // namespace ShopId
