#include "platform/app_platform.h"

#include "build_info.h"

#include <QFile>
#include <QSettings>
#include <QSysInfo>

#include <time.h>

namespace {

std::optional<QString> nonEmpty(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty() || t.compare(QLatin1String("unknown"), Qt::CaseInsensitive) == 0) return std::nullopt;
    return t;
}

bool onWindows() { return AppPlatform::name() == QLatin1String("windows"); }

// Windows keeps the marketing name and the display version ("23H2") in the registry.
QString windowsCurrentVersion(const char* value) {
    QSettings key(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"),
                  QSettings::NativeFormat);
    return key.value(QLatin1String(value)).toString().trimmed();
}

// The system's own one-line name with its version ("Debian GNU/Linux 12 (bookworm)").
std::optional<QString> prettyName() { return nonEmpty(QSysInfo::prettyProductName()); }

}  // namespace

QString AppPlatform::name() {
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_ANDROID)
    return QStringLiteral("android");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("linux");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#elif defined(Q_OS_IOS)
    return QStringLiteral("ios");
#else
    return QSysInfo::kernelType();
#endif
}

const PlatformInfo& AppPlatform::info() {
    static const SystemPlatformInfo system;
    return system;
}

QString SystemPlatformInfo::platformName() const { return AppPlatform::name(); }

// On Windows the device id is built from the SQM client's MachineId (a braced GUID);
// elsewhere the system's own machine id is reported, though the id rule does not use it.
std::optional<QString> SystemPlatformInfo::machineId() const {
    if (onWindows()) {
        QSettings key(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\SQMClient"), QSettings::NativeFormat);
        return nonEmpty(key.value(QStringLiteral("MachineId")).toString());
    }
    return nonEmpty(QString::fromLatin1(QSysInfo::machineUniqueId()));
}

std::optional<QString> SystemPlatformInfo::computerName() const { return nonEmpty(QSysInfo::machineHostName()); }

std::optional<QString> SystemPlatformInfo::osProductName() const {
    if (onWindows()) {
        QString product = windowsCurrentVersion("ProductName");
        if (!product.isEmpty()) {
            // Windows 11 still reports "Windows 10 ..." here; its builds start at 22000.
            const int build = QSysInfo::kernelVersion().section(QLatin1Char('.'), 2, 2).toInt();
            if (build >= 22000 && product.startsWith(QLatin1String("Windows 10")))
                product.replace(0, 10, QStringLiteral("Windows 11"));
            return product;
        }
    }
    if (auto pretty = prettyName()) return pretty;
    return nonEmpty(QSysInfo::productType());
}

std::optional<QString> SystemPlatformInfo::osDisplayVersion() const {
    if (onWindows() && !windowsCurrentVersion("ProductName").isEmpty())
        return windowsCurrentVersion("DisplayVersion");
    if (prettyName()) return QString();  // the pretty name already carries the version
    return nonEmpty(QSysInfo::productVersion());
}

std::optional<QString> SystemPlatformInfo::appVersion() const {
    return nonEmpty(QString::fromLatin1(BuildInfo::appVersion));
}

void AppPlatform::pinLocalTimeZone() {
#if defined(Q_OS_LINUX)
    if (qEnvironmentVariableIsSet("TZ") || !QFile::exists(QStringLiteral("/etc/localtime"))) return;
    qputenv("TZ", ":/etc/localtime");
    tzset();
#endif
}
