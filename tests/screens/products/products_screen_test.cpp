/*
 * Tests the products tab from the texts of a row to the writes behind its sheets. Most tests store
 * products, open the screen and wait for it to settle, then act and check three places: what the
 * screen shows, what the database holds and which operations the journal gained. Reads are checked
 * by logging SQL statements, slow reads by a promise that the test finishes itself, and failed
 * writes by a trigger that blocks updates. The screen is opened narrow at 420 or wide at 1400,
 * where the list turns into a table. Screenshots of the main states come last.
 */
#include "products_fixture.h"

#include "data/repositories/sales_seed.h"
#include "screens/app/app_screens.h"
#include "screens/common/screen_routes.h"
#include "screens/labels/labels_screen.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_state.h"

#include <QMouseEvent>

namespace {

// Statements that count the list and that read one of its pages.
int countReads(const QStringList& log) {
    // Adds 1 for each statement that contains the text and 0 otherwise. It is tied to the exact
    // wording of the SQL: if the repository phrases its count differently, this finds none.
    int n = 0;
    for (const QString& s : log) n += s.contains(QStringLiteral("count(*) AS c FROM (SELECT 1 FROM products"));
    return n;
}
int pageReads(const QStringList& log) {
    int n = 0;
    // A page is told from the count by its limit of 50, so a new page size has to be changed here
    // too.
    for (const QString& s : log) n += s.contains(QStringLiteral("FROM products")) && s.contains(QStringLiteral("LIMIT 50"));
    return n;
}

}  // namespace

TEST_F(ProductsTest, AHundredThousandProductsPaintFromTheCountAndAtMostTwoPages) {
    // One statement builds all the rows, which is far quicker than 100,000 inserts. The six-digit
    // numbers make order by name the same as order by number, so "Product 100000" comes last.
    run([](Executor& ex) {
        ex.execute(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
            "INSERT INTO products (uid, name, price, unit, stock_qty, track_stock, created_at, updated_at) "
            "SELECT lower(hex(randomblob(16))), printf('Product %06d', i), 10 + i % 50, 'pc', i % 9, 1, "
            "'2025-01-05T09:00:00.000', '2025-01-05T09:00:00.000' FROM n"));
    });
    deliverWrites(*container);
    for (const int width : {420, 1400}) {
        SCOPED_TRACE(width);
        navigator.reset();  // the last screen goes with its reads
        QCoreApplication::processEvents();
        // Started before the screen exists, so that the reads made while it opens are in the log.
        StatementLog* log = startLog();
        ProductsScreen* s = open(width);
        const QStringList first = endLog(log);
        EXPECT_EQ(s->total(), 100000);
        EXPECT_EQ(countReads(first), 1) << qPrintable(first.join("\n"));
        EXPECT_LE(pageReads(first), 2) << qPrintable(first.join("\n"));
        EXPECT_EQ(s->rows()->isTable(), width == 1400);
        // No widget per row: the viewport holds none.
        EXPECT_LE(s->list()->viewport()->findChildren<QWidget*>().size(), 2);

        // End reads only the last pages.
        log = startLog();
        s->list()->setFocus();
        QTest::keyClick(s->list(), Qt::Key_End);
        // Rows count from zero, so 99999 is the last of 100,000 and is loaded once its page has
        // been read.
        ASSERT_TRUE(spinUntil([s] { return s->productAt(99999) != nullptr; }));
        const QStringList end = endLog(log);
        EXPECT_LE(pageReads(end), 2) << qPrintable(end.join("\n"));
        // With 50 rows to a page there are 2,000 pages, numbered 0 to 1999. Holding nothing below
        // 1998 means that the jump skipped the pages in between and that the first ones were let
        // go.
        for (int page : s->model()->heldPages()) EXPECT_GE(page, 1998);
        EXPECT_EQ(s->productAt(99999)->name, QStringLiteral("Product 100000"));
    }
}

TEST_F(ProductsTest, RowsShowPriceStockGstAndMarks) {
    const qint64 dairy = category(QStringLiteral("Dairy"));
    Product noPrice = item(QStringLiteral("Bread"), 0);
    // Rice at 5 and Atta at 5.01 sit on either side of the low-stock limit: 5 still counts as low,
    // 5.01 does not.
    Product low = item(QStringLiteral("Rice"), 40, true, 5);
    low.unit = QStringLiteral("kg");
    low.gstRate = 5;
    Product above = item(QStringLiteral("Atta"), 47.5, true, 5.01);
    Product untracked = item(QStringLiteral("Soap"), 20);
    Product gstFree = item(QStringLiteral("Curd"), 25);
    // A rate of zero is a rate of its own and shows as "GST 0%". An unset rate adds nothing to the
    // subtitle and reads "Default" in the table.
    gstFree.gstRate = 0;
    Product fav = item(QStringLiteral("Milk"), 30);
    fav.isFavourite = true;
    fav.categoryId = dairy;
    fav.barcode = QStringLiteral("8901234567890");
    fav.gstRate = 18;
    // One product with the texts and flags expected of it. The texts are checked on the unsaved
    // product, which is then stored so that the screen below has the same six rows.
    struct Case {
        Product p;
        QString subtitle, price, stock, gst;
        bool low, noPrice;
    } cases[] = {
        {noPrice, "No price / pc", "₹0.00 / pc", "—", "Default", false, true},
        {low, "₹40.00 / kg · 5 left · GST 5%", "₹40.00 / kg", "5 kg", "5%", true, false},
        {above, "₹47.50 / pc · 5.01 left", "₹47.50 / pc", "5.01 pc", "Default", false, false},
        {untracked, "₹20.00 / pc", "₹20.00 / pc", "—", "Default", false, false},
        {gstFree, "₹25.00 / pc · GST 0%", "₹25.00 / pc", "—", "0%", false, false},
        {fav, "₹30.00 / pc · GST 18%", "₹30.00 / pc", "—", "18%", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p.name.toStdString());
        EXPECT_EQ(ProductTexts::subtitle(c.p), c.subtitle);
        EXPECT_EQ(ProductTexts::price(c.p), c.price);
        EXPECT_EQ(ProductTexts::stock(c.p), c.stock);
        EXPECT_EQ(ProductTexts::gst(c.p), c.gst);
        EXPECT_EQ(ProductTexts::low(c.p), c.low);
        EXPECT_EQ(ProductTexts::noPrice(c.p), c.noPrice);
        add(c.p);
    }
    ProductsScreen* s = open(1400);
    // Favourites first.
    EXPECT_EQ(names(s).first(), QStringLiteral("Milk"));
    ASSERT_NE(s->banner(), nullptr);
    EXPECT_TRUE(shownTexts(s->banner()).contains(QStringLiteral("1 product without a price")));
    // The banner counts every category under a chip filter.
    s->setCategory(dairy);
    settle(s);
    EXPECT_EQ(names(s), QStringList{QStringLiteral("Milk")});
    EXPECT_EQ(s->noPriceCount(), 1);
    ASSERT_NE(s->banner(), nullptr);
    shots(QStringLiteral("products_banner"));
}

// The rows shown stay until a new search's count and first page are read: the list never
// blinks to its loading rows between two searches.
TEST_F(ProductsTest, ANewSearchShowsOnceItsFirstPageIsRead) {
    add(item(QStringLiteral("Tea"), 10));
    add(item(QStringLiteral("Sugar"), 40));
    // Empty until the screen asks for "Tea", so it also shows that the request was made. The
    // override writes to it by reference, and the test finishes it by hand.
    std::shared_ptr<QPromise<ProductsHead>> held;
    container->overrideCompute(productHeadProvider, [&](ProviderRef& ref, const ProductQuery& q) -> QFuture<ProductsHead> {
        // Other queries go to the real provider, so the first, unfiltered list loads as usual.
        if (q.search != QLatin1String("Tea")) return productHeadProvider.compute(ref, q);
        held = startedPromise<ProductsHead>();
        return held->future();
    });
    ProductsScreen* s = open();
    const QStringList before = names(s);
    ASSERT_EQ(before.size(), 2);

    s->setSearch(QStringLiteral("Tea"));
    // Long enough for the search to be asked for, yet well inside the swap's time limit, while the
    // old rows are still expected to be up.
    QTest::qWait(PagedModelSwap::limitMs / 3);
    ASSERT_TRUE(held);
    EXPECT_TRUE(s->filterPending());
    EXPECT_EQ(names(s), before);
    EXPECT_TRUE(s->list()->isVisibleTo(s));
    Product found = item(QStringLiteral("Tea"), 10);
    // A head carries the total and the first page together, so finishing this one promise is
    // enough for the new list to replace the old one.
    held->addResult(ProductsHead{1, {found}});
    held->finish();
    settle(s);
    EXPECT_EQ(names(s), QStringList{QStringLiteral("Tea")});
    EXPECT_TRUE(s->list()->isVisibleTo(s));
}

TEST_F(ProductsTest, SearchFindsAVariantByItsBarcodeAndKeepsTheSelection) {
    const qint64 drinks = category(QStringLiteral("Drinks"));
    Product tee = item(QStringLiteral("Tee"), 250);
    // The parent and its variant have barcodes of their own, so a search for 8902 can match just
    // the variant.
    tee.barcode = QStringLiteral("8901");
    tee = add(tee);
    Product m = item(QStringLiteral("Tee (M)"), 250);
    m.parentId = tee.id;
    m.variant = QStringLiteral("M");
    m.barcode = QStringLiteral("8902");
    m = add(m);
    Product cola = item(QStringLiteral("Cola"), 40);
    cola.categoryId = drinks;
    cola = add(cola);
    ProductsScreen* s = open();
    EXPECT_EQ(names(s), QStringList({QStringLiteral("Cola"), QStringLiteral("Tee")}));

    // A right click on a row starts selecting with that row already picked.
    clickRow(s->list(), rowOf(s, *cola.id), Qt::RightButton);
    ASSERT_TRUE(s->isSelecting());
    EXPECT_EQ(s->picked(), QSet<qint64>{*cola.id});

    QTest::keyClicks(s->searchField()->lineEdit(), QStringLiteral("8902"));
    settle(s);
    EXPECT_EQ(names(s), QStringList{QStringLiteral("Tee (M)")});
    // Picks are kept by id and not by row, so Cola stays picked although the search has taken it
    // out of the list.
    EXPECT_EQ(s->picked(), QSet<qint64>{*cola.id});
    // While selecting, a plain click adds the row to the picks and opens no actions sheet.
    clickRow(s->list(), 0);
    EXPECT_EQ(s->picked(), (QSet<qint64>{*cola.id, *m.id}));

    s->setSearch({});
    s->setCategory(drinks);
    settle(s);
    EXPECT_EQ(names(s), QStringList{QStringLiteral("Cola")});
    EXPECT_EQ(s->picked(), (QSet<qint64>{*cola.id, *m.id}));
    // Select all adds the rest of the filter; again with all of them picked it empties.
    s->setCategory(std::nullopt);
    settle(s);
    // Two are picked already, Cola and the variant. The unfiltered list shows Cola and Tee, so Tee
    // is the one added and the variant stays, which makes 3.
    s->selectAll();
    ASSERT_TRUE(spinUntil([&] { return s->picked().size() == 3; }));
    s->selectAll();
    ASSERT_TRUE(spinUntil([&] { return s->picked().isEmpty(); }));
    // No picks left does not mean that selecting is over; that takes Escape.
    EXPECT_TRUE(s->isSelecting());
    // Escape stops selecting.
    s->list()->setFocus();
    QTest::keyClick(s->list(), Qt::Key_Escape);
    EXPECT_FALSE(s->isSelecting());
}

// A search of more than a thousand matches says "1,000+ items" without counting them all;
// selecting counts them, and select-all takes every one.
TEST_F(ProductsTest, ASearchPastAThousandSaysSoAndSelectAllTakesEveryMatch) {
    // 1,200 rows lie clearly past the thousand that a search counts up to.
    run([](Executor& ex) {
        ex.execute(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) "
            "INSERT INTO products (uid, name, price, unit, created_at, updated_at) "
            "SELECT lower(hex(randomblob(16))), printf('Tea %04d', i), 10, 'pc', '2025-01-05T09:00:00.000', "
            "'2025-01-05T09:00:00.000' FROM n"));
    });
    deliverWrites(*container);
    ProductsScreen* s = open();
    s->setSearch(QStringLiteral("tea"));
    settle(s);
    // Looks for a visible text that matches exactly, so "1,200 items" is not mistaken for "1,000+
    // items".
    const auto shows = [s](const QString& text) {
        const QList<ZText*> texts = s->findChildren<ZText*>();
        return std::any_of(texts.begin(), texts.end(), [&](ZText* t) { return t->text() == text && t->isVisibleTo(s); });
    };
    EXPECT_TRUE(shows(QStringLiteral("1,000+ items")));
    // The model stops one row past the number shown and does not go on to 1,200.
    EXPECT_EQ(s->model()->rowCount(), ProductRepository::searchCountShown + 1);
    clickRow(s->list(), 0, Qt::RightButton);
    ASSERT_TRUE(s->isSelecting());
    // The real total comes in after selecting has begun, so it is waited for. Select-all has to
    // take 1,200 products, not the rows the capped list knew of.
    ASSERT_TRUE(spinUntil([s] { return s->total() == 1200; }));
    EXPECT_EQ(s->model()->rowCount(), 1200);
    s->selectAll();
    ASSERT_TRUE(spinUntil([s] { return s->picked().size() == 1200; }));
    s->stopSelecting();
    // The full count is known by now, so the header keeps it after selecting ends.
    ASSERT_TRUE(spinUntil([&] { return shows(QStringLiteral("1,200 items")); }));
}

TEST_F(ProductsTest, AStaffOnlyDeviceHasNoOwnerTools) {
    checks.set(true, BillingUser{}, true);
    const Product tea = add(item(QStringLiteral("Tea"), 10, true, 3));
    ProductsScreen* s = open();
    // Looked up by object name: the menu button must not exist at all, while printing labels stays
    // available.
    EXPECT_EQ(s->findChild<QWidget*>(QStringLiteral("productsMore")), nullptr);
    EXPECT_NE(s->findChild<QWidget*>(QStringLiteral("printLabels")), nullptr);
    // The right click that starts selecting elsewhere does nothing here, which keeps the bulk
    // actions out of reach. The plain click below still opens the row's actions, but without
    // "Delete".
    clickRow(s->list(), 0, Qt::RightButton);
    EXPECT_FALSE(s->isSelecting());
    clickRow(s->list(), 0);
    ASSERT_TRUE(spinUntil([&] { return !overlayRowTitles().isEmpty(); }));
    EXPECT_EQ(overlayRowTitles(), QStringList({QStringLiteral("Edit"), QStringLiteral("Mark as favourite"),
                                               QStringLiteral("Print labels"), QStringLiteral("Add stock")}));
    Q_UNUSED(tea);
}

TEST_F(ProductsTest, BulkActionsWriteTheRowsTheJournalAndTheCount) {
    gstOn();
    const qint64 dairy = category(QStringLiteral("Dairy"));
    // A bulk action as the user performs it, the toast that must follow, and a check on both
    // products as read back from the database.
    struct Case {
        const char* name;
        std::function<void(ProductsScreen*)> act;
        QString toast;
        std::function<void(const Product& a, const Product& b)> check;
    };
    // Picks the products directly, without clicks, as these cases are about what happens after the
    // picking.
    const auto pickBoth = [](ProductsScreen* s, const Product& a, const Product& b) {
        s->startSelecting(a);
        s->toggle(b);
    };
    Case cases[] = {
        {"prices",
         [this](ProductsScreen* s) {
             s->morePicked();
             ASSERT_TRUE(choose(QStringLiteral("Change prices")));
             PriceChangeForm* f = nullptr;
             ASSERT_TRUE(spinUntil([&] { return (f = inOverlay<PriceChangeForm>()) != nullptr; }));
             type(f->amountField(), QStringLiteral("10"));
             click(f->submitButton());
         },
         "New prices on 1 product",  // the product without a price is left alone
         [](const Product& a, const Product& b) {
             // 10 % on 47.30 gives 52.03, which is rounded to whole rupees.
             EXPECT_DOUBLE_EQ(a.price, 52);
             EXPECT_DOUBLE_EQ(b.price, 0);
         }},
        {"gst",
         [this](ProductsScreen* s) {
             s->morePicked();
             ASSERT_TRUE(choose(QStringLiteral("Set GST rate")));
             ASSERT_TRUE(choose(QStringLiteral("GST 18%")));
         },
         "GST 18% on 1 product",  // one is at 18% already
         [](const Product& a, const Product& b) {
             // Bread is at 18 from the start, so Atta is the one row written. The toast counts the
             // products changed, not those picked.
             EXPECT_EQ(a.gstRate, 18.0);
             EXPECT_EQ(b.gstRate, 18.0);
         }},
        {"gst back to the shop's default",
         [this](ProductsScreen* s) {
             s->morePicked();
             ASSERT_TRUE(choose(QStringLiteral("Set GST rate")));
             ASSERT_TRUE(choose(QStringLiteral("Shop default (5%)")));
         },
         "The shop's default GST on 1 product",  // one takes it already
         [](const Product& a, const Product& b) {
             EXPECT_EQ(a.gstRate, std::nullopt);
             EXPECT_EQ(b.gstRate, std::nullopt);
         }},
        {"no gst",
         [this](ProductsScreen* s) {
             s->morePicked();
             ASSERT_TRUE(choose(QStringLiteral("Set GST rate")));
             ASSERT_TRUE(choose(QStringLiteral("No GST (0%)")));
         },
         "GST 0% on 2 products",
         [](const Product& a, const Product& b) {
             // Neither product is at zero before: Atta has no rate and Bread has 18. Both are
             // written, and the result is a stored 0.0, not an unset rate.
             EXPECT_EQ(a.gstRate, 0.0);
             EXPECT_EQ(b.gstRate, 0.0);
         }},
        {"move",
         [this](ProductsScreen* s) {
             s->movePicked();
             ASSERT_TRUE(choose(QStringLiteral("Dairy")));
         },
         "Moved 1 product to Dairy",
         [dairy](const Product& a, const Product& b) {
             EXPECT_EQ(a.categoryId, dairy);
             EXPECT_EQ(b.categoryId, dairy);
         }},
        {"out of category",
         [this](ProductsScreen* s) {
             s->movePicked();
             ASSERT_TRUE(choose(QStringLiteral("No category")));
         },
         "Took 1 product out of their category",
         [](const Product& a, const Product& b) {
             EXPECT_FALSE(a.categoryId);
             EXPECT_FALSE(b.categoryId);
         }},
        {"favourite of a mix", [](ProductsScreen* s) { s->favouritePicked(); }, "Marked 1 product as favourite",
         [](const Product& a, const Product& b) {
             // As long as one pick is not a favourite, the action marks the rest and takes nobody
             // out.
             EXPECT_TRUE(a.isFavourite);
             EXPECT_TRUE(b.isFavourite);
         }},
        {"delete",
         [this](ProductsScreen* s) {
             s->deletePicked();
             ASSERT_TRUE(answer(QStringLiteral("Delete")));
         },
         "Deleted 2 products",
         [](const Product& a, const Product& b) {
             // Deleting clears isActive and leaves the row in place, which is why it can still be
             // read back here.
             EXPECT_FALSE(a.isActive);
             EXPECT_FALSE(b.isActive);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the table outright, so each case starts from two new products whatever the case
        // before did to them.
        run([](Executor& ex) { ex.execute(QStringLiteral("DELETE FROM products")); });
        Product a = item(QStringLiteral("Atta"), 47.3);
        // The two differ in price, rate, category and favourite mark. Most actions therefore have
        // work to do on just one of them, and the toasts say 1.
        Product b = item(QStringLiteral("Bread"), 0);
        b.gstRate = 18;
        b.categoryId = dairy;
        b.isFavourite = true;
        a = add(a);
        b = add(b);
        ProductsScreen* s = open();
        pickBoth(s, a, b);
        // Taken after both products are stored, so their own journal entries are not counted as
        // the action's.
        const qsizetype before = journal().size();
        c.act(s);
        waitToast(QString::fromUtf8(c.toast.toUtf8()));
        EXPECT_FALSE(s->isSelecting());
        c.check(*stored(*a.id), *stored(*b.id));
        // The journal gets one operation for each product changed, so the number in the toast is
        // also the number expected there. An entry for an untouched product would fail this.
        const int changed = c.toast.contains(QStringLiteral("2 products")) ? 2 : 1;
        EXPECT_EQ(journal().size() - before, changed);
    }
    // Favourite with only favourites takes them all out.
    run([](Executor& ex) { ex.execute(QStringLiteral("UPDATE products SET is_active = 1, is_favourite = 1")); });
    deliverWrites(*container);
    ProductsScreen* s = open();
    s->startSelecting(*s->productAt(0));
    s->toggle(*s->productAt(1));
    s->favouritePicked();
    waitToast(QStringLiteral("Took 2 products out of favourites"));
}

TEST_F(ProductsTest, TheGstSheetOffersTheShopDefaultWithItsRateThenNoGstAndTheSlabs) {
    update([](AppSettings& st) {
        st.gstEnabled = true;
        st.defaultGstRate = 18;
    });
    const Product a = add(item(QStringLiteral("Atta"), 47.3));
    const Product b = add(item(QStringLiteral("Bread"), 30));
    ProductsScreen* s = open(1400);
    s->startSelecting(a);
    s->toggle(b);
    s->morePicked();
    ASSERT_TRUE(choose(QStringLiteral("Set GST rate")));
    // The rates open on a sheet of their own after the choice, so the first option is waited for
    // before the titles are collected.
    ASSERT_TRUE(spinUntil([&] { return overlayControl(QStringLiteral("Shop default (18%)")) != nullptr; }));
    QStringList titles;
    // findChildren returns siblings in the order they were added, so this list also checks the
    // order of the options.
    for (ZSheetOption* o : overlay()->findChildren<ZSheetOption*>()) titles << o->title();
    EXPECT_EQ(titles, (QStringList{"Shop default (18%)", "No GST (0%)", "GST 5%", "GST 18%", "GST 40%"}));
    EXPECT_TRUE(overlayTexts().contains(QStringLiteral("GST for 2 products")));
    // Every choice shows whole inside the window, narrow and wide.
    shots(QStringLiteral("products_gst_sheet"), 900, [this] {
        const QRect window = navigator->rect();
        for (ZSheetOption* o : overlay()->findChildren<ZSheetOption*>()) {
            // Puts the option's rectangle into the navigator's coordinates, so that it can be
            // compared with the whole window.
            const QRect r(o->mapTo(navigator.get(), QPoint(0, 0)), o->size());
            EXPECT_TRUE(window.contains(r)) << o->title().toStdString() << " at " << window.width();
            // An option narrower than its title would cut it off.
            EXPECT_GE(o->width(), o->fontMetrics().horizontalAdvance(o->title())) << o->title().toStdString();
        }
    });
    ASSERT_TRUE(choose(QStringLiteral("No GST (0%)")));
    waitToast(QStringLiteral("GST 0% on 2 products"));
    EXPECT_EQ(stored(*a.id)->gstRate, 0.0);
}

TEST_F(ProductsTest, ThePriceSheetOffersOnlyAUsableAmount) {
    // Chosen around the edges: Bread has no price to change, Curd is so cheap that a small change
    // rounds away or drops it below zero, and the other four change in both directions.
    QList<Product> products{item(QStringLiteral("Atta"), 47.3), item(QStringLiteral("Bread"), 0),
                            item(QStringLiteral("Curd"), 4), item(QStringLiteral("Dal"), 120), item(QStringLiteral("Egg"), 6),
                            item(QStringLiteral("Flour"), 30)};
    // The form stands alone here, without a screen or a sheet, as it needs just the products.
    PriceChangeForm form(products);
    struct Case {
        const char* amount;
        bool percent;
        bool up;
        int changing;
        const char* button;
    } cases[] = {
        {"", true, true, 0, "Change prices"},
        {"0", true, true, 0, "Change prices"},
        {"abc", true, true, 0, "Change prices"},
        // 10 % up, whole rupees: Curd's ₹4.40 rounds back to ₹4 and stays out.
        {"10", true, true, 4, "Change 4 prices"},
        // ₹5 down: Curd at ₹4 would not stay above 0.
        {"5", false, false, 4, "Change 4 prices"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        // Setting the value and emitting the signal together stand for one tap. The amount below
        // is entered the same way, and the form must recount after each.
        form.kind()->setSelected(c.percent);
        emit form.kind()->chosen(c.percent);
        form.direction()->setSelected(c.up);
        emit form.direction()->chosen(c.up);
        form.amountField()->setText(QString::fromUtf8(c.amount));
        emit form.amountField()->changed(form.amountField()->text());
        EXPECT_EQ(form.changing(), c.changing);
        EXPECT_EQ(form.submitButton()->label(), QString::fromUtf8(c.button));
        // The button and the preview depend on how many prices would change, not on whether
        // something was typed: "0" and "abc" leave both off.
        EXPECT_EQ(form.submitButton()->isEnabled(), c.changing > 0);
        EXPECT_EQ(form.previewCard()->isVisibleTo(&form), c.changing > 0);
    }
    // The last case left the form at rupees down, so both switches go back to percent up.
    form.kind()->setSelected(true);
    emit form.kind()->chosen(true);
    form.direction()->setSelected(true);
    emit form.direction()->chosen(true);
    form.amountField()->setText(QStringLiteral("10"));
    emit form.amountField()->changed(QStringLiteral("10"));
    // Three lines are spelled out and the rest is counted: Atta, Dal, Egg and Flour change, so 4
    // less 3 leaves "and 1 more". Egg shows the rounding up, from 6.60 to 7.
    EXPECT_EQ(form.previewLines(), QStringList({QStringLiteral("Atta: ₹47.30 → ₹52.00"), QStringLiteral("Dal: ₹120.00 → ₹132.00"),
                                                QStringLiteral("Egg: ₹6.00 → ₹7.00"), QStringLiteral("and 1 more")}));
}

TEST_F(ProductsTest, UndoBringsBackTheProductNotItsVariantsAndANewerToastTakesIt) {
    Product tee = add(item(QStringLiteral("Tee"), 250));
    Product m = item(QStringLiteral("Tee (M)"), 250);
    m.parentId = tee.id;
    m.variant = QStringLiteral("M");
    m = add(m);
    const Product soap = add(item(QStringLiteral("Soap"), 20));
    ProductsScreen* s = open();
    clickRow(s->list(), rowOf(s, *tee.id));
    ASSERT_TRUE(choose(QStringLiteral("Delete")));
    ASSERT_TRUE(answer(QStringLiteral("Delete")));
    waitToast(QStringLiteral("Deleted Tee"));
    // Deleting the parent deletes its variant along with it.
    EXPECT_FALSE(stored(*m.id)->isActive);
    undo();
    ASSERT_TRUE(spinUntil([&] { return stored(*tee.id)->isActive; }));
    // Undo restores the product that was named in the toast. The variant deleted with it stays
    // deleted.
    EXPECT_FALSE(stored(*m.id)->isActive);
    // The permission was asked for at the delete; the undo did not ask for it again.
    EXPECT_EQ(checks.asked.count(QStringLiteral("delete products")), 1);

    // A newer toast takes the older Undo with it.
    settle(s);
    clickRow(s->list(), rowOf(s, *soap.id));
    ASSERT_TRUE(choose(QStringLiteral("Delete")));
    ASSERT_TRUE(answer(QStringLiteral("Delete")));
    waitToast(QStringLiteral("Deleted Soap"));
    // Any other toast will do: it takes the place of the one that carried the Undo.
    ZFeedback::toast(s, QStringLiteral("Something else"));
    QWidget* toast = ZFeedback::currentToast(navigator.get());
    ASSERT_NE(toast, nullptr);
    for (ZTextAction* a : toast->findChildren<ZTextAction*>()) EXPECT_FALSE(a->isVisibleTo(toast) && a->text() == "Undo");
    // Losing the Undo does not reverse the delete.
    EXPECT_FALSE(stored(*soap.id)->isActive);
}

TEST_F(ProductsTest, AddStockTakesOnlyAQuantity) {
    const Product rice = add(item(QStringLiteral("Rice"), 40, true, 2));
    // Read after the product is stored, since its opening stock may be in the journal already.
    const int stockOps = opsOf(QStringLiteral("stock"));
    ProductsScreen* s = open();
    // The first three are not quantities and must write nothing. The last adds 2.5 to the 2 in
    // stock, which gives the 4.5 checked below.
    for (const char* typed : {"", ".", "0", "2.5"}) {
        SCOPED_TRACE(typed);
        settle(s);
        clickRow(s->list(), 0);
        ASSERT_TRUE(choose(QStringLiteral("Add stock")));
        ZTextField* field = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (field = inOverlay<ZTextField>()) != nullptr; }));
        type(field, QString::fromLatin1(typed));
        QTest::keyClick(field->lineEdit(), Qt::Key_Return);
        QCoreApplication::processEvents();
        // The sheet may still be open after an entry that was not taken; it is closed so that the
        // next round starts from the list.
        if (overlay()) escape();
    }
    waitToast(QStringLiteral("Stock updated"));
    EXPECT_DOUBLE_EQ(*stored(*rice.id)->stockQty, 4.5);
    EXPECT_EQ(opsOf(QStringLiteral("stock")), stockOps + 1);
}

TEST_F(ProductsTest, FailedWritesSayWhyAndKeepEverything) {
    Product a = add(item(QStringLiteral("Atta"), 40));
    Product b = add(item(QStringLiteral("Bread"), 30));
    ProductsScreen* s = open();
    // Locked after the products are stored and the screen is open, so the actions below are what
    // fails.
    lockProducts();
    // A bulk write.
    s->startSelecting(a);
    s->toggle(b);
    s->favouritePicked();
    waitToastStarting(QStringLiteral("Could not mark them as favourite: "));
    // The database's own words ("products are locked") stay in the log.
    EXPECT_EQ(toastText(), QStringLiteral("Could not mark them as favourite: a detail is missing or not allowed. Check the "
                                          "details and try again."));
    // Selecting goes on with both picks, so the user can try again without picking anew.
    EXPECT_TRUE(s->isSelecting());
    EXPECT_EQ(s->picked().size(), 2);
    EXPECT_FALSE(stored(*a.id)->isFavourite);
    // A delete.
    s->stopSelecting();
    settle(s);
    clickRow(s->list(), rowOf(s, *a.id));
    ASSERT_TRUE(choose(QStringLiteral("Delete")));
    ASSERT_TRUE(answer(QStringLiteral("Delete")));
    // The lock stops a delete as well, because a delete is an update of the row.
    waitToastStarting(QStringLiteral("Could not delete Atta: "));
    EXPECT_TRUE(stored(*a.id)->isActive);
    // An Undo.
    unlockProducts();
    settle(s);
    clickRow(s->list(), rowOf(s, *a.id));
    ASSERT_TRUE(choose(QStringLiteral("Delete")));
    ASSERT_TRUE(answer(QStringLiteral("Delete")));
    waitToast(QStringLiteral("Deleted Atta"));
    lockProducts();
    undo();
    waitToastStarting(QStringLiteral("Could not bring back Atta: "));
    EXPECT_FALSE(stored(*a.id)->isActive);
}

TEST_F(ProductsTest, DeleteAllAsksSavesACopyAndSaysWhatItDid) {
    ProductsScreen* s = open();
    // Without products or categories there is nothing to confirm, so a toast answers and no sheet
    // opens.
    s->openMenu();
    ASSERT_TRUE(choose(QStringLiteral("Delete all products")));
    waitToast(QStringLiteral("There are no products to delete"));

    // Categories alone are enough for the sheet to open, even with 0 products to delete.
    category(QStringLiteral("Dairy"));
    category(QStringLiteral("Snacks"));
    s->openMenu();
    ASSERT_TRUE(choose(QStringLiteral("Delete all products")));
    ASSERT_TRUE(spinUntil([&] { return overlay() && overlay()->findChild<DangerForm*>(); }));
    EXPECT_TRUE(overlayTexts().contains(QStringLiteral("Delete all 0 products?")) ||
                shownTexts(overlay()).contains(QStringLiteral("Delete all 0 products?")));
    DangerForm* form = overlay()->findChild<DangerForm*>();
    ASSERT_NE(form->optionRow(), nullptr);
    EXPECT_EQ(form->optionRow()->spec().title, QStringLiteral("Also delete the 2 categories"));
    // Deleting the categories too is switched on from the start. Leaving with Escape here deletes
    // nothing.
    EXPECT_TRUE(form->optionRow()->value());
    escape();

    // With products: the safety copy first; when it cannot be written nothing goes.
    add(item(QStringLiteral("Atta"), 40));
    add(item(QStringLiteral("Bread"), 30));
    const QString copies = QDir(container->dataDir()).filePath(QStringLiteral("backups"));
    QFile blocker(copies);
    // The folder has to go first: a file cannot be opened for writing where a directory stands.
    QDir(copies).removeRecursively();
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder goes
    blocker.close();
    // The whole path to the delete, with the word typed before the confirm button is clicked. It
    // is used twice, for the copy that fails and for the one that works.
    const auto deleteAll = [&] {
        s->openMenu();
        ASSERT_TRUE(choose(QStringLiteral("Delete all products")));
        DangerForm* f = nullptr;
        ASSERT_TRUE(spinUntil([&] { return overlay() && (f = overlay()->findChild<DangerForm*>()); }));
        type(f->field(), QStringLiteral("DELETE"));
        click(f->confirmButton());
    };
    deleteAll();
    waitToastStarting(QStringLiteral("Could not save a copy first, so nothing was deleted."));
    // Both products are still there, so the copy is made before anything is deleted.
    EXPECT_EQ(all().size(), 2) << qPrintable(toastText());
    // With the file gone the backups folder can be created, and the same steps succeed.
    QFile::remove(copies);
    deleteAll();
    waitToast(QStringLiteral("Deleted 2 products. Deleted products brings them back for 30 days."));
    EXPECT_TRUE(all().isEmpty());
    // The categories went too, as their option was left on.
    EXPECT_TRUE(awaitFuture(container->database().run([](Executor& ex) { return ProductRepository::categories(ex); })).isEmpty());
}

TEST_F(ProductsTest, TheTabsRowsAndMenuLeadToTheirScreens) {
    registerAppScreens(container->read(screenRoutesProvider));
    ScreenRoutes& routes = container->read(screenRoutesProvider);
    // A name that is still coming has no screen of its own yet; the cast below counts on the real
    // one being registered.
    EXPECT_FALSE(routes.isComing(QStringLiteral("ProductsScreen")));
    EXPECT_FALSE(routes.isComing(QStringLiteral("LabelsScreen")));
    auto* s = show(static_cast<ProductsScreen*>(
                       routes.page(*container, QStringLiteral("ProductsScreen"), QStringLiteral("Products"))),
                   420, 900);
    // Stored while the screen is already open, so the row clicked below has to arrive by itself.
    add(item(QStringLiteral("Atta"), 40));
    settle(s);
    // A row → actions → Edit.
    clickRow(s->list(), 0);
    ASSERT_TRUE(choose(QStringLiteral("Edit")));
    ASSERT_TRUE(spinUntil([&] { return inOverlay<ProductEditor>() != nullptr; }));
    escape();
    ASSERT_TRUE(spinUntil([&] { return overlay() == nullptr; }));
    // The menu → Deleted products.
    s->openMenu();
    ASSERT_TRUE(choose(QStringLiteral("Deleted products")));
    // Unlike the editor, which opens in the overlay, this is a page of its own on the navigator,
    // so the top page is what is checked.
    ASSERT_TRUE(spinUntil([&] { return qobject_cast<DeletedProductsScreen*>(navigator->top()) != nullptr; }));
    navigator->pop();
    ASSERT_TRUE(spinUntil([&] { return navigator->top() == s; }));
    // A row → actions → Print labels: the labels screen with one label of the product.
    clickRow(s->list(), 0);
    ASSERT_TRUE(choose(QStringLiteral("Print labels")));
    LabelsScreen* labels = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (labels = qobject_cast<LabelsScreen*>(navigator->top())) != nullptr; }));
    // The product comes along from the row, with one copy to start with.
    EXPECT_EQ(labels->copiesOf(*s->productAt(0)->id), 1);
    // Ctrl+N opens a new product.
    navigator->pop();
    ASSERT_TRUE(spinUntil([&] { return navigator->top() == s; }));
    // Sent to the search field to show that the shortcut also works while the user is typing
    // there.
    QTest::keyClick(s->searchField()->lineEdit(), Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return inOverlay<ProductEditor>() != nullptr; }));
}

// The page's keys: Ctrl+F to the search with its text selected; Ctrl+A only while
// selecting, where it takes every row; Back while selecting stops selecting and stays.
TEST_F(ProductsTest, KeysFindSelectAllAndBackStopsSelecting) {
    add(item(QStringLiteral("Tea"), 10));
    add(item(QStringLiteral("Sugar"), 40));
    ProductsScreen* s = open(1400);
    s->searchField()->lineEdit()->setText(QStringLiteral("Te"));
    settle(s);
    // Takes the focus away from the search, so that Ctrl+F has something to do.
    s->list()->setFocus();
    QTest::keyClick(s->list(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(s->searchField()->lineEdit()->hasFocus());
    EXPECT_EQ(s->searchField()->lineEdit()->selectedText(), QStringLiteral("Te"));
    // "Te" matches Tea alone; clearing it brings both rows back for the select-all below.
    s->setSearch({});
    settle(s);

    QTest::keyClick(s->list(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_FALSE(s->isSelecting());
    clickRow(s->list(), 0, Qt::RightButton);
    ASSERT_TRUE(s->isSelecting());
    // The right click picked one row and the shortcut adds the other.
    QTest::keyClick(s->list(), Qt::Key_A, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return s->picked().size() == 2; }));

    // The first Back is used up by ending the selection, so the answer is no; the second finds
    // nothing to end and may leave. Both answers are ready at once, without a question to the
    // user.
    QFuture<bool> leave = s->mayPop();
    ASSERT_TRUE(leave.isFinished());
    EXPECT_FALSE(leave.result());
    EXPECT_FALSE(s->isSelecting());
    leave = s->mayPop();
    EXPECT_TRUE(leave.isFinished() && leave.result());
}

TEST_F(ProductsTest, Screenshots) {
    ProductsScreen* s = open();
    shots(QStringLiteral("products_empty"));
    EXPECT_TRUE(shownTexts(s).contains(QStringLiteral("No products yet")));
    // The empty page names the button it shows, at either width.
    for (const int width : {420, 1400}) {
        // Resizes the open screen in place, so the empty page has to follow the change of layout.
        navigator->resize(width, 900);
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const ZButton* add = buttonLabelled(navigator.get(), QStringLiteral("Add product"));
            return add && add->isVisible();
        }, kHungWaitMs)) << width;
    }
    navigator->resize(420, 900);
    const qint64 dairy = category(QStringLiteral("Dairy"));
    category(QStringLiteral("Snacks"));
    for (int i = 0; i < 14; ++i) {
        // The remainders mix the rows: the third has no price, the second is the favourite, and
        // each third product has its stock tracked.
        Product p = item(QStringLiteral("Product %1").arg(i + 1), i == 2 ? 0 : 10 + i * 3.5, i % 3 == 0, i % 7);
        p.isFavourite = i == 1;
        // Goes round in fours: a rate of 5, a rate of 0, then two with no rate.
        p.gstRate = i % 4 == 0 ? std::optional<double>(5) : i % 4 == 1 ? std::optional<double>(0) : std::nullopt;
        p.categoryId = i % 2 ? std::optional<qint64>(dairy) : std::nullopt;
        if (i % 5 == 0) p.barcode = QStringLiteral("89012345%1").arg(i);
        add(p);
    }
    settle(s);
    shots(QStringLiteral("products_list"));
    // The GST column reads each product's own rate, 0% for none, or "Default".
    QStringList rates;
    // The outer loop goes by name, so the rates come out in this order wherever the rows are.
    // Products 1, 2 and 3 were made with i at 0, 1 and 2, hence 5%, 0% and "Default".
    for (const QString name : {"Product 1", "Product 2", "Product 3"})
        for (int row = 0; row < s->model()->rowCount(); ++row)
            if (const Product* p = s->productAt(row); p && p->name == name) rates << ProductTexts::gst(*p);
    EXPECT_EQ(rates, (QStringList{"5%", "0%", "Default"}));
    s->startSelecting(*s->productAt(0));
    s->toggle(*s->productAt(1));
    shots(QStringLiteral("products_selecting"));
    EXPECT_EQ(s->selectionBar()->count(), 2);
    s->stopSelecting();
    s->showActions(*s->productAt(0));
    shots(QStringLiteral("products_actions"));
    escape();
    // Five picks give the price sheet several lines to preview. It is closed with Escape, so no
    // price is written.
    s->startSelecting(*s->productAt(0));
    s->toggle(*s->productAt(3));
    s->toggle(*s->productAt(4));
    s->toggle(*s->productAt(5));
    s->toggle(*s->productAt(6));
    s->morePicked();
    ASSERT_TRUE(choose(QStringLiteral("Change prices")));
    PriceChangeForm* f = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (f = inOverlay<PriceChangeForm>()) != nullptr; }));
    type(f->amountField(), QStringLiteral("10"));
    shots(QStringLiteral("products_price_sheet"));
    EXPECT_TRUE(f->submitButton()->isEnabled());
    escape();
    s->stopSelecting();
    s->openMenu();
    ASSERT_TRUE(choose(QStringLiteral("Delete all products")));
    ASSERT_TRUE(spinUntil([&] { return overlay() && overlay()->findChild<DangerForm*>(); }));
    shots(QStringLiteral("products_delete_all"));
    // Closed without typing the word, so the products stay.
    escape();
}
