#pragma once

#include "theme/app_themes.h"
#include "utils/enum_names.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QVariant>
#include <optional>

class StorageService;

// Light, dark, or as the operating system says; stored by name. Anything else (missing
// included) reads as light.
enum class ThemeMode { system, light, dark };
constexpr EnumNames<3> enumNames(ThemeMode) { return {{"system", "light", "dark"}}; }
// The brightness a mode shows: system follows the operating system's dark setting.
ZBrightness brightnessFor(ThemeMode mode);

// How the new-sale screen shows products: tiles or a list. Stored by name; anything else
// (missing included) reads as grid. The labels are the choice's titles.
enum class SaleView { grid, list };
constexpr EnumNames<2> enumNames(SaleView) { return {{"grid", "list"}, {"Tiles", "List"}}; }
QString saleViewSubtitle(SaleView view);

// One appearance choice of this device, kept in its key-value store under one key. The
// state changes first (watchers see it at once), then the value is written; a write
// that fails leaves the new state for this run and fails the returned future. Without
// a store (the gallery) the choice lives in memory only.
class AppearanceChoice : public QObject {
    Q_OBJECT
public:
    AppearanceChoice(StorageService* store, QString key, QObject* parent = nullptr);

    const QString& key() const { return m_key; }

signals:
    void changed();

protected:
    // The stored text; none when missing or when the store cannot be read.
    std::optional<QString> stored() const;
    // Writes `value` under the key; a finished future, failed when the write failed.
    QFuture<void> write(const QString& value);
    // Puts `value` in `state` and tells the watchers; false when it was there already.
    template <class T>
    bool take(T& state, const T& value) {
        if (state == value) return false;
        state = value;
        emit changed();
        return true;
    }

private:
    StorageService* m_store;
    QString m_key;
};

// The theme mode of this device ("appearance_mode"): starts light.
class ThemeController : public AppearanceChoice {
    Q_OBJECT
public:
    explicit ThemeController(StorageService* store = nullptr, QObject* parent = nullptr);

    ThemeMode state() const { return m_state; }
    QFuture<void> restore();
    // Does nothing (writes nothing) when the mode is already in force.
    QFuture<void> set(ThemeMode mode);

private:
    ThemeMode m_state = ThemeMode::light;
};

// The chosen named theme ("appearance_theme"): starts "teal"; an unknown id restores
// as "teal".
class AppThemeController : public AppearanceChoice {
    Q_OBJECT
public:
    explicit AppThemeController(StorageService* store = nullptr, QObject* parent = nullptr);

    const QString& state() const { return m_state; }
    QFuture<QString> restore();
    // Stores the id as given; nothing when it is the chosen one.
    QFuture<void> set(const QString& id);

private:
    QString m_state = QStringLiteral("teal");
};

// The new-sale screen's product view ("sale_view"): starts as tiles.
class SaleViewController : public AppearanceChoice {
    Q_OBJECT
public:
    explicit SaleViewController(StorageService* store = nullptr, QObject* parent = nullptr);

    SaleView state() const { return m_state; }
    QFuture<SaleView> restore();
    QFuture<void> set(SaleView view);

private:
    SaleView m_state = SaleView::grid;
};

// Puts a named theme on screen in the brightness of `mode`: animated over 200 ms
// unless `animate` is false or animations are off.
void zShowTheme(const AppTheme& theme, ThemeMode mode, bool animate = true);
