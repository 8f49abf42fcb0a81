#pragma once

#include "support/screenshots.h"
#include "ui/components/z_text.h"

#include <QCoreApplication>
#include <QHash>
#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

// What a saved screenshot shows: the window at its size, in the theme's brightness, with
// the widgets a test names painted inside it. Rectangles are in window coordinates.
namespace Drawn {

// Grabs `window` as it is drawn now, saves it as <name>.png and returns the image at the
// window's own scale.
inline QImage save(QWidget* window, const QString& name) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QImage image = window->grab().toImage();
    image.setDevicePixelRatio(1);
    if (image.size() != window->size()) image = image.scaled(window->size());
    EXPECT_TRUE(image.save(screenshotPath(name + QStringLiteral(".png")))) << qPrintable(name);
    return image;
}

// The colour that covers most of the image (sampled every 4 px).
inline QRgb mostCommon(const QImage& image) {
    QHash<QRgb, int> seen;
    QRgb best = 0;
    int most = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4) {
            const QRgb c = image.pixel(x, y) | 0xff000000u;
            if (const int n = ++seen[c]; n > most) {
                most = n;
                best = c;
            }
        }
    return best;
}

// The page reads dark or light: its most common colour is near black or near white.
inline void expectBrightness(const QImage& image, bool dark, const QString& name) {
    const int gray = qGray(mostCommon(image));
    if (dark)
        EXPECT_LT(gray, 80) << qPrintable(name);
    else
        EXPECT_GT(gray, 180) << qPrintable(name);
}

inline QRect inWindow(const QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

// `w` is shown, lies whole inside the image and has something painted on it (its pixels
// are not all one colour).
inline void expectPainted(const QImage& image, const QWidget* w, const QString& what) {
    ASSERT_TRUE(w) << qPrintable(what);
    EXPECT_TRUE(w->isVisibleTo(w->window())) << qPrintable(what);
    const QRect r = inWindow(w);
    ASSERT_TRUE(image.rect().contains(r)) << qPrintable(what) << " lies outside the picture";
    const QRgb first = image.pixel(r.topLeft());
    bool varied = false;
    for (int y = r.top(); y <= r.bottom() && !varied; ++y)
        for (int x = r.left(); x <= r.right() && !varied; ++x) varied = image.pixel(x, y) != first;
    EXPECT_TRUE(varied) << qPrintable(what) << " is blank";
}

// The shown ZText under `root` that reads `text`, or null.
inline const ZText* textShown(const QWidget* root, const QString& text) {
    for (const ZText* t : root->findChildren<ZText*>())
        if (t->text() == text && t->isVisibleTo(root->window())) return t;
    return nullptr;
}

// `text` is painted in the image as one of `root`'s ZTexts.
inline void expectText(const QImage& image, const QWidget* root, const QString& text) {
    expectPainted(image, textShown(root, text), QStringLiteral("\"%1\"").arg(text));
}

}  // namespace Drawn
