// The master lists as workbooks: their columns, and a round trip through the importer.
#include "data/db/executor.h"
#include "data/models/parties.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/product_repository.h"
#include "data/repositories/purchase_repository.h"
#include "import_shop.h"
#include "masters/master_export.h"
#include "masters/sheet_reader.h"
#include "support/qt_print.h"
#include "support/sync_support.h"

#include <gtest/gtest.h>
#include <tuple>

namespace {

using import_shop::product;

// A shop with a bit of everything the export must carry.
void seedExportShop(Executor& ex) {
    const qint64 grocery = ProductRepository::saveCategory(ex, Category{std::nullopt, "Grocery", 0});
    // This category is deleted after Tea has been saved in it, and Tea must then export with an
    // empty category cell.
    const qint64 gone = ProductRepository::saveCategory(ex, Category{std::nullopt, "Gone", 1});
    Product rice = product("rice", "8901234567890", 50.5);
    rice.categoryId = grocery;
    rice.unit = "kg";
    rice.gstRate = 5;
    rice.hsn = "1006";
    rice.cost = 40;
    rice.wholesalePrice = 48;
    rice.specialPrice = 46.25;
    rice.trackStock = true;
    rice.stockQty = 12.5;
    Product atta = product("Atta");
    atta.nameMl = QString::fromUtf8("ആട്ട");
    Product tea = product("Tea", {}, 8);
    tea.categoryId = gone;
    tea.trackStock = true;  // no quantity stored
    tea.gstRate = 0;        // no GST; Atta takes the shop's default
    Product shirt = product("Shirt", "5550001", 300);
    shirt.gstRate = 12;
    // The list's order becomes the order of ids, which the indexes below rely on: all[3] is Shirt
    // and all[4] is Old.
    ProductRepository::saveAll(ex, QList<Product>{rice, atta, tea, shirt, product("Old")});
    ProductRepository::deleteCategory(ex, gone);
    const auto all = import_shop::activeProducts(ex);
    // The two sizes become products of their own with Shirt's price and GST rate but without its
    // barcode. Five products saved, two added here and one deleted next leave the six the export
    // counts.
    ProductRepository::addVariants(ex, all[3], {"S", "M"}, {}, std::nullopt, 0);
    ProductRepository::deleteOne(ex, *all[4].id);

    Customer anu;
    anu.name = "Anu";
    anu.phone = "9876543210";
    anu.gstin = "32ABCDE1234F1Z5";
    anu.address = "Kochi";
    // The third decimal is there to be rounded: 1234.567 is exported as 1234.57.
    CustomerRepository::addCredit(ex, CustomerRepository::save(ex, anu), std::nullopt, 1234.567);
    Customer babu;
    babu.name = "babu";
    // A payment with no credit before it leaves the balance at -50, so the export has to carry an
    // advance as well as a debt.
    CustomerRepository::addPayment(ex, CustomerRepository::save(ex, babu), std::nullopt, 50);
    Customer chitra;
    chitra.name = "Chitra";
    chitra.phone = "04842345678";
    CustomerRepository::save(ex, chitra);

    Supplier zed;
    zed.name = "Zed Foods";
    zed.phone = "9000000001";
    zed.address = "Aluva";
    const qint64 z = PurchaseRepository::saveSupplier(ex, zed);
    Supplier alpha;
    alpha.name = "alpha";
    PurchaseRepository::saveSupplier(ex, alpha);
    // This purchase entry is what the shop owes the first supplier; 300.456 comes out as 300.46 in
    // the last column.
    ex.execute("INSERT INTO supplier_entries (supplier_id, type, amount, created_at) VALUES (?, 'purchase', 300.456, "
               "'2025-01-05T10:00:00.000')",
               {z});
}

// Every row of a table but the columns a write stamps anew.
QList<QStringList> tableText(Executor& ex, const QString& sql) {
    QList<QStringList> out;
    for (const Row& row : ex.query(sql)) {
        QStringList cells;
        // Each value goes with its column name, as in name=Tea, so a failed comparison shows which
        // column moved.
        for (const auto& [column, value] : row) cells << column + "=" + value.toText();
        out << cells;
    }
    return out;
}

}  // namespace

TEST(MasterExportTest, WritesEachListInItsColumnsAndOrder) {
    TempShop shop;
    shop.sync(seedExportShop);
    // build() returns the workbook's bytes and the number of records in it, the header row not
    // counted.
    const auto [products, productCount] = shop.sync([](Executor& ex) { return MasterExport::build(ex, MasterKind::products); });
    const auto [customers, customerCount] = shop.sync([](Executor& ex) { return MasterExport::build(ex, MasterKind::customers); });
    const auto [suppliers, supplierCount] = shop.sync([](Executor& ex) { return MasterExport::build(ex, MasterKind::suppliers); });
    EXPECT_EQ(productCount, 6);
    EXPECT_EQ(customerCount, 3);
    EXPECT_EQ(supplierCount, 2);

    const SheetData p = SheetReader::read(products, "products.xlsx");
    EXPECT_EQ(p.sheet, "Products");
    // Names sort without regard to case, so "rice" stands between Atta and Shirt. Cells after the
    // last filled one are absent from the rows read back, which is why Atta ends at its price. A
    // rate of 0 is written "None" and an unset rate is left empty, so an import can tell the two
    // apart.
    const QList<QStringList> expected = {
        {"Name", "Name in Malayalam", "Barcode", "Category", "Unit", "Price", "Cost", "Wholesale price", "Special price",
         "GST %", "HSN", "Stock", "Size / colour"},
        {"Atta", QString::fromUtf8("ആട്ട"), "", "", "pc", "10"},
        {"rice", "", "8901234567890", "Grocery", "kg", "50.5", "40", "48", "46.25", "5", "1006", "12.5"},
        {"Shirt", "", "5550001", "", "pc", "300", "", "", "", "12"},
        {"Shirt (M)", "", "", "", "pc", "300", "", "", "", "12", "", "", "M"},
        {"Shirt (S)", "", "", "", "pc", "300", "", "", "", "12", "", "", "S"},
        {"Tea", "", "", "", "pc", "8", "", "", "", "None", "", "0"},
    };
    EXPECT_EQ(p.rows, expected);

    const SheetData c = SheetReader::read(customers, "customers.xlsx");
    EXPECT_EQ(c.sheet, "Customers");
    EXPECT_EQ(c.rows, (QList<QStringList>{{"Name", "Phone", "Address", "GSTIN", "Balance due"},
                                          {"Anu", "9876543210", "Kochi", "32ABCDE1234F1Z5", "1234.57"},
                                          {"babu", "", "", "", "-50"},
                                          {"Chitra", "04842345678", "", "", "0"}}));

    const SheetData s = SheetReader::read(suppliers, "suppliers.xlsx");
    EXPECT_EQ(s.sheet, "Suppliers");
    // Unlike the customers, these are not in name order with case ignored: the supplier who is
    // owed 300.46 comes before the one who is owed nothing.
    EXPECT_EQ(s.rows, (QList<QStringList>{{"Name", "Phone", "GSTIN", "Address", "You owe"},
                                          {"Zed Foods", "9000000001", "", "Aluva", "300.46"},
                                          {"alpha", "", "", "", "0"}}));
}

// Every record of the export is unchanged by its own row: nothing is written, no journal
// entry made, no update time or version stamp moved.
TEST(MasterExportTest, ImportingTheExportAgainChangesNothing) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        seedExportShop(ex);
        startSync(ex);
    });
    const auto snapshot = [&] {
        return shop.sync([&](Executor& ex) {
            QList<QList<QStringList>> out;
            for (const char* table : {"products", "customers", "suppliers", "credit_entries", "categories"})
                out << tableText(ex, QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(table));
            return out;
        });
    };
    const auto before = snapshot();
    // Counted before the imports, so that whatever the journal holds by now does not matter and
    // only growth would show.
    const int journaled = shop.sync([](Executor& ex) { return int(journalOps(ex).size()); });

    // The number is the export column that no import field takes: "Size / colour" at 12 for
    // products and "You owe" at 4 for suppliers. Customers have none, and -1 equals no column
    // index.
    const std::pair<MasterKind, int> unmapped[] = {{MasterKind::products, 12}, {MasterKind::customers, -1},
                                                   {MasterKind::suppliers, 4}};
    for (const auto& [kind, leftAside] : unmapped) {
        SCOPED_TRACE(MasterKindX::title(kind).toStdString());
        const QByteArray bytes = shop.sync([kind = kind](Executor& ex) { return MasterExport::build(ex, kind).first; });
        const SheetData sheet = SheetReader::read(bytes, "list.xlsx");
        const ImportPlan plan = ImportPlan::guess(kind, sheet.rows);
        QList<int> used;
        for (const FieldColumn& f : plan.columns) {
            EXPECT_TRUE(f.column.has_value()) << f.key.toStdString();
            used << f.column.value_or(-1);
        }
        // Checks both directions: the column left aside must be unused, and the others must each
        // serve some field. A new export column without an import alias fails here.
        for (int col = 0; col < sheet.rows[0].size(); ++col) EXPECT_EQ(used.contains(col), col != leftAside) << col;

        // With updating, stock and opening balances all switched on, the file has its greatest
        // chance to write something. The customer balance rounded to 1234.57 must still not touch
        // the stored 1234.567.
        const ImportResult r = import_shop::importRows(shop, kind, sheet.rows, {true, true, true});
        // The row count less the header: each exported record has to come back as unchanged.
        EXPECT_EQ(std::tuple(r.added, r.updated, r.unchanged), std::tuple(0, 0, int(sheet.rows.size()) - 1));
        EXPECT_TRUE(r.skipped.isEmpty());
        EXPECT_TRUE(r.codeChanges.isEmpty());
    }
    EXPECT_EQ(snapshot(), before);
    // Equal tables alone would not show a write that stored the same values again; a longer
    // journal would.
    EXPECT_EQ(shop.sync([](Executor& ex) { return int(journalOps(ex).size()); }), journaled);
}

TEST(MasterExportTest, TemplatesHoldTheImportHeaderOnly) {
    // The template uses the import's own labels, such as "Selling price" and "HSN code", where the
    // export writes "Price" and "HSN". It leaves out "Size / colour" and "You owe", which an
    // import does not take.
    const std::pair<MasterKind, QStringList> cases[] = {
        {MasterKind::products,
         {"Name", "Name in Malayalam", "Barcode", "Category", "Unit", "Selling price", "Cost price", "Wholesale price",
          "Special price", "GST %", "HSN code", "Stock"}},
        {MasterKind::customers, {"Name", "Phone", "Address", "GSTIN", "Balance due"}},
        {MasterKind::suppliers, {"Name", "Phone", "GSTIN", "Address"}},
    };
    for (const auto& [kind, header] : cases) {
        const SheetData sheet = SheetReader::read(MasterExport::sheetTemplate(kind), "template.xlsx");
        EXPECT_EQ(sheet.sheet, MasterKindX::title(kind));
        EXPECT_EQ(sheet.rows, QList<QStringList>{header});
    }
}

TEST(MasterExportTest, AnEmptyListCountsNothing) {
    TempShop shop;
    const auto [bytes, count] = shop.sync([](Executor& ex) { return MasterExport::build(ex, MasterKind::suppliers); });
    EXPECT_EQ(count, 0);
    // The header is written even when there are no records, and it is not part of the count.
    const QList<QStringList> header = {{"Name", "Phone", "GSTIN", "Address", "You owe"}};
    EXPECT_EQ(SheetReader::read(bytes, "s.xlsx").rows, header);
}
