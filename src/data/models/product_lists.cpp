/*
 * Works out a bulk price change: 10 percent off 250 is a step of 25, giving 225.
 */
#include "data/models/product_lists.h"

#include "utils/money.h"

std::optional<double> PriceChange::apply(double oldPrice) const {
    // Negated comparisons also turn away NaN.
    if (!(oldPrice > 0) || !(amount > 0)) return std::nullopt;
    const double step = percent ? amount * oldPrice / 100.0 : amount;
    const double raw = up ? oldPrice + step : oldPrice - step;
    const double rounded = wholeRupees ? roundRupee(raw) : r2(raw);
    if (!(rounded > 0)) return std::nullopt;
    return rounded;
}
