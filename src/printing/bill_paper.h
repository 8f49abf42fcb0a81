#pragma once

#include <QColor>

// The fixed colours of a bill shown on screen as paper: the same in every theme, as the
// printed bill is black on white.
namespace BillPaper {
inline QColor paper() { return QColor(0xff, 0xff, 0xff); }
// Text and QR modules: #111111.
inline QColor ink() { return QColor(0x11, 0x11, 0x11); }
// Rules: #6B6B6B.
inline QColor ruleInk() { return QColor(0x6b, 0x6b, 0x6b); }
// The faint edge of the card.
inline QColor edge() { return QColor(0, 0, 0, 28); }
// One ring of the soft shadow under the card, fainter outward (ring 1..4).
inline QColor shadow(int ring) { return QColor(0, 0, 0, 10 - 2 * ring); }
}  // namespace BillPaper
