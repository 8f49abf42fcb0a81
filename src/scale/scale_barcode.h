#pragma once

#include "data/models/settings/scale_format.h"

#include <QList>
#include <QString>
#include <optional>

// One scale label read with the shop's format.
struct ScaleLabel {
    QString code;      // the scanned text, trimmed: all 13 digits
    QString itemCode;  // in the normal form of ScaleBarcode::normalise
    double value = 0;  // rupees for a price, kilograms for a weight
    ScaleValue kind = ScaleValue::price;

    friend bool operator==(const ScaleLabel&, const ScaleLabel&) = default;
};

// Reading and making weighing-scale labels: EAN-13 codes that begin with 2, laid out as
// a ScaleFormat says. Scanned text is outside input: anything that is not exactly a
// valid label (white space around it aside) gives no label, never an error. A format
// whose counts lie outside the stored ranges is taken as storing it would clamp them.
class ScaleBarcode {
public:
    ScaleBarcode() = delete;

    // The label the text holds under the format; none when it is not one.
    static std::optional<ScaleLabel> read(const QString& scanned, const ScaleFormat& format);
    // 13 ASCII digits beginning with 2, a valid check digit and the format's flag.
    static bool looksLike(const QString& text, const ScaleFormat& format);
    // The GS1 modulo-10 check digit of a text of digits (weights 3, 1, 3 ... from the
    // right). The caller has checked that every character is a digit.
    static int checkDigit(QStringView digits);
    // ASCII digits only, leading zeros dropped ("0" for all zeros, "" for no digit).
    static QString normalise(const QString& text);
    // A sample label that the format reads: item code 12, value 45.5 (capped to what
    // the value digits hold).
    static QString make(const ScaleFormat& format);
    // The six formats that could explain a scanned label, in a fixed order (item codes
    // of 5, 4 and 6 digits, each as a price with 2 decimals and a weight with 3); none
    // when the text is not a valid label.
    static QList<ScaleFormat> candidates(const QString& scanned);

private:
    // v rounded to n decimals, halves away from zero.
    static double round(double v, int n);
};
