/*
 * Lays out and paints list rows in two steps: ZListRowLayout::of() turns a ZListRowSpec and a
 * width into rectangles and wrapped lines, and zPaintListRow() draws exactly those. ZListRow holds
 * a spec as a widget and keeps recent layouts, while ZListRowDelegate builds a spec from a model
 * index on each call. ZToggleRow is a ZListRow whose trailing widget is a ZSwitch that leaves the
 * taps to the row. The layout and the painting must agree on text styles and gaps, so a change to
 * one needs the same change in the other.
 */
#include "ui/components/z_list.h"
#include "ui/components/z_switch_look.h"

#include "theme/z_tokens.h"
#include "ui/components/z_card.h"
#include "ui/components/z_small.h"
#include "ui/components/z_text.h"

#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

// ---- ZIconTile ----

ZIconTile::ZIconTile(ZIcon icon, ZTone tone, double size, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_tone(tone), m_size(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
}

void ZIconTile::setIcon(ZIcon icon) {
    m_icon = icon;
    update();
}

void ZIconTile::setTone(ZTone tone) {
    m_tone = tone;
    update();
}

void ZIconTile::setSolid(bool solid) {
    m_solid = solid;
    update();
}

void ZIconTile::setIconSize(double px) {
    m_iconSize = px;
    update();
}

// Rounds up so that a fractional size is not cut off at the right and bottom edges.
QSize ZIconTile::sizeHint() const { return QSize(int(std::ceil(m_size)), int(std::ceil(m_size))); }

// The corner radius and the default icon size follow the shorter side: a 38 px tile gets a radius
// of 12.16 and an 18.24 px icon. The painter's state is saved and restored, so callers can go on
// drawing with their own pen and brush.
void ZIconTile::paint(QPainter& p, const QRectF& box, ZIcon icon, ZTone tone, bool solid, double iconSize,
                      const ZColors& c) {
    const ZToneColors t = ZToneColors::resolve(tone, c);
    const double size = std::min(box.width(), box.height());
    const double r = 0.32 * size;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QColor fg;
    if (solid) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.main);
        p.drawRoundedRect(box, r, r);
        fg = c.isDark() ? QColor::fromRgba(0xFF04222B) : QColor(Qt::white);
    } else {
        p.setPen(QPen(t.border, 1));
        p.setBrush(t.background);
        // A 1 px pen is centred on its path, so the path moves in by half a pixel to keep the
        // whole border inside the box, and the radius shrinks with it.
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), r - 0.5, r - 0.5);
        fg = t.foreground;
    }
    icon.paint(p, box, iconSize > 0 ? iconSize : 0.48 * size, fg);
    p.restore();
}

void ZIconTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(0, 0, m_size, m_size), m_icon, m_tone, m_solid, m_iconSize, ZTheme::colors());
}

// ---- row layout ----

ZListRowLayout ZListRowLayout::of(const ZListRowSpec& spec, double width, const ZTextStyles& t) {
    // Places the parts across first, from both ends inwards, and gives the text what is left;
    // heights come after, once the text has been wrapped. With width 360, an icon tile and a
    // chevron, the tile takes 4 to 42, the chevron 336 to 356, and the text starts at 54 and is
    // 278 wide.
    ZListRowLayout out;
    const double padV = spec.compact ? 8 : 12;
    const double padH = 4;
    double x = padH;
    double right = width - padH;
    QSizeF lead = spec.leading;
    // A leading size wins over the icon. zPaintListRow() makes the same test before it paints the
    // tile, so the two must stay alike.
    if (lead.isEmpty() && !spec.icon.isNull()) {
        const double tile = spec.compact ? 32 : 38;
        lead = QSizeF(tile, tile);
    }
    if (!lead.isEmpty()) {
        out.lead = QRectF(QPointF(x, 0), lead);
        x += lead.width() + 12;
    }
    // A trailing part takes the chevron's place, and a row that cannot be tapped shows no chevron
    // even when one is asked for.
    const bool chevron = spec.trailing.isEmpty() && spec.chevron && spec.tappable;
    if (!spec.trailing.isEmpty()) {
        out.trail = QRectF(QPointF(right - spec.trailing.width(), 0), spec.trailing);
        right -= spec.trailing.width() + 8;
    } else if (chevron) {
        out.chevron = QRectF(right - 20, 0, 20, 20);
        right -= 24;
    }
    // Never below 1, so the text still has a positive width to wrap in when the other parts use up
    // a narrow row.
    const double textWidth = std::max(1.0, right - x);
    const ZTextStyle title = t.body().withWeight(600);
    const ZTextStyle subtitle = t.caption();
    out.title = title.lines(spec.title, textWidth, 2);
    // An empty title still counts as one line, so the row keeps its title's height.
    if (out.title.isEmpty()) out.title << QString();
    if (!spec.subtitle.isEmpty()) out.subtitle = subtitle.lines(spec.subtitle, textWidth, 3);
    double textHeight = out.title.size() * title.lineHeight();
    if (!out.subtitle.isEmpty()) textHeight += 2 + out.subtitle.size() * subtitle.lineHeight();
    // The tallest part sets the row's height. If that is the 38 px tile, the row is 62 high; a
    // compact row with its 32 px tile is 48.
    const double content = std::max({textHeight, lead.height(), spec.trailing.height(), out.chevron.height()});
    out.height = std::ceil(content + 2 * padV);
    // Up to here the parts have only their size and horizontal place; this centres each within the
    // content height. A 20 px chevron in 38 px of content gets its top at 12 + 9 = 21. Null
    // rectangles stand for absent parts and are left alone.
    const auto centre = [&](QRectF& r) {
        if (!r.isNull()) r.moveTop(padV + (content - r.height()) / 2);
    };
    out.text = QRectF(x, 0, textWidth, textHeight);
    centre(out.lead);
    centre(out.trail);
    centre(out.chevron);
    centre(out.text);
    return out;
}

// The layout must come from the same spec, because the lines are drawn as they were broken there
// and not wrapped again. The trailing part is left to others: a widget draws itself, and the
// delegate draws its text.
void zPaintListRow(QPainter& p, const ZListRowSpec& spec, const ZListRowLayout& l, const ZColors& c) {
    const ZTextStyles t(c);
    if (spec.leading.isEmpty() && !spec.icon.isNull())
        ZIconTile::paint(p, l.lead, spec.icon, spec.danger ? ZTone::danger : spec.tone, false, 0, c);
    // Same font and weight as the layout measured with; only the colour may differ, or the lines
    // would no longer fit their width.
    const ZTextStyle title = t.body().withWeight(600).withColor(spec.danger ? c.danger : c.text);
    const ZTextStyle subtitle = t.caption();
    double y = l.text.top();
    for (const QString& line : l.title) {
        title.draw(p, QRectF(l.text.left(), y, l.text.width(), title.lineHeight()), line);
        y += title.lineHeight();
    }
    if (!l.subtitle.isEmpty()) {
        // The same 2 px gap that the layout counts into the text height.
        y += 2;
        for (const QString& line : l.subtitle) {
            subtitle.draw(p, QRectF(l.text.left(), y, l.text.width(), subtitle.lineHeight()), line);
            y += subtitle.lineHeight();
        }
    }
    if (!l.chevron.isNull()) ZIcon("chevron_right").paint(p, l.chevron, 20, c.textFaint);
}

// ---- ZListRow ----

ZListRow::ZListRow(const QString& title, const QString& subtitle, QWidget* parent) : ZControl(parent) {
    m_spec.title = title;
    m_spec.subtitle = subtitle;
    // A row starts out passive; setTappable() turns the interaction on.
    setInteractive(false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The text styles come with the theme.
    connect(ZTheme::instance(), &ZTheme::changed, this, [this] { m_kept.fill({}); });
}

// Must follow each change that can alter the layout. Kept layouts are looked up by width and
// widget sizes only, so a new title or icon would otherwise go on showing the old layout.
void ZListRow::changed() {
    m_kept.fill({});
    updateGeometry();
    // Only the leading and trailing widgets are placed; a row without them waits for its size.
    if (m_leading || m_trailing) resizeEvent(nullptr);
    update();
}

// Returns a copy, so currentLayout() can shift its rectangles without touching the kept one. A
// miss overwrites the slots in turn, 0, 1, 2, then 0 again; three slots are enough for the 360 and
// 120 of the size hints plus the row's actual width. The widget sizes are part of the key, so a
// changed size hint leads to a new layout by itself.
ZListRowLayout ZListRow::layoutAt(int width) const {
    const ZListRowSpec spec = specWithWidgets();
    for (const KeptLayout& k : m_kept)
        if (k.width == width && k.leading == spec.leading && k.trailing == spec.trailing) return k.layout;
    KeptLayout& slot = m_kept[size_t(m_keptNext)];
    m_keptNext = (m_keptNext + 1) % int(m_kept.size());
    slot = KeptLayout{width, spec.leading, spec.trailing, ZListRowLayout::of(spec, width, ZTheme::text())};
    return slot.layout;
}

void ZListRow::setTitle(const QString& title) {
    m_spec.title = title;
    changed();
}

void ZListRow::setSubtitle(const QString& subtitle) {
    m_spec.subtitle = subtitle;
    changed();
}

void ZListRow::setIcon(ZIcon icon, ZTone tone) {
    m_spec.icon = icon;
    m_spec.tone = tone;
    changed();
}

// The row owns the widget and deletes the previous one at once, so the argument must not be the
// widget already held. Null leaves the row without one.
void ZListRow::setLeading(QWidget* leading) {
    delete m_leading;
    m_leading = leading;
    if (leading) {
        leading->setParent(this);
        // A child given to a parent that is already visible stays hidden until it is shown.
        leading->show();
    }
    changed();
}

// Same ownership as setLeading(). ZToggleRow keeps its own pointer to the switch it passes here,
// so the trailing widget of a toggle row must stay in place.
void ZListRow::setTrailing(QWidget* trailing) {
    delete m_trailing;
    m_trailing = trailing;
    if (trailing) {
        trailing->setParent(this);
        trailing->show();
    }
    changed();
}

void ZListRow::setChevron(bool chevron) {
    m_spec.chevron = chevron;
    changed();
}

void ZListRow::setDanger(bool danger) {
    m_spec.danger = danger;
    // Danger changes colours only, so the kept layouts remain valid and a repaint is enough.
    update();
}

void ZListRow::setCompact(bool compact) {
    m_spec.compact = compact;
    changed();
}

void ZListRow::setTappable(bool tappable) {
    m_spec.tappable = tappable;
    setInteractive(tappable);
    // Long press needs both flags. This and setLongPressable() each combine them, so the two
    // setters may be called in either order.
    setLongPressEnabled(tappable && m_longPressable);
    // Being tappable decides whether the chevron shows, and a chevron takes 24 px from the text,
    // so the layout has to be made again.
    changed();
}

void ZListRow::setLongPressable(bool longPressable) {
    m_longPressable = longPressable;
    setLongPressEnabled(isInteractive() && longPressable);
}

ZListRowSpec ZListRow::specWithWidgets() const {
    ZListRowSpec s = m_spec;
    if (m_leading) s.leading = m_leading->sizeHint();
    if (m_trailing) s.trailing = m_trailing->sizeHint();
    return s;
}

// A row given more height than it needs keeps its content in the middle.
ZListRowLayout ZListRow::currentLayout() const {
    ZListRowLayout l = layoutAt(width());
    // Shifts by whole pixels: a row 80 high that needs 62 moves its parts down by 9. A row with
    // too little height is not shifted.
    const double dy = std::floor(std::max(0.0, (height() - l.height) / 2));
    if (dy > 0)
        for (QRectF* r : {&l.lead, &l.trail, &l.chevron, &l.text})
            if (!r->isNull()) r->translate(0, dy);
    return l;
}

// The layout's height is already rounded up to a whole number, so the cast loses nothing.
int ZListRow::heightForWidth(int width) const { return int(layoutAt(width).height); }

QSize ZListRow::sizeHint() const { return QSize(360, heightForWidth(360)); }

QSize ZListRow::minimumSizeHint() const { return QSize(120, heightForWidth(120)); }

// Also called by changed() with a null event, to place the widgets when the row's size stays the
// same; the base class is told only of real resizes.
void ZListRow::resizeEvent(QResizeEvent* event) {
    const ZListRowLayout l = currentLayout();
    if (m_leading) m_leading->setGeometry(l.lead.toRect());
    if (m_trailing) m_trailing->setGeometry(l.trail.toRect());
    if (event) ZControl::resizeEvent(event);
}

void ZListRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn first so that the ink lies behind the texts; the radius matches ringRadius().
    paintInk(p, rect(), 16);
    zPaintListRow(p, specWithWidgets(), currentLayout(), ZTheme::colors());
}

// ---- ZSwitch ----

ZSwitch::ZSwitch(QWidget* parent)
    : QWidget(parent), m_knob(this, ZTokens::frameChangeMs, ZTokens::standardCurve(), [this] { update(); }) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Lets clicks pass through to the row, which is what flips the switch.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
}

// Sends no signal. value() gives the new state at once, while the knob is still moving towards it.
void ZSwitch::setValue(bool on) {
    if (on == m_on) return;
    m_on = on;
    m_knob.setTarget(on ? 1 : 0);
    update();
}

void ZSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    zPaintSwitch(p, QPointF(0, 0), m_knob.value(), isEnabled(), ZTheme::colors());
}

// k runs from 0 (off) to 1 (on), and values between are frames of the movement. The knob grows
// from 16 to 24 px while its centre goes from x = 17 to 35; at 0.5 it is 20 px wide at x = 26.
void zPaintSwitch(QPainter& p, const QPointF& topLeft, double k, bool enabled, const ZColors& c) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(topLeft);
    // With its 2 px pen this track covers exactly 52 x 32, the switch's size hint.
    const QRectF track(1, 1, 50, 30);
    p.setPen(QPen(ZColorMath::lerp(c.control, c.brand, k), 2));
    p.setBrush(ZColorMath::lerp(c.sunken, c.brand, k));
    p.drawRoundedRect(track, 15, 15);
    const double d = 16 + 8 * k;
    const double cx = track.left() + 16 + (track.width() - 32) * k;
    const QColor off = c.isDark() ? c.textFaint : QColor(Qt::white);
    // Multiplies the painter's present opacity, so a fade set by the caller is kept.
    if (!enabled) p.setOpacity(p.opacity() * 0.5);
    p.setPen(k < 0.5 ? QPen(c.control, 1) : Qt::NoPen);
    p.setBrush(ZColorMath::lerp(off, c.onBrand, k));
    p.drawEllipse(QPointF(cx, track.center().y()), d / 2, d / 2);
    p.restore();
}

// ---- ZToggleRow ----

ZToggleRow::ZToggleRow(const QString& title, const QString& subtitle, QWidget* parent)
    : ZListRow(title, subtitle, parent), m_switch(new ZSwitch) {
    // Hands the switch to the row, which owns it from here on; m_switch is only a second pointer
    // to it.
    setTrailing(m_switch);
    setTappable(true);
}

void ZToggleRow::setValue(bool value) { m_switch->setValue(value); }

// The switch is set before the signal goes out, so a listener that reads value() sees the new
// state. setValue() does not come through here, so only an activation emits toggled().
void ZToggleRow::activate() {
    if (!isActive()) return;
    const bool next = !m_switch->value();
    m_switch->setValue(next);
    emit toggled(next);
    ZControl::activate();
}

void ZToggleRow::addAccessibleState(QAccessible::State& state) const {
    state.checkable = true;
    state.checked = m_switch->value();
}

void ZToggleRow::paintEvent(QPaintEvent* event) {
    // A disabled toggle row shows at half opacity; its switch fades itself.
    if (isEnabled()) {
        ZListRow::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.setOpacity(0.5);
    p.setRenderHint(QPainter::Antialiasing);
    zPaintListRow(p, specWithWidgets(), currentLayout(), ZTheme::colors());
}

// ---- ZListGroup ----

ZListGroup::ZListGroup(const QList<QWidget*>& rows, const QString& title, const QString& footer, double padding,
                       QWidget* parent)
    : QWidget(parent), m_title(title) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (!title.isEmpty()) {
        auto* heading = new ZText(title, ZTextKind::overline);
        heading->setUpperCase(true);
        heading->setContentsMargins(0, 0, 0, 0);
        auto* wrap = new QVBoxLayout;
        wrap->setContentsMargins(4, 0, 0, 8);
        wrap->addWidget(heading);
        column->addLayout(wrap);
    }
    auto* card = new ZCard(ZCardTone::plain, padding);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // A divider goes before each row but the first, so three rows get two.
        if (i > 0) card->add(new ZDivider(4, 4));
        card->add(rows[i]);
    }
    column->addWidget(card);
    if (!footer.isEmpty()) {
        auto* foot = new ZText(footer, ZTextKind::caption);
        auto* wrap = new QVBoxLayout;
        wrap->setContentsMargins(4, 8, 4, 0);
        wrap->addWidget(foot);
        column->addLayout(wrap);
    }
}

// ---- ZListRowDelegate ----

ZListRowDelegate::ZListRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

ZListRowSpec ZListRowDelegate::specOf(const QModelIndex& index, const ZTextStyles& t) const {
    ZListRowSpec s;
    s.title = index.data(Qt::DisplayRole).toString();
    s.subtitle = index.data(SubtitleRole).toString();
    s.icon = index.data(Qt::DecorationRole).value<ZIcon>();
    const QVariant tone = index.data(ToneRole);
    // Without a tone in the model the spec keeps its default, brand.
    if (tone.isValid()) s.tone = ZTone(tone.toInt());
    s.danger = index.data(DangerRole).toBool();
    s.compact = m_compact;
    s.chevron = m_chevron;
    // Needed for the chevron, which the layout gives only to tappable rows.
    s.tappable = true;
    const QString trailing = index.data(TrailingRole).toString();
    if (!trailing.isEmpty()) {
        // paint() draws the trailing text in this same style; the two must change together or the
        // text will not match the space kept for it.
        const ZTextStyle st = t.numeric(15, 600);
        // Rounded up with a pixel to spare: a text 41.3 wide gets 43.
        s.trailing = QSizeF(std::ceil(st.width(trailing)) + 1, st.lineHeight());
    }
    return s;
}

QSize ZListRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const ZTextStyles t = ZTheme::text();
    // A view may ask before it has given the item a width; the height is then worked out for 360.
    const double width = option.rect.width() > 0 ? option.rect.width() : 360;
    return QSize(int(width), int(ZListRowLayout::of(specOf(index, t), width, t).height));
}

// Leaves its pen, brush and render hint set on the painter, so the caller saves and restores
// around it.
void zPaintRowState(QPainter& p, const QStyleOptionViewItem& option, const ZColors& c) {
    const QRectF r = option.rect;
    p.setRenderHint(QPainter::Antialiasing);
    double ink = 0;
    if (option.state & QStyle::State_Selected) ink = ZTokens::selectionOpacity / 2;
    // Hover adds to the selection ink, so a selected row under the pointer is darker in tint than
    // either state alone.
    if (option.state & QStyle::State_MouseOver) ink += ZTokens::highlightOpacity;
    if (ink > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(ZColorMath::withOpacity(c.brand, ink));
        p.drawRoundedRect(r, 16, 16);
    }
    if ((option.state & QStyle::State_HasFocus) && ZFocusVisible::keyboard()) {
        p.setPen(QPen(c.brand, ZTokens::focusWidth));
        p.setBrush(Qt::NoBrush);
        // Half the pen's width inwards, so the ring stays inside the row's rectangle.
        const double h = ZTokens::focusWidth / 2;
        p.drawRoundedRect(r.adjusted(h, h, -h, -h), 16, 16);
    }
}

void ZListRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const ZColors& c = ZTheme::colors();
    const ZTextStyles t(c);
    const ZListRowSpec spec = specOf(index, t);
    const QRectF r = option.rect;
    ZListRowLayout l = ZListRowLayout::of(spec, r.width(), t);
    p->save();
    // Comes before the translation because it works in the view's coordinates through option.rect,
    // and before the row's content because it belongs behind it. The layout's rectangles start at
    // the row's own corner, hence the translation that follows.
    zPaintRowState(*p, option, c);
    p->translate(r.topLeft());
    zPaintListRow(*p, spec, l, c);
    const QString trailing = index.data(TrailingRole).toString();
    if (!trailing.isEmpty()) t.numeric(15, 600).draw(*p, l.trail, trailing, Qt::AlignRight | Qt::AlignVCenter);
    p->restore();
}
