#include "theme/theme_controller.h"

#include "platform/system_appearance.h"
#include "theme/z_theme.h"
ZBrightness brightnessFor(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::dark: return ZBrightness::dark;
    case ThemeMode::light: return ZBrightness::light;
    case ThemeMode::system: break;
    }
    return SystemAppearance::prefersDark() ? ZBrightness::dark : ZBrightness::light;
}

void ThemeController::restore(const QVariant& stored) {
    const ThemeMode mode = fromName(stored.toString(), ThemeMode::light);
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
