#include "ui/components/z_stepper.h"

#include "platform/haptics.h"
#include "theme/z_icon.h"
#include "theme/z_theme.h"
#include "theme/z_tokens.h"
#include "utils/z_format.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace {

constexpr double kStepperIcon = 18;
constexpr double kStepperSlot = 44;   // the value's slot, at least
constexpr double kStepperRadius = 12;
constexpr double kStepperEps = 1e-9;

ZTextStyle stepperValueStyle(const ZColors& c, bool muted) { return ZTheme::text().numeric(15, 700, muted ? c.textFaint : c.text); }

// Steps of 0.1 add up to 0.30000000000000004: a result is kept to 9 decimals.
double stepperTidy(double v) { return std::round(v * 1e9) / 1e9; }

QRectF stepperLessRect(const QRectF& box) { return {box.left() + 1, box.top() + 1, ZStepper::buttonEdge, box.height() - 2}; }
QRectF stepperMoreRect(const QRectF& box) {
    return {box.right() - 1 - ZStepper::buttonEdge, box.top() + 1, ZStepper::buttonEdge, box.height() - 2};
}

}  // namespace

ZStepper::ZStepper(QWidget* parent)
    : ZControl(parent), m_lessTip(QStringLiteral("Less")), m_moreTip(QStringLiteral("More")) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setPressScale(1);
    m_size = sizeFor(text()).toSize();
}

void ZStepper::setRange(double minimum, double maximum) {
    if (std::isnan(minimum) || std::isnan(maximum)) return;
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

QString ZStepper::text() const { return m_format ? m_format(m_value) : ZFormat::number(m_value); }

bool ZStepper::canLess() const { return m_value - m_step >= m_minimum - kStepperEps; }

bool ZStepper::canMore() const { return m_value + m_step <= m_maximum + kStepperEps; }

ZStepperFace ZStepper::face() const {
    ZStepperFace f;
    f.text = text();
    f.canLess = canLess();
    f.canMore = canMore();
    f.muted = std::abs(m_value) < kStepperEps;
    f.enabled = isEnabled();
    f.pressed = isPressed() ? m_pressedPart : Part::none;
    return f;
}

void ZStepper::changed() {
    const QSize size = sizeFor(text()).toSize();
    if (size != m_size) {
        m_size = size;
        updateGeometry();
    }
    refreshEffect();
    update();
}

QSize ZStepper::sizeHint() const { return m_size; }

QSizeF ZStepper::sizeFor(const QString& text) {
    const double slot = std::max(kStepperSlot, std::ceil(stepperValueStyle(ZTheme::colors(), false).width(text)) + 12);
    return {2 * buttonEdge + slot + 2, buttonEdge + 2};
}

ZStepper::Part ZStepper::partAt(const QRectF& box, const QPointF& pos) {
    if (!box.contains(pos)) return Part::none;
    if (pos.x() < box.left() + buttonEdge + 1) return Part::less;
    if (pos.x() >= box.right() - buttonEdge - 1) return Part::more;
    return Part::value;
}

QPointF ZStepper::centreOf(const QRectF& box, Part part) {
    switch (part) {
    case Part::less: return stepperLessRect(box).center();
    case Part::more: return stepperMoreRect(box).center();
    default: return box.center();
    }
}

QPoint ZStepper::centreOf(Part part) const { return centreOf(QRectF(rect()), part).toPoint(); }

void ZStepper::paint(QPainter& p, const QRectF& box, const ZStepperFace& face, const ZColors& c) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outline = box.adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(face.muted || !face.enabled ? c.control : c.brand, ZTokens::borderWidth));
    p.setBrush(c.sunken);
    p.drawRoundedRect(outline, kStepperRadius, kStepperRadius);
    const QRectF less = stepperLessRect(box);
    const QRectF more = stepperMoreRect(box);
    if (face.pressed == Part::less || face.pressed == Part::more) {
        QColor ink = c.brand;
        ink.setAlphaF(ZTokens::splashOpacity);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        const QRectF r = face.pressed == Part::less ? less : more;
        p.drawEllipse(r.center(), r.width() / 2 - 2, r.height() / 2 - 2);
    }
    ZIcon("remove").paint(p, less, kStepperIcon, face.enabled && face.canLess ? c.brandDeep : c.textFaint);
    ZIcon("add").paint(p, more, kStepperIcon, face.enabled && face.canMore ? c.brandDeep : c.textFaint);
    stepperValueStyle(c, face.muted || !face.enabled)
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
    m_value = stepperTidy(m_value + direction * m_step);
    changed();
    emit valueChanged(m_value);
}

void ZStepper::activate() {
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
    m_pressedPart = partAt(QRectF(rect()), event->position());
    ZControl::mousePressEvent(event);
    update();
}

void ZStepper::mouseReleaseEvent(QMouseEvent* event) {
    const Part part = event->button() == Qt::LeftButton ? partAt(QRectF(rect()), event->position()) : Part::none;
    // A press that slides from one part to another activates neither.
    m_clicked = part == m_pressedPart ? part : Part::none;
    if (m_clicked == Part::none && event->button() == Qt::LeftButton) {
        // Ends the press without an activation.
        m_pressedPart = Part::none;
        QMouseEvent outside(event->type(), QPointF(-1, -1), event->scenePosition(), event->globalPosition(),
                            event->button(), event->buttons(), event->modifiers());
        ZControl::mouseReleaseEvent(&outside);
        update();
        return;
    }
    ZControl::mouseReleaseEvent(event);
    m_clicked = Part::none;
    m_pressedPart = Part::none;
    update();
}

int ZStepper::stepOf(const QKeyEvent* key) {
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
        event->accept();
        return;
    }
    ZControl::keyPressEvent(event);
}

bool ZStepper::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const Part part = partAt(QRectF(rect()), help->pos());
        const QString tip = part == Part::less ? m_lessTip : part == Part::more ? m_moreTip : part == Part::value ? m_valueTip : QString();
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    return ZControl::event(event);
}
