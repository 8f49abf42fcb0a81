#pragma once

#include <QString>
#include <vector>

class QRandomGenerator;

// The bar symbologies a label prints.
enum class Symbology { ean13, ean8, upcA, code128 };

// Turns a product's code into the bars of a label: the symbology from the code's shape
// (a retail code only when its check digit holds), the symbol as modules, and new
// in-store codes for products that have none.
class LabelBarcodes {
public:
    LabelBarcodes() = delete;

    // Exactly 13, 8 or 12 ASCII digits (no trimming) whose last digit checks.
    static bool isEan13(const QString& code);
    static bool isEan8(const QString& code);
    static bool isUpcA(const QString& code);
    // EAN-13, EAN-8 or UPC-A when the code is one, otherwise Code 128.
    static Symbology symbologyFor(const QString& code);

    // The symbol of the trimmed code, one entry per module (true for black), from the
    // first bar to the last, without quiet zones. Empty when the code is blank or cannot
    // be encoded (a character outside 7-bit ASCII, more than Code 128 carries).
    static std::vector<bool> modules(const QString& code);

    // "20", ten random digits and the check digit: a valid EAN-13. The digits come from
    // the given generator, the system's secure one by default. Whether a product already
    // carries the code is the caller's check.
    static QString newInStoreCode();
    static QString newInStoreCode(QRandomGenerator& random);
};
