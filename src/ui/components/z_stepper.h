#pragma once

#include "ui/components/z_control.h"

#include <QString>
#include <functional>

class QKeyEvent;

// What one stepper shows: its value as text and which of its parts work.
struct ZStepperFace {
    enum class Part { none, less, value, more };
    QString text;
    bool canLess = true;
    bool canMore = true;
    bool muted = false;    // the value is 0: a plain outline and a faint value
    bool enabled = true;
    Part pressed = Part::none;
};

// Minus, the value and plus in one rounded box. Each press steps the value by `step`
// (0.5 works) within minimum..maximum: a button whose step would pass its bound is
// disabled, so a value off the steps (1020 in steps of 8) moves from where it is. The
// value shows through a formatter ("120%", "2.0 mm"); at 0 it is muted. Tapping the
// value (or Enter) emits valueTapped() when taps are on. Keyboard: one Tab stop; + or
// Up steps up, - or Down steps down.
// paint() and partAt() draw and hit-test the same box for list delegates, which keep no
// widget per row.
class ZStepper : public ZControl {
    Q_OBJECT
public:
    using Part = ZStepperFace::Part;
    static constexpr double buttonEdge = 34;

    explicit ZStepper(QWidget* parent = nullptr);

    void setRange(double minimum, double maximum);
    void setStep(double step);
    // Shows `value` as given (no signal).
    void setValue(double value);
    // The value's text; the default is ZFormat::number.
    void setFormatter(std::function<QString(double)> format);
    // Tooltips of the two buttons and of the value (empty: none).
    void setTooltips(const QString& less, const QString& more, const QString& value = {});
    void setValueTappable(bool tappable);

    double value() const { return m_value; }
    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }
    double step() const { return m_step; }
    QString text() const;
    bool canLess() const;
    bool canMore() const;
    bool isValueTappable() const { return m_tappable; }
    ZStepperFace face() const;
    // The middle of a part, in widget coordinates (clicks in tests).
    QPoint centreOf(Part part) const;

    // The box's size for a value text.
    static QSizeF sizeFor(const QString& text);
    static void paint(QPainter& p, const QRectF& box, const ZStepperFace& face, const ZColors& c);
    // The part of a stepper painted in `box` under `pos` (none outside the box).
    static Part partAt(const QRectF& box, const QPointF& pos);
    static QPointF centreOf(const QRectF& box, Part part);
    // The step a key asks for: +1 for + (or =) and Up, -1 for - and Down, 0 for any other.
    static int stepOf(const QKeyEvent* key);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QAccessible::Role accessibleRole() const override { return QAccessible::SpinBox; }
    QString accessibleText() const override { return text(); }

signals:
    // A button or key stepped the value; the stepper shows it already.
    void valueChanged(double value);
    void valueTapped();

protected:
    void activate() override;
    double ringRadius() const override { return 12; }
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void stepBy(int direction);
    void changed();

    double m_value = 0;
    double m_minimum = 0;
    double m_maximum = 100;
    double m_step = 1;
    std::function<QString(double)> m_format;
    QString m_lessTip;
    QString m_moreTip;
    QString m_valueTip;
    bool m_tappable = false;
    Part m_clicked = Part::none;
    Part m_pressedPart = Part::none;
    QSize m_size;
};
