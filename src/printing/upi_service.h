#pragma once

#include <QString>
#include <optional>

// What a UPI payment link carries, by name.
struct UpiPayment {
    QString upiId;                     // "pa"
    QString payee;                     // "pn"
    double amount = 0;                 // "am", rupees
    QString note;                      // "tn"
    std::optional<QString> reference;  // "tr"
};

// UPI payment links: the one place the link is built, for the QR sheet and for bills.
class UpiService {
public:
    UpiService() = delete;

    // "upi://pay?" and the parameters joined by "&": "pa" the trimmed UPI id, "pn" the
    // trimmed payee name ("Shop" when empty), "am" the amount with 2 decimals, "cu"
    // "INR", then "tn" the trimmed note when not empty and "tr" the trimmed reference
    // keeping only A-Z, a-z, 0-9 and "-" (added even when nothing is left) when the
    // trimmed reference is not empty. Values are query-encoded: letters, digits and
    // "-._~" stay, a space is "+", every other byte of the UTF-8 text is "%XX". Never
    // fails: a non-finite amount is written as 0.00.
    static QString paymentUri(const UpiPayment& payment);

    // The trimmed text has the form of a UPI id: at least two of A-Z a-z 0-9 . _ -,
    // one "@", then at least two letters and nothing else.
    static bool looksLikeVpa(const QString& text);
};
