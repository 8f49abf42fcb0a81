#include "screens/products/product_fixture.h"
#include "screens/products/variants_section.h"

#include "support/await.h"
#include "utils/z_format.h"

#include <QTimer>

namespace {

using ProductEditorTest = ProductScreenTest;

// The label of the GST chip chosen.
QString chosenGst(ProductEditor* e) {
    // With no chip chosen the index is negative and must not reach at(). The empty text makes a
    // comparison with a label fail with a message instead of stopping the run.
    const ZFilterChips* chips = e->gstChips();
    return chips->selectedIndex() < 0 ? QString() : chips->options().at(chips->selectedIndex()).label;
}

// Sets no id and leaves the other fields at their defaults. Tests that need a stored row pass the
// result to add(), which returns the row as saved, id included.
Product product(const QString& name, double price) {
    Product p;
    p.name = name;
    p.price = price;
    return p;
}

// Follows one barcode from the look-up to the saved row. The answer is item L1 of the fixture's
// list, so the values expected here must be changed together with that item.
TEST_F(ProductEditorTest, ABarcodeTheLibraryKnowsFillsTheNewProductButNeverItsPrice) {
    gstOn();
    category(QStringLiteral("Staples"));
    // The shop has two categories and the id of this one is kept, so a form that merely took the
    // first category would not pass the checks on it below.
    const qint64 flour = category(QStringLiteral("flour"));
    // Holds the search answer back so that the busy state can be seen. Without the delay the
    // look-up could end before isLookingUp and the button's loading label are checked.
    standIn.server().inject(QString::fromLatin1(LibraryService::searchPath), standin::Fault::delay(300));
    ProductEditor* e = openEditor({.barcode = QStringLiteral("8901725181109"), .product = std::nullopt});
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(overlayTexts().contains(QStringLiteral("New product")));
    EXPECT_TRUE(overlayTexts().contains(QStringLiteral("Barcode 8901725181109")));
    EXPECT_TRUE(e->isLookingUp());
    EXPECT_EQ(e->libraryButton()->label(), QStringLiteral("Looking in the zarvel library…"));
    EXPECT_TRUE(e->libraryButton()->isLoading());
    // A name typed while the look-up runs gives way to the library's.
    type(e->field(QStringLiteral("name")), QStringLiteral("atta"));
    // The wait runs the event loop, which lets the answer in. It ends when the look-up does, found
    // or not, so the field checks after it are what prove the fill.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !e->isLookingUp(); }, kHungWaitMs));
    EXPECT_EQ(e->field(QStringLiteral("name"))->text(), QStringLiteral("Aashirvaad Atta 5kg"));
    EXPECT_EQ(e->field(QStringLiteral("nameMl"))->text(), QStringLiteral("ആട്ട"));
    EXPECT_EQ(e->unitBox()->current().toString(), QStringLiteral("kg"));
    EXPECT_EQ(e->field(QStringLiteral("hsn"))->text(), QStringLiteral("1101"));
    EXPECT_EQ(e->gstChips()->selected().toDouble(), 5);
    EXPECT_EQ(e->categoryBox()->current().toLongLong(), flour);  // " FLOUR " is the shop's "flour"
    EXPECT_FALSE(e->categoryCaption()->isVisibleTo(e));
    // The library's mrp of 289.5 appears only as a hint, written with two decimals. The price
    // field itself stays empty because the selling price is the shop's own to decide.
    EXPECT_EQ(e->field(QStringLiteral("price"))->hint(), QStringLiteral("MRP 289.50"));
    EXPECT_TRUE(e->field(QStringLiteral("price"))->text().isEmpty());
    EXPECT_EQ(e->field(QStringLiteral("barcode"))->text(), QStringLiteral("8901725181109"));
    EXPECT_EQ(e->libraryButton()->label(), QStringLiteral("Pick another from the library"));
    EXPECT_EQ(toastText(), QStringLiteral("Filled from the zarvel library — add your price"));
    // The picture is fetched apart from the details and may land after the look-up has ended, so
    // it needs a wait of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return e->photo().has_value(); }, kHungWaitMs));
    EXPECT_TRUE(photoExists(e->photo()));

    // Saved with a price: the library's category was the shop's, the photo is the product's.
    type(e->field(QStringLiteral("price")), QStringLiteral("280"));
    saveWithButton(e);
    const std::optional<Product> saved = savedProduct();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->categoryId, flour);
    // Compares the product the sheet returned with the row read back by its id, so a photo name
    // that was returned but not written would show up here.
    EXPECT_EQ(saved->imagePath, stored(*saved->id)->imagePath);
    EXPECT_TRUE(photoExists(saved->imagePath));
}

// Fills the same form twice to show that the fields follow two rules. Name, unit, rate, price hint
// and category move on to the second item, while nameMl, barcode and hsn keep what they already
// hold.
TEST_F(ProductEditorTest, LibraryFillsTakeOnlyWhatFitsAndASecondKeepsTheFirstsDetails) {
    gstOn();
    ProductEditor* e = openEditor();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->libraryButton()->label(), QStringLiteral("Pick from zarvel library"));
    EXPECT_TRUE(overlayTexts().contains(QStringLiteral("Common products with name, unit and photo ready — you add only your price.")));
    LibraryItem oil;
    oil.id = QStringLiteral("L2");
    oil.name = QStringLiteral("Coconut Oil 1 litre");
    oil.nameMl = QStringLiteral("വെളിച്ചെണ്ണ");
    oil.category = QStringLiteral("  Oils ");
    oil.unit = QStringLiteral("litre");  // not one of the units: kept "pc"
    oil.barcode = QStringLiteral("8906001111111");
    oil.hsn = QStringLiteral("1513");
    oil.gstRate = 12;  // not offered: the shop's default stays
    oil.mrp = 240;
    e->fill(oil);
    EXPECT_EQ(e->unitBox()->current().toString(), QStringLiteral("pc"));
    EXPECT_EQ(chosenGst(e), QStringLiteral("Shop default (5%)"));
    // The name is trimmed before it is shown, so "  Oils " gives "Oils". The caption appears
    // because this test's shop has no category of that name.
    EXPECT_EQ(e->categoryCaption()->text(), QStringLiteral("New category \"Oils\" will be added"));
    EXPECT_TRUE(e->categoryCaption()->isVisibleTo(e));
    EXPECT_TRUE(overlayTexts().contains(QStringLiteral("Details filled from the library. Check them and add your price.")));

    LibraryItem salt;
    salt.id = QStringLiteral("L3");
    salt.name = QStringLiteral("Tata Salt 1kg");
    salt.nameMl = QStringLiteral("ഉപ്പ്");
    salt.unit = QStringLiteral("pkt");
    salt.barcode = QStringLiteral("8904043901015");
    salt.hsn = QStringLiteral("2501");
    salt.category = QStringLiteral("Staples");
    salt.gstRate = 5;
    salt.mrp = 28;
    e->fill(salt);
    EXPECT_EQ(e->field(QStringLiteral("name"))->text(), QStringLiteral("Tata Salt 1kg"));
    EXPECT_EQ(e->unitBox()->current().toString(), QStringLiteral("pkt"));
    EXPECT_EQ(e->gstChips()->selected().toDouble(), 5);
    // The expected hint is built with ZFormat, so the check follows the app's own number format
    // for 28 instead of fixing one here.
    EXPECT_EQ(e->field(QStringLiteral("price"))->hint(), QStringLiteral("MRP ") + ZFormat::number(28));
    // The first fill's Malayalam name, barcode and HSN stay.
    EXPECT_EQ(e->field(QStringLiteral("nameMl"))->text(), QStringLiteral("വെളിച്ചെണ്ണ"));
    EXPECT_EQ(e->field(QStringLiteral("barcode"))->text(), QStringLiteral("8906001111111"));
    EXPECT_EQ(e->field(QStringLiteral("hsn"))->text(), QStringLiteral("1513"));
    EXPECT_EQ(e->categoryCaption()->text(), QStringLiteral("New category \"Staples\" will be added"));

    // Saving makes the category once; a category chosen by hand instead avoids it.
    type(e->field(QStringLiteral("price")), QStringLiteral("27"));
    saveWithButton(e);
    const std::optional<Product> saved = savedProduct();
    ASSERT_TRUE(saved && saved->categoryId);
    const QList<Category> categories = awaitFuture(container->read(categoriesProvider));
    // A fill only announces a category and does not write it. Oils was replaced by the second fill
    // before the save, so Staples is the one row to be found.
    ASSERT_EQ(categories.size(), 1);
    EXPECT_EQ(categories.first().name, QStringLiteral("Staples"));
    EXPECT_EQ(saved->categoryId, categories.first().id);

    // A second sheet gets the oil item again. Its barcode 8906001111111 was saved on the salt
    // above, which is what leads to the question further down.
    ProductEditor* again = openEditor();
    again->fill(oil);
    ASSERT_TRUE(QTest::qWaitFor([&] { return again->categoryBox()->isVisible(); }, kHungWaitMs));
    again->categoryBox()->setCurrent(*categories.first().id);
    // The value is set by code, so the test emits the signal itself and the form takes it as a
    // choice made by the user. That choice must win over the library's Oils.
    emit again->categoryBox()->currentChanged(*categories.first().id);
    EXPECT_FALSE(again->categoryCaption()->isVisibleTo(again));
    type(again->field(QStringLiteral("price")), QStringLiteral("230"));
    // A plain click instead of saveWithButton, because this save stops at a question. The sheet
    // can finish only after answer() has pressed the dialog's button.
    click(again->saveButton());
    ASSERT_TRUE(answer(QStringLiteral("Use for both")));  // the first fill's barcode is on the salt now
    ASSERT_TRUE(savedProduct());
    // Still one category: the save used the Staples chosen by hand and did not add the Oils named
    // by the fill.
    EXPECT_EQ(awaitFuture(container->read(categoriesProvider)).size(), 1);
}

TEST_F(ProductEditorTest, GstChipsOfferTheShopDefaultAndNoneAndSaveTheChoice) {
    gstOn();
    const auto labels = [](ProductEditor* e) {
        QStringList out;
        for (const ZChoice& c : e->gstChips()->options()) out << c.label;
        return out;
    };
    // Clicks the chip with the given label. Options and chipRects are read by the same index, so
    // their order must match. An unknown label records a failure and leaves the choice as it was.
    const auto pick = [](ProductEditor* e, const QString& label) {
        ZFilterChips* chips = e->gstChips();
        const QList<ZChoice>& options = chips->options();
        for (qsizetype i = 0; i < options.size(); ++i)
            if (options[i].label == label) {
                reveal(chips);
                QTest::mouseClick(chips, Qt::LeftButton, {}, chips->chipRects().at(i).center().toPoint());
                return;
            }
        ADD_FAILURE() << "no chip " << label.toStdString();
    };

    // A new product takes the shop's default until told otherwise.
    ProductEditor* e = openEditor();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(labels(e), (QStringList{"Shop default (5%)", "None", "5%", "18%", "40%"}));
    EXPECT_EQ(chosenGst(e), QStringLiteral("Shop default (5%)"));
    type(e->field(QStringLiteral("name")), QStringLiteral("Milk"));
    type(e->field(QStringLiteral("price")), QStringLiteral("30"));
    pick(e, QStringLiteral("None"));
    EXPECT_EQ(chosenGst(e), QStringLiteral("None"));
    saveWithButton(e);
    const std::optional<Product> milk = savedProduct();
    ASSERT_TRUE(milk);
    // "None" is a rate of its own, stored as 0. Following the shop's default is stored as no rate
    // at all, as the later check for nullopt shows, so the two must not be mixed up.
    EXPECT_EQ(stored(*milk->id)->gstRate, 0.0);

    // Opened again it shows None; the chips fit the sheet at every width, the chosen one in
    // the brand colour.
    update([](AppSettings& st) { st.defaultGstRate = 18; });
    e = openEditor({.barcode = {}, .product = stored(*milk->id)});
    ASSERT_NE(e, nullptr);
    // The default chip's label is built from the setting, which has just gone to 18. The milk
    // keeps "None" because its own stored rate of 0 does not depend on that setting.
    EXPECT_EQ(labels(e).first(), QStringLiteral("Shop default (18%)"));
    EXPECT_EQ(chosenGst(e), QStringLiteral("None"));
    // shots runs this lambda four times, at widths 420 and 1400 in light and in dark, so the chips
    // are measured again after each resize.
    shots(QStringLiteral("product_editor_gst"), 900, [&] {
        ZFilterChips* chips = e->gstChips();
        reveal(chips);
        for (const QRectF& r : chips->chipRects()) EXPECT_TRUE(QRectF(chips->rect()).contains(r)) << chips->width();
        const QImage drawn = chips->grab().toImage();
        const auto fill = [&](int chip) {
            // Picks a point in the middle of the chip's width and 3 above its bottom edge, to meet
            // the background and not the label. For a chip 32 high that is 16 - 3 = 13 below the
            // centre.
            const QPointF inside = chips->chipRects().at(chip).center() + QPointF(0, chips->chipRects().at(chip).height() / 2 - 3);
            // The grabbed image is in device pixels while the rectangles are in logical ones. At a
            // ratio of 2, the point (50, 29) is read at (100, 58).
            return drawn.pixelColor((inside * drawn.devicePixelRatio()).toPoint());
        };
        // Chip 0 is a fair one to compare with because "None", at index 1, is the choice here. If
        // the default were chosen, both samples would come from the same chip.
        EXPECT_NE(fill(chips->selectedIndex()), fill(0)) << "the chosen chip looks like the others";
    });
    pick(e, QStringLiteral("Shop default (18%)"));
    saveWithButton(e);
    ASSERT_TRUE(savedProduct());
    // Going back to the default clears the stored rate. Had 18 been written instead, the milk
    // would no longer follow a later change of the shop's default.
    EXPECT_EQ(stored(*milk->id)->gstRate, std::nullopt);

    // A rate of its own outside the slabs is offered beside them.
    Product pen = product(QStringLiteral("Pen"), 10);
    pen.gstRate = 12;
    e = openEditor({.barcode = {}, .product = add(pen)});
    ASSERT_NE(e, nullptr);
    // The pen's 12 takes its place in rising order, between 5% and 18%, and moves the later chips
    // along by one. Code that picks a chip by a fixed index would then hit another rate.
    EXPECT_EQ(labels(e), (QStringList{"Shop default (18%)", "None", "5%", "12%", "18%", "40%"}));
    EXPECT_EQ(chosenGst(e), QStringLiteral("12%"));
}

TEST_F(ProductEditorTest, ALibraryCategoryThatTheShopGainsAfterTheFillIsSelected) {
    ProductEditor* e = openEditor();
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return e->categoryBox()->isVisibleTo(e); }, kHungWaitMs));
    LibraryItem oil;
    oil.id = QStringLiteral("L2");
    oil.name = QStringLiteral("Coconut Oil 1 litre");
    oil.category = QStringLiteral("  Oils ");
    e->fill(oil);
    EXPECT_EQ(e->categoryCaption()->text(), QStringLiteral("New category \"Oils\" will be added"));
    // The categories as read later (another counter added it, or they were still loading
    // when the fill landed): the form names the shop's own, as the save would use it.
    const qint64 oils = category(QStringLiteral("oils"));
    // category() writes straight to the database, so the form learns of the new row by a later
    // read and has to be waited for. "Oils" matches "oils" whatever the case.
    ASSERT_TRUE(QTest::qWaitFor([&] { return e->categoryBox()->current().toLongLong() == oils; }, kHungWaitMs));
    EXPECT_FALSE(e->categoryCaption()->isVisibleTo(e));
    // A category chosen by hand is never changed by a later read.
    e->categoryBox()->setCurrent(qint64(0));
    emit e->categoryBox()->currentChanged(qint64(0));
    category(QStringLiteral("Spices"));
    // Two categories and one further entry make 3. Reaching that size shows that the form has
    // taken in Spices, so the check after it is not made too early.
    ASSERT_TRUE(QTest::qWaitFor([&] { return e->categoryBox()->items().size() == 3; }, kHungWaitMs));
    EXPECT_EQ(e->categoryBox()->current().toLongLong(), 0);
}

TEST_F(ProductEditorTest, WithoutInternetTheLookUpIsSilentAndTheFormStaysForTyping) {
    // The search request is dropped, so the look-up ends by failing. The barcode that was scanned
    // must stay in the form, as the user goes on by hand from there.
    standIn.server().inject(QString::fromLatin1(LibraryService::searchPath), standin::Fault::drop());
    ProductEditor* e = openEditor({.barcode = QStringLiteral("8901725181109"), .product = std::nullopt});
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !e->isLookingUp(); }, kHungWaitMs));
    EXPECT_EQ(e->field(QStringLiteral("barcode"))->text(), QStringLiteral("8901725181109"));
    EXPECT_TRUE(e->field(QStringLiteral("name"))->text().isEmpty());
    EXPECT_EQ(toastText(), QString());
    // The label is the one a fresh form has. "Pick another from the library" belongs to a form
    // that has been filled, which did not happen here.
    EXPECT_EQ(e->libraryButton()->label(), QStringLiteral("Pick from zarvel library"));
}

// Covers the values an edit must not alter or hide: zeros, a stored unit, and a row that has
// changed or gone since the list was read.
TEST_F(ProductEditorTest, AnEditShowsTheStoredRowAsItIsNowAndItsOwnOddities) {
    Product p = product(QStringLiteral("Rice sack"), 0);
    p.cost = 0;
    p.unit = QStringLiteral("quintal");
    p.trackStock = true;
    p.stockQty = 0;
    const Product saved = add(p);
    // A list page minutes old: the sheet reads the row again.
    Product old = saved;
    old.name = QStringLiteral("Rice (old page)");
    ProductEditor* e = openEditor({.barcode = {}, .product = old});
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(overlayTexts().contains(QStringLiteral("Edit product")));
    EXPECT_EQ(e->field(QStringLiteral("name"))->text(), QStringLiteral("Rice sack"));
    // A price of 0 leaves the field empty, whereas a cost or a stock of 0 is shown as "0".
    EXPECT_TRUE(e->field(QStringLiteral("price"))->text().isEmpty());
    EXPECT_EQ(e->field(QStringLiteral("cost"))->text(), QStringLiteral("0"));
    EXPECT_EQ(e->field(QStringLiteral("stock"))->text(), QStringLiteral("0"));
    // The row's own unit must be kept on show. If the box fell back to another unit, saving an
    // otherwise untouched form could change the product.
    EXPECT_EQ(e->unitBox()->current().toString(), QStringLiteral("quintal"));
    EXPECT_EQ(e->libraryButton(), nullptr);
    EXPECT_EQ(e->saveButton()->label(), QStringLiteral("Save changes"));
    EXPECT_NE(e->variants(), nullptr);
    escape();
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.isFinished(); }, kHungWaitMs));

    // A product deleted meanwhile opens no sheet.
    awaitFuture(container->database().run([id = *saved.id](Executor& ex) { ProductRepository::deleteOne(ex, id); }));
    // openEditor stops waiting once the sheet's future finishes, so null here means that the sheet
    // ended without a form. A wait that ran out would fail inside openEditor.
    EXPECT_EQ(openEditor({.barcode = {}, .product = saved}), nullptr);
    EXPECT_EQ(savedProduct(), std::nullopt);
    EXPECT_EQ(toastText(), QStringLiteral("This product was deleted."));
}

TEST_F(ProductEditorTest, StockAndExpiryTogglesMoveTogetherAndVariantsShowOnlyOnAParent) {
    ProductEditor* e = openEditor();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->variants(), nullptr);  // a new product
    ZToggleRow* stock = e->toggle(QStringLiteral("trackStock"));
    ZToggleRow* expiry = e->toggle(QStringLiteral("trackExpiry"));
    EXPECT_FALSE(e->field(QStringLiteral("stock"))->isVisible());
    // Expiry depends on stock: switching expiry on also switches stock on, and switching stock off
    // takes expiry with it. The stock field is visible only while stock is tracked.
    click(expiry);
    EXPECT_TRUE(stock->value());
    EXPECT_TRUE(e->field(QStringLiteral("stock"))->isVisible());
    click(stock);
    EXPECT_FALSE(expiry->value());
    EXPECT_FALSE(e->field(QStringLiteral("stock"))->isVisible());
    escape();

    const Product parent = add(product(QStringLiteral("Tee"), 250));
    Product v = product(QStringLiteral("Tee (M)"), 250);
    // The parent's id is what makes this row a variant. A variant gets no variants section of its
    // own, just as a new product gets none, while an ordinary stored product does.
    v.parentId = parent.id;
    v.variant = QStringLiteral("M");
    const Product variant = add(v);
    ProductEditor* ofVariant = openEditor({.barcode = {}, .product = variant});
    ASSERT_NE(ofVariant, nullptr);
    EXPECT_EQ(ofVariant->variants(), nullptr);
}

TEST_F(ProductEditorTest, EnterMovesOnAndCtrlSSaves) {
    ProductEditor* e = openEditor();
    ASSERT_NE(e, nullptr);
    // The sheet puts the focus on the name by itself. The test waits for that, since focus
    // arriving late could upset the checks on where Enter moves it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return e->field(QStringLiteral("name"))->lineEdit()->hasFocus(); }, kHungWaitMs));
    QTest::keyClicks(e->field(QStringLiteral("name"))->lineEdit(), QStringLiteral("Sugar 1kg"));
    QTest::keyClick(e->field(QStringLiteral("name"))->lineEdit(), Qt::Key_Return);
    EXPECT_TRUE(e->field(QStringLiteral("nameMl"))->lineEdit()->hasFocus());
    QTest::keyClick(e->field(QStringLiteral("nameMl"))->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(e->field(QStringLiteral("price"))->lineEdit()->hasFocus());
    // The price takes only what its pattern allows.
    QTest::keyClicks(e->field(QStringLiteral("price"))->lineEdit(), QStringLiteral("45.678x"));
    // The keys arrive one by one: 4, 5, the point, 6 and 7 are taken, then 8 is refused as a third
    // decimal and x as no digit, which leaves 45.67.
    EXPECT_EQ(e->field(QStringLiteral("price"))->text(), QStringLiteral("45.67"));
    // The shortcut is sent to the price field, where the focus is, so it must work from inside a
    // field and without the save button.
    QTest::keyClick(e->field(QStringLiteral("price"))->lineEdit(), Qt::Key_S, Qt::ControlModifier);
    const std::optional<Product> saved = savedProduct();
    ASSERT_TRUE(saved && saved->id);
    EXPECT_EQ(saved->name, QStringLiteral("Sugar 1kg"));
    EXPECT_DOUBLE_EQ(saved->price, 45.67);
    EXPECT_EQ(toastText(), QStringLiteral("Product added"));
}

// ---- photos ----

TEST_F(ProductEditorTest, PhotosTakenInAFormAreKeptOnlyWhenItSaves) {
    // This photo belongs to the saved row, unlike the two picked later. Nothing done in a form
    // that is not saved may delete it.
    const QString storedPhoto = storePhoto(Qt::green);
    Product p = product(QStringLiteral("Ghee"), 600);
    p.imagePath = storedPhoto;
    const Product ghee = add(p);
    ProductEditor* e = openEditor({.barcode = {}, .product = ghee});
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->photo(), storedPhoto);
    // The fake picker hands out `next` when the button asks for a file, so it has to be set before
    // the click.
    gallery.next = PickedFile{pictureBytes(Qt::red), QStringLiteral("one.png")};
    click(e->findChild<ZButton*>(QStringLiteral("photoGallery")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return e->photo() != storedPhoto; }, kHungWaitMs));
    const std::optional<QString> first = e->photo();
    gallery.next = PickedFile{pictureBytes(Qt::blue), QStringLiteral("two.png")};
    click(e->findChild<ZButton*>(QStringLiteral("photoGallery")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return e->photo() != first; }, kHungWaitMs));
    const std::optional<QString> second = e->photo();
    // Picking the blue picture replaces the red one, which no row names, so its file goes at once.
    // The newest pick stays until the form itself ends.
    EXPECT_FALSE(photoExists(first));
    EXPECT_TRUE(photoExists(second));
    escape();
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.isFinished(); }, kHungWaitMs));
    // Gone with the form.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !photoExists(second); }, kHungWaitMs));
    // Checked after the form's clean-up has removed the second picture, since that clean-up is the
    // step that could wrongly take the row's photo too.
    EXPECT_TRUE(photoExists(storedPhoto));
    EXPECT_EQ(stored(*ghee.id)->imagePath, storedPhoto);

}

TEST_F(ProductEditorTest, ALibraryPictureArrivingAfterAPhotoWasTakenIsDeleted) {
    // Delays only the picture and not the search, so the look-up can end and a camera photo can be
    // taken while the picture is still on its way.
    standIn.server().inject(QStringLiteral("/library/pictures/atta.png"), standin::Fault::delay(600));
    ProductEditor* e = openEditor({.barcode = QStringLiteral("8901725181109"), .product = std::nullopt});
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !e->isLookingUp(); }, kHungWaitMs));
    camera.next = PickedFile{pictureBytes(Qt::magenta), QStringLiteral("camera.jpg")};
    click(e->findChild<ZButton*>(QStringLiteral("photoCamera")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return e->photo().has_value(); }, kHungWaitMs));
    const std::optional<QString> taken = e->photo();
    const int before = QDir(container->dataDir() + QStringLiteral("/product_images")).entryList(QDir::Files).size();
    // A fixed wait, because the right outcome is that nothing changes and there is no condition to
    // wait for. A late picture left behind would raise the file count above `before`.
    QTest::qWait(1200);
    EXPECT_EQ(e->photo(), taken);
    EXPECT_EQ(QDir(container->dataDir() + QStringLiteral("/product_images")).entryList(QDir::Files).size(), before);
}

// The real camera picker on a computer without a camera.
class NoCameraTest : public ProductScreenTest {
protected:
    void SetUp() override {
        // Must be set before the base SetUp, which reads it once to decide whether the camera
        // picker is replaced by the fake.
        fakeCamera = false;
        setScannerCameraOverride(false);
        ProductScreenTest::SetUp();
    }
    void TearDown() override {
        ProductScreenTest::TearDown();
        // The override is set through a free function and not on the fixture, so it is cleared
        // here to keep it from reaching tests that run later in the same process.
        setScannerCameraOverride(std::nullopt);
    }
};

TEST_F(NoCameraTest, TheCameraButtonSaysSoAndThePhotoStays) {
    ProductEditor* e = openEditor();
    ASSERT_NE(e, nullptr);
    click(e->findChild<ZButton*>(QStringLiteral("photoCamera")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return toastText() == QStringLiteral("Could not open the camera"); }, kHungWaitMs));
    EXPECT_EQ(e->photo(), std::nullopt);
}

}  // namespace
