/*
 * Draws scroll bars as slim rounded thumbs without arrow buttons and passes other controls on to
 * the wrapped style. Part rectangles, hit testing and painting start from one calculation, which
 * turns the slider option's range, page step and position into a groove and a thumb, so the
 * pointer meets the thumb where it is painted. Nothing is stored between calls: geometry comes
 * from the option passed in, colours from the theme at each paint.
 */
#include "theme/z_style.h"

#include "theme/z_theme.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>
#include <QStyleOptionSlider>
#include <algorithm>

namespace {

// The bar's own geometry: its length along the scrolling direction and the thumb's span.
struct BarGeometry {
    QRect groove;
    QRect thumb;  // empty when there is nothing to scroll
};

BarGeometry barGeometry(const QStyleOptionSlider& o) {
    BarGeometry g;
    g.groove = o.rect;
    const bool vertical = o.orientation == Qt::Vertical;
    const int length = vertical ? o.rect.height() : o.rect.width();
    // Widened to 64 bits before subtracting: a range spanning most of int, or the length times the
    // page below, would overflow 32 bits.
    const qint64 range = qint64(o.maximum) - o.minimum;
    if (range <= 0 || length <= 0) return g;
    const qint64 page = std::max(1, o.pageStep);
    // The thumb takes the share of the bar that one page takes of the whole content. With length
    // 400, range 0-1200 and page 400 it is 400 * 400 / 1600 = 100 px, leaving 300 px of travel, so
    // position 600 puts it at 150.
    int thumb = int(qint64(length) * page / (range + page));
    // A bar shorter than thumbMin lowers the minimum to its own length, because std::clamp needs
    // its lower bound to stay at or below the upper one.
    thumb = std::clamp(thumb, std::min(ZStyle::thumbMin, length), length);
    const int pos = QStyle::sliderPositionFromValue(o.minimum, o.maximum, o.sliderPosition, length - thumb, o.upsideDown);
    g.thumb = vertical ? QRect(o.rect.x(), o.rect.y() + pos, o.rect.width(), thumb)
                       : QRect(o.rect.x() + pos, o.rect.y(), thumb, o.rect.height());
    return g;
}

}  // namespace

ZStyle::ZStyle() : QProxyStyle() {}

void ZStyle::install() {
    // A repeated call changes nothing; otherwise QApplication takes ownership of the new style.
    if (qobject_cast<ZStyle*>(QApplication::style())) return;
    QApplication::setStyle(new ZStyle);
}

// Keeping the bar present means the viewport's width stays the same when content grows past it or
// shrinks back.
void ZStyle::reserveGutter(QAbstractScrollArea* area) { area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn); }

int ZStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    switch (metric) {
    case PM_ScrollBarExtent: return barExtent;
    case PM_ScrollBarSliderMin: return thumbMin;
    case PM_ScrollView_ScrollBarSpacing:
    case PM_ScrollView_ScrollBarOverlap: return 0;
    default: return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int ZStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                      QStyleHintReturn* returnData) const {
    switch (hint) {
    // Transient bars would float over the content and fade out; this keeps them in their own
    // strip.
    case SH_ScrollBar_Transient: return 0;
    // Without arrow buttons a click on the track goes straight to that spot.
    case SH_ScrollBar_LeftClickAbsolutePosition: return 1;
    case SH_ScrollBar_ContextMenu: return 0;
    default: return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

QRect ZStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                             const QWidget* widget) const {
    const auto* o = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !o) return QProxyStyle::subControlRect(control, option, sub, widget);
    const BarGeometry g = barGeometry(*o);
    const bool vertical = o->orientation == Qt::Vertical;
    switch (sub) {
    case SC_ScrollBarGroove: return g.groove;
    case SC_ScrollBarSlider: return g.thumb;
    case SC_ScrollBarSubPage:
        if (g.thumb.isEmpty()) return {};
        // QRect's corner points are inclusive, hence the one pixel steps: a thumb covering 150-249
        // leaves 0-149 before it and 250 onwards after it. With the thumb at the very start this
        // rectangle has no height and contains no point.
        return vertical ? QRect(g.groove.topLeft(), QPoint(g.groove.right(), g.thumb.top() - 1))
                        : QRect(g.groove.topLeft(), QPoint(g.thumb.left() - 1, g.groove.bottom()));
    case SC_ScrollBarAddPage:
        if (g.thumb.isEmpty()) return {};
        return vertical ? QRect(QPoint(g.groove.left(), g.thumb.bottom() + 1), g.groove.bottomRight())
                        : QRect(QPoint(g.thumb.right() + 1, g.groove.top()), g.groove.bottomRight());
    default: return {};  // no arrow buttons, no first/last buttons
    }
}

QStyle::SubControl ZStyle::hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                                  const QPoint& pos, const QWidget* widget) const {
    if (control != CC_ScrollBar) return QProxyStyle::hitTestComplexControl(control, option, pos, widget);
    // The three parts do not overlap. With nothing to scroll they are all empty, so the bar
    // reports SC_None.
    for (const SubControl sub : {SC_ScrollBarSlider, SC_ScrollBarSubPage, SC_ScrollBarAddPage})
        if (subControlRect(control, option, sub, widget).contains(pos)) return sub;
    return SC_None;
}

void ZStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                const QWidget* widget) const {
    const auto* o = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !o) return QProxyStyle::drawComplexControl(control, option, painter, widget);
    const BarGeometry g = barGeometry(*o);
    if (g.thumb.isEmpty()) return;  // nothing to scroll: the gutter stays empty
    const ZColors& c = ZTheme::colors();
    const bool vertical = o->orientation == Qt::Vertical;
    const bool overBar = o->state & State_MouseOver;
    const bool onThumb = o->activeSubControls & SC_ScrollBarSlider;
    const bool dragging = onThumb && (o->state & State_Sunken);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    const double inset = (barExtent - thumbWidth) / 2.0;
    // Centres a strip of thumbWidth across the bar and trims 2 px from each end. Only the painting
    // is narrowed: the thumb can be grabbed across the bar's full width.
    const auto narrowed = [&](const QRect& r) {
        return vertical ? QRectF(r).adjusted(inset, 2, -inset, -2) : QRectF(r).adjusted(2, inset, -2, -inset);
    };
    // Painted before the thumb, which must lie on top. A drag keeps the track visible even after
    // the pointer has left the bar.
    if (overBar || dragging) {
        painter->setBrush(ZColorMath::withOpacity(c.sunken, 0.9));
        const QRectF track = narrowed(g.groove);
        painter->drawRoundedRect(track, thumbWidth / 2.0, thumbWidth / 2.0);
    }
    const double opacity = dragging ? 0.85 : (overBar && onThumb) ? 0.7 : 0.5;
    painter->setBrush(ZColorMath::withOpacity(dragging || overBar ? c.textMuted : c.textFaint, opacity));
    painter->drawRoundedRect(narrowed(g.thumb), thumbWidth / 2.0, thumbWidth / 2.0);
    painter->restore();
}

void ZStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                           const QWidget* widget) const {
    if (element == PE_PanelScrollAreaCorner) return;  // the page shows through
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}
