#pragma once

#include "ui/layout/z_layout.h"

// Children in wrapping rows, each at its preferred width, `gap` apart both ways.
class ZFlow : public ZArrangedBox {
    Q_OBJECT
public:
    explicit ZFlow(const QList<QWidget*>& children, double gap = 8, QWidget* parent = nullptr);

protected:
    int arrange(int width, bool apply) const override;

private:
    double m_gap;
};
