/*
 * Answers the dark-mode and animation questions from the first source that knows, with a forced
 * value ahead of anything read from the desktop. Dark mode tries the override, the platform
 * setting, the captured palette and then the current one. The capture has to happen before the app
 * sets its own palette, or the app's colours would pass for the desktop's.
 */
#include "platform/system_appearance.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPalette>
#include <QSettings>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

std::optional<bool> darkOverride;
std::optional<bool> animationsOverride;
std::optional<bool> capturedDark;

bool paletteIsDark() {
    // Before the application object exists, the answer is light.
    if (!qGuiApp) return false;
    return QGuiApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
}

std::optional<bool> platformDark() {
#ifdef Q_OS_WIN
    const QSettings personalize(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
        QSettings::NativeFormat);
    const QVariant light = personalize.value(QStringLiteral("AppsUseLightTheme"));
    if (light.isValid()) return light.toInt() == 0;
#else
    const QString gtk = qEnvironmentVariable("GTK_THEME");
    // Any non-empty GTK_THEME settles the matter: "Adwaita:dark" is dark, plain "Adwaita" is
    // light, and the palette is not consulted.
    if (!gtk.isEmpty()) return gtk.endsWith(QStringLiteral(":dark"), Qt::CaseInsensitive);
#endif
    return std::nullopt;
}

bool readDesktopAnimationsOff() {
#ifdef Q_OS_WIN
    BOOL on = TRUE;
    // The flag says whether animations are on, hence the negation; a failed call counts as on.
    if (SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &on, 0)) return !on;
    return false;
#else
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    for (const char* folder : {"gtk-3.0", "gtk-4.0"}) {
        const QString path = QDir(config).filePath(QString::fromLatin1(folder) + QStringLiteral("/settings.ini"));
        if (!QFile::exists(path)) continue;
        const QSettings ini(path, QSettings::IniFormat);
        // A file without this key passes the question on to the next folder; any other non-empty
        // value, such as "1", ends the search with animations on.
        const QString v = ini.value(QStringLiteral("Settings/gtk-enable-animations")).toString().trimmed().toLower();
        if (v == QLatin1String("false") || v == QLatin1String("0")) return true;
        if (!v.isEmpty()) return false;
    }
    return false;
#endif
}

}  // namespace

bool SystemAppearance::prefersDark() {
    if (darkOverride) return *darkOverride;
    if (const auto dark = platformDark()) return *dark;
    if (capturedDark) return *capturedDark;
    return paletteIsDark();
}

void SystemAppearance::capturePlatformPalette() {
    // Only the first capture counts, so a later call cannot replace it with the app's own palette.
    if (!capturedDark) capturedDark = paletteIsDark();
}

void SystemAppearance::setDarkOverride(std::optional<bool> dark) { darkOverride = dark; }

bool SystemAppearance::animationsOff() {
    if (animationsOverride) return *animationsOverride;
    return desktopAnimationsOff();
}

void SystemAppearance::setAnimationsOffOverride(std::optional<bool> off) { animationsOverride = off; }

bool SystemAppearance::desktopAnimationsOff() {
    // Read once per process: a change on the desktop shows after a restart.
    static const bool off = readDesktopAnimationsOff();
    return off;
}
