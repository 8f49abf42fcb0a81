#include "ui/layout/z_flow.h"

#include <algorithm>
#include <cmath>

ZFlow::ZFlow(const QList<QWidget*>& children, double gap, QWidget* parent) : ZArrangedBox(parent), m_gap(gap) {
    for (QWidget* child : children) adopt(child);
}

int ZFlow::arrange(int width, bool apply) const {
    double x = 0, y = 0, rowHeight = 0;
    for (QWidget* child : shown()) {
        const QSize hint = child->sizeHint();
        const double w = std::min<double>(hint.width(), width);
        if (x > 0 && x + w > width) {
            x = 0;
            y += rowHeight + m_gap;
            rowHeight = 0;
        }
        if (apply) child->setGeometry(int(x), int(y), int(w), hint.height());
        x += w + m_gap;
        rowHeight = std::max<double>(rowHeight, hint.height());
    }
    return int(std::ceil(y + rowHeight));
}
