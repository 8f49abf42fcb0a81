/*
 * Stores a shop id read from an environment variable for a run whose service is on this machine; a
 * shop id already stored stays as it is.
 */
#include "main/shell_services.h"

#include "build_info.h"
#include "net/service_client.h"
#include "net/shop_id.h"
#include "providers/core_providers.h"
#include "providers/settings_providers.h"
#include "settings/settings_controller.h"

#include <QHostAddress>
#include <QUrl>

namespace {

bool serviceIsOnThisMachine() {
    const QUrl url(QString::fromUtf8(BuildInfo::serviceUrl));
    const QHostAddress host(url.host());
    return url.host() == QLatin1String("localhost") || (!host.isNull() && host.isLoopback());
}

}  // namespace

ShellServices::ShellServices(ProviderContainer& container)
    : m_storage(container.read(storageServiceProvider)), m_settings(container.read(settingsProvider)) {}

void ShellServices::afterShopOpened() {
    try {
        const QString devShop = qEnvironmentVariable(devShopVariable).trimmed();
        if (!devShop.isEmpty() && serviceIsOnThisMachine() && ShopId::get(m_storage).isEmpty()) {
            m_settings.restore();
            // Waiting rethrows an exception the future carries, so the catch below logs it.
            ShopId::set(m_settings, m_storage, devShop).waitForFinished();
        }
    } catch (const std::exception& e) {
        qWarning("The development shop id was not stored: %s", e.what());
    }
}
