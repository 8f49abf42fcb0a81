/*
 * Follows labels from items to printer: LabelPrinter packs items into rows, splits the rows into
 * printer jobs, gives products without a barcode a new one, and sends the result. The LabelRows
 * tests call the static steps directly. The LabelJob tests run whole jobs against a temporary shop
 * database, with a loopback printer catching the raw bytes and a recording spooler catching the
 * PDFs. The order inside a job matters and is checked: width first, then barcodes, then the choice
 * of printer, so a refusal can leave new codes behind or none, depending on where it happens.
 */
#include "data/models/catalogue.h"
#include "data/models/printer_settings.h"
#include "data/product_images.h"
#include "data/repositories/product_repository.h"
#include "label_reading.h"
#include "labels/label_barcodes.h"
#include "labels/label_print.h"
#include "labels/label_printer.h"
#include "output/print_service.h"
#include "printing/spooler_io.h"
#include "providers/core_providers.h"
#include "support/await.h"
#include "support/loopback_printer.h"
#include "support/screenshots.h"
#include "support/service_support.h"
#include "support/temp_shop.h"
#include "support/tool_run.h"
#include "utils/user_error.h"

#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Has no productId, so it stands for a free-text label, which does not get a barcode made for it.
LabelItem sticker(const QString& name, int copies = 1) {
    LabelItem item;
    item.name = name;
    item.price = 10;
    item.copies = copies;
    return item;
}

// The names in a row's cells, "-" for an empty cell, and its copies: "A A B x1".
QString describe(const LabelRow& row) {
    QStringList cells;
    for (const auto& cell : row.cells) cells << (cell ? cell->name : QStringLiteral("-"));
    return cells.join(u' ') + QStringLiteral(" x%1").arg(row.copies);
}

QStringList describe(const std::vector<LabelRow>& rows) {
    QStringList out;
    for (const LabelRow& row : rows) out << describe(row);
    return out;
}

// A print spooler that keeps the PDFs it is given.
class RecordingSpooler : public Spooler {
public:
    // The copy count passed to spoolPdf is not kept: the test reads the copies from the pages of
    // the PDF.
    struct Job {
        QString printer, title;
        QByteArray pdf;
    };
    // Returns a copy taken under the lock, so the caller can go through it while another thread
    // adds a job.
    QList<Job> jobs() {
        QMutexLocker lock(&m_mutex);
        return m_jobs;
    }
    QList<InstalledPrinter> printers() override { return {}; }
    void spoolRaw(const QString&, const QByteArray&) override {}
    void spoolPdf(const QString& printer, const QString& title, const QByteArray& pdf, int) override {
        QMutexLocker lock(&m_mutex);
        m_jobs.push_back({printer, title, pdf});
    }

private:
    QMutex m_mutex;
    QList<Job> m_jobs;
};

// Members are built in the order they are declared, and later ones take earlier ones: the service
// needs the spooler, and the label printer needs the service, the database and the photos. Keep
// that order when adding members.
class LabelJob : public ::testing::Test {
protected:
    TempShop shop;
    std::shared_ptr<RecordingSpooler> spooler = std::make_shared<RecordingSpooler>();
    PrintService service{spooler};
    const ProductImages& photos = shop.container().read(productImagesProvider);
    LabelPrinter labels{service, shop.db(), photos};
    LoopbackPrinter loopback;

    // Returns the id of the saved product. Without a barcode argument the product is stored with
    // none, which is what makes it a candidate for an in-store code.
    qint64 addProduct(const QString& name, std::optional<QString> barcode = std::nullopt) {
        Product p;
        p.name = name;
        p.price = 40;
        p.barcode = std::move(barcode);
        return shop.sync([&](Executor& ex) { return ProductRepository::save(ex, p, photos); });
    }
    // Reads the product from the database again, so it shows what was saved and not what an item
    // carries. The id must be that of a saved product, as the result is dereferenced unchecked.
    std::optional<QString> barcodeOf(qint64 id) {
        return shop.sync([&](Executor& ex) { return ProductRepository::byId(ex, id); })->barcode;
    }
    // The item carries the product's id but no barcode, even when the product has one;
    // ensureBarcodes has to fill it in.
    LabelItem productItem(qint64 id, const QString& name, int copies = 1) {
        LabelItem item = sticker(name, copies);
        item.productId = id;
        return item;
    }
    // Points at the loopback printer. Another link, such as the system print dialog, is passed to
    // provoke a refusal.
    PrinterSettings billPrinter(PrinterLink link = PrinterLink::network) {
        PrinterSettings p;
        p.link = link;
        p.printerAddress = loopback.address();
        return p;
    }
};

}  // namespace

// Labels are laid out one after another without starting a new row for a new item, and equal rows
// are folded into one with a copy count. With 4 across, 1 A, 8 B and 2 C give A B B B, then B B B
// B, then B C C and an empty cell.
TEST(LabelRows, ItemsAndCopiesFillRowsAcross) {
    const auto items = [](std::initializer_list<std::pair<const char*, int>> list) {
        std::vector<LabelItem> out;
        for (const auto& [name, copies] : list) out.push_back(sticker(name, copies));
        return out;
    };
    const struct Case {
        std::vector<LabelItem> items;
        int across;
        QStringList rows;
    } cases[] = {
        {items({{"A", 7}}), 3, {"A A A x2", "A - - x1"}},
        {items({{"A", 2}, {"B", 4}}), 3, {"A A B x1", "B B B x1"}},
        {items({{"A", 2}, {"B", 5}}), 2, {"A A x1", "B B x2", "B - x1"}},
        {items({{"A", 1}, {"B", 1}, {"C", 1}, {"D", 1}}), 3, {"A B C x1", "D - - x1"}},
        {items({{"A", 1}, {"B", 8}, {"C", 2}}), 4, {"A B B B x1", "B B B B x1", "B C C - x1"}},
        {items({{"A", 3}, {"B", 500}}), 1, {"A x3", "B x500"}},
        {items({{"A", 2}}), 0, {"A x2"}},  // below 1 counts as 1
        {{}, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows.join(" | ").toStdString());
        EXPECT_EQ(describe(LabelPrinter::rowsOf(c.items, c.across)), c.rows);
    }
}

// Two limits apply. A job takes at most 40 distinct rows for each kind of printer, and for the
// bill printer also at most 200 printed rows, counting copies.
TEST(LabelRows, PrinterJobsOfFortyRowsAndBoundedRasters) {
    const auto rows = [](std::initializer_list<int> copies) {
        std::vector<LabelRow> out;
        int i = 0;
        // Rows are named A, B, C in order, so a row split over two jobs can be recognised by its
        // letter.
        for (int n : copies) out.push_back(LabelRow{{sticker(QString(QChar(u'A' + i++)))}, n});
        return out;
    };
    // Each job as its rows' names and copies: "A1 B1 C1".
    const auto shape = [](const std::vector<std::vector<LabelRow>>& jobs) {
        QStringList out;
        for (const auto& job : jobs) {
            QStringList one;
            for (const LabelRow& row : job) one << row.cells[0]->name + QString::number(row.copies);
            out << one.join(u' ');
        }
        return out;
    };
    // One copy each keeps these 41 rows far below 200 printed rows, so only the limit of 40 splits
    // them.
    const std::vector<LabelRow> many(41, LabelRow{{sticker("A")}, 1});
    for (const auto kind : {LabelPrinterKind::billPrinter, LabelPrinterKind::labelPrinter, LabelPrinterKind::driver}) {
        const auto jobs = LabelPrinter::jobsOf(many, kind);
        ASSERT_EQ(jobs.size(), 2u);
        EXPECT_EQ(jobs[0].size(), 40u);
        EXPECT_EQ(jobs[1].size(), 1u);
        // A label printer prints a row's copies by count; so does a PDF, page by page.
        if (kind != LabelPrinterKind::billPrinter) {
            EXPECT_EQ(shape(LabelPrinter::jobsOf(rows({500, 3}), kind)), QStringList{"A500 B3"});
        }
    }
    // Raster copies are bytes repeated: a job holds at most 200 printed rows.
    EXPECT_EQ(shape(LabelPrinter::jobsOf(rows({450}), LabelPrinterKind::billPrinter)),
              (QStringList{"A200", "A200", "A50"}));
    // A row is cut where the job is full: 150 of A leave room for 50 of B, the other 100 of B go
    // with 100 of C, and the last 50 of C make a third job.
    EXPECT_EQ(shape(LabelPrinter::jobsOf(rows({150, 150, 150}), LabelPrinterKind::billPrinter)),
              (QStringList{"A150 B50", "B100 C100", "C50"}));
    // A job filled exactly to 200 is closed without leaving an empty one behind it.
    EXPECT_EQ(shape(LabelPrinter::jobsOf(rows({200, 1}), LabelPrinterKind::billPrinter)),
              (QStringList{"A200", "B1"}));
    EXPECT_TRUE(LabelPrinter::jobsOf({}, LabelPrinterKind::billPrinter).empty());
}

// The width needed is the labels plus the 2 mm gaps between them: 3 × 50 + 2 × 2 = 154 mm. A bill
// printer is limited by its paper, while the other two kinds are limited to 104 mm even though a
// 58 mm bill printer is passed in. The canvas is the paper's width for a bill printer and the
// row's own width for the others, 154 × 8 = 1232 dots, even when the row is too wide.
TEST(LabelRows, TooWideAndCanvas) {
    PrinterSettings paper58;  // 384 dots, 48 mm
    PrinterSettings paper80;
    paper80.paperWidth = 80;
    const struct Case {
        LabelPrinterKind kind;
        int across;
        double widthMm;
        const PrinterSettings* printer;
        std::optional<QString> message;
        QSize canvas;
    } cases[] = {
        {LabelPrinterKind::billPrinter, 1, 104, &paper58, {}, {384, 200}},  // one across never complains
        {LabelPrinterKind::billPrinter, 2, 50, &paper58,
         "2 labels of 50 × 25 mm need 102 mm, the printer prints 48 mm. Fewer across, or a smaller size.", {384, 200}},
        {LabelPrinterKind::billPrinter, 2, 35, &paper80, {}, {576, 200}},  // 72 mm on 72 mm
        {LabelPrinterKind::labelPrinter, 3, 50, &paper58,
         "3 labels of 50 × 25 mm need 154 mm, the printer prints 104 mm. Fewer across, or a smaller size.",
         {1232, 200}},
        {LabelPrinterKind::labelPrinter, 2, 51, &paper58, {}, {832, 200}},  // exactly 104 mm
        {LabelPrinterKind::driver, 4, 24.5, &paper58, {}, {832, 200}},
        {LabelPrinterKind::driver, 4, 37.5, &paper58,
         "4 labels of 37.5 × 25 mm need 156 mm, the printer prints 104 mm. Fewer across, or a smaller size.",
         {1248, 200}},
    };
    for (const Case& c : cases) {
        LabelSettings s;
        s.kind = c.kind;
        s.across = c.across;
        s.widthMm = c.widthMm;
        SCOPED_TRACE(toName(c.kind).toStdString() + " " + std::to_string(c.across) + " × " + std::to_string(c.widthMm));
        EXPECT_EQ(LabelPrinter::tooWide(s, *c.printer), c.message);
        EXPECT_EQ(LabelPrinter::canvasDots(s, *c.printer), c.canvas);
    }
}

// One row more than a job holds. The split must not show on paper: an offset or tear feed between
// the two jobs would move the labels after it out of place.
TEST_F(LabelJob, FortyOneRowsGoAsTwoPrinterJobs) {
    LabelSettings s;
    s.offsetYmm = 1;  // 8 dots
    std::vector<LabelItem> items;
    for (int i = 0; i < 41; ++i) items.push_back(sticker(QStringLiteral("Sticker %1").arg(i)));
    QList<std::pair<int, int>> progress;
    const LabelJobResult r = awaitFuture(labels.printLabels(items, s, billPrinter(), "City Fresh",
                                                            [&](int done, int total) { progress.append({done, total}); }));
    EXPECT_EQ(r.sent, 41);
    EXPECT_EQ(r.barcodesCreated, 0);
    // Progress is reported after each job with the running total, not after each label.
    EXPECT_EQ(progress, (QList<std::pair<int, int>>{{40, 41}, {41, 41}}));
    ASSERT_TRUE(loopback.waitForJobs(2));

    // Each job is the chunk's rows as made here, the offset feed only in the first and
    // the tear feed only in the last.
    const std::vector<LabelRow> rows = LabelPrinter::rowsOf(items, 1);
    const QSize canvas = LabelPrinter::canvasDots(s, billPrinter());
    const QDateTime now = QDateTime::currentDateTime();  // the labels show no date
    // Comparing with rowBytes shows that the right rows and flags were used, but an error inside
    // rowBytes would be on both sides. The prefixes and suffixes below are therefore written out
    // as bytes.
    EXPECT_EQ(loopback.jobs()[0], LabelPrinter::rowBytes({rows.begin(), rows.begin() + 40}, s, canvas, "City Fresh",
                                                         now, true, false));
    EXPECT_EQ(loopback.jobs()[1], LabelPrinter::rowBytes({rows.back()}, s, canvas, "City Fresh", now, false, true));
    EXPECT_TRUE(loopback.jobs()[0].startsWith(QByteArray("\x1b\x40\x1bJ\x08\x1dv0", 7)));
    EXPECT_TRUE(loopback.jobs()[1].startsWith(QByteArray("\x1b\x40\x1dv0", 5)));
    // The first job stops after the 16-dot gap, ready for the next label; the second adds the
    // 24-dot tear feed.
    EXPECT_TRUE(loopback.jobs()[0].endsWith(QByteArray("\x1bJ\x10", 3)));
    EXPECT_TRUE(loopback.jobs()[1].endsWith(QByteArray("\x1bJ\x10\x1bJ\x18", 6)));
}

TEST_F(LabelJob, LabelPrinterOfItsOwnTakesTspl) {
    LabelSettings s;
    s.kind = LabelPrinterKind::labelPrinter;
    s.across = 2;
    s.printerName = "TSC";
    s.printerAddress = loopback.address();
    s.printerLink = PrinterLink::network;
    PrinterSettings bill;  // no bill printer saved: the labels do not need one
    // Five labels of A, two across, make three printed rows. B has no copies and takes no cell,
    // and the empty cell in the last row is not counted as sent.
    const LabelJobResult r =
        awaitFuture(labels.printLabels({sticker("A", 5), sticker("B", 0)}, s, bill, "City Fresh"));
    EXPECT_EQ(r.sent, 5);
    ASSERT_TRUE(loopback.waitForJobs(1));
    const QByteArray job = loopback.jobs()[0];
    // The width is 2 × 50 + 2 = 102 mm, and the first bitmap follows the header directly.
    EXPECT_TRUE(job.startsWith("SIZE 102 mm,25 mm\r\nGAP 2 mm,0 mm\r\nDIRECTION 1,0\r\nREFERENCE 0,0\r\nCLS\r\n"));
    // (A A) twice, then (A -) once; a row of 816 dots is 102 bytes wide.
    EXPECT_EQ(job.count("BITMAP 0,0,102,200,0,"), 2);
    // The two equal rows are sent as one bitmap with a count of 2, so only two bitmaps are in the
    // job.
    EXPECT_TRUE(job.contains("\r\nPRINT 1,2\r\nCLS\r\n"));
    EXPECT_TRUE(job.endsWith("\r\nPRINT 1,1\r\n"));

    // Without a printer of its own the bill printer's missing address stops the job.
    s.printerAddress.reset();
    EXPECT_EQ(failureOf(labels.printLabels({sticker("A", 1)}, s, bill, "City Fresh")),
              "No printer saved. Open Printer settings and choose your printer.");
}

TEST_F(LabelJob, ProductsWithoutBarcodesGetSavedInStoreCodes) {
    const qint64 plain = addProduct("Rice");
    const qint64 coded = addProduct("Salt", "8901234567");
    const qint64 unprinted = addProduct("Sugar");
    // One item for each case: no code yet, a code already stored, no copies to print, and no
    // product behind the label. Only the first should get a new code.
    const std::vector<LabelItem> items = {productItem(plain, "Rice", 2), productItem(coded, "Salt"),
                                          productItem(unprinted, "Sugar", 0), sticker("Custom")};

    // Off either switch, nothing changes.
    for (const auto off : {&LabelSettings::autoBarcode, &LabelSettings::showBarcode}) {
        LabelSettings s;
        s.*off = false;
        const auto [same, made] = awaitFuture(labels.ensureBarcodes(items, s));
        EXPECT_EQ(same, items);
        EXPECT_EQ(made, 0);
    }
    EXPECT_EQ(barcodeOf(plain), std::nullopt);

    // The print dialog cannot take labels; the codes made before the refusal stay.
    EXPECT_EQ(failureOf(labels.printLabels(items, LabelSettings{}, billPrinter(PrinterLink::system), "City Fresh")),
              "This computer's print dialog takes bills only. Choose a bill or label printer for this.");
    const std::optional<QString> made = barcodeOf(plain);
    ASSERT_TRUE(made);
    EXPECT_TRUE(LabelBarcodes::isEan13(*made));
    EXPECT_TRUE(made->startsWith("20"));
    // The stored code is kept although its ten digits are not an EAN-13: only a missing code is
    // filled in.
    EXPECT_EQ(barcodeOf(coded), "8901234567");
    EXPECT_EQ(barcodeOf(unprinted), std::nullopt);
    EXPECT_TRUE(loopback.jobs().isEmpty());

    // Printed again, every product prints its stored code and none is made.
    const auto [ready, created] = awaitFuture(labels.ensureBarcodes(items, LabelSettings{}));
    EXPECT_EQ(created, 0);
    EXPECT_EQ(ready[0].barcode, made);
    EXPECT_EQ(ready[1].barcode, "8901234567");
    EXPECT_EQ(ready[2].barcode, std::nullopt);
    EXPECT_EQ(ready[3].barcode, std::nullopt);
    const LabelJobResult r = awaitFuture(labels.printLabels(items, LabelSettings{}, billPrinter(), "City Fresh"));
    // Two of Rice, one of Salt, none of Sugar and one custom label.
    EXPECT_EQ(r.sent, 4);
    EXPECT_EQ(r.barcodesCreated, 0);
}

TEST_F(LabelJob, TakenCodesAreDrawnAgainUpToTwentyTimes) {
    // Codes the seeded source gives, in order.
    const auto codes = [](quint32 seed, int n) {
        QRandomGenerator random(seed);
        QStringList out;
        for (int i = 0; i < n; ++i) out << LabelBarcodes::newInStoreCode(random);
        return out;
    };
    const auto useSeed = [this](quint32 seed) {
        // The lambda shares ownership of the generator, so it lives on after this helper returns
        // and moves forward with each draw instead of starting over.
        auto random = std::make_shared<QRandomGenerator>(seed);
        labels.setCodeSource([random] { return LabelBarcodes::newInStoreCode(*random); });
    };

    // 19 codes taken: the twentieth is free and saved.
    const QStringList first = codes(7, 20);
    // Leaves only first[19] free, so the code is found on the last draw allowed.
    for (int i = 0; i < 19; ++i) addProduct(QStringLiteral("Taken %1").arg(i), first[i]);
    const qint64 rice = addProduct("Rice");
    useSeed(7);
    auto [items, made] = awaitFuture(labels.ensureBarcodes({productItem(rice, "Rice")}, LabelSettings{}));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(items[0].barcode, first[19]);
    EXPECT_EQ(barcodeOf(rice), first[19]);

    // All 20 taken: the job fails rather than saving a code twice.
    const QStringList second = codes(8, 20);
    // Now the twentieth is taken as well. The job must end with an error, leave the product
    // without a code and send nothing to the printer.
    for (int i = 0; i < 20; ++i) addProduct(QStringLiteral("Held %1").arg(i), second[i]);
    const qint64 dal = addProduct("Dal");
    useSeed(8);
    EXPECT_EQ(failureOf(labels.printLabels({productItem(dal, "Dal")}, LabelSettings{}, billPrinter(), "City Fresh")),
              "Could not find a free barcode. Try again.");
    EXPECT_EQ(barcodeOf(dal), std::nullopt);
    EXPECT_TRUE(loopback.jobs().isEmpty());
}

TEST_F(LabelJob, NothingToPrintOrTooWide) {
    const qint64 rice = addProduct("Rice");
    int calls = 0;
    // Copies of zero and below both count as nothing to print. The job ends normally with zero
    // sent, without calling progress and without making a code for Rice.
    const LabelJobResult r = awaitFuture(labels.printLabels({sticker("A", 0), productItem(rice, "Rice", -2)},
                                                            LabelSettings{}, billPrinter(), "City Fresh",
                                                            [&](int, int) { ++calls; }));
    EXPECT_EQ(r.sent, 0);
    EXPECT_EQ(r.barcodesCreated, 0);
    EXPECT_EQ(calls, 0);

    // Too wide: refused before any code is made.
    LabelSettings wide;
    // 2 × 50 + 2 = 102 mm against the 48 mm of the bill printer's default paper.
    wide.across = 2;
    EXPECT_EQ(failureOf(labels.printLabels({productItem(rice, "Rice")}, wide, billPrinter(), "City Fresh")),
              "2 labels of 50 × 25 mm need 102 mm, the printer prints 48 mm. Fewer across, or a smaller size.");
    EXPECT_EQ(barcodeOf(rice), std::nullopt);
    EXPECT_TRUE(loopback.jobs().isEmpty());
    EXPECT_TRUE(spooler->jobs().isEmpty());
}

TEST_F(LabelJob, InstalledPrinterGetsOnePdfPageOfTheRowPerCopy) {
    LabelSettings s;
    s.kind = LabelPrinterKind::driver;
    s.across = 2;
    s.widthMm = 38;
    s.heightMm = 25;
    s.printerName = "Zebra on USB";
    s.printerAddress = "Zebra_GK420";
    s.printerLink = PrinterLink::spooler;
    LabelItem a = sticker("Rice", 3);
    a.barcode = "2400012045507";
    // (A A) ×1, (A B) ×1, (B B) ×2: four pages.
    QList<std::pair<int, int>> progress;
    // Three of Rice and five of Dal fill four rows of two, all in one job.
    const LabelJobResult r =
        awaitFuture(labels.printLabels({a, sticker("Dal", 5)}, s, PrinterSettings{}, "City Fresh",
                                       [&](int done, int total) { progress.append({done, total}); }));
    EXPECT_EQ(r.sent, 8);
    // Progress counts labels, not rows: the four rows are reported as 8 of 8.
    EXPECT_EQ(progress, (QList<std::pair<int, int>>{{8, 8}}));
    const QList<RecordingSpooler::Job> jobs = spooler->jobs();
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs[0].printer, "Zebra_GK420");

    QTemporaryDir dir;
    const QString path = dir.filePath("labels.pdf");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(jobs[0].pdf);
    }
    // Giving a page range makes pdfinfo print a size line for each page, which the pattern below
    // relies on; 99 is simply well above the four pages expected.
    const ToolRun info = runTool("pdfinfo", {"-f", "1", "-l", "99", path});
    ASSERT_EQ(info.exitCode, 0) << info.err.toStdString();
    const QString text = QString::fromUtf8(info.out);
    EXPECT_TRUE(text.contains(QRegularExpression("Pages:\\s+4\\n"))) << text.toStdString();
    // 78 mm × 25 mm in points, every page.
    const double wantW = 78 * 72 / 25.4, wantH = 25 * 72 / 25.4;
    const QRegularExpression size("Page\\s+\\d+ size:\\s+([\\d.]+) x ([\\d.]+) pts");
    int pages = 0;
    for (auto it = size.globalMatch(text); it.hasNext(); ++pages) {
        const auto m = it.next();
        EXPECT_NEAR(m.captured(1).toDouble(), wantW, 0.5);
        EXPECT_NEAR(m.captured(2).toDouble(), wantH, 0.5);
    }
    EXPECT_EQ(pages, 4);

    // The first page drawn at the printer's 8 dots a millimetre: the row's picture fills
    // it, and the left label's bars read back.
    const QString drawn = dir.filePath("page");
    // 8 dots a millimetre × 25.4 = 203.2 dots an inch. With -singlefile the picture is named
    // page.png, without a page number.
    ASSERT_EQ(runTool("pdftoppm", {"-r", "203.2", "-gray", "-png", "-f", "1", "-l", "1", "-singlefile", path, drawn})
                  .exitCode,
              0);
    const QImage page(drawn + ".png");
    page.save(screenshotPath("label_pdf_page.png"));
    // 624 by 200 pixels, give or take 2 for rounding of the page size.
    EXPECT_NEAR(page.width(), 78 * 8, 2);
    EXPECT_NEAR(page.height(), 25 * 8, 2);
    // Both labels on this page carry the same code, so the picture is cut to the left 304 pixels
    // to make sure that one is read by itself.
    EXPECT_EQ(readLabelBarcode(page.copy(0, 0, 38 * 8, page.height())).text, "2400012045507");

    // An installed printer is reached only through the spooler.
    s.printerLink = PrinterLink::network;
    EXPECT_EQ(failureOf(labels.printLabels({a}, s, PrinterSettings{}, "City Fresh")),
              "Choose the label printer in Label settings → Printer.");
    s.printerLink = PrinterLink::spooler;
    s.printerAddress = "";
    EXPECT_EQ(failureOf(labels.printLabels({a}, s, PrinterSettings{}, "City Fresh")),
              "Choose the label printer in Label settings → Printer.");
    // Still the one job from before: neither refusal reached the spooler.
    EXPECT_EQ(spooler->jobs().size(), 1);
}
