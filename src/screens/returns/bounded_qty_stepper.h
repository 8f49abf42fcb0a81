#pragma once

#include "ui/components/z_control.h"

#include <QString>
#include <limits>
#include <optional>

// A quantity between 0 and a most (none: no upper limit) in a rounded box: "Less",
// the value and "More". The buttons step by 1, never past the bounds; tapping the value
// opens a prompt that also takes fractions (weights), clamped to the bounds. It shows
// the value it is given and reports the value chosen; the owner sets it again.
// Keyboard: one Tab stop; + (or =) or Up steps up, - or Down steps down, Enter opens the prompt.
class BoundedQtyStepper : public ZControl {
    Q_OBJECT
public:
    static constexpr double unlimited = std::numeric_limits<double>::infinity();
    enum class Part { none, less, number, more };

    // `name` titles the prompt.
    BoundedQtyStepper(double value, double most, const QString& name, QWidget* parent = nullptr);

    void setValue(double value);
    double value() const { return m_value; }
    double most() const { return m_most; }
    bool canLess() const { return m_value > 0; }
    bool canMore() const { return m_value < m_most; }
    // What a typed text comes to: a number clamped to 0 ... most; none for anything else.
    std::optional<double> typed(const QString& text) const;
    // Opens the prompt; what it gives is reported.
    void askValue();
    // Where a part is, in widget coordinates (clicks in tests).
    QPoint centreOf(Part part) const;

    QSize sizeHint() const override { return m_size; }
    QSize minimumSizeHint() const override { return sizeHint(); }
    QAccessible::Role accessibleRole() const override { return QAccessible::SpinBox; }
    QString accessibleText() const override;

signals:
    void chosen(double value);

protected:
    void activate() override;
    double ringRadius() const override { return 12; }
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Part partAt(const QPointF& pos) const;
    QSize measure() const;
    void step(int direction);

    double m_value;
    double m_most;
    QString m_name;
    Part m_clicked = Part::none;
    QSize m_size;  // measured once per value: the layout asks often
};
