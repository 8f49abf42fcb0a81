#include "data/repositories/catalogue_checks.h"

#include "data/models/catalogue.h"
#include "data/repositories/product_repository.h"
#include "data/repositories/return_blocked.h"

#include <cmath>

namespace {

constexpr double kFigureBound = 1e9;
const QString kBoundText = QStringLiteral("1,00,00,00,000");

QString sentence(QString text) {
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

QString productName(const Product& p) {
    const QString name = p.name.trimmed();
    return name.isEmpty() ? QStringLiteral("this product") : name;
}

}  // namespace

void CatalogueChecks::figure(double value, const QString& what, const QString& fix) {
    if (std::isnan(value) || std::isinf(value))
        throw ReturnBlocked(sentence(what + QStringLiteral(" is not a number. ") + fix));
    if (std::fabs(value) > kFigureBound)
        throw ReturnBlocked(
            sentence(what + QStringLiteral(" is too large to be right (beyond ") + kBoundText + QStringLiteral("). ") + fix));
}

void CatalogueChecks::product(const Product& p, std::optional<double> shownStock) {
    const QString of = QStringLiteral(" of ") + productName(p);
    const QString fix = QStringLiteral("Correct it and save the product again.");
    figure(p.price, QStringLiteral("the price") + of, fix);
    const std::pair<const std::optional<double>*, const char*> optional[] = {
        {&p.cost, "the cost"},
        {&p.stockQty, "the stock"},
        {&p.wholesalePrice, "the wholesale price"},
        {&p.specialPrice, "the special price"},
        {&p.wholesaleMinQty, "the wholesale quantity"},
        {&shownStock, "the stock shown"},
    };
    for (const auto& [value, label] : optional)
        if (*value) figure(**value, QLatin1String(label) + of, fix);
    figure(p.gstRate, QStringLiteral("the GST rate") + of, fix);
    if (p.gstRate < 0 || p.gstRate > 100)
        throw ReturnBlocked(QStringLiteral("The GST rate") + of + QStringLiteral(" must be between 0 and 100 per cent."));
}

void CatalogueChecks::gstRate(double rate) {
    figure(rate, QStringLiteral("the GST rate"), QStringLiteral("Enter a rate between 0 and 100."));
    if (rate < 0 || rate > 100) throw ReturnBlocked(QStringLiteral("The GST rate must be between 0 and 100 per cent."));
}

void CatalogueChecks::priceChange(const PriceChange& change) {
    figure(change.amount, QStringLiteral("the price change"), QStringLiteral("Enter the change again."));
}

void CatalogueChecks::stockChange(double qty) {
    figure(qty, QStringLiteral("the stock change"), QStringLiteral("Enter the quantity again."));
}

void CatalogueChecks::batchQty(double qty) {
    figure(qty, QStringLiteral("the batch quantity"), QStringLiteral("Enter the quantity again."));
    if (!(qty > 0.0005)) throw ReturnBlocked(QStringLiteral("Enter a batch quantity above zero."));
}
