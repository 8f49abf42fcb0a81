/*
 * Builds the master lists as workbooks. build() picks one of three sheet functions, each of which
 * writes its headings and then one row per record read through the executor, and packs the sheet
 * with a level chosen by its row count. The small value helpers turn missing data into empty
 * cells, which the importer takes as "keep what the product or party has". sheetTemplate() needs
 * no database, as its headings come from the field list.
 */
#include "masters/master_export.h"

#include "data/db/executor.h"
#include "data/models/catalogue.h"
#include "data/models/parties.h"
#include "data/models/row_read.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/product_repository.h"
#include "data/repositories/purchase_repository.h"
#include "utils/formats/xlsx_writer.h"
#include "utils/z_format.h"

#include <QHash>

namespace {

XlsxValue masterText(const QString& text) { return text.isEmpty() ? XlsxValue{} : XlsxValue{text}; }
XlsxValue masterText(const std::optional<QString>& text) { return text ? masterText(*text) : XlsxValue{}; }
XlsxValue masterReal(const std::optional<double>& value) { return value ? XlsxValue{*value} : XlsxValue{}; }
// The GST cell: the product's own rate, "None" for no GST, empty for the shop's default
// (the importer reads each back so).
XlsxValue masterGst(const SqlValue& rate, const SqlValue& noGst) {
    const auto own = Product::gstRateOf(readReal(rate), readFlag(noGst));
    if (!own) return {};
    // Zero must go out as a word: the importer reads a plain 0 as the shop's default rate, and
    // "None" as a rate of 0.
    return *own == 0 ? XlsxValue{QStringLiteral("None")} : XlsxValue{*own};
}

// A balance as its 2-decimal text reads back.
XlsxValue masterBalance(double value) { return ZFormat::fixed(value, 2).toDouble(); }

XlsxSheet productSheet(Executor& ex) {
    // The headings and the values added below are paired only by position, so a column has to be
    // added or moved in both lists.
    XlsxSheet sheet(MasterKindX::title(MasterKind::products),
                    XlsxSheet::textRow({"Name", "Name in Malayalam", "Barcode", "Category", "Unit", "Price", "Cost",
                                        "Wholesale price", "Special price", "GST %", "HSN", "Stock", "Size / colour"}));
    // Names are looked up by id here instead of joined in the query; an id with no category gives
    // an empty cell.
    QHash<qint64, QString> categories;
    for (const Category& c : ProductRepository::categories(ex)) categories.insert(c.id.value_or(0), c.name);
    // Read column by column with the readers Product::fromMap uses: no row maps for a
    // list that may run to 100,000 products.
    Cursor st = ex.prepare(QStringLiteral(
        "SELECT name, name_ml, barcode, category_id, unit, price, cost, wholesale_price, special_price, gst_rate, hsn, "
        "track_stock, stock_qty, variant, no_gst FROM products WHERE is_active = 1 ORDER BY name COLLATE NOCASE, id"));
    // The numbers are places in the SELECT list, not in the sheet: no_gst is last, at 14, yet is
    // read together with gst_rate at 9. A column put in the middle of the query shifts every
    // number after it.
    while (st.step()) {
        const auto categoryId = readOptInt(st.column(3));
        // A tracked product with no quantity is written as 0, an untracked one as an empty cell.
        // The difference matters on the way back, since any number in the stock column can turn
        // tracking on.
        const auto stock = readOptReal(st.column(12));
        sheet.add({readTextOr(st.column(0), QString()), masterText(readNonBlank(st.column(1))), masterText(readText(st.column(2))),
                   categoryId ? masterText(categories.value(*categoryId)) : XlsxValue{},
                   masterText(readTextOr(st.column(4), QStringLiteral("pc"))), readReal(st.column(5)),
                   masterReal(readOptReal(st.column(6))), masterReal(readOptReal(st.column(7))),
                   masterReal(readOptReal(st.column(8))), masterGst(st.column(9), st.column(14)),
                   masterText(readText(st.column(10))),
                   readFlag(st.column(11)) ? XlsxValue{stock.value_or(0)} : XlsxValue{},
                   masterText(readNonBlank(st.column(13)))});
    }
    return sheet;
}

XlsxSheet customerSheet(Executor& ex) {
    XlsxSheet sheet(MasterKindX::title(MasterKind::customers),
                    XlsxSheet::textRow({"Name", "Phone", "Address", "GSTIN", "Balance due"}));
    CustomerRepository::forEach(ex, false, [&](const CustomerWithBalance& r) {
        const Customer& c = r.customer;
        // Rounding drops the residue of summed amounts: 0.30000000000000004 becomes "0.30" and is
        // written as 0.3.
        sheet.add({c.name, masterText(c.phone), masterText(c.address), masterText(c.gstin), masterBalance(r.balance)});
    });
    return sheet;
}

XlsxSheet supplierSheet(Executor& ex) {
    XlsxSheet sheet(MasterKindX::title(MasterKind::suppliers),
                    XlsxSheet::textRow({"Name", "Phone", "GSTIN", "Address", "You owe"}));
    for (const SupplierWithBalance& r : PurchaseRepository::suppliers(ex)) {
        const Supplier& s = r.supplier;
        // GSTIN comes before the address here, the other way round from the customer sheet.
        sheet.add({s.name, masterText(s.phone), masterText(s.gstin), masterText(s.address), masterBalance(r.balance)});
    }
    return sheet;
}

}  // namespace

std::pair<QByteArray, int> MasterExport::build(Executor& ex, MasterKind kind) {
    XlsxSheet sheet;
    switch (kind) {
    case MasterKind::products: sheet = productSheet(ex); break;
    case MasterKind::customers: sheet = customerSheet(ex); break;
    case MasterKind::suppliers: sheet = supplierSheet(ex); break;
    }
    // A list of exactly 10000 rows still gets the normal level; 10001 is the first to get the fast
    // one.
    const int count = int(sheet.rows.size());
    // Long lists are packed at the fast level: a little larger, twice as quick.
    const int level = count > 10000 ? XlsxWriter::kFastDeflateLevel : XlsxWriter::kDeflateLevel;
    return {XlsxWriter::build({sheet}, level), count};
}

QByteArray MasterExport::sheetTemplate(MasterKind kind) {
    QStringList labels;
    // A field added to the kind shows up in the template by itself, but in the export only once
    // its sheet function writes it.
    for (const MasterField& f : MasterField::of(kind)) labels.append(f.label);
    return XlsxWriter::build({XlsxSheet(MasterKindX::title(kind), XlsxSheet::textRow(labels))});
}
