/*
 * Draws, measures and hit-tests a minus, value and plus box through static functions, shared by
 * the widget and by list delegates. The mouse handlers resolve a click to a part and pass it
 * through m_clicked to activate(), which calls stepBy(); step keys call stepBy() directly. There
 * the plain style changes m_value and emits valueChanged(), while the others emit chosen() and
 * keep their value until the owner calls setValue(). Setters that can alter the text, range or
 * step end in changed(), which keeps the cached m_size and the picture current.
 */
#include "ui/components/z_stepper.h"

#include "platform/haptics.h"
#include "theme/z_icon.h"
#include "theme/z_theme.h"
#include "theme/z_tokens.h"
#include "ui/components/z_field.h"
#include "utils/z_format.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace {

constexpr double kStepperRadius = 12;
// Slack for comparing with bounds and zero: 0.2 + 0.1 is 0.30000000000000004, which would
// otherwise exceed a maximum of 0.3 and switch plus off.
constexpr double kStepperEps = 1e-9;

// The measures of a style: its buttons, their icons, the value's type and its slot.
struct StepperLook {
    double button;
    double icon;
    double font;
    int weight;
    double minSlot;  // the value's slot, at least
    double slotPad;  // the slot around the value's text
};

bool billStyle(ZStepperStyle style) { return style == ZStepperStyle::bill || style == ZStepperStyle::billCompact; }

StepperLook lookOf(ZStepperStyle style) {
    switch (style) {
    case ZStepperStyle::bill: return {ZStepper::buttonEdge, 18, 14, 800, 34, 6};
    case ZStepperStyle::billCompact: return {30, 16, 13, 800, 26, 6};
    default: return {ZStepper::buttonEdge, 18, 15, 700, 44, 12};
    }
}

ZTextStyle stepperValueStyle(ZStepperStyle style, const ZColors& c, bool faint) {
    const StepperLook l = lookOf(style);
    return ZTheme::text().numeric(l.font, l.weight, billStyle(style) ? c.brandDeep : faint ? c.textFaint : c.text);
}

// Steps of 0.1 add up to 0.30000000000000004: a result is kept to 9 decimals.
double stepperTidy(double v) { return std::round(v * 1e9) / 1e9; }

// The 1 px inset leaves room for the outline. partAt() splits the box at the same x, left + 1 +
// edge, so the two must change together.
QRectF stepperLessRect(const QRectF& box, double edge) { return {box.left() + 1, box.top() + 1, edge, box.height() - 2}; }
QRectF stepperMoreRect(const QRectF& box, double edge) { return {box.right() - 1 - edge, box.top() + 1, edge, box.height() - 2}; }

// A quantity's text: the bill's carries its unit ("1.50kg"), but never "pc".
QString quantityText(ZStepperStyle style, double value, const QString& unit) {
    QString out = ZFormat::number(value);
    if (style == ZStepperStyle::bill && unit != QLatin1String("pc")) out += unit;
    return out;
}

}  // namespace

ZStepper::ZStepper(QWidget* parent) : ZStepper(ZStepperStyle::plain, parent) {}

ZStepper::ZStepper(ZStepperStyle style, QWidget* parent)
    : ZControl(parent), m_style(style), m_lessTip(QStringLiteral("Less")), m_moreTip(QStringLiteral("More")) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setPressScale(1);
    if (isBill()) {
        // Without bounds a bill's minus stays on at 1 and below: the step to 0 is asked for, and
        // the owner acts on it.
        m_minimum = -unlimited;
        m_maximum = unlimited;
        setFocusPolicy(Qt::NoFocus);
    }
    m_size = sizeFor(text(), m_style).toSize();
}

ZStepper* ZStepper::forBill(double value, const QString& unit, bool compact, QWidget* parent) {
    auto* s = new ZStepper(compact ? ZStepperStyle::billCompact : ZStepperStyle::bill, parent);
    s->setUnit(unit);
    s->setValue(value);
    return s;
}

ZStepper* ZStepper::bounded(double value, double most, QWidget* parent) {
    auto* s = new ZStepper(ZStepperStyle::bounded, parent);
    s->setTooltips({}, {});
    s->setValueTappable(true);
    // A NaN or negative maximum becomes 0, which leaves both buttons off at 0; infinity passes
    // through as no upper bound.
    s->setRange(0, std::isnan(most) ? 0.0 : std::max(0.0, most));
    s->setValue(value);
    return s;
}

void ZStepper::setRange(double minimum, double maximum) {
    if (std::isnan(minimum) || std::isnan(maximum)) return;
    // Reversed bounds are swapped because std::clamp in stepBy() and typed() needs minimum <=
    // maximum. The current value is not moved into the new range.
    m_minimum = std::min(minimum, maximum);
    m_maximum = std::max(minimum, maximum);
    changed();
}

void ZStepper::setStep(double step) {
    if (!(step > 0) || !std::isfinite(step)) return;
    m_step = step;
    changed();
}

void ZStepper::setValue(double value) {
    if (std::isnan(value) || value == m_value) return;
    m_value = value;
    changed();
}

void ZStepper::setUnit(const QString& unit) {
    if (unit == m_unit) return;
    m_unit = unit;
    changed();
}

void ZStepper::setFormatter(std::function<QString(double)> format) {
    m_format = std::move(format);
    changed();
}

void ZStepper::setTooltips(const QString& less, const QString& more, const QString& value) {
    m_lessTip = less;
    m_moreTip = more;
    m_valueTip = value;
}

void ZStepper::setValueTappable(bool tappable) {
    m_tappable = tappable;
    update();
}

QString ZStepper::text() const { return m_format ? m_format(m_value) : quantityText(m_style, m_value, m_unit); }

// A plain stepper needs room for the whole step; the others need only be above the minimum, as
// stepBy() clamps. At 0.5 with step 1 and minimum 0, plain is off (-0.5 < 0) but bounded is on and
// asks for 0.
bool ZStepper::canLess() const {
    return holdsValue() ? m_value - m_step >= m_minimum - kStepperEps : m_value > m_minimum;
}

bool ZStepper::canMore() const {
    return holdsValue() ? m_value + m_step <= m_maximum + kStepperEps : m_value < m_maximum;
}

ZStepperFace ZStepper::face() const {
    ZStepperFace f;
    f.style = m_style;
    f.text = text();
    f.canLess = canLess();
    f.canMore = canMore();
    f.muted = std::abs(m_value) < kStepperEps;
    f.enabled = isEnabled();
    f.removes = isBill() && m_value <= 1;
    f.pressed = isPressed() && !isBill() ? m_pressedPart : Part::none;
    return f;
}

// canMore, enabled and pressed keep their defaults, as no maximum or widget state is passed in; a
// delegate that needs them sets them on the result.
ZStepperFace ZStepper::faceOf(ZStepperStyle style, double value, const QString& unit) {
    ZStepperFace f;
    f.style = style;
    f.text = quantityText(style, value, unit);
    f.canLess = style != ZStepperStyle::bounded || value > 0;
    f.muted = std::abs(value) < kStepperEps;
    f.removes = billStyle(style) && value <= 1;
    return f;
}

QString ZStepper::tooltipOf(Part part) const {
    if (isBill()) {
        if (part == Part::less) return m_value <= 1 ? QStringLiteral("Remove") : QStringLiteral("One less");
        return part == Part::more ? QStringLiteral("One more") : QString();
    }
    return part == Part::less ? m_lessTip : part == Part::more ? m_moreTip : part == Part::value ? m_valueTip : QString();
}

QString ZStepper::accessibleText() const {
    if (holdsValue()) return text();
    QString out = QStringLiteral("Quantity ") + ZFormat::number(m_value);
    if (isBill() && m_tappable) out += QStringLiteral(", click to type it");
    return out;
}

// sizeHint() returns the cached m_size, so whatever affects the text has to pass through here. The
// layout is told only when the size differs: a plain stepper going from 5 to 6 just repaints.
void ZStepper::changed() {
    const QSize size = sizeFor(text(), m_style).toSize();
    if (size != m_size) {
        m_size = size;
        updateGeometry();
    }
    refreshEffect();
    update();
}

QSize ZStepper::sizeHint() const { return m_size; }

// A plain "5" gives 2 * 34 + 44 + 2 = 114 by 36; the slot grows once the text's rounded-up width
// passes 44 - 12 = 32.
QSizeF ZStepper::sizeFor(const QString& text, ZStepperStyle style) {
    const StepperLook l = lookOf(style);
    const double slot = std::max(l.minSlot, std::ceil(stepperValueStyle(style, ZTheme::colors(), false).width(text)) + l.slotPad);
    return {2 * l.button + slot + 2, l.button + 2};
}

ZStepper::Part ZStepper::partAt(const QRectF& box, const QPointF& pos, ZStepperStyle style) {
    if (!box.contains(pos)) return Part::none;
    const double edge = lookOf(style).button;
    // In a 114 px plain box starting at x 0, minus takes x below 35, plus takes x from 79, and the
    // value the 44 px between.
    if (pos.x() < box.left() + edge + 1) return Part::less;
    if (pos.x() >= box.right() - edge - 1) return Part::more;
    return Part::value;
}

QPointF ZStepper::centreOf(const QRectF& box, Part part, ZStepperStyle style) {
    const double edge = lookOf(style).button;
    switch (part) {
    case Part::less: return stepperLessRect(box, edge).center();
    case Part::more: return stepperMoreRect(box, edge).center();
    default: return box.center();
    }
}

QPoint ZStepper::centreOf(Part part) const { return centreOf(QRectF(rect()), part, m_style).toPoint(); }

void ZStepper::paint(QPainter& p, const QRectF& box, const ZStepperFace& face, const ZColors& c) {
    const StepperLook l = lookOf(face.style);
    const bool bill = billStyle(face.style);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so a 1 px stroke centred on this path stays inside the box.
    const QRectF outline = box.adjusted(0.5, 0.5, -0.5, -0.5);
    if (bill) {
        QColor edge = c.brand;
        edge.setAlphaF(0.35);
        p.setPen(QPen(edge, 1));
        p.setBrush(c.brandSoft);
    } else {
        p.setPen(QPen(face.muted || !face.enabled ? c.control : c.brand, ZTokens::borderWidth));
        p.setBrush(c.sunken);
    }
    p.drawRoundedRect(outline, kStepperRadius, kStepperRadius);
    const QRectF less = stepperLessRect(box, l.button);
    const QRectF more = stepperMoreRect(box, l.button);
    if (face.pressed == Part::less || face.pressed == Part::more) {
        QColor ink = c.brand;
        ink.setAlphaF(ZTokens::splashOpacity);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        const QRectF r = face.pressed == Part::less ? less : more;
        p.drawEllipse(r.center(), r.width() / 2 - 2, r.height() / 2 - 2);
    }
    // Bill buttons keep their strong ink even when the face is disabled; in the other styles a
    // button that cannot step turns faint.
    const auto ink = [&](bool works) { return bill || (face.enabled && works) ? c.brandDeep : c.textFaint; };
    if (face.removes)
        ZIcon("delete").paint(p, less, l.icon, c.danger);
    else
        ZIcon("remove").paint(p, less, l.icon, ink(face.canLess));
    ZIcon("add").paint(p, more, l.icon, ink(face.canMore));
    stepperValueStyle(face.style, c, face.muted || !face.enabled)
        .draw(p, QRectF(less.right(), less.top(), more.left() - less.right(), less.height()), face.text, Qt::AlignCenter);
    p.restore();
}

void ZStepper::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(rect()), face(), ZTheme::colors());
}

void ZStepper::stepBy(int direction) {
    if (direction < 0 ? !canLess() : !canMore()) return;
    Haptics::selectionClick();
    if (!holdsValue()) {
        // m_value waits for the owner's setValue(). Clamping shortens a step that is too long: 2.5
        // with step 1 and maximum 3 asks for 3.
        emit chosen(std::clamp(m_value + direction * m_step, m_minimum, m_maximum));
        return;
    }
    // No clamp here, as canLess() or canMore() has checked the whole step. Tidying also drops the
    // excess that kStepperEps let through, so 0.2 + 0.1 is stored as 0.3.
    m_value = stepperTidy(m_value + direction * m_step);
    changed();
    emit valueChanged(m_value);
}

std::optional<double> ZStepper::typed(const QString& text) const {
    const auto v = zTypedNumber(text);
    if (!v) return std::nullopt;
    return std::clamp(*v, m_minimum, m_maximum);
}

void ZStepper::activate() {
    // Taken and cleared before anything is emitted, so a later Enter does not repeat an old click.
    // With no part recorded, as for a key, the switch falls to the value tap.
    const Part part = m_clicked;
    m_clicked = Part::none;
    switch (part) {
    case Part::less: stepBy(-1); break;
    case Part::more: stepBy(+1); break;
    default:
        if (m_tappable) emit valueTapped();  // the value tapped, or Enter
        break;
    }
    ZControl::activate();
}

void ZStepper::mousePressEvent(QMouseEvent* event) {
    // Recorded before the base handler runs, because face() needs the part as soon as isPressed()
    // turns true.
    m_pressedPart = partAt(QRectF(rect()), event->position(), m_style);
    ZControl::mousePressEvent(event);
    update();
}

void ZStepper::mouseReleaseEvent(QMouseEvent* event) {
    const Part part = event->button() == Qt::LeftButton ? partAt(QRectF(rect()), event->position(), m_style) : Part::none;
    // A press that slides from one part to another activates neither.
    m_clicked = part == m_pressedPart ? part : Part::none;
    if (m_clicked == Part::none && event->button() == Qt::LeftButton) {
        // Ends the press without an activation.
        m_pressedPart = Part::none;
        // The local position (-1, -1) is outside the widget at any size, so the base handler sees
        // a release off the control; the rest of the event is passed on as it came.
        QMouseEvent outside(event->type(), QPointF(-1, -1), event->scenePosition(), event->globalPosition(),
                            event->button(), event->buttons(), event->modifiers());
        ZControl::mouseReleaseEvent(&outside);
        update();
        return;
    }
    // m_clicked is cleared right after this call, so activate() has to run inside it to see the
    // part.
    ZControl::mouseReleaseEvent(event);
    m_clicked = Part::none;
    m_pressedPart = Part::none;
    update();
}

int ZStepper::stepOf(const QKeyEvent* key) {
    // Plus is Shift and = on many keyboards, and the keypad sets its own flag, so both modifiers
    // are ignored. With Ctrl, Alt or Meta held the key gives 0 and is left to other handlers.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (mods != Qt::NoModifier) return 0;
    switch (key->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
    case Qt::Key_Up: return +1;
    case Qt::Key_Minus:
    case Qt::Key_Down: return -1;
    default: return 0;
    }
}

void ZStepper::keyPressEvent(QKeyEvent* event) {
    if (const int direction = stepOf(event); direction != 0 && isActive()) {
        stepBy(direction);
        // Accepted even when a bound refused the step, so an Up or Down at the limit does not go
        // on to the parent.
        event->accept();
        return;
    }
    ZControl::keyPressEvent(event);
}

bool ZStepper::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // The tip depends on the part under the pointer, so it is looked up for each request; a
        // part without one hides the tip still showing from its neighbour.
        const QString tip = tooltipOf(partAt(QRectF(rect()), help->pos(), m_style));
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    return ZControl::event(event);
}

void ZStepper::changeEvent(QEvent* event) {
    // The base runs first, so the NoFocus set below stands whatever focus policy it leaves.
    ZControl::changeEvent(event);
    // The bill's stepper is stepped by its line's keys: it takes no Tab stop.
    if (isBill() && event->type() == QEvent::EnabledChange) setFocusPolicy(Qt::NoFocus);
}
