#pragma once

#include "theme/app_themes.h"
#include "utils/enum_names.h"

#include <QObject>
#include <QString>
#include <QVariant>

// Light, dark, or as the operating system says; stored by name. Anything else (missing
// included) reads as light.
enum class ThemeMode { system, light, dark };
constexpr EnumNames<3> enumNames(ThemeMode) { return {{"system", "light", "dark"}}; }
// The brightness a mode shows: system follows the operating system's dark setting.
ZBrightness brightnessFor(ThemeMode mode);

// The theme mode of this device. Starts light; whoever owns the device's key-value
// store restores it at start-up and stores toName(state()) after a set() that changed it.
class ThemeController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    ThemeMode state() const { return m_state; }
    void restore(const QVariant& stored);
    // False (and no signal) when the mode is already in force.
    bool set(ThemeMode mode);

signals:
    void changed();

private:
    ThemeMode m_state = ThemeMode::light;
};

// Puts a named theme on screen in the brightness of `mode`: animated over 200 ms
// unless `animate` is false or animations are off.
void zShowTheme(const AppTheme& theme, ThemeMode mode, bool animate = true);
