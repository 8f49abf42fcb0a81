#pragma once

#include "ui/components/z_control.h"

#include <QString>

// A value on a track from minimum to maximum in steps: ticks mark the steps, and a bubble
// over the thumb reads the value and a suffix ("75%") while the slider is held or has the
// focus. A value outside the range shows at the nearer end. It reports only values the
// user moved it to, each the minimum plus a whole number of steps. Keyboard: one Tab stop;
// Left/Down and Right/Up move a step, PageDown/PageUp a tenth of the range, Home and End
// go to the ends.
class ZSlider : public ZControl {
    Q_OBJECT
public:
    explicit ZSlider(QWidget* parent = nullptr);

    void setRange(double minimum, double maximum);
    void setStep(double step);
    // Shows `value` held within the range (no signal).
    void setValue(double value);
    void setSuffix(const QString& suffix);
    // Galleries: the bubble without a press or focus.
    void setBubbleShown(bool shown);

    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }
    double step() const { return m_step; }
    // The value shown: the one set, held within the range, or the last one moved to.
    double value() const;
    QString bubbleText() const;
    bool bubbleVisible() const;
    // The track's ends and the thumb's centre for a value, in widget coordinates.
    QRectF trackRect() const;
    QPoint pointOf(double value) const;

    QSize sizeHint() const override { return {280, 64}; }
    QSize minimumSizeHint() const override { return {120, 64}; }
    QAccessible::Role accessibleRole() const override { return QAccessible::Slider; }
    QString accessibleText() const override { return bubbleText(); }

signals:
    // The user moved the slider to `value`.
    void valueChanged(double value);

protected:
    QRectF hitBox() const override;
    QRectF ringRect() const override;
    double ringRadius() const override { return 12; }
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // The nearest value on the steps, within the range.
    double snapped(double value) const;
    double valueAt(double x) const;
    void moveTo(double value);
    int steps() const;

    double m_minimum = 0;
    double m_maximum = 100;
    double m_step = 1;
    double m_value = 0;
    QString m_suffix;
    bool m_dragging = false;
    bool m_bubbleShown = false;
};
