#pragma once

#include <QString>
#include <cstddef>
#include <nlohmann/json_fwd.hpp>

// The ledger names of the shop's books in Tally, kept under "tally" in the settings
// document and in the synced shop map. Change it by copying and assigning fields.
struct TallyLedgers {
    QString company;                                   // "" imports into the company open in Tally
    QString cash = QStringLiteral("Cash");              // cash money and exchange credit
    QString bank = QStringLiteral("Bank");              // UPI, card and other money
    QString sales = QStringLiteral("Sales");            // value before tax
    QString cgst = QStringLiteral("CGST");
    QString sgst = QStringLiteral("SGST");
    QString round = QStringLiteral("Round Off");
    bool byName = true;  // dues go to a ledger named after the customer when the bill has a name
    QString debtors = QStringLiteral("Sundry Debtors");

    // The nine keys in field order; texts as they are, "byName" as a boolean.
    nlohmann::ordered_json toJson() const;
    // Any value: a non-object gives the defaults. Each text is the value in text form,
    // trimmed; a missing key or a blank text gives the default ("" for the company).
    // byName is false only for the boolean false. Never fails.
    static TallyLedgers fromJson(const nlohmann::ordered_json& v);

    TallyLedgers copyWith(bool byNameValue) const {
        TallyLedgers t = *this;
        t.byName = byNameValue;
        return t;
    }

    friend bool operator==(const TallyLedgers&, const TallyLedgers&) = default;
};

// Combined from the fields in key order: equal records hash alike.
std::size_t qHash(const TallyLedgers& t, std::size_t seed = 0);
