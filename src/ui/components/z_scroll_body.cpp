#include "ui/components/z_scroll_body.h"

#include <QLayout>

// A content whose height follows its width is measured at the width it gets (the scroll
// area asks heightForWidth); only the minimum width stays.
QSize ZScrollBody::minimumSizeHint() const {
    QSize s = QWidget::minimumSizeHint();
    if (layout() && layout()->hasHeightForWidth()) s.setHeight(0);
    return s;
}
