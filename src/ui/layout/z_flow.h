#pragma once

#include "ui/layout/z_layout.h"

// Children in wrapping rows, each at its preferred width, `gap` apart both ways. A group
// of controls (chips, tiles) is moved through with the arrow keys: Left and Right go to
// the one before and after, Up and Down to the nearest one in the row above and below.
class ZFlow : public ZArrangedBox {
    Q_OBJECT
public:
    explicit ZFlow(const QList<QWidget*>& children, double gap = 8, QWidget* parent = nullptr);

protected:
    int arrange(int width, bool apply) const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The control the arrow `key` moves to from `from`, or null at the group's edge.
    QWidget* neighbour(QWidget* from, int key) const;

    double m_gap;
};
