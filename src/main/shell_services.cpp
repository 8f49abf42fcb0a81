#include "main/shell_services.h"

#include "build_info.h"
#include "providers/core_providers.h"
#include "providers/settings_providers.h"
#include "providers/shell_providers.h"
#include "services/service_client.h"
#include "services/shop_id.h"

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
    : m_container(container),
      m_storage(container.read(storageServiceProvider)),
      m_settings(container.read(settingsProvider)),
      m_heartbeat(container.read(heartbeatServiceProvider)) {}

void ShellServices::afterFirstFrame(QObject* context) {
    try {
        const QString devShop = qEnvironmentVariable(devShopVariable).trimmed();
        if (!devShop.isEmpty() && serviceIsOnThisMachine() && ShopId::get(m_storage).isEmpty()) {
            m_settings.restore();
            ShopId::set(m_settings, m_storage, devShop).waitForFinished();
        }
    } catch (const std::exception& e) {
        qWarning("The development shop id was not stored: %s", e.what());
    }
    // The bill printer's status is watched from now on (the hub and the chip show it).
    m_container.read(printerStatusProvider);
    m_heartbeat.run().then(context, [this](const std::optional<HeartbeatResult>& result) {
        if (!result) return;
        qInfo("The device status call was answered.");
        // The reply may have brought newer support contacts.
        m_container.invalidate(supportContactsProvider);
    });
}
