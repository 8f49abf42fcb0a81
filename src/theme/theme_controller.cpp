/*
 * Keeps the device's appearance choices in memory and in the key-value store. Each controller's
 * restore() reads the stored text, replaces what it does not recognise with a default and passes
 * the result to take(). Each set() also goes through take() first and writes only when the value
 * really changed. zShowTheme() joins a theme and a mode into the colours that ZTheme shows.
 */
#include "theme/theme_controller.h"

#include "net/storage_service.h"
#include "platform/system_appearance.h"
#include "providers/provider_container.h"
#include "theme/z_theme.h"
#include "utils/futures.h"

ZBrightness brightnessFor(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::dark: return ZBrightness::dark;
    case ThemeMode::light: return ZBrightness::light;
    case ThemeMode::system: break;
    }
    // Looked up on each call and not remembered, so system mode has to be shown again when the
    // desktop's setting changes.
    return SystemAppearance::prefersDark() ? ZBrightness::dark : ZBrightness::light;
}

QString saleViewSubtitle(SaleView view) {
    return view == SaleView::grid ? QStringLiteral("Photos, two to six across")
                                  : QStringLiteral("More products on screen, an Add button on each");
}

// ---- AppearanceChoice ----

AppearanceChoice::AppearanceChoice(StorageService* store, QString key, QObject* parent)
    : QObject(parent), m_store(store), m_key(std::move(key)) {}

// Only StorageError counts as an unreadable store; another exception passes on to the caller of
// restore().
std::optional<QString> AppearanceChoice::stored() const {
    if (!m_store) return std::nullopt;
    try {
        return m_store->getString(m_key);
    } catch (const StorageError&) {
        return std::nullopt;  // an unreadable store restores the defaults
    }
}

// The save runs within the call, so the returned future is already finished. Exceptions of any
// type end up in it and do not reach the caller.
QFuture<void> AppearanceChoice::write(const QString& value) {
    if (!m_store) return readyFuture();
    try {
        m_store->saveString(m_key, value);
    } catch (...) {
        return failedFuture();
    }
    return readyFuture();
}

// ---- ThemeController ----

ThemeController::ThemeController(StorageService* store, QObject* parent)
    : AppearanceChoice(store, QStringLiteral("appearance_mode"), parent) {}

QFuture<void> ThemeController::restore() {
    // Missing text becomes an empty name, which falls back to light. Watchers hear of it only if
    // the mode differs from the current one, and nothing is written back.
    take(m_state, fromName(stored().value_or(QString()), ThemeMode::light));
    return readyFuture();
}

QFuture<void> ThemeController::set(ThemeMode mode) {
    return take(m_state, mode) ? write(toName(mode)) : readyFuture();
}

// ---- AppThemeController ----

AppThemeController::AppThemeController(StorageService* store, QObject* parent)
    : AppearanceChoice(store, QStringLiteral("appearance_theme"), parent) {}

QFuture<QString> AppThemeController::restore() {
    // Taking the id from the table entry turns an unknown stored id into "teal" in memory; the
    // stored text stays as it was.
    take(m_state, AppThemes::byId(stored().value_or(QString())).id);
    return readyFuture(m_state);
}

QFuture<void> AppThemeController::set(const QString& id) {
    return take(m_state, id) ? write(id) : readyFuture();
}

// ---- SaleViewController ----

SaleViewController::SaleViewController(StorageService* store, QObject* parent)
    : AppearanceChoice(store, QStringLiteral("sale_view"), parent) {}

QFuture<SaleView> SaleViewController::restore() {
    take(m_state, fromName(stored().value_or(QString()), SaleView::grid));
    return readyFuture(m_state);
}

QFuture<void> SaleViewController::set(SaleView view) {
    return take(m_state, view) ? write(toName(view)) : readyFuture();
}

void zShowTheme(const AppTheme& theme, ThemeMode mode, bool animate) {
    ZTheme::instance()->apply(theme.colors(brightnessFor(mode)), animate);
}
