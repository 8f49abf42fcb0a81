/*
 * Runs whole product saves against a temporary shop database, with scripted answers in place of
 * the owner PIN and the barcode question. A test fills a ProductForm, or derives one from a stored
 * product, and passes it to save(), which waits for the result. It then compares that result with
 * what was asked, the saving states, the stored rows and, for stock, the sync journal. Google Test
 * builds a new fixture for each test, so products, answers and counters do not carry over between
 * tests, though they do between saves within one.
 */
#include "data/db/app_database.h"
#include "data/product_images.h"
#include "data/repositories/product_repository.h"
#include "data/repositories/sales_repository.h"
#include "products/product_save.h"
#include "support/await.h"
#include "support/sync_support.h"
#include "support/temp_shop.h"
#include "utils/futures.h"

#include <QObject>
#include <gtest/gtest.h>

namespace {

using End = ProductSaveResult::End;

// Answers the save's questions from a script and records what was asked.
struct ScriptedQuestions : ProductSaveQuestions {
    // Both answers default to yes, so a test sets one to false only to see a save turned down.
    bool pinAnswer = true;
    bool confirmAnswer = true;
    QStringList pinReasons;
    QList<SaveQuestion> asked;
    // Kept in order of arrival: {true, false} means saving was turned on once and off again, and
    // an empty list means the run ended before that point.
    QList<bool> savingStates;

    QFuture<bool> ownerOk(const QString& reason) override {
        pinReasons.append(reason);
        return readyFuture(pinAnswer);
    }
    QFuture<bool> confirm(const SaveQuestion& q) override {
        asked.append(q);
        return readyFuture(confirmAnswer);
    }
    void setSaving(bool on) override { savingStates.append(on); }
};

// Only builds the product in memory; it has no id until add() writes it. Fields not passed in keep
// their defaults.
Product stored(const QString& name, double price, std::optional<QString> barcode = std::nullopt) {
    Product p;
    p.name = name;
    p.price = price;
    p.barcode = barcode;
    return p;
}

// The form as the editor opens it on a stored product.
ProductForm formOf(const Product& p) {
    ProductForm f;
    // The product as it was when the form opened, kept beside the editable text so that a save can
    // tell what was changed.
    f.loaded = p;
    f.name = p.name;
    // QString::number keeps six significant digits by default, so 1234.567 would become "1234.57"
    // and look like an edited price. Prices used with this helper need to fit in six digits.
    f.price = QString::number(p.price);
    // A missing value becomes empty text, not "0", because the two differ for cost: empty is
    // stored as no cost, "0" as a cost of zero.
    f.cost = p.cost ? QString::number(*p.cost) : QString();
    f.unit = p.unit;
    f.categoryId = p.categoryId;
    f.barcode = p.barcode.value_or(QString());
    f.gstRate = p.gstRate;
    f.trackStock = p.trackStock;
    f.stock = p.stockQty ? QString::number(*p.stockQty) : QString();
    // The stock on display when the form opened. A save compares the typed stock with this number,
    // not with what the database holds by then.
    f.shownStock = p.stockQty;
    f.image = p.imagePath;
    f.wholesalePrice = p.wholesalePrice ? QString::number(*p.wholesalePrice) : QString();
    f.specialPrice = p.specialPrice ? QString::number(*p.specialPrice) : QString();
    f.wholesaleMinQty = p.wholesaleMinQty ? QString::number(*p.wholesaleMinQty) : QString();
    f.scaleCode = p.scaleCode.value_or(QString());
    return f;
}

// Owns the temporary shop and whatever a save needs from it. Members are built in the order
// declared and destroyed in reverse, so shop has to stay above photos, which takes its folder from
// it.
class ProductSaveTest : public ::testing::Test {
protected:
    TempShop shop;
    ProductImages photos{shop.dataDir()};
    // Receiver of the connection made in SetUp. It is destroyed before shop, which drops the
    // connection while the database still exists.
    QObject context;
    int refreshed = 0;  // deliveries of writes to the products, which refresh their providers
    std::shared_ptr<ScriptedQuestions> questions = std::make_shared<ScriptedQuestions>();

    void SetUp() override {
        shop.sync([](Executor& ex) { startSync(ex); });
        // Counts deliveries, not rows: contains() adds 1 when the products table is among those
        // written and 0 otherwise.
        QObject::connect(&shop.db(), &AppDatabase::tablesWritten, &context,
                         [this](const QSet<QString>& tables) { refreshed += tables.contains("products"); });
    }

    // Waits for the save to finish, so the checks that follow see its final state.
    ProductSaveResult save(const ProductForm& form) {
        ProductSave::Deps deps{shop.db(), photos, nullptr};
        return awaitFuture(ProductSave::run(&context, deps, form, questions));
    }

    // Writes through the repository and so skips the form checks, the PIN and the barcode
    // question. It returns the row as read back, with its id. These writes can raise refreshed
    // too, so tests that check that counter do not use add().
    Product add(const Product& p) {
        return shop.sync([&](Executor& ex) { return *ProductRepository::byId(ex, ProductRepository::save(ex, p, photos)); });
    }
    // The id must belong to a stored product, since the result is dereferenced unchecked.
    Product reload(qint64 id) {
        return shop.sync([&](Executor& ex) { return *ProductRepository::byId(ex, id); });
    }
    int productCount() {
        return shop.sync([](Executor& ex) { return ProductRepository::count(ex); });
    }
    // Call this just before the save under test, so that journal() holds that save's operations
    // and not those of the setup.
    void clearJournal() {
        shop.sync([](Executor& ex) { ex.execute("DELETE FROM sync_ops"); });
    }
    QList<JournalOp> journal() {
        return shop.sync([](Executor& ex) { return journalOps(ex); });
    }
};

// The first row expects both messages at once, so a bad name does not hide a bad price. "inf" and
// "nan" are there because Qt parses them as numbers, which means that a successful conversion is
// not enough to accept a price.
TEST_F(ProductSaveTest, FieldChecksStopBeforeAnythingIsWritten) {
    const struct {
        QString name, price;
        std::optional<QString> nameError, priceError;
    } cases[] = {
        {"", "", "Give the product a name", "Enter the selling price"},
        {"  ", "12", "Give the product a name", std::nullopt},
        {"Rice", "abc", std::nullopt, "Enter the selling price"},
        {"Rice", "-1", std::nullopt, "Enter the selling price"},
        {"Rice", "inf", std::nullopt, "Enter the selling price"},
        {"Rice", "nan", std::nullopt, "Enter the selling price"},
    };
    for (const auto& c : cases) {
        ProductForm form;
        form.name = c.name;
        form.price = c.price;
        const ProductSaveResult r = save(form);
        EXPECT_EQ(r.end, End::invalid) << c.name.toStdString() << "/" << c.price.toStdString();
        EXPECT_EQ(r.nameError, c.nameError);
        EXPECT_EQ(r.priceError, c.priceError);
    }
    EXPECT_EQ(productCount(), 0);
    // No saving state at all: a form that fails these checks never reaches the point where saving
    // is turned on.
    EXPECT_TRUE(questions->savingStates.isEmpty());
    EXPECT_EQ(refreshed, 0);
}

TEST_F(ProductSaveTest, ANewProductIsStoredFieldByFieldAndReturnedWithItsId) {
    ProductForm form;
    form.name = "  Sugar 1kg ";
    form.price = "0";  // no price yet: valid, no PIN
    // A cost of 0 is a real value and is kept, whereas a wholesale price of 0, set below, means no
    // such price and is stored as none.
    form.cost = " 0 ";
    form.barcode = " 8901 ";
    form.hsn = " ";
    form.trackStock = true;
    // With stock tracking on, an empty stock is stored as 0 and not as unknown.
    form.stock = "";
    form.wholesalePrice = "0";
    form.specialPrice = "38.5";
    // Text that is not a number in this optional field does not stop the save; it is stored as no
    // value.
    form.wholesaleMinQty = "abc";
    form.nameMl = " പഞ്ചസാര ";
    // Leading zeros are dropped, so "0012" is stored as "12".
    form.scaleCode = "0012";
    form.gstRate = 5;
    const ProductSaveResult r = save(form);
    ASSERT_EQ(r.end, End::saved) << r.message.toStdString();
    EXPECT_EQ(r.message, "Product added");
    ASSERT_TRUE(r.product && r.product->id);
    EXPECT_TRUE(questions->pinReasons.isEmpty());
    EXPECT_EQ(questions->savingStates, (QList<bool>{true, false}));
    // The whole save reaches listeners as a single delivery for the products table.
    EXPECT_EQ(refreshed, 1);

    const Product p = reload(*r.product->id);
    // The returned product has to match the stored row in full, so a caller can use it without
    // reading it again.
    EXPECT_EQ(p, *r.product);
    EXPECT_EQ(p.name, "Sugar 1kg");
    EXPECT_EQ(p.price, 0);
    EXPECT_EQ(p.cost, 0.0);
    EXPECT_EQ(p.barcode, "8901");
    EXPECT_EQ(p.hsn, std::nullopt);
    EXPECT_EQ(p.stockQty, 0.0);
    EXPECT_EQ(p.wholesalePrice, std::nullopt);
    EXPECT_EQ(p.specialPrice, 38.5);
    EXPECT_EQ(p.wholesaleMinQty, std::nullopt);
    EXPECT_EQ(p.nameMl, "പഞ്ചസാര");
    EXPECT_EQ(p.scaleCode, "12");
    EXPECT_EQ(p.gstRate, 5);
    EXPECT_TRUE(p.isActive);

    // Without stock tracking no stock is stored; an empty cost is none; zeros make "0".
    form = ProductForm{};
    form.name = "Loose tea";
    form.price = "10";
    form.stock = "12";
    form.scaleCode = "000";
    const ProductSaveResult loose = save(form);
    ASSERT_EQ(loose.end, End::saved);
    EXPECT_EQ(reload(*loose.product->id).stockQty, std::nullopt);
    EXPECT_EQ(reload(*loose.product->id).cost, std::nullopt);
    EXPECT_EQ(reload(*loose.product->id).scaleCode, "0");
}

// Prices are compared as values, not as text: "50.00" equals 50, and a wholesale price of "0"
// equals none. A product whose price is still 0 can be given its first price without the PIN.
TEST_F(ProductSaveTest, ThePinIsAskedOnlyWhenAPricedProductsPricesChange) {
    Product priced = stored("Oil", 50);
    priced.specialPrice = 45;
    priced = add(priced);
    const Product unpriced = add(stored("New item", 0));
    const struct {
        const char* what;
        Product product;
        std::function<void(ProductForm&)> edit;
        bool asks;
    } cases[] = {
        {"special price", priced, [](ProductForm& f) { f.specialPrice = "44"; }, true},
        {"special price cleared", priced, [](ProductForm& f) { f.specialPrice = ""; }, true},
        {"price", priced, [](ProductForm& f) { f.price = "55"; }, true},
        {"wholesale typed as 0", priced, [](ProductForm& f) { f.wholesalePrice = "0"; }, false},
        {"price as 50.00", priced, [](ProductForm& f) { f.price = "50.00"; }, false},
        {"name only", priced, [](ProductForm& f) { f.name = "Sunflower oil"; }, false},
        {"unpriced", unpriced, [](ProductForm& f) { f.price = "30"; }, false},
    };
    for (const auto& c : cases) {
        questions->pinReasons.clear();
        // Answering no separates the two outcomes: a row that asks must end refused, and a row
        // that does not ask must still be saved.
        questions->pinAnswer = false;
        // Starts from the copy taken before the loop, so rows saved earlier do not change the
        // prices a later row begins with.
        ProductForm form = formOf(c.product);
        c.edit(form);
        const ProductSaveResult r = save(form);
        EXPECT_EQ(questions->pinReasons, c.asks ? QStringList{"change prices"} : QStringList{}) << c.what;
        EXPECT_EQ(r.end, c.asks ? End::refused : End::saved) << c.what;
    }
    // Refused: nothing written, saving never turned on for that run.
    EXPECT_EQ(reload(*priced.id).specialPrice, 45.0);
    EXPECT_EQ(reload(*priced.id).price, 50);

    questions->pinAnswer = true;
    ProductForm form = formOf(reload(*priced.id));
    // The same edit that was refused in the first row now goes through, so the answer alone made
    // the difference.
    form.specialPrice = "44";
    ASSERT_EQ(save(form).end, End::saved);
    EXPECT_EQ(reload(*priced.id).specialPrice, 44.0);
}

TEST_F(ProductSaveTest, ABarcodeOnOtherProductsIsAskedAboutOutsideTheFamily) {
    const Product a = add(stored("Apple juice", 20, "111"));
    add(stored("Banana chips", 20, "111"));
    const Product parent = add(stored("T-shirt", 300, "222"));
    Product small = stored("T-shirt S", 300, "222");
    // The parent has to be added first, because its id exists only once it is stored. The shared
    // parentId is what makes these products one family.
    small.parentId = parent.id;
    small = add(small);
    Product large = stored("T-shirt L", 300, "222");
    large.parentId = parent.id;
    large = add(large);

    ProductForm fresh;
    fresh.name = "Cola";
    fresh.price = "25";
    fresh.barcode = "111";
    // Declining ends the save with the error on the barcode field and nothing written: the count
    // stays at the five products added above.
    questions->confirmAnswer = false;
    ProductSaveResult r = save(fresh);
    EXPECT_EQ(r.end, End::barcodeTaken);
    EXPECT_EQ(r.barcodeError, "Already used by Apple juice");
    ASSERT_EQ(questions->asked.size(), 1);
    const SaveQuestion q = questions->asked.first();
    EXPECT_EQ(q.title, "Barcode already used");
    // Two products carry 111, so the message names one and counts the other as "1 more".
    EXPECT_EQ(q.message,
              "111 is also on Apple juice and 1 more. Use it for this product too? When it is scanned, zarvel asks "
              "which one.");
    EXPECT_EQ(q.confirmLabel, "Use for both");
    EXPECT_EQ(q.cancelLabel, "Change it");
    // Saving was already on in this run, so declining has to turn it off again.
    EXPECT_EQ(questions->savingStates, (QList<bool>{true, false}));
    EXPECT_EQ(productCount(), 5);

    questions->confirmAnswer = true;
    EXPECT_EQ(save(fresh).end, End::saved);
    EXPECT_EQ(productCount(), 6);

    // Its own code is no clash; one other product gets no tail.
    questions->asked.clear();
    // Three products now carry 111. The one being edited is left out, which leaves Banana chips
    // and Cola for the message.
    ProductForm own = formOf(a);
    own.name = "Apple juice 1L";
    EXPECT_EQ(save(own).end, End::saved);
    ASSERT_EQ(questions->asked.size(), 1);  // Banana chips and Cola also carry it
    EXPECT_TRUE(questions->asked.first().message.startsWith("111 is also on Banana chips and 1 more."));

    // A variant sharing the code with its parent and siblings is not asked; the parent
    // sharing it with its variants neither; a new product is.
    questions->asked.clear();
    ProductForm variant = formOf(small);
    variant.name = "T-shirt Small";
    EXPECT_EQ(save(variant).end, End::saved);
    ProductForm parentForm = formOf(parent);
    parentForm.name = "Round-neck T-shirt";
    EXPECT_EQ(save(parentForm).end, End::saved);
    // Covers both saves above, the variant's and the parent's.
    EXPECT_TRUE(questions->asked.isEmpty());
    ProductForm another;
    another.name = "Cap";
    another.price = "99";
    another.barcode = "222";
    EXPECT_EQ(save(another).end, End::saved);
    ASSERT_EQ(questions->asked.size(), 1);
    // Outside the family all three holders count: the parent under its new name, plus the two
    // variants.
    EXPECT_TRUE(questions->asked.first().message.startsWith("222 is also on Round-neck T-shirt and 2 more."));
}

TEST_F(ProductSaveTest, AWeighingScaleCodeBelongsToOneProduct) {
    Product rice = stored("Rice", 60);
    rice.scaleCode = "12";
    rice = add(rice);

    ProductForm form;
    form.name = "Wheat";
    form.price = "45";
    // Leading zeros are removed before the comparison, so "0012" clashes with the stored "12".
    form.scaleCode = "0012";
    const ProductSaveResult r = save(form);
    // Unlike a shared barcode, this cannot be confirmed away: confirmAnswer is true here and the
    // save still ends without writing.
    EXPECT_EQ(r.end, End::scaleCodeTaken);
    EXPECT_EQ(r.scaleCodeError, "Item code 12 is already Rice");
    EXPECT_EQ(productCount(), 1);
    EXPECT_EQ(questions->savingStates, (QList<bool>{true, false}));

    ProductForm own = formOf(rice);
    // This also becomes "12", but the product holding that code is the one being saved, so there
    // is no clash.
    own.scaleCode = "012";
    EXPECT_EQ(save(own).end, End::saved);
    EXPECT_EQ(reload(*rice.id).scaleCode, "12");
}

// The library's category name is matched without regard to case or outer spaces, and a category is
// created only when none matches.
TEST_F(ProductSaveTest, ALibraryCategoryIsFoundOrMadeOnce) {
    const qint64 dairy = shop.sync([](Executor& ex) {
        return ProductRepository::saveCategory(ex, Category{std::nullopt, QStringLiteral("Dairy"), 3});
    });
    // Row order matters: "Snacks" creates the category that "snacks" must then find.
    const struct {
        QString library;
        std::optional<qint64> chosen;
        QString expectedName;
    } cases[] = {
        {" dairy ", std::nullopt, "Dairy"},
        {"Snacks", std::nullopt, "Snacks"},
        {"snacks", std::nullopt, "Snacks"},
        {"Beverages", dairy, "Dairy"},  // chosen by hand: no category made
    };
    for (const auto& c : cases) {
        ProductForm form;
        form.name = "Item " + c.library;
        form.price = "10";
        form.libraryCategory = c.library;
        form.categoryId = c.chosen;
        const ProductSaveResult r = save(form);
        ASSERT_EQ(r.end, End::saved);
        const QList<Category> cats = shop.sync([](Executor& ex) { return ProductRepository::categories(ex); });
        const auto it = std::find_if(cats.cbegin(), cats.cend(), [&](const Category& k) { return k.id == r.product->categoryId; });
        ASSERT_NE(it, cats.cend()) << c.library.toStdString();
        EXPECT_EQ(it->name, c.expectedName);
    }
    const QList<Category> cats = shop.sync([](Executor& ex) { return ProductRepository::categories(ex); });
    // Four saves leave two categories: Dairy from the setup and one Snacks. Snacks comes first
    // because a category made by a save gets sort order 0, ahead of Dairy's 3.
    ASSERT_EQ(cats.size(), 2);
    EXPECT_EQ(cats[1].sortOrder, 3);
    EXPECT_EQ(cats[0].name, "Snacks");
    EXPECT_EQ(cats[0].sortOrder, 0);
}

TEST_F(ProductSaveTest, AFailedWriteIsReportedAndChangesNothing) {
    ProductForm form;
    form.name = "Gold";
    // Finite and not negative, so it passes the form checks and the failure comes later, after
    // saving was turned on.
    form.price = "1e12";  // beyond what a record takes
    form.libraryCategory = "Jewellery";
    const ProductSaveResult r = save(form);
    EXPECT_EQ(r.end, End::failed);
    EXPECT_TRUE(r.message.startsWith("Could not save: ")) << r.message.toStdString();
    // The message has to go on after the fixed prefix, so the user is given some reason.
    EXPECT_GT(r.message.size(), QStringLiteral("Could not save: ").size());
    EXPECT_EQ(productCount(), 0);
    // The new category must not remain either: a failed product save leaves no "Jewellery" behind.
    EXPECT_TRUE(shop.sync([](Executor& ex) { return ProductRepository::categories(ex); }).isEmpty());
    EXPECT_EQ(questions->savingStates, (QList<bool>{true, false}));
    EXPECT_EQ(refreshed, 0);
}

// Stock is saved as a change against the number the form showed, so sales made while the form was
// open are kept.
TEST_F(ProductSaveTest, AnOpenFormNeverWritesBackAStaleStock) {
    Product rice = stored("Rice", 50);
    rice.trackStock = true;
    rice.stockQty = 10;
    rice = add(rice);
    const ProductForm opened = formOf(rice);  // shows 10
    // Sells 3 behind the open form's back, taking the stored stock from 10 to 7 while the form
    // still shows 10.
    shop.sync([&](Executor& ex) {
        SaleItem it;
        it.productId = *rice.id;
        it.name = rice.name;
        it.qty = 3;
        it.unitPrice = 50;
        it.lineTotal = 150;
        Sale s;
        s.subtotal = s.total = s.paidAmount = s.cashAmount = 150;
        s.items = {it};
        SalesRepository::create(ex, s, QStringLiteral("INV-"));
    });
    ASSERT_EQ(reload(*rice.id).stockQty, 7.0);

    ProductForm untouched = opened;
    untouched.name = "Rice 1kg";
    // Cleared after the sale, so that any stock operation found below must come from this save.
    clearJournal();
    ASSERT_EQ(save(untouched).end, End::saved);
    EXPECT_EQ(reload(*rice.id).stockQty, 7.0);
    // Typed and shown stock are both 10, so no stock operation may be journaled. Writing the
    // form's 10 would bring back the 3 items sold.
    for (const JournalOp& op : journal()) EXPECT_NE(op.type, "stock");

    ProductForm counted = opened;
    // Typed 12 against a shown 10 is a change of +2. Applied to the current 7 it gives 9, not 12,
    // and the journal carries the 2 rather than the resulting stock.
    counted.stock = "12";
    clearJournal();
    const ProductSaveResult r = save(counted);
    ASSERT_EQ(r.end, End::saved);
    EXPECT_EQ(reload(*rice.id).stockQty, 9.0);
    EXPECT_EQ(r.product->stockQty, 9.0);
    const QList<JournalOp> ops = journal();
    ASSERT_EQ(ops.size(), 2);
    EXPECT_EQ(ops[1].type, "stock");
    EXPECT_EQ(ops[1].payload["d"], 2.0);

    // A product that starts tracking takes the typed stock.
    const Product loose = add(stored("Dal", 90));
    // No stock was stored, so shownStock is empty and there is no earlier number to subtract: the
    // typed 25 is taken whole.
    ProductForm tracking = formOf(loose);
    tracking.trackStock = true;
    tracking.stock = "25";
    ASSERT_EQ(save(tracking).end, End::saved);
    EXPECT_EQ(reload(*loose.id).stockQty, 25.0);
}

}  // namespace
