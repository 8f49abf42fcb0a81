#pragma once

#include "platform/app_platform.h"

#include <QFile>
#include <QString>
#include <optional>
#include <utility>

// This computer as a bench's device sees it: a Windows machine with the given id.
class BenchPlatform : public PlatformInfo {
public:
    explicit BenchPlatform(QString machine) : m_machine(std::move(machine)) {}
    QString platformName() const override { return QStringLiteral("windows"); }
    std::optional<QString> machineId() const override { return m_machine; }
    std::optional<QString> computerName() const override { return QStringLiteral("BENCH"); }
    std::optional<QString> osProductName() const override { return QStringLiteral("Windows 11"); }
    std::optional<QString> osDisplayVersion() const override { return QStringLiteral("23H2"); }
    std::optional<QString> appVersion() const override { return QStringLiteral("1.0.0"); }

private:
    QString m_machine;
};

// This process's peak resident memory in KiB: the high-water mark of its own address space
// (getrusage's figure carries over the parent's at the fork, however large); -1 when unknown.
inline long benchPeakKib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}
