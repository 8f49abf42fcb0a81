/*
 * Drives the counter of the sale screen with codes typed into the search box, products added
 * directly, codes handed to the scan handler and drawn camera frames. A test seeds products, opens
 * the screen and waits for it to settle; then it acts and reads the result from the toast, the
 * overlay, the cart and the product rows in the database. The toast is shared state that can
 * outlast a step, so a wait needs a text the step before did not leave, or a neutral toast put up
 * first. A refused code stays in the search box, so the box is cleared before the next entry.
 */
#include "screens/sale/sale_fixture.h"

#include "data/models/app_settings.h"
#include "data/repositories/batch_repository.h"
#include "data/repositories/product_repository.h"
#include "providers/settings_providers.h"
#include "scale/scale_barcode.h"
#include "screens/billing/sale_counter.h"
#include "screens/billing/scan_footer.h"
#include "screens/common/scanner_screen.h"
#include "screens/sale/barcode_frame.h"
#include "settings/settings_controller.h"
#include "support/await.h"
#include "ui/components/z_button.h"
#include "screens/products/product_editor.h"
#include "widgets/paged.h"
#include "widgets/product_picker_sheet.h"

namespace {

// Adds to the sale fixture the steps these tests repeat: entering a code, answering a prompt and
// waiting for a toast. An ASSERT inside a void helper leaves only that helper, so the test body
// goes on and fails again at its own next check.
class SaleCounterTest : public SaleScreenTest {
protected:
    // Sends the keys straight to the search box and ends with Enter. Text left there unselected
    // would stay in front of the new code, which is why callers clear the box after a code that
    // was refused.
    void enter(const QString& code) {
        searchBox()->setFocus();
        QTest::keyClicks(searchBox(), code);
        QTest::keyClick(searchBox(), Qt::Key_Return);
    }
    // Answers the open prompt with `text` (none: closes it).
    void answer(const std::optional<QString>& text) {
        // Waits for a text field and not just for an overlay, since the next line takes the first
        // field found without checking again.
        ASSERT_TRUE(spinUntil([&] { return overlay() && !overlay()->findChildren<ZTextField*>().isEmpty(); }));
        ZTextField* field = overlay()->findChildren<ZTextField*>().first();
        if (!text) {
            QTest::keyClick(field->lineEdit(), Qt::Key_Escape);
        } else {
            // The typed text replaces whatever the field holds, so an answer of 15 is 15 even
            // after an earlier attempt in the same prompt.
            field->lineEdit()->selectAll();
            QTest::keyClicks(field->lineEdit(), *text);
            QTest::keyClick(field->lineEdit(), Qt::Key_Return);
        }
        // The prompt must close on the answer. A value that the prompt rejects and stays open for
        // fails here, so this helper suits only answers that end the prompt.
        ASSERT_TRUE(spinUntil([&] { return overlay() == nullptr; }));
    }
    // Waits for the prompt that the entered code asks; a code that went elsewhere (a toast
    // instead) fails at once, saying where.
    bool prompted() {
        // Any toast ends the wait, including one still up from an earlier step. Call this with no
        // toast showing, or it can give up before the prompt has opened.
        if (!spinUntil([&] { return overlay() != nullptr || !toastText().isEmpty(); })) return false;
        if (overlay()) return true;
        ADD_FAILURE() << "no prompt; toast " << toastText().toStdString() << "; box " << searchBox()->text().toStdString();
        return false;
    }
    // Reads the product from the database by the id kept at seeding, so a price check sees what
    // was really saved and not a copy held by the screen or the cart. The result is dereferenced
    // unchecked: the name must be one that was seeded.
    Product stored(const QString& name) {
        return *shop.sync([id = ids.value(name)](Executor& ex) { return ProductRepository::byId(ex, id); });
    }
    // Puts up a toast that no step produces. If the dot is still there later, nothing else was
    // announced; if a wait then finds a warning, that warning is new and not left from before.
    void mark() { ZFeedback::toast(screen, QStringLiteral("·")); }
    // Waits for a toast that `match` accepts; says which toast showed when none did.
    template <class F>
    bool toastWhere(F match) {
        // Polls until `match` accepts the current toast, collecting the distinct texts seen on the
        // way for the failure message. A toast already showing counts too, so a repeated step
        // needs a condition the old text fails, such as a new quantity or amount.
        QStringList seen;
        if (spinUntil(
                [&] {
                    if (!toastText().isEmpty() && !seen.contains(toastText())) seen << toastText();
                    return match(toastText());
                }))
            return true;
        ADD_FAILURE() << "toasts: " << seen.join(QStringLiteral(" | ")).toStdString();
        return false;
    }
    // Compares the whole text, spacing included: the quantity toasts have two spaces before the ×.
    bool toastIs(const QString& text) {
        return toastWhere([&](const QString& t) { return t == text; });
    }
    // Whether this computer has a camera, for one test.
    struct CameraPresent {
        // The override is set for the life of the object and taken back in the destructor, so it
        // does not reach the next test even when an ASSERT returns early.
        explicit CameraPresent(bool present) { setScannerCameraOverride(present); }
        ~CameraPresent() { setScannerCameraOverride(std::nullopt); }
    };
    // From here on each UPDATE that touches a product row is aborted by the trigger, while reads
    // and inserts still work. The trigger stays in this test's database, so call this after the
    // steps that must save.
    void failProductWrites() {
        shop.sync([](Executor& ex) {
            ex.execute(QStringLiteral("CREATE TRIGGER no_product_writes BEFORE UPDATE ON products "
                                      "BEGIN SELECT RAISE(ABORT, 'The disk is full'); END"));
        });
    }
};

}  // namespace

// Takes one product without a price through refusal, dismissal and a real price, then a second one
// through a failed save. The bill and the stored price are checked together, because neither may
// change without the other.
TEST_F(SaleCounterTest, AMissingPriceIsAskedOnceAndKeptOnTheProduct) {
    // A price of 0 is what makes the counter ask.
    seed({{QStringLiteral("Paper bag"), 0, QStringLiteral("pc"), {}, QStringLiteral("4000000000017")},
          {QStringLiteral("Gift wrap"), 0, QStringLiteral("pc"), {}, QStringLiteral("4000000000024")}});
    open(1000);
    ASSERT_TRUE(settled());

    // 0 and a closed prompt add and save nothing; the code stays in the box.
    for (const std::optional<QString>& typed : {std::optional<QString>(QStringLiteral("0")), std::optional<QString>()}) {
        // The pass before left its code in the box; without this the second pass could enter the
        // code twice over.
        searchBox()->clear();
        enter(QStringLiteral("4000000000017"));
        ASSERT_TRUE(prompted());
        EXPECT_TRUE(overlayTexts().contains(QStringLiteral("Price for Paper bag")));
        EXPECT_TRUE(overlayTexts().contains(QStringLiteral("Saved to the product, so it asks only once")));
        EXPECT_NE(overlayButton(QStringLiteral("Add to bill")), nullptr);
        // True for the first pass only, so the picture is taken once.
        if (typed) shot(QStringLiteral("sale_price_prompt"));
        answer(typed);
        // The code went nowhere: it stays in the box, selected for the next scan.
        ASSERT_TRUE(spinUntil([&] { return searchBox()->hasSelectedText() && searchBox()->selectedText() == searchBox()->text(); }));
        EXPECT_TRUE(cart().state().isEmpty());
        EXPECT_EQ(stored(QStringLiteral("Paper bag")).price, 0);
        EXPECT_EQ(searchBox()->text(), QStringLiteral("4000000000017"));
    }

    // 12.5 lands on the product; the next scan asks nothing.
    searchBox()->clear();
    enter(QStringLiteral("4000000000017"));
    ASSERT_TRUE(prompted());
    answer(QStringLiteral("12.5"));
    ASSERT_TRUE(toastIs(QStringLiteral("Paper bag  ×1")));
    // The price goes to both places: the product row, which keeps the next scan from asking, and
    // the line already in the bill.
    EXPECT_EQ(stored(QStringLiteral("Paper bag")).price, 12.5);
    ASSERT_EQ(cart().state().count(), 1);
    EXPECT_EQ(cart().state().lines[0].unitPrice, 12.5);
    EXPECT_TRUE(searchBox()->text().isEmpty());
    enter(QStringLiteral("4000000000017"));
    // The second scan raises the quantity of the same line; the count of 1 checked further down
    // shows that no second line was made.
    ASSERT_TRUE(toastIs(QStringLiteral("Paper bag  ×2")));
    EXPECT_EQ(overlay(), nullptr);

    // A price that cannot be saved shows why and adds nothing.
    failProductWrites();
    enter(QStringLiteral("4000000000024"));
    // Answers without prompted(): the ×2 toast may still be up, and that helper would stop on it.
    // answer() waits for the overlay alone.
    answer(QStringLiteral("20"));
    // SQLite reports RAISE(ABORT) as a constraint failure, so the expected text is the one about a
    // detail not allowed, and the trigger's own message does not appear.
    ASSERT_TRUE(toastIs(QStringLiteral("A detail is missing or not allowed, so the price was not saved. Check the details and "
                                       "save again.")));
    EXPECT_EQ(cart().state().count(), 1);
    EXPECT_EQ(stored(QStringLiteral("Gift wrap")).price, 0);
}

// A gun fired while the price is asked types a code into the price field: it is no price.
TEST_F(SaleCounterTest, AScanIntoThePricePromptIsNoPrice) {
    // The second product owns the code fired into the prompt, so the code is a valid one and is
    // still refused as a price.
    seed({{QStringLiteral("Paper bag"), 0, QStringLiteral("pc"), {}, QStringLiteral("4000000000017")},
          {QStringLiteral("Tata Salt 1kg"), 28, QStringLiteral("pc"), {}, QStringLiteral("8904043901015")}});
    open(1000);
    ASSERT_TRUE(settled());
    enter(QStringLiteral("4000000000017"));
    ASSERT_TRUE(prompted());
    ZTextField* field = overlay()->findChildren<ZTextField*>().first();
    // As the window system hands a gun's keys over: stamped 3 ms apart.
    quint32 stamp = 600000;
    // Sends key presses with explicit timestamps, so the pace does not depend on how fast the test
    // runs. The stamp moves on before it is used: the 13 digits carry 600003 to 600039 and Enter
    // 600042, 39 ms from first to last.
    const auto press = [&](int key, const QString& text) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        event.setTimestamp(stamp += 3);
        QApplication::sendEvent(field->lineEdit(), &event);
    };
    // Qt's digit keys are consecutive, so Key_0 plus the digit's value gives the key: 8 becomes
    // Key_8.
    for (const QChar c : QStringLiteral("8904043901015")) press(Qt::Key_0 + c.digitValue(), QString(c));
    press(Qt::Key_Return, QStringLiteral("\r"));
    // Runs what the Enter may have queued, so a prompt that is still open afterwards has really
    // stayed open.
    QCoreApplication::processEvents();
    ASSERT_NE(overlay(), nullptr);
    // The digits are taken out again as well as refused; left there, they would mix with the price
    // typed next.
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(field->error(), QStringLiteral("That was a barcode: type the price, then scan it again"));
    EXPECT_EQ(stored(QStringLiteral("Paper bag")).price, 0);

    // The price typed by hand is taken.
    answer(QStringLiteral("15"));
    ASSERT_TRUE(toastIs(QStringLiteral("Paper bag  ×1")));
    EXPECT_EQ(stored(QStringLiteral("Paper bag")).price, 15);
}

// Covers the two warnings that still add the product, no stock and expired stock, and the one case
// that refuses it, a serial number already in the bill.
TEST_F(SaleCounterTest, StockExpiryAndSerialWarnings) {
    seed({{QStringLiteral("Sugar 1kg"), 46, QStringLiteral("pc"), {}, {}, 0},
          {QStringLiteral("Curd 400g"), 35, QStringLiteral("pc"), {}, {}, 3},
          {QStringLiteral("Redmi 13C"), 8999}});
    const qint64 curd = ids.value(QStringLiteral("Curd 400g"));
    // Counted from today, so the batch is expired on whatever day the test runs.
    const QDate expired = QDate::currentDate().addDays(-2);
    // The tracking flags are set by SQL after seeding, and the batch holds 3 to agree with the
    // seeded stock of 3.
    shop.sync([&](Executor& ex) {
        ex.execute(QStringLiteral("UPDATE products SET track_expiry = 1 WHERE id = ?"), {curd});
        ex.execute(QStringLiteral("UPDATE products SET track_serial = 1 WHERE name = 'Redmi 13C'"));
        StockBatch b;
        b.productId = curd;
        b.qty = 3;
        b.receivedAt = QDateTime::currentDateTime().addDays(-10);
        b.expiry = expired;
        BatchRepository::insertIn(ex, b);
    });
    deliverWrites(container());
    open(1000);
    ASSERT_TRUE(settled());

    // Out of stock warns and adds.
    mark();
    screen->add(stored(QStringLiteral("Sugar 1kg")));
    ASSERT_TRUE(toastIs(QStringLiteral("Sugar 1kg is out of stock")));
    // The warning did not block the sale: the line is in the bill.
    EXPECT_EQ(cart().state().count(), 1);

    // Expired stock warns on the first add of each opening only.
    const QString note = QStringLiteral("Curd 400g: some stock expired on ") + ZFormat::date(expired) +
                         QStringLiteral(" — check the packet");
    mark();
    screen->add(stored(QStringLiteral("Curd 400g")));
    ASSERT_TRUE(toastIs(note));
    mark();
    screen->add(stored(QStringLiteral("Curd 400g")));
    // A toast that must not come gives nothing to wait for, so the test allows a fixed time and
    // then checks that the dot is still there.
    QTest::qWait(300);
    EXPECT_EQ(toastText(), QStringLiteral("·"));
    // Both adds count, the one with the warning and the silent one.
    EXPECT_DOUBLE_EQ(screen->counter()->qtyInCart(curd), 2);
    // Drops the screen and opens a new one. What was already warned about must not carry over, so
    // the same product warns again.
    navigator.reset();
    open(1000);
    mark();
    screen->add(stored(QStringLiteral("Curd 400g")));
    ASSERT_TRUE(toastIs(note));

    // A serial already in the bill, in any letter case, is refused.
    const Product phone = stored(QStringLiteral("Redmi 13C"));
    // The add stays pending until the serial prompt is answered. Its future is kept, not waited on
    // here, because waiting before the answer would never end.
    QFuture<bool> first = screen->add(phone);
    answer(QStringLiteral("IMEI-3581"));
    ASSERT_TRUE(spinUntil([&] { return first.isFinished(); }));
    EXPECT_TRUE(first.result());
    QFuture<bool> again = screen->add(phone);
    // Spaces around the serial and a different letter case must not hide the duplicate. The
    // refusal shows the text as typed, but trimmed.
    answer(QStringLiteral(" imei-3581 "));
    ASSERT_TRUE(spinUntil([&] { return again.isFinished(); }));
    EXPECT_FALSE(again.result());
    EXPECT_EQ(toastText(), QStringLiteral("imei-3581 is already in this bill"));
    // The refused add left the quantity at 1.
    EXPECT_DOUBLE_EQ(screen->counter()->qtyInCart(*phone.id), 1);
}

// Follows scale labels through a known item code, a bad check digit, an unknown item code that is
// dismissed and then taught, and last a layout that carries weight in place of price.
TEST_F(SaleCounterTest, ScaleLabelsByEnter) {
    seed({{QStringLiteral("Tomato"), 40, QStringLiteral("kg")},
          {QStringLiteral("Seer fish"), 900, QStringLiteral("kg")},
          {QStringLiteral("Onion"), 30, QStringLiteral("kg")}});
    // The code is stored as 42 while the label carries 00042, so the match has to ignore leading
    // zeros.
    shop.sync([](Executor& ex) { ex.execute(QStringLiteral("UPDATE products SET scale_code = '42' WHERE name = 'Tomato'")); });
    deliverWrites(container());
    open(1000);
    ASSERT_TRUE(settled());

    // A price label with leading zeros in its item code; the second scan merges.
    const QString tomato = scaleLabelOf(QStringLiteral("00042"), QStringLiteral("01250"));
    // The value 01250 is the price 12.50. At 40 per kg that is 0.3125 kg, and two such labels make
    // one line of 25.
    enter(tomato);
    ASSERT_TRUE(toastWhere([](const QString& t) { return t.startsWith(QStringLiteral("Tomato · ")); }));
    EXPECT_TRUE(toastText().endsWith(ZFormat::money(12.5))) << toastText().toStdString();
    EXPECT_TRUE(searchBox()->text().isEmpty());
    enter(tomato);
    // Waits for the new total at the end of the text, since the first toast also begins with the
    // product's name and would match at once.
    ASSERT_TRUE(toastWhere([](const QString& t) { return t.endsWith(ZFormat::money(25)); }));
    ASSERT_EQ(cart().state().count(), 1);
    EXPECT_DOUBLE_EQ(cart().state().lines[0].lineTotal(), 25);

    // A wrong check digit is no label: the code stays and nothing is asked.
    QString wrong = tomato;
    // Index 12 is the 13th and last digit, the check digit. Adding 1 modulo 10 keeps it a digit (9
    // becomes 0) and makes it differ from the right one.
    wrong[12] = QChar(u'0' + (wrong[12].digitValue() + 1) % 10);
    searchBox()->clear();
    enter(wrong);
    ASSERT_TRUE(toastIs(wrong + QStringLiteral(" is not in your products yet")));
    EXPECT_EQ(overlay(), nullptr);
    EXPECT_EQ(searchBox()->text(), wrong);
    EXPECT_EQ(cart().state().count(), 1);
    searchBox()->clear();

    // An unknown item code: dismissing the picker adds nothing and says so.
    const QString fish = scaleLabelOf(QStringLiteral("00077"), QStringLiteral("04500"));
    enter(fish);
    ASSERT_TRUE(spinUntil([&] { return overlay() != nullptr; }));
    EXPECT_TRUE(overlayTexts().contains(QStringLiteral("Which product is scale item 77?")));
    // Escape goes to the picker's own search field, not to the search box of the screen below.
    QTest::keyClick(overlay()->findChild<ZSearchField*>(QStringLiteral("pickerSearch"))->lineEdit(), Qt::Key_Escape);
    ASSERT_TRUE(toastWhere([](const QString& t) { return t.startsWith(QLatin1String("Scale item ")); }));
    EXPECT_EQ(toastText(), QStringLiteral("Scale item 77 is not on any product"));
    EXPECT_EQ(searchBox()->text(), fish);
    EXPECT_EQ(cart().state().count(), 1);

    // Choosing a product teaches it the code (without the zeros), once.
    searchBox()->clear();
    enter(fish);
    ASSERT_TRUE(spinUntil([&] { return overlay() != nullptr; }));
    auto* find = overlay()->findChild<ZSearchField*>(QStringLiteral("pickerSearch"));
    QTest::keyClicks(find->lineEdit(), QStringLiteral("seer"));
    auto* picker = overlay()->findChild<ProductPickerList*>();
    ASSERT_NE(picker, nullptr);
    EXPECT_NE(picker->newProductRow(), nullptr);
    auto* list = picker->listView();
    // The list must both belong to the query "seer" and have one row; otherwise the click could
    // land on rows from before the filter.
    ASSERT_TRUE(spinUntil([&] { return picker->shownQuery() == QStringLiteral("seer") && list->model()->rowCount() == 1; }));
    shot(QStringLiteral("sale_scale_picker"));
    // Item views take mouse events on their viewport, and visualRect is in viewport coordinates,
    // so the click is sent there.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    ASSERT_TRUE(toastWhere([](const QString& t) { return t.startsWith(QStringLiteral("Seer fish · ")); }));
    EXPECT_EQ(stored(QStringLiteral("Seer fish")).scaleCode, QStringLiteral("77"));
    EXPECT_EQ(cart().state().count(), 2);
    enter(fish);
    // The label is worth 45, so the second scan brings the line to 90. No picker opens this time,
    // because the product now has the code.
    ASSERT_TRUE(toastWhere([](const QString& t) { return t.endsWith(ZFormat::money(90)); }));
    EXPECT_EQ(overlay(), nullptr);
    EXPECT_DOUBLE_EQ(cart().state().lines[1].lineTotal(), 90);

    // A weight label under a weight layout: the value is kilograms.
    QFuture<void> weighed = container().read(settingsProvider).update([](AppSettings s) {
        s.scale = ScaleFormat(QStringLiteral("2"), 5, ScaleValue::weight, 3);
        return s;
    });
    // The new layout has to be saved before the next label is entered, or that label could still
    // be read as a price.
    ASSERT_TRUE(spinUntil([&] { return weighed.isFinished(); }));
    shop.sync([](Executor& ex) { ex.execute(QStringLiteral("UPDATE products SET scale_code = '5' WHERE name = 'Onion'")); });
    // The same digits 01250 that meant 12.50 as a price now mean 1.25 kg, and at 30 per kg the
    // line comes to 37.5.
    enter(scaleLabelOf(QStringLiteral("00005"), QStringLiteral("01250")));
    ASSERT_TRUE(toastIs(QStringLiteral("Onion · ") + ZFormat::number(1.25) + QStringLiteral(" kg · ") + ZFormat::money(37.5)));
    ASSERT_EQ(cart().state().count(), 3);
    EXPECT_DOUBLE_EQ(cart().state().lines[2].qty, 1.25);
}

// Calls the scan handler directly, without camera or search box, and checks the answer it gives
// back: a message and whether all was well.
TEST_F(SaleCounterTest, ContinuousScannerCodes) {
    seedGrocery();
    open(1000);
    ASSERT_TRUE(settled());
    const auto scan = [&](const QString& code) {
        QFuture<std::optional<ScanAnswer>> f = screen->counter()->onScanned(screen, code);
        // EXPECT and not ASSERT, because the lambda returns a value and ASSERT needs a void
        // function.
        EXPECT_TRUE(spinUntil([&] { return f.isFinished(); }));
        return f.result();
    };
    // Tata Salt has 3 in stock: the fourth scan says so and is not ok.
    for (int i = 1; i <= 3; ++i) {
        const auto out = scan(QStringLiteral("8904043901015"));
        ASSERT_TRUE(out);
        EXPECT_TRUE(out->ok);
        EXPECT_EQ(out->message, QStringLiteral("Tata Salt 1kg  ×") + QString::number(i));
    }
    const auto over = scan(QStringLiteral("8904043901015"));
    ASSERT_TRUE(over);
    // Not ok is a warning here, not a refusal: the message already counts the fourth piece.
    EXPECT_FALSE(over->ok);
    EXPECT_EQ(over->message, QStringLiteral("Tata Salt 1kg  ×4 · stock is 3"));
    // A code no product has asks first; "Skip" adds nothing.
    QFuture<std::optional<ScanAnswer>> unknown = screen->counter()->onScanned(screen, QStringLiteral("999"));
    ASSERT_TRUE(spinUntil([&] { return overlayTexts().contains(QStringLiteral("New barcode")); }));
    EXPECT_TRUE(overlayTexts().contains(
        QStringLiteral("999 is not in your products yet. Add it now? It goes into this bill as soon as it is saved.")));
    QTest::mouseClick(overlayButton(QStringLiteral("Skip")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return unknown.isFinished(); }));
    ASSERT_TRUE(unknown.result());
    EXPECT_EQ(unknown.result()->message, QStringLiteral("Skipped 999"));
    EXPECT_FALSE(unknown.result()->ok);
}

// Runs the camera scanner from end to end with drawn barcode frames and a clock the test moves by
// hand, so the pause between repeated codes is exact. The bill grows through all the steps, and
// the later counts depend on the earlier ones.
TEST_F(SaleCounterTest, CameraScansFillTheBillUnderTheScanner) {
    seedGrocery();
    seed({{QStringLiteral("Paper bag"), 0, QStringLiteral("pc"), {}, QStringLiteral("4000000000013")}});
    const CameraPresent camera(true);  // none here: the test feeds the frames
    open(420);
    ASSERT_TRUE(settled());

    ScannerScreen* scanner = nullptr;
    ScanFooter* footer = nullptr;
    // The scanner reads this variable by reference, so changing it moves the scanner's time; real
    // time plays no part in the repeat rule.
    qint64 now = 1'000'000;
    // Refreshes `scanner` and `footer` on each opening. The test opens the scanner twice, and the
    // pointers of the first page must not be used for the second.
    const auto openScanner = [&] {
        QTest::mouseClick(screen->scanButton(), Qt::LeftButton);
        scanner = qobject_cast<ScannerScreen*>(navigator->top());
        ASSERT_NE(scanner, nullptr);
        scanner->setClock([&] { return now; });
        footer = scanner->findChild<ScanFooter*>();
        ASSERT_NE(footer, nullptr);
        QCoreApplication::processEvents();
    };
    // Shows the code to the camera: one frame, read through the decoder inside the window.
    // Gives the answer shown when the code was handled, none when it was not.
    const auto show = [&](const QString& code) -> std::optional<ScanAnswer> {
        // The spy has to exist before the frame is given, or an early signal would be missed.
        QSignalSpy handled(scanner, &ScannerScreen::handled);
        // A rise in this count proves that the frame was decoded, which tells a code that was read
        // but ignored from one that was not read yet.
        const int read = scanner->framesRead();
        // The picture has the size of the camera area, without the footer, and the barcode is
        // drawn just inside the scan window's top left corner.
        const QSize area(scanner->width(), scanner->height() - footer->height());
        const QRectF win = ScannerScreen::windowFor(area);
        scanner->takeFrame(barcodeFrame(code, area, win.topLeft().toPoint() + QPoint(2, 30)));
        EXPECT_TRUE(spinUntil([&] { return scanner->framesRead() > read; }));
        if (handled.isEmpty()) return std::nullopt;
        EXPECT_EQ(handled.first().first().toString(), code);
        // Waits until the code is fully dealt with. A code that opens a prompt would keep the
        // scanner busy here, so those steps further down feed their frames themselves.
        EXPECT_TRUE(spinUntil([&] { return !scanner->isBusy(); }));
        return scanner->result();
    };
    openScanner();
    EXPECT_EQ(footer->caption(), QStringLiteral("Bill is empty"));
    EXPECT_FALSE(footer->chargeButton()->isEnabled());
    EXPECT_EQ(scanner->hint(), QStringLiteral("Scan one item after another — each scan adds it to the bill"));

    // `later` is added to the clock before the step, so the waits of 1599 and 1 reach 1600 ms
    // after the first scan, and the ignored frame does not restart the wait. A different code is
    // taken at once, and so is the first code after it. The caption counts lines, not pieces. The
    // totals add up as 56 + 285 = 341 and, at the end, 4 × 28 + 285 = 397.
    const struct {
        QString code;
        qint64 later;  // ms after the last handling
        std::optional<QString> answer;
        bool ok;
        QString caption;
        double total;
    } steps[] = {
        {QStringLiteral("8904043901015"), 0, QStringLiteral("Tata Salt 1kg  ×1"), true, QStringLiteral("1 item in the bill"), 28},
        // The same code held under the camera is taken once, again only after 1.6 s.
        {QStringLiteral("8904043901015"), 1599, std::nullopt, true, QStringLiteral("1 item in the bill"), 28},
        {QStringLiteral("8904043901015"), 1, QStringLiteral("Tata Salt 1kg  ×2"), true, QStringLiteral("1 item in the bill"), 56},
        {QStringLiteral("8901725181222"), 0, QStringLiteral("Aashirvaad Atta 5kg  ×1"), true, QStringLiteral("2 items in the bill"), 341},
        {QStringLiteral("8904043901015"), 0, QStringLiteral("Tata Salt 1kg  ×3"), true, QStringLiteral("2 items in the bill"), 369},
        // More than the stock: added, and the answer says so.
        {QStringLiteral("8904043901015"), 1600, QStringLiteral("Tata Salt 1kg  ×4 · stock is 3"), false, QStringLiteral("2 items in the bill"), 397},
    };
    for (const auto& step : steps) {
        now += step.later;
        const std::optional<ScanAnswer> out = show(step.code);
        // A step without an answer is judged by the bill alone: caption and total must stay as
        // they were.
        if (step.answer) {
            ASSERT_TRUE(out) << step.code.toStdString();
            EXPECT_EQ(out->message, *step.answer);
            EXPECT_EQ(out->ok, step.ok) << step.answer->toStdString();
        }
        EXPECT_EQ(footer->caption(), step.caption) << step.code.toStdString();
        EXPECT_DOUBLE_EQ(footer->total(), step.total) << step.code.toStdString();
        EXPECT_TRUE(footer->chargeButton()->isEnabled());
    }
    shot(QStringLiteral("sale_scanner_420_light"));

    // A code no product has: "New barcode", then the editor with the code; the saved
    // product goes into the bill.
    now += 2000;
    {
        QSignalSpy handled(scanner, &ScannerScreen::handled);
        const QSize area(scanner->width(), scanner->height() - footer->height());
        scanner->takeFrame(barcodeFrame(QStringLiteral("4006381333931"), area,
                                        ScannerScreen::windowFor(area).topLeft().toPoint() + QPoint(2, 30)));
        ASSERT_TRUE(spinUntil([&] { return !handled.isEmpty(); }));
        ASSERT_TRUE(spinUntil([&] { return overlayButton(QStringLiteral("Add product")) != nullptr; }));
        EXPECT_TRUE(overlayTexts().contains(QStringLiteral("New barcode")));
        QTest::mouseClick(overlayButton(QStringLiteral("Add product")), Qt::LeftButton);
        ProductEditor* editor = nullptr;
        // The condition also stores the editor, so the wait ends with a pointer that can be used.
        ASSERT_TRUE(spinUntil([&] { return overlay() && (editor = overlay()->findChild<ProductEditor*>()); }));
        EXPECT_TRUE(overlayTexts().contains(QStringLiteral("Barcode 4006381333931")));
        EXPECT_EQ(editor->field(QStringLiteral("barcode"))->text(), QStringLiteral("4006381333931"));
        QTest::keyClicks(editor->field(QStringLiteral("name"))->lineEdit(), QStringLiteral("Pencil box"));
        QTest::keyClicks(editor->field(QStringLiteral("price"))->lineEdit(), QStringLiteral("35"));
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton, {}, editor->saveButton()->rect().center());
        ASSERT_TRUE(spinUntil([&] { return !scanner->isBusy(); }));
        ASSERT_TRUE(scanner->result());
        EXPECT_EQ(scanner->result()->message, QStringLiteral("Pencil box added to the bill"));
        EXPECT_TRUE(scanner->result()->ok);
        EXPECT_EQ(footer->caption(), QStringLiteral("3 items in the bill"));
        const std::optional<Product> pencil =
            shop.sync([](Executor& ex) { return ProductRepository::byBarcode(ex, QStringLiteral("4006381333931")); });
        // Checked before the dereference below: the product must be found under the scanned code,
        // which shows that the editor saved the barcode too.
        ASSERT_TRUE(pencil);
        EXPECT_EQ(pencil->name, QStringLiteral("Pencil box"));
        EXPECT_EQ(cart().state().lines.last().name, QStringLiteral("Pencil box"));
    }

    // A product without a price asks over the scanner, and keeps the price it is given.
    now += 2000;
    QSignalSpy handled(scanner, &ScannerScreen::handled);
    const QSize area(scanner->width(), scanner->height() - footer->height());
    scanner->takeFrame(barcodeFrame(QStringLiteral("4000000000013"), area,
                                    ScannerScreen::windowFor(area).topLeft().toPoint() + QPoint(2, 30)));
    ASSERT_TRUE(spinUntil([&] { return !handled.isEmpty(); }));
    // The prompt opens above the scanner page and is answered by the same helper as on the sale
    // screen; the scanner stays busy until then.
    answer(QStringLiteral("12.5"));
    ASSERT_TRUE(spinUntil([&] { return !scanner->isBusy(); }));
    ASSERT_TRUE(scanner->result());
    EXPECT_EQ(scanner->result()->message, QStringLiteral("Paper bag  ×1"));
    EXPECT_EQ(stored(QStringLiteral("Paper bag")).price, 12.5);
    EXPECT_EQ(footer->caption(), QStringLiteral("4 items in the bill"));

    // "Done" leaves the lines in the bill and the keyboard in the search box.
    QTest::mouseClick(footer->doneButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return navigator->top() == screen; }));
    // Four lines: the two products of the timed steps, the pencil box and the paper bag.
    EXPECT_EQ(cart().state().count(), 4);
    navigator->activateWindow();  // offscreen windows lose activation when a focused page goes
    ASSERT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
    EXPECT_TRUE(spinUntil([&] { return searchBox()->hasFocus(); }));

    // "Charge" closes the scanner and goes on to the payment.
    ZTheme::instance()->apply(ZColors::tealDark(), false);
    resize(1400);
    openScanner();
    EXPECT_EQ(footer->caption(), QStringLiteral("4 items in the bill"));
    // This product is already in the bill, so the scan raises its quantity and the count stays at
    // 4 to the end.
    EXPECT_TRUE(show(QStringLiteral("8901725181222")));
    shot(QStringLiteral("sale_scanner_1400_dark"));
    QTest::mouseClick(footer->chargeButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return navigator->top() != scanner && navigator->top() != screen; }));
    // The payment page is recognised by its title. A top page of another kind gives an empty
    // title, which fails the check instead of crashing.
    auto* page = qobject_cast<ZPage*>(navigator->top());
    EXPECT_EQ(page ? page->spec().title : QString(), QStringLiteral("Checkout"));
    EXPECT_EQ(cart().state().count(), 4);
}

// With no camera the button opens no page: the sale screen stays on top, a toast explains, and the
// search box gets the focus so that a USB scanner can type into it.
TEST_F(SaleCounterTest, WithoutACameraTheScanButtonPointsToTheUsbScanner) {
    seedGrocery();
    const CameraPresent camera(false);
    open(1000);
    ASSERT_TRUE(settled());
    QTest::mouseClick(screen->scanButton(), Qt::LeftButton);
    ASSERT_TRUE(toastIs(QStringLiteral("No camera found. Use a USB barcode scanner: it types the code into the search box.")));
    EXPECT_EQ(navigator->top(), screen);
    EXPECT_TRUE(spinUntil([&] { return searchBox()->hasFocus(); }));
}
