#pragma once

#include <QString>
#include <optional>

// What the operating system says about this computer. Every query may fail (none);
// DeviceService turns failures into its documented fallbacks. Tests pass a fake.
class PlatformInfo {
public:
    virtual ~PlatformInfo() = default;

    // "windows", "linux", "macos", ... (AppPlatform::name() for the real system).
    virtual QString platformName() const = 0;
    // The machine's unique id as the system keeps it; none when unreadable.
    virtual std::optional<QString> machineId() const = 0;
    // The computer's name.
    virtual std::optional<QString> computerName() const = 0;
    // The OS product name ("Windows 11 Pro", "Debian GNU/Linux 12 (bookworm)").
    virtual std::optional<QString> osProductName() const = 0;
    // The OS display version ("23H2"); "" when the product name already carries it.
    virtual std::optional<QString> osDisplayVersion() const = 0;
    // The running app's version.
    virtual std::optional<QString> appVersion() const = 0;
};

// The real backend, from QSysInfo (and on Windows the registry's product name and
// display version, which QSysInfo does not give).
class SystemPlatformInfo : public PlatformInfo {
public:
    QString platformName() const override;
    std::optional<QString> machineId() const override;
    std::optional<QString> computerName() const override;
    std::optional<QString> osProductName() const override;
    std::optional<QString> osDisplayVersion() const override;
    std::optional<QString> appVersion() const override;
};

namespace AppPlatform {

// The operating system this build runs on: "windows", "linux", "macos", "android",
// "ios", or the kernel type for other systems.
QString name();

// The real system's information, shared for the life of the process.
const PlatformInfo& info();

// On Linux with no TZ set, names the system zone file in TZ, so that the C library reads
// it once instead of checking it again for every local date and time (a stat call per
// stored time read). Call first thing in main(). A change of the system's zone is then
// seen at the next start.
void pinLocalTimeZone();

}  // namespace AppPlatform
