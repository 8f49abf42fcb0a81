#pragma once

#include "data/models/settings/loyalty_settings.h"

#include <QDate>
#include <QFuture>
#include <QWidget>
#include <optional>

class ProviderContainer;
class ZButton;
class ZIconButton;
class ZListRow;
class ZSegmented;
class ZTextField;

// The offer form of the loyalty screen: name, % or ₹ off, the value and the least bill,
// and the last day it runs. It closes its sheet with the offer; an offer whose value is 0
// is one to remove ("Remove offer", shown only for an existing offer).
class OfferForm : public QWidget {
    Q_OBJECT
public:
    OfferForm(ProviderContainer& container, const std::optional<Offer>& offer, QWidget* parent = nullptr);

    // A new offer's id: the microseconds since the epoch now, in base 36.
    static QString newId();

    // Saves (closes the sheet with the offer), or warns "Type how much comes off" while
    // the value is not above 0. Removing closes it with the value 0, whatever was typed.
    void save(bool removing = false);
    // Opens the date picker for "Runs till"; a day picked becomes the end date.
    void pickEnd();
    void clearEnd();

    ZTextField* nameField() const { return m_name; }
    ZSegmented* kindChoice() const { return m_kind; }
    ZTextField* valueField() const { return m_value; }
    ZTextField* minField() const { return m_min; }
    ZListRow* endRow() const { return m_endRow; }
    ZIconButton* noEndButton() const { return m_noEnd; }
    ZButton* saveButton() const { return m_save; }
    ZButton* removeButton() const { return m_remove; }

private:
    void showEnd();

    ProviderContainer& m_container;
    std::optional<Offer> m_offer;
    bool m_percent = true;
    std::optional<QDate> m_until;
    ZTextField* m_name = nullptr;
    ZSegmented* m_kind = nullptr;
    ZTextField* m_value = nullptr;
    ZTextField* m_min = nullptr;
    ZListRow* m_endRow = nullptr;
    ZIconButton* m_noEnd = nullptr;
    ZButton* m_save = nullptr;
    ZButton* m_remove = nullptr;
};

// Shows the form in a sheet titled "New offer" (none given) or "Offer"; none when it is
// dismissed.
QFuture<std::optional<Offer>> showOfferForm(QWidget* context, ProviderContainer& container,
                                            const std::optional<Offer>& offer);
