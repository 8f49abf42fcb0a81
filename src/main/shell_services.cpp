#include "main/shell_services.h"

#include "build_info.h"
#include "platform/app_platform.h"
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

ShellServices::ShellServices(const QString& dataDir, AppDatabase& db)
    : m_storage(dataDir),
      m_settingsService(m_storage),
      m_settings(m_settingsService, db),
      m_device(m_storage, AppPlatform::info()),
      m_content(m_storage, m_device),
      m_heartbeat(m_storage, m_settingsService, m_content, m_device, m_network) {}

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
    m_heartbeat.run().then(context, [](const std::optional<HeartbeatResult>& result) {
        if (result) qInfo("The device status call was answered.");
    });
}
