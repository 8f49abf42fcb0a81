/*
 * Draws the stepper's three parts and turns clicks, keys and typed text into quantities. Geometry,
 * hit testing and painting come from ZStepper; the code here adds the bounds. A new quantity
 * leaves through the chosen signal and m_value stays as it was until the owner calls setValue(),
 * so an owner that ignores the signal keeps the old number on screen.
 */
#include "screens/returns/bounded_qty_stepper.h"

#include "platform/haptics.h"
#include "screens/billing/bill_panel.h"
#include "theme/z_theme.h"
#include "ui/components/z_stepper.h"
#include "ui/feedback/z_prompt.h"
#include "utils/futures.h"
#include "utils/z_format.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

// A most that is NaN or negative becomes 0, which keeps the upper bound from falling below the
// lower one in typed()'s clamp. The starting value is taken as given, unclamped.
BoundedQtyStepper::BoundedQtyStepper(double value, double most, const QString& name, QWidget* parent)
    : ZControl(parent), m_value(value), m_most(std::isnan(most) ? 0.0 : std::max(0.0, most)), m_name(name) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_size = measure();
}

// Emits nothing, so the owner can call it while answering chosen without starting a loop.
void BoundedQtyStepper::setValue(double value) {
    if (value == m_value) return;
    m_value = value;
    const QSize size = measure();
    if (size != m_size) {
        m_size = size;
        updateGeometry();  // a wider number; most steps keep the size
    }
    refreshEffect();
    update();
}

QString BoundedQtyStepper::accessibleText() const { return QStringLiteral("Quantity ") + ZFormat::number(m_value); }

QSize BoundedQtyStepper::measure() const { return ZStepper::sizeFor(ZFormat::number(m_value)).toSize(); }

namespace {

ZStepper::Part stepperPart(BoundedQtyStepper::Part part) {
    switch (part) {
    case BoundedQtyStepper::Part::less: return ZStepper::Part::less;
    case BoundedQtyStepper::Part::more: return ZStepper::Part::more;
    case BoundedQtyStepper::Part::number: return ZStepper::Part::value;
    default: return ZStepper::Part::none;
    }
}

}  // namespace

BoundedQtyStepper::Part BoundedQtyStepper::partAt(const QPointF& pos) const {
    switch (ZStepper::partAt(QRectF(rect()), pos)) {
    case ZStepper::Part::less: return Part::less;
    case ZStepper::Part::more: return Part::more;
    case ZStepper::Part::value: return Part::number;
    default: return Part::none;
    }
}

QPoint BoundedQtyStepper::centreOf(Part part) const {
    return ZStepper::centreOf(QRectF(rect()), stepperPart(part)).toPoint();
}

std::optional<double> BoundedQtyStepper::typed(const QString& text) const {
    const auto v = readTypedNumber(text);
    if (!v) return std::nullopt;
    return std::clamp(*v, 0.0, m_most);
}

// The last step may be a short one: 0.5 steps down to 0, and 2 with a most of 2.5 steps up to 2.5.
// At a bound there is neither a haptic click nor a signal.
void BoundedQtyStepper::step(int direction) {
    if (direction < 0 && canLess()) {
        Haptics::selectionClick();
        emit chosen(std::max(m_value - 1, 0.0));
    } else if (direction > 0 && canMore()) {
        Haptics::selectionClick();
        emit chosen(std::min(m_value + 1, m_most));
    }
}

// A value of 0 opens an empty field. A dismissed prompt or a text that is no number reports
// nothing.
void BoundedQtyStepper::askValue() {
    ZPromptTextOptions o;
    if (std::isfinite(m_most)) o.subtitle = QStringLiteral("Up to ") + ZFormat::number(m_most);
    o.label = QStringLiteral("Quantity");
    o.initial = m_value > 0 ? ZFormat::input(m_value) : QString();
    o.amount = true;
    o.submitLabel = QStringLiteral("Done");
    whenResult(this, zPromptText(this, m_name, o), [this](const std::optional<QString>& text) {
        if (!text) return;
        if (const auto v = typed(*text)) emit chosen(*v);
    });
}

void BoundedQtyStepper::activate() {
    const Part part = m_clicked;
    m_clicked = Part::none;
    switch (part) {
    case Part::less: step(-1); break;
    case Part::more: step(+1); break;
    default: askValue(); break;  // the value tapped, or Enter
    }
}

// The part is noted before the base class handles the release, because activate() reads it. It is
// cleared afterwards so that a later Enter opens the prompt instead of repeating an old button.
void BoundedQtyStepper::mouseReleaseEvent(QMouseEvent* event) {
    m_clicked = event->button() == Qt::LeftButton ? partAt(event->position()) : Part::none;
    ZControl::mouseReleaseEvent(event);
    m_clicked = Part::none;
}

// At a bound the key is still accepted, though step() does nothing with it.
void BoundedQtyStepper::keyPressEvent(QKeyEvent* event) {
    if (const int direction = ZStepper::stepOf(event); direction != 0 && isActive()) {
        step(direction);
        event->accept();
        return;
    }
    ZControl::keyPressEvent(event);
}

void BoundedQtyStepper::paintEvent(QPaintEvent*) {
    QPainter p(this);
    ZStepperFace face;
    face.text = ZFormat::number(m_value);
    face.canLess = canLess();
    face.canMore = canMore();
    face.muted = !(m_value > 0);
    face.enabled = isEnabled();
    ZStepper::paint(p, QRectF(rect()), face, ZTheme::colors());
}
