#pragma once

#include "platform/system_appearance.h"
#include "theme/z_theme.h"

#include <QDir>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

// Widget tests of the kit: motion off (end states at once), the teal light theme, and a
// shown top-level window to put components in.
class KitTest : public ::testing::Test {
protected:
    void SetUp() override {
        SystemAppearance::setAnimationsOffOverride(true);
        ZTheme::install();
        ZTheme::instance()->apply(ZColors::tealLight(), false);
    }
    void TearDown() override {
        ZTheme::instance()->apply(ZColors::tealLight(), false);
        SystemAppearance::setAnimationsOffOverride(std::nullopt);
    }

    // A shown window of `size` holding nothing yet (children are added by the test).
    static std::unique_ptr<QWidget> window(QSize size = {600, 400}) {
        auto w = std::make_unique<QWidget>();
        w->resize(size);
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        return w;
    }

    static QString shot(QWidget* widget, const QString& name) {
        const QString dir = qEnvironmentVariable("ZARVEL_SCREENSHOTS", QDir::currentPath());
        QDir().mkpath(dir);
        const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
        widget->grab().save(path);
        return path;
    }

    // The colour at a point of a rendered widget (its own coordinates).
    static QColor pixel(QWidget* widget, QPoint at) {
        const QImage img = widget->grab().toImage();
        const double dpr = img.devicePixelRatio();
        return img.pixelColor(int(at.x() * dpr), int(at.y() * dpr));
    }
};
