#pragma once

#include "theme/z_palette.h"

#include <QList>
#include <QString>
#include <optional>

// One named theme. "teal" has hand-tuned colour sets; every other theme generates
// its light and dark sets from seed and accent in the HSL model.
struct AppTheme {
    QString id;            // stored on the device as the chosen theme
    QString name;          // shown under the theme card
    QColor seed;           // light brand colour; its hue tints every generated surface
    QColor accent;         // dark brand colour
    double lightTint = 1;  // scales the saturation of the light set's neutrals
    double darkTint = 0.55;
    bool pureBlack = false;      // black dark background, darker surfaces
    bool highContrast = false;   // stronger text and lines, contrast target 4.5
    std::optional<QColor> paper; // replaces the generated light background
    QString blurb;

    // A new set on every call; nothing is cached.
    ZColors colors(ZBrightness brightness) const;
};

namespace AppThemes {
// The fifteen themes in display order: the first seven are the plain colours,
// the last eight the shop looks.
const QList<AppTheme>& all();
// The theme with this id; "teal" for an unknown or empty id.
const AppTheme& byId(const QString& id);
inline constexpr int colourCount = 7;
}  // namespace AppThemes
