#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// The free space of a disk, and whether a write that failed there met a full disk.
namespace DiskSpace {

// Less than this left for this user counts as a full disk where a failure names no cause:
// nothing the app writes fits any more (a shop file's shared memory alone takes 32 KB).
inline constexpr qint64 nearlyFull = 1024 * 1024;

// Bytes this user may still write on the disk that holds `path` (a file or a folder, which
// need not exist yet: the nearest folder above it that does); none when the system does
// not say.
std::optional<qint64> available(const QString& path);

// Whether a write at `path` that failed with the system's error `systemError` (errno; on
// Windows GetLastError's code; 0 when none is known) met a full disk: the error says so (no
// space, a quota, a file-size limit), or it names no other cause (not a refusal, not a
// missing folder) and less than nearlyFull is left.
bool full(const QString& path, int systemError);

// What start-up says on a full disk: "The disk is full, so zarvel could not <couldNot>. Free
// some space on this computer, then start zarvel again."
QString cannotStart(const QString& couldNot);

}  // namespace DiskSpace
