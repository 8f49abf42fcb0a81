/*
 * Runs the kit's motion widgets in shown windows and checks their start, their end and that they
 * stop. The fixture forces animations on before each test, and the motion-off case flips that
 * before it creates any widget. Tests that need something to happen poll for it up to kHungWaitMs,
 * so a slow machine does not fail them, while short fixed waits give an unwanted run the chance to
 * show itself. The pure timing functions are checked directly, without waiting.
 */
#include "platform/system_appearance.h"
#include "support/await.h"
#include "support/screenshots.h"
#include "ui/motion/z_motion_widgets.h"
#include "utils/futures.h"

#include <QElapsedTimer>
#include <algorithm>
#include <QGraphicsEffect>
#include <QLabel>
#include <QPointer>
#include <QStackedLayout>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

class MotionTest : public ::testing::Test {
protected:
    // False means "not off", so the tests animate whatever the system setting says. The override
    // outlives a single test, which is why the tear-down clears it.
    void SetUp() override { SystemAppearance::setAnimationsOffOverride(false); }
    void TearDown() override { SystemAppearance::setAnimationsOffOverride(std::nullopt); }
    static void motionOff() { SystemAppearance::setAnimationsOffOverride(true); }
};

QLabel* card(const QString& text) {
    auto* l = new QLabel(text);
    l->setMinimumHeight(40);
    return l;
}

QWidget* spacer() {
    auto* s = new QWidget;
    s->setFixedHeight(12);
    return s;
}

// A shown window holding `w`.
std::unique_ptr<QWidget> window(QWidget* w, QSize size = {320, 240}) {
    // Adding `w` to the layout makes it a child of the window, so the returned pointer owns it and
    // resetting that pointer deletes both.
    auto win = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(win.get());
    layout->addWidget(w);
    win->resize(size);
    win->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(win.get()));
    return win;
}

// Two pages in a shown window, the top one current, as a navigator holds them.
struct RouteStack {
    // A stacked layout makes the first widget added its current one, so `top` has to be made
    // current explicitly. The layout parents both pages to `stack`, which `win` then owns.
    explicit RouteStack(const char* topText) : stack(new QWidget), below(card("Below")), top(card(topText)) {
        auto* layout = new QStackedLayout(stack);
        layout->addWidget(below);
        layout->addWidget(top);
        win = window(stack);
        layout->setCurrentWidget(top);
    }
    // Plain pointers that are valid only while `win` is alive.
    QWidget* stack;
    QLabel* below;
    QLabel* top;
    std::unique_ptr<QWidget> win;
};

}  // namespace

TEST_F(MotionTest, EverythingShowsItsEndStateWhenMotionIsOff) {
    motionOff();

    auto container = std::make_unique<QWidget>();
    container->resize(300, 200);
    auto* below = new QWidget(container.get());
    auto* top = new QWidget(container.get());
    bool done = false;
    // With motion off there is no overlay to return, and the callback has already run by the time
    // the call comes back.
    EXPECT_EQ(ZRoute::animate(top, below, ZRoute::Direction::push, [&] { done = true; }), nullptr);
    EXPECT_TRUE(done);
    EXPECT_TRUE(container->findChildren<ZRoute*>().isEmpty());

    auto* entrance = new ZEntrance(card("Sales"), 3);
    auto* counter = new ZCountUp;
    auto* host = new QWidget;
    auto* layout = new QVBoxLayout(host);
    layout->addWidget(entrance);
    layout->addWidget(counter);
    auto* sheen = new ZAmbientSheen(Qt::white, 0.5, host);
    auto win = window(host);
    // Read without any wait: with motion on, index 3 would still hold the card back for 3 * 55 =
    // 165 ms.
    EXPECT_EQ(entrance->value(), 1);
    EXPECT_EQ(entrance->graphicsEffect(), nullptr);
    EXPECT_EQ(entrance->child()->y(), 0);

    counter->setValue(12);
    // The second value is the one that would count up with motion on, so it is the one that shows
    // the jump.
    counter->setValue(15);
    EXPECT_FALSE(counter->isRunning());
    EXPECT_EQ(counter->text(), QStringLiteral("15"));

    // Gives the sheen time to start a sweep if it were going to.
    QTest::qWait(50);
    EXPECT_FALSE(sheen->isRunning());
    EXPECT_EQ(sheen->sweeps(), 0);
    EXPECT_FALSE(entrance->isRunning());
}

TEST_F(MotionTest, StaggeredListIndexesCardsAndSkipsSpacers) {
    QList<QWidget*> views{card("a"), spacer(), card("b"), spacer(), card("c")};
    const QList<QWidget*> out = zStaggered(views);
    ASSERT_EQ(out.size(), 5);
    QList<int> delays;
    // The cards sit at the even places, so i / 2 gives the indexes 0, 1, 2: spacers use up no
    // index and leave no gap in the delays.
    for (int i : {0, 2, 4}) {
        auto* e = qobject_cast<ZEntrance*>(out[i]);
        ASSERT_NE(e, nullptr) << i;
        EXPECT_EQ(e->child(), views[i]);
        EXPECT_EQ(e->index(), i / 2);
        EXPECT_EQ(e->rise(), ZEntrance::listRise);
        delays << ZEntrance::delayFor(e->index());
    }
    EXPECT_EQ(delays, (QList<int>{0, 55, 110}));
    EXPECT_EQ(out[1], views[1]);
    EXPECT_EQ(out[3], views[3]);
    // The delay grows by 55 ms per index up to 8 * 55 = 440 and then stays there, so late cards in
    // a long list do not wait ever longer.
    EXPECT_EQ(ZEntrance::delayFor(8), 440);
    EXPECT_EQ(ZEntrance::delayFor(20), 440);
    // Nothing here was put in a window, so the test has to free it. Only `out` is deleted: the
    // spacers are in both lists and would otherwise be freed twice.
    qDeleteAll(out);
}

TEST_F(MotionTest, EntranceFadesAndRisesIntoPlaceOnce) {
    auto* entrance = new ZEntrance(card("Today"), 1, ZEntrance::pageRise);
    auto win = window(entrance);
    // Before the delay ends the child waits, invisible and lowered.
    EXPECT_EQ(entrance->value(), 0);
    // At value 0 the child sits the full page rise below its place.
    EXPECT_EQ(entrance->child()->y(), 18);
    ASSERT_NE(entrance->graphicsEffect(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return entrance->value() >= 1; }, kHungWaitMs));
    EXPECT_EQ(entrance->child()->y(), 0);
    // The effect is there only while the entrance needs it and is gone at the end.
    EXPECT_EQ(entrance->graphicsEffect(), nullptr);
    // Shown again: no replay.
    win->hide();
    win->show();
    QTest::qWait(30);
    EXPECT_FALSE(entrance->isRunning());
    EXPECT_EQ(entrance->value(), 1);
}

TEST_F(MotionTest, EntranceClosedBeforeItsDelayStartsNothing) {
    // Index 8 has the longest delay, 440 ms, which leaves plenty of time to hide the window before
    // it ends.
    auto* hidden = new ZEntrance(card("x"), 8);
    auto win = window(hidden);
    win->hide();
    // The delay's timer may fire late on a loaded machine: wait for it, not for a fixed time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return hidden->value() == 1; }, kHungWaitMs));  // in place whenever shown again
    EXPECT_FALSE(hidden->isRunning());

    // The QPointer turns null when the window deletes the entrance, so the check at the end does
    // not touch freed memory.
    QPointer<ZEntrance> gone = new ZEntrance(card("y"), 2);
    auto win2 = window(gone);
    win2.reset();  // the page closes inside the delay
    QTest::qWait(ZEntrance::delayFor(2) + 30);  // its timer would have fired by now: nothing crashes
    EXPECT_TRUE(gone.isNull());
}

TEST_F(MotionTest, CountUpCountsWholeNumbersInWholeSteps) {
    auto* counter = new ZCountUp;
    counter->setDurationMs(500);
    auto win = window(counter);
    QStringList seen;
    // Connected before the first value is set, so the list also holds the text that is shown at
    // once.
    QObject::connect(counter, &ZCountUp::textChanged, [&](const QString& t) { seen << t; });
    counter->setValue(12);
    EXPECT_EQ(counter->text(), QStringLiteral("12"));  // first value: at once
    counter->setValue(15);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !counter->isRunning(); }, kHungWaitMs));
    EXPECT_EQ(seen.first(), QStringLiteral("12"));
    EXPECT_EQ(seen.last(), QStringLiteral("15"));
    for (const QString& t : seen) EXPECT_TRUE(QStringList({"12", "13", "14", "15"}).contains(t)) << t.toStdString();

    // Amounts count through intermediate values with their decimals.
    seen.clear();
    counter->setFormat([](double v) { return QStringLiteral("₹%1").arg(v, 0, 'f', 2); });
    counter->setValue(1200.50);
    counter->setValue(1800.75);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !counter->isRunning(); }, kHungWaitMs));
    EXPECT_EQ(counter->text(), QStringLiteral("₹1800.75"));
    // Looks for a text strictly between the two amounts that has paise: ₹1500.63 would count,
    // ₹1500.00 would not. Without one, the decimals would have appeared only at the ends.
    const bool fractional = std::any_of(seen.begin(), seen.end(), [](const QString& t) {
        return t != QStringLiteral("₹1200.50") && t != QStringLiteral("₹1800.75") && !t.endsWith(QStringLiteral(".00"));
    });
    EXPECT_TRUE(fractional) << seen.join(' ').toStdString();
}

TEST_F(MotionTest, SheenSweepsThreeTimesAndRests) {
    auto* host = new QWidget;
    host->setMinimumSize(200, 100);
    auto* sheen = new ZAmbientSheen(Qt::white, 0.4, host);
    // Three cycles of 60 ms take about 180 ms, and the 200 ms wait further down is long enough for
    // a fourth to show.
    sheen->setCycleMs(60);
    auto win = window(host);
    EXPECT_TRUE(sheen->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(sheen->geometry(), host->rect());
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheen->sweeps() == 3; }, kHungWaitMs));
    QTest::qWait(200);
    EXPECT_EQ(sheen->sweeps(), 3);
    EXPECT_FALSE(sheen->isRunning());

    // The band crosses within the first 1/1.9 of a cycle and waits off the right edge.
    EXPECT_NEAR(ZAmbientSheen::bandCentre(0), -1.4, 1e-9);
    // Half of the crossing, about 0.263 of a cycle, puts the band in the middle. It is across at
    // about 0.526 and stays at 1.4 for the rest.
    EXPECT_NEAR(ZAmbientSheen::bandCentre(0.5 / 1.9), 0, 1e-6);
    EXPECT_NEAR(ZAmbientSheen::bandCentre(1 / 1.9), 1.4, 1e-6);
    EXPECT_NEAR(ZAmbientSheen::bandCentre(1), 1.4, 1e-9);
}

TEST_F(MotionTest, RouteFramesAndOverlay) {
    using D = ZRoute::Direction;
    const ZRoute::Frame start = ZRoute::frameAt(0, D::push);
    EXPECT_DOUBLE_EQ(start.topOpacity, 0);
    EXPECT_DOUBLE_EQ(start.topShift, 26);
    EXPECT_DOUBLE_EQ(start.belowScale, 1);
    EXPECT_DOUBLE_EQ(start.belowOpacity, 1);
    const ZRoute::Frame end = ZRoute::frameAt(1, D::push);
    EXPECT_DOUBLE_EQ(end.topOpacity, 1);
    EXPECT_DOUBLE_EQ(end.topShift, 0);
    EXPECT_NEAR(end.belowScale, 0.965, 1e-9);
    EXPECT_NEAR(end.belowOpacity, 0.78, 1e-9);
    // Going back the top page leaves on the accelerate curve: slower at first.
    EXPECT_GT(ZRoute::frameAt(0.5, D::push).topOpacity, ZRoute::frameAt(0.5, D::pop).topOpacity);

    RouteStack pages("Top");
    QWidget* stack = pages.stack;
    QLabel* below = pages.below;
    QLabel* top = pages.top;
    bool done = false;
    QElapsedTimer clock;
    clock.start();
    QPointer<ZRoute> route = ZRoute::animate(top, below, D::push, [&] { done = true; });
    ASSERT_FALSE(route.isNull());
    EXPECT_EQ(route->parentWidget(), stack);
    EXPECT_EQ(route->geometry(), stack->rect());
    // Only for the picture: no check depends on how far the animation has come by now.
    QTest::qWait(60);
    stack->grab().save(screenshotPath(QStringLiteral("route_push_midway.png")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, kHungWaitMs));
    // The clock starts before the route does, and 20 ms are allowed for coarse timers.
    EXPECT_GE(clock.elapsed(), ZRoute::forwardMs - 20);
    // The overlay deletes itself, possibly after the callback has run, so its end is waited for
    // separately.
    EXPECT_TRUE(QTest::qWaitFor([&] { return route.isNull(); }, kHungWaitMs));
}

// A pushed page whose first content is still being read is pictured once it is in (the
// overlay shows the page below meanwhile), or after contentWaitMs when it never comes.
TEST_F(MotionTest, RoutePicturesAPushedPageOnceItsContentIsIn) {
    using D = ZRoute::Direction;
    RouteStack pages("Loading");
    QLabel* below = pages.below;
    QLabel* top = pages.top;

    for (const bool arrives : {true, false}) {
        SCOPED_TRACE(arrives ? "content arrives" : "content never arrives");
        auto content = startedPromise<void>();
        int prepared = 0;
        bool done = false;
        // The prepare callback counts its calls and returns true from the first one, so the
        // content future is all that can hold the route back.
        QPointer<ZRoute> route =
            ZRoute::animate(top, below, D::push, [&] { done = true; }, [&] { return ++prepared > 0; }, content->future());
        ASSERT_FALSE(route.isNull());
        ASSERT_TRUE(QTest::qWaitFor([&] { return prepared == 1; }, kHungWaitMs));
        if (arrives) {
            QCoreApplication::processEvents();
            EXPECT_FALSE(route->isPlaying());
            // The text changes before the promise finishes, so the new rows are in place when the
            // page is pictured.
            top->setText(QStringLiteral("Rows"));
            content->finish();
        }
        // The pointer is tested first because the overlay may delete itself while this polls. When
        // the content never comes, the promise stays open and the time limit alone starts the
        // play.
        EXPECT_TRUE(QTest::qWaitFor([&] { return route && route->isPlaying(); }, kHungWaitMs));
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, kHungWaitMs));
        EXPECT_EQ(prepared, 1);
    }
}
