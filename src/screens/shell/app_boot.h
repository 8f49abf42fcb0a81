#pragma once

#include <QSizeF>
#include <functional>
#include <optional>

class ProviderContainer;

// Start-up before the first frame: what the window needs from the key-value store, and
// the pure rules of the window's text scale and orientation.
namespace AppBoot {

// Restores, in this order, the theme mode, the named theme, the sale view, the shop's
// settings and the printer settings, then makes the product-photo folder. Each restore
// falls back to the defaults on missing or unreadable data. `step` hears each step's name
// before it runs ("appearance", "settings", "printer", "photos").
void bootContainer(ProviderContainer& container, const std::function<void(const char*)>& step = {});

// The text scale the app uses: the platform's factor (none: 1.0) within 0.85..1.3.
double clampTextScale(std::optional<double> platformFactor);

// Whether the first view (its physical size and device pixel ratio; none when the
// platform reports no view) is a phone's: its shortest logical side above 0 and below
// 600. Decided once at start-up.
bool portraitOnly(std::optional<QSizeF> physicalSize, double pixelRatio);

}  // namespace AppBoot
