#pragma once

#include "theme/z_icon.h"
#include "theme/z_theme.h"
#include "ui/components/z_control.h"

// A person's or shop's initials (or an icon) in a tinted circle or rounded square. The
// tint comes from a hash of the trimmed name, so a name keeps its colour.
class ZAvatar : public QWidget, public ZAccessibleInfo {
    Q_OBJECT
public:
    explicit ZAvatar(const QString& name, double size = 40, QWidget* parent = nullptr);
    void setName(const QString& name);
    void setIcon(ZIcon icon);
    void setRing(bool ring);
    void setSquare(bool square);

    // Position in the chart palette of the tint of `name` (0 to paletteSize - 1), or -1
    // for a blank name (which takes the brand colour).
    static int tintIndex(const QString& name, int paletteSize = 4);
    static QColor tint(const QString& name, const ZColors& c);
    // Paints the tinted circle (or rounded square) of `box` with the name's initials or
    // the icon, without a ring; list delegates draw avatars with it.
    static void paintFace(QPainter& p, const QRectF& box, const QString& name, ZIcon icon, bool square,
                          const ZColors& c);

    QSize sizeHint() const override;
    QAccessible::Role accessibleRole() const override { return QAccessible::Graphic; }
    QString accessibleText() const override { return m_name; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_name;
    double m_size;
    ZIcon m_icon;
    bool m_ring = false;
    bool m_square = false;
};
