/*
 * Works out a chip's colours part-way between two tones and paints its stadium with them; both
 * functions keep no state, so the caller passes the fade and hover progress each time.
 */
#include "widgets/tone_chip.h"

#include "theme/z_theme.h"

#include <QPainter>

namespace ToneChip {

ZToneColors colors(ZTone from, ZTone to, double k) {
    ZToneColors t = ZToneColors::resolve(to, ZTheme::colors());
    if (k < 1) {
        const ZToneColors was = ZToneColors::resolve(from, ZTheme::colors());
        t.background = ZColorMath::lerp(was.background, t.background, k);
        t.border = ZColorMath::lerp(was.border, t.border, k);
        t.foreground = ZColorMath::lerp(was.foreground, t.foreground, k);
    }
    return t;
}

void paintStadium(QPainter& p, const QRectF& box, const ZToneColors& tone, double hover) {
    // Half a pixel inwards, the 1-px border lies on whole pixels and inside the box.
    const QRectF edge = box.adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = tone.background;
    // A hover of 0.5 gives 103 and a full one 106, about 6% darker.
    if (hover > 0) fill = fill.darker(100 + int(6 * hover));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(tone.border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(edge, edge.height() / 2, edge.height() / 2);
}

}  // namespace ToneChip
