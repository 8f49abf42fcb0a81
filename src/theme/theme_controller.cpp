#include "theme/theme_controller.h"

#include "platform/system_appearance.h"
#include "theme/z_theme.h"

QString name(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::system: return QStringLiteral("system");
    case ThemeMode::light: return QStringLiteral("light");
    case ThemeMode::dark: return QStringLiteral("dark");
    }
    return QStringLiteral("light");
}

ThemeMode parseThemeMode(const QVariant& value) {
    const QString text = value.toString();
    if (text == QLatin1String("dark")) return ThemeMode::dark;
    if (text == QLatin1String("system")) return ThemeMode::system;
    return ThemeMode::light;
}

ZBrightness brightnessFor(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::dark: return ZBrightness::dark;
    case ThemeMode::light: return ZBrightness::light;
    case ThemeMode::system: break;
    }
    return SystemAppearance::prefersDark() ? ZBrightness::dark : ZBrightness::light;
}

void ThemeController::restore(const QVariant& stored) {
    const ThemeMode mode = parseThemeMode(stored);
    if (mode == m_state) return;
    m_state = mode;
    emit changed();
}

bool ThemeController::set(ThemeMode mode) {
    if (mode == m_state) return false;
    m_state = mode;
    emit changed();
    return true;
}

void zShowTheme(const AppTheme& theme, ThemeMode mode, bool animate) {
    ZTheme::instance()->apply(theme.colors(brightnessFor(mode)), animate);
}
