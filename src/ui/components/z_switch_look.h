#pragma once

#include <QPointF>

class QPainter;
struct ZColors;

// Draws the kit's on/off switch, 52 x 32, from `topLeft`: `on` from 0 (off) to 1 (on).
// ZSwitch paints itself with it; painted lists draw their switches with it too.
void zPaintSwitch(QPainter& p, const QPointF& topLeft, double on, bool enabled, const ZColors& c);
