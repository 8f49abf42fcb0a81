#pragma once

#include <QString>
#include <QtGlobal>

// Bounds on what arrives from outside (typed, scanned, imported, synced, restored). A
// figure past them is refused before anything is written; a text past them is cut.
namespace InputLimits {

// The largest quantity, price or amount a record takes, by absolute value: 100 crore.
inline constexpr double maxFigure = 1e9;
// The highest document number ever issued; stored numbers above it are ignored.
inline constexpr qint64 maxDocumentNumber = 1'000'000'000'000'000;
// Nesting levels a JSON document may have (the top-level array or object is level 1).
inline constexpr int maxJsonDepth = 64;
// Characters of a typed search that a query uses.
inline constexpr int maxSearchChars = 200;
// Characters a name or a short text of a record takes (a product, party or line name, a
// code, a number, a unit): a record is refused past it.
inline constexpr int maxNameChars = 1000;
// Characters a long text of a record takes (a note, an address, a reason, serial numbers).
inline constexpr int maxNoteChars = 10'000;
// Characters of a reference to another row (a uid, 32 in practice).
inline constexpr int maxRefChars = 64;

// A finite figure of at most maxFigure either way.
bool saneFigure(double v);

// A typed search as the queries take it: without NUL characters, trimmed and cut to
// maxSearchChars characters, never between the two halves of a surrogate pair.
QString searchText(const QString& typed);

}  // namespace InputLimits
