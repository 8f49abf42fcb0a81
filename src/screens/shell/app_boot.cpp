/*
 * Restores the stored looks and settings by reading each controller from the container, and turns
 * raw platform figures into a text scale and a phone test without touching any state.
 */
#include "screens/shell/app_boot.h"

#include "data/product_images.h"
#include "providers/core_providers.h"
#include "providers/settings_providers.h"
#include "settings/settings_controller.h"
#include "theme/appearance_providers.h"

#include <algorithm>

void AppBoot::bootContainer(ProviderContainer& container, const std::function<void(const char*)>& step) {
    // Calling an empty std::function throws, so each step name goes through this check.
    const auto say = [&](const char* name) {
        if (step) step(name);
    };
    say("appearance");
    restoreAppearance(container);  // theme mode, named theme, sale view
    say("settings");
    container.read(settingsProvider).restore();
    say("printer");
    container.read(printerSettingsProvider).restore();
    say("photos");
    // Makes the folder; photos are simply missing when it cannot, and the log says why.
    if (const ProductImages& photos = container.read(productImagesProvider); !photos.init())
        qWarning("%s", qUtf8Printable(photos.folderRefusal(QStringLiteral("product photos cannot be shown or saved"),
                                                           QStringLiteral("start zarvel again"))));
}

double AppBoot::clampTextScale(std::optional<double> platformFactor) {
    const double factor = platformFactor.value_or(1.0);
    // std::clamp would hand NaN through, as both its comparisons are false; an infinite factor
    // does end at a bound.
    if (!(factor == factor)) return 1.0;  // NaN: no usable factor
    return std::clamp(factor, 0.85, 1.3);
}

bool AppBoot::portraitOnly(std::optional<QSizeF> physicalSize, double pixelRatio) {
    // The negated comparison refuses a NaN ratio along with zero and negative ones.
    if (!physicalSize || !(pixelRatio > 0)) return false;
    // 1080 x 2400 at ratio 3 gives 360, a phone; 1600 x 2560 at ratio 2 gives 800, not one.
    const double shortest = std::min(physicalSize->width(), physicalSize->height()) / pixelRatio;
    return shortest > 0 && shortest < 600;
}
