/*
 * Provides the kit's text label, icon view and clickable text, all painted directly by the
 * widgets. The two text widgets build their style from the current theme each time they measure or
 * paint, so both steps agree and no colour is stored that a theme change could leave stale.
 * Setters that affect the size tell the layout as well as repainting, while those that affect only
 * the look just repaint.
 */
#include "ui/components/z_text.h"

#include <QPainter>
#include <cmath>

// The switch has no default, so a compiler can warn when a new kind is not handled; the return
// after it covers values outside the enum.
ZTextStyle zTextStyle(ZTextKind kind, const ZTextStyles& t) {
    switch (kind) {
    case ZTextKind::display: return t.display();
    case ZTextKind::h1: return t.h1();
    case ZTextKind::h2: return t.h2();
    case ZTextKind::h3: return t.h3();
    case ZTextKind::body: return t.body();
    case ZTextKind::bodyStrong: return t.bodyStrong();
    case ZTextKind::bodyMuted: return t.bodyMuted();
    case ZTextKind::small: return t.small();
    case ZTextKind::label: return t.label();
    case ZTextKind::caption: return t.caption();
    case ZTextKind::overline: return t.overline();
    }
    return t.body();
}

ZText::ZText(const QString& text, ZTextKind kind, QWidget* parent) : QWidget(parent), m_text(text), m_kind(kind) {
    ZControl::registerAccessibility();
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Lets layouts ask heightForWidth(), without which wrapped text would get the single line of
    // height that sizeHint() reports.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
}

void ZText::changed() {
    updateGeometry();
    update();
}

void ZText::setText(const QString& text) {
    // Setting the same text again costs neither a new layout nor a repaint.
    if (text == m_text) return;
    m_text = text;
    changed();
}

void ZText::setKind(ZTextKind kind) {
    m_kind = kind;
    changed();
}

void ZText::setColor(const ZColorRef& color) {
    m_color = color;
    update();
}

void ZText::setWeight(int weight) {
    m_weight = weight;
    changed();
}

void ZText::setSize(double px) {
    m_size = px;
    changed();
}

void ZText::setOpacity(double opacity) {
    m_opacity = opacity;
    update();
}

void ZText::setMaxLines(int lines) {
    m_maxLines = lines;
    changed();
}

void ZText::setAlignment(Qt::Alignment align) {
    m_align = align;
    update();
}

void ZText::setUpperCase(bool upper) {
    m_upper = upper;
    changed();
}

// Applies the overrides on top of the kind's style. A size or weight of 0 or less keeps the kind's
// own. Opacity comes last because it scales the alpha of the colour finally chosen: alpha 0.8 with
// opacity 0.5 gives 0.4.
ZTextStyle ZText::style() const {
    const ZColors& c = ZTheme::colors();
    ZTextStyle s = zTextStyle(m_kind, ZTextStyles(c));
    if (m_size > 0) s = s.withSize(m_size);
    if (m_weight > 0) s = s.withWeight(m_weight);
    if (m_color.isSet()) s.color = m_color.resolve(c);
    if (m_opacity < 1) s.color = ZColorMath::withOpacity(s.color, s.color.alphaF() * m_opacity);
    return s;
}

int ZText::heightForWidth(int width) const {
    // Uses the same style, shown text and line limit as paintEvent(), so the height matches what
    // is drawn; rounding up keeps the last line from being cut.
    return int(std::ceil(style().heightFor(shownText(), width, m_maxLines)));
}

// Describes the text on a single line; the height for narrower widths comes from heightForWidth().
QSize ZText::sizeHint() const {
    const ZTextStyle s = style();
    const double w = std::ceil(s.width(shownText())) + 1;
    return QSize(int(w), int(std::ceil(s.lineHeight())));
}

QSize ZText::minimumSizeHint() const {
    const ZTextStyle s = style();
    // Allows a long text to be squeezed down to 40 px and wrap, while a short one keeps its full
    // width: 25.3 px of text gives a minimum of 27, and 200 px gives 40.
    return QSize(int(std::min(40.0, std::ceil(s.width(shownText())) + 1)), int(std::ceil(s.lineHeight())));
}

void ZText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    style().drawLines(p, QRectF(rect()), shownText(), m_maxLines, m_align);
}

// ---- ZIconView ----

ZIconView::ZIconView(ZIcon icon, double px, const ZColorRef& color, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_px(px), m_color(color) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A press on the icon goes to the widget beneath it, so an icon inside a button does not block
    // the button.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
}

void ZIconView::setIcon(ZIcon icon) {
    m_icon = icon;
    update();
}

void ZIconView::setColor(const ZColorRef& color) {
    m_color = color;
    update();
}

void ZIconView::setFilled(bool filled) {
    m_filled = filled;
    update();
}

QSize ZIconView::sizeHint() const { return QSize(int(std::ceil(m_px)), int(std::ceil(m_px))); }

void ZIconView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The theme's text colour is the fallback when no colour was set.
    m_icon.paint(p, rect(), m_px, m_color.orElse(ZTheme::colors(), &ZColors::text), m_filled);
}

// ---- ZTextAction ----

ZTextAction::ZTextAction(const QString& text, ZTextKind kind, QWidget* parent)
    : ZControl(parent), m_text(text), m_kind(kind) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ZTextAction::setText(const QString& text) {
    m_text = text;
    updateGeometry();
    update();
}

void ZTextAction::setColor(const ZColorRef& color) {
    m_color = color;
    update();
}

void ZTextAction::setWeight(int weight) {
    m_weight = weight;
    updateGeometry();
    update();
}

void ZTextAction::setUnderline(bool underline) {
    m_underline = underline;
    update();
}

void ZTextAction::setChevron(bool chevron) {
    m_chevron = chevron;
    updateGeometry();
    update();
}

void ZTextAction::setPadding(const QMargins& padding) {
    m_padding = padding;
    updateGeometry();
}

ZTextStyle ZTextAction::style() const {
    const ZColors& c = ZTheme::colors();
    ZTextStyle s = zTextStyle(m_kind, ZTextStyles(c));
    if (m_weight > 0) s = s.withWeight(m_weight);
    if (m_color.isSet()) s.color = m_color.resolve(c);
    // The underline is set on a freshly built style each time, so switching it off leaves nothing
    // behind.
    s.font.setUnderline(m_underline);
    return s;
}

// The chevron takes 20 px, a 2-px gap and an 18-px icon, and makes the line at least 18 px high.
// Text 60.4 px wide gives 61 + 1 + 20 = 82, plus the padding.
QSize ZTextAction::sizeHint() const {
    const ZTextStyle s = style();
    double w = std::ceil(s.width(m_text)) + 1 + m_padding.left() + m_padding.right();
    if (m_chevron) w += 20;
    const double h = std::max(s.lineHeight(), m_chevron ? 18.0 : 0.0) + m_padding.top() + m_padding.bottom();
    return QSize(int(w), int(std::ceil(h)));
}

void ZTextAction::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The ink covers the whole widget, padding included, and is painted first so that text and
    // chevron lie on top.
    paintInk(p, rect(), 8);
    const ZTextStyle s = style();
    const QRectF inner = QRectF(rect()).marginsRemoved(QMarginsF(m_padding));
    // When space is short the text gives way and the chevron keeps its room: an inner width of 50
    // leaves 30 px for the text and puts the chevron from 32 to 50. With enough room the chevron
    // follows right after the text instead of sitting at the far edge.
    const double textWidth = std::min(inner.width() - (m_chevron ? 20 : 0), s.width(m_text));
    s.draw(p, QRectF(inner.left(), inner.top(), textWidth + 1, inner.height()), m_text);
    if (m_chevron)
        ZIcon("chevron_right").paint(p, QRectF(inner.left() + textWidth + 2, inner.center().y() - 9, 18, 18), 18, s.color);
}
