#include "screens/returns/bounded_qty_stepper.h"

#include "platform/haptics.h"
#include "screens/billing/bill_panel.h"
#include "theme/z_theme.h"
#include "ui/feedback/z_prompt.h"
#include "utils/futures.h"
#include "utils/z_format.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace bounded_stepper {

constexpr double kButton = 34;
constexpr double kIcon = 18;
constexpr double kSlot = 38;

ZTextStyle numberStyle(const ZColors& c) { return ZTheme::text().numeric(14, 700, c.text); }

double slotWidth(double value) {
    return std::max(kSlot, std::ceil(numberStyle(ZTheme::colors()).width(ZFormat::number(value))) + 8);
}

}  // namespace bounded_stepper

BoundedQtyStepper::BoundedQtyStepper(double value, double most, const QString& name, QWidget* parent)
    : ZControl(parent), m_value(value), m_most(std::isnan(most) ? 0.0 : std::max(0.0, most)), m_name(name) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_size = measure();
}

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

QSize BoundedQtyStepper::measure() const {
    return QSizeF(2 * bounded_stepper::kButton + bounded_stepper::slotWidth(m_value) + 2, bounded_stepper::kButton + 2)
        .toSize();
}

BoundedQtyStepper::Part BoundedQtyStepper::partAt(const QPointF& pos) const {
    if (!rect().contains(pos.toPoint())) return Part::none;
    if (pos.x() < bounded_stepper::kButton + 1) return Part::less;
    if (pos.x() >= width() - bounded_stepper::kButton - 1) return Part::more;
    return Part::number;
}

QPoint BoundedQtyStepper::centreOf(Part part) const {
    const int y = height() / 2;
    switch (part) {
    case Part::less: return {int(bounded_stepper::kButton / 2) + 1, y};
    case Part::more: return {width() - int(bounded_stepper::kButton / 2) - 1, y};
    default: return {width() / 2, y};
    }
}

std::optional<double> BoundedQtyStepper::typed(const QString& text) const {
    const auto v = readTypedNumber(text);
    if (!v) return std::nullopt;
    return std::clamp(*v, 0.0, m_most);
}

void BoundedQtyStepper::step(int direction) {
    if (direction < 0 && canLess()) {
        Haptics::selectionClick();
        emit chosen(std::max(m_value - 1, 0.0));
    } else if (direction > 0 && canMore()) {
        Haptics::selectionClick();
        emit chosen(std::min(m_value + 1, m_most));
    }
}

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

void BoundedQtyStepper::mouseReleaseEvent(QMouseEvent* event) {
    m_clicked = event->button() == Qt::LeftButton ? partAt(event->position()) : Part::none;
    ZControl::mouseReleaseEvent(event);
    m_clicked = Part::none;
}

void BoundedQtyStepper::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (mods == Qt::NoModifier && isActive()) {
        switch (event->key()) {
        case Qt::Key_Plus:
        case Qt::Key_Up:
            step(+1);
            event->accept();
            return;
        case Qt::Key_Minus:
        case Qt::Key_Down:
            step(-1);
            event->accept();
            return;
        default: break;
        }
    }
    ZControl::keyPressEvent(event);
}

void BoundedQtyStepper::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ZColors& c = ZTheme::colors();
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(m_value > 0 ? c.brand : c.control, 1));
    p.setBrush(c.sunken);
    p.drawRoundedRect(box, 12, 12);
    const double top = 1;
    const QRectF less(1, top, bounded_stepper::kButton, bounded_stepper::kButton);
    const QRectF more(width() - 1 - bounded_stepper::kButton, top, bounded_stepper::kButton, bounded_stepper::kButton);
    const bool on = isEnabled();
    ZIcon("remove").paint(p, less, bounded_stepper::kIcon, on && canLess() ? c.brandDeep : c.textFaint);
    ZIcon("add").paint(p, more, bounded_stepper::kIcon, on && canMore() ? c.brandDeep : c.textFaint);
    bounded_stepper::numberStyle(c).draw(p, QRectF(less.right(), top, more.left() - less.right(), bounded_stepper::kButton),
                                         ZFormat::number(m_value), Qt::AlignCenter);
}
