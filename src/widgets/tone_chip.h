#pragma once

#include "theme/z_palette.h"

#include <QRectF>

class QPainter;

// What the status chips of the header share: their colours fade from one tone to the next,
// and each is a stadium filled and edged in its tone.
namespace ToneChip {

// The tone colours `k` (0..1) of the way from `from` to `to`, in the current theme.
ZToneColors colors(ZTone from, ZTone to, double k);
// Paints the stadium filling `box` (widget coordinates): `fill`, edged with the tone's
// border; a hovered chip's fill is a shade darker.
void paintStadium(QPainter& p, const QRectF& box, const ZToneColors& tone, double hover);

}  // namespace ToneChip
