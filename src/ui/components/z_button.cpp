/*
 * Lays out and paints the text button and the square icon button, and holds the size, colour and
 * width rules behind them. Measuring, hit testing and painting of a text button share one path:
 * ZWideCap::place() settles the width, labelRoom() what is left for the label, labelLines() the
 * wrapping and boxHeight() the height that follows. Setters that can change the size end in
 * relayout(), which records the hinted height; resizeEvent() compares with it and asks the layout
 * again when wrapping has changed it. Colours are read from ZTheme at each paint.
 */
#include "ui/components/z_button.h"

#include "platform/haptics.h"
#include "theme/z_theme.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

QFont buttonFont(double px) { return ZTextStyles::font(px, 600, -0.1); }

// Measuring and painting both build their style here, so a label is wrapped with the same font it
// is drawn in. Callers that only measure pass black, as the colour has no bearing on the width.
ZTextStyle buttonLabelStyle(double px, const QColor& color) {
    ZTextStyle s{buttonFont(px), color, px, 1.2, false};
    return s;
}

constexpr double kButtonBorder = 1.4;
constexpr double kButtonGap = 8;
// Above and below a label that wraps onto several lines.
constexpr double kWrapPadding = 10;

}  // namespace

// The entries are function statics, so the returned reference stays valid and callers may keep it.
const ZButtonMetrics& ZButtonMetrics::of(ZButtonSize size) {
    static const ZButtonMetrics sm{36, 12, 13, 16, 12};
    static const ZButtonMetrics md{46, 16, 14.5, 18, 16};
    static const ZButtonMetrics lg{54, 20, 15.5, 20, 16};
    switch (size) {
    case ZButtonSize::sm: return sm;
    case ZButtonSize::lg: return lg;
    case ZButtonSize::md: break;
    }
    return md;
}

ZButtonSkin ZButtonSkin::of(ZButtonVariant variant, const ZColors& c) {
    const QColor clear(0, 0, 0, 0);
    switch (variant) {
    case ZButtonVariant::primary:
        return {c.brand, c.onBrand, c.brandPressed, QColor(), true};
    case ZButtonVariant::tonal:
        return {c.brandSoft, c.brandDeep, ZColorMath::withOpacity(c.brandSoft, 0.7), QColor(), false};
    case ZButtonVariant::outline:
        return {clear, c.text, c.sunken, c.control, false};
    case ZButtonVariant::ghost:
        return {clear, c.brandDeep, c.brandSoft, QColor(), false};
    case ZButtonVariant::danger:
        return {c.danger, c.isDark() ? QColor::fromRgba(0xFF2A0A0A) : QColor(Qt::white), c.dangerDark, QColor(), false};
    case ZButtonVariant::success:
        return {c.success, c.isDark() ? QColor::fromRgba(0xFF042922) : QColor(Qt::white), c.successDark, QColor(), true};
    }
    // Reached only by a value outside the enum; it gets the primary look.
    return {c.brand, c.onBrand, c.brandPressed, QColor(), true};
}

ZButtonSkin ZButtonSkin::disabled(const ZColors& c) const {
    ZButtonSkin s = *this;
    s.foreground = c.textFaint;
    // Outline and ghost have a fully transparent background and keep it; the other variants turn
    // sunken.
    if (background.alpha() != 0) s.background = c.sunken;
    // Same as the background, so blending towards it shows no press.
    s.pressed = s.background;
    if (border.isValid()) s.border = c.border;
    s.glow = false;
    return s;
}

// Example: 800 px incoming with fill gives 800, cut to 400 and placed from x = 200. At exactly 560
// px the cap does not apply yet and a filling button is 560 wide.
QRectF ZWideCap::place(const QRectF& incoming, double natural, bool fill) {
    double w = fill ? incoming.width() : std::min(natural, incoming.width());
    if (incoming.width() > wideAbove) w = std::min(w, cap);
    // A negative incoming width would otherwise give a box turned inside out.
    w = std::max(0.0, w);
    return QRectF(incoming.center().x() - w / 2, incoming.top(), w, incoming.height());
}

// ---- ZButton ----

ZButton::ZButton(const QString& label, ZButtonVariant variant, ZButtonSize size, QWidget* parent)
    : ZControl(parent), m_label(label), m_variant(variant), m_size(size), m_spin(this) {
    setPressScale(0.97);
    applySizePolicy();
    relayout();
}

// setSizePolicy() replaces the whole policy, so the height-for-width flag has to be set again
// whenever the expand state changes.
void ZButton::applySizePolicy() {
    QSizePolicy policy(m_expand ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);  // a label that does not fit wraps
    setSizePolicy(policy);
}

void ZButton::relayout() {
    // Recorded before the layout is told, so the resize that follows asks for another pass only if
    // the new width changes the height again.
    m_hintHeight = sizeHint().height();
    updateGeometry();
    refreshEffect();
    update();
}

void ZButton::setLabel(const QString& label) {
    if (label == m_label) return;
    m_label = label;
    relayout();
}

// No relayout: the metrics depend on the size, not on the variant.
void ZButton::setVariant(ZButtonVariant variant) {
    m_variant = variant;
    refreshEffect();
    update();
}

void ZButton::setButtonSize(ZButtonSize size) {
    m_size = size;
    relayout();
}

void ZButton::setIcon(ZIcon icon) {
    m_icon = icon;
    relayout();
}

// The busy state must be set before relayout(), since contentWidth() reserves room for the spinner
// by it. A button with an icon keeps its width, as the spinner takes the icon's place; one without
// grows by the icon size and the gap.
void ZButton::setLoading(bool loading) {
    setBusy(loading);
    m_spin.setRunning(loading);
    relayout();
}

void ZButton::setExpand(bool expand) {
    if (expand == m_expand) return;
    m_expand = expand;
    applySizePolicy();
    relayout();
}

// Must add up the same parts as labelRoom() subtracts. Example for md with an icon and a 60 px
// label: 2 * 16 + 60 + 18 + 8 = 118.
double ZButton::contentWidth() const {
    const ZButtonMetrics& m = ZButtonMetrics::of(m_size);
    double w = 2 * m.padding + buttonLabelStyle(m.fontSize, Qt::black).width(m_label);
    if (isBusy() || !m_icon.isNull()) w += m.iconSize + kButtonGap;
    if (!m_keyHint.isEmpty()) w += kButtonGap + ZTheme::text().caption().width(m_keyHint);
    // Rounded up so that a button given its natural width has at least the label's width left;
    // rounding down could wrap a label that should fit.
    return std::ceil(w);
}

void ZButton::setKeyHint(const QString& key) {
    if (key == m_keyHint) return;
    m_keyHint = key;
    relayout();
}

double ZButton::labelRoom(double boxWidth) const {
    const ZButtonMetrics& m = ZButtonMetrics::of(m_size);
    double taken = 2 * m.padding;
    if (isBusy() || !m_icon.isNull()) taken += m.iconSize + kButtonGap;
    if (!m_keyHint.isEmpty()) taken += kButtonGap + ZTheme::text().caption().width(m_keyHint);
    return std::max(0.0, boxWidth - taken);
}

// With maxLines at 0, as boxHeight() calls it, the count is that of the full wrapped label;
// paintEvent() passes the number of lines that fit.
QStringList ZButton::labelLines(double boxWidth, int maxLines) const {
    const ZTextStyle style = buttonLabelStyle(ZButtonMetrics::of(m_size).fontSize, Qt::black);
    const double room = labelRoom(boxWidth);
    if (style.width(m_label) <= room) return {m_label};
    return style.lines(m_label, room, maxLines);
}

double ZButton::boxHeight(double boxWidth) const {
    const ZButtonMetrics& m = ZButtonMetrics::of(m_size);
    const qsizetype n = labelLines(boxWidth).size();
    if (n <= 1) return m.height;
    const double line = buttonLabelStyle(m.fontSize, Qt::black).lineHeight();
    // Example for md: two lines of 17.4 px need 34.8 + 20 = 54.8, so 55. The normal height stays
    // the lower limit.
    return std::max(m.height, std::ceil(double(n) * line + 2 * kWrapPadding));
}

// The painted area, also used for hits and the shadow. A widget taller than the button needs
// leaves it centred vertically instead of stretched.
QRectF ZButton::box() const {
    const QRectF row = ZWideCap::place(QRectF(0, 0, width(), height()), contentWidth(), m_expand);
    // Wrapped, as tall as its lines (no taller than the widget).
    const double h = std::min(double(height()), boxHeight(row.width()));
    return QRectF(row.left(), (height() - h) / 2, row.width(), h);
}

// Before the first resize, width() is only Qt's default and would wrap the label at a meaningless
// width, so the one-line height is given until then.
QSize ZButton::sizeHint() const {
    // Once laid out, as tall as its label's lines at the width it has (a layout holds a
    // button of fixed height to its hint).
    const double h = m_laidOut ? boxHeight(ZWideCap::place(QRectF(0, 0, width(), 1), contentWidth(), m_expand).width())
                               : ZButtonMetrics::of(m_size).height;
    return QSize(int(contentWidth()), int(std::ceil(h)));
}

void ZButton::resizeEvent(QResizeEvent* event) {
    ZControl::resizeEvent(event);
    // Set before sizeHint() is called, which would otherwise still answer with the one-line
    // height.
    m_laidOut = true;
    const int h = sizeHint().height();
    // Telling the layout only of a real change keeps a resize from setting off another layout pass
    // each time.
    if (h != m_hintHeight) {
        m_hintHeight = h;
        updateGeometry();
    }
}

// Follows the same steps as box(), so the height promised to a layout is the one painted at that
// width.
int ZButton::heightForWidth(int width) const {
    const QRectF row = ZWideCap::place(QRectF(0, 0, width, 1), contentWidth(), m_expand);
    return int(std::ceil(boxHeight(row.width())));
}

QSize ZButton::minimumSizeHint() const {
    const ZButtonMetrics& m = ZButtonMetrics::of(m_size);
    // Leaves 24 px for the label, which can then wrap or be cut. Example for md with an icon: 32 +
    // 24 + 18 + 8 = 82.
    double w = 2 * m.padding + 24;
    if (isBusy() || !m_icon.isNull()) w += m.iconSize + kButtonGap;
    return QSize(int(std::ceil(w)), int(m.height));
}

ZButtonSkin ZButton::currentSkin() const {
    const ZColors& c = ZTheme::colors();
    const ZButtonSkin skin = ZButtonSkin::of(m_variant, c);
    return isActive() ? skin : skin.disabled(c);
}

void ZButton::addAccessibleState(QAccessible::State& state) const {
    if (isBusy()) {
        state.busy = true;
        state.disabled = true;
    }
}

void ZButton::activate() {
    Haptics::selectionClick();
    ZControl::activate();
}

// The glow goes away while pressed, and also when disabled, since the disabled skin clears its
// flag.
QList<ZShadowLayer::Box> ZButton::shadowBoxes() const {
    const ZButtonSkin skin = currentSkin();
    if (!skin.glow || isPressed()) return {};
    return {{box(), ZButtonMetrics::of(m_size).radius, ZTheme::colors().glow(skin.background)}};
}

double ZButton::ringRadius() const { return ZButtonMetrics::of(m_size).radius; }

void ZButton::paintEvent(QPaintEvent*) {
    const ZButtonMetrics& m = ZButtonMetrics::of(m_size);
    const ZButtonSkin skin = currentSkin();
    const QRectF b = box();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Comes before all drawing so that fill, border and content shrink together.
    applyPressScale(p);

    const QColor fill = ZColorMath::lerp(skin.background, skin.pressed, isActive() ? pressAmount() : 0);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(b, m.radius, m.radius);
    if (skin.border.isValid()) {
        p.setPen(QPen(skin.border, kButtonBorder));
        p.setBrush(Qt::NoBrush);
        // The stroke is centred on its path; moving it in by half its width keeps it inside the
        // box, and the radius shrinks by as much to stay concentric.
        const double h = kButtonBorder / 2;
        p.drawRoundedRect(b.adjusted(h, h, -h, -h), m.radius - h, m.radius - h);
    }
    paintInk(p, b, m.radius);

    // Content: spinner or icon, then the label, centred as one row.
    const ZTextStyle label = buttonLabelStyle(m.fontSize, skin.foreground);
    const bool lead = isBusy() || !m_icon.isNull();
    const double leadWidth = lead ? m.iconSize + kButtonGap : 0;
    QColor keyColor = skin.foreground;
    // Multiplied rather than set, so a foreground that is already translucent stays fainter than
    // its label.
    keyColor.setAlphaF(keyColor.alphaF() * 0.75);
    const ZTextStyle key = ZTheme::text().caption().withColor(keyColor);
    const double keyWidth = m_keyHint.isEmpty() ? 0 : kButtonGap + key.width(m_keyHint);
    const double room = labelRoom(b.width());
    // The lines that fit the box's height; a label cut short still shows its ellipsis.
    const int fitting = std::max(1, int((b.height() - 2 * kWrapPadding + 0.5) / label.lineHeight()));
    const QStringList lines = labelLines(b.width(), fitting);
    double labelWidth = 0;
    for (const QString& line : lines) labelWidth = std::max(labelWidth, label.width(line));
    labelWidth = std::min(room, labelWidth);
    // Example: a 200 px box with an 18 px icon and a 60 px label holds a row of 26 + 60 = 86, so
    // it starts at 57 and the label at 83.
    double x = b.center().x() - (leadWidth + labelWidth + keyWidth) / 2;
    const QRectF leadBox(x, b.center().y() - m.iconSize / 2, m.iconSize, m.iconSize);
    if (isBusy())
        zPaintSpinner(p, leadBox.adjusted(1, 1, -1, -1), skin.foreground, 2, m_spin.phase());
    else if (!m_icon.isNull())
        m_icon.paint(p, leadBox, m.iconSize, skin.foreground);
    x += leadWidth;
    if (lines.size() <= 1) {
        // The label gets the whole room, not just its measured width; being left-aligned, it still
        // starts right after the icon.
        label.draw(p, QRectF(x, b.top(), room, b.height()), m_label, Qt::AlignLeft | Qt::AlignVCenter);
    } else {
        const double block = double(lines.size()) * label.lineHeight();
        label.drawLines(p, QRectF(x, b.center().y() - block / 2, labelWidth, block), m_label, fitting,
                        Qt::AlignHCenter);
    }
    if (!m_keyHint.isEmpty())
        key.draw(p, QRectF(x + labelWidth + kButtonGap, b.top(), keyWidth, b.height()), m_keyHint,
                 Qt::AlignLeft | Qt::AlignVCenter);
}

// ---- ZIconButton ----

ZIconButton::ZIconButton(ZIcon icon, const QString& tooltip, QWidget* parent)
    : ZControl(parent), m_icon(icon), m_color(&ZColors::textMuted) {
    // The tooltip also serves as the accessible text, so changing it renames the button for screen
    // readers.
    setToolTip(tooltip);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ZIconButton::setIcon(ZIcon icon) {
    m_icon = icon;
    update();
}

void ZIconButton::setEdge(double edge) {
    m_edge = edge;
    updateGeometry();
    update();
}

// Only repaints: the hint depends on the edge alone.
void ZIconButton::setIconSize(double px) {
    m_iconSize = px;
    update();
}

void ZIconButton::setColor(const ZColorRef& color) {
    m_color = color;
    update();
}

void ZIconButton::setFilled(bool filled) {
    m_filled = filled;
    update();
}

QSize ZIconButton::sizeHint() const { return QSize(int(std::ceil(m_edge)), int(std::ceil(m_edge))); }

void ZIconButton::activate() {
    Haptics::selectionClick();
    ZControl::activate();
}

void ZIconButton::showEvent(QShowEvent* event) {
    // Every icon button needs a name for screen readers: its tooltip or an accessible name.
    Q_ASSERT_X(!toolTip().isEmpty() || !accessibleName().isEmpty(), "ZIconButton", "an icon button needs a tooltip");
    // Checked on show rather than in the constructor, so the owner can still set a name after
    // creating the button. The assertion is active in debug builds only.
    ZControl::showEvent(event);
}

void ZIconButton::paintEvent(QPaintEvent*) {
    const ZColors& c = ZTheme::colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF b = rect();
    if (m_filled) {
        p.setPen(QPen(c.border, 1));
        p.setBrush(c.surface);
        // The half-pixel inset puts the 1 px border on whole pixels; 11.5 plus that half matches
        // the radius of 12 used for the ink and the ring.
        p.drawRoundedRect(b.adjusted(0.5, 0.5, -0.5, -0.5), 11.5, 11.5);
    }
    paintInk(p, b, 12);
    m_icon.paint(p, b, m_iconSize, m_color.orElse(c, &ZColors::textMuted));
}
