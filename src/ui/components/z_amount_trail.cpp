/*
 * Paints an amount above an optional pill, both against the right edge, and works out the room
 * they need. Measuring and painting share amountStyle(), so a change to the style reaches both.
 * The widget ignores the mouse, and repaints when the theme changes.
 */
#include "ui/components/z_amount_trail.h"

#include "theme/z_theme.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

ZAmountTrail::ZAmountTrail(Look look, QWidget* parent) : QWidget(parent), m_look(std::move(look)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
}

ZTextStyle ZAmountTrail::amountStyle(const ZTextStyles& t, const ZColors& c, const Look& look) {
    // Being struck wins over the look's own colour, which is a pointer to a ZColors member and so
    // follows the set passed in.
    ZTextStyle style = t.numeric(15, 700, look.struck ? c.textMuted : look.color ? c.*look.color : c.text);
    style.font.setStrikeOut(look.struck);
    return style;
}

double ZAmountTrail::widthOf(const Look& look, const ZColors& c) {
    double w = 0;
    if (!look.amount.isEmpty()) w = amountStyle(ZTextStyles(c), c, look).width(look.amount);
    if (look.pill) w = std::max(w, ZPill::sizeOf(*look.pill).width());
    // Rounded up with 2 px to spare, which keeps draw() from shortening the amount: 61.3 becomes
    // 64.
    return w > 0 ? std::ceil(w) + 2 : 0;
}

QSize ZAmountTrail::sizeHint() const {
    const double pill = m_look.pill ? ZPill::sizeOf(*m_look.pill).height() : 0;
    return QSize(int(widthOf(m_look, ZTheme::colors())), int(amountHeight + pillGap + pill));
}

void ZAmountTrail::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ZColors& c = ZTheme::colors();
    if (!m_look.amount.isEmpty())
        amountStyle(ZTextStyles(c), c, m_look)
            .draw(p, QRectF(0, 0, width(), amountHeight), m_look.amount, Qt::AlignRight | Qt::AlignVCenter);
    if (m_look.pill) {
        const QSizeF size = ZPill::sizeOf(*m_look.pill);
        ZPill::paint(p, QPointF(width() - size.width(), amountHeight + pillGap), *m_look.pill, c);
    }
}
