/*
 * Covers what a list needs for choosing rows: the count and title texts, the bar with its close
 * and select-all buttons, the action buttons, and the scope through which Back ends a selection.
 * The widgets are driven by mouse clicks while counters in the callbacks show what ran. The scope
 * is held and released by a QObject acting as owner, and the last test follows it through release,
 * a stranger's release and the owner's deletion.
 */
#include "platform/haptics.h"
#include "ui/components/z_button.h"
#include "ui/kit_support.h"
#include "widgets/paged.h"
#include "widgets/selection.h"

#include <QVBoxLayout>

namespace {

class SelectionTest : public KitTest {};

// The row count is grouped the Indian way and stops at 1,00,000+, so 100000 and 250000 give the
// same label. The title is neither grouped nor capped, and at zero it becomes a prompt instead of
// a number.
TEST(SelectionTexts, CountsAndTitles) {
    const struct {
        int count;
        const char* label;
        const char* title;
    } cases[] = {
        {0, "0 bills", "Click to select"},
        {1, "1 bill", "1 selected"},
        {2, "2 bills", "2 selected"},
        {99999, "99,999 bills", "99999 selected"},
        {100000, "1,00,000+ bills", "100000 selected"},
        {250000, "1,00,000+ bills", "250000 selected"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(countLabel(c.count, QStringLiteral("bill"), QStringLiteral("bills")), QString::fromUtf8(c.label)) << c.count;
        EXPECT_EQ(selectionTitle(c.count), QString::fromUtf8(c.title)) << c.count;
    }
}

// The first count is the selected rows, the second all rows: 3 of 10 offers to select all, 10 of
// 10 offers to clear, and with no rows the button is absent.
TEST_F(SelectionTest, BarOffersSelectAllOnlyWithRowsAndClearWhenAllAre) {
    auto w = window({500, 100});
    auto* bar = new SelectionBar(w.get());
    bar->setGeometry(0, 0, 500, 64);
    bar->show();
    bar->setCounts(0, 0);
    EXPECT_FALSE(bar->selectAllButton());
    EXPECT_EQ(bar->title(), QStringLiteral("Click to select"));
    bar->setCounts(3, 10);
    ASSERT_TRUE(bar->selectAllButton());
    EXPECT_EQ(bar->selectAllButton()->button()->label(), QStringLiteral("Select all"));
    bar->setCounts(10, 10);
    EXPECT_EQ(bar->selectAllButton()->button()->label(), QStringLiteral("Clear"));
    EXPECT_EQ(bar->title(), QStringLiteral("10 selected"));

    int closes = 0, selectAlls = 0;
    QObject::connect(bar, &SelectionBar::closeRequested, [&closes] { ++closes; });
    QObject::connect(bar, &SelectionBar::selectAllRequested, [&selectAlls] { ++selectAlls; });
    // A turn of the event loop lets pending show and layout events run before the clicks rely on
    // positions.
    QTest::qWait(1);
    QTest::mouseClick(bar->closeButton(), Qt::LeftButton);
    ZButton* all = bar->selectAllButton()->button();
    // The button reads Clear at this point and still sends selectAllRequested, so the listener has
    // to tell selecting from clearing by its own counts.
    QTest::mouseClick(all, Qt::LeftButton, {}, all->box().center().toPoint());
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(selectAlls, 1);
}

TEST_F(SelectionTest, DisabledActionsIgnoreTaps) {
    auto w = window({500, 200});
    auto* l = new QVBoxLayout(w.get());
    // The three actions share this counter, so a zero after all the clicks covers both the single
    // button and the pair.
    int runs = 0;
    const auto run = [&runs] { ++runs; };
    auto* one = new SelectionActions({{ZIcon("print"), QStringLiteral("Print labels"), run}}, false);
    auto* several = new SelectionActions({{ZIcon("local_offer"), QStringLiteral("Labels"), run},
                                          {ZIcon("delete"), QStringLiteral("Delete"), run, true}},
                                         false);
    l->addWidget(one);
    l->addWidget(several);
    one->show();
    several->show();
    QTest::qWait(1);
    // A lone action is shown as one large ZButton; the checks below rely on that type to read its
    // size and box.
    ASSERT_EQ(one->controls().size(), 1);
    auto* button = qobject_cast<ZButton*>(one->controls().first());
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->buttonSize(), ZButtonSize::lg);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->box().center().toPoint());
    for (ZControl* cell : several->controls()) QTest::mouseClick(cell, Qt::LeftButton);
    EXPECT_EQ(runs, 0);
    shot(w.get(), QStringLiteral("selection_actions_disabled"));

    several->setActionsEnabled(true);
    // Earlier records are dropped so that the comparison below proves the click gave exactly one
    // haptic.
    Haptics::clearRecorded();
    QTest::mouseClick(several->controls()[1], Qt::LeftButton);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(Haptics::recorded(), QList<Haptics::Kind>{Haptics::Kind::selectionClick});
}

TEST_F(SelectionTest, BackEndsOnlyTheSelectionInProgress) {
    auto w = window();
    SelectionScope* scope = SelectionScope::of(w.get());
    ASSERT_TRUE(scope);
    // False tells the caller that no selection used the Back, as nothing holds the scope yet.
    EXPECT_FALSE(scope->handleBack());

    auto* products = new QObject;
    int stops = 0;
    // The action releases the scope while handleBack is still running it, so handleBack has to
    // cope with its holder leaving midway. Afterwards a second Back finds nothing and stops stays
    // at 1.
    scope->hold(products, [&] {
        ++stops;
        scope->release(products);
    });
    EXPECT_TRUE(scope->isActive());
    EXPECT_TRUE(scope->handleBack());
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(scope->isActive());
    EXPECT_FALSE(scope->handleBack());

    // A list closing while another holds the scope leaves the other's action in place.
    auto* bills = new QObject;
    // An owner may hold the scope again after releasing it.
    scope->hold(products, [&] { ++stops; });
    scope->release(bills);
    delete bills;
    EXPECT_EQ(scope->owner(), products);
    delete products;  // the holder closing empties it
    EXPECT_FALSE(scope->isActive());

    // Each main window has its own scope.
    auto other = window();
    EXPECT_NE(SelectionScope::of(other.get()), scope);
}

}  // namespace
