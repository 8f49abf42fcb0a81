/*
 * Renders the whole gallery page once per theme and width, saves a picture and checks that the
 * gallery cards keep a usable width. Each case applies its theme after the KitTest set-up has
 * applied light teal, then builds the page, sizes it from its layout and shows it before grabbing.
 * The KitTest tear-down puts the light theme back.
 */
#include "kit_support.h"
#include "ui/gallery/z_gallery.h"

#include <QLayout>

#include <tuple>

// One case per theme and page width, so CTest runs them side by side.
class GalleryTest : public KitTest, public ::testing::WithParamInterface<std::tuple<bool, int>> {};

TEST_P(GalleryTest, RendersEveryComponent) {
    const auto [dark, width] = GetParam();
    ZTheme::instance()->apply(dark ? ZColors::tealDark() : ZColors::tealLight(), false);
    std::unique_ptr<QWidget> page(ZGallery::page());
    // The window gets the height its layout asks for at this width, so the grab takes in the full
    // page; the 400 px floor catches a page that came out nearly empty.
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

INSTANTIATE_TEST_SUITE_P(LightAndDark, GalleryTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(420, 1000, 1400)),
                         [](const ::testing::TestParamInfo<GalleryTest::ParamType>& info) {
                             return std::string(std::get<0>(info.param) ? "Dark" : "Light") +
                                    std::to_string(std::get<1>(info.param));
                         });
