/*
 * Answers platform queries from plain fields, filled at first as one Windows computer, so a test
 * changes just the values it cares about. The optional answers pass through one helper that can
 * throw; the platform's name is returned directly.
 */
#pragma once

#include "platform/app_platform.h"

#include <stdexcept>

// A platform whose answers the test sets; a query marked as failing throws.
class FakePlatform : public PlatformInfo {
public:
    QString name = "windows";
    std::optional<QString> machine = "{8F2C1A9E-4B7D-4E21-9C3A-0D5E6F7A8B9C}";
    std::optional<QString> computer = "COUNTER-1";
    std::optional<QString> product = "Windows 11 Pro";
    std::optional<QString> display = "23H2";
    std::optional<QString> version = "1.0.0";
    bool throws = false;

    QString platformName() const override { return name; }
    std::optional<QString> machineId() const override { return answer(machine); }
    std::optional<QString> computerName() const override { return answer(computer); }
    std::optional<QString> osProductName() const override { return answer(product); }
    std::optional<QString> osDisplayVersion() const override { return answer(display); }
    std::optional<QString> appVersion() const override { return answer(version); }

    // Empties the four device answers instead of throwing, so callers see missing values; the
    // platform name and app version stay.
    void failDeviceQuery() { machine = computer = product = display = std::nullopt; }

private:
    std::optional<QString> answer(const std::optional<QString>& v) const {
        if (throws) throw std::runtime_error("device query failed");
        return v;
    }
};
