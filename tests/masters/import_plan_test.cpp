// Finding the header row and the column of each field.
#include "masters/import_plan.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace {

using SheetRows = QList<QStringList>;

// The columns of the plan's fields in field order, -1 for none.
QList<int> columnsOf(const ImportPlan& plan) {
    // The fields' order is kept and -1 stands in for an unmapped field, so one list comparison
    // checks both which fields got a column and which column it was.
    QList<int> out;
    for (const FieldColumn& c : plan.columns) out.append(c.column.value_or(-1));
    return out;
}

}  // namespace

TEST(MasterKinds, WordsAndFields) {
    EXPECT_EQ(MasterKindX::title(MasterKind::customers), "Customers");
    EXPECT_EQ(MasterKindX::many(MasterKind::suppliers), "suppliers");
    EXPECT_EQ(MasterKindX::singular(MasterKind::products), "product");

    // The order is checked as well as the set, because it has an effect: when two fields could
    // take one column, the earlier field gets it, as name does over category in MatchesColumns.
    QStringList keys;
    for (const MasterField& f : MasterField::of(MasterKind::products)) keys << f.key;
    EXPECT_EQ(keys, QStringList({"name", "nameMl", "barcode", "category", "unit", "price", "cost", "wholesale",
                                 "special", "gst", "hsn", "stock"}));
    keys.clear();
    for (const MasterField& f : MasterField::of(MasterKind::suppliers)) keys << f.key;
    EXPECT_EQ(keys, QStringList({"name", "phone", "gstin", "address"}));

    for (MasterKind kind : {MasterKind::products, MasterKind::customers, MasterKind::suppliers}) {
        for (const MasterField& f : MasterField::of(kind)) {
            // The name is the one required field in all three kinds, which is why ready() in the
            // last test below falls and returns with the name's column.
            EXPECT_EQ(f.required, f.key == "name") << f.key.toStdString();
            // A label has to be among its own field's aliases in normalised form, as "GST %" is
            // through "gst", or a sheet headed with the labels might not map back to its fields.
            EXPECT_TRUE(f.aliases.contains(normHeader(f.label))) << f.label.toStdString();
        }
    }
}

TEST(ImportPlanTest, NormalisesHeaders) {
    // What stays is ASCII letters and digits in lower case. In "Café №1 ₹" the é, the №, the
    // spaces and the ₹ go and leave caf1, so a header written wholly in Malayalam becomes empty.
    const std::vector<std::pair<QString, QString>> cases = {
        {"Mobile No.", "mobileno"},
        {"GST %", "gst"},
        {"Item Name (English)", "itemnameenglish"},
        {"Sale Price (Rs)", "salepricers"},
        {QString::fromUtf8("  Café №1 ₹ "), "caf1"},
        {QString::fromUtf8("വില"), ""},
        {"%%", ""},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normHeader(in), out) << in.toStdString();
}

TEST(ImportPlanTest, EmptyTemplatesMapEveryField) {
    for (MasterKind kind : {MasterKind::products, MasterKind::customers, MasterKind::suppliers}) {
        QStringList header;
        QList<int> expected;
        for (const MasterField& f : MasterField::of(kind)) {
            // The size before the append is the index this label is about to get, so field 0
            // expects column 0, field 1 column 1 and so on.
            expected << int(header.size());
            header << f.label;
        }
        // The sheet is a header and nothing else, so the plan is ready while data() has no rows.
        const ImportPlan plan = ImportPlan::guess(kind, {header});
        EXPECT_EQ(columnsOf(plan), expected) << MasterKindX::title(kind).toStdString();
        EXPECT_TRUE(plan.ready());
        EXPECT_TRUE(plan.data().isEmpty());
    }
}

TEST(ImportPlanTest, FindsTheHeaderRow) {
    const QStringList header = {"Item Name", "Sale Rate", "Closing Stock"};
    struct Case {
        const char* what;
        SheetRows rows;
        int headerRow;
    };
    // Eleven filler rows put this header at index 11, past the ten rows searched, and the guess
    // falls back to row 0. The nine in the next list put it at index 9, the last row searched.
    SheetRows deep(11, QStringList({"x", "y"}));
    deep.append(header);
    SheetRows tenth(9, QStringList({"x"}));
    tenth.append(header);
    // Matching cells are counted, not distinct fields: "Name", "Rate", "x" scores two while three
    // cells of "Item" score three, so row 1 wins although it could serve one field.
    const std::vector<Case> cases = {
        {"title and date above the header", {{"Stock report"}, {"Date", "01-04-2024"}, header, {"Rice", "50", "3"}}, 2},
        {"a tie goes to the upper row", {{"Name", "Rate"}, {"Item", "Price"}, {"Rice", "50"}}, 0},
        {"two cells with one alias both count", {{"Name", "Rate", "x"}, {"Item", "Item", "Item"}}, 1},
        {"the tenth row is searched", tenth, 9},
        {"below the tenth row it is not", deep, 0},
        {"nothing matches", {{"a", "b"}, {"c", "d"}}, 0},
        {"no rows", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ImportPlan plan = ImportPlan::guess(MasterKind::products, c.rows);
        EXPECT_EQ(plan.headerRow, c.headerRow);
        // The rows above the header stay in plan.rows, and data() is what leaves them out.
        EXPECT_EQ(plan.rows, c.rows);
        // A products plan has an entry for each of its twelve fields even when no header matched,
        // so a field without a column is an empty value, not a missing entry.
        EXPECT_EQ(plan.columns.size(), 12);
    }
    const ImportPlan plan = ImportPlan::guess(MasterKind::products, cases[0].rows);
    EXPECT_EQ(plan.data(), SheetRows({{"Rice", "50", "3"}}));
    EXPECT_EQ(plan.cell(plan.data()[0], u"stock"), "3");
}

TEST(ImportPlanTest, MatchesColumns) {
    struct Case {
        const char* what;
        MasterKind kind;
        QStringList header;
        // A case lists just the keys it is about; the other fields of the kind go unchecked.
        std::vector<std::pair<QString, int>> columns;  // key -> column, -1 none
    };
    // Exact aliases are tried for the fields before containing ones. With "Wholesale Price Rate"
    // and "Price", the exact pass gives column 1 to price, and wholesale then takes column 0 by
    // containing. Within one field the order of its aliases beats the order of the columns, so
    // "Sale Rate" in column 1 wins over "MRP" in column 0.
    const std::vector<Case> cases = {
        {"Name wins over Product Name on its left", MasterKind::products, {"Product Name", "Name"},
         {{"name", 1}, {"nameMl", -1}}},
        {"Sale Rate before MRP", MasterKind::products, {"MRP", "Sale Rate"}, {{"price", 1}}},
        {"MRP alone", MasterKind::products, {"Item", "MRP"}, {{"name", 0}, {"price", 1}}},
        {"Item Code is never the name", MasterKind::products, {"Item Code", "Rate"}, {{"name", -1}, {"price", 1}}},
        {"Product Code is, when nothing names it exactly", MasterKind::products, {"Product Code", "Rate"},
         {{"name", 0}}},
        {"Sale Price (Rs) by containing", MasterKind::products, {"Item", "Sale Price (Rs)"}, {{"price", 1}}},
        {"GST No: the GSTIN of a customer", MasterKind::customers, {"Name", "GST No"}, {{"gstin", 1}}},
        {"GST No: nothing of a product", MasterKind::products, {"Name", "GST No"}, {{"gst", -1}}},
        {"Mobile before WhatsApp", MasterKind::customers, {"Name", "WhatsApp", "Mobile"},
         {{"phone", 2}, {"address", -1}, {"gstin", -1}, {"balance", -1}}},
        {"a customer's Cell is the phone", MasterKind::customers, {"Name", "Cell"}, {{"phone", 1}}},
        {"a supplier's is not", MasterKind::suppliers, {"Name", "Cell"}, {{"phone", -1}}},
        {"headers of symbols or blanks get nothing", MasterKind::products, {"%", "", "Name"}, {{"name", 2}}},
        {"one column serves one field", MasterKind::customers, {"GST"}, {{"gstin", 0}}},
        {"exact pass before containing pass", MasterKind::products, {"Wholesale Price Rate", "Price"},
         {{"price", 1}, {"wholesale", 0}}},
        {"the earlier field takes a shared column", MasterKind::products, {"Category Item Name"},
         {{"name", 0}, {"category", -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The second row is filler that must not outscore the header: the comparison with match()
        // below holds only if guess() settled on c.header.
        const ImportPlan plan = ImportPlan::guess(c.kind, {c.header, {"row"}});
        for (const auto& [key, column] : c.columns) {
            EXPECT_EQ(plan.column(key).value_or(-1), column) << key.toStdString();
        }
        EXPECT_EQ(ImportPlan::match(MasterField::of(c.kind), c.header), plan.columns);
    }
}

TEST(ImportPlanTest, CellsAndReadiness) {
    // The data row has two cells under three headers, and its name is padded with spaces that
    // cell() trims.
    ImportPlan plan = ImportPlan::guess(MasterKind::customers, {{"Party", "Phone", "City"}, {" Ravi ", "98"}});
    EXPECT_TRUE(plan.ready());
    const QStringList row = plan.data().at(0);
    EXPECT_EQ(plan.cell(row, u"name"), "Ravi");
    EXPECT_EQ(plan.cell(row, u"address"), "");  // the row is shorter than the column
    EXPECT_EQ(plan.cell(row, u"gstin"), "");    // no column
    EXPECT_EQ(plan.cell(row, u"nokey"), "");

    plan.setColumn(u"name", std::nullopt);
    EXPECT_FALSE(plan.ready());
    // Column 1 belongs to the phone at this point, so giving it to the name is a move between
    // fields, not a second use of it.
    plan.setColumn(u"name", 1);
    EXPECT_TRUE(plan.ready());
    EXPECT_EQ(plan.cell(row, u"name"), "98");
    EXPECT_EQ(plan.column(u"phone"), std::nullopt);  // the column moved from the phone
    // A field that had no part in the move keeps its column.
    EXPECT_EQ(plan.column(u"address"), 2);

    // "Code" does not serve as a supplier's name, so the plan has a phone column but no name and
    // is not ready.
    EXPECT_FALSE(ImportPlan::guess(MasterKind::suppliers, {{"Code", "Mobile"}, {"1", "2"}}).ready());
    EXPECT_TRUE(ImportPlan::guess(MasterKind::suppliers, {{"Vendor", "Mobile"}}).data().isEmpty());
}
