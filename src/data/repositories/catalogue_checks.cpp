/*
 * Refuses unusable catalogue input by passing each value to RecordChecks with a label and advice
 * for the message. The functions return nothing and change nothing: coming back normally means the
 * input passed, and the first failing check ends the call by throwing. Callers therefore run them
 * before writing.
 */
#include "data/repositories/catalogue_checks.h"

#include "data/models/catalogue.h"
#include "data/repositories/product_repository.h"
#include "data/repositories/record_checks.h"
#include "data/models/record_refused.h"
#include "utils/input_limits.h"

namespace {

// A blank name still gives a readable message, such as "the price of this product".
QString checkedProductName(const Product& p) {
    const QString name = p.name.trimmed();
    return name.isEmpty() ? QStringLiteral("this product") : name;
}

}  // namespace

void CatalogueChecks::product(const Product& p, std::optional<double> shownStock) {
    const QString fix = QStringLiteral("Correct it and save the product again.");
    RecordChecks::text(p.name, InputLimits::maxNameChars, QStringLiteral("the product's name"), fix);
    // Pointers to the optionals let one loop check them all without copying; fields with no value
    // are skipped.
    const std::pair<const std::optional<QString>*, const char*> texts[] = {
        {&p.nameMl, "the Malayalam name"}, {&p.barcode, "the barcode"}, {&p.hsn, "the HSN code"},
        {&p.scaleCode, "the scale item code"}, {&p.variant, "the variant"},
    };
    for (const auto& [value, label] : texts)
        if (*value) RecordChecks::text(**value, InputLimits::maxNameChars, QLatin1String(label), fix);
    RecordChecks::text(p.unit, InputLimits::maxNameChars, QStringLiteral("the unit"), fix);
    // Starts with a space because it is appended to each label: "the cost" becomes "the cost of
    // Rice".
    const QString of = QStringLiteral(" of ") + checkedProductName(p);
    RecordChecks::figure(p.price, QStringLiteral("the price") + of, fix);
    const std::pair<const std::optional<double>*, const char*> optional[] = {
        {&p.cost, "the cost"},
        {&p.stockQty, "the stock"},
        {&p.wholesalePrice, "the wholesale price"},
        {&p.specialPrice, "the special price"},
        {&p.wholesaleMinQty, "the wholesale quantity"},
        {&shownStock, "the stock shown"},
    };
    for (const auto& [value, label] : optional)
        if (*value) RecordChecks::figure(**value, QLatin1String(label) + of, fix);
    if (p.gstRate) RecordChecks::gstRate(*p.gstRate, of, fix);
}

void CatalogueChecks::gstRate(std::optional<double> rate) {
    if (rate) RecordChecks::gstRate(*rate, QString(), QStringLiteral("Enter a rate between 0 and 100."));
}

void CatalogueChecks::priceChange(const PriceChange& change) {
    RecordChecks::figure(change.amount, QStringLiteral("the price change"), QStringLiteral("Enter the change again."));
}

// BatchRepository::clear uses this rather than batchQty, since its quantity may be 0 when no stock
// is to be removed.
void CatalogueChecks::stockChange(double qty) {
    RecordChecks::figure(qty, QStringLiteral("the stock change"), QStringLiteral("Enter the quantity again."));
}

void CatalogueChecks::batchQty(double qty) {
    RecordChecks::figure(qty, QStringLiteral("the batch quantity"), QStringLiteral("Enter the quantity again."));
    // Written as a negated comparison so that a NaN, which compares false, would be refused too.
    // Exactly 0.0005 is refused, while 0.001 passes.
    if (!(qty > 0.0005)) throw RecordRefused(QStringLiteral("Enter a batch quantity above zero."));
}
