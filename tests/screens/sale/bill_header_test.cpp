/*
 * Finds the title "Bill", the count "2 items" and the clear button inside the bill's side panel,
 * then measures how they line up. The button is compared with the title by widget geometry. The
 * two texts are compared by their pixels: the panel is grabbed as an image in the light and the
 * dark theme, and the lowest inked row of each text is taken as its baseline. This works because
 * neither text has a letter that hangs below the line.
 */
#include "sale_fixture.h"

#include "ui/components/z_button.h"

namespace {

// The lowest row of `box` (widget coordinates of `image`'s widget) holding ink: a pixel
// far from the background colour.
int inkBottom(const QImage& image, const QRect& box, const QColor& ground) {
    // The image may hold several pixels per widget unit, so the box is scaled up for the scan and
    // the row found is scaled back. At a ratio of 2, box row 19 is read at pixel row 38 and
    // returned as 19.
    const double dpr = image.devicePixelRatio();
    for (int y = int((box.bottom()) * dpr); y >= int(box.top() * dpr); --y)
        for (int x = int(box.left() * dpr); x <= int(box.right() * dpr); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The differences of the three channels are added up: 60 in each makes 180, which is
            // not yet ink.
            if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) + std::abs(c.blue() - ground.blue()) > 180)
                return int(y / dpr);
        }
    return -1;
}

}  // namespace

// The bill beside the products: "Bill" and its count stand on one baseline.
TEST_F(SaleScreenTest, BillHeaderTitleAndCountShareABaseline) {
    seedGrocery();
    open(1400, 900);
    ASSERT_TRUE(settled());
    cart().addOpenItem(QStringLiteral("Carry bag"), 5, 1);
    cart().addOpenItem(QStringLiteral("Sugar"), 46, 1);
    QCoreApplication::processEvents();
    QWidget* side = screen->findChild<QWidget*>(QStringLiteral("billSide"));
    ASSERT_NE(side, nullptr);
    ZText* title = nullptr;
    ZText* count = nullptr;
    for (ZText* t : side->findChildren<ZText*>()) {
        if (t->text() == QStringLiteral("Bill")) title = t;
        // The head's count, not the charge bar's at the foot.
        if (t->text() == QStringLiteral("2 items") && (!count || t->mapTo(side, QPoint()).y() < count->mapTo(side, QPoint()).y()))
            count = t;
    }
    ASSERT_NE(title, nullptr);
    ASSERT_NE(count, nullptr);
    // The clear button stands level with the title.
    ZIconButton* clear = nullptr;
    for (ZIconButton* b : side->findChildren<ZIconButton*>())
        if (b->toolTip() == QStringLiteral("Clear bill")) clear = b;
    ASSERT_NE(clear, nullptr);
    const auto middle = [&](QWidget* w) { return w->mapTo(side, QPoint(0, 0)).y() + w->height() / 2.0; };
    EXPECT_LE(std::abs(middle(clear) - middle(title)), 2.0);
    for (const bool dark : {false, true}) {
        ZTheme::instance()->apply(dark ? ZColors::tealDark() : ZColors::tealLight(), false);
        QCoreApplication::processEvents();
        const QImage image = side->grab().toImage();
        const QColor ground = ZTheme::colors().surface;
        const auto boxOf = [&](ZText* t) { return QRect(t->mapTo(side, QPoint(0, 0)), t->size()); };
        const int titleBase = inkBottom(image, boxOf(title), ground);
        const int countBase = inkBottom(image, boxOf(count), ground);
        // Without ink the result is -1. Two misses would agree with each other, so they must fail
        // here, before the comparison.
        ASSERT_GT(titleBase, 0);
        ASSERT_GT(countBase, 0);
        EXPECT_LE(std::abs(titleBase - countBase), 1) << "Bill ends at " << titleBase << ", the count at " << countBase;
    }
    ZTheme::instance()->apply(ZColors::tealLight(), false);
    shot(QStringLiteral("sale_bill_header_1400_light"));
}
