/*
 * Drives the labels page from choosing products to the bytes that reach a loopback printer. Tests
 * put products and settings in storage, open the page, act by mouse, keys or direct calls, and
 * compare the choice, the preview, the toast and the database. Settings, chosen products, list
 * rows and print jobs arrive asynchronously, so checks wait for the particular state they need.
 * Where a test repeats over a table of cases, it drops the navigator after each one so that no
 * page or overlay carries over. Two tests look at scale and lifetime: the statements run for a
 * very long list, and answers that arrive after the page has gone.
 */
#include "labels_fixture.h"

#include "labels/label_barcodes.h"
#include "scale/scale_barcode.h"
#include "screens/more/more_screen.h"
#include "support/statement_log.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_state.h"

namespace {

class LabelsScreenTest : public LabelScreensTest {
protected:
    QString toastAfter(int ms = 20) {
        settle(ms);
        return toastText();
    }
    // Waits for the list's first rows.
    void waitForRows(LabelsScreen* s) {
        // The model may not exist yet, and a row reads as null until its page has been fetched.
        // The shop needs at least one product, or this wait runs out.
        EXPECT_TRUE(waitFor([s] { return s->model() && s->model()->item(0) != nullptr; }));
        settle();
    }
};

}  // namespace

// With nothing chosen, the preview falls back to a sample item and the Print button stays enabled
// but names no count.
TEST_F(LabelsScreenTest, OpenedEmptyShowsTheSampleAndTheEmptyShop) {
    LabelsScreen* s = openLabels();
    EXPECT_EQ(s->printLabel(), QStringLiteral("Print labels"));
    EXPECT_TRUE(s->printButton()->isEnabled());
    EXPECT_TRUE(s->chosenLabel().isEmpty());
    EXPECT_EQ(s->previewItem().name, QStringLiteral("Matta rice 5 kg"));
    EXPECT_EQ(s->previewItem().barcode, QStringLiteral("2012345678901"));
    EXPECT_EQ(s->spec().title, QStringLiteral("Labels & stickers"));
    // The empty state depends on the list's first read, so it is waited for, although the settings
    // are already loaded.
    EXPECT_TRUE(waitFor([&] { return find<ZEmptyState>(QStringLiteral("labelsEmpty"))->isVisible(); }));
    EXPECT_EQ(find<ZEmptyState>(QStringLiteral("labelsEmpty"))->title(), QStringLiteral("No products"));
    EXPECT_EQ(s->appBar()->subtitle(), QStringLiteral("50 × 25 mm · bill printer"));
    // The search keeps the focus.
    EXPECT_TRUE(s->searchField()->lineEdit()->hasFocus());
}

TEST_F(LabelsScreenTest, PrintWaitsForTheSettings) {
    // A page that has not read its settings yet: the Print button is off.
    auto* s = new LabelsScreen(*container, {});
    // No event has run since the constructor, so the asynchronous read of the settings cannot have
    // been delivered yet.
    EXPECT_FALSE(s->isLoaded());
    EXPECT_FALSE(s->printButton()->isEnabled());
    show(s, 420);
    EXPECT_TRUE(waitFor([s] { return s->isLoaded(); }));
    EXPECT_TRUE(s->printButton()->isEnabled());
}

TEST_F(LabelsScreenTest, LabelSettingsOpenOnlyOnTheSavedSettings) {
    LabelSettings saved;
    // Differs from the default of 50, so the later check for 38 shows that the stored record was
    // read.
    saved.widthMm = 38;
    saved.autoBarcode = false;
    storeLabels(saved);
    auto* s = new LabelsScreen(*container, {});
    // Looked up on the page itself, because the page is not yet in a navigator.
    auto* tune = s->findChild<ZIconButton*>(QStringLiteral("labelSettingsButton"));
    ASSERT_NE(tune, nullptr);
    // Before the saved settings are in, a change could only be overwritten by them.
    EXPECT_FALSE(tune->isEnabled());
    // The disabled button must still explain itself through a tooltip.
    EXPECT_FALSE(tune->toolTip().isEmpty());
    navigator = std::make_unique<ZNavigator>(s);  // no event has run: the read is still under way
    // Calls the method directly, past the disabled button, so the method has to refuse by itself
    // while the settings are being read.
    s->openSettings();
    EXPECT_EQ(navigator->depth(), 1);
    navigator->resize(420, 900);
    navigator->show();
    EXPECT_TRUE(waitFor([s] { return s->isLoaded(); }));
    EXPECT_EQ(top(), s);  // the early call opened nothing
    EXPECT_TRUE(tune->isEnabled());
    EXPECT_EQ(s->settings().widthMm, 38);
    QTest::mouseClick(tune, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return qobject_cast<LabelSettingsScreen*>(top()) != nullptr; }));
}

// The code shown in the preview must be the one that printing then stores. Otherwise the label on
// screen and the one on the product would differ.
TEST_F(LabelsScreenTest, APreviewOfAProductWithoutABarcodeShowsTheOneItWillGet) {
    useLoopback();
    const qint64 loose = addProduct(QStringLiteral("Loose Jaggery"), 70);
    LabelsScreen* s = openLabels({{loose, 1}});
    EXPECT_TRUE(waitFor([s] { return s->chosen().size() == 1; }));
    const QString shown = s->previewItem().barcode.value_or(QString());
    ASSERT_TRUE(LabelBarcodes::isEan13(shown)) << shown.toStdString();
    // Generated codes start with 20, the same start that the loopback test below expects of a
    // stored code.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("20")));
    EXPECT_EQ(s->previewItem().barcode, shown);  // the same code at every redraw
    screenshots(s, QStringLiteral("labels_new_barcode_preview"));
    const qsizetype jobs = loopback.jobs().size();
    QTest::mouseClick(s->printButton(), Qt::LeftButton);
    ASSERT_TRUE(loopback.waitForJobs(int(jobs) + 1));
    EXPECT_TRUE(waitFor([&] { return toastText() == QStringLiteral("1 label sent · 1 product got a barcode"); }))
        << toastText().toStdString();
    // The stored code equals the one read before printing, so the print took over the previewed
    // code and did not make another.
    EXPECT_EQ(product(loose).barcode, shown);

    // Without "make barcodes", a product without one previews without one, as it prints.
    LabelSettings off = s->settings();
    off.autoBarcode = false;
    // Stored before the second page opens, since that page reads the settings as it loads.
    storeLabels(off);
    const qint64 other = addProduct(QStringLiteral("Loose Tamarind"), 90);
    LabelsScreen* again = openLabels({{other, 1}});
    EXPECT_TRUE(waitFor([again] { return again->chosen().size() == 1 && again->isLoaded(); }));
    EXPECT_EQ(again->previewItem().barcode.value_or(QString()), QString());
}

// Follows the choice of products through typed copies, stock counts and scans, then turns to the
// custom sticker. The steps build on each other, so the counts checked late depend on the earlier
// ones.
TEST_F(LabelsScreenTest, ChoiceCases) {
    // The four stocks cover the cases of copiesFromStock: a fraction above one, more than the
    // limit of 999, less than one, and no tracked stock at all.
    const qint64 rice = addProduct(QStringLiteral("Matta Rice"), 64, QStringLiteral("8901000000011"), 12.7);
    const qint64 oil = addProduct(QStringLiteral("Sunflower Oil"), 180, QStringLiteral("8901000000028"), 5000);
    const qint64 salt = addProduct(QStringLiteral("Salt"), 20, std::nullopt, 0.5);
    const qint64 bag = addProduct(QStringLiteral("Carry bag"), 5);
    LabelsScreen* s = openLabels({{rice, 1}, {oil, 1}, {salt, 1}, {bag, 1}});
    EXPECT_TRUE(waitFor([s] { return s->chosen().size() == 4; }));
    EXPECT_EQ(s->chosenLabel(), QStringLiteral("4 products chosen · See"));
    EXPECT_EQ(s->printLabel(), QStringLiteral("Print 4 labels"));
    // The preview shows the first chosen product.
    EXPECT_EQ(s->previewItem().name, QStringLiteral("Matta Rice"));

    // Typed copies: 0 removes, 1500 gives 999.
    s->typeCopies(product(bag));
    ASSERT_TRUE(answerPrompt({QStringLiteral("0")}));
    EXPECT_EQ(s->copiesOf(bag), 0);
    // Typing 0 takes the product out of the choice, so it does not linger with a count of zero.
    EXPECT_EQ(s->chosen().size(), 3);
    s->typeCopies(product(salt));
    ASSERT_TRUE(answerPrompt({QStringLiteral("1500")}));
    EXPECT_EQ(s->copiesOf(salt), 999);

    // As many as in stock: 12.7 → 12, 5000 → 999; 0.5 and untracked keep theirs.
    s->setCopies(product(bag), 4);
    s->setCopies(product(salt), 2);
    // A stock of 0.5 holds no whole piece. Taking it as 0 would drop the salt from the choice, so
    // its 2 copies stay.
    s->copiesFromStock();
    EXPECT_EQ(s->copiesOf(rice), 12);
    EXPECT_EQ(s->copiesOf(oil), 999);
    EXPECT_EQ(s->copiesOf(salt), 2);
    EXPECT_EQ(s->copiesOf(bag), 4);

    // Scanning one code three times: three labels and the toast says so.
    s->clearChoice();
    for (int i = 0; i < 3; ++i) {
        typeInto(s->searchField(), QStringLiteral("8901000000028"));
        QTest::keyClick(s->searchField()->lineEdit(), Qt::Key_Return);
        // The lookup answers later, so the loop waits for each scan to count before typing the
        // next one.
        EXPECT_TRUE(waitFor([&] { return s->copiesOf(oil) == i + 1; }));
        // The field must be empty again, or the next scanned code would be added to the old text.
        EXPECT_TRUE(s->searchField()->text().isEmpty());
    }
    EXPECT_EQ(toastText(), QStringLiteral("Sunflower Oil · 3 labels"));
    // A code nobody carries changes nothing and stays selected for the next scan.
    typeInto(s->searchField(), QStringLiteral("999"));
    QTest::keyClick(s->searchField()->lineEdit(), Qt::Key_Return);
    settle(50);
    EXPECT_EQ(s->total(), 3);
    // With the text selected, the next scan replaces the unknown code without any clearing by
    // hand.
    EXPECT_EQ(s->searchField()->lineEdit()->selectedText(), QStringLiteral("999"));

    // Custom mode: "Sweet name" and ten stickers, never fewer than one.
    s->setMode(1);
    settle();
    EXPECT_EQ(s->previewItem().name, QStringLiteral("Sweet name"));
    EXPECT_EQ(s->printLabel(), QStringLiteral("Print 10 labels"));
    // The three oil labels are still chosen, but the label for chosen products is not shown in
    // custom mode.
    EXPECT_TRUE(s->chosenLabel().isEmpty());
    auto* count = find<ZStepper>(QStringLiteral("stickerCount"));
    // One is the lower end of the sticker count, so the stepper must not offer to go further down.
    count->setValue(1);
    EXPECT_FALSE(count->canLess());
    typeInto(find<ZTextField>(QStringLiteral("stickerName")), QStringLiteral("Halwa 250 g"));
    // Reads the item from the preview's painter, which shows that typing reaches the preview and
    // not just the field.
    EXPECT_EQ(s->preview()->painter()->item().name, QStringLiteral("Halwa 250 g"));
    // The rate takes up to 6 digits and 2 decimals.
    auto* rate = find<ZTextField>(QStringLiteral("stickerRate"));
    // The last 5 would be a third decimal, so that key is refused and 45.50 remains.
    typeInto(rate, QStringLiteral("45.505"));
    EXPECT_EQ(rate->text(), QStringLiteral("45.50"));
    EXPECT_EQ(s->customItem().price, 45.5);
}

// Covers the ways to change a row's copies without leaving the list: clicks on the stepper, keys
// on the current row, typed copies and the right-click menu.
TEST_F(LabelsScreenTest, RowsStepByClicksAndKeys) {
    const qint64 tea = addProduct(QStringLiteral("Kerala Tea"), 95, QStringLiteral("8901000000035"));
    LabelsScreen* s = openLabels({}, 420);
    waitForRows(s);
    PagedListView* list = s->list();
    // The rectangle is in viewport coordinates, which is why the clicks below go to the viewport
    // and not to the list.
    const QRect row = list->visualRect(s->model()->index(0));
    // The stepper sits at the row's end: plus, then the number, then minus.
    const int y = row.center().y();
    auto clickAt = [&](int x) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(x, y));
        settle();
    };
    const double edge = ZStepper::buttonEdge;
    // Half a button's width from the right edge is the middle of the plus button. The extra 2
    // pixels keep the click inside the row.
    clickAt(row.right() - int(edge / 2) - 2);  // more
    EXPECT_EQ(s->copiesOf(tea), 1);
    clickAt(row.right() - int(edge / 2) - 2);
    EXPECT_EQ(s->copiesOf(tea), 2);
    // The click kept the search's focus.
    EXPECT_TRUE(s->searchField()->lineEdit()->hasFocus());
    // Keys on the current row: + and Right step up, − and Left down; Enter types.
    list->setFocus();
    list->setCurrentIndex(s->model()->index(0));
    QTest::keyClick(list, Qt::Key_Plus);
    QTest::keyClick(list, Qt::Key_Right);
    // Two from the clicks and one from each key: 2 + 1 + 1 = 4.
    EXPECT_EQ(s->copiesOf(tea), 4);
    QTest::keyClick(list, Qt::Key_Minus);
    QTest::keyClick(list, Qt::Key_Left);
    QTest::keyClick(list, Qt::Key_Left);
    QTest::keyClick(list, Qt::Key_Left);
    // Four steps down from 4 end at exactly 0, using both minus and Left.
    EXPECT_EQ(s->copiesOf(tea), 0);
    QTest::keyClick(list, Qt::Key_Return);
    settle(20);
    ASSERT_TRUE(answerPrompt({QStringLiteral("7")}));
    EXPECT_EQ(s->copiesOf(tea), 7);
    // Right-click: "Remove".
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, row.center());
    settle(20);
    QWidget* top = ZFeedback::topOverlay(navigator.get());
    ASSERT_TRUE(top);
    // The menu's row is found by object name within the top overlay, so a row of the same name
    // elsewhere could not be clicked by mistake.
    ASSERT_TRUE(click(top->findChild<ZListRow*>(QStringLiteral("rowRemove"))));
    settle(30);
    EXPECT_EQ(s->copiesOf(tea), 0);
}

// Printing asks first when no suitable printer is chosen or when the run is large. The rows for
// 200 and 201 labels mark the limit from both sides.
TEST_F(LabelsScreenTest, PrintingAsksWhereItMust) {
    const qint64 tea = addProduct(QStringLiteral("Kerala Tea"), 95, QStringLiteral("8901000000035"));
    // One starting situation and the dialog it must lead to. The driver row has a bill printer on
    // purpose, to show that this kind does not fall back to it.
    struct Case {
        const char* what;
        LabelPrinterKind kind;
        bool billPrinter;
        int copies;
        // Also decides which branch below runs: with an empty title the job must arrive without a
        // question.
        const char* ask;  // the dialog's title, "" for none
    } cases[] = {
        {"driver without its own printer asks even with a bill printer", LabelPrinterKind::driver, true, 1, "No printer chosen"},
        {"no bill printer", LabelPrinterKind::billPrinter, false, 1, "No printer chosen"},
        {"201 labels ask first", LabelPrinterKind::billPrinter, true, 201, "Print 201 labels?"},
        {"200 do not", LabelPrinterKind::billPrinter, true, 200, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LabelSettings ls;
        ls.kind = c.kind;
        // Stored for every case, so the kind set by the row before does not carry over.
        storeLabels(ls);
        if (c.billPrinter)
            useLoopback();
        else
            setPrinter([](PrinterSettings& s) { s = PrinterSettings{}; });
        LabelsScreen* s = openLabels({{tea, c.copies}});
        EXPECT_TRUE(waitFor([s] { return !s->chosen().isEmpty(); }));
        // Taken before printing, so that both outcomes can be told apart: one more job, or the
        // same number as before.
        const qsizetype jobs = loopback.jobs().size();
        s->print();
        settle(30);
        QWidget* top = ZFeedback::topOverlay(navigator.get());
        if (QString::fromUtf8(c.ask).isEmpty()) {
            // Straight to the printer.
            EXPECT_TRUE(loopback.waitForJobs(int(jobs) + 1));
            EXPECT_TRUE(waitFor([&] { return toastText() == QStringLiteral("200 labels sent"); }));
        } else {
            ASSERT_TRUE(top);
            EXPECT_TRUE(overlayText().contains(QString::fromUtf8(c.ask))) << overlayText().toStdString();
            if (c.kind == LabelPrinterKind::driver) {
                EXPECT_TRUE(overlayText().contains(QStringLiteral("Choose the label printer in Label settings first.")));
            }
            closeOverlays();
            // Leaving the dialog with Escape must not print anything.
            EXPECT_EQ(loopback.jobs().size(), jobs);
        }
        // Neither a print nor a refusal changes the choice. The cap of 999 has no effect on the
        // present rows, whose largest count is 201.
        EXPECT_EQ(s->copiesOf(tea), std::min(c.copies, 999));
        // Drops the page together with its toast and overlays, so the next row starts with a new
        // navigator.
        navigator.reset();
    }
}

// Prints one product that has a barcode and one that has none, then follows the new code into the
// database and back to the list.
TEST_F(LabelsScreenTest, PrintingToTheLoopbackPrinterGivesBarcodes) {
    useLoopback();
    const qint64 tea = addProduct(QStringLiteral("Kerala Tea"), 95, QStringLiteral("8901000000035"));
    const qint64 loose = addProduct(QStringLiteral("Loose Jaggery"), 70);
    LabelsScreen* s = openLabels({{tea, 2}, {loose, 1}});
    EXPECT_TRUE(waitFor([s] { return s->chosen().size() == 2; }));
    // Copies are added up over the products: 2 + 1 = 3 labels.
    EXPECT_EQ(s->printLabel(), QStringLiteral("Print 3 labels"));
    const qsizetype jobs = loopback.jobs().size();
    QTest::mouseClick(s->printButton(), Qt::LeftButton);
    ASSERT_TRUE(loopback.waitForJobs(int(jobs) + 1));
    EXPECT_TRUE(waitFor([&] { return toastText() == QStringLiteral("3 labels sent · 1 product got a barcode"); }))
        << toastText().toStdString();
    // ESC/POS raster pictures reached the printer.
    EXPECT_TRUE(loopback.jobs().last().contains(QByteArray("\x1d\x76\x30", 3)));
    // The product keeps a valid in-store code, and the list shows it.
    const QString code = product(loose).barcode.value_or(QString());
    EXPECT_TRUE(code.startsWith(QStringLiteral("20"))) << code.toStdString();
    EXPECT_EQ(code.size(), 13);
    // The last digit must be the check digit of the twelve before it. With EAN-13 weights of 1 and
    // 3 in turn, 200000000001 sums to 2 + 1 × 3 = 5, which needs 5 more to reach a multiple of
    // ten, so the digit is 5.
    EXPECT_EQ(ScaleBarcode::checkDigit(QStringView(code).left(12)), code.right(1).toInt());
    // The list picks up the stored code some time after the print. Rows that are not loaded read
    // as null and are passed over, and the rest are matched by id.
    EXPECT_TRUE(waitFor([&] {
        for (int i = 0; i < s->model()->rowCount(); ++i)
            if (const Product* p = s->model()->item(i); p && p->id == loose) return p->barcode == code;
        return false;
    }));
    // The choice stays for another print.
    EXPECT_EQ(s->copiesOf(tea), 2);
}

// Whatever makes a job fail, the user gets a readable sentence and can try again without choosing
// the products anew.
TEST_F(LabelsScreenTest, AFailedJobShowsItsSentenceAndKeepsTheChoice) {
    const qint64 tea = addProduct(QStringLiteral("Kerala Tea"), 95, QStringLiteral("8901000000035"));
    struct Case {
        const char* what;
        // Prepares the printer and label settings, and runs before the page is opened.
        std::function<void()> setUp;
        // A part of the expected sentence. The empty text matches any sentence, so the row for a
        // printer that is off rests on the other checks.
        const char* contains;
    } cases[] = {
        {"a printer that is off",
         [&] {
             setPrinter([](PrinterSettings& s) {
                 s.link = PrinterLink::network;
                 // A port on this machine where nothing listens, so the connection fails without a
                 // real printer or network.
                 s.printerAddress = QStringLiteral("127.0.0.1:%1").arg(LoopbackPrinter::closedPort());
             });
         },
         ""},
        {"a row wider than the printer",
         [&] {
             useLoopback();
             LabelSettings ls;
             // Two labels of 50 mm make a row of at least 100 mm, which is wider than the bill
             // printer can print.
             ls.across = 2;
             ls.widthMm = 50;
             storeLabels(ls);
         },
         "mm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.setUp();
        LabelsScreen* s = openLabels({{tea, 1}});
        EXPECT_TRUE(waitFor([s] { return !s->chosen().isEmpty(); }));
        s->print();
        // The time limit is raised to 20 seconds, because giving up on a printer that does not
        // answer can take far longer than an ordinary step.
        EXPECT_TRUE(waitFor([&] { return !toastText().isEmpty() && !toastText().contains(QStringLiteral("sent")); }, 20000))
            << toastText().toStdString();
        EXPECT_TRUE(toastText().contains(QString::fromUtf8(c.contains)));
        EXPECT_FALSE(toastText().startsWith(QStringLiteral("Exception")));
        EXPECT_EQ(s->copiesOf(tea), 1);
        // The button has to come back after the failure, or a second attempt would need a new
        // page.
        EXPECT_TRUE(s->printButton()->isEnabled());
        navigator.reset();
    }
}

// One product more than the sheet lists is enough to show both the cap and the note about the
// rest, while the totals still count all 301.
TEST_F(LabelsScreenTest, ChosenSheetCapsItsRows) {
    // 301 products chosen: the sheet shows 300 and "and 1 more".
    QList<Product> products;
    for (int i = 0; i < 301; ++i) {
        Product p;
        // Three digits with leading zeros keep the names in number order when sorted as text:
        // "Item 002" comes before "Item 010".
        p.name = QStringLiteral("Item %1").arg(i, 3, 10, QLatin1Char('0'));
        p.price = 10;
        products << p;
    }
    awaitFuture(container->database().run([products](Executor& ex) { ProductRepository::saveAll(ex, products); }));
    const QList<qint64> ids = awaitFuture(container->database().run([](Executor& ex) {
        QList<qint64> out;
        for (const Product& p : ProductRepository::list(ex, ProductQuery{})) out << *p.id;
        return out;
    }));
    // The ids go through a QVariant, the form in which a route passes its argument. Each id
    // becomes one copy, hence 301 labels.
    LabelsScreen* s = show(new LabelsScreen(*container, labelCopiesOf(QVariant::fromValue(ids))), 420);
    EXPECT_TRUE(waitFor([s] { return s->chosen().size() == 301; }));
    s->showChosen();
    settle(50);
    QWidget* sheet = ZFeedback::topOverlay(navigator.get());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->findChild<ZText*>(QStringLiteral("chosenSummary"))->text(), QStringLiteral("301 products · 301 labels"));
    int rows = 0;
    for (ZListRow* r : sheet->findChildren<ZListRow*>())
        rows += r->objectName().startsWith(QStringLiteral("chosen-")) && r->isVisibleTo(sheet);
    EXPECT_EQ(rows, 300);
    EXPECT_EQ(sheet->findChild<ZText*>(QStringLiteral("chosenMore"))->text(), QStringLiteral("and 1 more"));
    // "Clear all" empties the choice and closes the sheet.
    ASSERT_TRUE(click(buttonLabelled(sheet, QStringLiteral("Clear all"))));
    settle(50);
    EXPECT_EQ(s->total(), 0);
    EXPECT_TRUE(s->chosenLabel().isEmpty());
}

// Guards the cost of a long list by recording the statements behind it: one count, a page or two
// at the start, and at most three page reads for a jump to the end.
TEST_F(LabelsScreenTest, AHundredThousandProductsReadTheCountOnceAndFewPages) {
    constexpr int products = 100000;
    awaitFuture(container->database().run([](Executor& ex) {
        // A single recursive insert fills the table within SQLite, which avoids building 100000
        // products here and saving them one by one.
        ex.execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                  "INSERT INTO products (uid, name, price, unit, created_at, updated_at) "
                                  "SELECT lower(hex(randomblob(16))), printf('Product %06d', i), 10 + i % 90, 'pc', "
                                  "'2025-01-05T09:05:00.000', '2025-01-05T09:05:00.000' FROM n")
                       .arg(products));
    }));
    const LabelCopies three{{11, 1}, {22, 1}, {33, 1}};
    // Started after the insert and before the page is made, so the log holds just the reads that
    // the page causes.
    StatementLog* log = startLog();
    LabelsScreen* s = show(new LabelsScreen(*container, three), 1400);
    waitForRows(s);
    EXPECT_TRUE(waitFor([s] { return s->chosen().size() == 3; }));
    // Waits well past the model's rest time after a jump, so that late page reads are in the log
    // before it is closed.
    QTest::qWait(PagedListModel::jumpRestMs * 3);
    const QStringList first = endLog(log);
    EXPECT_EQ(s->chosenLabel(), QStringLiteral("3 products chosen · See"));
    EXPECT_EQ(s->printLabel(), QStringLiteral("Print 3 labels"));
    int counts = 0, pages = 0;
    for (const QString& st : first) {
        // A comparison adds 0 or 1. The word count is matched in either case, so a differently
        // written statement is not missed.
        counts += st.contains(QLatin1String("count("), Qt::CaseInsensitive) && st.contains(QLatin1String("FROM products"));
        pages += st.contains(QLatin1String("FROM products")) && st.contains(QLatin1String("LIMIT 50"));
    }
    EXPECT_EQ(counts, 1) << first.join(u'\n').toStdString();
    EXPECT_GE(pages, 1);
    EXPECT_LE(pages, 2);
    // A widget for every row would go far beyond this number, so the bound shows that the rows are
    // not built as widgets of their own.
    EXPECT_LT(s->list()->findChildren<QWidget*>().size(), 100);

    // End reads only the last pages.
    StatementLog* tail = startLog();
    s->list()->setFocus();
    // Gives the End key a current row to start from, which makes the jump run over the whole list.
    s->list()->setCurrentIndex(s->model()->index(0));
    QTest::keyClick(s->list(), Qt::Key_End);
    // The last row is index 99999, and it reads as null until its page has arrived.
    EXPECT_TRUE(waitFor([s] { return s->model()->item(products - 1) != nullptr; }));
    QTest::qWait(PagedListModel::jumpRestMs * 3);
    QStringList pageReads;
    for (const QString& st : endLog(tail))
        if (st.contains(QLatin1String("LIMIT 50 OFFSET"))) pageReads << st;
    // Makes sure that the filter still matches the page statements. Without it, an empty list
    // would pass the upper bound below.
    ASSERT_FALSE(pageReads.isEmpty());
    EXPECT_LE(pageReads.size(), 3) << pageReads.join(u'\n').toStdString();
}

// Opens the page the way the rest of the app does, through its route, and checks that changes made
// in Label settings arrive on return.
TEST_F(LabelsScreenTest, ReachedFromTheRoutesAndFollowsLabelSettings) {
    const qint64 tea = addProduct(QStringLiteral("Kerala Tea"), 95, QStringLiteral("8901000000035"));
    ScreenRoutes& routes = container->read(screenRoutesProvider);
    EXPECT_TRUE(routes.has(QStringLiteral("LabelsScreen")));
    EXPECT_FALSE(routes.isComing(QStringLiteral("LabelsScreen")));
    // The products screen passes its selection as a list of ids.
    auto* page = routes.page(*container, QStringLiteral("LabelsScreen"), QStringLiteral("Labels"),
                             QVariant::fromValue(QList<qint64>{tea}));
    // The route gives back a general page, and the cast shows that it is the real labels page and
    // not another screen under that name.
    auto* s = qobject_cast<LabelsScreen*>(page);
    ASSERT_TRUE(s);
    show(s, 420);
    EXPECT_TRUE(waitFor([s] { return s->isLoaded() && s->chosen().size() == 1; }));
    EXPECT_EQ(s->copiesOf(tea), 1);
    // The tune icon opens Label settings; its record comes back.
    ASSERT_TRUE(click(find<QWidget>(QStringLiteral("labelSettingsButton"))));
    settle(50);
    auto* settingsPage = qobject_cast<LabelSettingsScreen*>(navigator->top());
    ASSERT_TRUE(settingsPage);
    // Applied on the settings page. The labels page sees it only through the record returned when
    // Escape closes that page.
    settingsPage->apply({.kind = LabelPrinterKind::labelPrinter, .across = 2});
    QTest::keyClick(navigator->top(), Qt::Key_Escape);
    settle(50);
    ASSERT_EQ(navigator->top(), s);
    EXPECT_EQ(s->settings().kind, LabelPrinterKind::labelPrinter);
    EXPECT_EQ(s->appBar()->subtitle(), QStringLiteral("2 across · 50 × 25 mm · label printer"));
    // No bill printer is set in this test, so the expected canvas is worked out with default
    // printer settings. It must follow the change to two across.
    EXPECT_EQ(s->preview()->canvas().width(), LabelPrinter::canvasDots(s->settings(), PrinterSettings{}).width());
}

// Takes pictures of the page when empty, with products, as a custom sticker and with the chosen
// sheet open.
TEST_F(LabelsScreenTest, Screenshots) {
    LabelsScreen* empty = openLabels();
    settle(50);
    screenshots(empty, QStringLiteral("labels_empty"));
    // Closes the empty page before the products are added, so the next page starts with a full
    // list.
    navigator.reset();

    useLoopback();
    QList<qint64> ids;
    const char* names[] = {"Matta Rice 5 kg", "Sunflower Oil 1 L", "Kerala Tea Dust 250 g", "Sambar Powder 100 g",
                           "Banana Chips", "Coconut Oil 500 ml", "Jaggery 1 kg", "Rava 500 g"};
    int i = 0;
    for (const char* n : names) {
        // The remainders mix the rows: every third has no barcode and every second has a stock.
        // For i = 4 this gives a price of 40 + 35 × 4 = 180, the code 8901000000004 and no tracked
        // stock.
        ids << addProduct(QString::fromUtf8(n), 40 + 35 * i, i % 3 ? std::optional<QString>(QStringLiteral("89010000%1").arg(i, 5, 10, QLatin1Char('0'))) : std::nullopt,
                          i % 2 ? std::optional<double>(12 + i) : std::nullopt);
        ++i;
    }
    // The order of the choice matters, because the first product in it is the one the preview
    // shows.
    LabelsScreen* s = openLabels({{ids[0], 2}, {ids[1], 1}, {ids[3], 5}});
    waitForRows(s);
    screenshots(s, QStringLiteral("labels_products"));
    // What the pictures show: the chosen count and the first product in the preview.
    EXPECT_EQ(s->chosenLabel(), QStringLiteral("3 products chosen · See"));
    EXPECT_EQ(s->preview()->painter()->item().name, QStringLiteral("Matta Rice 5 kg"));
    navigator->resize(1400, 900);
    settle(30);
    // At desk width the preview stands beside the list.
    EXPECT_LT(s->preview()->mapTo(s, QPoint()).x() + s->preview()->width(), s->list()->mapTo(s, QPoint()).x() + 1);

    s->setMode(1);
    // The Malayalam letters make typeInto insert the whole text at once instead of sending single
    // keys.
    typeInto(find<ZTextField>(QStringLiteral("stickerName")), QStringLiteral("Halwa 250 g · ഹൽവ"));
    typeInto(find<ZTextField>(QStringLiteral("stickerRate")), QStringLiteral("120"));
    screenshots(s, QStringLiteral("labels_sticker"));
    // Back in product mode the earlier choice is still there, so the sheet below lists the three
    // products.
    s->setMode(0);
    s->showChosen();
    settle(50);
    screenshots(s, QStringLiteral("labels_chosen"));
    EXPECT_TRUE(ZFeedback::topOverlay(navigator.get()));
}

// Pages are destroyed while their reads or jobs are still under way. Answers that come later must
// not reach the deleted page, yet work already begun for the shop must be completed.
TEST_F(LabelsScreenTest, AnswersAfterThePageClosedAreDropped) {
    useLoopback();
    const qint64 tea = addProduct(QStringLiteral("Kerala Tea"), 95, QStringLiteral("8901000000035"));
    const qint64 loose = addProduct(QStringLiteral("Loose Jaggery"), 70);
    // Closed before its settings and products arrive.
    show(new LabelsScreen(*container, {{tea, 1}}), 420);
    navigator.reset();
    // Runs the event loop after the page is gone, which is when late answers would arrive and
    // touch it.
    settle(50);
    // Closed while its job runs: the job ends, the barcode it made stays, nothing is shown.
    LabelsScreen* s = openLabels({{loose, 2}});
    EXPECT_TRUE(waitFor([s] { return !s->chosen().isEmpty(); }));
    const qsizetype jobs = loopback.jobs().size();
    s->print();
    // Follows directly on print with no event run in between, so the page disappears while its job
    // is still under way.
    navigator.reset();
    ASSERT_TRUE(loopback.waitForJobs(int(jobs) + 1));
    settle(50);
    // Read from the database, as there is no page left to ask. The stored code shows that the
    // job's result did not depend on the page.
    EXPECT_TRUE(waitFor([&] { return product(loose).barcode.has_value(); }));
}
