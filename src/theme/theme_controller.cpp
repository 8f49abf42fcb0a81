#include "theme/theme_controller.h"

#include "platform/system_appearance.h"
#include "theme/z_theme.h"
#include "utils/enum_names.h"

namespace {
constexpr std::array<std::string_view, 3> kModeNames{"system", "light", "dark"};
}

QString name(ThemeMode mode) { return enumName(mode, kModeNames); }

ThemeMode parseThemeMode(const QVariant& value) {
    const QString text = value.toString();
    return enumFromName(QStringView(text), kModeNames, ThemeMode::light);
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
