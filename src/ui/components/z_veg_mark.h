#pragma once

#include "data/models/settings/menu_page_settings.h"

#include <QColor>
#include <QString>
#include <QWidget>

class QPainter;

// The veg / non-veg / egg square: a white square with a border and a dot in the mark's
// colour; nothing for none.
class VegMark : public QWidget {
    Q_OBJECT
public:
    VegMark(MenuVeg veg, double size = 14, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // Veg 15803D, non-veg 991B1B, egg D97706; invalid for none.
    static QColor colorOf(MenuVeg veg);
    static void paint(QPainter& p, const QRectF& box, MenuVeg veg);
    // "Not set", "Veg", "Non-veg", "Egg".
    static QString labelOf(MenuVeg veg);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    MenuVeg m_veg;
    double m_size;
};
