/*
 * Checks the widgets that stand in for a screen's rows (error, empty and skeleton states), the
 * metric strip, and the view that switches between such states. The plain widgets are built in a
 * test window and asked for their geometry, text or pixels, with waits where a layout pass has to
 * run first. The async view is driven from end to end instead: a provider over a temporary shop
 * feeds it through the fixture's follow(), and a semaphore holds the database thread so that the
 * loading state can be seen before the read ends.
 */
#include "kit_support.h"
#include "data/db/executor.h"
#include "data/repositories/product_repository.h"
#include "providers/data_providers.h"
#include "support/await.h"
#include "support/temp_shop.h"
#include "ui/components/z_stat.h"
#include "ui/components/z_state.h"
#include "utils/user_error.h"

#include <QScrollArea>
#include <QSemaphore>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

class ZStateTest : public KitTest {};

TEST_F(ZStateTest, ErrorStateSaysWhatFailedOrTheDefault) {
    const ZErrorState plain;
    EXPECT_EQ(plain.title(), QStringLiteral("Could not load"));
    EXPECT_EQ(plain.message(), QStringLiteral("Check your connection and try again."));
    EXPECT_EQ(plain.tone(), ZTone::danger);
    EXPECT_FALSE(plain.actionButton());
    // A message given to the constructor takes the place of the default sentence.
    EXPECT_EQ(ZErrorState(QStringLiteral("The shop file is locked.")).message(), QStringLiteral("The shop file is locked."));
}

TEST_F(ZStateTest, EmptyStateScrollsInsideAShortArea) {
    auto w = window({400, 120});
    auto* l = new QVBoxLayout(w.get());
    l->setContentsMargins(0, 0, 0, 0);
    auto* empty = new ZEmptyState(ZIcon("receipt_long"), QStringLiteral("No bills yet"),
                                  QStringLiteral("Bills you save show up here."));
    empty->setAction(QStringLiteral("New sale"));
    l->addWidget(empty);
    // Runs the event loop so that the layout pass happens; before it the state does not yet have
    // the size the window leaves it.
    QTest::qWait(1);
    EXPECT_LE(empty->height(), 120);
    // The state is squeezed into the window while its panel keeps the larger height inside the
    // scroll area. The excess has to be reachable, hence a scroll bar maximum above 0.
    EXPECT_GT(empty->panel()->height(), 120);
    EXPECT_GT(empty->scrollArea()->verticalScrollBar()->maximum(), 0);
    shot(w.get(), QStringLiteral("empty_state_120"));
}

TEST_F(ZStateTest, EmptyStateShowsWholeWhereThereIsRoom) {
    // Under a heading in a page that scrolls by itself, the state takes the height it needs.
    for (const int width : {420, 260}) {
        auto w = window({width, 900});
        auto* l = new QVBoxLayout(w.get());
        l->addWidget(new QWidget);
        auto* empty = new ZEmptyState(ZIcon("ondemand_video"), QStringLiteral("Videos are on their way"),
                                      QStringLiteral("Short how-to videos will show here. Until then, ask us on "
                                                     "WhatsApp — we will guide you."));
        l->addWidget(empty);
        // The stretch takes the spare part of the 900 pixels, so the state is held to the height
        // it asks for itself.
        l->addStretch(1);
        // The wrapped height is known once the first layout pass has given it its width.
        EXPECT_TRUE(QTest::qWaitFor([&] { return empty->scrollArea()->verticalScrollBar()->maximum() == 0; }, kHungWaitMs))
            << width << " " << empty->width() << " " << empty->height() << " " << empty->panel()->height();
        EXPECT_GE(empty->height(), empty->panel()->sizeHint().height()) << width;
    }
}

TEST_F(ZStateTest, EmptyStateHaloFollowsTheThemeOnceKept) {
    // The halo is drawn once and kept: after a theme change it shows what a fresh state
    // draws in the new theme, and drawing it again changes nothing.
    auto w = window({320, 640});
    auto* l = new QVBoxLayout(w.get());
    const auto halo = [&] {
        auto* empty = new ZEmptyState(ZIcon("search"), QStringLiteral("Nothing matches \"zz\""));
        l->addWidget(empty);
        QTest::qWait(1);
        // The halo is recognised by its size alone: the first child of 88 by 88 in the panel. If
        // the halo's size changes, this number has to follow.
        for (QWidget* child : empty->panel()->findChildren<QWidget*>())
            if (child->size() == QSize(88, 88)) return child;
        ADD_FAILURE() << "no halo";
        // ADD_FAILURE does not leave the lambda, so a widget is still returned for the callers to
        // draw. The cast makes both returns a QWidget*, as the deduced return type requires.
        return static_cast<QWidget*>(empty);
    };
    const auto drawn = [](QWidget* widget) {  // the halo alone, on nothing
        QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // DrawChildren without DrawWindowBackground leaves the ground transparent, so a theme's
        // background colour cannot make two pictures differ.
        widget->render(&image, {}, {}, QWidget::DrawChildren);
        return image;
    };
    QWidget* kept = halo();
    const QImage light = drawn(kept);
    EXPECT_EQ(drawn(kept), light);
    ZTheme::instance()->apply(ZColors::tealDark(), false);
    const QImage dark = drawn(kept);
    EXPECT_NE(dark, light);
    // halo() adds a second state to the same layout, built after the theme change, as the
    // reference for the kept one.
    EXPECT_EQ(dark, drawn(halo()));
    ZTheme::instance()->apply(ZColors::tealLight(), false);
    // Back in the light theme the first picture must return, which fails if the dark one stays in
    // place.
    EXPECT_EQ(drawn(kept), light);
}

TEST_F(ZStateTest, SkeletonHoldsStillWithAnimationsOff) {
    auto w = window({300, 60});
    auto* s = new ZSkeleton(200.0, 20, 6, w.get());
    s->show();
    EXPECT_FALSE(s->isRunning());
    // At rest the value stands at the middle, which gives a fixed picture to measure.
    EXPECT_EQ(s->value(), 0.5);
    // The brightest point lies three quarters of the way across.
    const QImage img = s->grab().toImage();
    // The strict comparison keeps the leftmost of equally bright columns.
    int brightest = 0;
    for (int x = 0; x < img.width(); ++x)
        if (img.pixelColor(x, 10).lightness() > img.pixelColor(brightest, 10).lightness()) brightest = x;
    // Measured as a share of the image, so the grab may be in device pixels. For a width of 200
    // the peak is expected at column 150, give or take 6.
    EXPECT_NEAR(brightest / double(img.width()), 0.75, 0.03);

    // False means that animations are not off. The second skeleton is created after this, so it
    // starts under the new setting.
    SystemAppearance::setAnimationsOffOverride(false);
    auto* moving = new ZSkeleton(std::nullopt, 20, 6, w.get());
    moving->show();
    EXPECT_TRUE(moving->isRunning());
}

TEST_F(ZStateTest, MetricStripSeparatesItemsOnly) {
    auto w = window({400, 80});
    auto* one = new ZMetricStrip({{QStringLiteral("Bills"), QStringLiteral("12"), 12}}, false, w.get());
    one->setGeometry(0, 0, 300, one->height());
    EXPECT_TRUE(one->separators().isEmpty());
    // A lone item gets the whole width, without side space, since it has no separator to keep away
    // from.
    EXPECT_EQ(one->itemRects(), (QList<QRectF>{QRectF(0, 0, 300, one->height())}));
    auto* two = new ZMetricStrip({{QStringLiteral("Cash"), QStringLiteral("₹1"), 1}, {QStringLiteral("UPI"), QStringLiteral("₹2"), 2}},
                                 false, w.get());
    two->setGeometry(0, 40, 300, two->height());
    // Two items share 300 pixels, so the separator stands at 150 and the items end and begin
    // sideSpace away from it on either side.
    EXPECT_EQ(two->separators(), (QList<double>{150}));
    EXPECT_EQ(two->itemRects()[0].right(), 150 - ZMetricStrip::sideSpace);
    EXPECT_EQ(two->itemRects()[1].left(), 150 + ZMetricStrip::sideSpace);
}

// A screen's list over the real product pages: skeleton while the page loads, then rows,
// the empty state for none and the error state when the read fails.
class ZAsyncViewTest : public KitTest {
protected:
    void follow(ZAsyncView* view) {
        // The subscription is kept in the fixture so that it outlives this call.
        m_sub = shop.container().watch(view, productPageProvider, PageKey<ProductQuery>{0, {}},
                                       [view](const AsyncValue<QList<Product>>& v) {
                                           // The predicate tells the view when loaded data counts
                                           // as empty; it decides between the rows and the empty
                                           // state.
                                           view->follow(v, [](const QList<Product>& rows) { return rows.isEmpty(); });
                                       });
    }
    // Members are destroyed in reverse order, so m_sub goes while the shop and its container still
    // exist. Keep this order.
    TempShop shop;
    ProviderSubscription m_sub;
};

TEST_F(ZAsyncViewTest, GoesFromSkeletonToRowsOrToTheError) {
    shop.sync([](Executor& ex) {
        ex.execute("INSERT INTO products (name, price, created_at, updated_at) VALUES ('Tea', 10, 'x', 'x')");
    });
    auto w = window({500, 400});
    auto* l = new QVBoxLayout(w.get());
    auto* view = new ZAsyncView(new QWidget);
    l->addWidget(view);
    view->show();
    QList<ZAsyncView::State> seen;
    QObject::connect(view, &ZAsyncView::stateChanged, view, [&seen](ZAsyncView::State s) { seen << s; });
    // The database thread waits until the skeleton has been seen: a read finished before
    // the watch attaches lands at once.
    auto gate = std::make_shared<QSemaphore>();
    // The job shares ownership of the semaphore, so it stays valid however long the job runs. The
    // checks before release() are EXPECTs, not ASSERTs: a failure there must not return early and
    // leave the database thread blocked.
    shop.db().run([gate](Executor&) { gate->acquire(); });
    follow(view);
    EXPECT_EQ(view->state(), ZAsyncView::State::loading);
    EXPECT_TRUE(view->skeleton()->isVisible());
    shot(w.get(), QStringLiteral("async_view_loading"));
    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([view] { return view->state() != ZAsyncView::State::loading; }, kHungWaitMs));
    EXPECT_EQ(view->state(), ZAsyncView::State::content);

    // A failing read replaces the rows with the error and its sentence.
    shop.container().overrideCompute(productPageProvider, [](ProviderRef&, const PageKey<ProductQuery>&) -> QFuture<QList<Product>> {
        // The lambda has nothing but a throw, so its return type has to be written out; it would
        // be deduced as void otherwise.
        throw UserError(QStringLiteral("The shop file could not be read."));
    });
    ASSERT_TRUE(QTest::qWaitFor([view] { return view->state() == ZAsyncView::State::error; }, kHungWaitMs));
    ASSERT_TRUE(view->errorState());
    EXPECT_EQ(view->errorState()->message(), QStringLiteral("The shop file could not be read."));
    EXPECT_TRUE(view->errorState()->isVisible());
    // Loading is not in the list: following the provider announced no change to it, and the view
    // went from rows to error without passing through it again.
    EXPECT_EQ(seen, (QList<ZAsyncView::State>{ZAsyncView::State::content, ZAsyncView::State::error}));
    shot(w.get(), QStringLiteral("async_view_error"));
}

TEST_F(ZAsyncViewTest, NoRowsShowTheEmptyState) {
    auto w = window({500, 400});
    auto* view = new ZAsyncView(new QWidget, w.get());
    // Set before follow(), so the state is in place when the empty result arrives. No gate is
    // needed here, as just the final state is checked.
    view->setEmptyState(new ZEmptyState(ZIcon("inventory_2"), QStringLiteral("No products yet")));
    follow(view);
    ASSERT_TRUE(QTest::qWaitFor([view] { return view->state() == ZAsyncView::State::empty; }, kHungWaitMs));
    EXPECT_EQ(view->emptyState()->title(), QStringLiteral("No products yet"));
}

}  // namespace
