/*
 * Finds the free space for a path by climbing to the nearest folder that exists, and falls back on
 * that figure when a failed write's error code does not settle whether the disk was full.
 */
#include "platform/disk_space.h"

#include "platform/file_write.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

std::optional<qint64> DiskSpace::available(const QString& path) {
    QFileInfo at(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    while (!at.exists()) {
        const QString parent = at.absolutePath();
        // A root is its own parent, so a missing drive ends the climb here instead of looping for
        // ever.
        if (parent == at.absoluteFilePath()) return std::nullopt;
        at = QFileInfo(parent);
    }
    const QStorageInfo disk(at.absoluteFilePath());
    if (!disk.isValid() || !disk.isReady()) return std::nullopt;
    const qint64 bytes = disk.bytesAvailable();
    return bytes >= 0 ? std::optional<qint64>(bytes) : std::nullopt;
}

bool DiskSpace::full(const QString& path, int systemError) {
    switch (FileWrite::causeOf(systemError)) {
    case FileWrite::Cause::full: return true;
    case FileWrite::Cause::refused:
    case FileWrite::Cause::missing: return false;
    case FileWrite::Cause::failed:
    case FileWrite::Cause::unreadable: break;
    }
    // Code 0 gets here: 1048575 bytes left counts as full, 1048576 does not, and an unknown amount
    // gives false.
    const std::optional<qint64> left = available(path);
    return left && *left < nearlyFull;
}

QString DiskSpace::cannotStart(const QString& couldNot) {
    return QStringLiteral("The disk is full, so zarvel could not %1. Free some space on this computer, then start "
                          "zarvel again.")
        .arg(couldNot);
}
