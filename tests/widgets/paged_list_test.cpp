/*
 * Drives PagedListView and its model against real shop databases: which pages are read, kept and
 * dropped, how the row count grows, and how selection answers keys, clicks and Back. Data runs
 * from the shop's container through count and page providers into the model, and rows whose page
 * has not landed are placeholders, so tests wait in the event loop before reading them. The
 * scrolling tests share one seeded shop and count page reads by overriding the page provider. An
 * override there outlasts its test, so one that replaces another provider must put it back. The
 * search tests seed their own shops.
 */
#include "data/db/executor.h"
#include "data/models/catalogue.h"
#include "data/repositories/product_repository.h"
#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "support/await.h"
#include "support/temp_shop.h"
#include "ui/components/z_chart.h"
#include "ui/components/z_list.h"
#include "ui/components/z_state.h"
#include "ui/gallery/z_gallery_figures.h"
#include "ui/kit_support.h"
#include "widgets/paged.h"
#include "widgets/selection.h"

#include <QHBoxLayout>
#include <QScrollBar>
#include <QVBoxLayout>
#include <map>

namespace {

constexpr int kProducts = 10000;
// In a 400 pixel high window this shows about seven rows, so the view touches at most two pages at
// a time.
constexpr int kRowHeight = 56;

// A real shop of 10,000 products ("Product 000001" ...: two hundred pages), shared by the
// suite; each test counts the page reads that reach the repository.
class PagedListTest : public KitTest {
protected:
    // GoogleTest runs this once for each suite that inherits it, FiguresScreenTest included, and
    // TearDownTestSuite deletes that shop before the next suite builds its own.
    static void SetUpTestSuite() {
        s_shop = new TempShop;
        s_shop->sync([](Executor& ex) {
            // One statement inserts all the rows. The zero-padded number makes name order and
            // number order agree, so row r shows product r + 1: row 49 is Product 000050.
            ex.execute(QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                "INSERT INTO products (name, price, unit, created_at, updated_at) "
                "SELECT printf('Product %06d', i), i % 500, 'pc', '2025-01-05T09:05:00.000', "
                "'2025-01-05T09:05:00.000' FROM n").arg(kProducts));
        });
    }
    static void TearDownTestSuite() {
        delete s_shop;
        s_shop = nullptr;
    }

    void SetUp() override {
        KitTest::SetUp();
        reads = std::make_shared<std::map<int, int>>();
        // The override stays in the shared container after this fixture is gone, so it holds the
        // map itself and not the fixture. The next SetUp replaces it with one over a fresh map.
        auto counted = reads;
        shop().container().overrideCompute(productPageProvider, [counted](ProviderRef& ref, const PageKey<ProductQuery>& k) {
            ++(*counted)[k.page];
            ProductQuery q = k.q;
            q.limit = PageKey<ProductQuery>::size;
            q.offset = k.offset();
            return ref.watch(productRepositoryProvider).read([q](Executor& ex) { return ProductRepository::list(ex, q); });
        });
    }

    static TempShop& shop() { return *s_shop; }

    // The product list in a shown window of `size`, its count read.
    PagedListView* list(QSize size = {600, 400}) {
        win = window(size);
        auto* l = new QVBoxLayout(win.get());
        l->setContentsMargins(0, 0, 0, 0);
        auto* view = new PagedListView;
        view->setItemDelegate(new PagedRowDelegate(new ZListRowDelegate, kRowHeight, view));
        view->setModel(productPagedModel(shop().container(), {}, view));
        l->addWidget(view);
        view->show();
        EXPECT_TRUE(spinUntil([view] { return view->model()->rowCount() > 0; }));
        settle(view);
        return view;
    }

    // Waits until every page in view is read.
    static void settle(PagedListView* view) {
        EXPECT_TRUE(spinUntil(
            [view] {
                // Worked out anew at each poll, since the rows in view can change while pages
                // land.
                const QModelIndex top = view->indexAt(QPoint(1, 0));
                const QModelIndex bottom = view->indexAt(QPoint(1, view->viewport()->height() - 1));
                // A list shorter than the viewport has no row at its bottom edge, so its last row
                // stands in.
                const int last = bottom.isValid() ? bottom.row() : view->model()->rowCount() - 1;
                // Rows 47 to 54 in view, for example, need pages 0 and 1.
                for (int p = PagedListModel::pageOf(top.row()); p <= PagedListModel::pageOf(last); ++p)
                    if (!view->pagedModel()->isLoaded(p)) return false;
                return true;
            }));
    }

    static QString nameAt(PagedListView* view, int row) { return view->model()->index(row, 0).data().toString(); }
    static QString productName(int number) { return QStringLiteral("Product %1").arg(number, 6, 10, QLatin1Char('0')); }

    std::shared_ptr<std::map<int, int>> reads;
    std::unique_ptr<QWidget> win;
    static TempShop* s_shop;
};

TempShop* PagedListTest::s_shop = nullptr;

TEST(PagedRows, PagesOfFifty) {
    // The edges of a page: 49 is the last row of page 0, 50 the first of page 1, and 99999 = 1999
    // * 50 + 49.
    const struct {
        int index, page, position;
    } cases[] = {{0, 0, 0}, {49, 0, 49}, {50, 1, 0}, {99999, 1999, 49}};
    for (const auto& c : cases) {
        EXPECT_EQ(PagedListModel::pageOf(c.index), c.page) << c.index;
        EXPECT_EQ(PagedListModel::positionOf(c.index), c.position) << c.index;
    }
}

TEST_F(PagedListTest, OpensOnTheFirstPageWithRowsFromTheCount) {
    PagedListView* view = list();
    EXPECT_EQ(view->model()->rowCount(), kProducts);
    // Ten thousand rows exist by now, yet one page was read: the count alone makes the rows.
    EXPECT_EQ(*reads, (std::map<int, int>{{0, 1}}));
    EXPECT_EQ(nameAt(view, 49), QStringLiteral("Product 000050"));
    // Row 50 is position 0 of page 1, not read yet: a placeholder.
    EXPECT_TRUE(view->model()->index(50, 0).data(PagedListModel::PlaceholderRole).toBool());
    // A placeholder is as tall as a real row, so nothing shifts when its page lands.
    EXPECT_EQ(view->sizeHintForRow(50), kRowHeight);
    view->scrollTo(view->model()->index(50, 0), QAbstractItemView::PositionAtTop);
    settle(view);
    EXPECT_EQ(nameAt(view, 50), QStringLiteral("Product 000051"));
}

TEST_F(PagedListTest, KeyboardScrollingReadsEachShownPageOnce) {
    PagedListView* view = list();
    view->setFocus();
    view->setCurrentIndex(view->model()->index(0, 0));
    std::set<int> shown{0};
    for (int i = 0; i < 45; ++i) {
        // Two PageDowns, then one Down, fifteen times over. The steps are small enough that no
        // page is jumped over, and settle after each one lets every shown page land before the
        // next key.
        QTest::keyClick(view, i % 3 == 2 ? Qt::Key_Down : Qt::Key_PageDown);
        settle(view);
        const int first = view->indexAt(QPoint(1, 0)).row();
        const int last = view->indexAt(QPoint(1, view->viewport()->height() - 1)).row();
        for (int p = PagedListModel::pageOf(first); p <= PagedListModel::pageOf(last); ++p) shown.insert(p);
    }
    ASSERT_GT(shown.size(), 3u);
    std::set<int> read;
    for (const auto& [page, times] : *reads) {
        EXPECT_EQ(times, 1) << "page " << page;
        read.insert(page);
    }
    // Equal in both directions: a shown page that was not read fails, and so does one read ahead
    // without being shown.
    EXPECT_EQ(read, shown);
    // Pages scrolled away are dropped; the ones around the view stay.
    for (const int page : view->pagedModel()->heldPages())
        EXPECT_GE(page, *shown.rbegin() - 2);
}

TEST_F(PagedListTest, EndReadsTheLastPageAlone) {
    PagedListView* view = list();
    // Opening read page 0, which is not part of the jump.
    reads->clear();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_End);
    settle(view);
    // Stays past the rest time of a jump, so a late read of a page passed on the way would still
    // be counted.
    QTest::qWait(PagedListModel::jumpRestMs * 3);
    const int last = PagedListModel::pageOf(kProducts - 1);
    // Row 9999 is on page 199 (9999 / 50).
    EXPECT_EQ(*reads, (std::map<int, int>{{last, 1}}));
    EXPECT_EQ(nameAt(view, kProducts - 1), productName(kProducts));
    EXPECT_EQ(view->pagedModel()->heldPages(), QList<int>{last});
    EXPECT_EQ(view->currentIndex().row(), kProducts - 1);
}

TEST_F(PagedListTest, AShortLastPageLeavesPlaceholders) {
    // The count says ten more than the pages hold (rows deleted on another device meanwhile).
    shop().container().overrideCompute(productTotalProvider, [](ProviderRef&, const ProductQuery&) {
        // Set before the list is built, so the model's first count is already 10010.
        return readyFuture(kProducts + 10);
    });
    PagedListView* view = list();
    view->scrollTo(view->model()->index(kProducts - 3, 0), QAbstractItemView::PositionAtTop);
    settle(view);
    EXPECT_EQ(view->model()->rowCount(), kProducts + 10);
    // Row 10000 would open page 200, past the last product. That page counts as loaded although it
    // came back empty, so its rows stay placeholders with no text.
    EXPECT_TRUE(view->pagedModel()->isLoaded(PagedListModel::pageOf(kProducts)));
    EXPECT_EQ(nameAt(view, kProducts - 1), productName(kProducts));
    EXPECT_TRUE(view->model()->index(kProducts + 1, 0).data(PagedListModel::PlaceholderRole).toBool());
    EXPECT_FALSE(view->model()->index(kProducts + 1, 0).data().isValid());
    // The shop is shared, so the real count goes back in. The checks above are EXPECTs, which do
    // not return, so a failed one cannot skip this.
    shop().container().overrideCompute(productTotalProvider, [](ProviderRef& ref, const ProductQuery& q) {
        return ref.watch(productRepositoryProvider).read([q](Executor& ex) {
            return ProductRepository::countOf(ex, q.categoryId, q.favouritesOnly, q.search);
        });
    });
}

TEST_F(PagedListTest, LeavingTheListFreesItsPages) {
    PagedListView* view = list();
    view->scrollTo(view->model()->index(120, 0));
    settle(view);
    EXPECT_GT(shop().container().keyCount(productPageProvider), 0);
    // Destroying the window takes the view and its model along; the keys are gone at once, with no
    // turn of the event loop.
    win.reset();
    EXPECT_EQ(shop().container().keyCount(productPageProvider), 0);
    EXPECT_EQ(shop().container().keyCount(productTotalProvider), 0);
}

TEST_F(PagedListTest, EnterOpensAndSpaceTogglesInSelectionMode) {
    PagedListView* view = list();
    QList<int> opened;
    QObject::connect(view, &PagedListView::opened, [&opened](int row) { opened << row; });
    view->setFocus();
    view->setCurrentIndex(view->model()->index(2, 0));
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(opened, QList<int>{2});

    view->setSelecting(true);
    SelectionScope* scope = SelectionScope::of(view);
    EXPECT_TRUE(scope->isActive());
    // Space acts on the current row: it picks row 2, Down moves to row 3, Space picks that, and
    // the click adds row 0.
    QTest::keyClick(view, Qt::Key_Space);
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Space);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());
    EXPECT_EQ(view->pagedModel()->selectedRows(), (QSet<int>{0, 2, 3}));
    EXPECT_EQ(opened, QList<int>{2});  // clicks select, they do not open
    shot(win.get(), QStringLiteral("paged_list_selecting"));

    // The window's Back ends the selection and the list stays.
    EXPECT_TRUE(scope->handleBack());
    EXPECT_FALSE(view->pagedModel()->isSelecting());
    EXPECT_FALSE(scope->isActive());
    // With nothing left to end, Back is not taken here, and handleBack says so by returning false.
    EXPECT_FALSE(scope->handleBack());
}

// A searched product list over a shop of its own: "Tea 0001" ... and a few others.
class PagedSearchTest : public KitTest {
protected:
    void seedTeas(int teas) {
        shop.sync([teas](Executor& ex) {
            ex.execute(QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                "INSERT INTO products (name, price, unit, created_at, updated_at) "
                "SELECT printf('Tea %04d', i), 10, 'pc', '2025-01-05T09:05:00.000', '2025-01-05T09:05:00.000' FROM n")
                           .arg(teas));
            // One product that does not match tea, so a plain listing has one row more than the
            // teas.
            ex.execute(QStringLiteral("INSERT INTO products (name, price, unit, created_at, updated_at) VALUES "
                                      "('Coffee', 20, 'pc', '2025-01-05T09:05:00.000', '2025-01-05T09:05:00.000')"));
        });
    }

    PagedListView* open(const ProductQuery& query) {
        // Replaces the window of an earlier call, which destroys its view; pointers from that call
        // are dead from here on.
        win = window();
        auto* l = new QVBoxLayout(win.get());
        auto* view = new PagedListView;
        view->setItemDelegate(new PagedRowDelegate(new ZListRowDelegate, kRowHeight, view));
        view->setModel(productPagedModel(shop.container(), query, view));
        l->addWidget(view);
        // Shown now, not on the layout's queued show: the count and first page may be at hand
        // already, and a hidden view neither scrolls nor tells the rows it shows.
        view->show();
        return view;
    }

    static QStringList namesOf(PagedListView* view, int rows) {
        QStringList out;
        for (int row = 0; row < rows; ++row) out << view->model()->index(row, 0).data().toString();
        return out;
    }

    // Declared before win so that it is destroyed after the window, whose model reads from the
    // shop's container.
    TempShop shop;
    std::unique_ptr<QWidget> win;
};

TEST_F(PagedSearchTest, ASearchCountsPastAThousandOnlyWhenTheListNeedsIt) {
    seedTeas(3000);
    PagedListView* view = open({.search = "tea"});
    PagedListModel* model = view->pagedModel();
    ASSERT_TRUE(spinUntil([model] { return model->countValue().hasValue() && model->isLoaded(0); }));
    // A search stops counting one past the limit, and the extra row tells that there are more:
    // 1001 rows here, shown as 1,000+.
    EXPECT_EQ(model->rowCount(), ProductRepository::searchCountShown + 1);
    EXPECT_TRUE(model->countIsShort());
    EXPECT_EQ(countLabel(model->shownCount(), QStringLiteral("item"), QStringLiteral("items"), model->countIsShort()), QStringLiteral("1,000+ items"));
    EXPECT_EQ(view->model()->index(0, 0).data().toString(), QStringLiteral("Tea 0001"));
    // Nearing the end of what was counted reads the whole count, and the list grows.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_End);
    ASSERT_TRUE(spinUntil([model] { return model->rowCount() == 3000; }));
    EXPECT_FALSE(model->countIsShort());
    EXPECT_EQ(countLabel(model->shownCount(), QStringLiteral("item"), QStringLiteral("items"), model->countIsShort()), QStringLiteral("3,000 items"));
    // The first End stopped at the old last row; the list has grown since, so it takes a second
    // one to reach row 2999.
    QTest::keyClick(view, Qt::Key_End);
    ASSERT_TRUE(spinUntil([view] { return view->model()->index(2999, 0).data().toString() == "Tea 3000"; }));

    // Asked at once (select-all's range), the whole count is read. (The short one may be at
    // hand already: a head read that ended at once gives it with the first page.)
    PagedListView* other = open({.search = "tea"});
    other->pagedModel()->countWhole();
    ASSERT_TRUE(spinUntil([other] { return other->model()->rowCount() == 3000; }));
    EXPECT_FALSE(other->pagedModel()->countIsShort());
    // A few matches are counted whole; a plain listing too.
    for (const auto& [query, rows] : {std::pair{ProductQuery{.search = "coffee"}, 1}, {ProductQuery{}, 3001}}) {
        PagedListView* few = open(query);
        ASSERT_TRUE(spinUntil([few] { return few->pagedModel()->countValue().hasValue(); }));
        EXPECT_EQ(few->model()->rowCount(), rows);
        EXPECT_FALSE(few->pagedModel()->countIsShort());
    }
}

// The first page and the count are one read; a write, even one made while that read is on
// its way, shows in both.
TEST_F(PagedSearchTest, WritesShowInTheFirstPageAndTheCount) {
    seedTeas(2);
    PagedListView* view = open({.search = "tea"});
    const auto add = [this](const QString& name) {
        return shop.db().run([name](Executor& ex) {
            ex.execute(QStringLiteral("INSERT INTO products (name, price, unit, created_at, updated_at) VALUES "
                                      "(?, 5, 'pc', '2025-01-05T09:05:00.000', '2025-01-05T09:05:00.000')"),
                       {name});
        });
    };
    (void)add(QStringLiteral("Tea 0000"));  // queued behind the list's first read
    const auto shows = [view](const QStringList& names) {
        return spinUntil(
            [&] {
                // Each check rests on the one before: names mean something only when the count and
                // page 0 have landed and the row count fits.
                PagedListModel* m = view->pagedModel();
                return m->countValue().hasValue() && m->isLoaded(0) && m->rowCount() == names.size() &&
                       namesOf(view, int(names.size())) == names;
            });
    };
    EXPECT_TRUE(shows({"Tea 0000", "Tea 0001", "Tea 0002"})) << namesOf(view, view->model()->rowCount()).join(", ").toStdString();
    // Kept only while read: dropped at its landing, or at the end of the turn in which it
    // landed when its read had ended before the container looked.
    EXPECT_TRUE(spinUntil([this] { return shop.container().keyCount(productHeadProvider) == 0; }));
    (void)shop.db().run([](Executor& ex) { ex.execute("UPDATE products SET name = 'Tea Coffee' WHERE name = 'Coffee'"); });
    // The rename makes a product match the search that did not before, so both the count and page
    // 0 must be read anew.
    EXPECT_TRUE(shows({"Tea 0000", "Tea 0001", "Tea 0002", "Tea Coffee"}));
    (void)shop.db().run([](Executor& ex) { ex.execute("UPDATE products SET is_active = 0 WHERE name = 'Tea 0001'"); });
    EXPECT_TRUE(shows({"Tea 0000", "Tea 0002", "Tea Coffee"}));
}

// The chart, the states and a selected list of the real shop, at three widths in both
// brightnesses, for review.
class FiguresScreenTest : public PagedListTest, public ::testing::WithParamInterface<std::tuple<bool, int>> {};

TEST_P(FiguresScreenTest, ChartStatesAndASelectedList) {
    const auto [dark, width] = GetParam();
    ZTheme::instance()->apply(dark ? ZColors::tealDark() : ZColors::tealLight(), false);
    PagedListView* view = list({width, width < 700 ? 2000 : 1400});
    view->setMinimumHeight(300);
    auto* layout = static_cast<QVBoxLayout*>(win->layout());
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    auto* bar = new SelectionBar;
    // Both go in at index 0, the bar first, so top ends above it and the list stays last.
    layout->insertWidget(0, bar);
    // The cast gives both branches one type; QVBoxLayout* and QHBoxLayout* have no common one by
    // themselves.
    QBoxLayout* side = width < 700 ? static_cast<QBoxLayout*>(new QVBoxLayout) : new QHBoxLayout;
    side->addWidget(zGalleryChartSection(), 1);
    side->addWidget(zGalleryStatesSection(), 1);
    auto* top = new QWidget;
    top->setLayout(side);
    layout->insertWidget(0, top);
    view->setSelecting(true);
    for (const int row : {1, 2, 5}) view->pagedModel()->toggle(row);
    bar->setCounts(int(view->pagedModel()->selectedRows().size()), view->model()->rowCount());
    top->show();
    bar->show();
    // The new widgets push the list down and change which rows are in view, so the layout gets
    // time to run before settle looks.
    QTest::qWait(20);
    settle(view);
    EXPECT_EQ(bar->title(), QStringLiteral("3 selected"));
    shot(win.get(), QStringLiteral("figures_%1_%2").arg(width).arg(dark ? "dark" : "light"));
}

// Two brightnesses times three widths make six tests, named like Dark420 and Light1000.
INSTANTIATE_TEST_SUITE_P(Widths, FiguresScreenTest, ::testing::Combine(::testing::Bool(), ::testing::Values(420, 1000, 1400)),
                         [](const ::testing::TestParamInfo<FiguresScreenTest::ParamType>& info) {
                             return std::string(std::get<0>(info.param) ? "Dark" : "Light") +
                                    std::to_string(std::get<1>(info.param));
                         });

}  // namespace
