/*
 * Gives the custom controls their common behaviour: animated values, pointer and key handling,
 * accessibility, and shadows with a focus ring. Input changes the hover and press state, whose
 * tweens repaint the control as they run. Shadows and ring reach beyond the control, so a separate
 * widget stacked under it draws them; refreshEffect() hands it fresh boxes and has to run after
 * changes that affect them. isActive() decides whether a control takes input. A process-wide event
 * filter tracks whether keys or the pointer were used last, which decides if a focused control
 * shows its ring.
 */
#include "ui/components/z_control.h"

#include "theme/z_theme.h"
#include "theme/z_tokens.h"
#include "ui/motion/z_motion_widgets.h"

#include <QAbstractScrollArea>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

// ---- ZTween ----

ZTween::ZTween(QObject* owner, int durationMs, const QEasingCurve& curve, std::function<void()> step)
    : m_step(std::move(step)), m_owner(owner), m_curve(curve), m_duration(durationMs) {}

QVariantAnimation* ZTween::animation() {
    // Created on first use, so a tween that only jumps costs no QObject. The owner is the parent
    // and deletes it.
    if (m_animation) return m_animation;
    m_animation = new QVariantAnimation(m_owner);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(m_duration);
    m_animation->setEasingCurve(m_curve);
    // The lambda keeps a pointer to this tween, so the tween must stay at its address for as long
    // as the animation can run.
    QObject::connect(m_animation, &QVariantAnimation::valueChanged, m_owner, [this](const QVariant& v) {
        // The animation runs from 0 to 1 and is mapped here: from 0.2 to a target of 1, an eased
        // 0.5 gives 0.6.
        m_value = m_from + (m_target - m_from) * v.toDouble();
        if (m_step) m_step();
    });
    return m_animation;
}

void ZTween::setTarget(double target) {
    const bool running = m_animation && m_animation->state() == QAbstractAnimation::Running;
    // A repeated request for the same target must not restart a slide under way, nor start one
    // that has nowhere to go.
    if (target == m_target && (running || m_value == target)) return;
    if (m_animation) m_animation->stop();
    m_target = target;
    // Without motion the value changes at once, and the step callback still runs.
    if (zStill()) {
        jump(target);
        return;
    }
    // Starts from the value shown now, so reversing a half-finished change does not make it leap.
    m_from = m_value;
    animation()->start();
}

void ZTween::jump(double value) {
    if (m_animation) m_animation->stop();
    m_from = m_target = m_value = value;
    // Called even when the value is unchanged, so callers can count on one refresh per jump.
    if (m_step) m_step();
}

// ---- ZFocusVisible ----

ZFocusVisible::ZFocusVisible() { qApp->installEventFilter(this); }

// The first call must come after the QApplication exists, because the constructor installs its
// filter on qApp.
ZFocusVisible* ZFocusVisible::instance() {
    static ZFocusVisible* tracker = new ZFocusVisible();  // lives as long as the process
    return tracker;
}

bool ZFocusVisible::keyboard() { return instance()->m_keyboard; }

void ZFocusVisible::setKeyboard(bool keyboard) {
    ZFocusVisible* self = instance();
    // Signals only a real change; this runs on every matching key or mouse press in the
    // application.
    if (self->m_keyboard == keyboard) return;
    self->m_keyboard = keyboard;
    emit self->changed();
}

bool ZFocusVisible::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        // Moving around by keys shows the ring; typing into a field does not.
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Tab: case Qt::Key_Backtab: case Qt::Key_Left: case Qt::Key_Right:
        case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_Return: case Qt::Key_Enter:
        case Qt::Key_Space: case Qt::Key_Escape: case Qt::Key_Home: case Qt::Key_End:
        case Qt::Key_PageUp: case Qt::Key_PageDown:
            setKeyboard(true);
            break;
        default:
            break;
        }
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
        // An application filter sees the press before its target does, so the state is up to date
        // when a click then moves the focus.
        setKeyboard(false);
        break;
    default:
        break;
    }
    // The base returns false, so the tracker only watches and every event still reaches its
    // target.
    return QObject::eventFilter(watched, event);
}

// ---- accessibility ----

namespace {

class ZAccessibleWidget : public QAccessibleWidget {
public:
    ZAccessibleWidget(QWidget* w, ZAccessibleInfo* info) : QAccessibleWidget(w, info->accessibleRole()), m_info(info) {}

    QAccessible::Role role() const override { return m_info->accessibleRole(); }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            // A name set on the widget itself wins over the control's own text.
            const QString own = widget()->accessibleName();
            return own.isEmpty() ? m_info->accessibleText() : own;
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        m_info->addAccessibleState(s);
        return s;
    }
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        // Offers a press only while the widget can take focus. For a ZControl that means while it
        // is active; a plain label offers none.
        if (widget()->focusPolicy() != Qt::NoFocus && !names.contains(pressAction())) names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& name) override {
        // Falls back to Qt's handling when the control declines the press, as an inactive one
        // does.
        if (name == pressAction() && m_info->accessiblePress()) return;
        QAccessibleWidget::doAction(name);
    }

private:
    ZAccessibleInfo* m_info;
};

QAccessibleInterface* zAccessibleFactory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    // The info interface is a second base beside QWidget and no QObject, hence dynamic_cast.
    // Returning null for other widgets leaves them to Qt's other factories.
    if (auto* info = dynamic_cast<ZAccessibleInfo*>(widget)) return new ZAccessibleWidget(widget, info);
    return nullptr;
}

double shadowReach(const ZShadow& s) {
    const double sigma = s.blur > 0 ? s.blur * 0.57735 + 0.5 : 0;
    // How far a shadow can paint beyond its box: three sigma of blur, outward spread and 2 px of
    // margin. A blur of 10 without spread gives ceil(18.8) + 2 = 21. A negative spread is not
    // subtracted, so the estimate errs on the large side.
    return std::ceil(3 * sigma) + std::max(0.0, s.spread) + 2;
}

}  // namespace

void ZControl::registerAccessibility() {
    // Each control's constructor calls this, but the factory must be installed only once.
    static bool done = false;
    if (done) return;
    done = true;
    QAccessible::installFactory(zAccessibleFactory);
}

// ---- ZShadowLayer ----

ZShadowLayer::ZShadowLayer(QWidget* owner) : QWidget(owner->parentWidget()), m_owner(owner) {
    // The layer extends past the owner, so clicks there have to fall through to whatever lies
    // beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    owner->installEventFilter(this);
    // The layer is not a child of the owner and would otherwise outlive it.
    connect(owner, &QObject::destroyed, this, &QObject::deleteLater);
    follow();
}

void ZShadowLayer::apply(QWidget* owner, ZShadowLayer*& layer, const QList<Box>& boxes, const QRectF& ring,
                         double ringRadius, double ringGap) {
    if (!layer) {
        // The layer is made only when there is something to draw and a parent to draw it in. A
        // control that gets its parent later is served by the refresh in showEvent().
        if ((boxes.isEmpty() && ring.isNull()) || !owner->parentWidget()) return;
        layer = new ZShadowLayer(owner);
    }
    layer->setBoxes(boxes);
    if (ring.isNull())
        layer->clearRing();
    else
        layer->setRing(ring, ringRadius, ringGap);
}

void ZShadowLayer::setBoxes(const QList<Box>& boxes) {
    // Only empty to empty is skipped. Other boxes are taken over even if they look the same, since
    // shadow colours can change with the theme.
    if (boxes.isEmpty() && m_boxes.isEmpty()) return;
    m_boxes = boxes;
    follow();
    update();
}

void ZShadowLayer::setRing(const QRectF& rect, double radius, double gap) {
    if (rect == m_ring && radius == m_ringRadius && gap == m_ringGap) return;
    m_ring = rect;
    m_ringRadius = radius;
    m_ringGap = gap;
    follow();
    update();
}

void ZShadowLayer::clearRing() {
    if (m_ring.isNull()) return;
    m_ring = QRectF();
    follow();
    update();
}

// The area the layer has to cover, in the owner's coordinates: each shadow at its offset with its
// reach, and the ring with gap, line and 1 px for smoothing.
QRectF ZShadowLayer::extent() const {
    QRectF out;
    for (const Box& box : m_boxes)
        for (const ZShadow& s : box.shadows) {
            const double reach = shadowReach(s);
            out |= box.rect.translated(s.offset).adjusted(-reach, -reach, reach, reach);
        }
    if (!m_ring.isNull()) {
        const double reach = m_ringGap + ZTokens::focusWidth + 1;
        out |= m_ring.adjusted(-reach, -reach, reach, reach);
    }
    return out;
}

// A widget that draws nothing of its own: a layout box. A ring may reach over it.
bool ZShadowLayer::seeThrough(const QWidget* w) {
    if (w->isWindow() || w->autoFillBackground() || w->testAttribute(Qt::WA_OpaquePaintEvent)) return false;
    // A scroll area's viewport clips what scrolls in it.
    if (w->parentWidget() && qobject_cast<const QAbstractScrollArea*>(w->parentWidget())) return false;
    // Only a plain QWidget is known to paint nothing; a subclass might, so it must opt in through
    // the property.
    return w->metaObject() == &QWidget::staticMetaObject || w->property(seeThroughProperty).toBool();
}

// The widget to draw in: the owner's parent, or, when the ring does not fit in it, the
// nearest ancestor it fits in, reached through layout boxes only (anything that paints
// would cover the ring).
QWidget* ZShadowLayer::hostFor(const QRectF& ringExtent) const {
    QWidget* host = m_owner->parentWidget();
    // Shadows alone never move the layer higher: without a ring the parent is the host, and it
    // clips them.
    if (ringExtent.isNull() || !host) return host;
    QRectF need = ringExtent.translated(m_owner->pos());
    while (!QRectF(host->rect()).contains(need) && seeThrough(host) && host->parentWidget()) {
        // Restates the ring's area in the next ancestor's coordinates. A left edge at -5 in a
        // parent that sits at x = 10 becomes 5 there, and fits.
        need.translate(host->pos());
        host = host->parentWidget();
    }
    return host;
}

void ZShadowLayer::follow() {
    if (!m_owner) return;
    QRectF ring;
    if (!m_ring.isNull()) {
        const double reach = m_ringGap + ZTokens::focusWidth + 1;
        ring = m_ring.adjusted(-reach, -reach, reach, reach);
    }
    QWidget* host = hostFor(ring);
    // Qt hides a widget when its parent changes; setVisible() at the end brings it back.
    if (parentWidget() != host) setParent(host);
    // Moves of the widgets between the owner and the host move the ring too.
    QList<QPointer<QWidget>> between;
    for (QWidget* w = m_owner->parentWidget(); w && w != host; w = w->parentWidget()) between << w;
    // Filters follow the path: widgets that left it are released and new ones watched. The
    // QPointers turn null for widgets deleted in the meantime.
    for (const QPointer<QWidget>& w : m_between)
        if (w && !between.contains(w)) w->removeEventFilter(this);
    for (const QPointer<QWidget>& w : between)
        if (!m_between.contains(w)) w->installEventFilter(this);
    m_between = between;
    if (!parentWidget()) return;
    m_extent = extent();
    const bool shown = m_owner->isVisible() && !m_extent.isEmpty();
    if (shown) {
        // The owner's position in the host; paintEvent() needs the same offset to get back to the
        // owner's coordinates.
        m_offset = m_owner->mapTo(host, QPoint(0, 0));
        // Rounds outward to whole pixels, so fractional boxes are not cut.
        setGeometry(m_extent.translated(m_offset).toAlignedRect());
        // Right under the owner, or under the owner's ancestor that sits in the host.
        QWidget* below = m_owner;
        while (below->parentWidget() && below->parentWidget() != host) below = below->parentWidget();
        // stackUnder() works between siblings only, hence the climb to the ancestor that is a
        // direct child of the host.
        stackUnder(below);
    }
    setVisible(shown);
}

bool ZShadowLayer::eventFilter(QObject* watched, QEvent* event) {
    const bool owner = watched == m_owner;
    if (owner || m_between.contains(qobject_cast<QWidget*>(watched))) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            follow();
            break;
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
        case QEvent::ZOrderChange:
            // For the widgets in between only moves and resizes count. Showing, reparenting or
            // restacking the owner needs the layer shown, hosted or stacked anew.
            if (owner) follow();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ZShadowLayer::paintEvent(QPaintEvent*) {
    if (!m_owner) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Shifts painting into the owner's coordinates. With the owner at x = 100 and the layer
    // starting at 79, the shift is +21.
    p.translate(-QPointF(geometry().topLeft() - m_offset));
    for (const Box& box : m_boxes)
        for (const ZShadow& s : box.shadows) s.paint(p, box.rect, box.radius);
    if (!m_ring.isNull()) {
        const double w = ZTokens::focusWidth;
        // A pen straddles its path, so half its width is added to leave exactly the gap between
        // the rectangle and the line's inner edge.
        const double out = m_ringGap + w / 2;
        p.setPen(QPen(ZTheme::colors().brand, w));
        p.setBrush(Qt::NoBrush);
        // The corner radius grows with the offset to keep the ring parallel to the control's
        // corners.
        const double r = std::max(0.0, m_ringRadius + out);
        p.drawRoundedRect(m_ring.adjusted(-out, -out, out, out), r, r);
    }
}

// ---- ZControl ----

namespace {
const QEasingCurve& fastOutSlowIn() {
    static const QEasingCurve curve = ZTokens::cubic(0.4, 0.0, 0.2, 1.0);
    return curve;
}
}  // namespace

ZControl::ZControl(QWidget* parent)
    : QWidget(parent),
      m_hover(this, ZTokens::frameChangeMs, fastOutSlowIn(), [this] { update(); }),
      m_press(this, 90, fastOutSlowIn(), [this] { update(); }) {
    registerAccessibility();
    // Moves are needed without a button held, because the hit box can differ from the widget's
    // bounds.
    setMouseTracking(true);
    connect(ZTheme::instance(), &ZTheme::changed, this, [this] {
        refreshEffect();
        update();
    });
    connect(ZFocusVisible::instance(), &ZFocusVisible::changed, this, [this] {
        // Only the focused control can show a ring, so the others skip the work.
        if (!hasFocus()) return;
        refreshEffect();
        update();
    });
    updateFocusPolicy();
}

void ZControl::setInteractive(bool interactive) {
    if (m_interactive == interactive) return;
    m_interactive = interactive;
    updateFocusPolicy();
    update();
}

void ZControl::setBusy(bool busy) {
    if (m_busy == busy) return;
    m_busy = busy;
    // Drops a press in progress, so the release that follows does not activate the busy control.
    if (busy) setPressed(false);
    updateFocusPolicy();
    refreshEffect();
    update();
}

bool ZControl::isActive() const { return m_interactive && isEnabled() && !m_busy; }

QRectF ZControl::focusRingBounds() const {
    const double out = ringGap() + ZTokens::focusWidth;
    return ringRect().adjusted(-out, -out, out, out);
}

bool ZControl::focusRingVisible() const {
    // A control focused by mouse stays without a ring until a navigation key is pressed. The
    // focused preview shows it regardless.
    return m_preview == Preview::focused || (hasFocus() && ZFocusVisible::keyboard());
}

void ZControl::setPreview(Preview preview) {
    m_preview = preview;
    // Previews jump so that the state is complete at once, without waiting for an animation.
    m_hover.jump(preview == Preview::hovered ? 1 : 0);
    m_press.jump(preview == Preview::pressed ? 1 : 0);
    refreshEffect();
    update();
}

bool ZControl::accessiblePress() {
    // The false result sends the accessibility wrapper on to its default handling.
    if (!isActive()) return false;
    activate();
    return true;
}

void ZControl::activate() { emit clicked(); }

void ZControl::longPress() { emit longPressed(); }

void ZControl::refreshEffect() {
    // A null rectangle stands for no ring and makes the layer clear the one it has.
    ZShadowLayer::apply(this, m_effect, shadowBoxes(), focusRingVisible() ? ringRect() : QRectF(), ringRadius(), ringGap());
}

void ZControl::applyPressScale(QPainter& p) const {
    // The press value blends from 1 to m_pressScale: with 0.96, a half-way press gives 0.98 and a
    // full one 0.96.
    const double scale = 1 - (1 - m_pressScale) * m_press.value();
    if (scale == 1) return;
    const QPointF c = hitBox().center();
    // Moves the origin to the hit box's centre and back, so the control shrinks in place and not
    // towards its corner.
    p.translate(c);
    p.scale(scale, scale);
    p.translate(-c);
}

void ZControl::paintInk(QPainter& p, const QRectF& box, double radius) const {
    // Hover and press add up, so a pressed control under the pointer is tinted more strongly than
    // one merely hovered.
    const double amount = ZTokens::highlightOpacity * m_hover.value() + ZTokens::splashOpacity * m_press.value();
    if (amount <= 0 || !isActive()) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ZColorMath::withOpacity(ZTheme::colors().brand, std::min(1.0, amount)));
    p.drawRoundedRect(box, radius, radius);
    p.restore();
}

void ZControl::updateFocusPolicy() {
    // An inactive control leaves the Tab order, and its hover tint and hand cursor go too.
    setFocusPolicy(isActive() ? Qt::StrongFocus : Qt::NoFocus);
    if (!isActive()) {
        m_hovered = false;
        m_hover.setTarget(0);
        unsetCursor();
    }
}

void ZControl::setPressed(bool pressed) {
    if (m_pressed == pressed) return;
    m_pressed = pressed;
    m_press.setTarget(pressed ? 1 : 0);
    // Any end of a press stops the long-press timer, whether by release, leaving the control or
    // losing focus.
    if (!pressed && m_longPress) m_longPress->stop();
    refreshEffect();
    update();
}

void ZControl::updateCursor(const QPointF& pos) {
    const bool over = isActive() && hitBox().contains(pos);
    if (over != m_hovered) {
        m_hovered = over;
        m_hover.setTarget(over ? 1 : 0);
    }
    if (over)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void ZControl::enterEvent(QEnterEvent* event) {
    updateCursor(event->position());
    QWidget::enterEvent(event);
}

void ZControl::leaveEvent(QEvent* event) {
    m_hovered = false;
    m_hover.setTarget(0);
    setPressed(false);
    QWidget::leaveEvent(event);
}

void ZControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !isActive() || !hitBox().contains(event->position())) {
        // Lets the press go on to the parent, as when it falls outside the hit box.
        event->ignore();
        return;
    }
    m_longPressed = false;
    setPressed(true);
    if (m_longPressEnabled) {
        if (!m_longPress) {
            m_longPress = new QTimer(this);
            m_longPress->setSingleShot(true);
            m_longPress->setInterval(500);
            connect(m_longPress, &QTimer::timeout, this, [this] {
                // A press that ended just before the timeout must not count as held.
                if (!m_pressed) return;
                m_longPressed = true;
                // Ends the press before the hook runs, and with the flag set the later release
                // does not also count as a click.
                setPressed(false);
                longPress();
            });
        }
        m_longPress->start();
    }
    event->accept();
}

void ZControl::mouseMoveEvent(QMouseEvent* event) {
    updateCursor(event->position());
    // Dragging off cancels for good: moving back does not press again, so that release does
    // nothing.
    if (m_pressed && !hitBox().contains(event->position())) setPressed(false);
    QWidget::mouseMoveEvent(event);
}

void ZControl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Read before setPressed() clears it.
    const bool wasPressed = m_pressed;
    setPressed(false);
    // Members are still used after this call, so a click handler that removes the control should
    // use deleteLater().
    if (wasPressed && !m_longPressed && isActive() && hitBox().contains(event->position())) activate();
    m_longPressed = false;
    event->accept();
}

void ZControl::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool activates = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    // Enter on the number pad carries the keypad modifier, which must not count as a held modifier
    // key.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (activates && mods == Qt::NoModifier && isActive()) {
        // Holding the key activates once; the repeats are still accepted so that they do not reach
        // a parent.
        if (!event->isAutoRepeat()) activate();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ZControl::focusInEvent(QFocusEvent* event) {
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
        ZFocusVisible::setKeyboard(true);
    refreshEffect();
    update();
    QWidget::focusInEvent(event);
}

void ZControl::focusOutEvent(QFocusEvent* event) {
    // The matching release may now go elsewhere, so the press ends here.
    setPressed(false);
    refreshEffect();
    update();
    QWidget::focusOutEvent(event);
}

void ZControl::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        if (!isEnabled()) setPressed(false);
        updateFocusPolicy();
        refreshEffect();
        update();
    }
    QWidget::changeEvent(event);
}

void ZControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refreshEffect();
}

void ZControl::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Earlier refreshes keep the layer hidden while the control is not visible; this one puts it
    // in place.
    refreshEffect();
}

// ---- spinner ----

void zPaintSpinner(QPainter& p, const QRectF& box, const QColor& color, double stroke, double phase) {
    // Half the stroke lies outside the arc's path on each side: a box of 20 with a stroke of 2
    // leaves 18. A box no larger than the stroke draws nothing.
    const double edge = std::min(box.width(), box.height()) - stroke;
    if (edge <= 0) return;
    const QRectF r(box.center().x() - edge / 2, box.center().y() - edge / 2, edge, edge);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, stroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // A 270-degree arc turning clockwise; Qt's angles are 1/16 degree, counter-clockwise.
    const int start = int(std::lround((90 - phase * 360) * 16));
    p.drawArc(r, start, -270 * 16);
    p.restore();
}

ZSpin::ZSpin(QWidget* owner) : m_animation(new QVariantAnimation(owner)) {
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(1000);
    m_animation->setLoopCount(-1);
    // Each tick repaints the owner, whose painting can read the current phase().
    QObject::connect(m_animation, &QVariantAnimation::valueChanged, owner, qOverload<>(&QWidget::update));
}

void ZSpin::setRunning(bool running) {
    // When motion is off the animation stays stopped, and phase() gives 0, a spinner that stands
    // still.
    if (running && !zStill()) {
        if (m_animation->state() != QAbstractAnimation::Running) m_animation->start();
    } else {
        m_animation->stop();
    }
}

double ZSpin::phase() const {
    return m_animation->state() == QAbstractAnimation::Running ? m_animation->currentValue().toDouble() : 0.0;
}
