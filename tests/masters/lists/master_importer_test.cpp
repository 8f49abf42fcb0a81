// Importing products, customers and suppliers into a real shop file.
#include "data/db/executor.h"
#include "data/models/parties.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/product_repository.h"
#include "data/repositories/purchase_repository.h"
#include "data/models/record_refused.h"
#include "import_shop.h"
#include "masters/sheet_reader.h"
#include "support/await.h"
#include "support/qt_print.h"
#include "support/sync_support.h"
#include "support/tool_run.h"

#include <QFile>
#include <QFuture>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <limits>

namespace {

using import_shop::activeProducts;
using import_shop::importRows;
using import_shop::product;
using SheetRows = QList<QStringList>;

// The phone goes in as given, without a pass through phoneOf, so callers hand over digits already
// in the stored form.
Customer newCustomer(const QString& name, const QString& phone) {
    Customer c;
    c.name = name;
    c.phone = phone;
    return c;
}

Supplier newSupplier(const QString& name, const QString& phone) {
    Supplier s;
    s.name = name;
    s.phone = phone;
    return s;
}


// Rows in the cases below are read by position under these seven columns and may stop early:
// {"Rice", "890", "40"} has no GST, unit, stock or category cell, which reads the same as empty
// cells there.
const QStringList kImportHeader = {"Name", "Barcode", "Price", "GST %", "Unit", "Stock", "Category"};

// The one active product of that name (case kept); fails the test when there is not exactly one.
Product productNamed(Executor& ex, const QString& name) {
    QList<Product> found;
    for (const Product& p : activeProducts(ex))
        if (p.name == name) found.append(p);
    EXPECT_EQ(found.size(), 1) << name.toStdString();
    // value(0) gives a default Product for an empty list, so after the failed count the caller's
    // checks fail too instead of reading past the end.
    return found.value(0);
}

// Every table an import may write, whole, in row order.
QList<Rows> shopTables(Executor& ex) {
    QList<Rows> out;
    // The order is relied on: sync_ops stands at index 5, where the all-or-nothing test looks for
    // the journal.
    for (const char* table : {"products", "categories", "customers", "credit_entries", "suppliers", "sync_ops"})
        out << ex.query(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(QLatin1String(table)));
    return out;
}

QStringList importOpTypes(Executor& ex) {
    // The types keep the journal's order, so a test can check the sequence of writes as well as
    // their number.
    QStringList out;
    for (const JournalOp& op : journalOps(ex)) out << op.type;
    return out;
}

// The text starts with a space because the number of damaged barcodes goes in front of it.
const QString kDamagedNote =
    " barcodes were cut short by Excel (like 8.90123E+12) and were left out. In Excel, set the barcode column to Text "
    "and save again to keep them.";

}  // namespace

// A minus, brackets or a trailing Cr make a figure negative, and one of them at a time: "(500)" is
// -500 and "1,250.00 Cr" is -1250, but "(-5)" and "-5 Cr" are no numbers. Dr leaves the figure
// positive.
TEST(ImportCells, ParseNumber) {
    // Commas must form proper groups. "1,23,456.50" and "1,234,567" both end in a group of three
    // before the point, while "1,00" and "12,345,67" end in two digits and give none.
    const std::vector<std::pair<QString, std::optional<double>>> cases = {
        {QString::fromUtf8("₹ 1,23,456.50"), 123456.5},
        {"(500)", -500},
        {"1,250.00 Cr", -1250},
        {"1,250.00 cR", -1250},
        {"1,250.00 Dr", 1250},
        {"-7.5", -7.5},
        {"18%", 18},
        {QString::fromUtf8("₹1,200.00"), 1200},
        {"  42  ", 42},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {".", std::nullopt},
        {"1.2.3", std::nullopt},
        {QString(400, u'9'), std::nullopt},  // beyond a double: none, not infinity
        {QString::fromUtf8("١٢٣"), std::nullopt},  // digits of other scripts are not read
        // A currency mark in any case, with or without a space, before or after.
        {"Rs. 50", 50},
        {"Rs.120", 120},
        {"rs 75.5", 75.5},
        {"INR 1,500", 1500},
        {"inr1500", 1500},
        {QString::fromUtf8("₹-50"), -50},
        {QString::fromUtf8("-₹50"), -50},
        {QString::fromUtf8("(₹ 500)"), -500},
        {"250 Rs", 250},
        {"Rs.1,500 Dr", 1500},
        {"Rs.1,500 Cr", -1500},
        // Indian and Western grouping, one point.
        {"12,34,567.25", 1234567.25},
        {"1,234,567", 1234567},
        {".5", 0.5},
        {"5.", 5},
        // Anything else is no number: the row is left out rather than read wrong.
        {"Rs. 5O", std::nullopt},
        {"1e3", std::nullopt},
        {"1e5", std::nullopt},
        {"10-20", std::nullopt},
        {"12abc", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"-inf", std::nullopt},
        {"1,00", std::nullopt},
        {"12,345,67", std::nullopt},
        {"1 500", std::nullopt},
        {"Rs Rs 5", std::nullopt},
        {QString::fromUtf8("Rs 5 ₹"), std::nullopt},
        {"--5", std::nullopt},
        {"(-5)", std::nullopt},
        {"(5", std::nullopt},
        {"-5 Cr", std::nullopt},
        {"5 %%", std::nullopt},
        {"$5", std::nullopt},
    };
    // The comparison is between optionals, so a cell that cannot be read has to be none and not 0;
    // a zero would be written to the shop as a real figure.
    for (const auto& [text, expected] : cases) EXPECT_EQ(MasterImporter::parseNumber(text), expected) << text.toStdString();
}

TEST(ImportCells, PhoneOf) {
    // A leading 91 or 0 goes only when the ten digits after it look like a mobile number.
    // "91-6123456789" loses it, but 912123456789 stays whole because its last ten digits start
    // with 2. Other country codes keep their digits and lose just the plus sign.
    const std::vector<std::pair<QString, QString>> cases = {
        {"+91 98765 43210", "9876543210"}, {"098765 43210", "9876543210"}, {"9876543210", "9876543210"},
        {"91-6123456789", "6123456789"},   {"912123456789", "912123456789"},   // last ten not a mobile
        {"01234567890", "01234567890"},   {"0484 2345678", "04842345678"},    // landlines stay whole
        {"+44 20 7946 0958", "442079460958"}, {"n/a", ""}, {"", ""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(MasterImporter::phoneOf(text), expected) << text.toStdString();
}

TEST(ImportCells, UnitOf) {
    // Case, a count in front, a full stop and plural endings do not matter, so "1 Kg." and "KGS"
    // both give kg. An unknown or empty text gives pc; keeping a product's own unit for an empty
    // cell is therefore not done here but in the import.
    const std::vector<std::pair<QString, QString>> cases = {
        {"1 Kg.", "kg"}, {"KGS", "kg"}, {"gms", "g"},   {"Ltr", "L"},     {"litres", "L"}, {"ML", "ml"},
        {"Packet", "pkt"}, {"ctn", "box"}, {"Dzn", "dozen"}, {"Mtrs", "m"}, {"Nos", "pc"},   {"pcs", "pc"},
        {"", "pc"},     {"123", "pc"},    {"bottle", "pc"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(MasterImporter::unitOf(text), expected) << text.toStdString();
}

TEST(MasterImporterProducts, MatchesAndWritesRowsAsTheShopExpects) {
    struct Case {
        const char* what;
        QList<Product> seed;
        SheetRows rows;  // under kImportHeader unless the first row is a header of its own
        ImportOptions options;
        // Called inside a database call after the import, so one check can look at the shop and at
        // the counts together.
        std::function<void(Executor&, const ImportResult&)> check;
    };
    Product jam = product("Jam");
    // Tracked stock of 7 is the figure an empty stock cell must leave alone.
    jam.trackStock = true;
    jam.stockQty = 7;
    // The same product with a barcode, so that one row can find it by the code and the next by its
    // name.
    Product jamCoded = jam;
    jamCoded.barcode = "444";
    Product kgItem = product("Flour");
    kgItem.unit = "kg";
    const std::vector<Case> cases = {
        {"a repeated barcode and name write one product with the later values",
         {},
         {{"Rice", "890", "40"}, {"RICE", "890", "45"}},
         {},
         [](Executor& ex, const ImportResult& r) {
             // The second row agrees with the first in both barcode and name, so it writes to the
             // product the first one made. The product still counts once, as added.
             ASSERT_EQ(activeProducts(ex).size(), 1);
             EXPECT_EQ(productNamed(ex, "RICE").price, 45);
             EXPECT_EQ(r.added, 1);
             EXPECT_EQ(r.updated, 0);
         }},
        {"a shared barcode matches by name, and a third name makes a new product",
         {product("Tea", "111"), product("Coffee", "111")},
         {{"coffee", "111", "50"}, {"Milk", "111", "30"}},
         {},
         [](Executor& ex, const ImportResult& r) {
             // Two products carry 111, so the code cannot decide and the name does, without regard
             // to case. The match also takes the file's spelling, "coffee".
             EXPECT_EQ(productNamed(ex, "coffee").price, 50);
             EXPECT_EQ(productNamed(ex, "Tea").price, 10);
             // Neither seeded name fits, so the row becomes a third product; a barcode that is
             // already in use does not stop it.
             EXPECT_EQ(productNamed(ex, "Milk").barcode, "111");
             EXPECT_EQ(r.added, 1);
             EXPECT_EQ(r.updated, 1);
         }},
        {"the one carrier of a barcode is used once",
         {product("Soap", "222")},
         {{"Soap Big", "222", "11"}, {"Soap Small", "222", "12"}},
         {},
         [](Executor& ex, const ImportResult& r) {
             // Listed by id, so index 0 is the seeded product. The first row took it by its
             // barcode and renamed it; the second has the same barcode under another name, finds
             // it already taken and adds a product.
             const QList<Product> all = activeProducts(ex);
             ASSERT_EQ(all.size(), 2);
             EXPECT_EQ(all[0].name, "Soap Big");
             EXPECT_EQ(all[0].price, 11);
             EXPECT_EQ(all[1].name, "Soap Small");
             EXPECT_EQ(all[1].barcode, "222");
             EXPECT_EQ(r.added, 1);
             EXPECT_EQ(r.updated, 1);
         }},
        {"a barcode damaged by Excel is dropped and the row matched by name",
         {product("Salt", "8901234567890"), product("Sugar")},
         {{"salt", "8.90123E+12", "20"}, {"Sugar", "8901234567891.00", "30"}},
         {},
         [](Executor& ex, const ImportResult& r) {
             const QList<Product> all = activeProducts(ex);
             ASSERT_EQ(all.size(), 2);
             EXPECT_EQ(all[0].name, "salt");
             // The damaged code was dropped before the write, so the stored barcode is still the
             // full one while the price came from the file.
             EXPECT_EQ(all[0].barcode, "8901234567890");
             EXPECT_EQ(all[0].price, 20);
             // A barcode that finds no product: matched by the name, taking the file's barcode.
             EXPECT_EQ(all[1].name, "Sugar");
             // A trailing ".00" is removed and the digits are whole, so this code is usable.
             EXPECT_EQ(all[1].barcode, "8901234567891");
             EXPECT_EQ(all[1].price, 30);
             EXPECT_EQ(r.added, 0);
             EXPECT_EQ(r.updated, 2);
             // The count is 1: the barcode in scientific notation was lost, the one ending in
             // ".00" was not.
             EXPECT_EQ(r.notes, QStringList{"1" + kDamagedNote});
         }},
        {"a name shared by two products makes a new one",
         {product("Oil"), product("OIL")},
         {{"oil", "", "99"}},
         {},
         [](Executor& ex, const ImportResult& r) {
             // Two products answer to the name when case is ignored, and guessing between them
             // could overwrite the wrong one, so both stay and a third is made.
             EXPECT_EQ(activeProducts(ex).size(), 3);
             EXPECT_EQ(productNamed(ex, "oil").price, 99);
             EXPECT_EQ(r.added, 1);
         }},
        {"a barcode row then a name row write the product twice, the later winning",
         {product("Dal", "333")},
         {{"Dal", "333", "11"}, {"Dal", "", "12"}},
         {},
         [](Executor& ex, const ImportResult& r) {
             ASSERT_EQ(activeProducts(ex).size(), 1);
             EXPECT_EQ(productNamed(ex, "Dal").price, 12);
             EXPECT_EQ(r.added, 0);
             // Existing products are counted by row written, so one product matched by two rows
             // gives 2.
             EXPECT_EQ(r.updated, 2);
         }},
        {"GST as a fraction, a number or a percentage; unusual rates noted",
         {},
         {{"A", "", "10", "0.05"}, {"B", "", "10", "5"}, {"C", "", "10", "5%"}, {"D", "", "10", "12"},
          {"E", "", "10", "12.5"}, {"F", "", "10", "0"}, {"G", "", "10", "18"}, {"H", "", "10", "12 %"}},
         {},
         [](Executor& ex, const ImportResult& r) {
             QList<std::optional<double>> rates;
             // Products come in the order of their ids, which here is the order of the rows A to
             // H, so the expected rates line up with the cells.
             for (const Product& p : activeProducts(ex)) rates << p.gstRate;
             // A 0 is the shop's default, as lists have always meant it.
             EXPECT_EQ(rates, (QList<std::optional<double>>{5, 5, 5, 12, 12.5, std::nullopt, 18, 12}));
             // Each unusual rate is named once though two rows carry 12%, and 12.5 is written with
             // two decimals. 5 and 18 are slabs and stay out of the note.
             EXPECT_EQ(r.notes, QStringList{"Some products came with GST 12%, 12.50%, which is not a slab since GST 2.0 "
                                            "(0, 5, 18, 40%). They keep it until you change it — check with your "
                                            "accountant."});
         }},
        {"GST words: None and its spellings are no GST, Default and 0 the shop's default, an empty cell keeps the rate",
         [] {
             // An unset rate means the shop's default and a stored 0 means no GST. Curd and Jam
             // start at 0 so that "0" and "Default" show as a change from 0 to unset.
             Product milk = product("Milk"), curd = product("Curd"), ghee = product("Ghee"), jam = product("Jam");
             milk.gstRate = 5;
             curd.gstRate = 0;
             ghee.gstRate = 18;
             jam.gstRate = 0;
             return QList<Product>{milk, curd, ghee, jam};
         }(),
         {{"Milk", "", "", "None"}, {"Curd", "", "", "0"}, {"Ghee", "", "", ""}, {"Jam", "", "", "Default"},
          {"Salt", "", "10", "No GST (0%)"}, {"Rice", "", "10", "exempt"}, {"Dal", "", "10", "NIL"},
          {"Oil", "", "10", ""}, {"Soap", "", "10", "Shop default (5%)"}, {"Tea", "", "10", "none?"}},
         {},
         [](Executor& ex, const ImportResult& r) {
             QList<std::optional<double>> rates;
             for (const Product& p : activeProducts(ex)) rates << p.gstRate;
             // In row order: Milk goes from 5 to 0, Curd to unset, Ghee keeps 18 and Jam goes to
             // unset. Of the new products Salt, Rice and Dal get 0, Oil and Soap stay unset, and
             // "none?" on Tea still reads as None.
             EXPECT_EQ(rates, (QList<std::optional<double>>{0, std::nullopt, 18, std::nullopt, 0, 0, 0, std::nullopt,
                                                            std::nullopt, 0}));
             // A rate of 0 is a slab, and each product here has a price, so neither kind of note
             // is due.
             EXPECT_TRUE(r.notes.isEmpty()) << r.notes.join(u'|').toStdString();
         }},
        {"stock from the file: an empty cell keeps it, 0 sets and tracks it",
         {jam, product("Ghee")},
         {{"Jam", "", "", "", "", ""}, {"Ghee", "", "", "", "", "0"}, {"Honey", "", "5", "", "", "15"}},
         {true, true, false},
         [](Executor& ex, const ImportResult&) {
             EXPECT_EQ(productNamed(ex, "Jam").stockQty, 7);
             EXPECT_TRUE(productNamed(ex, "Jam").trackStock);
             EXPECT_EQ(productNamed(ex, "Ghee").stockQty.value_or(0), 0);  // none stored reads as 0
             // A 0 in the file is a real figure and turns tracking on for a product that had none,
             // where an empty cell would leave it untracked.
             EXPECT_TRUE(productNamed(ex, "Ghee").trackStock);
             EXPECT_EQ(productNamed(ex, "Honey").stockQty, 15);
         }},
        {"stock set twice in one run ends at the later figure",
         {jamCoded},
         {{"Jam", "444", "", "", "", "20"}, {"Jam", "", "", "", "", "3"}},
         {true, true, false},
         [](Executor& ex, const ImportResult& r) {
             // Stock is set, not added to: 7 becomes 20 through the barcode row and then 3 through
             // the name row, not 23.
             EXPECT_EQ(productNamed(ex, "Jam").stockQty, 3);
             EXPECT_EQ(r.updated, 2);
         }},
        {"with update off a match is left, but its category is still made",
         {product("Sugar", {}, 40)},
         {{"Sugar", "", "50", "", "", "", "Sweet"}, {"Candy", "", "5", "", "", "", "SWEET"}},
         {false, false, false},
         [](Executor& ex, const ImportResult& r) {
             EXPECT_EQ(productNamed(ex, "Sugar").price, 40);
             // The row made its category but did not attach it, since the matched product was to
             // be left as it was.
             EXPECT_EQ(productNamed(ex, "Sugar").categoryId, std::nullopt);
             const QList<Category> cats = ProductRepository::categories(ex);
             // "SWEET" on the later row finds the category made from "Sweet", so there is one,
             // under the first spelling.
             ASSERT_EQ(cats.size(), 1);
             EXPECT_EQ(cats[0].name, "Sweet");
             EXPECT_EQ(productNamed(ex, "Candy").categoryId, cats[0].id);
             EXPECT_EQ(r.left, 1);
             EXPECT_EQ(r.added, 1);
         }},
        {"units are read loosely and an empty cell keeps the product's",
         {kgItem},
         {{"Flour", "", "30", "", ""}, {"Eggs", "", "6", "", "Nos"}, {"Atta", "", "40", "", "1 Kg."}},
         {},
         [](Executor& ex, const ImportResult&) {
             // An empty unit cell does not go through unitOf, which would have turned kg into pc.
             EXPECT_EQ(productNamed(ex, "Flour").unit, "kg");
             EXPECT_EQ(productNamed(ex, "Eggs").unit, "pc");
             EXPECT_EQ(productNamed(ex, "Atta").unit, "kg");
         }},
        {"rows without a name are skipped by their sheet row; unpriced products noted",
         {},
         {{"Price list of my shop"}, kImportHeader, {"", "123", "4"}, {"Free", "", ""}, {"Paid", "", "1"}},
         {},
         [](Executor& ex, const ImportResult& r) {
             EXPECT_EQ(activeProducts(ex).size(), 2);
             // The number is the row's place in the sheet and not among the data rows: the title
             // is row 1 and the header row 2.
             EXPECT_EQ(r.skipped, QStringList{"Row 3: no name"});
             EXPECT_EQ(r.notes, QStringList{"1 product has no selling price yet — Products shows \"Set prices\" to fill "
                                            "them in."});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempShop shop;
        // Seeding comes before the import in a call of its own, so the importer meets products
        // that are already stored.
        if (!c.seed.isEmpty()) shop.sync([&](Executor& ex) { import_shop::seedProducts(ex, c.seed); });
        SheetRows rows = c.rows;
        // A case with a title above its own header has kImportHeader on its second row and is used
        // as it is; the others get the header put on top. The size is tested first because some
        // cases have a single row.
        if (rows.size() < 2 || rows[1] != kImportHeader) rows.prepend(kImportHeader);
        const ImportResult result = importRows(shop, MasterKind::products, rows, c.options);
        shop.sync([&](Executor& ex) { c.check(ex, result); });
    }
}

TEST(MasterImporterChecks, RowsTheChecksRefuseAreLeftOutWithTheirSentenceBeforeAnyWrite) {
    // Thirty nines still parse as a finite number, so this trips the bounds and not parseNumber,
    // unlike the 400 nines above.
    const QString huge(30, u'9');
    // The overlong texts are 1001 characters for a name, phone or GSTIN and 10,001 for an address,
    // one to a row, so each row is refused for one reason.
    const SheetRows partyTexts{{"Name", "Phone", "GSTIN", "Address"},
                               {"Anu", "9876543210", "32ABCDE1234F1Z5", "Kochi"},
                               {QString(1001, u'a'), "", "", ""},
                               {"Babu", QString(1001, u'9'), "", ""},
                               {"Chandran", "", QString(1001, u'A'), ""},
                               {"Devi", "", "", QString(10'001, u'a')}};
    // The numbers start at 3 because the header is row 1 and the good record is row 2.
    const QStringList textsLeftOut{"Row 3: The name is too long", "Row 4: The phone number is too long",
                                   "Row 5: The GSTIN is too long", "Row 6: The address is too long"};
    struct Case {
        const char* name;
        MasterKind kind;
        ImportOptions options;
        SheetRows rows;
        QStringList leftOut;  // each sentence's start
        int written;
    };
    // A figure counts only when its option takes it. The huge stock refuses Salt with the second
    // option on and is ignored with it off; the huge balance does the same under the third option,
    // which is why the same sheet writes one customer in one case and two in the next.
    const Case cases[] = {
        {"products: no name, a price, a GST rate and a stock past the bounds",
         MasterKind::products,
         {true, true, false},
         {{"Name", "Price", "GST %", "Stock", "Category"},
          {"Tea", "10", "5", "3", "Drinks"},
          {"", "10", "", "", ""},
          {"Gold", huge, "", "", "Metal"},
          {"Silver", "10", "150", "", ""},
          {"Salt", "10", "", huge, ""}},
         {"Row 3: no name", "Row 4: The price of Gold is too large", "Row 5: The GST rate", "Row 6: The stock of Salt"},
         1},
        {"products: a stock past the bound counts only when stock is taken",
         MasterKind::products,
         {true, false, false},
         {{"Name", "Stock"}, {"Salt", huge}},
         {},
         1},
        {"customers: an opening balance past the bound, only with opening balances on",
         MasterKind::customers,
         {true, false, true},
         {{"Name", "Balance due"}, {"Anu", "100"}, {"Babu", huge}, {"", "5"}},
         {"Row 3: ", "Row 4: no name"},
         1},
        {"customers: the same balance without opening balances",
         MasterKind::customers,
         {true, false, false},
         {{"Name", "Balance due"}, {"Anu", "100"}, {"Babu", huge}},
         {},
         2},
        {"customers: a name, phone, GSTIN or address longer than a record takes",
         MasterKind::customers,
         {},
         partyTexts,
         textsLeftOut,
         1},
        {"suppliers: the same texts", MasterKind::suppliers, {}, partyTexts, textsLeftOut, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempShop shop;
        const ImportPlan plan = ImportPlan::guess(c.kind, c.rows);
        // check() gets the plan and the options and no database, so its sentences depend on the
        // file alone and are known before the import starts.
        const ImportCheck checked = MasterImporter::check(plan, c.options);
        // These two stop the case on a mismatch, because the loop below indexes leftOut by the
        // expected size.
        ASSERT_EQ(checked.leftOut.size(), c.leftOut.size()) << checked.leftOut.join(" | ").toStdString();
        ASSERT_EQ(checked.rows.size(), c.leftOut.size());
        for (int i = 0; i < c.leftOut.size(); ++i)
            EXPECT_TRUE(checked.leftOut[i].startsWith(c.leftOut[i])) << checked.leftOut[i].toStdString();
        const ImportResult r = importRows(shop, c.kind, c.rows, c.options);
        // The import must skip the same rows for the same stated reasons that the check gave, or
        // the user would have agreed to something else.
        EXPECT_EQ(r.skipped, checked.leftOut);
        EXPECT_EQ(r.added, c.written);
        shop.sync([&](Executor& ex) {
            const QString table = c.kind == MasterKind::products    ? "products"
                                  : c.kind == MasterKind::customers ? "customers"
                                                                    : "suppliers";
            EXPECT_EQ(ex.scalar("SELECT count(*) FROM " + table).toInt(), c.written);
            if (c.kind == MasterKind::products) {
                // A left-out row's category is still made, as for a row left alone.
                EXPECT_EQ(ProductRepository::categories(ex).size(), plan.column(u"category") ? 2 : 0);
            }
        });
    }
}

TEST(MasterImporterChecks, AFigureCellThatIsNoNumberOrBelowZeroLeavesItsRowOut) {
    struct Case {
        const char* what;
        MasterKind kind;
        ImportOptions options;
        QStringList header;
        QStringList row;
        std::optional<QString> leftOut;  // the whole sentence; none: the row is written
    };
    // The sentence quotes the cell as it was typed, so "(40)" is shown in its brackets although it
    // reads as -40. A balance is the one figure that may be below zero, since that is an advance.
    // A stock or balance whose option is off is not judged at all, and its row is written.
    const Case cases[] = {
        {"a price with a letter O", MasterKind::products, {}, {"Name", "Price"}, {"Tea", "Rs. 5O"},
         "Row 2: the price \"Rs. 5O\" is not a number"},
        {"a price written as a range", MasterKind::products, {}, {"Name", "Price"}, {"Tea", "10-20"},
         "Row 2: the price \"10-20\" is not a number"},
        {"a price below zero", MasterKind::products, {}, {"Name", "Price"}, {"Tea", "-5"},
         "Row 2: the price \"-5\" is below zero"},
        {"a cost in brackets", MasterKind::products, {}, {"Name", "Cost price"}, {"Tea", "(40)"},
         "Row 2: the cost \"(40)\" is below zero"},
        {"a wholesale price of nan", MasterKind::products, {}, {"Name", "Wholesale price"}, {"Tea", "nan"},
         "Row 2: the wholesale price \"nan\" is not a number"},
        {"a special price of inf", MasterKind::products, {}, {"Name", "Special price"}, {"Tea", "inf"},
         "Row 2: the special price \"inf\" is not a number"},
        {"a GST rate of twelve", MasterKind::products, {}, {"Name", "GST %"}, {"Tea", "twelve"},
         "Row 2: the GST rate \"twelve\" is not a number"},
        {"a GST rate below zero", MasterKind::products, {}, {"Name", "GST %"}, {"Tea", "-5%"},
         "Row 2: the GST rate \"-5%\" is below zero"},
        {"a stock below zero, taken", MasterKind::products, {true, true, false}, {"Name", "Stock"}, {"Tea", "-3"},
         "Row 2: the stock \"-3\" is below zero"},
        {"a stock of letters, not taken", MasterKind::products, {true, false, false}, {"Name", "Stock"},
         {"Tea", "lots"}, std::nullopt},
        {"a balance of letters", MasterKind::customers, {true, false, true}, {"Name", "Balance due"},
         {"Anu", "Rs.1,5OO Dr"}, "Row 2: the balance \"Rs.1,5OO Dr\" is not a number"},
        {"an advance is a balance below zero", MasterKind::customers, {true, false, true}, {"Name", "Balance due"},
         {"Anu", "Rs.1,500 Cr"}, std::nullopt},
        {"a balance of letters without opening balances", MasterKind::customers, {true, false, false},
         {"Name", "Balance due"}, {"Anu", "abc"}, std::nullopt},
        {"figures as other programs write them", MasterKind::products, {true, true, false},
         {"Name", "Price", "Cost price", "GST %", "Stock"}, {"Tea", "Rs.1,500", "INR 1,23,456.50", "18%", "12.5"},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempShop shop;
        // One data row under the header, hence "Row 2" in the sentences.
        const SheetRows rows = {c.header, c.row};
        const ImportResult r = importRows(shop, c.kind, rows, c.options);
        EXPECT_EQ(r.skipped, c.leftOut ? QStringList{*c.leftOut} : QStringList{});
        // The refusal takes the whole row: a bad price does not leave a product without a price
        // behind, as the table count below confirms.
        EXPECT_EQ(r.added, c.leftOut ? 0 : 1);
        shop.sync([&](Executor& ex) {
            const QString table = c.kind == MasterKind::products ? "products" : "customers";
            EXPECT_EQ(ex.scalar("SELECT count(*) FROM " + table).toInt(), c.leftOut ? 0 : 1);
        });
    }

    // The figures read as written; an empty price keeps the price on an update.
    TempShop shop;
    // A fresh shop for two imports in a row: the first adds the product with a price and a cost,
    // the second brings it back with the price cell empty.
    importRows(shop, MasterKind::products, {{"Name", "Price", "Cost price", "GST %"}, {"Tea", "Rs.1,500", "INR 1,23,456.50", "18%"}},
               {});
    shop.sync([&](Executor& ex) {
        const Product tea = productNamed(ex, "Tea");
        EXPECT_EQ(tea.price, 1500);
        EXPECT_EQ(tea.cost, 123456.5);
        EXPECT_EQ(tea.gstRate, 18);
    });
    const ImportResult again =
        importRows(shop, MasterKind::products, {{"Name", "Price", "Cost price"}, {"Tea", "", "Rs 90"}}, {});
    // The new cost alone makes this an update.
    EXPECT_EQ(again.updated, 1);
    shop.sync([&](Executor& ex) {
        const Product tea = productNamed(ex, "Tea");
        // The empty cell left 1500 in place instead of setting the price to 0.
        EXPECT_EQ(tea.price, 1500);
        EXPECT_EQ(tea.cost, 90);
    });
}

// A product row matches by its barcode, else by its name; the preview counts, against the
// shop as it is, exactly what the import then writes.
TEST(MasterImporterProducts, ARowMatchesByBarcodeElseByNameAndThePreviewCountsWhatIsWritten) {
    struct Case {
        const char* what;
        QList<Product> seed;
        SheetRows rows;  // under Name, Barcode, Price
        bool update;
        int added, updated, left;
        // Products left alone show 10 as the price, the default of product().
        QStringList shop;  // every active product after: "name|barcode|price"
    };
    // A row with the barcode of a stored product has first claim on it, even from further down.
    // Where the shop has 111 and the rows bring 890 and then 111 under the same name, the 890 row
    // does not take the product by name: it is added, and the 111 row updates. Without that order
    // the first row would replace 111 and the second would find no code to match.
    const Case cases[] = {
        {"by barcode", {product("Surf Excel 1kg", "890")}, {{"Surf Excel 1kg", "890", "120"}}, true, 0, 1, 0,
         {"Surf Excel 1kg|890|120"}},
        {"by name, with a barcode of its own: the file's barcode replaces the shop's",
         {product("Surf Excel 1kg", "111")}, {{"SURF EXCEL 1KG", "890", "120"}}, true, 0, 1, 0,
         {"SURF EXCEL 1KG|890|120"}},
        {"by name, the shop's product without a barcode", {product("Surf Excel 1kg")}, {{"Surf Excel 1kg", "890", "120"}},
         true, 0, 1, 0, {"Surf Excel 1kg|890|120"}},
        {"by neither", {product("Surf Excel 1kg", "111")}, {{"Tide 1kg", "555", "99"}}, true, 1, 0, 0,
         {"Surf Excel 1kg|111|10", "Tide 1kg|555|99"}},
        // The barcode is what the counter scans: the product carrying it is the one meant.
        {"the name is one product's, the barcode another's: the barcode wins",
         {product("Surf Excel 1kg", "111"), product("Ariel 1kg", "890")}, {{"Surf Excel 1kg", "890", "120"}}, true, 0,
         1, 0, {"Surf Excel 1kg|111|10", "Surf Excel 1kg|890|120"}},
        {"two barcodes under the shop's one name: the first row takes the product, the second adds",
         {product("Surf Excel 1kg")}, {{"Surf Excel 1kg", "890", "120"}, {"Surf Excel 1kg", "891", "125"}}, true, 1, 1, 0,
         {"Surf Excel 1kg|890|120", "Surf Excel 1kg|891|125"}},
        {"two barcodes under one new name: two products", {},
         {{"Surf Excel 1kg", "890", "120"}, {"Surf Excel 1kg", "891", "125"}}, true, 2, 0, 0,
         {"Surf Excel 1kg|890|120", "Surf Excel 1kg|891|125"}},
        {"the shop's barcode on a later row: that row takes the product, the name alone does not",
         {product("Surf Excel 1kg", "111")}, {{"Surf Excel 1kg", "890", "120"}, {"Surf Excel 1kg", "111", "115"}}, true, 1,
         1, 0, {"Surf Excel 1kg|111|115", "Surf Excel 1kg|890|120"}},
        {"with update off a name match is left", {product("Surf Excel 1kg", "111")},
         {{"Surf Excel 1kg", "890", "120"}, {"Tide 1kg", "555", "99"}}, false, 1, 0, 1,
         {"Surf Excel 1kg|111|10", "Tide 1kg|555|99"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempShop shop;
        shop.sync([&](Executor& ex) { import_shop::seedProducts(ex, c.seed); });
        SheetRows rows = c.rows;
        rows.prepend({"Name", "Barcode", "Price"});
        const ImportOptions options{c.update, false, false};
        // Unlike check(), preview() takes an Executor, because the counts depend on which records
        // the shop already holds.
        const ImportCheck preview = shop.sync([&](Executor& ex) {
            return MasterImporter::preview(ex, ImportPlan::guess(MasterKind::products, rows), options);
        });
        EXPECT_EQ(preview.added, c.added);
        EXPECT_EQ(preview.updated, c.updated);
        EXPECT_EQ(preview.left, c.left);
        EXPECT_EQ(shop.sync([](Executor& ex) { return activeProducts(ex).size(); }), c.seed.size());  // nothing written

        // The import gets the same rows and options as the preview, so a difference between the
        // two sets of counts can only come from the way they match.
        const ImportResult r = importRows(shop, MasterKind::products, rows, options);
        EXPECT_EQ(r.added, c.added);
        EXPECT_EQ(r.updated, c.updated);
        EXPECT_EQ(r.left, c.left);
        QStringList after;
        shop.sync([&](Executor& ex) {
            for (const Product& p : activeProducts(ex))
                after << p.name + u'|' + p.barcode.value_or(QString()) + u'|' + QString::number(p.price);
        });
        // The order is by id: updated products keep their place and added ones follow, which also
        // shows that a match did not delete and remake its product.
        EXPECT_EQ(after, c.shop);
    }
}

// A row matched by its name that brings another barcode replaces the one the counter
// scans: the preview lists it (old code and new) before anything is written, and after the
// import the old code finds the product no more. A product gaining its first barcode, or
// matched by its barcode, is not listed.
TEST(MasterImporterProducts, ABarcodeTheFileReplacesIsListedBeforeTheImport) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        // One product for each outcome: a barcode to be replaced, no barcode yet, and a barcode
        // that the file repeats.
        import_shop::seedProducts(ex, {product("Surf Excel 1kg", "111", 110), product("Tide"), product("Ariel", "890")});
    });
    const SheetRows rows = {{"Name", "Barcode", "Price"},
                            {"SURF EXCEL 1KG", "8901030865278", "120"},
                            {"Tide", "555", "50"},
                            {"Ariel", "890", "300"}};
    // The entry holds the sheet row, the name as the shop spells it and not as the file does, the
    // old code and the new.
    const QList<ImportCodeChange> listed{{2, "Surf Excel 1kg", "111", "8901030865278"}};
    const ImportCheck preview = shop.sync([&](Executor& ex) {
        return MasterImporter::preview(ex, ImportPlan::guess(MasterKind::products, rows), ImportOptions{});
    });
    EXPECT_EQ(preview.codeChanges, listed);
    // The preview left the shop alone, so the old code still finds its product.
    EXPECT_EQ(shop.sync([](Executor& ex) { return ProductRepository::byBarcode(ex, "111").has_value(); }), true);

    // Turned off, "Update it from the file" leaves the product and its barcode alone.
    EXPECT_TRUE(shop.sync([&](Executor& ex) {
                        return MasterImporter::preview(ex, ImportPlan::guess(MasterKind::products, rows), {false, false, false});
                    }).codeChanges.isEmpty());

    // The same rows through the real import must list the same change that was announced.
    const ImportResult r = importRows(shop, MasterKind::products, rows, ImportOptions{});
    EXPECT_EQ(r.codeChanges, listed);
    // Each row changes at least a price, so the two products that are not listed still count as
    // updated.
    EXPECT_EQ(std::tuple(r.added, r.updated, r.unchanged), std::tuple(0, 3, 0));
    shop.sync([](Executor& ex) {
        // The old code is not kept as a second way to the product: scanning it finds nothing after
        // the import.
        EXPECT_EQ(ProductRepository::byBarcode(ex, "111"), std::nullopt);
        const std::optional<Product> surf = ProductRepository::byBarcode(ex, "8901030865278");
        ASSERT_TRUE(surf.has_value());
        EXPECT_EQ(surf->name, "SURF EXCEL 1KG");
        EXPECT_EQ(surf->price, 120);
    });
}

// Each kind with a row to add, one to update and rows that already hold what they say (read
// as the import reads them: money marks, GST "Default", "None" and fractions, unit
// spellings, phones with a country code, an empty cell keeping the record's value). The
// preview counts what the import does; only added and updated records are journaled; a
// name match with another barcode or phone is listed; the same file again is all unchanged
// and writes nothing at all.
TEST(MasterImporterAllKinds, RowsThatChangeNothingAreUnchangedAndWriteNothing) {
    struct Case {
        const char* what;
        MasterKind kind;
        std::function<void(Executor&)> seed;
        SheetRows rows;
        ImportOptions options;
        int added, updated, unchanged;
        QList<ImportCodeChange> codeChanges;
        // The journal's operation type for one write of this kind of record; counting it gives the
        // number of records written.
        const char* putOp;
    };
    const Case cases[] = {
        {"products", MasterKind::products,
         [](Executor& ex) {
             // Rice holds 18%, kg and 1006, which the file gives as "0.18", "Kgs" and an empty
             // cell, so it is unchanged; Salt and Tea agree in the same way. Soap is found by its
             // name, differs in spelling and barcode and is the one update, on sheet row 5. Dal is
             // new.
             Product rice = product("Rice", "8901", 50), salt = product("Salt", "8902", 20), tea = product("Tea", {}, 8),
                     soap = product("Soap", "111", 30);
             rice.gstRate = 18;
             rice.unit = "kg";
             rice.hsn = "1006";
             tea.gstRate = 0;
             tea.trackStock = true;
             tea.stockQty = 5;
             import_shop::seedProducts(ex, {rice, salt, tea, soap});
         },
         {{"Name", "Barcode", "Price", "GST %", "Unit", "Stock", "HSN"},
          {"Rice", "8901", "₹ 50.00", "0.18", "Kgs", "", ""},
          {"Salt", "8902", "Rs.20", "Default", "", "", ""},
          {"Tea", "", "8", "None", "Nos", "5", ""},
          {"SOAP", "222", "30", "", "", "", ""},
          {"Dal", "8903", "90", "5", "kg", "10", "0713"}},
         {true, true, false},
         1, 1, 3,
         {{5, "Soap", "111", "222"}},
         "prod.put"},
        {"customers", MasterKind::customers,
         [](Executor& ex) {
             // The first customer's phone differs just by its country code, and the 500 beside it
             // is not added to someone already stored, so she is unchanged. The second gains a
             // first phone, an update that is not listed. The third changes name spelling and
             // phone, which is listed, while the GSTIN with a space and small letters reads as the
             // stored one.
             Customer anu = newCustomer("Anu", "9876543210"), chitra = newCustomer("Chitra", "9000000001");
             anu.address = "Kochi";
             chitra.gstin = "32ABCDE1234F1Z5";
             CustomerRepository::save(ex, anu);
             CustomerRepository::save(ex, newCustomer("Babu", ""));
             CustomerRepository::save(ex, chitra);
         },
         {{"Name", "Phone", "Address", "GSTIN", "Balance due"},
          {"Anu", "+91 98765 43210", "", "", "500"},
          {"Babu", "9111111111", "", "", ""},
          {"chitra", "9000000002", "", "32 abcde1234f1z5", ""},
          {"Devi", "", "Aluva", "", "250"}},
         {true, false, true},
         1, 2, 1,
         {{4, "Chitra", "9000000001", "9000000002"}},
         "cust.put"},
        {"suppliers", MasterKind::suppliers,
         [](Executor& ex) {
             // The landline is the same once its space is dropped, and the empty address keeps the
             // stored one, so the first supplier is unchanged. The second is matched by name and
             // brings another phone and an address.
             Supplier kpm = newSupplier("KPM", "04842345678");
             kpm.address = "Kochi";
             PurchaseRepository::saveSupplier(ex, kpm);
             PurchaseRepository::saveSupplier(ex, newSupplier("Vega", "9876543210"));
         },
         {{"Name", "Phone", "GSTIN", "Address"},
          {"KPM", "0484 2345678", "", ""},
          {"Vega", "9123456780", "", "Aluva"},
          {"Nila", "", "", ""}},
         {},
         1, 1, 1,
         {{3, "Vega", "9876543210", "9123456780"}},
         "sup.put"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempShop shop;
        shop.sync([&](Executor& ex) {
            c.seed(ex);
            // The seed is saved before this, so its own writes are not among the operations
            // counted below.
            startSync(ex);
        });
        // One plan serves both previews: what changes between them is the shop, not the reading of
        // the file.
        const ImportPlan plan = ImportPlan::guess(c.kind, c.rows);
        const auto puts = [&] {
            return shop.sync([&](Executor& ex) { return int(importOpTypes(ex).count(QString::fromLatin1(c.putOp))); });
        };
        const ImportCheck preview = shop.sync([&](Executor& ex) { return MasterImporter::preview(ex, plan, c.options); });
        EXPECT_EQ(std::tuple(preview.added, preview.updated, preview.unchanged), std::tuple(c.added, c.updated, c.unchanged));
        EXPECT_EQ(preview.codeChanges, c.codeChanges);

        const ImportResult first = importRows(shop, c.kind, c.rows, c.options);
        EXPECT_EQ(std::tuple(first.added, first.updated, first.unchanged), std::tuple(c.added, c.updated, c.unchanged));
        EXPECT_EQ(first.codeChanges, c.codeChanges);
        // One operation for each record added or updated. The khata entry of the new customer has
        // a type of its own and is not counted here.
        EXPECT_EQ(puts(), c.added + c.updated);

        const int rowCount = int(c.rows.size()) - 1;
        // Taken after the first import, journal included, as the state the second run must leave
        // untouched.
        const QList<Rows> before = shop.sync([](Executor& ex) { return shopTables(ex); });
        // The record that was added a moment ago now matches its own row, so the count of
        // unchanged rows grows to the whole file.
        const ImportCheck again = shop.sync([&](Executor& ex) { return MasterImporter::preview(ex, plan, c.options); });
        EXPECT_EQ(std::tuple(again.added, again.updated, again.unchanged), std::tuple(0, 0, rowCount));
        const ImportResult second = importRows(shop, c.kind, c.rows, c.options);
        // The new customer's 250 is not added again either: by now the customer is one the shop
        // already had.
        EXPECT_EQ(std::tuple(second.added, second.updated, second.unchanged), std::tuple(0, 0, rowCount));
        // The replaced codes and phones are stored by now, so the same cells replace nothing.
        EXPECT_TRUE(second.codeChanges.isEmpty());
        EXPECT_EQ(shop.sync([](Executor& ex) { return shopTables(ex); }), before);  // update times and the journal too
    }
}

// The preview of customers counts as the import does: a name on two rows, the later with a
// phone the earlier had not, is two customers.
TEST(MasterImporterParties, ThePreviewCountsWhatTheImportWrites) {
    TempShop shop;
    shop.sync([](Executor& ex) { CustomerRepository::save(ex, newCustomer("Anu", "9876543210")); });
    // The first row finds the stored customer by phone although the name differs, which is the one
    // update. The other two rows share a name but not a phone, and they are the two added.
    const SheetRows rows = {{"Name", "Phone"}, {"Anu K", "+91 98765 43210"}, {"Binu", ""}, {"binu", "9000000001"}};
    const ImportCheck preview = shop.sync([&](Executor& ex) {
        return MasterImporter::preview(ex, ImportPlan::guess(MasterKind::customers, rows), ImportOptions{});
    });
    // Still the one seeded customer: the preview worked out its counts without writing.
    EXPECT_EQ(shop.sync([](Executor& ex) { return ex.scalar("SELECT COUNT(*) FROM customers").toInt(); }), 1);
    const ImportResult r = importRows(shop, MasterKind::customers, rows, ImportOptions{});
    EXPECT_EQ(std::tuple(preview.added, preview.updated, preview.left), std::tuple(2, 1, 0));
    EXPECT_EQ(std::tuple(r.added, r.updated, r.left), std::tuple(2, 1, 0));
}

// A GST cell with "%" is the rate as written; a bare fraction (what a percent-formatted
// cell holds) is per cent. The note of unusual rates says which cell a fraction came from.
TEST(MasterImporterProducts, AGstCellSaysTheRateItIsWritten) {
    struct Cell {
        const char* cell;
        std::optional<double> rate;  // none: the shop's default
    };
    // "0.25%" stays 0.25, but 0.25 without the sign is read as 25 per cent; in the same way 0.18
    // gives 18 while a plain 18 stays 18. "None" is a rate of 0, and "0" leaves the rate unset.
    const Cell cells[] = {{"0.25%", 0.25}, {"0.25", 25},   {"3%", 3},  {"0.18", 18},     {"18", 18},
                          {"None", 0},     {"0", std::nullopt}, {"0.1 %", 0.1}, {"0.5%", 0.5}, {"12.5%", 12.5}};
    SheetRows rows{{"Name", "GST %"}};
    // The cell is part of the name, so the names differ and no row is matched to the product of an
    // earlier one.
    for (const Cell& c : cells) rows.append({QStringLiteral("Item ") + c.cell, c.cell});
    TempShop shop;
    const ImportResult r = importRows(shop, MasterKind::products, rows, ImportOptions{});
    shop.sync([&](Executor& ex) {
        const QList<Product> all = activeProducts(ex);
        // Stops here on a wrong count, because the loop indexes the products by the cells'
        // positions.
        ASSERT_EQ(all.size(), std::size(cells));
        for (size_t i = 0; i < std::size(cells); ++i) EXPECT_EQ(all[i].gstRate, cells[i].rate) << cells[i].cell;
    });
    // The note at index 0 is the one about products without a selling price, which none of these
    // rows has. The rates run upwards, whole ones without decimals, and "written" marks the 25
    // that came from a bare fraction.
    EXPECT_EQ(r.notes.value(1), QString("Some products came with GST 0.10%, 0.25%, 0.50%, 3%, 12.50%, 25% (written \"0.25\"), "
                                   "which is not a slab since GST 2.0 (0, 5, 18, 40%). They keep it until you change it "
                                   "— check with your accountant."));

    // A workbook made by openpyxl: text cells, and numbers plain or formatted as per cent.
    QTemporaryDir dir;
    // The folder is removed with its contents when dir goes out of scope, so the workbook has to
    // be read within this test.
    const QString path = dir.filePath("rates.xlsx");
    // The "-" makes Python read the script from its standard input, and the path then arrives as
    // sys.argv[1]. The machine needs Python at this path with openpyxl installed.
    const ToolRun made = runTool("/usr/bin/python3", {"-", path}, R"(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Items"
ws.append(["Name", "GST %"])
for name, value, fmt in [("Gold", "0.25%", None), ("Tea", 0.05, "0%"), ("Stone", 0.0025, "0.00%"),
                         ("Rice", 18, None), ("Milk", "None", None), ("Silver", 3, None), ("Salt", 0, None)]:
    ws.append([name, value])
    if fmt: ws.cell(row=ws.max_row, column=2).number_format = fmt
wb.save(sys.argv[1])
)");
    // Without a workbook the rest means nothing, so the test stops here and shows what Python
    // reported.
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const SheetData sheet = SheetReader::read(file.readAll(), "rates.xlsx");
    // A second shop, so that these products are not mixed with the ones imported above.
    TempShop book;
    importRows(book, MasterKind::products, sheet.rows, ImportOptions{});
    book.sync([](Executor& ex) {
        QStringList rates;
        for (const Product& p : activeProducts(ex))
            rates << p.name + u'=' + (p.gstRate ? QString::number(*p.gstRate) : QStringLiteral("default"));
        // The cells formatted as per cent hold 0.05 and 0.0025 and must come out as 5 and 0.25,
        // the same as the text "0.25%". Plain numbers 18 and 3 stay as they are, and a number 0 is
        // the default just as the text "0" is.
        EXPECT_EQ(rates, (QStringList{"Gold=0.25", "Tea=5", "Stone=0.25", "Rice=18", "Milk=0", "Silver=3", "Salt=default"}));
    });
}

TEST(MasterImporterProducts, ProgressAfterEachBatch) {
    TempShop shop;
    // The header does not count towards the total, so the progress runs to 1000 and not to 1001.
    SheetRows rows = {{"Name", "Price"}};
    for (int i = 0; i < 1000; ++i) rows.append({QStringLiteral("Item %1").arg(i), "5"});
    QList<std::pair<int, int>> calls;
    const ImportResult r =
        importRows(shop, MasterKind::products, rows, {}, [&](int done, int total) { calls.append({done, total}); });
    // Products are reported after each batch of 400 rows; the last batch has the remaining 200 and
    // still reports, so the final call has done equal to total.
    EXPECT_EQ(calls, (QList<std::pair<int, int>>{{400, 1000}, {800, 1000}, {1000, 1000}}));
    EXPECT_EQ(r.added, 1000);
}

TEST(MasterImporterParties, CustomersMatchByPhoneThenNameAndOpenTheirKhata) {
    TempShop shop;
    qint64 anu = 0, babu = 0;
    shop.sync([&](Executor& ex) {
        Customer a = newCustomer("Anu", "9876543210");
        a.address = "Kochi";
        // Notes and the price list have no column in the file. They are set here to show that an
        // update keeps what it does not know about.
        a.notes = "pays late";
        a.priceList = PriceList::wholesale;
        anu = CustomerRepository::save(ex, a);
        babu = CustomerRepository::save(ex, newCustomer("Babu", ""));
        startSync(ex);
    });
    // The first two rows reach one stored customer through two ways of writing her phone, and the
    // next is found by name. Then come a new name given twice, three ways to write an advance of
    // 500, a balance too small to count and a row without a name.
    const SheetRows rows = {
        {"Name", "Phone", "Address", "GSTIN", "Balance due"},
        {"Anu K", "+91 98765 43210", "", " 32abcde1234f1z5 ", "900"},
        {"anu k", "098765 43210", "Aluva", "", ""},
        {"Babu", "9123456780", "", "", ""},
        {"Chitra", "", "", "", "2000"},
        {"chitra", "", "", "", "2000"},
        {"Devi", "", "", "", "(500)"},
        {"Esha", "", "", "", "-500"},
        {"Faru", "", "", "", "500 Cr"},
        {"Gita", "", "", "", "0.004"},
        {"", "9999999999", "", "", "5"},
    };
    const ImportResult r = importRows(shop, MasterKind::customers, rows, {true, false, true});
    // Five new names; the one that appears on two rows in different case is a single customer.
    EXPECT_EQ(r.added, 5);
    // Customers are counted by record, so two rows for one customer give one, where a stored
    // product matched by two rows counts twice.
    EXPECT_EQ(r.updated, 2);  // Anu on two rows, and Babu
    EXPECT_EQ(r.skipped, QStringList{"Row 11: no name"});
    // The total is net: 2000 of credit less three advances of 500 leaves 500. The 2000 on the
    // repeated row, the 900 of the stored customer and the 0.004 are not in it.
    EXPECT_EQ(r.notes, (QStringList{"Opening balances of ₹500.00 in all went into the new customers' khata.",
                                    "1 customer was already in zarvel: they keep their own khata, and the balance in "
                                    "the file was not added again.",
                                    "1 new customer is on more than one row with a balance: their khata starts with the "
                                    "first, and the later ones were not added."}));
    shop.sync([&](Executor& ex) {
        const Customer a = *CustomerRepository::byId(ex, anu);
        // The later row wins where it has a value, here the name and the address. Its empty GSTIN
        // cell does not wipe the one the row before it wrote.
        EXPECT_EQ(a.name, "anu k");
        EXPECT_EQ(a.phone, "9876543210");
        EXPECT_EQ(a.address, "Aluva");
        EXPECT_EQ(a.gstin, "32ABCDE1234F1Z5");
        EXPECT_EQ(a.notes, "pays late");
        EXPECT_EQ(a.priceList, PriceList::wholesale);
        // The stored customer's 900 stayed out, so the ledger is empty as it was before the
        // import.
        EXPECT_TRUE(CustomerRepository::ledger(ex, anu).isEmpty());
        EXPECT_EQ(CustomerRepository::byId(ex, babu)->phone, "9123456780");

        QHash<QString, QList<CreditEntry>> ledgers;
        for (const CustomerWithBalance& c : CustomerRepository::list(ex))
            ledgers.insert(c.customer.name, CustomerRepository::ledger(ex, *c.customer.id));
        // The two stored customers and the five new ones.
        EXPECT_EQ(ledgers.size(), 7);
        // The key is the later row's spelling, yet there is one entry: the repeated 2000 was not
        // added to it.
        ASSERT_EQ(ledgers["chitra"].size(), 1);
        EXPECT_EQ(ledgers["chitra"][0].type, "credit");
        EXPECT_EQ(ledgers["chitra"][0].amount, 2000);
        EXPECT_EQ(ledgers["chitra"][0].note, "Opening balance");
        // "(500)", "-500" and "500 Cr" all read as -500. The entry is a payment with a positive
        // amount, so the direction is in the type and not in the sign.
        for (const QString name : {"Devi", "Esha", "Faru"}) {
            ASSERT_EQ(ledgers[name].size(), 1) << name.toStdString();
            EXPECT_EQ(ledgers[name][0].type, "payment");
            EXPECT_EQ(ledgers[name][0].amount, 500);
            EXPECT_EQ(ledgers[name][0].note, "Advance (opening balance)");
            EXPECT_EQ(ledgers[name][0].saleId, std::nullopt);
        }
        // 0.004 is nothing at two decimals, so no entry is made for it, although the customer is
        // added.
        EXPECT_TRUE(ledgers["Gita"].isEmpty());

        // One journal operation per write: each customer row, each khata entry.
        EXPECT_EQ(importOpTypes(ex), (QStringList{"cust.put", "cust.put", "cust.put", "cust.put", "credit.add", "cust.put",
                                            "cust.put", "credit.add", "cust.put", "credit.add", "cust.put", "credit.add",
                                            "cust.put"}));
    });
}

TEST(MasterImporterParties, SuppliersMatchLikeCustomersWithoutKhata) {
    TempShop shop;
    qint64 kpm = 0;
    shop.sync([&](Executor& ex) {
        Supplier k = newSupplier("KPM Traders", "04842345678");
        k.address = "Kochi";
        // The file has no column for notes, so they must come through the update as they are.
        k.notes = "net 30";
        kpm = PurchaseRepository::saveSupplier(ex, k);
        PurchaseRepository::saveSupplier(ex, newSupplier("Vega", "9876543210"));
    });
    // The first row has no phone and is found by name without regard to case; the second is found
    // by its phone under a changed name; the third is new.
    const SheetRows rows = {
        {"Supplier name", "Mobile", "GSTIN", "Address", "You owe"},
        {"kpm traders", "", "32 aaaaa 1111a1z5", "", "500"},
        {"Vega Foods", "+91 98765 43210", "", "Aluva", ""},
        {"Nila", "", "", "", ""},
    };
    // With updating off the two matches are left and the new supplier is still added.
    ImportResult r = importRows(shop, MasterKind::suppliers, rows, {false, false, true});
    EXPECT_EQ(r.left, 2);
    EXPECT_EQ(r.added, 1);
    // The default options do update, so the same rows now change the two suppliers that were left.
    r = importRows(shop, MasterKind::suppliers, rows, {});
    EXPECT_EQ(r.updated, 2);
    EXPECT_EQ(r.unchanged, 1);  // Nila, as the first run added her
    EXPECT_EQ(r.added, 0);
    // The file has 500 under "You owe", but an import takes no supplier balance and so has nothing
    // to say about one.
    EXPECT_TRUE(r.notes.isEmpty());
    shop.sync([&](Executor& ex) {
        const Supplier s = *PurchaseRepository::supplier(ex, kpm);
        EXPECT_EQ(s.name, "kpm traders");
        // The phone cell was empty, so the stored number stays, as the address does.
        EXPECT_EQ(s.phone, "04842345678");
        // Spaces are removed and letters made capital before the GSTIN is stored.
        EXPECT_EQ(s.gstin, "32AAAAA1111A1Z5");
        EXPECT_EQ(s.address, "Kochi");
        EXPECT_EQ(s.notes, "net 30");
        QStringList names;
        for (const SupplierWithBalance& x : PurchaseRepository::suppliers(ex)) names << x.supplier.name;
        // None of the three is owed anything, and they come in name order with case ignored.
        EXPECT_EQ(names, (QStringList{"kpm traders", "Nila", "Vega Foods"}));
    });
}

// Rows of one name are one customer or supplier only when they agree: the later row has the
// same phone or none. Otherwise each is a person of their own, with their own dues, and only
// records the shop had before are "already in zarvel". The preview counts what the import
// does. Customers and suppliers from one table (suppliers have no khata).
TEST(MasterImporterParties, RowsOfOneNameAreOnePersonOnlyWhenTheirPhonesAgree) {
    struct Person {
        const char* name;
        const char* phone;
        // What the customer owes. The supplier runs use the same table and ignore it.
        double dues;
    };
    struct Case {
        const char* what;
        QList<Person> shop;
        SheetRows rows;  // name, phone, balance due
        QList<Person> after;  // every record, oldest first
        std::tuple<int, int, int, int> counts;  // added, updated, unchanged, left
        QStringList notes;                       // customers'
        // Empty by default, as most cases replace no phone.
        QList<ImportCodeChange> changes = {};
        bool update = true;
    };
    // The total is passed as text so that its two decimals are spelled out in the case.
    const auto opening = [](const char* total) {
        return QStringLiteral("Opening balances of ₹%1 in all went into the new customers' khata.").arg(total);
    };
    // Expected when a row with a balance finds a customer the shop already had, whether or not
    // that row changes the record.
    const QString inShop = "1 customer was already in zarvel: they keep their own khata, and the balance in the file "
                           "was not added again.";
    // Expected when a later row falls on a customer this same import has just made, which the shop
    // did not have before.
    const QString repeated = "1 new customer is on more than one row with a balance: their khata starts with the first, "
                             "and the later ones were not added.";
    // A row without a phone joins one earlier row of its name, but after two with different phones
    // it could mean either and becomes a third person. A stored phone has first claim: when it
    // stands on the later row, the earlier row is added instead of taking the record by name. If
    // no row has it, the first row takes the record, whose dues stay at 250, and the 300 of the
    // next row opens a new khata.
    const Case cases[] = {
        {"two phones",
         {},
         {{"Suresh Babu", "9847000011", "500"}, {"Suresh Babu", "9847000012", "300"}},
         {{"Suresh Babu", "9847000011", 500}, {"Suresh Babu", "9847000012", 300}},
         {2, 0, 0, 0},
         {opening("800.00")}},
        {"the same phone",
         {},
         {{"Suresh Babu", "9847000011", "500"}, {"suresh babu", "+91 98470 00011", "300"}},
         {{"suresh babu", "9847000011", 500}},
         {1, 0, 0, 0},
         {opening("500.00"), repeated}},
        {"no phone on the later row",
         {},
         {{"Suresh Babu", "9847000011", "500"}, {"Suresh Babu", "", "300"}},
         {{"Suresh Babu", "9847000011", 500}},
         {1, 0, 0, 0},
         {opening("500.00"), repeated}},
        {"a phone only on the later row",
         {},
         {{"Suresh Babu", "", "500"}, {"Suresh Babu", "9847000011", "300"}},
         {{"Suresh Babu", "", 500}, {"Suresh Babu", "9847000011", 300}},
         {2, 0, 0, 0},
         {opening("800.00")}},
        {"no phone after two phones",
         {},
         {{"Suresh Babu", "9847000011", "500"}, {"Suresh Babu", "9847000012", "300"}, {"Suresh Babu", "", "200"}},
         {{"Suresh Babu", "9847000011", 500}, {"Suresh Babu", "9847000012", 300}, {"Suresh Babu", "", 200}},
         {3, 0, 0, 0},
         {opening("1000.00")}},
        {"one phone, two names",
         {},
         {{"Suresh Babu", "9847000011", "500"}, {"Ramesh", "9847000011", "300"}},
         {{"Suresh Babu", "9847000011", 500}, {"Ramesh", "9847000011", 300}},
         {2, 0, 0, 0},
         {opening("800.00")}},
        {"the shop's by name, then another phone",
         {{"Suresh Babu", "9847000010", 250}},
         {{"Suresh Babu", "9847000011", "500"}, {"Suresh Babu", "9847000012", "300"}},
         {{"Suresh Babu", "9847000011", 250}, {"Suresh Babu", "9847000012", 300}},
         {1, 1, 0, 0},
         {opening("300.00"), inShop},
         {{2, "Suresh Babu", "9847000010", "9847000011"}}},
        {"the shop's phone on a later row",
         {{"Suresh Babu", "9847000010", 250}},
         {{"Suresh Babu", "9847000011", "500"}, {"Suresh Babu", "9847000010", "300"}},
         {{"Suresh Babu", "9847000010", 250}, {"Suresh Babu", "9847000011", 500}},
         {1, 0, 1, 0},
         {opening("500.00"), inShop}},
        {"the shop's left alone",
         {{"Suresh Babu", "9847000010", 250}},
         {{"Suresh Babu", "9847000011", "500"}, {"Suresh Babu", "9847000012", "300"}},
         {{"Suresh Babu", "9847000010", 250}, {"Suresh Babu", "9847000012", 300}},
         {1, 0, 0, 1},
         {opening("300.00")},
         {},
         false},
    };
    // Both kinds go through the same cases, so a matching rule changed for one and not for the
    // other shows up here.
    for (const MasterKind kind : {MasterKind::customers, MasterKind::suppliers}) {
        const bool customers = kind == MasterKind::customers;
        for (const Case& c : cases) {
            SCOPED_TRACE(MasterKindX::many(kind).toStdString() + ": " + c.what);
            TempShop shop;
            shop.sync([&](Executor& ex) {
                for (const Person& p : c.shop) {
                    if (customers)
                        CustomerRepository::saveWithOpening(ex, newCustomer(p.name, p.phone), p.dues);
                    else
                        PurchaseRepository::saveSupplier(ex, newSupplier(p.name, p.phone));
                }
            });
            const SheetRows rows = SheetRows{{"Name", "Phone", "Balance due"}} + c.rows;
            // The opening balance option is on for suppliers too, where it must have no effect.
            const ImportOptions options{c.update, false, true};
            const ImportCheck preview = shop.sync([&](Executor& ex) {
                return MasterImporter::preview(ex, ImportPlan::guess(kind, rows), options);
            });
            const ImportResult r = importRows(shop, kind, rows, options);
            // The import and the preview are each held to the expected counts, not just to each
            // other, so an error they share is caught as well.
            EXPECT_EQ(std::tuple(r.added, r.updated, r.unchanged, r.left), c.counts);
            EXPECT_EQ(std::tuple(preview.added, preview.updated, preview.unchanged, preview.left), c.counts);
            EXPECT_EQ(r.codeChanges, c.changes);
            EXPECT_EQ(preview.codeChanges, c.changes);
            // The notes in the table are about the khata, so a supplier run is expected to have
            // none.
            EXPECT_EQ(r.notes, customers ? c.notes : QStringList());

            QStringList expected, held;
            for (const Person& p : c.after)
                expected << QStringLiteral("%1 %2").arg(p.name, p.phone) +
                                (customers ? QStringLiteral(" owes %1").arg(p.dues) : QString());
            shop.sync([&](Executor& ex) {
                const QString table = customers ? "customers" : "suppliers";
                // Ordered by id, which is the oldest-first order of the expected list: stored
                // records first, then new ones in row order.
                for (const Row& row : ex.query("SELECT id, name, phone FROM " + table + " ORDER BY id"))
                    held << row.value("name").toText() + ' ' + row.value("phone").toText() +
                                (customers ? QStringLiteral(" owes %1").arg(CustomerRepository::balance(ex, row.value("id").toInt()))
                                           : QString());
            });
            EXPECT_EQ(held, expected);
        }
    }
}

TEST(MasterImporterAllOrNothing, AFailureAnywhereLeavesTheShopAsItWas) {
    struct Case {
        const char* name;
        MasterKind kind;
        // The trigger makes the database itself refuse one chosen insert, so the failure comes in
        // the middle of the writing and after the checks have passed.
        const char* trigger;
        std::function<SheetRows()> rows;
    };
    // Names are numbered from 0, so "Item 449" is the 450th row. The batch of 400 before it has
    // already been written when the insert fails, and it has to be undone as well. In the second
    // case the customer's own row goes in before the khata entry that fails, so a half-written
    // customer would show.
    const Case cases[] = {
        {"the 450th product, in the second batch", MasterKind::products,
         "CREATE TRIGGER fail BEFORE INSERT ON products WHEN NEW.name = 'Item 449' BEGIN SELECT RAISE(ABORT, 'disk "
         "trouble'); END",
         [] {
             SheetRows rows = {{"Name", "Price", "Category"}};
             // The remainder by 7 spreads the products over seven new categories, so the
             // categories made on the way have to vanish too.
             for (int i = 0; i < 1000; ++i) rows.append({QStringLiteral("Item %1").arg(i), "5", QStringLiteral("Group %1").arg(i % 7)});
             return rows;
         }},
        {"the 30th customer's khata entry", MasterKind::customers,
         "CREATE TRIGGER fail BEFORE INSERT ON credit_entries WHEN NEW.customer_id = (SELECT id FROM customers WHERE "
         "name = 'Person 29') BEGIN SELECT RAISE(ABORT, 'disk trouble'); END",
         [] {
             SheetRows rows = {{"Name", "Phone", "Balance due"}};
             for (int i = 0; i < 40; ++i)
                 rows.append({QStringLiteral("Person %1").arg(i), QString::number(9000000000LL + i), "100"});
             return rows;
         }},
        {"a supplier row", MasterKind::suppliers,
         "CREATE TRIGGER fail BEFORE INSERT ON suppliers WHEN NEW.name = 'Vendor 3' BEGIN SELECT RAISE(ABORT, 'disk "
         "trouble'); END",
         [] {
             SheetRows rows = {{"Supplier name", "Phone"}};
             for (int i = 0; i < 6; ++i) rows.append({QStringLiteral("Vendor %1").arg(i), QString::number(9100000000LL + i)});
             return rows;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempShop shop;
        QList<Rows> before;
        shop.sync([&](Executor& ex) {
            // The journal is started before the seed here, so the seed's writes fill it and there
            // are entries to compare.
            startSync(ex);
            import_shop::seedProducts(ex, {product("Tea", "890100", 10)});
            ProductRepository::saveCategory(ex, Category{std::nullopt, "Drinks", 0});
            const qint64 anu = CustomerRepository::saveWithOpening(ex, newCustomer("Anu", "9876543210"), 250);
            EXPECT_GT(anu, 0);
            PurchaseRepository::saveSupplier(ex, newSupplier("KPM", "04842345678"));
            // Created after the seed, so that it can act on the import alone.
            ex.execute(QString::fromLatin1(c.trigger));
            // The snapshot comes last, once the seed and its journal entries are in.
            before = shopTables(ex);
        });
        QList<int> progress;
        MasterImporter importer(shop.db());
        // The options are all on, so the import writes as much as it can. The importer is declared
        // outside the try block and lives until the wait has ended.
        QFuture<ImportResult> f = importer.run(ImportPlan::guess(c.kind, c.rows()), {true, true, true},
                                               [&](int done, int) { progress << done; });
        try {
            awaitFuture(f);
            // Reached only if the wait returns normally, which would mean that the trigger did not
            // stop the import.
            ADD_FAILURE() << "the import went through";
        } catch (const std::exception& e) {
            // The database's own message has to come through the future, so that the user can be
            // told what went wrong.
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains("disk trouble")) << e.what();
        }
        shop.sync([&](Executor& ex) {
            const QList<Rows> after = shopTables(ex);
            // Stops on a different number of tables, because the loop uses one index for both
            // lists.
            ASSERT_EQ(after.size(), before.size());
            for (int t = 0; t < after.size(); ++t) {
                // The row count is compared first, since a failure there tells left-over rows from
                // altered ones.
                EXPECT_EQ(after[t].size(), before[t].size()) << "table " << t;
                EXPECT_TRUE(after[t] == before[t]) << "table " << t;
            }
            // Two empty journals would be equal as well and prove nothing about the rollback.
            EXPECT_GT(before[5].size(), 0);  // the journal was on
        });
    }
}

TEST(MasterImporterParties, ProgressEveryTwentyFiveRows) {
    TempShop shop;
    SheetRows rows = {{"Name", "Phone"}};
    // The phones differ, so the sixty rows are sixty customers.
    for (int i = 0; i < 60; ++i) rows.append({QStringLiteral("Person %1").arg(i), QString::number(9000000000LL + i)});
    QList<std::pair<int, int>> calls;
    const ImportResult r =
        importRows(shop, MasterKind::customers, rows, {}, [&](int done, int total) { calls.append({done, total}); });
    // Customers are reported after 25 rows, far more often than products with their 400. The last
    // ten rows do not fill a step but still bring the final call, with done equal to total.
    EXPECT_EQ(calls, (QList<std::pair<int, int>>{{25, 60}, {50, 60}, {60, 60}}));
    EXPECT_EQ(r.added, 60);
}
