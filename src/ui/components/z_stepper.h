#pragma once

#include "ui/components/z_control.h"

#include <QString>
#include <functional>
#include <limits>
#include <optional>

class QKeyEvent;

// The looks of a stepper, each with the way it takes a step.
enum class ZStepperStyle {
    // A sunken box with a brand outline (grey, with a faint value, at 0). It holds its value:
    // a step moves it within the range, and a button whose step would pass a bound is off.
    plain,
    // A bill line's: a soft brand box, the number with its unit ("1.50kg"; none for "pc"), and
    // a delete mark on minus at 1 or less. Its owner holds the value: a step asks for one more
    // or one less through chosen(); it takes no Tab stop (the line's keys step it).
    bill,
    // The bill's in a product tile: smaller, the number without its unit.
    billCompact,
    // The plain look for a quantity its owner holds between a least and a most: a step asks
    // for one more or one less, clamped to the bounds; the value tapped (or Enter) is tapped
    // (zBoundedStepper asks for a typed value then).
    bounded,
};

// What one stepper shows: its value as text and which of its parts work.
struct ZStepperFace {
    enum class Part { none, less, value, more };
    ZStepperStyle style = ZStepperStyle::plain;
    QString text;
    bool canLess = true;
    bool canMore = true;
    bool muted = false;    // the value is 0: a plain outline and a faint value
    bool enabled = true;
    bool removes = false;  // the bill's minus takes the line off: a delete mark
    Part pressed = Part::none;
};

// Minus, the value and plus in one rounded box. Each press steps the value by `step`
// (0.5 works) within minimum..maximum, as its style says. The value shows through a
// formatter ("120%", "2.0 mm"). Tapping the value (or Enter) emits valueTapped() when
// taps are on. Keyboard: one Tab stop; + or Up steps up, - or Down steps down.
// paint() and partAt() draw and hit-test the same box for list delegates, which keep no
// widget per row.
class ZStepper : public ZControl {
    Q_OBJECT
public:
    using Part = ZStepperFace::Part;
    static constexpr double buttonEdge = 34;
    static constexpr double unlimited = std::numeric_limits<double>::infinity();

    explicit ZStepper(QWidget* parent = nullptr);
    explicit ZStepper(ZStepperStyle style, QWidget* parent = nullptr);
    // A bill line's stepper (the compact look without the unit).
    static ZStepper* forBill(double value, const QString& unit, bool compact, QWidget* parent = nullptr);
    // A quantity from 0 to `most` (unlimited: no upper bound), its value tappable.
    static ZStepper* bounded(double value, double most, QWidget* parent = nullptr);

    ZStepperStyle style() const { return m_style; }
    void setRange(double minimum, double maximum);
    void setStep(double step);
    // Shows `value` as given (no signal).
    void setValue(double value);
    // The unit after the bill's number.
    void setUnit(const QString& unit);
    // The value's text; the default is ZFormat::number.
    void setFormatter(std::function<QString(double)> format);
    // Tooltips of the two buttons and of the value (empty: none); the bill's are its own.
    void setTooltips(const QString& less, const QString& more, const QString& value = {});
    void setValueTappable(bool tappable);

    double value() const { return m_value; }
    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }
    double most() const { return m_maximum; }
    double step() const { return m_step; }
    QString unit() const { return m_unit; }
    QString text() const;
    bool canLess() const;
    bool canMore() const;
    bool isValueTappable() const { return m_tappable; }
    ZStepperFace face() const;
    QString tooltipOf(Part part) const;
    // The middle of a part, in widget coordinates (clicks in tests).
    QPoint centreOf(Part part) const;
    // What a typed text comes to: a number clamped to the range; none for anything else.
    std::optional<double> typed(const QString& text) const;

    // The face of a stepper whose owner holds the value (bill and bounded styles), for
    // delegates that paint one.
    static ZStepperFace faceOf(ZStepperStyle style, double value, const QString& unit = {});
    // The box's size for a value text.
    static QSizeF sizeFor(const QString& text, ZStepperStyle style = ZStepperStyle::plain);
    static void paint(QPainter& p, const QRectF& box, const ZStepperFace& face, const ZColors& c);
    // The part of a stepper painted in `box` under `pos` (none outside the box).
    static Part partAt(const QRectF& box, const QPointF& pos, ZStepperStyle style = ZStepperStyle::plain);
    static QPointF centreOf(const QRectF& box, Part part, ZStepperStyle style = ZStepperStyle::plain);
    // The step a key asks for: +1 for + (or =) and Up, -1 for - and Down, 0 for any other.
    static int stepOf(const QKeyEvent* key);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QAccessible::Role accessibleRole() const override { return QAccessible::SpinBox; }
    QString accessibleText() const override;

signals:
    // A plain stepper's button or key stepped the value; it shows it already.
    void valueChanged(double value);
    // A stepper whose owner holds the value asks for this one (a step or a typed value);
    // it shows it once the owner sets it.
    void chosen(double value);
    void valueTapped();

protected:
    void activate() override;
    double ringRadius() const override { return 12; }
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool holdsValue() const { return m_style == ZStepperStyle::plain; }
    bool isBill() const { return m_style == ZStepperStyle::bill || m_style == ZStepperStyle::billCompact; }
    void stepBy(int direction);
    void changed();

    ZStepperStyle m_style = ZStepperStyle::plain;
    double m_value = 0;
    double m_minimum = 0;
    double m_maximum = 100;
    double m_step = 1;
    QString m_unit;
    std::function<QString(double)> m_format;
    QString m_lessTip;
    QString m_moreTip;
    QString m_valueTip;
    bool m_tappable = false;
    Part m_clicked = Part::none;
    Part m_pressedPart = Part::none;
    QSize m_size;
};
