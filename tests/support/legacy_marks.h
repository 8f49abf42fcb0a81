#pragma once

#include <QStringList>
#include <nlohmann/json.hpp>

class Executor;

// The replay's marks of one shop as meta keys held them before they had tables (a
// deletion's stamp under a table whose name has an underscore, one a reset removed, a
// cancellation by an edit, a dead bill's, an edited bill's kept moves in their order), and
// what SyncMarks reads of them.
namespace LegacyMarks {

// Meta key -> its value, as the app wrote them.
nlohmann::ordered_json metaKeys();
// What SyncMarks reads for the uids those keys name, a mark a line.
QStringList readBack(Executor& ex);
// The lines readBack gives for metaKeys.
QStringList expected();

}  // namespace LegacyMarks
