#pragma once

#include <QString>
#include <optional>

struct Product;
struct PriceChange;

// Checks of the figures a catalogue or batch write takes from outside (typed, imported,
// synced), run before anything is written (figures as RecordChecks::figure). Each refusal is a RecordRefused whose sentence
// says what to correct.
namespace CatalogueChecks {

// Every figure of a product (prices, cost, stock, wholesale quantity, the stock a form
// showed), its GST rate between 0 and 100 per cent, and its texts within
// InputLimits::maxNameChars.
void product(const Product& product, std::optional<double> shownStock = std::nullopt);
// A product's own rate; none (the shop's default) always passes.
void gstRate(std::optional<double> rate);
void priceChange(const PriceChange& change);
// A stock adjustment, signed.
void stockChange(double qty);
// A batch quantity: a number above 0.0005 within the bound.
void batchQty(double qty);

}  // namespace CatalogueChecks
