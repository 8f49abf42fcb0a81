/*
 * Draws tiles, amount trails and ripples into images and checks their pixels, along with size
 * hints and clicks. The tile and trail tests run through a table of cases: a widget is built in a
 * host window, sized, shown, grabbed through drawn(), searched with inkIn() or painted() inside
 * fixed rectangles, and deleted before the next case. Those rectangles are in widget coordinates
 * and follow the widgets' layout, so a change of spacing there means changing them here. The
 * ripple test compares whole images instead, across theme changes.
 */
#include "kit_support.h"
#include "ui/components/z_amount_trail.h"
#include "ui/components/z_card.h"
#include "ui/components/z_decor.h"
#include "ui/components/z_tiles.h"
#include "utils/z_format.h"

#include <QTest>

namespace {

// Some pixel of `area` is within `slack` of `colour` on each channel.
bool inkIn(const QImage& image, const QRect& area, const QColor& colour, int slack = 24) {
    // QRect's bottom() and right() are the last row and column inside it, hence the <=. QRect(14,
    // 38, 60, 31) covers columns 14 to 73 and rows 38 to 68.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor px = image.pixelColor(x, y);
            if (std::abs(px.red() - colour.red()) <= slack && std::abs(px.green() - colour.green()) <= slack &&
                std::abs(px.blue() - colour.blue()) <= slack)
                return true;
        }
    return false;
}

// Some pixel of `area` differs from `ground`'s (a point of the widget's background).
bool painted(const QImage& image, const QRect& area, QPoint ground) {
    // The comparison is exact, so the ground point has to lie on bare background; a single blended
    // edge pixel counts as painted.
    const QColor back = image.pixelColor(ground);
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y) != back) return true;
    return false;
}

// A grab may come in device pixels; scaling it to the widget's size lets the tests use widget
// coordinates on a high-density screen too.
QImage drawn(QWidget* w) { return w->grab().toImage().scaled(w->size()); }

class TilesTest : public KitTest {};

TEST_F(TilesTest, AFloorTileDrawsItsNumberAmountAndCaptionOnTheCardOfItsState) {
    const ZColors& c = ZTheme::colors();
    EXPECT_EQ(ZFloorTile::heightFor(), 123);
    EXPECT_GT(ZFloorTile::heightFor(1.3), ZFloorTile::heightFor());
    const QColor muted = ZTheme::text().caption().color;
    const struct {
        const char* name;
        bool busy;
        bool marked;
        int tint;       // the card away from the texts: plain (0), the brand's tint (1), the warning's (-1)
        QColor number;  // the number's ink
    } cases[] = {
        {"free", false, false, 0, muted},
        {"busy", true, false, 1, c.text},
        {"kot", true, true, -1, c.text},
    };
    auto host = window({300, 200});
    for (const auto& k : cases) {
        auto* tile = new ZFloorTile(host.get());
        ZFloorTile::Look look;
        look.icon = ZIcon("table_restaurant");
        look.number = QStringLiteral("12");
        look.amount = QStringLiteral("₹240.00");
        look.caption = QStringLiteral("KOT to send");
        look.busy = k.busy;
        look.marked = k.marked;
        look.captionWarns = k.marked;
        tile->setLook(look);
        EXPECT_EQ(tile->sizeHint(), QSize(96, 123)) << k.name;
        // Wider than the hint of 96, which leaves bare card to the right of the texts for the fill
        // sample.
        tile->setGeometry(10, 10, 120, tile->sizeHint().height());
        tile->show();
        const QImage image = drawn(tile);
        // Column 112 lies beyond the text rectangles, which end at column 103, so this reads the
        // card and not ink.
        const QColor fill = image.pixelColor(112, 62);
        if (k.tint == 0) EXPECT_EQ(fill, ZCard::look(ZCardTone::plain, c, c.brand).fill.color()) << k.name;
        // The sign of tint turns the comparison round. With 1, blue must exceed red by more than
        // 0.02; with -1, red must exceed blue by as much. Red 0.90 and blue 0.95 pass as the
        // brand's tint and fail as the warning's.
        if (k.tint != 0) EXPECT_GT(k.tint * (fill.blueF() - fill.redF()), 0.02) << k.name;
        // The three text bands meet without overlapping: rows 38 to 68, 69 to 85 and 86 to 101.
        // Ink found in one is therefore not counted for its neighbour.
        EXPECT_TRUE(inkIn(image, QRect(14, 38, 60, 31), k.number)) << k.name;                      // the number
        // The amount is set in the free case as well, yet its ink must be missing there.
        EXPECT_EQ(inkIn(image, QRect(14, 69, 90, 17), c.text), k.busy) << k.name;                  // the amount
        EXPECT_EQ(inkIn(image, QRect(14, 86, 90, 16), c.warningDark, 12), k.marked) << k.name;     // the caption
        EXPECT_EQ(inkIn(image, QRect(41, 15, 4, 4), c.warning, 12), k.marked) << k.name;           // the dot
        delete tile;
    }
}

TEST_F(TilesTest, AToolTileDrawsItsIconLabelAndBadgeAndRunsItsActionUnlessBusy) {
    const ZColors& c = ZTheme::colors();
    auto host = window({300, 200});
    int runs = 0;
    const struct {
        const char* name;
        bool compact;
        QString badge;
        bool busy;
        int square;
    } cases[] = {
        {"plain", false, {}, false, 46},
        {"compact with a badge", true, QStringLiteral("3"), false, 38},
        {"busy", false, {}, true, 46},
    };
    for (const auto& k : cases) {
        auto* tile = new ZToolTile(ZTool(QStringLiteral("Bills"), ZIcon("receipt_long"), ZTone::brand, [&] { ++runs; }, k.badge, k.busy),
                                   k.compact, host.get());
        // The label gets 76 of the 84 pixels, 4 less on either side. The height adds up from the
        // top: 8, the square, 8, the label, 8, so 70 plus the label for a square of 46 and 62 plus
        // the label for 38.
        const double label = ZTheme::text().label().heightFor(QStringLiteral("Bills"), 76, 2);
        EXPECT_EQ(tile->sizeHint(), QSize(84, int(std::ceil(8 + k.square + 8 + label + 8)))) << k.name;
        tile->setGeometry(0, 0, 84, tile->sizeHint().height());
        tile->show();
        const QImage image = drawn(tile);
        // The square is centred: it starts at 19 when 46 wide and at 23 when 38 wide.
        const int left = (84 - k.square) / 2;
        EXPECT_TRUE(inkIn(image, QRect(4, 8 + k.square + 8, 76, int(label)), ZTheme::text().label().color)) << k.name;
        // Looks at rows 2 to 6, above the square, which starts at row 8, and just right of its
        // edge: columns 61 to 68 in the compact case. The ground point is taken from the same
        // height at the square's left edge.
        EXPECT_EQ(painted(image, QRect(left + k.square, 2, 8, 5), {left, 3}), !k.badge.isEmpty()) << k.name;  // the badge
        EXPECT_EQ(inkIn(image, QRect(left, 8, k.square, k.square), c.brand, 30), true) << k.name;  // icon or spinner
        // The counter runs on through the cases, so the difference is what this click added.
        const int before = runs;
        QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
        EXPECT_EQ(runs - before, k.busy ? 0 : 1) << k.name;
        delete tile;
    }
}

TEST_F(TilesTest, AnAmountTrailDrawsItsAmountInItsColourOverItsPill) {
    const ZColors& c = ZTheme::colors();
    const ZPill::Look owe{QStringLiteral("Owe ₹3,350"), ZTone::warning, {}, false, true};
    const struct {
        const char* name;
        // The second value points to a member of ZColors, not to a colour; null leaves the choice
        // to the widget, which uses the text colour, or the muted one when the flag after it is
        // set.
        ZAmountTrail::Look look;
        QColor ink;
    } cases[] = {
        {"plain", {ZFormat::money(4350), nullptr, false, owe}, c.text},
        {"cancelled", {ZFormat::money(190), nullptr, true, std::nullopt}, c.textMuted},
        {"coloured", {QStringLiteral("+₹4,350.00"), &ZColors::danger, false, std::nullopt}, c.danger},
    };
    auto host = window({300, 200});
    for (const auto& k : cases) {
        auto* trail = new ZAmountTrail(k.look, host.get());
        // Without a pill the height is 22 + 4 = 26.
        const double pill = k.look.pill ? ZPill::sizeOf(*k.look.pill).height() : 0;
        EXPECT_EQ(trail->sizeHint(), QSize(int(ZAmountTrail::widthOf(k.look, c)), int(22 + 4 + pill))) << k.name;
        EXPECT_GE(trail->sizeHint().width(), ZAmountTrail::amountStyle(ZTextStyles(c), c, k.look).width(k.look.amount)) << k.name;
        trail->setGeometry(0, 0, trail->sizeHint().width(), trail->sizeHint().height());
        trail->show();
        const QImage image = drawn(trail);
        EXPECT_TRUE(inkIn(image, QRect(0, 0, image.width(), 22), k.ink, 12)) << k.name;
        // Without a pill the image has 26 rows, so the rectangle gets height -1 and its bottom,
        // 25, lies above its top, 27. The loop in painted() then does not run and the result is
        // false, as expected.
        EXPECT_EQ(painted(image, QRect(0, 27, image.width(), image.height() - 27), {0, 0}), k.look.pill.has_value()) << k.name;
        delete trail;
    }
    EXPECT_EQ(ZAmountTrail::widthOf({}, c), 0);
}

}  // namespace

// The rings come from a picture kept by look: the pixels of rings painted straight, in the
// accent of the theme on show, after a change of theme too.
TEST_F(TilesTest, ARippleDrawsTheRingsPaintedStraightInTheThemesAccent) {
    auto host = window({200, 200});
    auto* ripple = new ZRipple(110, 4, 0.5, host.get());
    ripple->resize(ripple->sizeHint());
    // With equal accents a picture left over from the other theme would pass unnoticed.
    ASSERT_NE(ZColors::tealLight().accent, ZColors::tealDark().accent);
    // Light comes twice, so the last pass also covers returning to a look that was drawn before.
    for (const bool dark : {false, true, false}) {
        ZTheme::instance()->apply(dark ? ZColors::tealDark() : ZColors::tealLight(), false);
        QImage straight(ripple->size(), QImage::Format_ARGB32_Premultiplied);
        straight.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the image is compared.
            QPainter p(&straight);
            ZRipple::paint(p, QRectF(0, 0, 110, 110), ZTheme::colors().accent, 4, 0.5);
        }
        QImage got(ripple->size(), QImage::Format_ARGB32_Premultiplied);
        got.fill(Qt::transparent);
        // Empty render flags leave out the background and children, so just the ripple's own
        // painting lands on the transparent image, in the same format as the reference.
        ripple->render(&got, QPoint(), QRegion(), QWidget::RenderFlags());
        EXPECT_EQ(got, straight) << (dark ? "dark" : "light");
    }
}
