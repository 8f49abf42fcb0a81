#include "kit_support.h"
#include "ui/gallery/z_gallery.h"

#include <QLayout>

TEST_F(KitTest, GalleryRendersEveryComponentLightAndDark) {
    for (const bool dark : {false, true}) {
        ZTheme::instance()->apply(dark ? ZColors::tealDark() : ZColors::tealLight(), false);
        for (const int width : {420, 1000, 1400}) {
            std::unique_ptr<QWidget> page(ZGallery::page());
            const int height = page->layout()->heightForWidth(width);
            ASSERT_GT(height, 400) << width;
            page->resize(width, height);
            page->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
            QTest::qWait(20);
            const QString name = QStringLiteral("gallery_%1_%2").arg(width).arg(dark ? "dark" : "light");
            const QImage img = page->grab().toImage();
            EXPECT_FALSE(img.isNull());
            shot(page.get(), name);
            // Every section is laid out inside the page.
            for (QWidget* card : page->findChildren<QWidget*>()) {
                if (!card->objectName().startsWith(QStringLiteral("gallery:"))) continue;
                EXPECT_GE(card->width(), 200) << card->objectName().toStdString() << " at " << width;
                EXPECT_LE(card->geometry().right(), width) << card->objectName().toStdString();
            }
        }
    }
}
