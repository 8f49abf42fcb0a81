#pragma once

#include "ui/components/z_control.h"

// A turning arc in the brand colour, `size` across, centred in the widget (at least that
// size); for a wait with nothing to show yet.
class ZSpinner : public QWidget {
    Q_OBJECT
public:
    explicit ZSpinner(double size = 30, double stroke = 2.5, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double m_size;
    double m_stroke;
    ZSpin m_spin;
};
