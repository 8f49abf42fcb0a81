/*
 * Gathers what the platform reports about this machine and settles on one device id that stays the
 * same between runs. Each PlatformInfo query goes through ask(), so a missing value or a thrown
 * std::exception becomes a fallback, while storage calls stand outside it and let their exceptions
 * reach the caller. A stored id wins over a derived one.
 */
#include "net/device_service.h"

#include "net/storage_service.h"
#include "platform/app_platform.h"

#include <chrono>

namespace {

// A platform query, with any failure (none or an exception) as none.
template <class Query>
std::optional<QString> ask(Query&& query) {
    try {
        return query();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QString generatedId() {
    using namespace std::chrono;
    const qint64 micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    // Base 36 keeps the id short: 36 microseconds would give "gen-10".
    return QStringLiteral("gen-") + QString::number(micros, 36);
}

}  // namespace

nlohmann::ordered_json DeviceIdentity::toJson() const {
    return {
        {"deviceId", deviceId.toStdString()},   {"deviceName", deviceName.toStdString()},
        {"platform", platform.toStdString()},   {"osVersion", osVersion.toStdString()},
        {"appVersion", appVersion.toStdString()},
    };
}

DeviceService::DeviceService(StorageService& storage, const PlatformInfo& platform)
    : m_storage(storage), m_platform(platform) {}

DeviceIdentity DeviceService::identity() {
    DeviceIdentity out;
    out.appVersion = ask([&] { return m_platform.appVersion(); }).value_or(QString::fromLatin1(fallbackAppVersion));
    const QString key = QString::fromLatin1(deviceIdKey);
    QString id = m_storage.getString(key).value_or(QString());
    out.platform = ask([&] { return std::optional(m_platform.platformName()); }).value_or(AppPlatform::name());

    out.deviceName = ask([&] { return m_platform.computerName(); }).value_or(QString());
    const QString product = ask([&] { return m_platform.osProductName(); }).value_or(QString()).trimmed();
    const QString display = ask([&] { return m_platform.osDisplayVersion(); }).value_or(QString()).trimmed();
    // The second trim drops the joining space when one half is missing: "" and "23H2" give "23H2".
    out.osVersion = (product + QLatin1Char(' ') + display).trimmed();

    if (id.isEmpty() && out.platform == QLatin1String("windows")) {
        QString machine = ask([&] { return m_platform.machineId(); }).value_or(QString());
        // Braces go before the trim, so spaces inside them go too: "{ AB-12 }" becomes
        // "win-ab-12".
        machine.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
        machine = machine.trimmed().toLower();
        if (!machine.isEmpty()) id = QStringLiteral("win-") + machine;
    }
    if (id.isEmpty()) id = generatedId();

    // Written on each call, even when the id was just read from the store.
    m_storage.saveString(key, id);
    out.deviceId = id;
    return out;
}
