/*
 * Paints two tappable tiles by hand: a place on a floor and a tool of a grid. Both keep the data
 * they were given in one struct, repaint when it changes and read the theme's colours at paint
 * time. Their height functions add up the same lines and gaps as their paint code, so the two have
 * to change together. For a tool, the busy flag also decides whether it takes input and whether
 * its action runs.
 */
#include "ui/components/z_tiles.h"

#include "theme/z_theme.h"
#include "ui/components/z_card.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_list.h"

#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <cmath>

namespace {

constexpr double floorPadding = 12;
constexpr double floorIcon = 22;
constexpr double numberPx = 26;
constexpr double amountPx = 13;
constexpr double captionPx = 11.5;

}  // namespace

// ---- ZFloorTile ----

ZFloorTile::ZFloorTile(QWidget* parent) : ZControl(parent) { setPressScale(0.97); }

// The shadow depends on busy, so the effect is refreshed along with the painting, and only after
// the new look is stored.
void ZFloorTile::setLook(const Look& look) {
    m_look = look;
    refreshEffect();
    update();
}

int ZFloorTile::heightFor(double textScale) {
    // 58 covers the 12 + 22 + 4 px above the number and leaves 20 for rounding and the space under
    // the caption. At scale 1 the sum is 31.2 + 17.55 + 15.525 + 58 = 122.275, so 123, while
    // paintEvent ends the caption at 38 + 32 + 18 + 16 = 104.
    return int(std::ceil(1.2 * numberPx * textScale + 1.35 * amountPx * textScale + 1.35 * captionPx * textScale + 58));
}

QSize ZFloorTile::sizeHint() const { return {96, heightFor()}; }
QSize ZFloorTile::minimumSizeHint() const { return {64, heightFor()}; }

QList<ZShadowLayer::Box> ZFloorTile::shadowBoxes() const {
    if (isPressed() || m_look.busy) return {};
    return {{QRectF(rect()), ZCard::radius, ZTheme::colors().e1()}};
}

double ZFloorTile::ringRadius() const { return ZCard::radius; }

void ZFloorTile::paintEvent(QPaintEvent*) {
    const ZColors& c = ZTheme::colors();
    const ZTextStyles t(c);
    const bool busy = m_look.busy;
    const QColor tint = m_look.marked ? c.warning : c.brand;
    const ZCard::Look card = ZCard::look(busy ? ZCardTone::accent : ZCardTone::plain, c, tint);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    applyPressScale(p);
    const QRectF r = rect();
    p.setPen(Qt::NoPen);
    p.setBrush(card.fill);
    p.drawRoundedRect(r, ZCard::radius, ZCard::radius);
    if (card.border.isValid()) {
        p.setPen(QPen(card.border, 1));
        p.setBrush(Qt::NoBrush);
        // Half a pixel in, so the 1-px pen stays inside the widget; the radius shrinks by the same
        // half to follow the fill's corner.
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), ZCard::radius - 0.5, ZCard::radius - 0.5);
    }
    paintInk(p, r, ZCard::radius);

    const ZTextStyle caption = t.caption();
    const double left = r.left() + floorPadding + 2;
    const double width = r.width() - 2 * (floorPadding + 2);
    double y = r.top() + floorPadding;
    m_look.icon.paint(p, QRectF(left, y, floorIcon, floorIcon), floorIcon, busy ? c.brand : caption.color);
    if (m_look.marked) {
        p.setPen(Qt::NoPen);
        p.setBrush(c.warning);
        p.drawEllipse(QPointF(left + floorIcon + 7, y + 5), 4, 4);
    }
    y += floorIcon + 4;
    // Proportional digits: a table's number is read, not lined up.
    const ZTextStyle number = t.h1().withSize(numberPx).withWeight(800).withColor(busy ? c.text : caption.color);
    const double numberLine = std::ceil(numberPx * 1.2);
    number.drawFitted(p, QRectF(left, y, width, numberLine), m_look.number);
    y += numberLine;
    const double amountLine = std::ceil(amountPx * 1.35);
    // Only a busy tile shows its amount, but y moves on either way, so the caption keeps its place
    // when the state changes.
    if (busy) t.numeric(amountPx, 700, c.text).draw(p, QRectF(left, y, width, amountLine), m_look.amount);
    y += amountLine;
    const ZTextStyle captionStyle = caption.withSize(captionPx).withColor(m_look.captionWarns ? c.warningDark : caption.color);
    captionStyle.draw(p, QRectF(left, y, width, std::ceil(captionPx * 1.35)), m_look.caption);
}

// ---- ZToolTile ----

ZToolTile::ZToolTile(ZTool tool, bool compact, QWidget* parent)
    : ZControl(parent), m_tool(std::move(tool)), m_compact(compact), m_spin(this) {
    setInteractive(bool(m_tool.action) && !m_tool.busy);
    m_spin.setRunning(m_tool.busy);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
}

void ZToolTile::setBusy(bool busy) {
    m_tool.busy = busy;
    m_spin.setRunning(busy);
    setInteractive(bool(m_tool.action) && !busy);
    update();
}

int ZToolTile::heightForWidth(int width) const {
    const ZTextStyle label = ZTheme::text().label();
    // Measures the label at width - 8 and two lines, as paintEvent draws it. A compact tile takes
    // 8 + 38 + 8 + 8 = 62 px plus the label.
    return int(std::ceil(8 + tileSize() + 8 + label.heightFor(m_tool.label, std::max(1, width - 8), 2) + 8));
}

QSize ZToolTile::sizeHint() const { return {84, heightForWidth(84)}; }

void ZToolTile::activate() {
    // A clicked handler may delete this tile or set it busy, so both are checked again before the
    // action runs.
    const QPointer<ZToolTile> self(this);
    ZControl::activate();  // clicked, as every control
    if (self && m_tool.action && !m_tool.busy) m_tool.action();
}

void ZToolTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ZColors& c = ZTheme::colors();
    paintInk(p, rect(), 16);
    const double size = tileSize();
    const QRectF tile((width() - size) / 2, 8, size, size);
    if (m_tool.busy) {
        zPaintSpinner(p, tile.adjusted(size * 0.2, size * 0.2, -size * 0.2, -size * 0.2), c.brand, 2.5, m_spin.phase());
    } else {
        ZIconTile::paint(p, tile, m_tool.icon, m_tool.tone, false, size * 0.5, c);
    }
    if (!m_tool.badge.isEmpty()) {
        ZPill::Look look;
        look.text = m_tool.badge;
        look.tone = ZTone::danger;
        look.compact = true;
        const QSizeF s = ZPill::sizeOf(look);
        // Centred on the square's right edge but kept inside the widget: at 84 px wide with a
        // 46-px square that edge is at 65, so a 30-px pill starts at 50, and a 50-px one at 34
        // instead of 40.
        ZPill::paint(p, QPointF(std::min(width() - s.width(), tile.right() - s.width() / 2), 2), look, c);
    }
    const ZTextStyle label = ZTheme::text().label();
    label.drawLines(p, QRectF(4, tile.bottom() + 8, width() - 8, height()), m_tool.label, 2, Qt::AlignHCenter);
}
