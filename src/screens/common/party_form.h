#pragma once

#include "data/models/parties.h"
#include "theme/z_icon.h"
#include "utils/futures.h"

#include <QFuture>
#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>
#include <any>
#include <functional>
#include <optional>

class ZButton;
class ZSegmented;
class ZTextField;

// A field a party form can hold. Each kind brings its own input rules: the mobile takes up
// to 12 digits, the GSTIN 15 characters (checked on save), the old dues a rupee amount;
// the notes take two lines; the price list is a segmented choice under its label.
enum class PartyField { name, phone, address, notes, gstin, priceList, opening };

// How a party shows one of its fields.
struct PartyFieldLook {
    PartyField field;
    QString label;
    QString hint;
    std::optional<ZIcon> icon;
};

// What a party form's fields hold: trimmed texts, blanks none (the mobile an empty text),
// the GSTIN in capitals, the old dues 0 when blank.
struct PartyValues {
    QString name;
    QString phone;
    std::optional<QString> address;
    std::optional<QString> notes;
    std::optional<QString> gstin;
    PriceList priceList = PriceList::retail;
    double opening = 0;
};

// The values a party's fields start with.
template <class Party>
PartyValues partyValues(const Party& party) {
    PartyValues v{.name = party.name, .phone = party.phone, .address = party.address, .notes = party.notes,
                  .gstin = party.gstin};
    if constexpr (requires { party.priceList; }) v.priceList = party.priceList;
    return v;
}

// `party` with the values over it; a new one is made `now`.
template <class Party>
Party withPartyValues(Party party, const PartyValues& v, const QDateTime& now) {
    if (!party.id) party.createdAt = now;
    party.name = v.name;
    party.phone = v.phone;
    party.address = v.address;
    party.notes = v.notes;
    party.gstin = v.gstin;
    if constexpr (requires { party.priceList; }) party.priceList = v.priceList;
    return party;
}

// `party` with the id its write gives, as a party form's sheet closes with it.
template <class Party>
QFuture<std::any> savedParty(Party party, QFuture<qint64> write) {
    return thenHere(std::move(write), [party](qint64 id) mutable {
        party.id = id;
        return std::any(party);
    });
}

// One kind of party in a form: the fields it shows and the service that saves it.
struct PartyFormSpec {
    QString party;     // names the form and its parts: "customer" gives customerForm, customerName, customerSave ...
    QString addLabel;  // the save button of a new party ("Add customer"); an edited one says "Save"
    bool editing = false;
    QList<PartyFieldLook> fields;  // in the order shown
    PartyValues values;            // what the fields start with; a field not shown keeps its value
    // Writes the values through the party's service: the saved party with its id, which the
    // sheet closes with.
    std::function<QFuture<std::any>(const PartyValues&)> save;
};

// The form of a customer or a supplier. Enter moves down the one-line fields and saves on
// the last; Ctrl+S (or Ctrl+Enter) saves. A blank name ("Enter a name") or a GSTIN that is
// none is refused under its field until the next keystroke; a save writes once (the button
// takes no press while it runs), closes the sheet with the saved party, and on a failure
// shows "Could not save: …" and keeps the input.
class PartyForm : public QWidget {
    Q_OBJECT
public:
    explicit PartyForm(PartyFormSpec spec, QWidget* parent = nullptr);

    // A field of the form; null when this party or this case does not show it.
    ZTextField* field(PartyField field) const { return m_fields.value(field); }
    ZTextField* nameField() const { return field(PartyField::name); }
    ZTextField* phoneField() const { return field(PartyField::phone); }
    ZTextField* addressField() const { return field(PartyField::address); }
    ZTextField* notesField() const { return field(PartyField::notes); }
    ZTextField* gstinField() const { return field(PartyField::gstin); }
    ZTextField* openingField() const { return field(PartyField::opening); }
    ZSegmented* priceList() const { return m_priceList; }
    ZButton* saveButton() const { return m_save; }
    bool isSaving() const { return m_saving; }

    // The values the fields make, over the ones the form started with.
    PartyValues values() const;
    void save();

private:
    ZTextField* addTextField(const PartyFieldLook& look);
    void addPriceList(const PartyFieldLook& look);
    void addSaveButton();
    void connectKeys(const QList<ZTextField*>& enterOrder);
    // The first check the values fail, shown under its field; false when there is none.
    bool refused(const PartyValues& values);

    PartyFormSpec m_spec;
    QMap<PartyField, ZTextField*> m_fields;
    PriceList m_list;
    ZSegmented* m_priceList = nullptr;
    ZButton* m_save = nullptr;
    bool m_saving = false;
};
