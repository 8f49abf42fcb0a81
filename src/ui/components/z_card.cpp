/*
 * Paints a themed rounded panel and turns it into a button on request. The static look() maps a
 * tone to fill, border and shadows; paintEvent() and shadowBoxes() both read it, so the two agree
 * after a theme or tone change. Taps and long presses add a haptic tick before the base class
 * handles them.
 */
#include "ui/components/z_card.h"

#include "platform/haptics.h"
#include "theme/z_theme.h"

#include <QPainter>
#include <QVBoxLayout>

ZCard::ZCard(ZCardTone tone, double padding, QWidget* parent) : ZControl(parent), m_body(new QVBoxLayout(this)), m_tone(tone) {
    setInteractive(false);
    setPressScale(0.985);
    m_body->setSpacing(0);
    setPadding(padding);
}

void ZCard::add(QWidget* child) { m_body->addWidget(child); }

void ZCard::setTone(ZCardTone tone) {
    m_tone = tone;
    refreshEffect();
    update();
}

void ZCard::setPadding(double padding) {
    const int px = int(padding);
    m_body->setContentsMargins(px, px, px, px);
}

// Only the accent tone uses this colour and that tone has no shadows, so a repaint is enough here,
// while setTone() also calls refreshEffect().
void ZCard::setColor(const ZColorRef& color) {
    m_color = color;
    update();
}

void ZCard::setClip(bool clip) {
    m_clip = clip;
    update();
}

void ZCard::setTappable(bool tappable) {
    setInteractive(tappable);
    setLongPressEnabled(tappable && m_longPressable);
}

// The wish is kept in m_longPressable, so this and setTappable() may be called in either order;
// long press is on only while both hold.
void ZCard::setLongPressable(bool longPressable) {
    m_longPressable = longPressable;
    setLongPressEnabled(isInteractive() && longPressable);
}

ZCard::Look ZCard::look(ZCardTone tone, const ZColors& c, const QColor& accent) {
    switch (tone) {
    case ZCardTone::plain:
        return {QBrush(c.surface), c.border, c.e1()};
    case ZCardTone::muted:
        return {QBrush(c.sunken), QColor(), {}};
    case ZCardTone::brand:
        return {QBrush(c.brandGradient()), QColor(), c.e2()};
    case ZCardTone::accent:
        return {QBrush(ZColorMath::withOpacity(accent, c.isDark() ? 0.13 : 0.07)),
                ZColorMath::withOpacity(accent, c.isDark() ? 0.34 : 0.22), {}};
    }
    return {QBrush(c.surface), c.border, c.e1()};
}

void ZCard::activate() {
    Haptics::selectionClick();
    ZControl::activate();
}

void ZCard::longPress() {
    Haptics::mediumImpact();
    ZControl::longPress();
}

QList<ZShadowLayer::Box> ZCard::shadowBoxes() const {
    if (isPressed()) return {};
    const ZColors& c = ZTheme::colors();
    const Look l = look(m_tone, c, m_color.orElse(c, &ZColors::brand));
    if (l.shadows.isEmpty()) return {};
    return {{QRectF(rect()), radius, l.shadows}};
}

void ZCard::paintEvent(QPaintEvent*) {
    const ZColors& c = ZTheme::colors();
    const Look l = look(m_tone, c, m_color.orElse(c, &ZColors::brand));
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    p.setPen(Qt::NoPen);
    p.setBrush(l.fill);
    p.drawRoundedRect(r, radius, radius);
    if (l.border.isValid()) {
        p.setPen(QPen(l.border, 1));
        p.setBrush(Qt::NoBrush);
        // A 1 px pen straddles its path, so the half-pixel inset keeps the whole stroke inside the
        // widget, and radius 19.5 keeps it concentric with the fill.
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    }
    paintInk(p, r, radius);
}

void ZCard::resizeEvent(QResizeEvent* event) { ZControl::resizeEvent(event); }
