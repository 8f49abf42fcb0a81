/*
 * Drives the new-sale screen the way a cashier would, with keys, clicks and scanner bursts, and
 * checks layout, product reads, search, the bill, tile painting and the questions asked on
 * leaving. Most tests run on the seeded grocery through the real database; those about how many
 * reads happen, or when they land, install a CountingSource instead, which answers counts and
 * pages from memory and can hold pages back. Results that arrive later are awaited up to
 * kHungWaitMs, while checks made straight after an event state that the screen reacts at once. Two
 * plain tests need no shop: the column widths and the cart bar captions.
 */
#include "screens/sale/sale_fixture.h"

#include "data/repositories/product_repository.h"
#include "screens/billing/bill_panel.h"
#include "screens/products/product_editor.h"
#include "support/await.h"
#include "ui/components/z_button.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_small.h"
#include "ui/components/z_state.h"
#include "utils/futures.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>

namespace {

void click(QWidget* w, QPoint at) { QTest::mouseClick(w, Qt::LeftButton, {}, at); }
// A key to whatever has the focus.
void press(Qt::Key key, Qt::KeyboardModifiers mods = {}) {
    // A missing focus is reported and the key dropped, so the test goes on to its next check
    // instead of sending a key to null.
    QWidget* to = QApplication::focusWidget();
    EXPECT_NE(to, nullptr) << "no focus for key " << key;
    if (to) QTest::keyClick(to, key, mods);
}
void clickButton(ZButton* b) {
    // ASSERT returns from this helper only. The calling test runs on and fails at its next wait or
    // check.
    ASSERT_NE(b, nullptr);
    // Aims at the middle of box(), the button's own geometry, not at the middle of the widget.
    click(b, b->box().center().toPoint());
}

// Product lists that count their reads and make up their rows: a catalogue of any size
// without writing it.
struct CountingSource {
    // With pages of 50 this makes 2000 pages, numbered 0 to 1999, far more than a screen could
    // hold by accident.
    int total = 100000;
    int counts = 0;
    QList<std::optional<int>> countLimits;  // how far each count was asked to go
    QList<PageKey<ProductQuery>> pages;
    // Pages of these searches wait until released.
    QSet<QString> held;
    // The key is kept beside its promise so that release() can make the rows that this very read
    // asked for.
    QList<std::pair<PageKey<ProductQuery>, std::shared_ptr<QPromise<QList<Product>>>>> waiting;

    // The rows follow from the key alone. Offset 50 with size 50 gives ids 51 to 100 and the names
    // "Item 50" to "Item 99", or "ri 50" to "ri 99" for the search "ri", so a name tells which
    // filter its page was read for. The last page stops at total.
    static QList<Product> rows(const PageKey<ProductQuery>& k, int total) {
        QList<Product> out;
        for (int i = k.offset(); i < std::min(total, k.offset() + k.size); ++i) {
            Product p;
            p.id = i + 1;
            p.name = (k.q.search.isEmpty() ? QStringLiteral("Item ") : k.q.search + QLatin1Char(' ')) + QString::number(i);
            p.price = 10 + i % 90;
            out << p;
        }
        return out;
    }
    void install(ProviderContainer& c) {
        // Records how far the count was asked to go and answers as a limited count would: 100000
        // rows with a limit of 500 give 500, without a limit 100000. The lambdas keep a pointer to
        // this source, so it must stay where it is while the container uses them.
        c.overrideCompute(productTotalProvider, [this](ProviderRef&, const ProductQuery& q) {
            ++counts;
            countLimits << q.limit;
            return readyFuture(q.limit ? std::min(total, *q.limit) : total);
        });
        c.overrideCompute(productPageProvider, [this](ProviderRef&, const PageKey<ProductQuery>& k) {
            // Every page read is recorded, also the held ones, so pages tells what was asked for
            // and not what has arrived.
            pages << k;
            // The search is looked up when the read is made. Putting a name into held later does
            // not stop a page that was already answered.
            if (!held.contains(k.q.search)) return readyFuture(rows(k, total));
            auto promise = startedPromise<QList<Product>>();
            waiting.append({k, promise});
            return promise->future();
        });
    }
    void release() {
        // Answers the reads waiting now. The searches stay in held, so a later read of the same
        // search waits again until the next release.
        for (auto& [k, promise] : waiting) {
            promise->addResult(rows(k, total));
            promise->finish();
        }
        waiting.clear();
    }
};

}  // namespace

TEST(SaleLayout, ColumnsAndTileHeight) {
    // Each limit is tried on both sides: 900, 600 and 372 px are the first widths with 6, 4 and 3
    // columns. Below 372 there are 2, even at width 0.
    const std::pair<double, int> cases[] = {{900, 6}, {899, 4}, {600, 4}, {599, 3}, {372, 3}, {371, 2}, {0, 2}};
    for (const auto& [width, columns] : cases) EXPECT_EQ(SaleProductsView::columnsFor(width), columns) << width;
    // The height is pinned exactly only for factor 1. For 1.3 the test asks no more than that the
    // tile grows.
    EXPECT_DOUBLE_EQ(SaleProductsView::tileHeightFor(1), 181.525);
    EXPECT_GT(SaleProductsView::tileHeightFor(1.3), SaleProductsView::tileHeightFor(1));
}

TEST_F(SaleScreenTest, BillBesideTheProductsFrom760AndTheBillViewSurvivesWidths) {
    seedGrocery();
    // 760 is the narrowest window with the bill beside the products, and 759 below is the widest
    // without it.
    open(760);
    EXPECT_TRUE(screen->billSide()->isVisible());
    EXPECT_FALSE(screen->cartBar()->isVisible());
    // The grid gets the window less the bill side: 360 px, so 2 columns.
    EXPECT_EQ(screen->productsView()->columns(), 2);
    resize(759);
    EXPECT_FALSE(screen->billSide()->isVisible());
    EXPECT_TRUE(screen->cartBar()->isVisible());
    // One pixel less gives the grid more room: without the bill side it has the window's width,
    // which falls in the 600 to 899 range of 4 columns.
    EXPECT_EQ(screen->productsView()->columns(), 4);

    // The bill needs an item before the caption offers to show it. The cart is changed directly,
    // and the bar must follow without a wait.
    cart().addOpenItem(QStringLiteral("Tea"), 10, 1);
    EXPECT_EQ(screen->cartBar()->caption(), QStringLiteral("1 item · View bill"));
    click(screen->cartBar(), QPoint(40, 20));
    EXPECT_TRUE(screen->billShown());
    EXPECT_TRUE(screen->billView()->isVisible());
    EXPECT_FALSE(screen->categoryChips()->isVisible());
    EXPECT_EQ(screen->cartBar()->caption(), QStringLiteral("Back to items"));
    resize(1200);  // wide: the bill side instead of the bill view
    EXPECT_TRUE(screen->billSide()->isVisible());
    EXPECT_TRUE(screen->productsView()->isVisible());
    resize(500);  // narrow again: the bill view is back
    EXPECT_TRUE(screen->billView()->isVisible());
    // Typing one character brings the products back.
    QTest::keyClick(searchBox(), Qt::Key_A);
    // The key went to the search box while the bill view covered the products, so results would
    // otherwise appear out of sight.
    EXPECT_FALSE(screen->billShown());
}

TEST_F(SaleScreenTest, OpeningReadsTheCountOnceAndOnlyThePagesDrawn) {
    CountingSource source;
    // Installed before open(), so that the screen's first count and page already come from the
    // source.
    source.install(container());
    open(1400, 900);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(screen->firstContent().isFinished());
    // The tiles show no count: the first read counts as far as a search's does.
    EXPECT_EQ(source.countLimits, QList<std::optional<int>>{ProductRepository::searchCountShown + 1});
    ASSERT_FALSE(source.pages.isEmpty());
    for (const auto& k : source.pages) EXPECT_EQ(k.page, 0);  // 1000 px of 6-wide rows: 36 tiles
    EXPECT_GT(screen->productsView()->paintedItems(), 0);

    // End reads the whole count and goes to the true end, reading only the pages there
    // and dropping the others.
    QTest::keyClick(screen->productsView(), Qt::Key_End);
    // 99999 / 50 is 1999 in whole numbers, the last page. Its loading marks the end of the jump.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->productsModel()->isLoaded(99999 / 50); }, kHungWaitMs));
    EXPECT_EQ(screen->productsView()->currentIndex(), 99999);
    // The model may keep the last page and its neighbours, but page 0 must be gone, or scrolling a
    // large catalogue would pile up rows in memory.
    EXPECT_LE(screen->productsModel()->heldPages().size(), 3);
    EXPECT_FALSE(screen->productsModel()->isLoaded(0));
    // Page 0 from opening and at most three at the end. A jump that read its way through the list
    // would ask for up to 2000.
    EXPECT_LE(source.pages.size(), 4);
    // The second count has no limit, because the true last row can't be known from a count that
    // stops early.
    EXPECT_EQ(source.countLimits, (QList<std::optional<int>>{ProductRepository::searchCountShown + 1, std::nullopt}));

    // After a write to the products the pages in view are read again in place: no
    // placeholder shows meanwhile.
    const qsizetype reads = source.pages.size();
    const QList<int> held = screen->productsModel()->heldPages();
    // Setting the price to itself changes no value, but it is still a write to the table, which is
    // what sets off the new reads.
    shop.sync([](Executor& ex) { ex.execute(QStringLiteral("UPDATE products SET price = price WHERE id = 1")); });
    deliverWrites(container());
    // Checked straight after the write is delivered, and again once the reads were asked for: the
    // old row must stay in place until its replacement is there.
    EXPECT_NE(screen->productsModel()->item(99999), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return source.pages.size() >= reads + held.size(); }, kHungWaitMs));
    // One count on opening, one for End, one after the write.
    EXPECT_EQ(source.counts, 3);
    EXPECT_NE(screen->productsModel()->item(99999), nullptr);
}

// A push takes the screen's picture once its first products are in: firstContent()
// finishes with the first page, not with the count alone.
TEST_F(SaleScreenTest, FirstContentFinishesWithTheFirstPage) {
    CountingSource source;
    // Holds the pages of the list without a search, the one the screen opens with. Its count is
    // still answered at once.
    source.held = {QString()};
    source.install(container());
    open(1000);
    // Taken before the page is released, so the same future is seen both unfinished and finished.
    const QFuture<void> first = screen->firstContent();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !source.waiting.isEmpty(); }, kHungWaitMs));
    QCoreApplication::processEvents();
    // By now the page has been asked for and pending events have run, so a future that finished
    // with the count alone would show here.
    EXPECT_FALSE(first.isFinished());
    source.release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isFinished(); }, kHungWaitMs));
    EXPECT_TRUE(screen->productsModel()->headRead());
}

TEST_F(SaleScreenTest, AnOlderFiltersLatePageNeverPaints) {
    CountingSource source;
    // Only "ri" is held. The pages of "ric" are answered at once, so the newer filter overtakes
    // the older one.
    source.held = {QStringLiteral("ri")};
    source.install(container());
    open(1000);
    ASSERT_TRUE(settled());
    QTest::keyClicks(searchBox(), QStringLiteral("ri"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->search() == QLatin1String("ri"); }, kHungWaitMs));
    // Makes sure a read of the old filter is really outstanding. Without one the release below
    // would deliver nothing and the test would prove nothing.
    ASSERT_FALSE(source.waiting.isEmpty());
    QTest::keyClick(searchBox(), Qt::Key_C);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->search() == QLatin1String("ric"); }, kHungWaitMs));
    source.release();  // the old page arrives late
    ASSERT_TRUE(settled());
    QCoreApplication::processEvents();
    const QStringList names = shownNames();
    ASSERT_FALSE(names.isEmpty());
    // The space after "ric" matters: rows of the old filter are called "ri 0", "ri 1" and so on,
    // and can't pass.
    for (const QString& n : names) EXPECT_TRUE(n.startsWith(QLatin1String("ric "))) << n.toStdString();
}

// The products shown stay, untouched, until the new filter's count and first page are
// read: the area changes in one frame. A read that takes longer shows the new list waiting.
TEST_F(SaleScreenTest, ANewFilterTakesTheAreaOnceItsFirstPageIsRead) {
    CountingSource source;
    // Two held searches for the two halves of the test: "ri" is released while the old list still
    // stands, "rice" only after the screen has stopped waiting for it.
    source.held = {QStringLiteral("ri"), QStringLiteral("rice")};
    source.install(container());
    open(1000);
    ASSERT_TRUE(settled());
    const QStringList before = shownNames();
    ASSERT_FALSE(before.isEmpty());

    screen->searchField()->setText(QStringLiteral("ri"));
    // Searches without the typing delay, so the next lines look at the pending read and not at the
    // debounce.
    screen->searchNow();
    QCoreApplication::processEvents();  // the read is held: nothing of it lands
    EXPECT_TRUE(screen->filterPending());
    EXPECT_EQ(screen->area(), SaleScreen::Area::products);
    EXPECT_EQ(shownNames(), before);
    // The release answers the one pending search, and the new rows replace the old ones. "rice"
    // has not been asked for yet and will be held in its turn.
    source.release();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(shownNames().first().startsWith(QLatin1String("ri ")));

    screen->searchField()->setText(QStringLiteral("rice"));
    screen->searchNow();
    // Nothing is released here. The pending state has to end by itself although the page is still
    // out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->filterPending(); }, kHungWaitMs));
    EXPECT_TRUE(shownNames().isEmpty());  // its tiles wait for their page
    source.release();
    // settled() now hangs on the first page alone, as the filter is no longer pending.
    ASSERT_TRUE(settled());
    EXPECT_EQ(screen->area(), SaleScreen::Area::products);
    EXPECT_TRUE(shownNames().first().startsWith(QLatin1String("rice ")));
}

TEST_F(SaleScreenTest, TypingSearchesOnceAfterTheLastKeystroke) {
    CountingSource source;
    source.install(container());
    open(1000);
    ASSERT_TRUE(settled());
    // Opening already cost a count, so the test compares with this figure and not with zero.
    const int before = source.counts;
    for (const char c : {'a', 't', 't'}) {
        QTest::keyClick(searchBox(), c);
        QCoreApplication::processEvents();  // the loop runs between keys that come well inside the debounce
    }
    // Three keys are in and the event loop has run after each, yet no count was asked for.
    EXPECT_EQ(source.counts, before);
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen->search() == QLatin1String("att"); }, kHungWaitMs));
    // Waits on after the search has landed, so that a second, late search for the same typing
    // would still be counted below.
    QTest::qWait(250);
    EXPECT_EQ(source.counts, before + 1);
}

TEST_F(SaleScreenTest, ScannerBurstAddsOneLineWithoutAListQuery) {
    seedGrocery();
    open(1000);
    ASSERT_TRUE(settled());
    int counts = 0;
    // Counts the list queries but still answers from the database, because the second half of the
    // test needs a true count of nothing for the unknown code.
    container().overrideCompute(productTotalProvider, [&](ProviderRef& ref, const ProductQuery& q) {
        ++counts;
        return ref.watch(productRepositoryProvider).read([q](Executor& ex) {
            return ProductRepository::countOf(ex, q.categoryId, q.favouritesOnly, q.search);
        });
    });
    // Starts again from zero, so that counts the new override itself may have caused are not
    // blamed on the scan.
    counts = 0;
    // The scan lands while the products have the focus: it still goes to the box.
    screen->productsView()->setFocus();
    // The keys go to the product grid, not the box. keyClock stands still, so by the screen's
    // clock they arrive with no time between them, as from a scanner.
    QTest::keyClicks(screen->productsView(), QStringLiteral("8901725181222"));
    // Return goes to whatever has the focus by now, which must be the search box if the digits
    // moved it there.
    press(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toastText().isEmpty(); }, kHungWaitMs));
    // One scan makes one line. The checks after it cover what a cashier relies on for the next
    // scan: an empty box that has the focus.
    ASSERT_EQ(cart().state().count(), 1);
    EXPECT_EQ(cart().state().lines[0].name, QStringLiteral("Aashirvaad Atta 5kg"));
    EXPECT_TRUE(searchBox()->text().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), searchBox());
    EXPECT_EQ(toastText(), QStringLiteral("Aashirvaad Atta 5kg  ×1"));
    QTest::qWait(300);  // past the debounce
    // The code went to the bill without a product search, not even a delayed one.
    EXPECT_EQ(counts, 0);

    // A code no product carries stays in the box, and the list offers a quick sale.
    QTest::keyClicks(searchBox(), QStringLiteral("123456"));
    QTest::keyClick(searchBox(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->area() == SaleScreen::Area::empty; }, kHungWaitMs));
    EXPECT_EQ(searchBox()->text(), QStringLiteral("123456"));
    EXPECT_EQ(screen->emptyState()->title(), QStringLiteral("Nothing matches \"123456\""));
    EXPECT_EQ(screen->emptyState()->actionButton()->label(), QStringLiteral("Quick sale"));
    // The unknown code must leave the bill as the first scan made it.
    EXPECT_EQ(cart().state().count(), 1);
}

// A sign parts words, and the whole word comes before the words it begins.
TEST_F(SaleScreenTest, SearchTakesSignsAsSpaces) {
    seedGrocery();
    open(1000);
    QTest::keyClicks(searchBox(), QStringLiteral("50%"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->search() == QLatin1String("50%"); }, kHungWaitMs));
    ASSERT_TRUE(settled());
    // The sign is dropped and "50" is matched at the start of words. "50% off pack" has it as a
    // whole word and comes first, then "500g" and "500ml", which only begin with it. "Kerala Tea
    // Dust 250g" has 50 inside a word and is not listed.
    EXPECT_EQ(shownNames(), (QStringList{QStringLiteral("Banana Chips 50% off pack"), QStringLiteral("Banana Chips 500g"),
                                         QStringLiteral("Milma Milk 500ml")}));
}

TEST_F(SaleScreenTest, KeyTable) {
    seedGrocery();
    open(1000);
    ASSERT_TRUE(settled());
    QWidget* grid = screen->productsView();
    // A page on top of the sale screen counts as checkout here. The loop over the charge keys
    // checks the title as well.
    const auto checkoutOpen = [&] { return navigator->top() != screen; };
    const auto back = [&] {
        // Takes the checkout off again, so that each key is tried from the same starting point.
        navigator->pop();
        QCoreApplication::processEvents();
        // Offscreen windows lose activation when a focused page goes.
        navigator->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
    };

    // F2 and Ctrl+F bring the focus back to the box.
    for (const auto& [key, mods] : {std::pair{Qt::Key_F2, Qt::KeyboardModifiers{}}, std::pair{Qt::Key_F, Qt::KeyboardModifiers{Qt::ControlModifier}}}) {
        // The focus is moved away before each key, otherwise the second one would pass without
        // doing anything.
        grid->setFocus();
        QTest::keyClick(grid, key, mods);
        EXPECT_EQ(QApplication::focusWidget(), searchBox()) << key;
    }
    // F12 with an empty bill does nothing.
    QTest::keyClick(searchBox(), Qt::Key_F12);
    EXPECT_FALSE(checkoutOpen());

    // From here on the bill has an item, which the charge keys need to open the checkout.
    cart().addOpenItem(QStringLiteral("Tea"), 10, 1);
    // Enter on the number pad arrives as Key_Enter with the keypad modifier, so it needs a case of
    // its own beside Return.
    const std::pair<Qt::Key, Qt::KeyboardModifiers> charges[] = {
        {Qt::Key_F12, {}}, {Qt::Key_Return, Qt::ControlModifier}, {Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier}};
    for (const auto& [key, mods] : charges) {
        QTest::keyClick(searchBox(), key, mods);
        EXPECT_TRUE(checkoutOpen()) << key;
        // Goes back only if a page was opened. Without the check a failed key would make back()
        // pop at the sale screen itself.
        if (checkoutOpen()) {
            auto* page = qobject_cast<ZPage*>(navigator->top());
            EXPECT_EQ(page ? page->spec().title : QString(), QStringLiteral("Checkout"));
            back();
        }
    }
    // Not on key repeats.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_F12, Qt::NoModifier, {}, true);
    QApplication::sendEvent(searchBox(), &repeat);
    EXPECT_FALSE(checkoutOpen());

    // Escape empties a box with text and shows the whole list at once.
    QTest::keyClicks(searchBox(), QStringLiteral("tata"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->search() == QLatin1String("tata"); }, kHungWaitMs));
    QTest::keyClick(searchBox(), Qt::Key_Escape);
    EXPECT_TRUE(searchBox()->text().isEmpty());
    // Read without a wait: clearing with Escape must not go through the typing delay.
    EXPECT_TRUE(screen->search().isEmpty());
    // The box used the Escape up, so it neither left the screen nor opened a question.
    EXPECT_TRUE(navigator->top() == screen && !overlay());

    // Under a sheet the screen's keys rest.
    clickButton(screen->quickSaleButton());
    // Waits for the focus to be inside the sheet and not just for the sheet, since press() sends
    // its key to the focused widget. Too early, F12 would reach the search box and open the
    // checkout.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return overlay() && overlay()->isAncestorOf(QApplication::focusWidget()); }, kHungWaitMs));
    press(Qt::Key_F12);
    EXPECT_FALSE(checkoutOpen());
    press(Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() == nullptr; }, kHungWaitMs));
    // Once the sheet is gone the focus has to return to the box, so that the next scan or typing
    // lands there.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == searchBox(); }, kHungWaitMs));

    // Escape in an empty box is passed on (to the navigator, which has nothing to go back to).
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(searchBox(), &escape);
    EXPECT_FALSE(escape.isAccepted() && overlay());
    // Opening and leaving the checkout three times has not touched the bill: it still holds the
    // one Tea.
    EXPECT_EQ(cart().state().count(), 1);
}

TEST_F(SaleScreenTest, ArrowsAndEnterAddFromTheGrid) {
    seedGrocery();
    open(1000);
    ASSERT_TRUE(settled());
    SaleProductsView* grid = screen->productsView();
    QTest::keyClick(searchBox(), Qt::Key_Tab);
    // Allows up to five tabs in all, so the test doesn't depend on how many controls lie between
    // the box and the grid.
    for (int i = 0; i < 4 && QApplication::focusWidget() != grid; ++i) press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), grid);
    EXPECT_EQ(grid->currentIndex(), 0);
    QTest::keyClick(grid, Qt::Key_Right);
    QTest::keyClick(grid, Qt::Key_Down);
    const int cols = grid->columns();
    // Right goes from 0 to 1 and Down adds one full row. With 4 columns that is index 5.
    EXPECT_EQ(grid->currentIndex(), 1 + cols);
    // Read from the model before the keys, so the check follows the list order instead of fixing a
    // name.
    const QString expected = screen->productsModel()->item(1 + cols)->name;
    QTest::keyClick(grid, Qt::Key_Return);
    QTest::keyClick(grid, Qt::Key_Space);
    // Return and Space each add one of the same product. They must join into one line of quantity
    // 2, not make two lines.
    ASSERT_EQ(cart().state().count(), 1);
    EXPECT_EQ(cart().state().lines[0].name, expected);
    EXPECT_DOUBLE_EQ(cart().state().lines[0].qty, 2);
}

TEST_F(SaleScreenTest, KeysActWhileTheDatabaseIsBusy) {
    seedGrocery();
    open(1000);
    ASSERT_TRUE(settled());
    cart().addOpenItem(QStringLiteral("Tea"), 10, 1);
    // Keeps the database busy for a second, so a key that waited for a query could not act before
    // this job ends.
    QFuture<void> hold = shop.db().run([](Executor&) { QThread::msleep(1000); });
    QTest::keyClicks(searchBox(), QStringLiteral("ri"));
    EXPECT_EQ(searchBox()->text(), QStringLiteral("ri"));
    QTest::keyClick(searchBox(), Qt::Key_Escape);
    EXPECT_TRUE(searchBox()->text().isEmpty());
    QTest::keyClick(searchBox(), Qt::Key_F12);
    EXPECT_NE(navigator->top(), screen);
    // Proves that the typing, the clearing and the opening of the checkout all happened while the
    // job was still running. If this fails, something above waited for the database.
    EXPECT_FALSE(hold.isFinished());
    // Lets the job end before the test does, so it does not run on into the teardown.
    hold.waitForFinished();
}

TEST_F(SaleScreenTest, TilesShowWhatTheBillHolds) {
    seedGrocery();
    open(1000);
    ASSERT_TRUE(settled());
    // Captions: sizes over stock, warning from 5 left, out of stock at 0.
    bool warn = false, danger = false;
    Product p;
    p.trackStock = true;
    p.unit = QStringLiteral("kg");
    // The rules in order of rank: sizes win even over a stock of 0; a missing, zero or negative
    // stock of a tracked product is out of stock; 5 still warns while 5.5 does not. Whole
    // quantities show without decimals, others with two. The space before the unit is a
    // non-breaking one, so a plain space would not match.
    const struct {
        std::optional<double> stock;
        int variants;
        QString caption;
        bool warn, danger;
    } cases[] = {
        {5, 0, QStringLiteral("5\u00A0kg left"), true, false},
        {5.5, 0, QStringLiteral("5.50\u00A0kg left"), false, false},
        {0, 0, QStringLiteral("Out of stock"), false, true},
        {std::nullopt, 0, QStringLiteral("Out of stock"), false, true},
        {-2, 0, QStringLiteral("Out of stock"), false, true},
        {0, 3, QStringLiteral("3 sizes / colours"), false, false},
    };
    for (const auto& c : cases) {
        // One product and one pair of flags serve all cases, so captionOf() must also set the
        // flags back to false: the 5.5 case follows one that warned.
        p.stockQty = c.stock;
        EXPECT_EQ(SaleProductsView::captionOf(p, c.variants, &warn, &danger), c.caption);
        EXPECT_EQ(warn, c.warn) << c.caption.toStdString();
        EXPECT_EQ(danger, c.danger) << c.caption.toStdString();
    }

    // A tap adds; the tile then carries the stepper, whose minus takes one off.
    SaleProductsView* grid = screen->productsView();
    // Looks the tile up by name because its place depends on the sort order. The grocery lists 14
    // products without the sizes, fewer than one page, so after settled() each row has its item.
    int salt = -1;
    for (int i = 0; i < screen->productsModel()->rowCount(); ++i)
        if (screen->productsModel()->item(i)->name == QLatin1String("Tata Salt 1kg")) salt = i;
    ASSERT_GE(salt, 0);
    // Tile rectangles are in the viewport's coordinates, so the clicks go to the viewport and not
    // to the grid widget.
    click(grid->viewport(), grid->itemRect(salt).center().toPoint());
    click(grid->viewport(), grid->itemRect(salt).center().toPoint());
    ASSERT_EQ(cart().state().count(), 1);
    // The second tap hit the middle of a tile that already carried the stepper, and still added
    // one.
    EXPECT_DOUBLE_EQ(cart().state().lines[0].qty, 2);
    const QRectF stepper = grid->stepperRect(salt);
    ASSERT_FALSE(stepper.isNull());
    // Ten pixels in from the left end of the stepper lies on its minus.
    click(grid->viewport(), QPoint(int(stepper.left() + 10), int(stepper.center().y())));
    EXPECT_DOUBLE_EQ(cart().state().lines[0].qty, 1);
    // A changed price in the bill shows on the tile, not the list price.
    cart().setPrice(cart().state().lines[0].key(), 25);
    QCoreApplication::processEvents();
    EXPECT_EQ(cart().state().lines[0].unitPrice, 25);
    // The minus at quantity 1 takes the line off the bill, and with it the stepper off the tile.
    click(grid->viewport(), QPoint(int(stepper.left() + 10), int(stepper.center().y())));
    EXPECT_TRUE(cart().state().isEmpty());
    EXPECT_TRUE(grid->stepperRect(salt).isNull());
}

// Tiles are kept as pictures: what the grid shows after the bill or a product changes
// must be what a screen opened afresh draws, and a change to the bill repaints only the
// tile of its product.
TEST_F(SaleScreenTest, KeptTilesShowProductsAsTheyAreNow) {
    seedGrocery();
    open(1400, 900);
    ASSERT_TRUE(settled());
    SaleProductsView* grid = screen->productsView();
    // Grabs the viewport only, so the frame and scroll bar of the view don't enter the comparison.
    const auto image = [](SaleProductsView* view) { return view->viewport()->grab().toImage(); };
    // The same shop drawn by a new screen in a window of the same size.
    const auto fresh = [&] {
        // Built on the same container, so it sees the same bill, products and theme, but it has no
        // kept tiles of its own yet.
        auto* other = new SaleScreen(container());
        ZNavigator window(other);
        window.resize(navigator->size());
        window.show();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                auto* m = other->productsModel();
                // Waits for the count and the first page, and also for equal viewport sizes:
                // another width would lay the tiles out differently and no pixel comparison would
                // hold.
                return m && m->countValue().hasValue() && m->isLoaded(0) &&
                       other->productsView()->viewport()->size() == grid->viewport()->size();
            }, kHungWaitMs));
        return image(other->productsView());
    };
    const QImage before = image(grid);
    // Two screens in the same state must match to the pixel before anything changes, or the
    // comparisons below would mean nothing.
    ASSERT_EQ(before, fresh());

    // Only the tile of the product added to the bill is painted again.
    int salt = -1;
    for (int i = 0; i < screen->productsModel()->rowCount(); ++i)
        if (screen->productsModel()->item(i)->name == QLatin1String("Tata Salt 1kg")) salt = i;
    ASSERT_GE(salt, 0);
    // The signal tells when the grid has really painted. Without waiting for it the count of
    // painted tiles could still be that of an earlier frame.
    QSignalSpy frames(grid, &SaleProductsView::framePainted);
    cart().addProduct(*screen->productsModel()->item(salt), 2);
    ASSERT_TRUE(frames.wait(kHungWaitMs));
    // Checked before the next image(), because a grab paints the view again.
    EXPECT_EQ(grid->paintedItems(), 1);
    // The picture must differ from the one before and equal a fresh one. The first check alone
    // would accept a wrong tile, the second alone a change that shows nowhere.
    EXPECT_NE(image(grid), before);
    EXPECT_EQ(image(grid), fresh());
    // From 2 to 3: the tile was already kept with a quantity on it, so this covers replacing such
    // a picture, not only making the first one.
    cart().increment(cart().state().lines[0].key());
    ASSERT_TRUE(frames.wait(kHungWaitMs));
    const QImage held = image(grid);
    EXPECT_EQ(held, fresh());

    // A product changed elsewhere shows its new price and stock once its page is read again.
    shop.sync([&](Executor& ex) {
        ex.execute(QStringLiteral("UPDATE products SET price = 299, stock_qty = 2 WHERE id = ?"),
                   {ids.value(QStringLiteral("Aashirvaad Atta 5kg"))});
    });
    deliverWrites(container());
    // Waits until the new price is in the model. A grab right after the write could still show the
    // old row.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (int i = 0; i < screen->productsModel()->rowCount(); ++i)
                if (const Product* p = screen->productsModel()->item(i); p && p->price == 299) return true;
            return false;
        }, kHungWaitMs));
    const QImage changed = image(grid);
    EXPECT_NE(changed, held);
    EXPECT_EQ(changed, fresh());

    // The dark theme draws every tile again in its colours.
    ZTheme::instance()->apply(ZColors::tealDark(), false);
    QCoreApplication::processEvents();  // the page behind takes its new background
    const QImage dark = image(grid);
    // A kept tile in the light colours would fail the comparison with the fresh screen below.
    EXPECT_NE(dark, changed);
    EXPECT_EQ(dark, fresh());
}

TEST_F(SaleScreenTest, StatesOfTheProductsArea) {
    // Nothing was seeded, so the screen settles on the empty state and open() returns without any
    // product.
    open(1000);
    EXPECT_EQ(screen->area(), SaleScreen::Area::empty);
    EXPECT_EQ(screen->emptyState()->title(), QStringLiteral("No products yet"));
    EXPECT_EQ(screen->emptyState()->actionButton()->label(), QStringLiteral("Add a product"));

    // Replaced only after the screen has opened, so the empty state above comes from a count that
    // worked. The letter typed below starts a new count, and that one fails.
    container().overrideCompute(productTotalProvider, [](ProviderRef&, const ProductQuery&) -> QFuture<int> {
        return failedFuture<int>(std::make_exception_ptr(std::runtime_error("disk I/O error")));
    });
    QTest::keyClicks(searchBox(), QStringLiteral("x"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->area() == SaleScreen::Area::error; }, kHungWaitMs));
    EXPECT_TRUE(screen->findChildren<ZEmptyState*>().size() > 0);
}

TEST_F(SaleScreenTest, AddAProductOnAnEmptyCatalogueSavesAndListsIt) {
    open(1000);
    ASSERT_EQ(screen->area(), SaleScreen::Area::empty);
    ZButton* add = screen->emptyState()->actionButton();
    QTest::mouseClick(add, Qt::LeftButton, {}, add->box().center().toPoint());
    ProductEditor* editor = nullptr;
    // The assignment inside the condition keeps the editor once it is found. The overlay is tested
    // first, since it may not be there yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() && (editor = overlay()->findChild<ProductEditor*>()); }, kHungWaitMs));
    EXPECT_TRUE(overlayTexts().contains(QStringLiteral("New product")));
    QTest::keyClicks(editor->field(QStringLiteral("name"))->lineEdit(), QStringLiteral("Tata Salt 1kg"));
    QTest::keyClicks(editor->field(QStringLiteral("price"))->lineEdit(), QStringLiteral("28"));
    // Ctrl+Return from within a field saves the form, without a click on its button.
    QTest::keyClick(editor->field(QStringLiteral("price"))->lineEdit(), Qt::Key_Return, Qt::ControlModifier);
    // The steps come in this order: the sheet closes, the area leaves its empty state, and then
    // the list is read. Checking the names before settled() could find no rows yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() == nullptr; }, kHungWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->area() == SaleScreen::Area::products; }, kHungWaitMs));
    ASSERT_TRUE(settled());
    EXPECT_EQ(shownNames(), QStringList{QStringLiteral("Tata Salt 1kg")});
    EXPECT_EQ(toastText(), QStringLiteral("Product added"));
}

TEST_F(SaleScreenTest, CategoryChipsAndVariantsOnlyWhileSearching) {
    seedGrocery();
    open(1000);
    ASSERT_TRUE(settled());
    // All and Favourites alone make two chips, so more than two means that the categories have
    // been read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->categoryChips()->options().size() > 2; }, kHungWaitMs));
    QStringList labels;
    for (const ZChoice& c : screen->categoryChips()->options()) labels << c.label;
    // Staples follows the two fixed chips because it is the first category seeded and so has the
    // lowest sort_order.
    EXPECT_EQ(labels.mid(0, 3), (QStringList{"All", "Favourites", "Staples"}));
    // Without a search only the base product is listed. Its sizes turn up in the search at the
    // end.
    EXPECT_FALSE(shownNames().contains(QStringLiteral("Basmati Rice 1kg")));
    EXPECT_EQ(shownNames().first(), QStringLiteral("Aashirvaad Atta 5kg"));  // favourites first

    // Favourites only.
    ZFilterChips* chips = screen->categoryChips();
    click(chips, chips->chipRects()[1].center().toPoint());
    ASSERT_TRUE(settled());
    // The atta, the salt, the coconut oil and the tea are the four seeded as favourites.
    EXPECT_EQ(shownNames().size(), 4);
    // A search lists the sizes too.
    click(chips, chips->chipRects()[0].center().toPoint());
    QTest::keyClicks(searchBox(), QStringLiteral("basmati"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->search() == QLatin1String("basmati"); }, kHungWaitMs));
    ASSERT_TRUE(settled());
    // The base "Basmati Rice" and its 1kg and 5kg sizes.
    EXPECT_EQ(shownNames().size(), 3);
}

TEST_F(SaleScreenTest, PriceListAsksTheOwnerForWholesaleOnly) {
    seedGrocery();
    open(1000);
    // The owner refuses first, so the test can see that nothing changes without consent.
    checks.answer = false;
    ZSegmented* lists = screen->priceLists();
    const auto choose = [&](int index) {
        // Clicks the middle of one of three equal segments: for index 1 that is 1.5 / 3, half of
        // the width.
        click(lists, QPoint(int(lists->width() * (index + 0.5) / 3), lists->height() / 2));
        QCoreApplication::processEvents();
    };
    choose(1);
    EXPECT_EQ(checks.asked, QStringList{QStringLiteral("bill at wholesale rates")});
    EXPECT_EQ(cart().state().priceList, PriceList::retail);
    // After a refusal the control has to go back as well, or it would show a price list that the
    // bill doesn't use.
    EXPECT_EQ(lists->selected().toInt(), int(PriceList::retail));
    checks.answer = true;
    choose(2);
    // The special list asks too, with its own wording. Retail below asks nothing, so the number of
    // questions stays at 2.
    EXPECT_EQ(checks.asked.last(), QStringLiteral("bill at special rates"));
    EXPECT_EQ(cart().state().priceList, PriceList::special);
    choose(0);
    EXPECT_EQ(checks.asked.size(), 2);
    EXPECT_EQ(cart().state().priceList, PriceList::retail);
}

TEST(SaleCartBar, CaptionsAndAmounts) {
    // The amount is what still has to change hands. A return of 500 against goods for 300 leaves
    // 200 to give back, highlighted; 300 against 300 leaves 0. Without any new items the caption
    // names the credit itself and the amount stays 0.
    const struct {
        qsizetype lines;
        double credit, total;
        QString caption;
        double amount;
        bool highlight;
    } cases[] = {
        {0, 0, 0, QStringLiteral("Bill is empty"), 0, false},
        {1, 0, 120, QStringLiteral("1 item"), 120, false},
        {3, 500, 300, QStringLiteral("3 items · to give back"), 200, true},
        {2, 300, 300, QStringLiteral("2 items · after credit"), 0, false},
        {0, 500, 0, QStringLiteral("Credit ₹500.00"), 0, false},
    };
    CartBar bar(false);
    for (const auto& c : cases) {
        CartState cart;
        for (qsizetype i = 0; i < c.lines; ++i) {
            // The lines carry no price: the bar gets its total from the SaleTotals below, and the
            // lines serve only to be counted.
            CartLine line;
            line.name = QStringLiteral("L") + QString::number(i);
            line.isOpenItem = true;
            cart.lines << line;
        }
        // An exchange is set only for a credit above 0, so the first two cases are ordinary sales.
        if (c.credit > 0) {
            SaleReturn ret;
            ret.total = c.credit;
            cart.exchange = ret;
        }
        SaleTotals totals;
        totals.total = c.total;
        bar.show(cart, totals, false);
        EXPECT_EQ(bar.caption(), c.caption);
        EXPECT_DOUBLE_EQ(bar.amount(), c.amount) << c.caption.toStdString();
        EXPECT_EQ(bar.amountHighlighted(), c.highlight) << c.caption.toStdString();
        // Charging hangs on the lines alone. It is open for two items fully covered by credit, and
        // closed for a credit without items.
        EXPECT_EQ(bar.chargeButton()->isEnabled(), c.lines > 0);
    }
}

TEST_F(SaleScreenTest, LeavingAsksAsTheBillNeeds) {
    seedGrocery();
    // An empty new sale closes at once and keeps the customer's price list.
    auto* root = new QWidget;
    // The sale screen is pushed above a plain page here, not opened with open(), where it is the
    // bottom page and leaving would have nowhere to go.
    navigator = std::make_unique<ZNavigator>(root);
    navigator->resize(1000, 800);
    navigator->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(navigator.get()));
    // Set before the screen is built, so the check after leaving shows that closing an empty sale
    // doesn't reset it.
    cart().setPriceList(PriceList::wholesale);
    screen = new SaleScreen(container());
    navigator->push(screen);
    QCoreApplication::processEvents();
    screen->leave();
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->top() == root; }, kHungWaitMs));
    EXPECT_EQ(cart().state().priceList, PriceList::wholesale);

    // Editing a saved bill: its number in the title and the banner; stopping asks first.
    Sale bill;
    bill.id = 7;
    bill.billNo = QStringLiteral("INV-0007");
    // Starting an edit finishes later, so the test waits for it before it adds to the bill.
    QFuture<void> editing = cart().startEdit(bill);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editing.isFinished(); }, kHungWaitMs));
    ASSERT_TRUE(cart().state().editing);
    cart().addOpenItem(QStringLiteral("Tea"), 10, 1);
    // The earlier screen was left, so a new one is pushed, and the fixture's pointer must follow
    // for the accessors to work.
    screen = new SaleScreen(container());
    navigator->push(screen);
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->appBar()->title(), QStringLiteral("Edit INV-0007"));
    bool bannerShown = false;
    // Banners are told apart by the text in their shownFor property, and a hidden one doesn't
    // count.
    for (ZBanner* b : screen->findChildren<ZBanner*>())
        bannerShown = bannerShown || (b->isVisible() && b->property("shownFor").toString().startsWith("Editing bill INV-0007"));
    EXPECT_TRUE(bannerShown);
    screen->leave();
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() != nullptr; }, kHungWaitMs));
    EXPECT_TRUE(overlayTexts().contains(QStringLiteral("Stop editing INV-0007?")));
    EXPECT_TRUE(overlayTexts().contains(QStringLiteral("The bill stays as it was saved.")));
    // The harmless answer is tried first: it must close the question and leave the page and the
    // edit as they were, so that leave() can ask again.
    clickButton(overlayButton(QStringLiteral("Keep editing")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() == nullptr; }, kHungWaitMs));
    EXPECT_EQ(navigator->top(), screen);
    EXPECT_TRUE(cart().state().editing);
    screen->leave();
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() != nullptr; }, kHungWaitMs));
    clickButton(overlayButton(QStringLiteral("Stop editing")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->top() == root; }, kHungWaitMs));
    // Stopping must end the edit in the cart as well, not only close the page, or the exchanges
    // below would start on a bill still being edited.
    EXPECT_FALSE(cart().state().editing);

    // The message has to fit the number of new items: none is not mentioned, one takes the
    // singular, two the plural.
    const struct {
        int lines;
        QString message;
    } exchanges[] = {
        {0, QStringLiteral("Nothing is saved: the goods are not taken back.")},
        {1, QStringLiteral("Nothing is saved: the goods are not taken back, and the 1 new item is removed.")},
        {2, QStringLiteral("Nothing is saved: the goods are not taken back, and the 2 new items are removed.")},
    };
    for (const auto& c : exchanges) {
        SaleReturn ret;
        ret.total = 500;
        ret.returnNo = QStringLiteral("R1");
        cart().startExchange(ret, std::nullopt);
        // Added after the exchange has started, so they count as the new items of the exchange.
        for (int i = 0; i < c.lines; ++i) cart().addOpenItem(QStringLiteral("Item ") + QString::number(i), 10, 1);
        screen = new SaleScreen(container());
        navigator->push(screen);
        QCoreApplication::processEvents();
        EXPECT_EQ(screen->appBar()->title(), QStringLiteral("Exchange"));
        screen->leave();
        ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() != nullptr; }, kHungWaitMs));
        EXPECT_TRUE(overlayTexts().contains(QStringLiteral("Stop the exchange?")));
        EXPECT_TRUE(overlayTexts().contains(c.message)) << overlayTexts().join('|').toStdString();
        // Stopping has to clear the items and the credit together. The next round starts from the
        // same cart and would otherwise count leftover items in its message.
        clickButton(overlayButton(QStringLiteral("Stop exchange")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->top() == root; }, kHungWaitMs));
        EXPECT_TRUE(cart().state().isEmpty());
        EXPECT_FALSE(cart().state().exchange);
    }
}
