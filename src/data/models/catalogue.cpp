/*
 * Converts categories and products between database rows and structs, and works out a product's
 * unit price and GST columns. Reading and writing must agree on column names and on how absent
 * values are stored. The GST rate needs the most care: its three states, none, zero and a positive
 * rate, are spread over two columns that have to be read and written together.
 */
#include "data/models/catalogue.h"

#include "data/models/row_read.h"

namespace {

// A list price counts only above 0.
std::optional<double> positive(const std::optional<double>& v) {
    if (v && *v > 0) return v;
    return std::nullopt;
}

} // namespace

Category Category::fromMap(const Row& row) {
    Category c;
    c.id = readInt(row, "id");
    c.name = readTextOr(row, "name", "");
    c.sortOrder = int(readInt(row, "sort_order"));
    c.deleted = readInt(row, "deleted") != 0;
    return c;
}

Row Category::toMap() const {
    // The deleted flag is read by fromMap but not written here, so a row built from this map says
    // nothing about the tombstone.
    return Row{{"id", id}, {"name", name}, {"sort_order", sortOrder}};
}

double Product::priceFor(PriceList list, double qty) const {
    // Both list prices are filtered first, so a stored 0 acts like a missing price in every case
    // below.
    const auto w = positive(wholesalePrice);
    const auto s = positive(specialPrice);
    switch (list) {
    case PriceList::retail:
        // The threshold is inclusive and must itself be above 0. With price 100, wholesale 90 and
        // a minimum of 10, a quantity of 9 costs 100 each and 10 costs 90 each.
        if (w && wholesaleMinQty && *wholesaleMinQty > 0 && qty >= *wholesaleMinQty) return *w;
        return price;
    case PriceList::wholesale:
        return w.value_or(price);
    case PriceList::special:
        return s ? *s : w.value_or(price);
    }
    return price;
}

Product Product::touched() const {
    // Works on a copy, so the original keeps its updatedAt and the id and createdAt carry over.
    Product p = *this;
    p.updatedAt = QDateTime::currentDateTime();
    return p;
}

std::optional<double> Product::gstRateOf(const Row& row) {
    return gstRateOf(readReal(row, "gst_rate"), readFlag(row, "no_gst"));
}

Row Product::gstColumns(std::optional<double> rate) {
    // An empty optional never equals 0.0, which keeps none apart from zero: none gives 0 and
    // false, 0 gives 0 and true, 5 gives 5 and false. gstRateOf turns each pair back into the same
    // rate.
    return Row{{"gst_rate", rate.value_or(0)}, {"no_gst", rate == 0.0}};
}

Product Product::fromMap(const Row& row) {
    Product p;
    p.id = readInt(row, "id");
    p.name = readTextOr(row, "name", "");
    p.price = readReal(row, "price");
    p.cost = readOptReal(row, "cost");
    p.unit = readTextOr(row, "unit", "pc");
    p.categoryId = readOptInt(row, "category_id");
    p.barcode = readText(row, "barcode");
    // Takes the whole row because gst_rate alone cannot tell a product without GST from one on the
    // shop's default.
    p.gstRate = gstRateOf(row);
    p.hsn = readText(row, "hsn");
    p.stockQty = readOptReal(row, "stock_qty");
    p.trackStock = readFlag(row, "track_stock");
    p.isActive = readFlag(row, "is_active", true);
    p.isFavourite = readFlag(row, "is_favourite");
    p.imagePath = readNonEmpty(row, "image_path");
    p.wholesalePrice = readOptReal(row, "wholesale_price");
    p.specialPrice = readOptReal(row, "special_price");
    p.wholesaleMinQty = readOptReal(row, "wholesale_min_qty");
    p.nameMl = readNonBlank(row, "name_ml");
    p.scaleCode = readTrimmed(row, "scale_code");
    p.trackExpiry = readFlag(row, "track_expiry");
    p.parentId = readOptInt(row, "parent_id");
    p.variant = readNonBlank(row, "variant");
    p.trackSerial = readFlag(row, "track_serial");
    p.createdAt = readTime(row, "created_at");
    p.updatedAt = readTime(row, "updated_at");
    return p;
}

Row Product::toMap() const {
    // The gst_rate and no_gst entries repeat the rule of gstColumns, so a change to one must be
    // made in both.
    return Row{
        {"id", id},
        {"name", name},
        {"price", price},
        {"cost", cost},
        {"unit", unit},
        {"category_id", categoryId},
        {"barcode", barcode},
        {"gst_rate", gstRate.value_or(0)},
        {"no_gst", gstRate == 0.0},
        {"hsn", hsn},
        {"stock_qty", stockQty},
        {"track_stock", trackStock},
        {"is_active", isActive},
        {"is_favourite", isFavourite},
        {"image_path", imagePath},
        {"wholesale_price", wholesalePrice},
        {"special_price", specialPrice},
        {"wholesale_min_qty", wholesaleMinQty},
        {"name_ml", nameMl},
        {"scale_code", scaleCode},
        {"track_expiry", trackExpiry},
        {"parent_id", parentId},
        {"variant", variant},
        {"track_serial", trackSerial},
        {"created_at", writeTime(createdAt)},
        {"updated_at", writeTime(updatedAt)},
    };
}
