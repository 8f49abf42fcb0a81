/*
 * Draws a rounded label and two single-choice controls. The label's size and its painting work
 * from the same look, so they must agree on every inset. The chip row derives hit tests, shadows,
 * focus ring and painting from one layout pass, shifted by the scroll offset, while the segmented
 * control divides its width equally and slides a thumb by a tween. In both controls a user's
 * choice goes through choose(), which drops invalid or repeated picks before it emits chosen();
 * setSelected() changes the state without emitting.
 */
#include "ui/components/z_chip.h"

#include "platform/haptics.h"
#include "theme/z_tokens.h"

#include <QKeyEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {

ZTextStyle zPillStyle(bool compact, const QColor& color) {
    const double px = compact ? 10.5 : 11.5;
    return ZTextStyle{ZTextStyles::font(px, 700, 0.1), color, px, 1.25, false};
}

// The selected label is bolder and so can be wider; callers that measure pass true to reserve room
// for that.
ZTextStyle zChipStyle(bool selected, const QColor& color) {
    return ZTextStyle{ZTextStyles::font(13, selected ? 700 : 500), color, 13, 1.2, false};
}

constexpr double kChipHeight = 38;

int choiceIndex(const QList<ZChoice>& options, const QVariant& value) {
    // With duplicate values the first option wins; a value that matches nothing gives -1.
    for (qsizetype i = 0; i < options.size(); ++i)
        if (options[i].value == value) return int(i);
    return -1;
}

QString choiceLabel(const QList<ZChoice>& options, const QVariant& value) {
    const int i = choiceIndex(options, value);
    return i < 0 ? QString() : options[i].label;
}

// Left and Right from `selected` (-1: none, which moves to the first).
int choiceStep(int selected, int key) {
    // With nothing selected, either arrow goes to the first option.
    if (selected < 0) return 0;
    // May return -1 or one past the last option. choose() rejects both, so the arrows stop at the
    // ends instead of wrapping round.
    return key == Qt::Key_Left ? selected - 1 : selected + 1;
}
constexpr double kChipGap = 8;

}  // namespace

// ---- ZPill ----

ZPill::ZPill(const QString& text, ZTone tone, QWidget* parent) : QWidget(parent) {
    // A pill is not a ZControl, so it has to register the accessibility factory itself.
    ZControl::registerAccessibility();
    m_look.text = text;
    m_look.tone = tone;
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Colours are read at paint time, so a theme change needs a repaint and nothing else.
    connect(ZTheme::instance(), &ZTheme::changed, this, qOverload<>(&QWidget::update));
}

void ZPill::setText(const QString& text) {
    m_look.text = text;
    // The size policy is fixed to the size hint, so whatever changes the width must tell the
    // layout. A tone changes colours only and skips this.
    updateGeometry();
    update();
}

void ZPill::setTone(ZTone tone) {
    m_look.tone = tone;
    update();
}

void ZPill::setIcon(ZIcon icon) {
    m_look.icon = icon;
    updateGeometry();
    update();
}

void ZPill::setDot(bool dot) {
    m_look.dot = dot;
    updateGeometry();
    update();
}

void ZPill::setCompact(bool compact) {
    m_look.compact = compact;
    updateGeometry();
    update();
}

QSizeF ZPill::sizeOf(const Look& look) {
    const ZTextStyle s = zPillStyle(look.compact, Qt::black);
    // Width is the two side insets, the text rounded up and an optional mark. A regular pill with
    // 40 px of text and a dot takes 24 + 40 + 11 = 75. A dot wins over an icon, as it does in
    // paint().
    double w = 2 * (look.compact ? 8 : 12) + std::ceil(s.width(look.text));
    if (look.dot)
        w += 6 + 5;
    else if (!look.icon.isNull())
        w += (look.compact ? 11 : 13) + 4;
    const double h = 2 * (look.compact ? 3 : 5) + std::ceil(s.lineHeight());
    return QSizeF(w, h);
}

QSize ZPill::sizeHint() const { return sizeOf(m_look).toSize(); }

// Needs no widget, so other painting code can draw a pill into its own painter. The painter's
// state is restored at the end.
void ZPill::paint(QPainter& p, const QPointF& topLeft, const Look& look, const ZColors& c) {
    const ZToneColors t = ZToneColors::resolve(look.tone, c);
    const QRectF box(topLeft, sizeOf(look));
    const double r = box.height() / 2;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(t.border, 1));
    p.setBrush(t.background);
    // Half a pixel of inset centres the 1 px border on whole pixels and keeps it inside the box.
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), r - 0.5, r - 0.5);
    double x = box.left() + (look.compact ? 8 : 12);
    if (look.dot) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.main);
        p.drawEllipse(QPointF(x + 3, box.center().y()), 3, 3);
        // Dot diameter 6 plus gap 5; this must match the width that sizeOf() adds, or the text
        // runs out of room.
        x += 11;
    } else if (!look.icon.isNull()) {
        const double is = look.compact ? 11 : 13;
        look.icon.paint(p, QRectF(x, box.center().y() - is / 2, is, is), is, t.foreground);
        x += is + 4;
    }
    const ZTextStyle s = zPillStyle(look.compact, t.foreground);
    s.draw(p, QRectF(x, box.top(), box.right() - x, box.height()), look.text);
    p.restore();
}

void ZPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QPointF(0, 0), m_look, ZTheme::colors());
}

// ---- ZFilterChips ----

ZFilterChips::ZFilterChips(const QList<ZChoice>& options, QWidget* parent) : ZControl(parent), m_options(options) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ZFilterChips::setOptions(const QList<ZChoice>& options) {
    m_options = options;
    updateGeometry();
    // The shadows and the ring are drawn by a separate ZShadowLayer, which update() on this widget
    // does not reach.
    refreshEffect();
    update();
}

void ZFilterChips::setSelected(const QVariant& value) {
    m_selected = value;
    refreshEffect();
    update();
}

void ZFilterChips::setWrap(bool wrap) {
    m_wrap = wrap;
    QSizePolicy policy(QSizePolicy::Expanding, wrap ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    // Only wrapped chips depend on the width for their height; a layout then asks
    // heightForWidth().
    policy.setHeightForWidth(wrap);
    setSizePolicy(policy);
    // Wrapped rows never scroll, and a return to the single row starts at its left end.
    m_scroll = 0;
    updateGeometry();
    refreshEffect();
}

void ZFilterChips::setPadding(const QMargins& padding) {
    m_padding = padding;
    updateGeometry();
    refreshEffect();
}

int ZFilterChips::selectedIndex() const { return choiceIndex(m_options, m_selected); }

QString ZFilterChips::accessibleText() const { return choiceLabel(m_options, m_selected); }

double ZFilterChips::chipWidth(const ZChoice& choice) const {
    // Measured in the selected weight, so choosing a chip does not shift its neighbours. A 40 px
    // label with an icon gives 32 + 40 + 20 = 92.
    double w = 32 + std::ceil(zChipStyle(true, Qt::black).width(choice.label));
    if (!choice.icon.isNull()) w += 15 + 5;
    return w;
}

// Returns one box per option, in option order and before scrolling; the other methods use the same
// index for boxes and options.
QList<QRectF> ZFilterChips::layoutChips(double width) const {
    QList<QRectF> out;
    const double left = m_padding.left();
    const double right = width - m_padding.right();
    double x = left, y = m_padding.top();
    for (const ZChoice& choice : m_options) {
        const double w = chipWidth(choice);
        // The test x > left keeps a chip wider than the row on the line it starts, instead of
        // leaving an empty line above it. With 300 px, no padding and chips of 120, the third
        // would end at 376 and moves to y = 46.
        if (m_wrap && x > left && x + w > right) {
            x = left;
            y += kChipHeight + kChipGap;
        }
        out << QRectF(x, y, w, kChipHeight);
        x += w + kChipGap;
    }
    return out;
}

QList<QRectF> ZFilterChips::chipRects() const {
    QList<QRectF> rects = layoutChips(width());
    // Turns layout positions into widget positions; a chip scrolled off to the left gets a
    // negative x.
    if (!m_wrap)
        for (QRectF& r : rects) r.translate(-m_scroll, 0);
    return rects;
}

int ZFilterChips::heightForWidth(int width) const {
    const QList<QRectF> rects = layoutChips(width);
    // With no options the control still keeps the height of one chip row.
    const double bottom = rects.isEmpty() ? m_padding.top() + kChipHeight : rects.last().bottom();
    return int(std::ceil(bottom + m_padding.bottom()));
}

QSize ZFilterChips::sizeHint() const {
    // A width no row reaches puts all chips on one line, so the hint is the unwrapped width even
    // in wrap mode.
    const QList<QRectF> rects = layoutChips(1e9);
    const double w = rects.isEmpty() ? 0 : rects.last().right();
    return QSize(int(std::ceil(w + m_padding.right())), int(kChipHeight + m_padding.top() + m_padding.bottom()));
}

QSize ZFilterChips::minimumSizeHint() const {
    // The control may shrink well below its content, since the rest can be reached by scrolling or
    // wrapping.
    return QSize(80, int(kChipHeight + m_padding.top() + m_padding.bottom()));
}

double ZFilterChips::rowWidth() const {
    const QList<QRectF> rects = layoutChips(width());
    return rects.isEmpty() ? 0 : rects.last().right() + m_padding.right();
}

// Half a pixel of tolerance keeps fractional widths from leaving a chevron at an end. A 500 px row
// in 300 px scrolled to 199.8 counts as being at the right end.
bool ZFilterChips::moreLeft() const { return !m_wrap && m_scroll > 0.5; }
bool ZFilterChips::moreRight() const { return !m_wrap && m_scroll < rowWidth() - width() - 0.5; }

void ZFilterChips::scrollBy(double dx) {
    // The inner max matters for a row shorter than the control: the upper bound would be negative,
    // and std::clamp needs its bounds in order.
    m_scroll = std::clamp(m_scroll + dx, 0.0, std::max(0.0, rowWidth() - width()));
    refreshEffect();
    update();
}

// Gaps between chips and the padding belong to no chip and give -1.
int ZFilterChips::chipAt(const QPointF& pos) const {
    const QList<QRectF> rects = chipRects();
    for (qsizetype i = 0; i < rects.size(); ++i)
        if (rects[i].contains(pos)) return int(i);
    return -1;
}

QList<ZShadowLayer::Box> ZFilterChips::shadowBoxes() const {
    const ZColors& c = ZTheme::colors();
    const QList<QRectF> rects = chipRects();
    const int sel = selectedIndex();
    QList<ZShadowLayer::Box> boxes;
    for (qsizetype i = 0; i < rects.size(); ++i) {
        // Chips wholly outside the view get no shadow, or it would show beyond the control's
        // edges.
        if (rects[i].right() < 0 || rects[i].left() > width()) continue;
        boxes.append({rects[i], kChipHeight / 2, i == sel ? c.glow(c.brand) : c.e1()});
    }
    return boxes;
}

QRectF ZFilterChips::ringRect() const {
    const int i = selectedIndex();
    const QList<QRectF> rects = chipRects();
    // The ring needs a place even with nothing selected: the first chip, where the arrow keys
    // would go, or the whole control without options.
    return i < 0 ? (rects.isEmpty() ? QRectF(rect()) : rects.first()) : rects[i];
}

void ZFilterChips::choose(int index) {
    // Catches the out-of-range results of choiceStep() and a click on the selected chip, so
    // neither gives a haptic or a signal.
    if (index < 0 || index >= m_options.size() || index == selectedIndex()) return;
    Haptics::selectionClick();
    m_selected = m_options[index].value;
    // Scrolling comes before refreshEffect(), because the shadows and the ring are placed from the
    // scrolled boxes.
    scrollTo(index);
    refreshEffect();
    update();
    // Emitted last, so that a handler finds the new selection and scroll position in place.
    emit chosen(m_selected);
}

void ZFilterChips::scrollTo(int index) {
    if (m_wrap || index < 0) return;
    const QList<QRectF> rects = layoutChips(width());
    const double total = rects.isEmpty() ? 0 : rects.last().right() + m_padding.right();
    // The index must lie within the options; choose() has checked it and resizeEvent() passes
    // selectedIndex().
    const QRectF r = rects[index];
    // Scrolls only when the chip is cut off, and by just enough to show it with its padding. In a
    // 300 px view with 10 px of right padding, a chip from 280 to 380 moves the scroll from 0 to
    // 90.
    if (r.left() - m_scroll < 0)
        m_scroll = r.left() - m_padding.left();
    else if (r.right() - m_scroll > width())
        m_scroll = r.right() - width() + m_padding.right();
    m_scroll = std::clamp(m_scroll, 0.0, std::max(0.0, total - width()));
}

void ZFilterChips::keyPressEvent(QKeyEvent* event) {
    if (isActive() && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        choose(choiceStep(selectedIndex(), event->key()));
        // Accepted even when the choice does not move, so that an arrow at either end does not
        // pass on to a parent widget.
        event->accept();
        return;
    }
    ZControl::keyPressEvent(event);
}

void ZFilterChips::mouseReleaseEvent(QMouseEvent* event) {
    // The faded edges scroll by most of a width.
    const double x = event->position().x();
    if (event->button() == Qt::LeftButton && isActive()) {
        // The edge strips are tested before the chips, because a chevron covers whatever chip lies
        // under it.
        if (moreRight() && x >= width() - edgeHint) {
            // The base class still has to see the release to end the pressed state. Its activate()
            // call does nothing here, as this class overrides it with an empty body.
            ZControl::mouseReleaseEvent(event);
            return scrollBy(width() * 0.7);
        }
        if (moreLeft() && x <= edgeHint) {
            ZControl::mouseReleaseEvent(event);
            return scrollBy(-width() * 0.7);
        }
    }
    const int i = chipAt(event->position());
    ZControl::mouseReleaseEvent(event);
    if (isActive() && event->button() == Qt::LeftButton && i >= 0) choose(i);
}

void ZFilterChips::mouseMoveEvent(QMouseEvent* event) {
    const int i = chipAt(event->position());
    // Repaints only when the pointer crosses into another chip or a gap, not on every move.
    if (i != m_hoverIndex) {
        m_hoverIndex = i;
        update();
    }
    ZControl::mouseMoveEvent(event);
}

void ZFilterChips::leaveEvent(QEvent* event) {
    m_hoverIndex = -1;
    update();
    ZControl::leaveEvent(event);
}

void ZFilterChips::wheelEvent(QWheelEvent* event) {
    if (m_wrap) {
        // Ignoring the event lets a parent, such as a scrolling page, take the wheel.
        event->ignore();
        return;
    }
    const QList<QRectF> rects = layoutChips(width());
    const double total = rects.isEmpty() ? 0 : rects.last().right() + m_padding.right();
    const QPoint delta = event->angleDelta();
    // A horizontal delta has priority; otherwise the vertical one scrolls sideways. One usual
    // notch of -120 moves the row 60 px onward.
    const double step = (delta.x() != 0 ? delta.x() : delta.y()) / 2.0;
    const double before = m_scroll;
    m_scroll = std::clamp(m_scroll - step, 0.0, std::max(0.0, total - width()));
    // At an end nothing moved, so the wheel goes on to the parent and the page does not get stuck
    // over the chips.
    if (m_scroll == before) {
        event->ignore();
        return;
    }
    refreshEffect();
    update();
    event->accept();
}

void ZFilterChips::resizeEvent(QResizeEvent* event) {
    // Must precede the base call, which refreshes the shadows and the ring from the new scroll
    // position.
    scrollTo(selectedIndex());
    ZControl::resizeEvent(event);
}

void ZFilterChips::paintEvent(QPaintEvent*) {
    const ZColors& c = ZTheme::colors();
    const QList<QRectF> rects = chipRects();
    const int sel = selectedIndex();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = kChipHeight / 2;
    for (qsizetype i = 0; i < rects.size(); ++i) {
        const QRectF box = rects[i];
        if (box.right() < 0 || box.left() > width()) continue;
        const bool on = i == sel;
        p.setPen(QPen(on ? c.brand : c.control, 1));
        p.setBrush(on ? c.brand : c.surface);
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), r - 0.5, r - 0.5);
        // The wash marks only chips that a click would change, so the selected one gets none.
        if (i == m_hoverIndex && !on && isActive()) {
            p.setPen(Qt::NoPen);
            p.setBrush(ZColorMath::withOpacity(c.brand, ZTokens::highlightOpacity));
            p.drawRoundedRect(box, r, r);
        }
        const QColor fg = on ? c.onBrand : c.textMuted;
        const ZChoice& choice = m_options[i];
        const ZTextStyle s = zChipStyle(on, fg);
        double x = box.left() + 16;
        if (!choice.icon.isNull()) {
            choice.icon.paint(p, QRectF(x, box.center().y() - 7.5, 15, 15), 15, fg);
            // Icon 15 plus gap 5, the same 20 that chipWidth() adds.
            x += 20;
        }
        s.draw(p, QRectF(x, box.top(), box.right() - 16 - x + 1, box.height()), choice.label);
    }
    // Chips beyond an edge: a round chevron button stands on that edge.
    const auto edge = [&](bool right) {
        const double d = 26;
        // The 26 px disc stands 2 px from the edge, well inside the edgeHint strip that takes its
        // click.
        const QRectF disc(right ? width() - d - 2 : 2, height() / 2 - d / 2, d, d);
        p.setPen(QPen(c.control, 1));
        p.setBrush(c.surface);
        p.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
        const double icon = 18;
        (right ? ZIcon("chevron_right") : ZIcon("chevron_left"))
            .paint(p, QRectF(disc.center().x() - icon / 2, disc.center().y() - icon / 2, icon, icon), icon, c.text);
    };
    // Painted after the chips so that the discs lie on top of them.
    if (moreLeft()) edge(false);
    if (moreRight()) edge(true);
}

// ---- ZSegmented ----

ZSegmented::ZSegmented(const QList<ZChoice>& options, QWidget* parent)
    : ZControl(parent), m_options(options), m_thumb(this, 220, ZTokens::cubic(0.34, 1.4, 0.64, 1.0), [this] {
          // Runs on each step of the slide. The focus ring follows the thumb and lives in another
          // widget, so repainting this one is not enough.
          refreshEffect();
          update();
      }) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Starts in place without a slide; a missing selection (-1) puts the thumb on the first
    // segment.
    m_thumb.jump(std::max(0, selectedIndex()));
}

void ZSegmented::setOptions(const QList<ZChoice>& options) {
    m_options = options;
    // Jumps instead of sliding, since the old position refers to the old set of segments.
    m_thumb.jump(std::max(0, selectedIndex()));
    updateGeometry();
    update();
}

void ZSegmented::setSelected(const QVariant& value) {
    m_selected = value;
    // The slide starts from where the thumb is now, even in the middle of an earlier one.
    m_thumb.setTarget(std::max(0, selectedIndex()));
    update();
}

int ZSegmented::selectedIndex() const { return choiceIndex(m_options, m_selected); }

QString ZSegmented::accessibleText() const { return choiceLabel(m_options, m_selected); }

double ZSegmented::segmentWidth() const {
    // Leaves 4 px at each end: a width of 308 with three options gives segments of 100.
    return m_options.isEmpty() ? 0 : (width() - 8.0) / double(m_options.size());
}

QRectF ZSegmented::thumbRect() const {
    const double w = segmentWidth();
    const double top = (height() - 44) / 2.0;
    // The tween's value is a position in segments, so with segments of 100 a value of 1.5 puts the
    // left edge at 154, halfway between the second and the third.
    return QRectF(4 + m_thumb.value() * w, top + 4, w, 36);
}

QSize ZSegmented::sizeHint() const {
    double w = 8;
    for (const ZChoice& o : m_options)
        w += 24 + std::ceil(zChipStyle(true, Qt::black).width(o.label)) + (o.icon.isNull() ? 0 : 20);
    return QSize(int(w), 44);
}

void ZSegmented::choose(int index) {
    if (index < 0 || index >= m_options.size() || index == selectedIndex()) return;
    Haptics::selectionClick();
    // Stores the value and starts the slide before the signal, so handlers read the new selection.
    setSelected(m_options[index].value);
    emit chosen(m_selected);
}

void ZSegmented::keyPressEvent(QKeyEvent* event) {
    if (isActive() && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        choose(choiceStep(selectedIndex(), event->key()));
        event->accept();
        return;
    }
    ZControl::keyPressEvent(event);
}

void ZSegmented::mouseReleaseEvent(QMouseEvent* event) {
    const double w = segmentWidth();
    // Floor, not truncation: a click at x = 2 gives -1 and is rejected, where truncation would
    // pick segment 0. The right inset lands past the last option and is rejected too.
    const int i = w > 0 ? int(std::floor((event->position().x() - 4) / w)) : -1;
    ZControl::mouseReleaseEvent(event);
    // The pressed widget still receives a release outside its bounds; without this test one above
    // or below would choose a segment.
    if (isActive() && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) choose(i);
}

void ZSegmented::paintEvent(QPaintEvent*) {
    const ZColors& c = ZTheme::colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0, (height() - 44) / 2.0, width(), 44);
    p.setPen(QPen(c.control, 1));
    p.setBrush(c.sunken);
    p.drawRoundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), 15.5, 15.5);
    // Without options the empty track is all there is to draw.
    if (m_options.isEmpty()) return;
    const QRectF thumb = thumbRect();
    // This shadow falls on the track inside the widget, so it is painted here and not by the layer
    // beneath the control.
    for (const ZShadow& s : c.e1()) s.paint(p, thumb, 12);
    p.setPen(Qt::NoPen);
    p.setBrush(c.surface);
    p.drawRoundedRect(thumb, 12, 12);
    // Goes over the thumb but under the labels, which keep their full colour.
    paintInk(p, track, 16);
    const int sel = selectedIndex();
    const double w = segmentWidth();
    for (qsizetype i = 0; i < m_options.size(); ++i) {
        const bool on = i == sel;
        const ZChoice& o = m_options[i];
        const ZTextStyle s = zChipStyle(on, on ? c.text : c.textMuted);
        const QRectF seg(4 + i * w, thumb.top(), w, thumb.height());
        const double iconW = o.icon.isNull() ? 0 : 20;
        // Caps the text to its segment: with 100 px and an icon it gets at most 100 - 12 - 20 =
        // 68. The outer max keeps the limit from going negative in a very narrow control.
        const double textW = std::min(s.width(o.label), std::max(0.0, seg.width() - 12 - iconW));
        // Icon and text are centred together as one group.
        double x = seg.center().x() - (iconW + textW) / 2;
        if (!o.icon.isNull()) {
            o.icon.paint(p, QRectF(x, seg.center().y() - 7.5, 15, 15), 15, on ? c.brand : c.textFaint);
            x += 20;
        }
        s.draw(p, QRectF(x, seg.top(), textW + 1, seg.height()), o.label);
    }
}
