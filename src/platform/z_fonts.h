#pragma once

#include <QString>
#include <QStringList>

// The two font families shipped with the app, embedded as resources under ":/fonts".
// The files register as "Plus Jakarta Sans" and "Noto Sans Malayalam"; the short names
// "PlusJakartaSans" and "NotoSansMalayalam" are added as substitutes so either works.
namespace ZFonts {
inline constexpr const char* sans = "Plus Jakarta Sans";
inline constexpr const char* malayalam = "Noto Sans Malayalam";
// The text family with tabular figures (every digit one width, so amounts in a column line
// up): made from the text family's regular and bold faces by tools/tabular-fonts.
inline constexpr const char* sansTabular = "Plus Jakarta Sans Tabular";

// Adds every embedded font file to the application's font database. Safe to call
// more than once, from any thread (and from every entry point that draws text: UI,
// PDF, pictures); only the first call loads. Needs a QGuiApplication. Returns the
// families that the files registered.
QStringList load();
// Family list for a QFont: the text family first, the Malayalam fallback second.
QStringList families();
// The same with tabular figures: the tabular family first, the text family behind it.
QStringList tabularFamilies();
}  // namespace ZFonts
