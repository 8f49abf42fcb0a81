/*
 * Offers a fixed list of rates, widened by the current one, and bounds rates.
 */
#include "constants/gst_rates.h"

#include <algorithm>
#include <cmath>

const QList<double>& GstRates::standard() {
    static const QList<double> rates{0.0, 5.0, 18.0, 40.0};
    return rates;
}

QList<double> GstRates::optionsWith(std::optional<double> current) {
    QList<double> rates = standard();
    // A current rate of 12 gives 0, 5, 12, 18, 40; NaN or infinity adds nothing.
    if (!current || !std::isfinite(*current) || rates.contains(*current)) return rates;
    rates.append(*current);
    std::sort(rates.begin(), rates.end());
    return rates;
}

// NaN is tested first because std::clamp would return it unchanged.
double GstRates::clamp(double rate) { return std::isnan(rate) ? 0.0 : std::clamp(rate, 0.0, 100.0); }
