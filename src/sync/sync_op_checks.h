#pragma once

#include "data/journal/sync_ops.h"

#include <QString>
#include <optional>

// What an operation of another device must be before the replay takes it: each payload
// field (and each field of its lines, stock moves and khata entry) of the kind its
// column takes, as a save on this device gives it: figures numbers within
// InputLimits::maxFigure, flags numbers, texts within InputLimits::maxNameChars or
// maxNoteChars, references within maxRefChars, times ISO-8601 dates; the row's own uid,
// and a bill's number, present. Absent and null fields pass (the replay's defaults fill
// them); fields the type does not carry are left alone. "shop.put" is the settings
// sync's to judge, an archive's list of uids the archive's.
namespace SyncOpChecks {

// Why the operation cannot be taken ("price is not a number", "items 2: name is too
// long"); none when it can.
std::optional<QString> refused(const SyncOp& op);

}  // namespace SyncOpChecks
