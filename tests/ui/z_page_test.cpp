#include "kit_support.h"
#include "support/await.h"
#include "support/screenshots.h"
#include "ui/components/z_button.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_text.h"
#include "ui/layout/z_navigator.h"
#include "ui/layout/z_page.h"
#include "ui/motion/z_motion_widgets.h"
#include "utils/futures.h"

#include <QLineEdit>
#include <QPointer>
#include <QPromise>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A fixed-size block standing for a field or a card.
QWidget* block(int height) {
    auto* w = new QWidget;
    w->setMinimumHeight(height);
    w->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return w;
}

ZPageSpec titled(const QString& title, QWidget* autofocus = nullptr) {
    ZPageSpec spec;
    spec.title = title;
    spec.autofocus = autofocus;
    return spec;
}

QWidget* spacer(int height) {
    auto* w = new QWidget;
    w->setFixedHeight(height);
    return w;
}

// A page in a window of `width` x 800: the page fills the window.
struct PageWindow {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    ZPage* page;
    PageWindow(int width, ZPageSpec spec, QWidget* body = nullptr) {
        window->resize(width, 800);
        auto* l = new QVBoxLayout(window.get());
        l->setContentsMargins(0, 0, 0, 0);
        page = new ZPage(body ? body : block(300), std::move(spec));
        l->addWidget(page);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
};

class PageTest : public KitTest {};

TEST_F(PageTest, AppBarOnlyWithATitleBackOrActions) {
    ZPageSpec none;
    none.back = false;
    EXPECT_EQ(PageWindow(800, none).page->appBar(), nullptr);

    // Back left to the navigator: no bar on the root page, a back button once pushed.
    ZNavigator nav(new ZPage(block(100)));
    nav.resize(800, 600);
    nav.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&nav));
    auto* root = qobject_cast<ZPage*>(nav.root());
    EXPECT_TRUE(!root->appBar() || root->appBar()->isHidden());
    auto* pushed = new ZPage(block(100));
    nav.push(pushed);
    ASSERT_TRUE(pushed->appBar());
    EXPECT_TRUE(pushed->appBar()->isVisible());
    EXPECT_TRUE(pushed->appBar()->backButton()->isVisible());
    EXPECT_EQ(pushed->appBar()->backButton()->toolTip(), "Back");

    auto* dialog = new ZPage(block(100), titled(QStringLiteral("New customer")));
    nav.push(dialog, {.fullscreenDialog = true});
    EXPECT_EQ(dialog->appBar()->backButton()->toolTip(), "Close");

    ZPageSpec actionsOnly;
    actionsOnly.back = false;
    actionsOnly.actions = {new ZIconButton(ZIcon("search"), QStringLiteral("Search"))};
    PageWindow withActions(800, actionsOnly);
    ASSERT_TRUE(withActions.page->appBar());
    EXPECT_FALSE(withActions.page->appBar()->backButton()->isVisible());
}

TEST_F(PageTest, CentringAndFloatingButtonRules) {
    struct Case {
        int window;
        double maxWidth;
        QRect column;    // content column in the page
        QRect bar;       // sticky bar box in its strip (x and width)
        int fabRight;    // right edge of the floating button
    };
    const double inf = ZPageRules::unlimited;
    const Case cases[] = {
        // Unlimited: full width everywhere, the standard floating-button spot.
        {800, inf, QRect(0, 0, 800, 0), QRect(0, 0, 800, 0), 800 - 16},
        {1400, inf, QRect(0, 0, 1400, 0), QRect(0, 0, 1400, 0), 1400 - 16},
        // Narrow: centred column; the bar is capped at 720 for wide pages.
        {1000, 720, QRect(140, 0, 720, 0), QRect(140, 0, 720, 0), 1000 - 140 - 16},
        {1000, 1040, QRect(0, 0, 1000, 0), QRect(140, 0, 720, 0), 1000 - 16},
        {600, 720, QRect(0, 0, 600, 0), QRect(0, 0, 600, 0), 600 - 16},
        // Desktop: a centred 1,080-px column for 720, 1,440 for 1,040, 16 px from the sides
        // at least; the bar at most 480 px at the column's right end, the button 16 px in.
        {1400, 720, QRect(160, 0, 1080, 0), QRect(160 + 1080 - 480, 0, 480, 0), 160 + 1080 - 16},
        {1600, 1040, QRect(80, 0, 1440, 0), QRect(80 + 1440 - 480, 0, 480, 0), 80 + 1440 - 16},
        {1200, 1040, QRect(16, 0, 1168, 0), QRect(16 + 1168 - 480, 0, 480, 0), 1200 - 16 - 16},
    };
    for (const Case& c : cases) {
        ZPageSpec spec;
        spec.maxWidth = c.maxWidth;
        spec.bottomBar = new ZButton(QStringLiteral("Save"));
        spec.floatingButton = new ZIconButton(ZIcon("add"), QStringLiteral("Add"));
        PageWindow w(c.window, spec);
        const QString at = QStringLiteral("%1 px, max %2").arg(c.window).arg(c.maxWidth);
        EXPECT_EQ(w.page->column()->x(), c.column.x()) << at.toStdString();
        EXPECT_EQ(w.page->column()->width(), c.column.width()) << at.toStdString();
        EXPECT_EQ(w.page->stickyBar()->x(), c.bar.x()) << at.toStdString();
        EXPECT_EQ(w.page->stickyBar()->width(), c.bar.width()) << at.toStdString();
        EXPECT_EQ(w.page->floatingButton()->geometry().right() + 1, c.fabRight) << at.toStdString();
        // The bar stays on the bottom edge; the button sits 16 px above it.
        const QWidget* strip = w.page->stickyBar()->parentWidget();
        EXPECT_EQ(strip->geometry().bottom() + 1, 800) << at.toStdString();
        EXPECT_EQ(w.page->floatingButton()->geometry().bottom() + 1, strip->y() - 16) << at.toStdString();
    }
}

TEST_F(PageTest, ResponsiveBoxes) {
    // Form rows: two fields side by side from 2 x 260 + 12 px.
    auto rowWindow = KitTest::window(QSize(800, 400));
    auto* row = new ZFormRow({block(56), block(56)}, rowWindow.get());
    row->show();
    for (const auto& [width, side] : {std::pair{532, true}, {531, false}}) {
        row->resize(width, row->heightForWidth(width));
        EXPECT_EQ(row->sideBySideAt(width), side) << width;
        const auto fields = row->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        EXPECT_EQ(fields[0]->y() == fields[1]->y(), side) << width;
        EXPECT_EQ(fields[1]->width(), side ? (width - 12) / 2 : width) << width;
        EXPECT_EQ(row->height(), side ? 56 : 56 + 12 + 56) << width;
    }

    // Sectioned column: weights 3, 1, 1, 3 put two sections left and two right on a
    // desktop window at least 820 px wide; otherwise one column.
    EXPECT_EQ(ZSectionedColumn::leftSections({3, 1, 1, 3}), 2);
    EXPECT_EQ(ZSectionedColumn::leftSections({1, 1}), 1);
    EXPECT_EQ(ZSectionedColumn::leftSections({5}), 1);
    EXPECT_EQ(ZSectionedColumn::leftSections({1, 1, 1, 1, 4}), 4);
    for (const auto& [windowWidth, columnWidth, split] :
         {std::tuple{1400, 1000, true}, {1400, 819, false}, {1000, 900, false}}) {
        auto window = KitTest::window(QSize(windowWidth, 900));
        QList<QWidget*> children{block(40)};  // the lead
        QList<QWidget*> headers;
        for (const int weight : {3, 1, 1, 3}) {
            auto* header = new ZSectionHeader(QStringLiteral("Section"));
            headers << header;
            children << header << spacer(12);
            for (int i = 1; i < weight; ++i) children << block(30);
        }
        auto* column = new ZSectionedColumn(children, window.get());
        column->setGeometry(0, 0, columnWidth, column->heightForWidth(columnWidth));
        column->show();
        EXPECT_EQ(column->splitAt(columnWidth), split) << windowWidth << " " << columnWidth;
        const int right = columnWidth - (columnWidth - 20) / 2;
        const QList<int> xs{headers[0]->x(), headers[1]->x(), headers[2]->x(), headers[3]->x()};
        EXPECT_EQ(xs, split ? QList<int>({0, 0, right, right}) : QList<int>({0, 0, 0, 0}));
        EXPECT_EQ(children[0]->width(), columnWidth);  // the lead spans both columns
        // The second section starts right under the first on the left.
        if (split) {
            EXPECT_EQ(headers[0]->y(), headers[2]->y());
        }
    }

    // Wrap grid: four tiles in three columns on a desktop window give 3 + 1 and two
    // empty cells; every cell of a row takes the tallest one's height.
    auto window = KitTest::window(QSize(1400, 900));
    QList<QWidget*> tiles{block(80), block(120), block(60), block(70)};
    auto* grid = new ZWrapGrid(tiles, window.get());
    grid->setGeometry(0, 0, 1300, grid->heightForWidth(1300));
    grid->show();
    EXPECT_EQ(grid->columnsAt(1300), 3);
    EXPECT_EQ(grid->emptyCells(), 2);
    EXPECT_EQ(tiles[0]->y(), tiles[2]->y());
    EXPECT_EQ(tiles[0]->height(), 120);
    EXPECT_EQ(tiles[3]->y(), 120 + 8);
    EXPECT_EQ(tiles[3]->x(), 0);
    EXPECT_EQ(grid->height(), 120 + 8 + 70);
    // A narrow window stacks them.
    window->resize(900, 900);
    EXPECT_EQ(grid->columnsAt(1300), 1);
}

TEST_F(PageTest, RefreshByKeysRunsOnce) {
    int runs = 0;
    std::shared_ptr<QPromise<void>> pending;
    ZPageSpec spec;
    spec.title = QStringLiteral("Bills");
    spec.scrollable = true;
    spec.onRefresh = [&] {
        ++runs;
        pending = startedPromise<void>();
        return pending->future();
    };
    PageWindow w(800, spec);
    w.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
    w.page->setFocus();
    QTest::keyClick(w.page, Qt::Key_F5);
    ASSERT_EQ(runs, 1);
    EXPECT_TRUE(w.page->isRefreshing());
    EXPECT_TRUE(w.page->refreshIndicator()->isVisible());
    // A refresh in progress is not started again, by key or by pulling.
    QTest::keyClick(w.page, Qt::Key_R, Qt::ControlModifier);
    EXPECT_FALSE(w.page->refresh());
    EXPECT_EQ(runs, 1);
    pending->finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.page->isRefreshing(); }, kHungWaitMs));
    EXPECT_FALSE(w.page->refreshIndicator()->isVisible());
    QTest::keyClick(w.page, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(runs, 2);
    pending->finish();

    // Pulling the body down 64 px from the top refreshes too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.page->isRefreshing(); }, kHungWaitMs));
    QWidget* viewport = w.page->scrollArea()->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(100, 20));
    QTest::mouseMove(viewport, QPoint(100, 60));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(runs, 3);
    pending->finish();
}

class NavigatorTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        opener = new ZButton(QStringLiteral("Open"));
        auto* body = new QWidget;
        auto* l = new QVBoxLayout(body);
        l->addWidget(new ZButton(QStringLiteral("First")));
        l->addWidget(opener);
        nav = std::make_unique<ZNavigator>(new ZPage(body, titled(QStringLiteral("Home"))));
        nav->resize(900, 700);
        nav->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(nav.get()));
        nav->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(nav.get()));
        opener->setFocus();
    }
    void TearDown() override {
        nav.reset();
        KitTest::TearDown();
    }

    std::unique_ptr<ZNavigator> nav;
    ZButton* opener = nullptr;
};

TEST_F(NavigatorTest, PopValueReachesThePushFuture) {
    QFuture<QVariant> result = nav->push(new ZPage(block(100), titled(QStringLiteral("Pick"))));
    EXPECT_FALSE(result.isFinished());
    EXPECT_TRUE(nav->canPop());
    EXPECT_TRUE(nav->pop(42));
    ASSERT_TRUE(result.isFinished());
    EXPECT_EQ(result.result().toInt(), 42);
    EXPECT_FALSE(nav->canPop());
    EXPECT_FALSE(nav->pop(1));  // the root stays

    // Closing the window completes every open future with nothing.
    QFuture<QVariant> a = nav->push(new ZPage(block(100)));
    QFuture<QVariant> b = nav->push(new ZPage(block(100)));
    nav.reset();
    ASSERT_TRUE(a.isFinished() && b.isFinished());
    EXPECT_FALSE(a.result().isValid());
    EXPECT_FALSE(b.result().isValid());
}

TEST_F(NavigatorTest, BackKeysAskThePageAndARefusingPageStays) {
    struct Way {
        const char* name;
        std::function<void(ZPage*)> go;
    };
    const Way ways[] = {
        {"Escape", [](ZPage* p) { QTest::keyClick(p, Qt::Key_Escape); }},
        {"Alt+Left", [](ZPage* p) { QTest::keyClick(p, Qt::Key_Left, Qt::AltModifier); }},
        {"back button", [](ZPage* p) { QTest::mouseClick(p->appBar()->backButton(), Qt::LeftButton); }},
    };
    for (const Way& way : ways) {
        bool allow = false;
        int asked = 0;
        ZPageSpec spec;
        spec.title = QStringLiteral("Edit product");
        spec.mayPop = [&] {
            ++asked;
            return readyFuture(allow);
        };
        auto* page = new ZPage(block(100), spec);
        QFuture<QVariant> result = nav->push(page);
        way.go(page);
        QCoreApplication::processEvents();
        EXPECT_EQ(asked, 1) << way.name;
        EXPECT_EQ(nav->top(), page) << way.name;
        EXPECT_FALSE(result.isFinished()) << way.name;
        allow = true;
        way.go(page);
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.isFinished(); }, kHungWaitMs)) << way.name;
        EXPECT_FALSE(result.result().isValid()) << way.name;
        EXPECT_EQ(nav->depth(), 1) << way.name;
    }
}

TEST_F(NavigatorTest, FocusEntersThePageAndReturnsToTheOpener) {
    // The autofocus field, when the page names one.
    auto* body = new QWidget;
    auto* l = new QVBoxLayout(body);
    auto* first = new ZButton(QStringLiteral("Other"));
    auto* field = new QLineEdit;
    l->addWidget(first);
    l->addWidget(field);
    nav->push(new ZPage(body, titled(QStringLiteral("Find"), field)));
    EXPECT_EQ(QApplication::focusWidget(), field);
    nav->pop();
    EXPECT_EQ(QApplication::focusWidget(), opener);

    // Else the first control of the body, before the app bar's back button.
    auto* body2 = new QWidget;
    auto* l2 = new QVBoxLayout(body2);
    l2->addWidget(new ZText(QStringLiteral("Pick a customer")));
    auto* control = new ZButton(QStringLiteral("Walk-in"));
    l2->addWidget(control);
    nav->push(new ZPage(body2, titled(QStringLiteral("Customer"))));
    EXPECT_EQ(QApplication::focusWidget(), control);
    QTest::keyClick(control, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(QApplication::focusWidget(), opener);
}

// A page that goes and the page that replaces it in one step (a bill saved, its receipt
// shown): the new page's first frame comes before the old page's widgets are torn down,
// and the old page is gone by the end of that turn of the event loop.
TEST_F(NavigatorTest, APageThatGoesIsDeletedAfterTheFrameOfItsReplacement) {
    auto* going = new ZPage(block(100), titled(QStringLiteral("Payment")));
    nav->push(going);
    ASSERT_TRUE(QTest::qWaitFor([&] { return going->isVisible(); }, kHungWaitMs));
    QStringList order;
    QObject::connect(going, &QObject::destroyed, [&order] { order << QStringLiteral("old page deleted"); });
    auto* coming = new ZPage(block(100), titled(QStringLiteral("Bill saved")));
    struct FirstPaint : QObject {
        QWidget* page = nullptr;
        QStringList* order = nullptr;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Paint && o->isWidgetType() &&
                (o == page || page->isAncestorOf(static_cast<QWidget*>(o))) && !order->contains(QStringLiteral("new page painted")))
                *order << QStringLiteral("new page painted");
            return false;
        }
    } firstPaint;
    firstPaint.page = coming;
    firstPaint.order = &order;
    qApp->installEventFilter(&firstPaint);
    QPointer<ZPage> gone(going);
    // As a save's answer does it: inside an event handler.
    QMetaObject::invokeMethod(
        nav.get(),
        [&] {
            nav->pop();
            nav->push(coming);
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, kHungWaitMs));
    qApp->removeEventFilter(&firstPaint);
    EXPECT_EQ(order.join(QStringLiteral(", ")).toStdString(), "new page painted, old page deleted");

    // Popped alone, a page is gone after one turn as before.
    QPointer<ZPage> alone = new ZPage(block(100));
    nav->push(alone);
    nav->pop();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alone.isNull());
}

TEST_F(NavigatorTest, TransitionOverlayOnlyWithAnimations) {
    nav->push(new ZPage(block(100)));
    EXPECT_TRUE(nav->findChildren<ZRoute*>().isEmpty());
    nav->pop();
    EXPECT_TRUE(nav->findChildren<ZRoute*>().isEmpty());

    SystemAppearance::setAnimationsOffOverride(false);
    const auto settled = [&] { return QTest::qWaitFor([&] { return nav->findChildren<ZRoute*>().isEmpty(); }, kHungWaitMs); };
    QWidget* home = nav->top();
    auto* body = new QWidget;
    auto* field = new QLineEdit(body);
    auto* page = new ZPage(body, titled(QStringLiteral("Animated"), field));
    nav->push(page);
    ASSERT_EQ(nav->findChildren<ZRoute*>().size(), 1);
    QPointer<ZRoute> route = nav->findChildren<ZRoute*>().first();
    EXPECT_EQ(nav->top(), page);  // the stack changes at once; the overlay only plays it
    // The first frame is the page below as it stands; the new page goes on screen after it.
    EXPECT_FALSE(route->isPlaying());
    EXPECT_FALSE(page->isVisible());
    EXPECT_TRUE(home->isVisible());
    EXPECT_FALSE(opener->hasFocus());  // a second Enter must not open the page again
    ASSERT_TRUE(QTest::qWaitFor([&] { return !route || route->isPlaying(); }, kHungWaitMs));
    QTest::qWait(100);
    nav->grab().save(screenshotPath(QStringLiteral("navigator_push_midway.png")));
    EXPECT_TRUE(page->isVisible());
    EXPECT_FALSE(home->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), field);
    ASSERT_TRUE(settled());
    nav->pop();
    ASSERT_TRUE(settled());

    // Popped before it went on screen: never shown, and the opener has focus again.
    QPointer<ZPage> quick = new ZPage(block(100));
    QFuture<QVariant> result = nav->push(quick);
    EXPECT_TRUE(nav->pop(7));
    EXPECT_EQ(result.result().toInt(), 7);
    EXPECT_EQ(QApplication::focusWidget(), opener);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(quick.isNull());
    EXPECT_TRUE(home->isVisible());

    // Two pushes at once: the first goes on screen before the second covers it.
    auto* first = new ZPage(block(100));
    auto* second = new ZPage(block(100));
    nav->push(first);
    nav->push(second);
    EXPECT_TRUE(first->isVisible());
    ASSERT_TRUE(settled());
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(second->isVisible());
    SystemAppearance::setAnimationsOffOverride(true);
}

}  // namespace
