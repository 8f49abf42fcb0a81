#pragma once

#include <QList>
#include <optional>

// The GST rates (per cent) that rate pickers offer.
namespace GstRates {
// 0, 5, 18 and 40.
const QList<double>& standard();
// The standard rates, plus the current rate when it is none of them, sorted ascending.
QList<double> optionsWith(std::optional<double> current);
// A rate held in 0..100 per cent; NaN counts as 0.
double clamp(double rate);
}  // namespace GstRates
