#include "kit_support.h"
#include "ui/components/z_calendar.h"
#include "ui/components/z_dropdown.h"
#include "ui/components/z_reorder_list.h"
#include "ui/components/z_slider.h"
#include "ui/components/z_stepper.h"
#include "ui/gallery/z_gallery.h"

#include <QScrollArea>
#include <QVBoxLayout>
#include <tuple>

// The gallery sections of the form controls at both widths in light and dark: each card
// fits the page, and the controls show the states the sections set up.
class GalleryControlsTest : public KitTest, public ::testing::WithParamInterface<std::tuple<bool, int>> {};

TEST_P(GalleryControlsTest, SectionsDrawTheirStates) {
    const auto [dark, width] = GetParam();
    ZTheme::instance()->apply(dark ? ZColors::tealDark() : ZColors::tealLight(), false);
    const ZColors& c = ZTheme::colors();
    const QStringList titles = {QStringLiteral("Calendar"), QStringLiteral("Stepper"), QStringLiteral("Slider"),
                                QStringLiteral("Reorder list"), QStringLiteral("Drop-down")};
    auto page = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(page.get());
    layout->setContentsMargins(20, 20, 20, 20);
    auto* columns = new ZGalleryColumns(3, 420, 20);
    for (const ZGallery::Section& s : ZGallery::sections())
        if (titles.contains(s.title)) columns->add(s.build());
    layout->addWidget(columns);
    page->setAutoFillBackground(true);
    const int height = page->layout()->heightForWidth(width);
    page->resize(width, height);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    QTest::qWait(20);
    const QString name = QStringLiteral("gallery_controls_%1_%2").arg(width).arg(dark ? "dark" : "light");
    shot(page.get(), name);

    int cards = 0;
    for (QWidget* card : page->findChildren<QWidget*>()) {
        if (!card->objectName().startsWith(QStringLiteral("gallery:"))) continue;
        ++cards;
        EXPECT_GE(card->width(), 300) << card->objectName().toStdString();
        EXPECT_LE(card->geometry().right(), width - 20) << card->objectName().toStdString();
    }
    EXPECT_EQ(cards, 5);

    // The calendar's chosen day is a brand circle.
    auto* day = page->findChild<ZCalendar*>(QStringLiteral("galleryCalendarDay"));
    ASSERT_NE(day, nullptr);
    EXPECT_EQ(pixel(day, day->centreOf(QDate(2026, 3, 9)) + QPoint(-12, 0)), c.brand);
    auto* range = page->findChild<ZCalendar*>(QStringLiteral("galleryCalendarRange"));
    EXPECT_EQ(pixel(range, range->centreOf(QDate(2026, 3, 7)) + QPoint(0, -14)), c.brandSoft);
    // Steppers: formatted values, and the buttons past their bounds off.
    EXPECT_EQ(page->findChild<ZStepper*>(QStringLiteral("galleryStepperSize"))->text(), QStringLiteral("120%"));
    EXPECT_EQ(page->findChild<ZStepper*>(QStringLiteral("galleryStepperGap"))->text(), QStringLiteral("2.0 mm"));
    EXPECT_FALSE(page->findChild<ZStepper*>(QStringLiteral("galleryStepperDots"))->canMore());
    auto* feed = page->findChild<ZStepper*>(QStringLiteral("galleryStepperFeed"));
    EXPECT_TRUE(feed->face().muted);
    EXPECT_FALSE(feed->canLess());
    // The quantity styles: the bill's with its unit, the tile's minus a delete mark at 1,
    // the bounded one's plus off at its most.
    EXPECT_EQ(page->findChild<ZStepper*>(QStringLiteral("galleryStepperBill"))->text(), QStringLiteral("1.50kg"));
    EXPECT_TRUE(page->findChild<ZStepper*>(QStringLiteral("galleryStepperTile"))->face().removes);
    EXPECT_FALSE(page->findChild<ZStepper*>(QStringLiteral("galleryStepperBounded"))->canMore());
    // The slider's bubble reads its value; a stored 130 sits at the end.
    auto* slider = page->findChild<ZSlider*>(QStringLiteral("gallerySlider"));
    EXPECT_EQ(slider->bubbleText(), QStringLiteral("75%"));
    EXPECT_EQ(pixel(slider, QPoint(slider->pointOf(75).x() - 18, 13)), c.brand);  // the bubble beside its text
    auto* outside = page->findChild<ZSlider*>(QStringLiteral("gallerySliderOutside"));
    EXPECT_EQ(outside->pointOf(outside->value()), outside->pointOf(100));
    // Six parts in the reorder list, each with its named handle.
    auto* list = page->findChild<ZReorderList*>(QStringLiteral("galleryReorder"));
    EXPECT_EQ(list->keys().size(), 6);
    EXPECT_EQ(list->handle(QStringLiteral("GSTIN"))->accessibleText(), QStringLiteral("Drag GSTIN"));
    for (const QString& key : list->keys()) EXPECT_TRUE(list->handle(key)->isVisible()) << key.toStdString();
    // The grip is drawn: faint ink in the handle's middle.
    const QImage grip = list->handle(QStringLiteral("GSTIN"))->grab().toImage();
    int ink = 0;
    for (int y = 0; y < grip.height(); ++y)
        for (int x = 0; x < grip.width(); ++x) {
            const QColor p = grip.pixelColor(x, y);
            ink += std::abs(p.red() - c.textFaint.red()) + std::abs(p.green() - c.textFaint.green()) +
                       std::abs(p.blue() - c.textFaint.blue()) < 30;
        }
    EXPECT_GT(ink, 20);
    // The drop-downs: 50-px boxes, the long category cut rather than spilling out.
    auto* category = page->findChild<ZDropdown*>(QStringLiteral("galleryDropdownCategory"));
    EXPECT_EQ(category->boxRect().height(), 50);
    EXPECT_LE(category->geometry().right(), category->parentWidget()->width());
    EXPECT_EQ(page->findChild<ZDropdown*>(QStringLiteral("galleryDropdownUnit"))->currentLabel(), QStringLiteral("kg"));
}

INSTANTIATE_TEST_SUITE_P(LightAndDark, GalleryControlsTest, ::testing::Combine(::testing::Bool(), ::testing::Values(420, 1400)),
                         [](const ::testing::TestParamInfo<GalleryControlsTest::ParamType>& info) {
                             return std::string(std::get<0>(info.param) ? "Dark" : "Light") +
                                    std::to_string(std::get<1>(info.param));
                         });
