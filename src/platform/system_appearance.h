#pragma once

#include <optional>

// What the desktop says about looks: whether it is in dark mode, and whether the user
// asked for animations to be switched off. Both can be forced (the app's own setting,
// tests); otherwise they are read from the platform.
namespace SystemAppearance {
// True when the operating system is in dark mode. Windows: the "apps use light
// theme" preference; elsewhere GTK_THEME ending in ":dark", else the lightness of
// the platform palette's window colour (captured before the app installs its own).
bool prefersDark();
// Remembers the platform palette; call before the app replaces the palette.
void capturePlatformPalette();
void setDarkOverride(std::optional<bool> dark);

// True when animations should show their end state at once.
bool animationsOff();
void setAnimationsOffOverride(std::optional<bool> off);
// The desktop's own preference, read once: Windows' client-area animation flag,
// GTK's "gtk-enable-animations" in settings.ini on Linux.
bool desktopAnimationsOff();
}  // namespace SystemAppearance
