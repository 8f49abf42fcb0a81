#pragma once

#include "ui/components/z_control.h"

#include <QImage>

// A soft radial glow in the top-right corner of its parent, behind the content; never
// takes input.
class ZGlowWash : public QWidget {
    Q_OBJECT
public:
    ZGlowWash(QWidget* parent, double size = 400, double opacity = 0.18, const ZColorRef& color = &ZColors::accent);

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    double m_size;
    double m_opacity;
    ZColorRef m_color;
};

// Concentric accent rings fading outwards, behind a hero icon; never takes input.
class ZRipple : public QWidget {
    Q_OBJECT
public:
    explicit ZRipple(double size = 150, int rings = 4, double opacity = 0.16, QWidget* parent = nullptr);
    QSize sizeHint() const override;

    // Paints the rings in a square.
    static void paint(QPainter& p, const QRectF& square, const QColor& color, int rings, double opacity);
    // The rings in a `size` px square, drawn for a device of `dpr` pixels per px; kept by look.
    static QImage picture(double size, int rings, double opacity, const QColor& color, double dpr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double m_size;
    int m_rings;
    double m_opacity;
};

// A filled dot of `size` px: the bullet before a point of a card; never takes input.
class ZDot : public QWidget {
    Q_OBJECT
public:
    explicit ZDot(double size = 5, const ZColorRef& color = &ZColors::textMuted, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double m_size;
    ZColorRef m_color;
};
