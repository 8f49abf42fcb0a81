// Screenshots of the hub and of every view of the import screen, at 420 and 1400 px, light
// and dark, each checked for what it must show.
#include "data/repositories/product_repository.h"
#include "masters_fixture.h"
#include "support/await.h"
#include "ui/components/z_button.h"
#include "ui/components/z_small.h"

#include <QImage>
#include <QSemaphore>

namespace {

class MastersShots : public MastersTest {
protected:
    // The four shots of the page; each is as wide as asked and shows `text` somewhere.
    void shots(ZPage* page, const QString& prefix, const QString& text) {
        QTest::qWait(20);
        EXPECT_TRUE(shownTexts(navigator.get()).contains(text)) << prefix.toStdString();
        screenshots(page, prefix);
        for (const char* shade : {"light", "dark"})
            for (const int width : {420, 1400}) {
                const QImage shot(screenshotPath(QStringLiteral("%1_%2_%3.png").arg(prefix).arg(width).arg(shade)));
                EXPECT_EQ(shot.width(), width) << prefix.toStdString();
            }
    }
};

TEST_F(MastersShots, HubAndEveryViewOfTheImport) {
    auto* hub = show(new MastersScreen(*container));
    shots(hub, "masters_hub", "Export to Excel");

    openImport(MasterKind::products);
    shots(importPage, "import_intro", "zarvel reads these columns");

    QList<QStringList> rows{{"Item Name", "Barcode", "Sale Rate", "GST %", "Unit", "Closing Stock", "Group"},
                            {"Basmati Rice 5 kg", "8901234567890", "₹ 1,250.00", "5", "Bag", "12", "Grains"},
                            {"Toor Dal", "8.90123E+12", "abc", "0.05", "1 Kg.", "40", "Pulses"},
                            {"Sunflower Oil 1 L", "8901030865278", "185", "18%", "Ltr", "", "Oils"},
                            {"", "", "20", "", "", "", ""},
                            {"Sugar", "", "48", "5", "kgs", "100", "Grains"}};
    pickFile(csvOf(rows), "stock list march.csv");
    EXPECT_EQ(importPage->mainButton()->label(), "Import 3 products");  // the rows without a name or a price left out
    shots(importPage, "import_review", "Rows left out");

    importPage->plan();
    importPage->chooseColumn("name");
    QTest::qWait(300);
    shots(importPage, "import_chooser", "Which column of the file has it?");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTest::qWait(300);

    // The name taken away: the warning.
    importPage->chooseColumn("name");
    chooseInSheet(-1);
    waitSettled(settledCount - 1);
    shots(importPage, "import_no_name", "Pick the column that has the name — click it below.");
    importPage->chooseColumn("name");
    chooseInSheet(0);
    waitSettled(settledCount - 1);

    QSemaphore gate;
    container->database().run([&gate](Executor&) { gate.acquire(); });
    const int before = settledCount;
    QTest::mouseClick(importPage->mainButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return importPage->view() == ImportScreen::View::running; }, kHungWaitMs));
    shots(importPage, "import_running", "Keep zarvel open until it finishes.");
    gate.release();
    waitSettled(before);
    ASSERT_EQ(importPage->view(), ImportScreen::View::done);
    shots(importPage, "import_done", "Rows skipped");
}

// The review of a file that gives three of the shop's products, matched by name, barcodes
// of their own; then one that changes 34, a page at a time.
TEST_F(MastersShots, TheReviewListsTheBarcodesTheFileChanges) {
    onDb([](Executor& ex) {
        QList<Product> shop;
        for (int i = 0; i < 40; ++i) {
            Product p;
            p.name = QStringLiteral("Parle-G Biscuit %1 g").arg(50 + i * 10);
            p.barcode = QString::number(8901063000000LL + i);
            p.price = 10 + i;
            shop << p;
        }
        ProductRepository::saveAll(ex, shop);
    });
    // Three rows with another barcode, two as the shop has them, and one new product.
    const auto file = [](int changed) {
        QList<QStringList> rows{{"Item Name", "Barcode", "Sale Rate"}};
        for (int i = 0; i < changed + 2; ++i)
            rows.append({QStringLiteral("Parle-G Biscuit %1 g").arg(50 + i * 10),
                         QString::number((i < changed ? 8906000000000LL : 8901063000000LL) + i), QString::number(10 + i)});
        rows.append({"Good Day Cashew 200 g", "8901063139039", "40"});
        return csvOf(rows);
    };
    openImport(MasterKind::products);
    pickFile(file(3), "price list april.xlsx.csv");
    EXPECT_EQ(importPage->findChild<ZText*>("importCounts")->text(), "1 product to add · 3 already in zarvel to update · 2 unchanged");
    shots(importPage, "import_barcodes", "3 products get a new barcode");

    pickFile(file(34), "price list may.csv");
    shots(importPage, "import_barcodes_paged", "1–30 of 34");
}

}  // namespace
