/*
 * Drives the product picker as a person would: seeds products, opens the sheet over the fixture's
 * page, then types, presses keys and clicks. The future that showProductPicker returns is kept, so
 * a test can tell a sheet that still waits from one that has answered. Rows arrive some time after
 * the text changes, so the helpers wait until the list reports the query its rows belong to. A
 * test that read the rows without that wait could see those of the query before.
 */
#include "screens/products/product_fixture.h"
#include "support/await.h"
#include "widgets/product_picker_sheet.h"

#include <QListView>

namespace {

class ProductPickerTest : public ProductScreenTest {
protected:
    // Adds `count` products "Item 001"... in one transaction.
    void many(int count, const QString& stem = QStringLiteral("Item")) {
        // The number is padded to three digits, so 7 gives "Item 007" and order by name matches
        // order of insertion up to 999. Waiting here means the insert is done before deliverWrites
        // runs.
        awaitFuture(container->database().run([count, stem](Executor& ex) {
            ex.transaction([&](Executor& tx) {
                for (int i = 1; i <= count; ++i)
                    tx.insert(QStringLiteral("products"),
                              Row{{"name", QStringLiteral("%1 %2").arg(stem).arg(i, 3, 10, QLatin1Char('0'))},
                                  {"price", 10.0},
                                  {"unit", QStringLiteral("pc")},
                                  {"created_at", QStringLiteral("2025-01-05T09:05:00.000")},
                                  {"updated_at", QStringLiteral("2025-01-05T09:05:00.000")}});
            });
        }));
        deliverWrites(*container);
    }
    // Replaced by each open(), so it speaks for the last sheet opened and not for one dismissed
    // earlier.
    QFuture<std::optional<Product>> picked;
    // Waits twice: for the sheet's list to be in the overlay, then for its first rows. An empty
    // but non-null shownQuery() means the rows of an empty search are in, which is why the test is
    // isNull() and not isEmpty().
    ProductPickerList* open(ProductPickerOptions options) {
        picked = showProductPicker(page, *container, options);
        ProductPickerList* list = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (list = inOverlay<ProductPickerList>()) != nullptr; }, kHungWaitMs));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !list->shownQuery().isNull(); }, kHungWaitMs));
        return list;
    }
    // Types the text into the search (replacing it) and waits for its rows.
    void search(ProductPickerList* list, const QString& text) {
        type(list->searchField(), text);
        // Compares with the whole text, so rows for a half-typed query do not end the wait.
        EXPECT_TRUE(QTest::qWaitFor([&] { return list->shownQuery() == text; }, kHungWaitMs));
        QCoreApplication::processEvents();
    }
    static QStringList names(ProductPickerList* list) {
        QStringList out;
        for (const Product& p : list->shownProducts()) out << p.name;
        return out;
    }
};

// The list is capped at 60 rows and the note says that there are more. 59 products stay under the
// cap; two more make 61, which gives 60 rows and the note.
TEST_F(ProductPickerTest, SixtyRowsAtMostWithTheNoteAndNoNoteBelowThat) {
    many(59);
    ProductPickerList* list = open({.title = QStringLiteral("Which product came in?"),
                                    .subtitle = QStringLiteral("Its stock goes up, with the date"), .costCaption = false,
                                    .newProduct = {}});
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->listView()->model()->rowCount(), 59);
    EXPECT_FALSE(list->moreHint()->isVisible());
    EXPECT_EQ(list->newProductRow(), nullptr);
    escape();
    many(2, QStringLiteral("Extra"));
    list = open({.title = QStringLiteral("Pick"), .subtitle = {}, .costCaption = false, .newProduct = {}});
    EXPECT_EQ(list->listView()->model()->rowCount(), 60);
    EXPECT_TRUE(list->moreHint()->isVisible());
    // Ten of the 61 names contain this text, 050 to 059; "Item 005" does not, as its digits go 0,
    // 0, 5. Ten is under the cap, so the note goes away again.
    search(list, QStringLiteral("Item 05"));
    EXPECT_EQ(names(list), (QStringList{"Item 050", "Item 051", "Item 052", "Item 053", "Item 054", "Item 055", "Item 056",
                                        "Item 057", "Item 058", "Item 059"}));
    EXPECT_FALSE(list->moreHint()->isVisible());
}

TEST_F(ProductPickerTest, FindsVariantsByNameAndProductsByTheirExactBarcode) {
    Product parent;
    parent.name = QStringLiteral("Tee");
    parent.price = 250;
    parent = add(parent);
    // Copied from the saved parent, so the id must be cleared before add() or the variant would
    // carry the parent's; parentId links the two.
    Product v = parent;
    v.id.reset();
    v.name = QStringLiteral("Tee (XL / Red)");
    v.parentId = parent.id;
    v.variant = QStringLiteral("XL / Red");
    add(v);
    Product oil;
    oil.name = QStringLiteral("Coconut Oil");
    oil.price = 40;
    oil.unit = QStringLiteral("kg");
    oil.trackStock = true;
    oil.stockQty = 12.5;
    oil.barcode = QStringLiteral("8906001234567");
    add(oil);
    Product bag;
    bag.name = QStringLiteral("Bag");
    bag.cost = 12;
    bag.trackStock = true;
    bag.stockQty = 3;
    add(bag);

    ProductPickerList* list = open({.title = QStringLiteral("Pick"), .subtitle = {}, .costCaption = false, .newProduct = {}});
    EXPECT_EQ(names(list), (QStringList{"Bag", "Coconut Oil", "Tee"}));  // no variants without a query
    // Part of the name in lower case is enough, and the parent drops out because "Tee" lacks this
    // text.
    search(list, QStringLiteral("xl / r"));
    EXPECT_EQ(names(list), QStringList{"Tee (XL / Red)"});
    search(list, QStringLiteral("8906001234567"));
    EXPECT_EQ(names(list), QStringList{"Coconut Oil"});
    EXPECT_EQ(ProductPicker::caption(list->shownProducts().first()), QStringLiteral("₹40.00 · 12.50 kg in stock"));
    // Enter picks the row shown.
    QTest::keyClick(list->searchField()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picked.isFinished(); }, kHungWaitMs));
    ASSERT_TRUE(picked.result());
    EXPECT_EQ(picked.result()->name, QStringLiteral("Coconut Oil"));

    // The purchase return's sheet: cost captions, no "New product".
    list = open({.title = QStringLiteral("What is going back?"), .subtitle = {}, .costCaption = true, .newProduct = {}});
    search(list, QStringLiteral("bag"));
    // Qt::UserRole + 1 holds the row's caption. With costCaption on it starts from the cost of 12;
    // the unit was not set on this product, so "pc" is the default.
    EXPECT_EQ(list->listView()->model()->index(0, 0).data(Qt::UserRole + 1).toString(), QStringLiteral("Cost ₹12.00 · 3 pc in stock"));
    EXPECT_EQ(list->newProductRow(), nullptr);
    escape();
    // Without a price, a cost or tracked stock the caption is empty, not a price of zero.
    Product plain;
    plain.name = QStringLiteral("Free sample");
    EXPECT_EQ(ProductPicker::caption(plain), QString());
}

TEST_F(ProductPickerTest, KeysGoToTheSearchAndMoveThroughTheRows) {
    many(5);
    ProductPickerList* list = open({.title = QStringLiteral("Pick"), .subtitle = {}, .costCaption = false, .newProduct = {}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->searchField()->lineEdit()->hasFocus(); }, kHungWaitMs));
    // The first row is current from the start, so two presses go 0, 1, 2.
    QTest::keyClick(list->searchField()->lineEdit(), Qt::Key_Down);
    QTest::keyClick(list->searchField()->lineEdit(), Qt::Key_Down);
    EXPECT_EQ(list->listView()->currentIndex().row(), 2);
    list->listView()->setFocus();
    // Each key is sent to the list view, even once the focus has left it, so the list has to hand
    // on every character and not just the first.
    QTest::keyClicks(list->listView(), QStringLiteral("Item 00"));
    EXPECT_EQ(list->searchField()->text(), QStringLiteral("Item 00"));
    EXPECT_TRUE(list->searchField()->lineEdit()->hasFocus());
    // The new rows must be in before the arrow key is pressed. One press then goes from row 0 to
    // row 1, which is "Item 002".
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->shownQuery() == QStringLiteral("Item 00"); }, kHungWaitMs));
    QTest::keyClick(list->searchField()->lineEdit(), Qt::Key_Down);
    QTest::keyClick(list->searchField()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picked.isFinished(); }, kHungWaitMs));
    EXPECT_EQ(picked.result()->name, QStringLiteral("Item 002"));
}

TEST_F(ProductPickerTest, NewProductReturnsTheSavedOneAndADismissedEditorKeepsTheQuery) {
    many(3);
    ProductPickerList* list = open({.title = QStringLiteral("Pick"), .subtitle = {}, .costCaption = false,
                                    .newProduct = newProductEditor(*container)});
    ASSERT_NE(list->newProductRow(), nullptr);
    search(list, QStringLiteral("Item 002"));
    click(list->newProductRow());
    ProductEditor* e = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (e = inOverlay<ProductEditor>()) != nullptr; }, kHungWaitMs));
    escape();
    ASSERT_TRUE(QTest::qWaitFor([&] { return inOverlay<ProductEditor>() == nullptr; }, kHungWaitMs));
    // Leaving the editor is not an answer: the future stays open, and the list below is the same
    // object with its query intact.
    EXPECT_FALSE(picked.isFinished());
    EXPECT_EQ(inOverlay<ProductPickerList>(), list);
    EXPECT_EQ(list->searchField()->text(), QStringLiteral("Item 002"));

    click(list->newProductRow());
    ASSERT_TRUE(QTest::qWaitFor([&] { return (e = inOverlay<ProductEditor>()) != nullptr; }, kHungWaitMs));
    type(e->field(QStringLiteral("name")), QStringLiteral("Jaggery"));
    type(e->field(QStringLiteral("price")), QStringLiteral("80"));
    click(e->saveButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return picked.isFinished(); }, kHungWaitMs));
    ASSERT_TRUE(picked.result());
    EXPECT_EQ(picked.result()->name, QStringLiteral("Jaggery"));
    // An id shows that the product was stored, not just filled in.
    EXPECT_TRUE(picked.result()->id.has_value());
    EXPECT_EQ(overlay(), nullptr);
}

// What was typed in the search starts the new product: a name as its name, a scanned code
// as its barcode (with the library look-up that a barcode brings).
TEST_F(ProductPickerTest, TheTypedNameOrCodeStartsTheNewProduct) {
    // The text fills one field and leaves the other empty: 13 digits go to the barcode, 4 digits
    // to the name.
    const struct {
        const char* typed;
        const char* name;
        const char* barcode;
    } cases[] = {
        {"Kashmiri chilli 100g", "Kashmiri chilli 100g", ""},
        {"8901234567890", "", "8901234567890"},
        {"1234", "1234", ""},  // too short for a barcode: a name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ProductPickerList* list = open({.title = QStringLiteral("Pick"), .subtitle = {}, .costCaption = false,
                                        .newProduct = newProductEditor(*container)});
        EXPECT_EQ(list->newProductRow()->spec().title, "New product");
        search(list, QString::fromLatin1(c.typed));
        EXPECT_EQ(list->newProductRow()->spec().title, QStringLiteral("Add \"%1\"").arg(QString::fromLatin1(c.typed)));
        click(list->newProductRow());
        ProductEditor* e = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (e = inOverlay<ProductEditor>()) != nullptr; }, kHungWaitMs));
        EXPECT_EQ(e->field(QStringLiteral("name"))->text(), QString::fromLatin1(c.name));
        EXPECT_EQ(e->field(QStringLiteral("barcode"))->text(), QString::fromLatin1(c.barcode));
        // Two sheets are open, so two presses are needed. The wait between them keeps the second
        // from arriving while the editor is still up, and the last wait leaves no old sheet for
        // the next case's open() to find.
        escape();
        ASSERT_TRUE(QTest::qWaitFor([&] { return inOverlay<ProductEditor>() == nullptr; }, kHungWaitMs));
        escape();
        ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() == nullptr; }, kHungWaitMs));
    }
}

// Two products made by hand and eight seeded ones give the 10 rows checked below.
TEST_F(ProductPickerTest, Screenshots) {
    add([] {
        Product p;
        p.name = QStringLiteral("Aashirvaad Atta 5kg");
        p.price = 285;
        p.trackStock = true;
        p.stockQty = 14;
        p.isFavourite = true;
        return p;
    }());
    add([] {
        Product p;
        p.name = QStringLiteral("Matta Rice (loose)");
        p.price = 62;
        p.unit = QStringLiteral("kg");
        p.trackStock = true;
        p.stockQty = 120.5;
        return p;
    }());
    many(8, QStringLiteral("Parle-G Biscuit"));
    ProductPickerList* list = open({.title = QStringLiteral("Which product is scale item 12?"),
                                    .subtitle = QStringLiteral("Saved on the product, so the next label goes straight into the bill"),
                                    .costCaption = false, .newProduct = newProductEditor(*container)});
    shots(QStringLiteral("product_picker"));
    EXPECT_EQ(list->listView()->model()->rowCount(), 10);
    EXPECT_GT(list->listView()->height(), 300);
}

}  // namespace
