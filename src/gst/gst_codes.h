#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// Places of supply and the GSTIN format check of GST returns. Pure, no state.
class GstStates {
public:
    GstStates() = delete;

    struct State {
        QString name;
        QString code;  // two digits
    };

    // The 36 states and union territories in code order; 25 and 28 are not codes.
    static const QList<State>& all();

    // "32-Kerala": the code and name of the state that the GSTIN's first two digits name,
    // else of the state whose name matches `state` after norm(), else Kerala.
    static QString placeOfSupply(const QString& gstin = {}, const QString& state = {});

    // Format only: 2 digits, 5 letters, 4 digits, a letter, 1-9 or a letter, "Z", a digit
    // or a letter. Case and surrounding blanks are ignored; the check digit is not verified.
    static bool validGstin(const QString& text);
    // The sentence for a GSTIN that validGstin refuses.
    static QString invalidGstinMessage();
    // The shorter one a form shows under its GSTIN field.
    static QString gstinFieldError();

    // A state name reduced for comparison: lower case, "&" read as "and", only a-z kept.
    static QString norm(QStringView name);
};

// GST unit quantity codes (UQC) of the shop's units. Pure, no state.
class GstUnits {
public:
    GstUnits() = delete;

    // "KGS" for "kg", "LTR" for "L" ...; the unit must match exactly, case included.
    // Every other unit (or none) is "NOS".
    static QString uqc(const QString& unit);
    // The code with its description ("KGS-KILOGRAMS"); "NOS-NUMBERS" for unknown codes.
    static QString uqcLongFor(const QString& code);
};
