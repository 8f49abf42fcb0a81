#pragma once

#include <QList>
#include <optional>

// The GST rates (per cent) that rate pickers offer.
class GstRates {
public:
    // 0, 5, 18 and 40.
    static const QList<double>& standard();
    // The standard rates, plus the current rate when it is none of them, sorted ascending.
    static QList<double> optionsWith(std::optional<double> current);
    // A rate held in 0..100 per cent; NaN counts as 0.
    static double clamp(double rate);
};
