#include "screens/app/app_screens.h"
#include "screens/common/screen_routes.h"
#include "screens/products/library_pack_screen.h"
#include "screens/products/price_fill_screen.h"
#include "screens/products/product_fixture.h"
#include "support/await.h"
#include "ui/components/z_button.h"
#include "ui/components/z_state.h"

#include <QListView>

namespace {

using Json = nlohmann::ordered_json;

// Builds one item as the server would send it. An empty id or category leaves the key out
// altogether, which is how the items without an id are made. extra is merged last, so it can also
// replace a default such as the unit.
Json packItem(const QString& id, const QString& name, const QString& category = {}, Json extra = Json::object()) {
    Json item = {{"name", name.toStdString()}, {"unit", "pc"}, {"shopTypes", {"grocery"}}};
    if (!id.isEmpty()) item["id"] = id.toStdString();
    if (!category.isEmpty()) item["category"] = category.toStdString();
    for (auto& [k, v] : extra.items()) item[k] = v;
    return item;
}

class LibraryPackTest : public ProductScreenTest {
protected:
    void SetUp() override {
        ProductScreenTest::SetUp();
        // The pages under test lead on to others, such as the prices and Shop details, so the
        // routes are registered before a page opens.
        registerAppScreens(container->read(screenRoutesProvider));
        awaitFuture(container->database().run([](Executor& ex) { startSync(ex); }));
    }
    LibraryPackScreen* openPack() {
        navigator->push(new LibraryPackScreen(*container));
        auto* s = qobject_cast<LibraryPackScreen*>(top());
        // Waits for the load to end, not for it to succeed: the tests for a missing Shop ID or
        // connection open the pack this way too. s is checked first because qobject_cast gives
        // null when another kind of page is on top.
        EXPECT_TRUE(QTest::qWaitFor([&] { return s && !s->isLoading(); }, kHungWaitMs));
        QCoreApplication::processEvents();
        return s;
    }
    PriceFillScreen* openPrices() {
        navigator->push(new PriceFillScreen(*container));
        auto* s = qobject_cast<PriceFillScreen*>(top());
        // As in openPack, a failed read ends the wait too; the test with the renamed table relies
        // on that.
        EXPECT_TRUE(QTest::qWaitFor([&] { return s && !s->isLoading(); }, kHungWaitMs));
        QCoreApplication::processEvents();
        return s;
    }
    Product named(const QString& name, double price = 10) {
        Product p;
        p.name = name;
        p.price = price;
        return add(p);
    }
    std::optional<Product> byName(const QString& name) {
        for (const Product& p : all())
            if (p.name == name) return p;
        return std::nullopt;
    }
    // What the server has noted as used. Before the first report this is an empty array, so size()
    // can be polled from 0.
    Json used() { return standIn.server().state().read(QStringLiteral("library_used.json"), Json::array()); }
    // A bare count of the files in the image folder, meant to be compared before and after an add.
    int photoFiles() {
        return int(QDir(*container->read(productImagesProvider).init()).entryList(QDir::Files).size());
    }
    // changed is emitted by hand so that the page takes in the text whether or not setText
    // announces it. This goes past the keyboard filter, which has its own check with real key
    // presses.
    void typePrice(PriceFillScreen* s, qint64 id, const QString& text) {
        ZTextField* box = s->box(id);
        ASSERT_NE(box, nullptr);
        box->setText(text);
        emit box->changed(text);
    }
};

TEST_F(LibraryPackTest, TheFirstSixtyNewItemsAreTickedAndTheShopsOwnAreFixed) {
    Json items = Json::array();
    // The numbers are padded to two digits, so the names run from "Item 00" to "Item 79" and match
    // the shop's own products made below.
    for (int i = 0; i < 80; ++i) items.push_back(packItem(QStringLiteral("P%1").arg(i), QStringLiteral("Item %1").arg(i, 2, 10, QLatin1Char('0'))));
    // The shop has this as "sugar 1kg": the match must ignore case and the spaces around the name.
    items[3]["name"] = "  Sugar 1KG ";
    libraryItems(items);
    named(QStringLiteral("sugar 1kg"));
    for (const int i : {10, 20, 30, 40}) named(QStringLiteral("Item %1").arg(i, 2, 10, QLatin1Char('0')));
    auto* s = openPack();
    ASSERT_EQ(s->items().size(), 80);
    EXPECT_EQ(s->answeredKind(), "grocery");
    // 80 items less the 5 the shop has leave 75 new ones, of which the first 60 are ticked.
    EXPECT_EQ(s->pickCount(), 60);
    QList<int> picked;
    for (int i = 0; i < 80; ++i)
        if (s->isPicked(i)) picked << i;
    QList<int> expected;
    // Skips the five the shop has and stops at 60, so the last index expected is 64: 0 to 64 is 65
    // items, less 5.
    for (int i = 0; i < 80 && expected.size() < 60; ++i)
        if (!QList<int>{3, 10, 20, 30, 40}.contains(i)) expected << i;
    EXPECT_EQ(picked, expected);
    EXPECT_TRUE(s->isHad(3));
    // Toggling an item the shop already has does nothing: it stays unticked and the button still
    // counts 60.
    s->toggle(3);
    EXPECT_FALSE(s->isPicked(3));
    EXPECT_EQ(s->addButton()->label(), "Add 60 products");
    EXPECT_TRUE(shownTexts(s).contains("Grocery · 80 products"));
    // Space on a row ticks it.
    s->list()->setFocus();
    // Row 70 is new but lies past the first 60, so it starts unticked and Space brings the count
    // to 61.
    s->list()->setCurrentIndex(s->list()->model()->index(70, 0));
    QTest::keyClick(s->list(), Qt::Key_Space);
    EXPECT_TRUE(s->isPicked(70));
    EXPECT_EQ(s->addButton()->label(), "Add 61 products");
    screenshots(s, QStringLiteral("library_pack"));
    // Another kind of shop: every pick is cleared; an empty pack offers nothing.
    s->choose(QStringLiteral("bakery"));
    // packItem marks its items for "grocery", so nothing is left for a bakery.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s->isLoading(); }, kHungWaitMs));
    EXPECT_TRUE(s->items().isEmpty());
    EXPECT_EQ(s->pickCount(), 0);
    EXPECT_EQ(s->addButton()->label(), "Choose products");
    EXPECT_FALSE(s->addButton()->isEnabled());
}

TEST_F(LibraryPackTest, TheFilterAndSelectAllTouchOnlyTheVisibleRows) {
    libraryItems(Json::array({
        packItem("1", "Chilli powder", "Masala", {{"nameMl", "മുളകുപൊടി"}}),
        packItem("2", "Turmeric", "Masala"),
        packItem("3", "Coconut oil", "Oils"),
        packItem("4", "Soap", "Bath"),
    }));
    named(QStringLiteral("Turmeric"));
    auto* s = openPack();
    // Part of the Malayalam name is enough to find the item.
    s->setFilter(QStringLiteral("മുളക"));
    EXPECT_EQ(s->visible(), QList<int>{0});
    s->setFilter(QStringLiteral(" MASALA "));
    // The filter is trimmed, ignores case and looks at the category too. The shop's own Turmeric
    // stays visible although it cannot be ticked.
    EXPECT_EQ(s->visible(), (QList<int>{0, 1}));
    s->selectAllOrNone();  // every visible new one was ticked: all unticked
    // Chilli powder is the one new item in view, since Turmeric is the shop's own. The two hidden
    // by the filter keep their ticks.
    EXPECT_FALSE(s->isPicked(0));
    EXPECT_TRUE(s->isPicked(2));
    EXPECT_TRUE(s->isPicked(3));
    // With no visible new item ticked, the same call now ticks them.
    s->selectAllOrNone();
    EXPECT_TRUE(s->isPicked(0));
    s->setFilter(QStringLiteral("oil"));
    EXPECT_EQ(s->visible(), QList<int>{2});
}

TEST_F(LibraryPackTest, AddingMakesProductsWithoutAPriceAndGoesOnToPrices) {
    named(QStringLiteral("Old stock"));
    Product coded;
    coded.name = QStringLiteral("Coded");
    coded.price = 5;
    coded.barcode = QStringLiteral("8900000000001");
    add(coded);
    // The two snack items spell their category differently, " snacks " and "Snacks", and must end
    // up in one. Chips brings the barcode "Coded" already has, and the loose items have no id.
    libraryItems(Json::array({
        packItem("A", "Chips", " snacks ", {{"gstRate", 12}, {"barcode", "8900000000001"}, {"hsn", "2005"},
                                            {"imageUrl", pictureUrl("atta.png").toStdString()}}),
        packItem("B", "Biscuits", "Snacks", {{"gstRate", 18}, {"barcode", "8900000000002"}, {"nameMl", "ബിസ്കറ്റ്"},
                                             {"imageUrl", pictureUrl("atta.png").toStdString()}}),
        packItem("", "Loose rice", "Staples"),
        packItem("", "Loose wheat", "Staples"),
    }));
    auto* s = openPack();
    ASSERT_EQ(s->pickCount(), 4);
    // Id-less items tick on their own.
    s->toggle(3);
    // If ticks were kept by id, the two loose items would share the blank one, and unticking the
    // wheat would untick the rice as well.
    EXPECT_TRUE(s->isPicked(2));
    EXPECT_FALSE(s->isPicked(3));
    s->setDownloadPhotos(false);
    // Counted before the add, because two of the items do come with a picture and the count must
    // not change with photos switched off.
    const int photosBefore = photoFiles();
    QFuture<PackAddResult> added = s->add();
    ASSERT_TRUE(QTest::qWaitFor([&] { return added.isFinished(); }, kHungWaitMs));
    // Four were ticked and the wheat was taken out again.
    EXPECT_EQ(added.result().added, 3);
    EXPECT_FALSE(added.result().error);
    EXPECT_EQ(toastText(), "3 products added — now set their prices");
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<PriceFillScreen*>(top()) != nullptr; }, kHungWaitMs));
    EXPECT_EQ(navigator->depth(), 2);  // the pack page gave way
    const Product chips = *byName("Chips");
    const Product biscuits = *byName("Biscuits");
    EXPECT_EQ(chips.price, 0);
    EXPECT_FALSE(chips.barcode);          // in use by "Coded"
    EXPECT_EQ(chips.gstRate, std::nullopt);  // 12 is not a rate of the list: the shop's default
    EXPECT_EQ(chips.hsn, "2005");
    EXPECT_FALSE(chips.imagePath);        // photos off
    EXPECT_EQ(biscuits.barcode, "8900000000002");
    EXPECT_EQ(biscuits.gstRate, 18);
    EXPECT_EQ(biscuits.nameMl, "ബിസ്കറ്റ്");
    EXPECT_EQ(chips.categoryId, biscuits.categoryId);  // one new category for both
    int snacks = 0;
    // Compares trimmed and in lower case, so a second category in the other spelling would be
    // counted here too.
    for (const Category& c : awaitFuture(container->database().run([](Executor& ex) { return ProductRepository::categories(ex); })))
        snacks += c.name.trimmed().toLower() == "snacks";
    EXPECT_EQ(snacks, 1);
    EXPECT_TRUE(byName("Loose rice"));
    EXPECT_FALSE(byName("Loose wheat"));
    EXPECT_EQ(photoFiles(), photosBefore);
    // The report to the server may come after the add has finished, so it is waited for. Three
    // products were added but two ids arrive, because the rice has none.
    ASSERT_TRUE(QTest::qWaitFor([&] { return used().size() == 2; }, kHungWaitMs));  // blank ids are not sent
    EXPECT_EQ(used()[0]["id"], "A");
    EXPECT_EQ(used()[1]["id"], "B");
}

TEST_F(LibraryPackTest, AFailurePartWayStopsKeepsWhatWasAddedAndStillGoesToPrices) {
    libraryItems(Json::array({packItem("A", "Apples"), packItem("B", "Boom"), packItem("C", "Cherries")}));
    awaitFuture(container->database().run([](Executor& ex) {
        // Fails on the name of the second of three items, so one insert succeeds before it and one
        // would come after it.
        ex.execute(QStringLiteral("CREATE TRIGGER no_boom BEFORE INSERT ON products WHEN NEW.name = 'Boom' "
                                  "BEGIN SELECT RAISE(ABORT, 'disk is full'); END"));
    }));
    auto* s = openPack();
    QFuture<PackAddResult> added = s->add();
    ASSERT_TRUE(QTest::qWaitFor([&] { return added.isFinished(); }, kHungWaitMs));
    // Apples stays although Boom failed, so the items are not saved as one all-or-nothing write;
    // Cherries is not added after the failure.
    EXPECT_EQ(added.result().added, 1);
    ASSERT_TRUE(added.result().error);
    EXPECT_TRUE(toastText().startsWith("Could not add all products: ")) << toastText().toStdString();
    EXPECT_TRUE(toastText().endsWith("1 of 3 added — set their prices next.")) << toastText().toStdString();
    EXPECT_TRUE(byName("Apples"));
    EXPECT_FALSE(byName("Cherries"));
    // All three picked ids are reported, not just that of the one product added.
    ASSERT_TRUE(QTest::qWaitFor([&] { return used().size() == 3; }, kHungWaitMs));
    // One product was added without a price, so there is something to do on the price page even
    // after a failure.
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<PriceFillScreen*>(top()) != nullptr; }, kHungWaitMs));
}

TEST_F(LibraryPackTest, WithoutTheLibraryThePackSaysItNeedsTheInternet) {
    // The fault is set before the page opens, because opening it starts the load.
    standIn.server().inject(QString::fromLatin1(LibraryService::packPath), standin::Fault::drop());
    auto* s = openPack();
    ASSERT_TRUE(s->error());
    EXPECT_EQ(*s->error(), LibraryService::noInternetMessage());
    EXPECT_TRUE(shownTexts(s).contains("Needs the internet"));
}

TEST_F(LibraryPackTest, AFailureBeforeAnyIsAddedSaysNoneWereAndStays) {
    // Boom comes first this time, so the add fails with nothing saved.
    libraryItems(Json::array({packItem("B", "Boom"), packItem("C", "Cherries")}));
    awaitFuture(container->database().run([](Executor& ex) {
        ex.execute(QStringLiteral("CREATE TRIGGER no_boom BEFORE INSERT ON products WHEN NEW.name = 'Boom' "
                                  "BEGIN SELECT RAISE(ABORT, 'disk is full'); END"));
    }));
    auto* s = openPack();
    QFuture<PackAddResult> added = s->add();
    ASSERT_TRUE(QTest::qWaitFor([&] { return added.isFinished(); }, kHungWaitMs));
    EXPECT_EQ(added.result().added, 0);
    EXPECT_TRUE(toastText().endsWith("None of the 2 were added.")) << toastText().toStdString();
    // With no new product there is no price to set, so the page does not give way as it does after
    // a partial add.
    EXPECT_EQ(top(), s);
    EXPECT_TRUE(s->addButton()->isEnabled());  // the ticks stay for another try
}

// Each way the pack can come back without rows says what happened and what to do next.
TEST_F(LibraryPackTest, AnEmptyPackANewShopAndNoInternetEachSayWhatToDo) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString title;
        QString messageStart;
        QString action;
    };
    // The cases run in this order on one container, so each starts from what the last one left.
    // The second empties tenant_id, and the third has to put it back before it drops the
    // connection, or the page would ask for the Shop ID again.
    const QList<Case> cases = {
        {"empty pack", [&] { libraryItems(Json::array()); }, "Nothing in this list yet",
         "The zarvel library has no common products for this kind of shop yet.", {}},
        {"no Shop ID", [&] { container->storage().saveString(QStringLiteral("tenant_id"), QString()); },
         "Needs the shop's Shop ID", "Common products come from the zarvel service", "Enter the Shop ID"},
        {"no internet",
         [&] {
             container->storage().saveString(QStringLiteral("tenant_id"), kStandInShop);
             standIn.server().inject(QString::fromLatin1(LibraryService::packPath), standin::Fault::drop());
         },
         "Needs the internet", LibraryService::noInternetMessage(), "Try again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        auto* s = openPack();
        auto* state = s->findChild<ZEmptyState*>(QStringLiteral("packState"));
        ASSERT_NE(state, nullptr);
        // Asks whether the state is shown within its page, which does not depend on the window
        // itself being visible.
        EXPECT_TRUE(state->isVisibleTo(s));
        EXPECT_EQ(state->title(), c.title);
        EXPECT_TRUE(state->message().startsWith(c.messageStart)) << state->message().toStdString();
        // A missing or hidden button counts as an empty label, which is what the empty pack
        // expects: trying again would not help there.
        EXPECT_EQ(state->actionButton() && state->actionButton()->isVisibleTo(state) ? state->actionButton()->label()
                                                                                    : QString(),
                  c.action);
        EXPECT_FALSE(s->addButton()->isEnabled());
        EXPECT_EQ(s->addButton()->label(), "Choose products");
        // Turns the case name into a file name: "no Shop ID" becomes library_pack_no_Shop_ID.
        screenshots(s, QStringLiteral("library_pack_") + QString::fromLatin1(c.name).replace(' ', '_'));
        // The page is taken off so that the next case loads a new one under its own conditions.
        navigator->pop();
    }
}

TEST_F(LibraryPackTest, WithoutAShopIdTheStateLeadsToShopDetailsAndLoadsOnReturn) {
    libraryItems(Json::array({packItem("A", "Apples")}));
    // Emptied before the page opens, so the first load already ends in the state that offers the
    // button.
    container->storage().saveString(QStringLiteral("tenant_id"), QString());
    auto* s = openPack();
    auto* state = s->findChild<ZEmptyState*>(QStringLiteral("packState"));
    ASSERT_NE(state, nullptr);
    QTest::mouseClick(state->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return top() != s; }, kHungWaitMs));
    EXPECT_EQ(qobject_cast<ZPage*>(top())->spec().title, "Shop details");
    // Written straight to storage in place of filling in the form. The pack page has to notice the
    // new value by itself when it is on top again.
    container->storage().saveString(QStringLiteral("tenant_id"), kStandInShop);
    navigator->pop();
    // All three conditions are needed: the page is back, its new load has ended, and that load
    // brought the item.
    ASSERT_TRUE(QTest::qWaitFor([&] { return top() == s && !s->isLoading() && s->items().size() == 1; }, kHungWaitMs));
    EXPECT_EQ(s->addButton()->label(), "Add 1 product");
}

TEST_F(LibraryPackTest, PriceFillThatCannotReadSaysSoAndTriesAgain) {
    named(QStringLiteral("Alpha"), 0);
    // With the table renamed each read of products fails, while the rows stay as they are for the
    // second try.
    awaitFuture(container->database().run([](Executor& ex) {
        ex.execute(QStringLiteral("ALTER TABLE products RENAME TO products_away"));
    }));
    auto* s = openPrices();
    // A failed read must not look like a finished job: neither the empty state nor "Every product
    // has a price" may appear.
    EXPECT_EQ(s->findChild<ZEmptyState*>(QStringLiteral("pricesEmpty")), nullptr);
    auto* error = s->findChild<ZErrorState*>(QStringLiteral("pricesError"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->title(), "Could not load");
    EXPECT_FALSE(shownTexts(s).contains("Every product has a price"));
    // The number of products without a price is unknown after a failed read, so the subtitle stays
    // blank.
    EXPECT_EQ(qobject_cast<ZPage*>(s)->appBar()->subtitle(), QString());
    EXPECT_FALSE(s->button()->isEnabled());
    screenshots(s, QStringLiteral("price_fill_cannot_read"));
    awaitFuture(container->database().run([](Executor& ex) {
        ex.execute(QStringLiteral("ALTER TABLE products_away RENAME TO products"));
    }));
    ASSERT_NE(error->actionButton(), nullptr);
    EXPECT_EQ(error->actionButton()->label(), "Try again");
    // The same page loads again in place once the table has its name back.
    QTest::mouseClick(error->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s->isLoading() && s->products().size() == 1; }, kHungWaitMs));
    EXPECT_EQ(qobject_cast<ZPage*>(s)->appBar()->subtitle(), "1 product without a price");
    EXPECT_TRUE(s->button()->isEnabled());
}

TEST_F(LibraryPackTest, PriceFillListsTwoHundredAndSavesOnlyThePrice) {
    awaitFuture(container->database().run([](Executor& ex) {
        // One transaction for the 250 inserts, so they are committed together. Each product has
        // price 0 and a tracked stock of 10; the save further down depends on both.
        ex.transaction([&](Executor& tx) {
            for (int i = 0; i < 250; ++i)
                tx.execute(QStringLiteral("INSERT INTO products (uid, name, price, unit, is_active, track_stock, stock_qty, "
                                          "created_at, updated_at) VALUES (?, ?, 0, 'pc', 1, 1, 10, '2025-01-01T00:00:00.000', "
                                          "'2025-01-01T00:00:00.000')"),
                           {QStringLiteral("u%1").arg(i), QStringLiteral("P%1").arg(i, 3, 10, QLatin1Char('0'))});
        });
    }));
    auto* s = openPrices();
    // The page takes 200 at a time and names the full 250 in its subtitle.
    ASSERT_EQ(s->products().size(), 200);
    EXPECT_EQ(qobject_cast<ZPage*>(s)->appBar()->subtitle(), "200 of 250 without a price — the rest come next time");
    EXPECT_EQ(s->button()->label(), "Done");
    const qint64 a = *s->products()[0].id, b = *s->products()[1].id, c = *s->products()[2].id, d = *s->products()[3].id;
    // "0", a lone point and an empty box do not count as prices, so the button still says "Done"
    // after all three.
    typePrice(s, a, "0");
    typePrice(s, b, ".");
    typePrice(s, c, "");
    EXPECT_EQ(s->button()->label(), "Done");
    typePrice(s, d, "12.5");
    EXPECT_EQ(s->button()->label(), "Save 1 price");
    // The input filter: 7 digits, 2 decimals.
    QLineEdit* line = s->box(a)->lineEdit();
    line->setFocus();
    line->selectAll();
    // Real key presses, so the filter applies to each: "12.34" already has two decimals and the
    // final 5 is refused.
    QTest::keyClicks(line, "12.345");
    EXPECT_EQ(line->text(), "12.34");
    // Enter moves on to the next box.
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), s->box(b)->lineEdit());
    // The keys above left 12.34 in this box. Back at 0 it no longer counts, and d is the one price
    // to be saved.
    typePrice(s, a, "0");
    // A sale while the page is open: its stock stays.
    awaitFuture(container->database().run([d](Executor& ex) {
        // The page read this product with a stock of 10, so its own copy is now out of date.
        ex.execute(QStringLiteral("UPDATE products SET stock_qty = 7 WHERE id = ?"), {d});
    }));
    // Taken just before the save, so that the difference afterwards is what the save alone wrote.
    const qsizetype ops = journal().size();
    QFuture<void> saved = s->save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved.isFinished(); }, kHungWaitMs));
    EXPECT_EQ(toastText(), "1 price saved");
    EXPECT_EQ(stored(d)->price, 12.5);
    // Had the save written back the whole product as the page read it, the stock would be 10
    // again.
    EXPECT_EQ(stored(d)->stockQty, 7);
    EXPECT_EQ(stored(a)->price, 0);
    const QList<JournalOp> after = journal();
    // One entry for one changed product: the boxes with "0", "." and nothing add none.
    ASSERT_EQ(after.size(), ops + 1);
    EXPECT_EQ(after.last().type, "prod.put");
    EXPECT_EQ(after.last().payload["price"], 12.5);
    // The page closes by itself once everything is saved.
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<PriceFillScreen*>(top()) == nullptr; }, kHungWaitMs));
}

TEST_F(LibraryPackTest, PriceFillDoneClosesAndAFailingWriteKeepsThePage) {
    const Product p1 = named(QStringLiteral("Alpha"), 0);
    const Product p2 = named(QStringLiteral("Beta"), 0);
    const Product p3 = named(QStringLiteral("Gamma"), 0);
    awaitFuture(container->database().run([id = *p2.id](Executor& ex) {
        // The id is put into the SQL text because SQLite does not allow bound parameters in a
        // trigger. It blocks price changes for Beta alone.
        ex.execute(QStringLiteral("CREATE TRIGGER no_beta BEFORE UPDATE OF price ON products WHEN NEW.id = %1 "
                                  "BEGIN SELECT RAISE(ABORT, 'disk is full'); END").arg(id));
    }));
    auto* s = openPrices();
    EXPECT_EQ(qobject_cast<ZPage*>(s)->appBar()->subtitle(), "3 products without a price");
    typePrice(s, *p1.id, "10");
    typePrice(s, *p2.id, "20");
    typePrice(s, *p3.id, "30");
    screenshots(s, QStringLiteral("price_fill"));
    QFuture<void> saved = s->save();
    // After a failure the page reads its list again, so the end of the save is not enough to wait
    // for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved.isFinished() && !s->isLoading(); }, kHungWaitMs));
    EXPECT_TRUE(toastText().startsWith("Could not save all prices: ")) << toastText().toStdString();
    EXPECT_EQ(top(), s);
    // The prices are saved one by one in the order of the list: Alpha gets its 10, Beta fails, and
    // Gamma keeps 0 because the save stops there.
    EXPECT_EQ(stored(*p1.id)->price, 10);
    EXPECT_EQ(stored(*p3.id)->price, 0);
    // Alpha has a price now and drops out of the list; Beta and Gamma remain.
    ASSERT_EQ(s->products().size(), 2);
    EXPECT_EQ(s->box(*p3.id)->text(), "30");  // kept as typed
    // Both remaining boxes still hold a price, so the button offers the two that were not saved.
    EXPECT_EQ(s->button()->label(), "Save 2 prices");
    // Nothing filled: "Done" closes.
    typePrice(s, *p2.id, "");
    typePrice(s, *p3.id, "");
    QTest::mouseClick(s->button(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return top() != s; }, kHungWaitMs));
    // A new page lists the same two products, so closing with "Done" stored nothing.
    auto* empty = openPrices();
    EXPECT_EQ(empty->products().size(), 2);
}

}  // namespace
