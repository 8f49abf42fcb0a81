#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

// How text came out on screen: where a cut text was drawn, and how the ink of a drawn line is
// spaced.
namespace DrawnText {

// Describes where a cut text was painted: the widget's class, and the object names of it
// and its parents.
inline QString whereDrawn(const QWidget* w) {
    if (!w) return QStringLiteral("a picture");
    QString out = QString::fromLatin1(w->metaObject()->className());
    QStringList names;
    for (const QWidget* at = w; at; at = at->parentWidget())
        if (!at->objectName().isEmpty() && !at->objectName().startsWith(QLatin1String("qt_"))) names << at->objectName();
    if (!names.isEmpty()) out += QStringLiteral(" in ") + names.join(QStringLiteral(" < "));
    return out;
}

// Whether the pixel differs from the background by more than anti-aliasing haze.
inline bool inked(QRgb pixel, QRgb background) {
    return std::abs(qRed(pixel) - qRed(background)) + std::abs(qGreen(pixel) - qGreen(background)) +
               std::abs(qBlue(pixel) - qBlue(background)) >
           90;
}

// The widest run of columns without ink between the first and the last inked column of
// `area` (-1 when nothing is inked): the widest gap inside a drawn line of text.
inline int widestInkGap(const QImage& image, const QRect& area, QRgb background) {
    const QRect r = area.intersected(image.rect());
    int first = -1;
    int last = -1;
    QList<bool> column(r.width(), false);
    for (int x = r.left(); x <= r.right(); ++x)
        for (int y = r.top(); y <= r.bottom(); ++y)
            if (inked(image.pixel(x, y), background)) {
                column[x - r.left()] = true;
                if (first < 0) first = x;
                last = x;
                break;
            }
    if (first < 0) return -1;
    int widest = 0;
    int run = 0;
    for (int x = first; x <= last; ++x) {
        run = column[x - r.left()] ? 0 : run + 1;
        widest = std::max(widest, run);
    }
    return widest;
}

}  // namespace DrawnText
