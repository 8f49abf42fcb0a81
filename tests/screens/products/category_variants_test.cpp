/*
 * Drives the category manager and the size-and-colour section of the product editor through their
 * widgets, over a container whose database holds the real rows. A test opens an overlay, types and
 * clicks in it, waits until the lists have settled, and then compares what is shown with what the
 * provider or repository returns. Screens refresh on their own after a write, so checks that
 * follow one poll with qWaitFor up to kHungWaitMs. CategoryManagerTest also keeps the future of
 * the opened manager, to see that closing the overlay ends it. VariantsTest starts from one parent
 * product and builds its variants either through the form or straight in the repository.
 */
#include "screens/products/category_manager.h"
#include "screens/products/product_fixture.h"
#include "screens/products/variants_section.h"
#include "support/await.h"
#include "ui/components/z_state.h"

namespace {

class CategoryManagerTest : public ProductScreenTest {
protected:
    // Starts the manager and returns its list once the first read is over. Two waits are needed:
    // the list widget has to exist before its state can be asked for, and a test that looks while
    // it is still loading would see neither "empty" nor "content". EXPECT is used because gtest's
    // ASSERT macros do not compile in a function that returns a value.
    CategoryList* open() {
        closed = showCategoryManager(page, *container);
        CategoryList* list = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (list = inOverlay<CategoryList>()) != nullptr; }, kHungWaitMs));
        EXPECT_TRUE(QTest::qWaitFor([&] { return list->states()->state() != ZAsyncView::State::loading; }, kHungWaitMs));
        return list;
    }
    // Reads the provider, not the row widgets, so the result shows the stored names in the
    // provider's order.
    QStringList names() {
        QStringList out;
        for (const Category& c : awaitFuture(container->read(categoriesProvider))) out << c.name;
        return out;
    }
    // Waits for the list to show `count` categories.
    bool rowsAre(CategoryList* list, int count) {
        // Both counts must agree: the tests press keys on rows() but take categories from
        // shownCategories(), so one running ahead of the other would point them at the wrong
        // entry.
        return QTest::qWaitFor([&] { return list->rows().size() == count && list->shownCategories().size() == count; }, kHungWaitMs);
    }
    // Finishes when the manager closes; the first test checks this after its last escape().
    QFuture<void> closed;
};

TEST_F(CategoryManagerTest, AddRenameAndDeleteKeepProductsAndRefuseNothingQuietly) {
    CategoryList* list = open();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(overlayTexts().contains(QStringLiteral("Categories")));
    EXPECT_TRUE(overlayTexts().contains(QStringLiteral("Group products so they are quicker to find at the counter")));
    EXPECT_EQ(list->states()->state(), ZAsyncView::State::empty);
    EXPECT_TRUE(overlayTexts().contains(QStringLiteral("No categories yet")));

    // Blank: nothing, the field as it was.
    type(list->nameField(), QStringLiteral("   "));
    click(list->addButton());
    // Nothing is expected to happen here, so there is no change to wait for; a short fixed wait
    // gives a wrong add the time to show up.
    QTest::qWait(100);
    EXPECT_TRUE(names().isEmpty());
    EXPECT_EQ(list->nameField()->text(), QStringLiteral("   "));
    // Enter adds; the same name twice makes two.
    type(list->nameField(), QStringLiteral(" Snacks "));
    // The spaces typed around the name are not stored: " Snacks " and the later "Snacks" both read
    // back as "Snacks" below.
    QTest::keyClick(list->nameField()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(rowsAre(list, 1));
    // The field empties after an add that worked. After a blank add, and after a failed write in
    // the next test, the text stays.
    EXPECT_TRUE(list->nameField()->text().isEmpty());
    type(list->nameField(), QStringLiteral("Snacks"));
    click(list->addButton());
    ASSERT_TRUE(rowsAre(list, 2));
    EXPECT_EQ(names(), (QStringList{"Snacks", "Snacks"}));
    EXPECT_EQ(list->states()->state(), ZAsyncView::State::content);

    // A blank rename keeps the name; F2 on a row renames it.
    list->rows().first()->setFocus();
    QTest::keyClick(list->rows().first(), Qt::Key_F2);
    ZTextField* prompt = nullptr;
    // The manager has a name field of its own, so finding a text field does not prove that the
    // prompt is open; the title has to be there too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (prompt = inOverlay<ZTextField>()) != nullptr && overlayTexts().contains("Rename category"); }, kHungWaitMs));
    // Takes the last text field in the overlay's child order, since the first one found may belong
    // to the manager behind the prompt.
    prompt = overlay()->findChildren<ZTextField*>().last();
    EXPECT_EQ(prompt->text(), QStringLiteral("Snacks"));
    type(prompt, QStringLiteral("  "));
    QTest::keyClick(prompt->lineEdit(), Qt::Key_Return);
    QTest::qWait(150);
    // The test accepts either outcome of a blank rename: if the prompt is still in front it is
    // closed here, and the list must then be on top again before the next rename.
    if (inOverlay<CategoryList>() != list) escape();
    ASSERT_TRUE(QTest::qWaitFor([&] { return inOverlay<CategoryList>() == list; }, kHungWaitMs));
    EXPECT_EQ(names(), (QStringList{"Snacks", "Snacks"}));
    list->rename(list->shownCategories().last());
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlayTexts().contains("Rename category"); }, kHungWaitMs));
    prompt = overlay()->findChildren<ZTextField*>().last();
    type(prompt, QStringLiteral("Biscuits"));
    QTest::keyClick(prompt->lineEdit(), Qt::Key_Return);
    // The renamed category was the last one shown, yet it is now first: the names come sorted, so
    // "Biscuits" goes before "Snacks". The steps below rely on this when they take first() as
    // Biscuits.
    ASSERT_TRUE(QTest::qWaitFor([&] { return names() == QStringList{"Biscuits", "Snacks"}; }, kHungWaitMs)) << names().join(',').toStdString();

    // Delete asks, then keeps the products without a category.
    const qint64 biscuits = *awaitFuture(container->read(categoriesProvider)).first().id;
    Product p;
    p.name = QStringLiteral("Parle-G");
    p.price = 10;
    p.categoryId = biscuits;
    const Product parle = add(p);
    // Adding a product must leave both categories shown; the Delete key then goes to the first
    // row, which is Biscuits.
    ASSERT_TRUE(rowsAre(list, 2));
    list->rows().first()->setFocus();
    QTest::keyClick(list->rows().first(), Qt::Key_Delete);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlayTexts().contains(QStringLiteral("Delete \"Biscuits\"?")); }, kHungWaitMs));
    EXPECT_TRUE(overlayTexts().contains(QStringLiteral("Products in it are kept, just without a category.")));
    // The key press alone deletes nothing: the list drops from two rows to one after this answer.
    ASSERT_TRUE(answer(QStringLiteral("Delete")));
    ASSERT_TRUE(rowsAre(list, 1));
    EXPECT_EQ(names(), QStringList{"Snacks"});
    // Asserted before the optional is dereferenced. The product outlives its category and its
    // categoryId becomes empty.
    ASSERT_TRUE(stored(*parle.id));
    EXPECT_EQ(stored(*parle.id)->categoryId, std::nullopt);
    escape();
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed.isFinished(); }, kHungWaitMs));

    // The editor then shows it under "No category".
    ProductEditor* e = openEditor({.barcode = {}, .product = parle});
    // parle is the value add() returned before the delete, and it is handed to the editor without
    // being read again. The box has to come out as "No category" all the same.
    ASSERT_TRUE(QTest::qWaitFor([&] { return e->categoryBox()->isVisible(); }, kHungWaitMs));
    EXPECT_EQ(e->categoryBox()->currentLabel(), QStringLiteral("No category"));
}

TEST_F(CategoryManagerTest, AWriteThatFailsSaysSo) {
    // The trigger makes SQLite abort each insert into categories while reads go on working, so the
    // list opens as usual and the failure comes from the write itself.
    awaitFuture(container->database().run([](Executor& ex) {
        ex.execute("CREATE TRIGGER no_categories BEFORE INSERT ON categories BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    }));
    CategoryList* list = open();
    type(list->nameField(), QStringLiteral("Snacks"));
    click(list->addButton());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // The trigger's own text, "disk is full", does not reach the user. SQLite reports
            // RAISE(ABORT) as a constraint failure, and the toast words it as a detail that is not
            // allowed.
            return toastText() == QStringLiteral("A detail is missing or not allowed, so the category was not saved. Check the "
                                                 "details and save again.");
        },
        kHungWaitMs))
        << toastText().toStdString();
    // The typed name stays, so another try needs no retyping.
    EXPECT_EQ(list->nameField()->text(), QStringLiteral("Snacks"));
}

TEST_F(CategoryManagerTest, Screenshots) {
    for (const char* name : {"Beverages", "Dairy", "Snacks", "Staples", "Spices & Masala"}) category(QString::fromUtf8(name));
    CategoryList* list = open();
    ASSERT_TRUE(rowsAre(list, 5));
    shots(QStringLiteral("category_manager"));
    EXPECT_EQ(list->rows().first()->spec().title, QStringLiteral("Beverages"));
}

// ---- sizes and colours ----

class VariantsTest : public ProductScreenTest {
protected:
    // The checks below depend on these values: 250 is the price variants take over, and 8901 is
    // the barcode named in the section's caption.
    Product tee() {
        Product p;
        p.name = QStringLiteral("Tee");
        p.price = 250;
        p.barcode = QStringLiteral("8901");
        return add(p);
    }
    // Asks the repository directly, so the labels are the saved ones whatever the section shows. A
    // variant without a label adds an empty string instead of being skipped, which keeps one entry
    // for each variant.
    QStringList labels(qint64 parent) {
        QStringList out;
        for (const Product& v : awaitFuture(container->database().run([parent](Executor& ex) { return ProductRepository::variantsOf(ex, parent); })))
            out << v.variant.value_or(QString());
        return out;
    }
};

TEST_F(VariantsTest, SizesAndColoursTypedMakeTheirLabelsAndTheToastCountsThem) {
    const Product parent = tee();
    ProductEditor* e = openEditor({.barcode = {}, .product = parent});
    ASSERT_NE(e, nullptr);
    VariantsSection* section = e->variants();
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->caption(), QStringLiteral("One product, many sizes or colours: each with its own price, stock and barcode. "
                                                 "One barcode for all of them? Scanning it asks which size."));
    // The cases share one parent and build on each other, so their order matters: the second has
    // nothing new to add because the first has already made "S / Red".
    const struct {
        QString sizes, colours, price, stock;
        QStringList made;  // labels added, in order
        QString toast;
    } cases[] = {
        {"S, M", "Red; Blue", "250", "", {"S / Red", "S / Blue", "M / Red", "M / Blue"}, "4 added"},
        {"s", "red", "250", "", {}, "Nothing new to add"},
        {" , ; ", "", "250", "", {}, "Nothing new to add"},
        {"6, 7; 8", "", "", "5", {"6", "7", "8"}, "3 added"},
    };
    // Commas, semicolons and line breaks all separate; parts are trimmed and empty ones dropped,
    // so this text gives just 6, 7 and 8.
    EXPECT_EQ(VariantInput::split(QStringLiteral(" 6,7\n8\r\n; ;")), (QStringList{"6", "7", "8"}));
    QStringList all;
    // Sizes are the outer loop and colours the inner: S, M with Red, Blue gives 2 x 2 = 4 labels.
    // "s" with "red" matches "S / Red" whatever the case, " , ; " holds no part at all, and 6, 7,
    // 8 without colours gives 3.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sizes.toStdString());
        click(section->addButton());
        QWidget* form = nullptr;
        // overlay() can be null until the form is open, so it is tested before its children are
        // searched.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (form = overlay() ? overlay()->findChild<QWidget*>("addVariantsForm") : nullptr); }, kHungWaitMs));
        EXPECT_TRUE(overlayTexts().contains(QStringLiteral("Add sizes & colours")));
        EXPECT_TRUE(overlayTexts().contains(QStringLiteral("Tee")));
        // The price starts out as the parent's on each opening, whatever the case before typed.
        EXPECT_EQ(form->findChild<ZTextField*>("variantPrice")->text(), QStringLiteral("250"));
        type(form->findChild<ZTextField*>("sizes"), c.sizes);
        type(form->findChild<ZTextField*>("colours"), c.colours);
        type(form->findChild<ZTextField*>("variantPrice"), c.price);
        type(form->findChild<ZTextField*>("variantStock"), c.stock);
        click(form->findChild<ZButton*>("addVariantsConfirm"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return toastText() == c.toast; }, kHungWaitMs)) << toastText().toStdString();
        all << c.made;
        // Compared with the labels of all cases so far, which also shows that a "Nothing new to
        // add" case left the earlier variants alone.
        EXPECT_EQ(labels(*parent.id), all);
    }
    // 4 from the first case and 3 from the last; the section reads them again by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->variants().size() == 7; }, kHungWaitMs));
    EXPECT_EQ(section->caption(), QStringLiteral("7 · click one to change its price, stock or barcode. Sizes without their own "
                                                 "barcode: scanning 8901 asks which size"));
    // Named after the parent; a cleared price takes the parent's; stock 5 tracks stock.
    const QList<Product> variants = section->variants();
    EXPECT_EQ(variants.first().name, QStringLiteral("Tee (S / Red)"));
    // The stock part appears on a chip when stock is tracked: this variant was added with the
    // stock left blank and shows its price alone, while the last one ends in "· 5".
    EXPECT_EQ(VariantsSection::chipLabel(variants.first()), QStringLiteral("S / Red · ₹250.00"));
    EXPECT_EQ(variants.last().price, 250.0);
    EXPECT_EQ(VariantsSection::chipLabel(variants.last()), QStringLiteral("8 · ₹250.00 · 5"));
    QStringList chips;
    for (const ZChoice& c : section->chips()->options()) chips << c.label;
    EXPECT_EQ(chips.size(), 7);
    EXPECT_EQ(chips.first(), QStringLiteral("S / Red · ₹250.00"));
}

TEST_F(VariantsTest, AChipOpensItsVariantAndTheChipsFollowItsSave) {
    const Product parent = tee();
    awaitFuture(container->database().run([parent](Executor& ex) {
        // No colours, so the labels are the sizes alone. Without a price both take the parent's
        // 250, and stock 0 leaves tracking off, as the label of L at the end shows.
        return ProductRepository::addVariants(ex, parent, {QStringLiteral("M"), QStringLiteral("L")}, {}, std::nullopt, 0);
    }));
    deliverWrites(*container);
    ProductEditor* e = openEditor({.barcode = {}, .product = parent});
    VariantsSection* section = e->variants();
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->variants().size() == 2; }, kHungWaitMs));
    reveal(section->chips());
    const QList<QRectF> chips = section->chips()->chipRects();
    ASSERT_EQ(chips.size(), 2);
    // The chips are areas inside one widget, so the click goes to that widget at the middle of the
    // first area.
    click(section->chips(), chips[0].center().toPoint());
    ProductEditor* variantEditor = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // The parent's editor is a ProductEditor too and stays open underneath, so the type alone
        // does not tell them apart; the pointer must differ from e.
        variantEditor = inOverlay<ProductEditor>();
        return variantEditor && variantEditor != e;
    }, kHungWaitMs));
    EXPECT_EQ(variantEditor->field(QStringLiteral("name"))->text(), QStringLiteral("Tee (M)"));
    // A variant has no sizes of its own, so its editor comes without the section.
    EXPECT_EQ(variantEditor->variants(), nullptr);
    type(variantEditor->field(QStringLiteral("price")), QStringLiteral("275"));
    click(variantEditor->toggle(QStringLiteral("trackStock")));
    type(variantEditor->field(QStringLiteral("stock")), QStringLiteral("4"));
    checks.answer = true;
    click(variantEditor->saveButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return inOverlay<ProductEditor>() == e; }, kHungWaitMs));
    // The sizes read last stay shown while they are read again after the save.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // The EXPECT sits inside the polled condition, so it runs on each poll: a list that went
        // empty for a moment during the refresh would fail here even if it ended up right.
        // value(0) gives a default product on an empty list, where first() would be out of range.
        EXPECT_EQ(section->variants().size(), 2);
        return VariantsSection::chipLabel(section->variants().value(0)) == QStringLiteral("M · ₹275.00 · 4");
    }, kHungWaitMs));
    // Saving M leaves L with its inherited price and without tracked stock.
    EXPECT_EQ(VariantsSection::chipLabel(section->variants().last()), QStringLiteral("L · ₹250.00"));
}

TEST_F(VariantsTest, Screenshots) {
    gstOn();
    const qint64 apparel = category(QStringLiteral("Apparel"));
    Product p;
    p.name = QStringLiteral("Cotton Tee");
    p.price = 399;
    p.barcode = QStringLiteral("8901234567890");
    p.categoryId = apparel;
    p.gstRate = 5;
    p.trackStock = true;
    p.stockQty = 24;
    const Product parent = add(p);
    awaitFuture(container->database().run([parent](Executor& ex) {
        // 3 sizes x 2 colours make the 6 variants awaited below, each with a stock of 4.
        return ProductRepository::addVariants(ex, parent, {QStringLiteral("S"), QStringLiteral("M"), QStringLiteral("L")},
                                              {QStringLiteral("Black"), QStringLiteral("White")}, std::nullopt, 4);
    }));
    deliverWrites(*container);
    ProductEditor* e = openEditor({.barcode = {}, .product = parent});
    ASSERT_TRUE(QTest::qWaitFor([&] { return e->variants()->variants().size() == 6; }, kHungWaitMs));
    shots(QStringLiteral("product_editor_sizes"), 1100, [e] {
        reveal(e->toggle(QStringLiteral("favourite")));
    });
    EXPECT_TRUE(e->variants()->chips()->isVisible());
    click(e->variants()->addButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() && overlay()->findChild<QWidget*>("addVariantsForm"); }, kHungWaitMs));
    shots(QStringLiteral("product_add_sizes"));
    EXPECT_TRUE(overlayTexts().contains(QStringLiteral("Every size comes in every colour. Leave one empty for sizes or colours only.")));
}

TEST_F(VariantsTest, NewProductScreenshots) {
    gstOn();
    category(QStringLiteral("Staples"));
    ProductEditor* e = openEditor({.barcode = QStringLiteral("8901725181109"), .product = std::nullopt});
    // Waits for the barcode lookup to end and for the photo, so the picture shows the form after
    // the lookup and not halfway through it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !e->isLookingUp() && e->photo(); }, kHungWaitMs));
    shots(QStringLiteral("product_editor_new"), 1700);
    EXPECT_EQ(e->saveButton()->label(), QStringLiteral("Add product"));
}

}  // namespace
