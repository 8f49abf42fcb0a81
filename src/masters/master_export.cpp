#include "masters/master_export.h"

#include "data/db/executor.h"
#include "data/models/catalogue.h"
#include "data/models/parties.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/product_repository.h"
#include "data/repositories/purchase_repository.h"
#include "gst/xlsx_writer.h"
#include "utils/z_format.h"

#include <QHash>

namespace {

XlsxValue masterText(const QString& text) { return text.isEmpty() ? XlsxValue{} : XlsxValue{text}; }
XlsxValue masterText(const std::optional<QString>& text) { return text ? masterText(*text) : XlsxValue{}; }
XlsxValue masterReal(const std::optional<double>& value) { return value ? XlsxValue{*value} : XlsxValue{}; }
// A balance as its 2-decimal text reads back.
XlsxValue masterBalance(double value) { return ZFormat::fixed(value, 2).toDouble(); }

XlsxSheet productSheet(Executor& ex) {
    XlsxSheet sheet(MasterKindX::title(MasterKind::products),
                    XlsxSheet::textRow({"Name", "Name in Malayalam", "Barcode", "Category", "Unit", "Price", "Cost",
                                        "Wholesale price", "Special price", "GST %", "HSN", "Stock", "Size / colour"}));
    QHash<qint64, QString> categories;
    for (const Category& c : ProductRepository::categories(ex)) categories.insert(c.id.value_or(0), c.name);
    const Rows rows = ex.query(QStringLiteral("SELECT * FROM products WHERE is_active = 1 ORDER BY name COLLATE NOCASE, id"));
    sheet.rows.reserve(rows.size());
    for (const Row& row : rows) {
        const Product p = Product::fromMap(row);
        sheet.add({p.name, masterText(p.nameMl), masterText(p.barcode),
                   p.categoryId ? masterText(categories.value(*p.categoryId)) : XlsxValue{}, masterText(p.unit), p.price,
                   masterReal(p.cost), masterReal(p.wholesalePrice), masterReal(p.specialPrice), p.gstRate, masterText(p.hsn),
                   p.trackStock ? XlsxValue{p.stockQty.value_or(0)} : XlsxValue{}, masterText(p.variant)});
    }
    return sheet;
}

XlsxSheet customerSheet(Executor& ex) {
    XlsxSheet sheet(MasterKindX::title(MasterKind::customers),
                    XlsxSheet::textRow({"Name", "Phone", "Address", "GSTIN", "Balance due"}));
    for (const CustomerWithBalance& r : CustomerRepository::list(ex)) {
        const Customer& c = r.customer;
        sheet.add({c.name, masterText(c.phone), masterText(c.address), masterText(c.gstin), masterBalance(r.balance)});
    }
    return sheet;
}

XlsxSheet supplierSheet(Executor& ex) {
    XlsxSheet sheet(MasterKindX::title(MasterKind::suppliers),
                    XlsxSheet::textRow({"Name", "Phone", "GSTIN", "Address", "You owe"}));
    for (const SupplierWithBalance& r : PurchaseRepository::suppliers(ex)) {
        const Supplier& s = r.supplier;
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
    const int count = int(sheet.rows.size());
    // Long lists are packed at the fast level: a little larger, twice as quick.
    const int level = count > 10000 ? XlsxWriter::kFastDeflateLevel : XlsxWriter::kDeflateLevel;
    return {XlsxWriter::build({sheet}, level), count};
}

QByteArray MasterExport::sheetTemplate(MasterKind kind) {
    QStringList labels;
    for (const MasterField& f : MasterField::of(kind)) labels.append(f.label);
    return XlsxWriter::build({XlsxSheet(MasterKindX::title(kind), XlsxSheet::textRow(labels))});
}
