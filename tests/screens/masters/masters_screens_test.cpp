// The import and export hub, the exports and the import screen, driven like a person.
#include "data/models/catalogue.h"
#include "data/models/parties.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/product_repository.h"
#include "data/repositories/purchase_repository.h"
#include "masters/sheet_reader.h"
#include "masters_fixture.h"
#include "screens/masters/masters_actions.h"
#include "screens/more/more_screen.h"
#include "support/await.h"
#include "support/sync_support.h"
#include "theme/z_text_cuts.h"
#include "ui/components/z_button.h"
#include "ui/components/z_small.h"
#include "ui/components/z_table.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QSemaphore>
#include <QSignalSpy>

namespace {

// Sets just the name and phone and leaves the other fields at their defaults. A test that needs
// more, such as an address, sets it on the returned value before saving.
Customer customer(const QString& name, const QString& phone) {
    Customer c;
    c.name = name;
    c.phone = phone;
    return c;
}

// The headers are deliberately not the app's own titles: "Mobile" must be recognised as the phone
// and "Place" as the address. The column order matters too, because tests pick columns by index: 0
// name, 1 phone, 2 place, 3 balance. Without `balances` the last column is still there, with empty
// cells.
QList<QStringList> customerRows(int n, bool balances = false) {
    QList<QStringList> rows{{"Customer Name", "Mobile", "Place", "Balance"}};
    // Names and phones run in step, so no two rows match each other. The header is row 1 of the
    // sheet, so i = 44 is "Person 44" on row 46, with phone 9000000044 and, if asked for, a
    // balance of 144.
    for (int i = 0; i < n; ++i)
        rows.append({QStringLiteral("Person %1").arg(i), QString::number(9000000000LL + i), "Kochi",
                     balances ? QString::number(100 + i) : QString()});
    // The header is counted in the list, so it holds n + 1 rows.
    return rows;
}

// Goes in through real clicks from More, so the routes registered in SetUp are tested along with
// the pages. Each step waits for the new page to come to the top, since a click need not have
// opened it by the time it returns.
TEST_F(MastersTest, MoreReachesTheHubWhoseRowsOpenImportAndExport) {
    auto* more = show(new MoreScreen(*container));
    ToolTile* tile = more->tool(QStringLiteral("Import & export"));
    ASSERT_NE(tile, nullptr);
    QTest::mouseClick(tile, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return qobject_cast<MastersScreen*>(top()) != nullptr; }));
    auto* hub = qobject_cast<MastersScreen*>(top());
    EXPECT_EQ(topTitle(), "Import & export");
    EXPECT_EQ(hub->spec().subtitle, "Your lists in and out of Excel");
    // In the same order as `kinds` below; the loop pairs the two lists by index.
    const QStringList subtitles{"Names, prices, barcodes, GST, stock…", "Names, phones, GSTIN, balance due",
                                "Names, phones, GSTIN"};
    const MasterKind kinds[] = {MasterKind::products, MasterKind::customers, MasterKind::suppliers};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(hub->importRow(kinds[i])->spec().subtitle, subtitles[i]);
        EXPECT_EQ(hub->exportRow(kinds[i])->spec().subtitle,
                  "Every " + MasterKindX::singular(kinds[i]) + ", in the columns import reads back");
    }
    // The kind has to travel with the route: a row that opened the page for another kind would
    // show in both kind() and the title.
    QTest::mouseClick(hub->importRow(MasterKind::suppliers), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return qobject_cast<ImportScreen*>(top()) != nullptr; }));
    auto* import = qobject_cast<ImportScreen*>(top());
    EXPECT_EQ(import->kind(), MasterKind::suppliers);
    EXPECT_EQ(topTitle(), "Import suppliers");
}

// Takes the export through its outcomes in turn: an empty list, a refused owner check, a saved
// file and a cancelled dialog. The fake saver counts how often it was asked, which is how the test
// knows that no dialog came up in the first two.
TEST_F(MastersTest, ExportAsksTheOwnerBuildsTheWorkbookAndSavesIt) {
    auto* hub = show(new MastersScreen(*container));
    // An empty list: its toast, and no dialog.
    QFuture<void> done = MastersActions::exportList(hub, *container, MasterKind::suppliers);
    // Calling the action directly gives a future to wait on. The clicks further down give none, so
    // they poll for the owner check or for the toast instead.
    awaitFuture(done);
    // The owner is asked even when the list turns out to be empty.
    EXPECT_EQ(checks.asked.last(), "export suppliers");
    EXPECT_EQ(toastText(), "No suppliers to export yet");
    EXPECT_EQ(saver.asked, 0);

    onDb([](Executor& ex) {
        Customer a = customer("Anu", "9876543210");
        a.address = "Kochi";
        // The third decimal is there on purpose: 1234.567 has to come out of the workbook as
        // 1234.57. The second customer has no phone and no opening balance, which covers the empty
        // cell and the "0".
        CustomerRepository::saveWithOpening(ex, a, 1234.567);
        CustomerRepository::save(ex, customer("babu", ""));
    });
    // The owner says no: nothing happens.
    checks.answer = false;
    // From here the export is started from the hub's row, so the link between the row and the
    // action is tested as well.
    QTest::mouseClick(hub->exportRow(MasterKind::customers), Qt::LeftButton);
    // The wait proves that the click reached the owner check. Without it the count of zero below
    // would also hold if the export had not started yet.
    ASSERT_TRUE(spinUntil([&] { return checks.asked.last() == "export customers"; }));
    QTest::qWait(50);  // a no does nothing after it
    EXPECT_EQ(saver.asked, 0);

    checks.answer = true;
    // The answer has no extension, so the save has to add one: "list" becomes "list.xlsx" both in
    // the toast and on the disk.
    const QString path = dir.filePath("out/list");
    // The folder must be there before the save. A missing one is reported to the user and not
    // created, as the template test shows.
    QDir().mkpath(dir.filePath("out"));
    saver.answer = path;
    QTest::mouseClick(hub->exportRow(MasterKind::customers), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText().startsWith("Saved "); }, kHungWaitMs));
    EXPECT_EQ(toastText(), "Saved list.xlsx");
    EXPECT_EQ(saver.title, "Save the Excel file");
    EXPECT_EQ(saver.extensions, QStringList{"xlsx"});
    EXPECT_EQ(saver.suggestedName, MastersActions::exportFileName(MasterKind::customers, QDate::currentDate()));
    // A fixed date pins the format down to the zeros in front of month and day, which today's date
    // could not do on every day of the year.
    EXPECT_EQ(MastersActions::exportFileName(MasterKind::customers, QDate(2025, 4, 5)), "zarvel customers 2025-04-05.xlsx");
    QFile file(path + ".xlsx");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The saved file is read with the reader the import uses, so a workbook that the import could
    // not take back would fail here.
    const SheetData read = SheetReader::read(file.readAll(), "list.xlsx");
    EXPECT_EQ(read.sheet, "Customers");
    // Every cell comes back as text. The missing phone is an empty cell, while a customer without
    // dues gets a written "0".
    EXPECT_EQ(read.rows, (QList<QStringList>{{"Name", "Phone", "Address", "GSTIN", "Balance due"},
                                             {"Anu", "9876543210", "Kochi", "", "1234.57"},
                                             {"babu", "", "", "", "0"}}));

    // A cancelled dialog shows nothing.
    saver.answer.reset();
    // Puts up a known text first. If the cancelled export showed any message, "before" would be
    // replaced.
    ZFeedback::toast(hub, "before");
    awaitFuture(MastersActions::exportList(hub, *container, MasterKind::customers));
    EXPECT_EQ(toastText(), "before");
}

// The empty sheet holds no shop data, so it is saved without the owner check that an export needs.
// The second half covers a save that cannot be written.
TEST_F(MastersTest, TheTemplateAsksNoPinAndReportsAFailedSave) {
    openImport(MasterKind::customers);
    // Compared as a count, because the fake keeps the list of what was asked and a check made
    // earlier would still be in it.
    const int asked = int(checks.asked.size());
    saver.answer = dir.filePath("blank");
    QTest::mouseClick(importPage->findChild<ZButton*>("emptySheet"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText() == "Saved blank.xlsx"; }, kHungWaitMs));
    EXPECT_EQ(checks.asked.size(), asked);
    // The suggested name carries no date, unlike that of an export.
    EXPECT_EQ(saver.suggestedName, "zarvel customers sheet.xlsx");
    QFile file(dir.filePath("blank.xlsx"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Just the header row, with the same titles as the customers export, so a filled-in sheet and
    // an exported list have one layout.
    EXPECT_EQ(SheetReader::read(file.readAll(), "blank.xlsx").rows,
              (QList<QStringList>{{"Name", "Phone", "Address", "GSTIN", "Balance due"}}));

    // None of these folders exist, so the write must fail after the dialog has already given its
    // answer.
    saver.answer = dir.filePath("no/such/folder/blank");
    QTest::mouseClick(importPage->findChild<ZButton*>("emptySheet"), Qt::LeftButton);
    // The message of the first save may still be up, so the wait ends when the text is no longer
    // that one. The next line then checks what took its place.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toastText().startsWith("Saved"); }, kHungWaitMs));
    EXPECT_TRUE(toastText().startsWith("The folder is not there any more, so blank.xlsx was not saved."))
        << toastText().toStdString();
}

TEST_F(MastersTest, TheIntroListsTheKindsColumns) {
    struct Case {
        MasterKind kind;
        QStringList titles;
        // The part of the footer that differs by kind. The sentence about other columns is shared
        // and is put in front of it in the check below.
        QString footerEnd;
    };
    const Case cases[] = {
        {MasterKind::products,
         {"Name", "Name in Malayalam", "Barcode", "Category", "Unit", "Selling price", "Cost price", "Wholesale price",
          "Special price", "GST %", "HSN code", "Stock"},
         "Products already in zarvel (same barcode, or same name) are updated, not doubled."},
        {MasterKind::customers, {"Name", "Phone", "Address", "GSTIN", "Balance due"},
         "Customers already in zarvel (same phone, or same name) are updated, not doubled."},
        {MasterKind::suppliers, {"Name", "Phone", "GSTIN", "Address"},
         "Suppliers already in zarvel (same phone, or same name) are updated, not doubled."},
    };
    for (const Case& c : cases) {
        // Every pass shows a new screen and points `importPage` at it, so the lookups below never
        // see the columns of the kind before.
        openImport(c.kind);
        QStringList titles, subtitles;
        for (ZListRow* r : importPage->findChild<QWidget*>("introColumns")->findChildren<ZListRow*>()) {
            titles << r->spec().title;
            subtitles << r->spec().subtitle;
        }
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(subtitles.first(), "Needed");
        // The name is the one needed column and stands first; the others are optional. For
        // products that is 12 titles and 11 optional ones, for customers 5 and 4.
        EXPECT_EQ(subtitles.count("If the file has it"), c.titles.size() - 1);
        EXPECT_TRUE(shownTexts(importPage).contains("Other columns in the file are left out. " + c.footerEnd));
        EXPECT_EQ(importPage->mainButton()->label(), "Choose a file");
    }
}

// One long run on a single page: a small file, a big one, a changed column, three files that fail,
// and then the import of the big one. The order matters, since each failure must leave behind the
// state that the import at the end uses.
TEST_F(MastersTest, WizardByKeysCountsMatchesAndKeepsChoices) {
    openImport(MasterKind::customers);
    // Enter on the focused main button picks the file.
    picker.next = PickedFile{csvOf(customerRows(1)), "one.csv"};
    importPage->mainButton()->setFocus();
    // The count has to be read before the key is sent. Read afterwards, it could already include
    // the signal, and waitSettled would wait for one that never comes.
    int before = settledCount;
    // Done by hand and not through pickFile, which clicks with the mouse.
    QTest::keyClick(importPage->mainButton(), Qt::Key_Return);
    waitSettled(before);
    EXPECT_EQ(picker.title, "Choose the customers file");
    EXPECT_EQ(picker.extensions, (QStringList{"xlsx", "csv", "xls", "txt"}));
    // The picker gets the same limit as the reader, so the two cannot disagree on which file is
    // too large.
    EXPECT_EQ(picker.maxBytes, SheetLimits{}.fileBytes);
    EXPECT_EQ(importPage->view(), ImportScreen::View::review);
    EXPECT_EQ(importPage->mainButton()->label(), "Import 1 customer");
    EXPECT_EQ(importPage->spec().subtitle.isEmpty(), false);
    EXPECT_EQ(importPage->appBar()->subtitle(), "one.csv");
    // The row shows the file's own header and a value from its first data row, so the user can see
    // that the guess "Mobile" for the phone is right.
    EXPECT_EQ(fieldRow("phone")->spec().subtitle, "\"Mobile\" · e.g. 9000000000");

    // The page is in review now, so pickFile goes through the "importChange" control and not the
    // main button.
    pickFile(csvOf(customerRows(1250, true)), "many.csv");
    EXPECT_EQ(importPage->mainButton()->label(), "Import 1,250 customers");
    EXPECT_TRUE(importPage->mainButton()->isEnabled());
    EXPECT_NE(importPage->findChild<ZToggleRow*>("openingBalances"), nullptr);

    // The phone takes the address's column: the address is left without one.
    importPage->chooseColumn("phone");
    // Index 2 is "Place", counted from 0, which the guess had given to the address. One column
    // serves one field, so the address loses it.
    chooseInSheet(2);
    // One less than the current count makes the count test true at once, so this waits just for
    // the reading and the check to end. The new check may already have finished inside
    // chooseInSheet, and waiting for one more signal could then hang.
    waitSettled(settledCount - 1);
    EXPECT_EQ(importPage->plan()->column(u"phone"), 2);
    EXPECT_EQ(fieldRow("address")->spec().subtitle, "Not in the file");

    // A second file that fails keeps the first file, its plan and its choices.
    const ImportPlan kept = *importPage->plan();
    // The length is given by hand: four bytes written as escapes and four for " old" make 8.
    // pickFile waits for the settled signal, so this also shows that a read that fails sends it.
    pickFile(QByteArray("\xD0\xCF\x11\xE0 old", 8), "old.xls");
    EXPECT_EQ(toastText(), "This is an old Excel file (.xls). Open it in Excel, choose Save as → Excel Workbook (.xlsx) "
                           "or CSV, and pick that file.");
    EXPECT_EQ(importPage->plan()->columns, kept.columns);
    EXPECT_EQ(importPage->plan()->rows.size(), kept.rows.size());
    EXPECT_EQ(importPage->appBar()->subtitle(), "many.csv");
    EXPECT_EQ(importPage->mainButton()->label(), "Import 1,250 customers");

    // A header alone, and a file past the reader's limit.
    pickFile("Name\n", "empty.csv");
    EXPECT_EQ(toastText(), "This file has no rows under its header.");
    // One byte over the limit, the smallest size that must be refused. The wait is on the message
    // here and not on the settled count.
    picker.next = PickedFile{QByteArray(int(SheetLimits{}.fileBytes) + 1, 'a'), "huge.csv"};
    QTest::mouseClick(importPage->findChild<QWidget*>("importChange"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText() == "This file is too large to import."; }, kHungWaitMs));
    EXPECT_EQ(importPage->appBar()->subtitle(), "many.csv");

    // End to end: the 1,250 customers with their opening balances.
    before = settledCount;
    // Ctrl+Enter on the page starts the import without the focus being on the main button.
    QTest::keyClick(importPage, Qt::Key_Return, Qt::ControlModifier);
    waitSettled(before);
    EXPECT_EQ(checks.asked.last(), "import customers");
    ASSERT_EQ(importPage->view(), ImportScreen::View::done);
    // The phone is still set to column 2, so every row has "Kochi" in its phone cell. The names
    // all differ and the rows must stay 1,250 separate customers, not be merged over that shared
    // text.
    EXPECT_EQ(importPage->result()->added, 1250);
    onDb([](Executor& ex) {
        EXPECT_EQ(ex.scalar("SELECT count(*) FROM customers").toInt(), 1250);
        // Balances run from 100 upwards, none of them zero, so there is one opening entry for each
        // customer.
        EXPECT_EQ(ex.scalar("SELECT count(*) FROM credit_entries WHERE note = 'Opening balance'").toInt(), 1250);
    });
}

// Sends the drag events straight to the page. Once dropped, the file goes the same way as a picked
// one and ends in the same settled signal.
TEST_F(MastersTest, AFileDroppedOnThePageOpensLikeAPickedOne) {
    openImport(MasterKind::customers);
    const QString path = dir.filePath("dropped.csv");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(csvOf(customerRows(2)));
    // Closing writes out what QFile still holds in its buffer. Left open, the page could read a
    // file that is empty or cut short.
    file.close();
    // The events keep a pointer to this object and do not own it, so it has to outlive both of
    // them.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(importPage, &enter);
    // In a real drag Qt delivers the drop only to a widget that accepted the drag. sendEvent skips
    // that rule, so the acceptance is checked here by itself.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    const int before = settledCount;
    QCoreApplication::sendEvent(importPage, &drop);
    waitSettled(before);
    EXPECT_EQ(importPage->appBar()->subtitle(), "dropped.csv");
    EXPECT_EQ(importPage->mainButton()->label(), "Import 2 customers");
}

// "Client" is not a header the guess knows as the name, while "Mobile" is known as the phone. The
// file therefore opens in review with its name missing, and the import stays blocked until the
// user picks the column.
TEST_F(MastersTest, NoNameColumnShowsTheBannerUntilOneIsChosen) {
    openImport(MasterKind::customers);
    pickFile(csvOf({{"Client", "Mobile"}, {"Anu", "9876543210"}}), "x.csv");
    ASSERT_NE(importPage->findChild<ZBanner*>("missingName"), nullptr);
    EXPECT_TRUE(shownTexts(importPage).contains("Pick the column that has the name — click it below."));
    EXPECT_FALSE(importPage->mainButton()->isEnabled());
    EXPECT_EQ(fieldRow("name")->spec().subtitle, "Not in the file");

    // By keys: focus the name's row, Enter opens the chooser.
    fieldRow("name")->setFocus();
    QTest::keyClick(fieldRow("name"), Qt::Key_Return);
    // Column 0 is "Client". Once it is chosen, the check runs again, the banner goes and the
    // button can be used.
    chooseInSheet(0);
    waitSettled(settledCount - 1);
    EXPECT_EQ(importPage->findChild<ZBanner*>("missingName"), nullptr);
    EXPECT_TRUE(importPage->mainButton()->isEnabled());
    EXPECT_EQ(fieldRow("name")->spec().subtitle, "\"Client\" · e.g. Anu");
}

// A switch is shown only when the file has the column it acts on. The tracked stock of 7 is the
// guard: the file has no stock column, so the import must leave that figure alone.
TEST_F(MastersTest, SwitchesShowWithTheirColumnAndSayWhatTheyDo) {
    onDb([](Executor& ex) {
        Product tea;
        tea.name = "Tea";
        tea.price = 10;
        tea.trackStock = true;
        tea.stockQty = 7;
        ProductRepository::saveAll(ex, QList<Product>{tea});
    });
    openImport(MasterKind::products);
    pickFile(csvOf({{"Item Name", "Sale Rate"}, {"tea", "12"}}), "items.csv");
    EXPECT_EQ(importPage->findChild<ZToggleRow*>("setStock"), nullptr);
    // The option stays on although its switch is hidden. The missing column is what protects the
    // stock, so the 7 checked after the import must not depend on this being off.
    EXPECT_TRUE(importPage->options().setStock);
    auto* update = importPage->findChild<ZToggleRow*>("updateExisting");
    EXPECT_EQ(update->spec().subtitle, "Same barcode, or same name: its details are replaced by the file's");
    update->setFocus();
    // Off and on again, so the import below runs with updating on. Both presses start from the
    // keyboard, which needs no mouse position.
    QTest::keyClick(update, Qt::Key_Space);
    EXPECT_EQ(update->spec().subtitle, "Left as it is; only new products are added");
    QTest::keyClick(update, Qt::Key_Space);
    EXPECT_EQ(update->spec().subtitle, "Same barcode, or same name: its details are replaced by the file's");
    waitSettled(settledCount - 1);

    const int before = settledCount;
    QTest::mouseClick(importPage->mainButton(), Qt::LeftButton);
    waitSettled(before);
    ASSERT_EQ(importPage->view(), ImportScreen::View::done);
    onDb([](Executor& ex) {
        const Row tea = ex.query("SELECT name, price, stock_qty, track_stock FROM products").value(0);
        // "tea" matched "Tea", so letter case does not count in a match, and the file's spelling
        // then replaced the shop's. The price moved from 10 to 12 while the stock fields, not in
        // the file, stayed.
        EXPECT_EQ(tea.value("name").toText(), "tea");
        EXPECT_EQ(tea.value("price").toReal(), 12);
        EXPECT_EQ(tea.value("stock_qty").toReal(), 7);
        EXPECT_EQ(tea.value("track_stock").toInt(), 1);
    });

    // Customers: the update subtitle speaks of phones.
    openImport(MasterKind::customers);
    pickFile(csvOf({{"Name", "Phone"}, {"Anu", "9876543210"}}), "c.csv");
    // This file has no balance column, so the switch for opening balances is left out just as the
    // stock switch was.
    EXPECT_EQ(importPage->findChild<ZToggleRow*>("openingBalances"), nullptr);
    EXPECT_EQ(importPage->findChild<ZToggleRow*>("updateExisting")->spec().subtitle,
              "Same phone, or same name: its details are replaced by the file's");
}

// The review says what the import will add and update, matched as the import matches:
// a barcode, else the name; the import then writes those counts.
TEST_F(MastersTest, TheReviewCountsWhatWillBeAddedAndUpdated) {
    // Each shop product can be matched in one way only: Surf shares its name with the file but not
    // its barcode, and Ariel shares its barcode but not its name.
    onDb([](Executor& ex) {
        Product surf, ariel;
        surf.name = "Surf Excel 1kg";
        surf.barcode = "111";
        surf.price = 110;
        ariel.name = "Ariel";
        ariel.barcode = "890";
        ariel.price = 280;
        ProductRepository::saveAll(ex, QList<Product>{surf, ariel});
    });
    openImport(MasterKind::products);
    pickFile(csvOf({{"Item Name", "Barcode", "Sale Rate"},
                    {"Surf Excel 1kg", "555", "120"},   // by name: the barcode is the file's own
                    {"Ariel 1kg", "890", "300"},        // by barcode
                    {"Tide", "777", "99"}}),            // by neither
             "items.csv");
    const auto counts = [&] {
        // Looked up on every call, so the text is that of the current review. A missing label
        // gives an empty string, and the comparison fails without a crash.
        auto* t = importPage->findChild<ZText*>("importCounts");
        return t ? t->text() : QString();
    };
    EXPECT_EQ(counts(), "1 product to add · 2 already in zarvel to update");
    // Matched by its name, Surf takes the file's barcode: said before anything is written.
    const auto changeList = [&] { return importPage->findChild<QWidget*>("importCodeChanges"); };
    ASSERT_NE(changeList(), nullptr);
    EXPECT_TRUE(shownTexts(changeList()).contains("1 product gets a new barcode"));
    QList<ZListRow*> changed = changeList()->findChildren<ZListRow*>();
    // Ariel was matched by its barcode, so its code does not change and it is not listed, although
    // its name does change.
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0]->spec().title, "Surf Excel 1kg");
    // Row numbers are those of the sheet, where the header is row 1, so the first data row is row
    // 2.
    EXPECT_EQ(changed[0]->spec().subtitle, "Row 2 · 111 → 555");

    auto* update = importPage->findChild<ZToggleRow*>("updateExisting");
    QTest::mouseClick(update, Qt::LeftButton);
    // Switching the option starts a new check, so the counts are read after it ends. Tide matches
    // nothing and stays at 1 to add in both positions; only the wording for the two matches
    // changes.
    waitSettled(settledCount - 1);
    EXPECT_EQ(counts(), "1 product to add · 2 already in zarvel, left as they are");
    QTest::mouseClick(importPage->findChild<ZToggleRow*>("updateExisting"), Qt::LeftButton);
    waitSettled(settledCount - 1);
    EXPECT_EQ(counts(), "1 product to add · 2 already in zarvel to update");

    const int before = settledCount;
    QTest::mouseClick(importPage->mainButton(), Qt::LeftButton);
    waitSettled(before);
    ASSERT_EQ(importPage->view(), ImportScreen::View::done);
    EXPECT_EQ(importPage->findChild<ZEmptyState*>("importDone")->message(), "1 added · 2 updated");
    // The done view has the same list with the wording turned from what will happen to what has
    // happened.
    ASSERT_NE(changeList(), nullptr);
    EXPECT_TRUE(shownTexts(changeList()).contains("1 product has a new barcode"));
    onDb([](Executor& ex) {
        QStringList shop;
        for (const Row& r : ex.query("SELECT name, barcode FROM products ORDER BY id"))
            shop << r.value("name").toText() + '|' + r.value("barcode").toText();
        // Updated products keep their ids, so the two from the shop come first and Tide, the new
        // one, comes last. A product added twice would show up as an extra entry.
        EXPECT_EQ(shop, (QStringList{"Surf Excel 1kg|555", "Ariel 1kg|890", "Tide|777"}));
        EXPECT_EQ(ProductRepository::byBarcode(ex, "111"), std::nullopt);  // the old code finds it no more
    });
}

// One name on two rows with different phones is two customers, each with their own dues:
// the review and the result count them as added, and only the customer the shop had is
// "already in zarvel".
TEST_F(MastersTest, OneNameWithTwoPhonesIsTwoCustomersAndOnlyTheShopsIsAlreadyHere) {
    // Anu owes 250 in the shop and 900 in the file. The two figures differ so that the end of the
    // test can tell whether the file's balance was wrongly taken.
    onDb([](Executor& ex) { CustomerRepository::saveWithOpening(ex, customer("Anu", "9876543210"), 250); });
    openImport(MasterKind::customers);
    pickFile(csvOf({{"Name", "Phone", "Address", "Balance due"},
                    {"Suresh Babu", "9847000011", "", "500"},
                    {"Suresh Babu", "9847000012", "", "300"},
                    {"Anu", "9876543210", "Kochi", "900"}}),
             "dues.csv");
    EXPECT_EQ(importPage->findChild<ZText*>("importCounts")->text(), "2 customers to add · 1 already in zarvel to update");
    // Anu's phone is the same in the shop and in the file, so there is no change to list.
    EXPECT_EQ(importPage->findChild<QWidget*>("importCodeChanges"), nullptr);

    const int before = settledCount;
    QTest::mouseClick(importPage->mainButton(), Qt::LeftButton);
    waitSettled(before);
    ASSERT_EQ(importPage->view(), ImportScreen::View::done);
    auto* state = importPage->findChild<ZEmptyState*>("importDone");
    EXPECT_EQ(state->title(), "3 customers imported");
    EXPECT_EQ(state->message(), "2 added · 1 updated");
    QStringList notes;
    for (ZBanner* b : importPage->findChildren<ZBanner*>("importNote")) notes << shownTexts(b);
    // 500 and 300 make the 800 for the two new customers. The 900 in Anu's row is not part of the
    // sum, and the second note tells the user why.
    EXPECT_EQ(notes, (QStringList{"Opening balances of ₹800.00 in all went into the new customers' khata.",
                                  "1 customer was already in zarvel: they keep their own khata, and the balance in the "
                                  "file was not added again."}));
    onDb([](Executor& ex) {
        QStringList dues;
        for (const CustomerWithBalance& c : CustomerRepository::list(ex))
            dues << c.customer.name + ' ' + c.customer.phone + ' ' + QString::number(c.balance);
        // Sorted here so that the check does not depend on the order in which the repository lists
        // customers.
        dues.sort();
        // Anu stays at 250, neither replaced by 900 nor raised to 1150, and the two of one name
        // keep separate dues.
        EXPECT_EQ(dues, (QStringList{"Anu 9876543210 250", "Suresh Babu 9847000011 500", "Suresh Babu 9847000012 300"}));
    });
}

// The same file twice: the second preview and result count every row unchanged, and the
// import writes nothing, not even to the journal.
TEST_F(MastersTest, TheSameFileAgainIsAllUnchanged) {
    // The journal has to be running before the first import, or the comparison of its size after
    // the second one would say little.
    onDb([](Executor& ex) { startSync(ex); });
    // The cells are written unlike the values they are read as: a currency sign before the price,
    // "None" or "18%" for the GST and "Nos" for the unit. The second run can find the rows
    // unchanged only by comparing the values read, not the text.
    QList<QStringList> rows{{"Item Name", "Barcode", "Sale Rate", "GST %", "Unit"}};
    for (int i = 0; i < 60; ++i)
        rows.append({QStringLiteral("Item %1").arg(i), QString::number(8900000000000LL + i),
                     QStringLiteral("₹ %1.50").arg(10 + i), i % 2 ? "18%" : "None", "Nos"});
    // One full trip from a new page to the done view. It returns the review's count and the done
    // view's title and message, so both can be compared in one line.
    const auto importFile = [&] {
        openImport(MasterKind::products);
        pickFile(csvOf(rows), "items.csv");
        const QString counts = importPage->findChild<ZText*>("importCounts")->text();
        const int before = settledCount;
        QTest::keyClick(importPage, Qt::Key_Return, Qt::ControlModifier);
        waitSettled(before);
        EXPECT_EQ(importPage->view(), ImportScreen::View::done);
        auto* done = importPage->findChild<ZEmptyState*>("importDone");
        return std::pair(counts, done ? done->title() + " | " + done->message() : QString());
    };
    EXPECT_EQ(importFile(), std::pair(QString("60 products to add"), QString("60 products imported | 60 added")));
    const auto journal = [&] { return onDb([](Executor& ex) { return journalOps(ex).size(); }); };
    // The time stamps catch a row that was written again with the same values, which a look at
    // names and prices would miss.
    const auto stamps = [&] { return onDb([](Executor& ex) { return ex.query("SELECT updated_at FROM products ORDER BY id"); }); };
    const auto journaled = journal();
    const Rows updated = stamps();
    // With nothing to write the import can still be started and ends in the done view, which says
    // so.
    EXPECT_EQ(importFile(), std::pair(QString("60 unchanged"), QString("Nothing to import | 60 unchanged")));
    EXPECT_EQ(importPage->findChild<QWidget*>("importCodeChanges"), nullptr);
    EXPECT_EQ(journal(), journaled);
    EXPECT_EQ(stamps(), updated);
}

// Customers matched by name with another phone are listed as products with another
// barcode are; a list of hundreds goes a page of 30 at a time.
TEST_F(MastersTest, ChangedPhonesAreListedAPageAtATime) {
    // Same names as in the file but other phones, so every row is matched by name and each one
    // changes its number.
    onDb([](Executor& ex) {
        for (int i = 0; i < 45; ++i)
            CustomerRepository::save(ex, customer(QStringLiteral("Person %1").arg(i), QString::number(9800000000LL + i)));
    });
    openImport(MasterKind::customers);
    pickFile(csvOf(customerRows(45)), "people.csv");  // the same names with 90000000xx numbers
    EXPECT_EQ(importPage->findChild<ZText*>("importCounts")->text(), "45 already in zarvel to update");
    QWidget* list = importPage->findChild<QWidget*>("importCodeChanges");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(shownTexts(list).contains("45 customers get a new phone number"));
    const auto rowsShown = [&] {
        QStringList out;
        for (ZListRow* r : list->findChildren<ZListRow*>())
            if (r->isVisibleTo(list)) out << r->spec().title + ": " + r->spec().subtitle;
        return out;
    };
    // Read through the list each time, since the text changes with the page while the list and its
    // buttons stay.
    const auto range = [&] { return list->findChild<ZText*>("changesRange")->text(); };
    auto* previous = list->findChild<ZButton*>("changesPrevious");
    auto* next = list->findChild<ZButton*>("changesNext");
    // 45 changes make two pages, one of 30 and one of 15. Neither button may lead past an end, so
    // each is checked as disabled on its side.
    EXPECT_EQ(rowsShown().size(), 30);
    EXPECT_EQ(rowsShown().first(), "Person 0: Row 2 · 9800000000 → 9000000000");
    EXPECT_EQ(range(), "1–30 of 45");
    EXPECT_FALSE(previous->isEnabled());

    QTest::mouseClick(next, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return rowsShown().size() == 15; }));  // the new page shows on the next turn
    EXPECT_EQ(range(), "31–45 of 45");
    // Person 44 is the 45th data row, which is row 46 of the sheet with the header counted.
    EXPECT_EQ(rowsShown().last(), "Person 44: Row 46 · 9800000044 → 9000000044");
    EXPECT_FALSE(next->isEnabled());
    // Possible only now: on the first page this button is disabled, and a disabled widget does not
    // take the focus.
    previous->setFocus();
    QTest::keyClick(previous, Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return rowsShown().size() == 30; }));
    EXPECT_EQ(range(), "1–30 of 45");
}

// Checks the cell reading by itself first and then as the page shows it, in both layouts. A cell
// that cannot be read keeps the file's text and carries a flag.
TEST_F(MastersTest, PreviewReadsCellsAsTheImportWill) {
    const QList<QStringList> rows{{"Name", "Price", "Unit", "Barcode", "GST %"},
                                  {"Rice", "₹ 1,23,456.50", "1 Kg.", "8901234567890.0", "0.18"},
                                  {"Salt", "abc", "Nos", "8.90123E+12", "5%"}};
    // The whole sheet is passed in with its header, so rows[1] is the first data row. The row
    // numbers in the cases below count the same way.
    const ImportPlan plan = ImportPlan::guess(MasterKind::products, rows);
    struct Case {
        int row;
        const char* key;
        ImportPreviewCell cell;
    };
    // The price loses its sign and its Indian grouping: 1,23,456.50 reads 123456.5. A barcode
    // stored as a number loses its ".0", and a GST of 0.18 is taken as a share and reads 18.
    // "8.90123E+12" is flagged because its last digits are gone and cannot be rebuilt. There is no
    // stock column, so that cell is empty and not flagged.
    const Case cases[] = {
        {1, "price", {"123456.5"}}, {1, "unit", {"kg"}},        {1, "barcode", {"8901234567890"}},
        {1, "gst", {"18"}},         {2, "price", {"abc", true}}, {2, "unit", {"pc"}},
        {2, "barcode", {"8.90123E+12", true}}, {2, "gst", {"5"}}, {1, "stock", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImportPreview::cell(plan, rows[c.row], c.key), c.cell) << c.key << " of row " << c.row;
    const ImportPlan people = ImportPlan::guess(MasterKind::customers, {{"Name", "Mobile"}, {"Anu", "+91 98765 43210"}});
    // The country code and the spaces go, leaving the ten digits that phones are compared by.
    EXPECT_EQ(ImportPreview::cell(people, people.rows[1], "phone").text, "9876543210");

    // Cards on a narrow window, a table on a wide one, the unreadable cells marked.
    openImport(MasterKind::products);
    pickFile(csvOf(rows), "items.csv");
    ASSERT_NE(importPage->findChild<QWidget*>("previewCards"), nullptr);
    EXPECT_EQ(importPage->findChild<QWidget*>("previewTable"), nullptr);
    // The two are the price "abc" and the barcode "8.90123E+12", both from the Salt row.
    EXPECT_EQ(importPage->findChild<QWidget*>("importPreview")->findChildren<QWidget*>("unreadable").size(), 2);
    navigator->resize(1400, 900);
    // The page changes its layout while it is open, with the same file still loaded, so the table
    // is waited for and not expected at once.
    ASSERT_TRUE(spinUntil([&] { return importPage->findChild<QWidget*>("previewTable") != nullptr; }));
    QWidget* table = importPage->findChild<QWidget*>("previewTable");
    QStringList cells;
    for (ZCellText* t : table->findChildren<ZCellText*>()) cells << t->text();
    EXPECT_TRUE(cells.contains("123456.5"));
    EXPECT_TRUE(cells.contains("kg"));
    EXPECT_EQ(table->findChildren<ZCellText*>("unreadable").size(), 2);
}

// A file of every product column, previewed on the narrowest wide window: each figure shows
// whole, and only texts give way.
TEST_F(MastersTest, PreviewFiguresShowWhole) {
    const QList<QStringList> rows{
        {"Name", "Name in Malayalam", "Barcode", "Category", "Unit", "Selling price", "Cost price", "Wholesale price",
         "Special price", "GST %", "HSN code", "Stock"},
        {"Aashirvaad Shudh Chakki Atta Whole Wheat Flour 10 kg", "ആട്ട", "8901725181109", "Flour and grains", "kg",
         "1234567.89", "1123456.78", "1198765.43", "1187654.32", "18", "11010000", "123456.789"}};
    openImport(MasterKind::products);
    // Resized before the file is picked, so the review is built as a table from the start.
    navigator->resize(1100, 900);
    pickFile(csvOf(rows), "items.csv");
    QWidget* table = importPage->findChild<QWidget*>("previewTable");
    ASSERT_NE(table, nullptr);
    // Has to exist before the table is painted, because texts are recorded as cut while they are
    // drawn.
    ZTextCuts::Recording cuts;
    // The picture is thrown away. grab() is called because it paints the table at once, which is
    // what fills the recording.
    table->grab();
    const QStringList figures{"1234567.89", "1123456.78", "1198765.43", "1187654.32", "18", "123456.789"};
    QStringList cut;
    for (const ZTextCuts::Cut& c : cuts.cuts())
        if (figures.contains(c.text)) cut << c.text + " shows " + c.shown;
    // Joining the entries makes a failure name each figure that was cut and what was left of it.
    EXPECT_EQ(cut.join("; ").toStdString(), "");
    // Also proves that the recording works: with no cuts noted at all, the check above would pass
    // for nothing.
    EXPECT_FALSE(cuts.cuts().isEmpty());  // the long name gives way
}

TEST_F(MastersTest, TheReviewListsRowsLeftOutAndTheDoneViewSumsUp) {
    // One good row and then 45 without a name. The good one is row 2, so the first row left out is
    // row 3.
    QList<QStringList> rows{{"Name", "Phone", "Balance due"}, {"Anu", "9876543210", "500"}};
    for (int i = 0; i < 45; ++i) rows.append({"", QString::number(9100000000LL + i), ""});
    openImport(MasterKind::customers);
    pickFile(csvOf(rows), "dues.csv");
    ASSERT_TRUE(importPage->checked().has_value());
    EXPECT_EQ(importPage->checked()->leftOut.size(), 45);
    QWidget* leftOut = importPage->findChild<QWidget*>("importLeftOut");
    ASSERT_NE(leftOut, nullptr);
    // The list stops at 30 and a line of text gives the rest, 45 less 30. Unlike the changed
    // phones, it has no pages.
    EXPECT_EQ(leftOut->findChildren<ZListRow*>().size(), 30);
    EXPECT_EQ(leftOut->findChildren<ZListRow*>().first()->spec().title, "Row 3: no name");
    EXPECT_TRUE(shownTexts(leftOut).contains("And 15 more."));

    int before = settledCount;
    QTest::mouseClick(importPage->mainButton(), Qt::LeftButton);
    waitSettled(before);
    ASSERT_EQ(importPage->view(), ImportScreen::View::done);
    auto* state = importPage->findChild<ZEmptyState*>("importDone");
    EXPECT_EQ(state->title(), "1 customer imported");
    EXPECT_EQ(state->message(), "1 added · 45 rows skipped");
    QStringList notes;
    for (ZBanner* b : importPage->findChildren<ZBanner*>("importNote")) notes << shownTexts(b);
    // Exactly one note: nobody was in the shop before, so the one about customers who keep their
    // own khata must not appear.
    EXPECT_EQ(notes, QStringList{"Opening balances of ₹500.00 in all went into the new customers' khata."});
    EXPECT_TRUE(shownTexts(importPage->findChild<QWidget*>("importSkipped")).contains("And 15 more."));

    // 0 added, 0 updated, 5 left and 2 skipped.
    onDb([](Executor& ex) {
        // Four customers without phones, so the file below can match them by name alone. Anu is in
        // the shop already, from the import above.
        for (int i = 0; i < 4; ++i) CustomerRepository::save(ex, customer(QStringLiteral("Old %1").arg(i), ""));
    });
    QList<QStringList> again{{"Name", "Phone", "Balance due"}, {"Anu", "9876543210", "900"}};
    for (int i = 0; i < 4; ++i) again.append({QStringLiteral("old %1").arg(i), "", ""});
    // These two have a phone but no name, which still leaves a row out.
    again.append({"", "1", ""});
    again.append({"", "2", ""});
    openImport(MasterKind::customers);
    pickFile(csvOf(again), "again.csv");
    // Turns updating off, so the five matches, Anu and the four old ones, are left as they were.
    // Nothing is added either, which makes the title "Nothing to import".
    QTest::mouseClick(importPage->findChild<ZToggleRow*>("updateExisting"), Qt::LeftButton);
    waitSettled(settledCount - 1);
    before = settledCount;
    QTest::mouseClick(importPage->mainButton(), Qt::LeftButton);
    waitSettled(before);
    state = importPage->findChild<ZEmptyState*>("importDone");
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->title(), "Nothing to import");
    EXPECT_EQ(state->message(), "5 already here, left as they were · 2 rows skipped");
}

TEST_F(MastersTest, FiguresThatAreNoNumberLeaveTheirRowOutAndTheButtonCountsTheRest) {
    QList<QStringList> rows{{"Item Name", "Selling Price"}};
    // Gives prices from "Rs.1,100" to "Rs.1,149", so the currency text and the comma have to be
    // read away in every good row.
    for (int i = 0; i < 50; ++i) rows.append({QStringLiteral("Item %1").arg(i), QStringLiteral("Rs.1,%1").arg(100 + i)});
    // List index 2 is sheet row 3, as the list counts the header from 0 and the sheet from 1. This
    // row is Item 1.
    rows[2][1] = "-5";      // row 3 of the sheet, in the preview
    // The last character is the letter O, not a zero. The row has to be refused, not imported at a
    // price of 5.
    rows[30][1] = "Rs. 5O"; // row 31
    openImport(MasterKind::products);
    pickFile(csvOf(rows), "items.csv");
    ASSERT_TRUE(importPage->checked().has_value());
    const QStringList leftOut{"Row 3: the price \"-5\" is below zero", "Row 31: the price \"Rs. 5O\" is not a number"};
    EXPECT_EQ(importPage->checked()->leftOut, leftOut);
    QWidget* listed = importPage->findChild<QWidget*>("importLeftOut");
    ASSERT_NE(listed, nullptr);
    QStringList titles;
    for (ZListRow* r : listed->findChildren<ZListRow*>()) titles << r->spec().title;
    EXPECT_EQ(titles, leftOut);
    EXPECT_EQ(importPage->mainButton()->label(), "Import 48 products");
    EXPECT_TRUE(importPage->mainButton()->isEnabled());
    // The preview marks the figure that leaves its row out, and reads the others as written.
    QWidget* preview = importPage->findChild<QWidget*>("importPreview");
    ASSERT_NE(preview, nullptr);
    // Two rows are left out, but row 31 lies beyond the rows the preview shows, so one mark is
    // expected.
    EXPECT_EQ(preview->findChildren<QWidget*>("unreadable").size(), 1);
    // data() leaves the header out, so at(0) is sheet row 2 and at(1) is row 3, the one with "-5".
    EXPECT_EQ(ImportPreview::cell(*importPage->plan(), importPage->plan()->data().at(0), "price"), ImportPreviewCell{"1100"});
    EXPECT_EQ(ImportPreview::cell(*importPage->plan(), importPage->plan()->data().at(1), "price"),
              (ImportPreviewCell{"-5", true}));

    int before = settledCount;
    QTest::mouseClick(importPage->mainButton(), Qt::LeftButton);
    waitSettled(before);
    ASSERT_EQ(importPage->view(), ImportScreen::View::done);
    EXPECT_EQ(importPage->result()->added, 48);
    EXPECT_EQ(importPage->result()->skipped, leftOut);
    onDb([](Executor& ex) {
        EXPECT_EQ(ex.scalar("SELECT count(*) FROM products").toInt(), 48);
        // The last row keeps its own price, 1100 + 49, so leaving rows out did not shift the ones
        // after them.
        EXPECT_EQ(ex.scalar("SELECT price FROM products WHERE name = 'Item 49'").toReal(), 1149);
    });

    // Every row left out: nothing to import, and the button says why.
    openImport(MasterKind::products);
    // QString's own number parsing takes both "nan" and "1e3". The import is stricter and refuses
    // them, which leaves no row at all.
    pickFile(csvOf({{"Item Name", "Selling Price"}, {"Tea", "nan"}, {"Milk", "1e3"}}), "bad.csv");
    EXPECT_EQ(importPage->mainButton()->label(), "Import 0 products");
    EXPECT_FALSE(importPage->mainButton()->isEnabled());
    EXPECT_EQ(importPage->mainButton()->toolTip(), "Every row is left out: see \"Rows left out\"");
}

// An import is all or nothing. The failure is placed in the middle of the file, when earlier rows
// have already been written, so empty tables at the end can only come from undoing them.
TEST_F(MastersTest, AFailedImportWritesNothingAndReturnsToTheReview) {
    onDb([](Executor& ex) {
        // The trigger stops the opening balance of Person 29, the 30th of 40 rows. In SQLite,
        // ABORT undoes just the statement that failed and leaves the transaction open, so the
        // import itself has to roll back the rest.
        ex.execute("CREATE TRIGGER fail BEFORE INSERT ON credit_entries WHEN NEW.customer_id = (SELECT id FROM customers "
                   "WHERE name = 'Person 29') BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
    });
    openImport(MasterKind::customers);
    pickFile(csvOf(customerRows(40, true)), "dues.csv");
    const ImportColumns columns = importPage->plan()->columns;
    const int before = settledCount;
    QTest::mouseClick(importPage->mainButton(), Qt::LeftButton);
    waitSettled(before);
    // The page goes back to the review with the chosen columns kept, so the user can try again
    // without picking the file anew.
    EXPECT_EQ(importPage->view(), ImportScreen::View::review);
    // The trigger's own text, "disk trouble", does not reach the user.
    EXPECT_EQ(toastText(), "A detail is missing or not allowed, so nothing was imported. Check the details and try again.");
    EXPECT_EQ(importPage->plan()->columns, columns);
    onDb([](Executor& ex) {
        EXPECT_EQ(ex.scalar("SELECT count(*) FROM customers").toInt(), 0);
        EXPECT_EQ(ex.scalar("SELECT count(*) FROM credit_entries").toInt(), 0);
    });
}

// Opened through the hub and not with openImport, so that there is a page underneath to go back to
// when the import is done.
TEST_F(MastersTest, ARunningImportShowsProgressAndCannotBeLeft) {
    auto* hub = show(new MastersScreen(*container), 420);
    QTest::mouseClick(hub->importRow(MasterKind::products), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return qobject_cast<ImportScreen*>(top()) != nullptr; }));
    importPage = qobject_cast<ImportScreen*>(top());
    // openImport would have made this connection. It must be there before pickFile, which waits
    // for the count to rise.
    QObject::connect(importPage, &ImportScreen::settled, importPage, [this] { ++settledCount; });
    QList<QStringList> rows{{"Name", "Price"}};
    for (int i = 0; i < 1000; ++i) rows.append({QStringLiteral("Item %1").arg(i), "5"});
    pickFile(csvOf(rows), "items.csv");

    // The database is held busy, so the import waits in its running view.
    QSemaphore gate;
    // The semaphore starts at zero, so this job blocks until the release below and the import's
    // work has to queue behind it. Without it the import could end before the running view was
    // looked at.
    container->database().run([&gate](Executor&) { gate.acquire(); });
    // Set up before the click, or the first report, the 0, could be missed.
    QSignalSpy shown(importPage, &ImportScreen::progressShown);
    const int before = settledCount;
    QTest::mouseClick(importPage->mainButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return importPage->view() == ImportScreen::View::running; }, kHungWaitMs));
    EXPECT_FALSE(importPage->stickyBar() && importPage->stickyBar()->isVisible());
    // Tries the three ways out in turn: Escape, Alt+Left and the back button in the bar. The pause
    // after them gives a page change time to happen, so that its absence means something.
    QTest::keyClick(importPage, Qt::Key_Escape);
    QTest::keyClick(importPage, Qt::Key_Left, Qt::AltModifier);
    if (ZAppBar* bar = importPage->appBar(); bar && bar->backButton()) QTest::mouseClick(bar->backButton(), Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_EQ(top(), importPage);
    // Has to come before waitSettled, since the import cannot finish while the database is held.
    gate.release();
    waitSettled(before);
    QList<int> done;
    for (const QList<QVariant>& call : shown) done << call.at(0).toInt();
    // Progress is reported at the start and after every 400 rows, and the last step is the
    // remainder: 400, 400 and 200 make 1000.
    EXPECT_EQ(done, (QList<int>{0, 400, 800, 1000}));
    EXPECT_EQ(importPage->view(), ImportScreen::View::done);
    EXPECT_EQ(importPage->mainButton()->label(), "Done");
    QTest::mouseClick(importPage->mainButton(), Qt::LeftButton);
    QTest::qWait(50);
    // "Done" closes the import page and shows the same hub again, not a new one.
    EXPECT_EQ(top(), hub);
}

}  // namespace
