#pragma once

#include <QString>

// Texts bound for a receipt printer. Printers take one byte per character and no code
// page is ever selected, so text mode sends only what latin() leaves.
namespace PrinterText {

// The text reduced to Latin-1, code point by code point (a surrogate pair is one):
// typographic marks become their plain forms (the rupee sign "Rs.", curly quotes,
// dashes, ellipsis, bullets, arrows, wide spaces), zero-width marks go, any other code
// point above U+00FF becomes "?". No control byte gets through: a tab becomes a space,
// "\n" stays, every other C0 control and U+007F to U+009F become "?". Plain printable
// ASCII comes back unchanged.
QString latin(const QString& text);

// Shop texts placed on a bill (names, notes, settings, synced or imported data) before
// any renderer sees them: every control character (C0, DEL, C1, the Unicode line and
// paragraph separators) becomes a space, so a stored text can neither break a row of
// columns nor reach a printer as a command. The text comes back unchanged when it has
// none.
QString oneLine(const QString& text);
// The same for a text of several lines (a footer, a note): line breaks ("\r\n", "\r",
// U+2028, U+2029) become "\n", every other control character a space.
QString paragraph(const QString& text);

// Every Malayalam code point (U+0D00 to U+0D7F) replaced by "?"; other text unchanged.
QString noMalayalam(const QString& text);

}  // namespace PrinterText
