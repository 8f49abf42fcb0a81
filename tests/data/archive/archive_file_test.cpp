// The archive file and its workbook, checked with unzip, python3's zipfile and openpyxl.
#include "archive_seed.h"

#include "data/repositories/archive_repository.h"
#include "support/tool_run.h"
#include "support/zip_read.h"
#include "utils/iso_time.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace archive_file_tests {

using namespace ArchiveSeed;

// The optional is dereferenced without a check, so the literal has to stay one that parseIso
// reads. The date part also appears in the file names expected below, so changing it means
// changing those too.
const QDateTime kCutoff = *parseIso(QString("2025-04-01T00:00:00.000"));

// Each sheet's name and rows as openpyxl reads them (numbers stay numbers).
const char* const kWorkbookDump = R"(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
print(json.dumps([{"name": ws.title, "rows": [[c.value for c in row] for row in ws.iter_rows()]} for ws in wb.worksheets]))
)";

// Each test gets its own fixture and so its own temporary directory, which goes when the fixture
// does. Files written through save() last just long enough for the outside tools to read them by
// path.
struct ArchiveFile : ::testing::Test {
    QTemporaryDir dir;

    // Uses EXPECT because gtest's ASSERT macros need a function that returns void. The QFile
    // closes as it leaves scope, so the bytes are written out before the caller hands the path to
    // another process.
    QString save(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Runs unzip's own test mode, which reads every entry and compares its checksum. Both the exit
    // code and the message are checked, and the tool's output is printed when either is not as
    // expected.
    void expectUnzipPasses(const QString& path) {
        const ToolRun t = runTool("unzip", {"-t", path});
        EXPECT_EQ(t.exitCode, 0) << t.out.toStdString() << t.err.toStdString();
        EXPECT_TRUE(t.out.contains("No errors detected")) << t.out.toStdString();
    }
};

TEST_F(ArchiveFile, WorkbookHoldsWhatGoesInSixSheets) {
    TempShop shop;
    const QByteArray book = shop.sync([](Executor& ex) {
        const qint64 ravi = customer(ex, "Ravi", "2023-01-01T10:00:00.000", "9847012345");
        // The June bill goes in before the May one, while the expected sheets list May first, so
        // the rows come out by date and not in the order of insertion. The total 250.5 also gives
        // a rate of 250.5 / 2 = 125.25 on the items sheet.
        const qint64 s = bill(ex, "INV-0001", "2024-06-01T09:00:00.000", 250.5, {}, "completed", ravi);
        bill(ex, "INV-0002", "2024-05-01T09:00:00.000", 80);
        bill(ex, "INV-0003", "2025-06-01T09:00:00.000", 90);  // after the cut-off
        // The return is linked to the bill by id, yet its row is expected with no bill number or
        // customer: the sheet does not look them up through the link.
        saleReturn(ex, "RET-0001", "2024-07-01T09:00:00.000", s);
        const qint64 metro = supplier(ex, "Metro Cash");
        // Both purchases store "Old name". The one with a supplier id is expected as "Metro Cash",
        // the supplier's present name, and the one without an id falls back on the stored name.
        purchase(ex, metro, "2024-05-04T09:00:00.000", 800);
        purchase(ex, std::nullopt, "2024-05-05T09:00:00.000", 300);
        credit(ex, ravi, "payment", 40, "2024-06-02T09:00:00.000");
        // A void expense is still listed, with its status in the last column. The next one is
        // dated after the cut-off and stays out.
        expense(ex, "2024-08-01T09:00:00.000", 1200, "void");
        expense(ex, "2025-08-01T09:00:00.000", 99);
        return ShopArchive::workbook(ex, kCutoff);
    });
    const QString path = save(ShopArchive::workbookName(kCutoff), book);
    expectUnzipPasses(path);
    const ToolRun py = runTool("/usr/bin/python3", {"-c", kWorkbookDump, path});
    // Stops here when python fails, since parsing its empty output would throw and hide the error
    // text.
    ASSERT_EQ(py.exitCode, 0) << py.err.toStdString();
    const auto sheets = nlohmann::json::parse(py.out.toStdString());
    // The JSON library compares numbers by value, so 80 here equals 80.0 from openpyxl. An empty
    // cell reads as null: the bill's phone is null although the customer has one, while the khata
    // row takes the phone from the customer.
    const nlohmann::json expected = nlohmann::json::parse(R"([
      {"name": "Bills", "rows": [
        ["Bill No", "Date", "Customer", "Phone", "GSTIN", "Items", "Subtotal", "Discount", "CGST", "SGST", "Round off",
         "Total", "Paid", "Payment", "Status", "Staff"],
        ["INV-0002", "2024-05-01T09:00:00.000", null, null, null, 1, 80, 0, 0, 0, 0, 80, 80, "cash", "completed", null],
        ["INV-0001", "2024-06-01T09:00:00.000", "Ravi", null, null, 1, 250.5, 0, 0, 0, 0, 250.5, 250.5, "cash",
         "completed", null]]},
      {"name": "Bill items", "rows": [
        ["Bill No", "Date", "Item", "Qty", "Unit", "Rate", "GST %", "Amount", "Serial numbers"],
        ["INV-0002", "2024-05-01T09:00:00.000", "Tea INV-0002", 2, "pc", 40, 5, 80, null],
        ["INV-0001", "2024-06-01T09:00:00.000", "Tea INV-0001", 2, "pc", 125.25, 5, 250.5, null]]},
      {"name": "Returns", "rows": [
        ["Return No", "Date", "Bill No", "Customer", "Total", "Refund", "Status"],
        ["RET-0001", "2024-07-01T09:00:00.000", null, null, 40, "cash", "completed"]]},
      {"name": "Purchases", "rows": [
        ["Supplier bill", "Bill date", "Supplier", "Total", "Paid", "Status"],
        ["P-2024-05-04", "2024-05-04", "Metro Cash", 800, 800, "completed"],
        ["P-2024-05-05", "2024-05-05", "Old name", 300, 300, "completed"]]},
      {"name": "Khata", "rows": [
        ["Date", "Customer", "Phone", "Type", "Amount", "Note"],
        ["2024-06-02T09:00:00.000", "Ravi", "9847012345", "payment", 40, "Entry"]]},
      {"name": "Expenses", "rows": [
        ["Date", "Category", "Amount", "Paid by", "Note", "Status"],
        ["2024-08-01", "Rent", 1200, "cash", null, "void"]]}
    ])");
    EXPECT_EQ(sheets, expected) << sheets.dump(1);
}

TEST_F(ArchiveFile, ZipHoldsWorkbookBackupAndReadMeInOrder) {
    // One header cell is enough, as the workbook is only compared byte for byte with what comes
    // out of the archive.
    const QByteArray book = XlsxWriter::build({XlsxSheet("Bills", XlsxSheet::textRow({"Bill No"}))});
    const QByteArray backup = R"({"format":"zarvel-backup","name":"Chaya Kada ☕"})";
    const QByteArray archive =
        ShopArchive::zip(backup, kCutoff, QString::fromUtf8("Chaya Kada ☕"), book, QDate(2026, 12, 13));
    const QString path = save(ShopArchive::fileName("shop-1", kCutoff), archive);
    // Compares the end alone because the path starts with the temporary directory.
    EXPECT_TRUE(path.endsWith("zarvel-archive-shop-1-before-2025-04-01.zip"));
    expectUnzipPasses(path);

    const std::vector<ZipEntry> entries = readZip(archive);
    // Has to be an ASSERT, because the lines below index three entries.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "bills-before-2025-04-01.xlsx");
    EXPECT_EQ(entries[1].name, "zarvel-backup-before-archiving.json");
    EXPECT_EQ(entries[2].name, "READ ME.txt");
    EXPECT_EQ(entries[0].data, book);
    EXPECT_EQ(entries[1].data, backup);
    // The workbook inside is whole too.
    expectUnzipPasses(save("inner.xlsx", entries[0].data));

    const QString readMe = QString::fromUtf8(entries[2].data);
    EXPECT_FALSE(readMe.contains('\r'));
    // The last, empty item of the expected list means the text ends with a newline.
    EXPECT_EQ(readMe.split('\n'),
              (QStringList{"Chaya Kada ☕",
                           "Bills, returns, purchases, khata and expenses from before 2025-04-01, taken off zarvel on "
                           "2026-12-13.",
                           "",
                           "bills-before-2025-04-01.xlsx — every archived record, to read or give your accountant.",
                           "zarvel-backup-before-archiving.json — the whole shop as it was just before. To see these "
                           "bills in zarvel again, restore it on a spare computer: Backup & restore → Restore "
                           "from a file.",
                           "",
                           "GST asks shops to keep their records for about six years. Keep this file safe (Google "
                           "Drive, a pen drive, email to yourself).",
                           ""}));
    // Without a business name the read-me starts with its dates.
    EXPECT_TRUE(ShopArchive::readMe(kCutoff, "", QDate(2026, 12, 13)).startsWith("Bills, returns"));

    // Names are stored as UTF-8, as python's zipfile reads them.
    const ToolRun py = runTool("/usr/bin/python3",
                               {"-c", "import sys, zipfile; print([i.filename for i in zipfile.ZipFile(sys.argv[1]).infolist()])",
                                path});
    // The list is in the order the archive's directory gives, so this checks the order of the
    // entries as well as their names. trimmed() drops the newline that print adds.
    EXPECT_EQ(py.out.trimmed(),
              "['bills-before-2025-04-01.xlsx', 'zarvel-backup-before-archiving.json', 'READ ME.txt']");
}

// ASCII letters, digits, "_" and "-" stay and the other characters here are dropped, dots and
// slashes included: "../../etc/pass wd" becomes "etcpasswd". When nothing is left, as with an
// empty id or "/\:*?", the name uses "shop" instead.
TEST_F(ArchiveFile, FileNamesKeepOnlySafeCharactersOfTheShopId) {
    const struct {
        QString id, name;
    } cases[] = {
        {"shop_42-A", "zarvel-archive-shop_42-A-before-2025-04-01.zip"},
        {"../../etc/pass wd", "zarvel-archive-etcpasswd-before-2025-04-01.zip"},
        {"", "zarvel-archive-shop-before-2025-04-01.zip"},
        {"/\\:*?", "zarvel-archive-shop-before-2025-04-01.zip"},
        {QString::fromUtf8("ചായ7"), "zarvel-archive-7-before-2025-04-01.zip"},
    };
    for (const auto& c : cases) EXPECT_EQ(ShopArchive::fileName(c.id, kCutoff), c.name) << c.id.toStdString();
}

}  // namespace archive_file_tests
