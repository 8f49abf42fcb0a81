/*
 * Saves products through the editor sheet and checks the form, the stored row and the journal
 * after each attempt. The first test walks a table in which a case gives the input, the owner's
 * answer to the PIN and the expected end; its cases share one database and run in order, so what
 * one saves is there for the next. The other tests break the insert, sell stock behind an open
 * form and delete the category of a product. An open editor has no finished result yet, which is
 * how the tests tell a sheet that stayed from one that closed.
 */
#include "data/repositories/sales_repository.h"
#include "screens/products/product_fixture.h"
#include "support/await.h"

#include <QPointer>

namespace {

class EditorSaveTest : public ProductScreenTest {
protected:
    void SetUp() override {
        ProductScreenTest::SetUp();
        // Sync is on for each test here; the deleted category that stays behind as a tombstone
        // depends on it.
        awaitFuture(container->database().run([](Executor& ex) { startSync(ex); }));
    }
    // Only builds the value. It has no id until add stores it and returns the stored product.
    Product product(const QString& name, double price, std::optional<QString> barcode = std::nullopt) {
        Product p;
        p.name = name;
        p.price = price;
        p.barcode = barcode;
        return p;
    }
    // The journal's operations after `from` of one type.
    int opsOf(const QString& type, qsizetype from = 0) {
        int n = 0;
        const QList<JournalOp> ops = journal();
        // `from` is a journal size taken earlier, so counting starts at the first operation
        // written since then. Each comparison adds 0 or 1.
        for (qsizetype i = from; i < ops.size(); ++i) n += ops[i].type == type;
        return n;
    }
};

TEST_F(EditorSaveTest, EachEndOfTheSaveShowsWhereItShouldAndWritesOnlyWhenItSaves) {
    const Product milk = add(product(QStringLiteral("Milk"), 50, QStringLiteral("111")));
    // Curd and Lassi share a barcode on purpose: it gives the cases a code that two unrelated
    // products already have.
    const Product curd = add(product(QStringLiteral("Curd"), 30, QStringLiteral("222")));
    const Product lassi = add(product(QStringLiteral("Lassi"), 30, QStringLiteral("222")));
    Product scaled = product(QStringLiteral("Onion"), 40);
    scaled.scaleCode = QStringLiteral("12");
    scaled.unit = QStringLiteral("kg");
    add(scaled);
    // A price of 0, for the case where setting a first real price needs no PIN.
    const Product tea = add(product(QStringLiteral("Tea"), 0));
    // A family of three rows, parent, M and L, all with barcode 8901. Sharing within the family is
    // allowed without a question, while a product outside it is asked.
    const Product parent = add(product(QStringLiteral("Tee"), 250, QStringLiteral("8901")));
    Product m = product(QStringLiteral("Tee (M)"), 250, QStringLiteral("8901"));
    m.parentId = parent.id;
    m.variant = QStringLiteral("M");
    const Product variant = add(m);
    // Copied from m, the product as built, and not from `variant`, the stored one that carries an
    // id. It keeps the parent and the barcode.
    Product l = m;
    l.name = QStringLiteral("Tee (L)");
    l.variant = QStringLiteral("L");
    add(l);

    // Only closes has checks of its own. The two other ends run the same checks, and staysQuiet
    // simply expects no messages.
    enum class Ends { closes, staysQuiet, staysWithErrors };
    // No `edit` means that a new product is added. `pin` is the answer the owner would give, while
    // pinsAsked lists the reasons expected to be asked for, so an empty list also proves that no
    // PIN was requested.
    const struct Case {
        const char* what;
        std::optional<Product> edit;
        std::function<void(ProductEditor*)> change;
        bool pin = true;          // the owner's answer
        QString confirm;          // the button pressed on the barcode question; empty: none asked
        QStringList pinsAsked;
        Ends ends;
        QHash<QString, QString> errors;  // field -> message
        std::function<void(const Product&)> check = {};
    } cases[] = {
        {"blank name and price", std::nullopt, [](ProductEditor*) {}, true, {}, {}, Ends::staysWithErrors,
         {{"name", "Give the product a name"}, {"price", "Enter the selling price"}}},
        {"price 0 saves, no PIN", std::nullopt,
         [](ProductEditor* e) {
             type(e->field("name"), "Carry bag");
             // A typed 0 is a price, while the blank field of the case before is an error.
             type(e->field("price"), "0");
             type(e->field("wholesale"), "0");
             type(e->field("cost"), "0");
         },
         true, {}, {}, Ends::closes, {},
         [](const Product& p) {
             EXPECT_EQ(p.price, 0.0);
             EXPECT_EQ(p.wholesalePrice, std::nullopt);  // 0 is stored as none
             EXPECT_EQ(p.cost, 0.0);                      // a cost of 0 stays 0
             EXPECT_EQ(p.stockQty, std::nullopt);         // no tracking, no stock
         }},
        {"tracked with an empty stock stores 0; item code 0013 is 13", std::nullopt,
         [](ProductEditor* e) {
             type(e->field("name"), "Sugar");
             type(e->field("price"), "46");
             // Switches tracking on and leaves the stock field empty, which is stored as 0 and not
             // as no stock.
             click(e->toggle("trackStock"));
             type(e->field("scaleCode"), "0013");
         },
         true, {}, {}, Ends::closes, {},
         [](const Product& p) {
             EXPECT_EQ(p.stockQty, 0.0);
             EXPECT_TRUE(p.trackStock);
             EXPECT_EQ(p.scaleCode, QStringLiteral("13"));
         }},
        {"special price of a priced product asks the PIN", milk, [](ProductEditor* e) { type(e->field("special"), "45"); }, true,
         {}, {"change prices"}, Ends::closes, {}, [](const Product& p) { EXPECT_EQ(p.specialPrice, 45.0); }},
        {"a refused PIN stays open without a message", milk, [](ProductEditor* e) { type(e->field("price"), "55"); }, false,
         {}, {"change prices"}, Ends::staysQuiet, {}},
        {"only the name asks nothing", milk, [](ProductEditor* e) { type(e->field("name"), "Milk 500ml"); }, true, {}, {},
         Ends::closes, {}, [](const Product& p) { EXPECT_EQ(p.name, QStringLiteral("Milk 500ml")); }},
        {"a product priced 0 never asks", tea, [](ProductEditor* e) { type(e->field("price"), "12"); }, true, {}, {},
         Ends::closes, {}, [](const Product& p) { EXPECT_EQ(p.price, 12.0); }},
        {"a barcode on two others, changed", std::nullopt,
         [](ProductEditor* e) {
             type(e->field("name"), "Buttermilk");
             type(e->field("price"), "20");
             // Curd and Lassi both have this code, but the message expected after "Change it"
             // names only Curd.
             type(e->field("barcode"), "222");
         },
         true, "Change it", {}, Ends::staysWithErrors, {{"barcode", "Already used by Curd"}}},
        {"a barcode on two others, shared", std::nullopt,
         [](ProductEditor* e) {
             type(e->field("name"), "Buttermilk");
             type(e->field("price"), "20");
             type(e->field("barcode"), "222");
         },
         true, "Use for both", {}, Ends::closes, {}, [](const Product& p) { EXPECT_EQ(p.barcode, QStringLiteral("222")); }},
        {"a variant sharing its family's barcode is not asked", variant,
         [](ProductEditor* e) { type(e->field("name"), "Tee (Medium)"); }, true, {}, {}, Ends::closes, {}},
        {"a new product with a variant's barcode is asked", std::nullopt,
         [](ProductEditor* e) {
             type(e->field("name"), "Shorts");
             type(e->field("price"), "150");
             // The new product has no parent, so the family's exception does not cover it. Three
             // rows carry the code, and the message names the parent.
             type(e->field("barcode"), "8901");
         },
         true, "Change it", {}, Ends::staysWithErrors, {{"barcode", "Already used by Tee"}}},
        {"an item code another product has", std::nullopt,
         [](ProductEditor* e) {
             type(e->field("name"), "Potato");
             type(e->field("price"), "30");
             // Leading zeros are dropped before comparing, so "012" meets Onion's "12" and the
             // message speaks of item code 12.
             type(e->field("scaleCode"), "012");
         },
         true, {}, {}, Ends::staysWithErrors, {{"scaleCode", "Item code 12 is already Onion"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        checks.answer = c.pin;
        checks.asked.clear();
        // Taken afresh for each case, because the products and operations of earlier cases are
        // still in the database.
        const qsizetype opsBefore = journal().size();
        const int countBefore = all().size();
        ProductEditor* e = openEditor({.barcode = {}, .product = c.edit});
        ASSERT_NE(e, nullptr);
        c.change(e);
        click(e->saveButton());
        if (!c.confirm.isEmpty()) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return overlayTexts().contains(QStringLiteral("Barcode already used")); }, kHungWaitMs));
            // The save waits for this answer, so there is no point in going on if the button was
            // not found.
            ASSERT_TRUE(answer(c.confirm));
        }
        // The editor goes with its sheet when the save closes it.
        const QPointer<ProductEditor> editor = e;
        (void)QTest::qWaitFor([&] { return result.isFinished() || (editor && !editor->isSaving() && c.ends != Ends::closes); }, kHungWaitMs);
        QCoreApplication::processEvents();
        EXPECT_EQ(checks.asked, c.pinsAsked);
        if (c.ends == Ends::closes) {
            const std::optional<Product> saved = savedProduct();
            ASSERT_TRUE(saved && saved->id);
            const std::optional<Product> row = stored(*saved->id);
            ASSERT_TRUE(row);
            // Compares the whole product, so the value the editor returns has to match the row in
            // the database in every compared field.
            EXPECT_EQ(*row, *saved);
            if (c.check) c.check(*row);
            // Exactly one product operation since the case began: a save that wrote twice would
            // fail as well.
            EXPECT_EQ(opsOf(QStringLiteral("prod.put"), opsBefore), 1);
            EXPECT_EQ(toastText(), c.edit ? QStringLiteral("Product saved") : QStringLiteral("Product added"));
            // The sheet is gone, so the checks and the closing below, which use the open editor,
            // must be skipped.
            continue;
        }
        EXPECT_FALSE(result.isFinished());
        // A save that did not go through leaves no trace: neither an operation in the journal nor
        // a new product.
        EXPECT_EQ(journal().size(), opsBefore);
        EXPECT_EQ(all().size(), countBefore);
        // A field missing from `errors` gives an empty text, so a message on the wrong field fails
        // too, and not only a missing one.
        for (const QString& key : {QStringLiteral("name"), QStringLiteral("price"), QStringLiteral("barcode"), QStringLiteral("scaleCode")})
            EXPECT_EQ(e->field(key)->error(), c.errors.value(key)) << key.toStdString();
        EXPECT_FALSE(e->isSaving());
        // The sheet has to be closed before the next case opens its own editor.
        escape();
        // What was typed is not thrown away unasked (blanks are nothing to lose).
        const auto asked = [&] { return overlayTexts().contains(QStringLiteral("Discard changes?")); };
        // Waits for either outcome: the blank case closes at once, while typed input brings up the
        // question first.
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.isFinished() || asked(); }, kHungWaitMs));
        if (asked()) ASSERT_TRUE(answer(QStringLiteral("Discard")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.isFinished(); }, kHungWaitMs));
    }
    (void)lassi;
    (void)curd;
}

TEST_F(EditorSaveTest, AFailedSaveSaysWhyAndKeepsEveryInput) {
    awaitFuture(container->database().run([](Executor& ex) {
        // The trigger stops inserts only, so the form opens and works as usual until the save.
        // SQLite reports RAISE(ABORT) as a constraint error whatever its text, and the toast
        // expected below accordingly speaks of a detail that is not allowed, not of a full disk.
        ex.execute("CREATE TRIGGER no_products BEFORE INSERT ON products BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    }));
    ProductEditor* e = openEditor();
    ASSERT_NE(e, nullptr);
    type(e->field(QStringLiteral("name")), QStringLiteral("Jaggery"));
    type(e->field(QStringLiteral("price")), QStringLiteral("80"));
    type(e->field(QStringLiteral("barcode")), QStringLiteral("5555"));
    click(e->toggle(QStringLiteral("favourite")));
    saveWithButton(e);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return toastText() == QStringLiteral("A detail is missing or not allowed, so the product was not saved. Check the "
                                                 "details and save again.");
        },
        kHungWaitMs))
        << toastText().toStdString();
    EXPECT_FALSE(result.isFinished());
    EXPECT_EQ(e->field(QStringLiteral("name"))->text(), QStringLiteral("Jaggery"));
    EXPECT_EQ(e->field(QStringLiteral("price"))->text(), QStringLiteral("80"));
    EXPECT_EQ(e->field(QStringLiteral("barcode"))->text(), QStringLiteral("5555"));
    EXPECT_TRUE(e->toggle(QStringLiteral("favourite"))->value());
    // The button has left its loading state, so the same input can be saved again.
    EXPECT_FALSE(e->saveButton()->isLoading());
    EXPECT_TRUE(all().isEmpty());
}

TEST_F(EditorSaveTest, ASaleMadeWhileTheFormIsOpenKeepsItsStock) {
    Product rice = product(QStringLiteral("Rice"), 60);
    rice.trackStock = true;
    rice.stockQty = 10;
    rice = add(rice);
    // Changes the stored row directly, past the open form, by adding a negative quantity.
    const auto sell = [&](double qty) {
        awaitFuture(container->database().run([id = *rice.id, qty](Executor& ex) { ProductRepository::adjustStock(ex, id, -qty); }));
    };
    // Untouched stock: the sale's change stays.
    ProductEditor* e = openEditor({.barcode = {}, .product = rice});
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->field(QStringLiteral("stock"))->text(), QStringLiteral("10"));
    sell(3);
    type(e->field(QStringLiteral("name")), QStringLiteral("Rice 1kg"));
    saveWithButton(e);
    ASSERT_TRUE(savedProduct());
    // 10 in stock less 3 sold is 7. The form still showed 10, and writing that figure back would
    // have undone the sale.
    EXPECT_EQ(stored(*rice.id)->stockQty, 7.0);
    // A new figure adds only the change typed: shown 7, typed 10, sold 2 meanwhile.
    e = openEditor({.barcode = {}, .product = rice});
    ASSERT_NE(e, nullptr);
    // `rice` still holds the 10 it was added with, so the 7 shows that the form is filled from the
    // stored row and not from the copy passed in.
    EXPECT_EQ(e->field(QStringLiteral("stock"))->text(), QStringLiteral("7"));
    sell(2);
    type(e->field(QStringLiteral("stock")), QStringLiteral("10"));
    saveWithButton(e);
    ASSERT_TRUE(savedProduct());
    // The form showed 7 and 10 was typed, a change of +3. The sale had meanwhile brought the
    // stored 7 down to 5, and 5 + 3 gives 8.
    EXPECT_EQ(stored(*rice.id)->stockQty, 8.0);
}

// A category deleted while sync is on stays as a tombstone with the products that name it,
// so that a newer change from another device brings it back with them: the editor shows
// it as deleted and a save keeps it; picking no category takes it off.
TEST_F(EditorSaveTest, AProductKeepsItsDeletedCategoryUntilAnotherIsPicked) {
    const qint64 snacks = category(QStringLiteral("Snacks"));
    // A second category that is not deleted, so the list of categories is not empty afterwards.
    const qint64 tea = category(QStringLiteral("Tea"));
    Product chips = product(QStringLiteral("Chips"), 20);
    chips.categoryId = snacks;
    chips = add(chips);
    awaitFuture(container->database().run([snacks](Executor& ex) { ProductRepository::deleteCategory(ex, snacks); }));
    // Passes the direct write on to the providers, so that the list read next already lacks the
    // deleted category.
    deliverWrites(*container);
    const QList<Category> shown = awaitFuture(container->read(categoriesProvider));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first().id, tea);

    ProductEditor* e = openEditor({.barcode = {}, .product = chips});
    ASSERT_NE(e, nullptr);
    // The category box shows up some time after the editor opens, so it is awaited before being
    // read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return e->categoryBox()->isVisible(); }, kHungWaitMs));
    // The box still offers the id although the category list no longer has it, and the label marks
    // it as deleted.
    EXPECT_EQ(e->categoryBox()->current().toLongLong(), snacks);
    EXPECT_EQ(e->categoryBox()->currentLabel(), QStringLiteral("Snacks (deleted)"));
    // Changes something else, so the save really writes the product while the category is left
    // untouched.
    type(e->field(QStringLiteral("price")), QStringLiteral("25"));
    saveWithButton(e);
    std::optional<Product> saved = savedProduct();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->price, 25.0);
    EXPECT_EQ(saved->categoryId, snacks);
    EXPECT_EQ(stored(*chips.id)->categoryId, snacks);

    e = openEditor({.barcode = {}, .product = *saved});
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return e->categoryBox()->isVisible(); }, kHungWaitMs));
    // An id of 0 is the choice for no category and is saved as an unset categoryId, not as 0. The
    // signal is emitted by hand so that the form hears of the choice as it would from a user.
    e->categoryBox()->setCurrent(qint64(0));
    emit e->categoryBox()->currentChanged(qint64(0));
    saveWithButton(e);
    saved = savedProduct();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->categoryId, std::nullopt);
}

}  // namespace
