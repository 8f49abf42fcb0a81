/*
 * Turns pointer positions and keys into values on a grid of steps, and paints the track, ticks,
 * thumb and bubble from the result. A pointer's x goes through valueAt() and a key through a step
 * index; both pass snapped() and end in moveTo(), which emits valueChanged. m_value keeps what was
 * set even if it lies outside the range, and value() clamps it at each read, so setRange() and
 * setValue() may be called in either order.
 */
#include "ui/components/z_slider.h"

#include "platform/haptics.h"
#include "theme/z_theme.h"
#include "theme/z_tokens.h"
#include "utils/z_format.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr double kSliderThumb = 10;       // the thumb's radius
constexpr double kSliderTrack = 4;        // the track's thickness
constexpr double kSliderTrackY = 44;      // the track's centre line
constexpr double kSliderSide = 14;        // the track's ends from the sides
constexpr double kSliderBubble = 26;
constexpr double kSliderEps = 1e-9;

}  // namespace

ZSlider::ZSlider(QWidget* parent) : ZControl(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setPressScale(1);
}

void ZSlider::setRange(double minimum, double maximum) {
    // An end that is not finite leaves the old range in place. Swapped ends are put in order,
    // because std::clamp needs its lower bound first.
    if (!std::isfinite(minimum) || !std::isfinite(maximum)) return;
    m_minimum = std::min(minimum, maximum);
    m_maximum = std::max(minimum, maximum);
    update();
}

void ZSlider::setStep(double step) {
    // Written as a negation so that NaN is refused too. The step is a divisor in steps(),
    // snapped() and the key handling, so it must stay above zero.
    if (!(step > 0) || !std::isfinite(step)) return;
    m_step = step;
    update();
}

void ZSlider::setValue(double value) {
    // NaN would pass through std::clamp unchanged. An infinite value is let in and shows at that
    // end of the range.
    if (std::isnan(value)) return;
    m_value = value;
    update();
}

void ZSlider::setSuffix(const QString& suffix) {
    m_suffix = suffix;
    update();
}

void ZSlider::setBubbleShown(bool shown) {
    m_bubbleShown = shown;
    update();
}

double ZSlider::value() const { return std::clamp(m_value, m_minimum, m_maximum); }

QString ZSlider::bubbleText() const { return ZFormat::number(value()) + m_suffix; }

bool ZSlider::bubbleVisible() const { return m_bubbleShown || m_dragging || hasFocus() || isPressed(); }

// At least 1, because paintEvent() divides the track's width by it.
int ZSlider::steps() const { return std::max(1, int(std::round((m_maximum - m_minimum) / m_step))); }

double ZSlider::snapped(double value) const {
    // Steps count from the minimum, not from zero. For 0 to 100 by 30, 50 gives 1.67, so index 2
    // and 60; 100 gives 3.33, so index 3 and 90.
    const double index = std::round((std::clamp(value, m_minimum, m_maximum) - m_minimum) / m_step);
    return std::clamp(m_minimum + std::clamp(index, 0.0, double(steps())) * m_step, m_minimum, m_maximum);
}

QRectF ZSlider::trackRect() const { return {kSliderSide, kSliderTrackY - kSliderTrack / 2, std::max(1.0, width() - 2 * kSliderSide), kSliderTrack}; }

QPoint ZSlider::pointOf(double value) const {
    const QRectF track = trackRect();
    const double span = m_maximum - m_minimum;
    // A range with equal ends puts the thumb at the track's start instead of dividing by zero.
    const double t = span > 0 ? (std::clamp(value, m_minimum, m_maximum) - m_minimum) / span : 0;
    return QPointF(track.left() + t * track.width(), kSliderTrackY).toPoint();
}

double ZSlider::valueAt(double x) const {
    const QRectF track = trackRect();
    // Holding t within 0 to 1 lets a drag run past the track's ends. At 280 px wide the track
    // starts at 14 and is 252 long, so x = 140 gives 0.5, or 50 in a range of 0 to 100.
    const double t = std::clamp((x - track.left()) / track.width(), 0.0, 1.0);
    return snapped(m_minimum + t * (m_maximum - m_minimum));
}

void ZSlider::moveTo(double value) {
    // This is the clamped value: with 150 stored in a range of 0 to 100, a move to 100 emits
    // nothing. m_value is set before the signal, so a listener that calls value() reads the new
    // one.
    const double before = this->value();
    m_value = value;
    update();
    if (std::abs(value - before) > kSliderEps) {
        Haptics::selectionClick();
        emit valueChanged(value);
    }
}

QRectF ZSlider::hitBox() const { return {0, kSliderTrackY - 20, double(width()), 40}; }

QRectF ZSlider::ringRect() const {
    const QPointF at = pointOf(value());
    return {at.x() - kSliderThumb - 3, at.y() - kSliderThumb - 3, 2 * kSliderThumb + 6, 2 * kSliderThumb + 6};
}

void ZSlider::paintEvent(QPaintEvent*) {
    const ZColors& c = ZTheme::colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool on = isEnabled();
    const QRectF track = trackRect();
    const QPointF thumb = pointOf(value());
    const QColor active = on ? c.brand : c.textFaint;
    p.setPen(Qt::NoPen);
    p.setBrush(c.sunken);
    p.drawRoundedRect(track, kSliderTrack / 2, kSliderTrack / 2);
    p.setBrush(active);
    p.drawRoundedRect(QRectF(track.left(), track.top(), thumb.x() - track.left(), track.height()), kSliderTrack / 2, kSliderTrack / 2);
    // Ticks, while the steps are far enough apart to tell.
    const int n = steps();
    // At 280 px wide the track is 252, so 31 steps (8.1 px apart) get ticks and 32 (7.9 px) do
    // not.
    if (n <= 40 && track.width() / n >= 8) {
        for (int i = 0; i <= n; ++i) {
            const double x = track.left() + track.width() * i / n;
            p.setBrush(x <= thumb.x() ? c.onBrand : c.control);
            p.drawEllipse(QPointF(x, kSliderTrackY), 1.2, 1.2);
        }
    }
    if (isHovered() || isPressed()) {
        QColor halo = c.brand;
        halo.setAlphaF(isPressed() ? ZTokens::splashOpacity * 1.6 : ZTokens::splashOpacity);
        p.setBrush(halo);
        p.drawEllipse(thumb, kSliderThumb + 8, kSliderThumb + 8);
    }
    p.setBrush(active);
    p.setPen(QPen(c.surface, 2));
    p.drawEllipse(thumb, kSliderThumb, kSliderThumb);

    if (!bubbleVisible() || !on) return;
    const ZTextStyle style = ZTheme::text().numeric(13, 700, c.onBrand);
    const QString text = bubbleText();
    const double w = std::max(40.0, std::ceil(style.width(text)) + 18);
    // The bubble stays inside the widget near its sides. The inner max keeps the upper bound from
    // falling below the lower one when the bubble is wider than the widget.
    const double left = std::clamp(thumb.x() - w / 2, 0.0, std::max(0.0, width() - w));
    const QRectF bubble(left, 0, w, kSliderBubble);
    QPainterPath path;
    path.addRoundedRect(bubble, kSliderBubble / 2, kSliderBubble / 2);
    QPainterPath tail;
    // The tail points at the thumb but stays 10 px from the bubble's ends. It starts 1 px inside
    // the bubble, so that united() joins the two into one shape.
    const double tx = std::clamp(thumb.x(), bubble.left() + 10, bubble.right() - 10);
    tail.moveTo(tx - 5, bubble.bottom() - 1);
    tail.lineTo(tx, bubble.bottom() + 5);
    tail.lineTo(tx + 5, bubble.bottom() - 1);
    tail.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c.brand);
    p.drawPath(path.united(tail));
    style.draw(p, bubble, text, Qt::AlignCenter);
}

void ZSlider::mousePressEvent(QMouseEvent* event) {
    ZControl::mousePressEvent(event);
    if (!event->isAccepted()) return;
    m_dragging = true;
    // A press anywhere the base class accepts it moves the thumb there at once, and the drag goes
    // on from that point.
    moveTo(valueAt(event->position().x()));
    refreshEffect();
}

void ZSlider::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging) {
        const double v = valueAt(event->position().x());
        // Pointer moves that stay on the same step cause no repaint and no signal.
        if (std::abs(v - value()) > kSliderEps) moveTo(v);
        event->accept();
        return;
    }
    ZControl::mouseMoveEvent(event);
}

void ZSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (m_dragging && event->button() == Qt::LeftButton) {
        m_dragging = false;
        update();
    }
    ZControl::mouseReleaseEvent(event);
}

void ZSlider::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier && isActive()) {
        // From a value off the steps, a step goes to the next step on that side.
        const double index = (value() - m_minimum) / m_step;
        // 100 steps give a jump of 10; with 3 steps the tenth rounds to 0, so a page key still
        // moves one.
        const int big = std::max(1, int(std::round(steps() / 10.0)));
        std::optional<double> to;
        switch (event->key()) {
        case Qt::Key_Right:
        case Qt::Key_Up: to = std::floor(index + kSliderEps) + 1; break;
        case Qt::Key_Left:
        case Qt::Key_Down: to = std::ceil(index - kSliderEps) - 1; break;
        case Qt::Key_PageUp: to = std::floor(index + kSliderEps) + big; break;
        case Qt::Key_PageDown: to = std::ceil(index - kSliderEps) - big; break;
        case Qt::Key_Home: to = 0; break;
        case Qt::Key_End: to = steps(); break;
        default: break;
        }
        if (to) {
            moveTo(snapped(m_minimum + std::clamp(*to, 0.0, double(steps())) * m_step));
            // Accepted at the ends as well, where the index is held and the value stays the same.
            event->accept();
            return;
        }
    }
    ZControl::keyPressEvent(event);
}

void ZSlider::focusInEvent(QFocusEvent* event) {
    ZControl::focusInEvent(event);
    update();
}

void ZSlider::focusOutEvent(QFocusEvent* event) {
    // A drag must not outlive the focus, or later pointer moves would still change the value.
    m_dragging = false;
    ZControl::focusOutEvent(event);
    update();
}
