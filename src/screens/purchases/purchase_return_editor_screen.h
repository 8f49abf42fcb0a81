#pragma once

#include "providers/provider_container.h"
#include "screens/bills/record_page.h"
#include "screens/purchases/purchase_return_state.h"
#include "ui/components/z_button.h"
#include "ui/components/z_chip.h"

#include <QList>
#include <QPointer>
#include <optional>

class ZStepper;
class ZDetailRow;
class ZText;

// Goods going back to a supplier: against a purchase (its lines, each up to what has not
// gone back yet, at the purchase's cost) or loose (products picked or scanned, each with
// a cost). The reason, the settlement ("Owe them less" or "They paid back") and, after
// the owner's PIN and a confirmation, one save (PurchaseService::createReturn),
// after which the return's page takes the editor's place. A refusal shows its sentence
// and reads the purchase again. Ctrl+S or Ctrl+Enter saves; Esc leaves without writing.
class PurchaseReturnEditorScreen : public RecordPage {
    Q_OBJECT
public:
    PurchaseReturnEditorScreen(ProviderContainer& container, std::optional<Purchase> purchase,
                               std::optional<Supplier> supplier, QWidget* parent = nullptr);

    const PurchaseReturnDraft& draft() const { return m_draft; }
    bool isSaving() const { return m_saving; }
    ZButton* saveButton() const { return m_save; }
    ZSegmented* settleSegment() const { return m_segment; }
    ZFilterChips* reasonChips() const { return m_reasons; }
    // The stepper of each purchase line (null where nothing is left), in purchase order.
    const QList<ZStepper*>& lineSteppers() const { return m_steppers; }

    // The actions, as the controls run them.
    void chooseQty(int line, double qty);
    void setLooseQty(int index, double qty);
    void addItem();
    void scan();
    void editCost(int index);
    void pickSupplier();
    void setSettle(const QString& settle);
    void setReason(const QString& reason);
    void save();

protected:
    ZPage* buildPage() override;

private:
    void load();
    // Follows what the shop owes the supplier now and what the purchase still owes, which
    // the settlement's default and its line read.
    void watchOwed();
    QWidget* purchasePart();
    QWidget* loosePart();
    QWidget* supplierCard();
    // Shows what follows from the draft without building the page again.
    void render();
    void saveReturn(const PurchaseReturn& draft);

    PurchaseReturnDraft m_draft;
    bool m_saving = false;
    bool m_asking = false;
    bool m_focused = false;
    QList<ZStepper*> m_steppers;
    QPointer<ZButton> m_save;
    QPointer<ZSegmented> m_segment;
    QPointer<ZFilterChips> m_reasons;
    QPointer<ZDetailRow> m_worth;
    QPointer<ZText> m_settleText;
    ZPage* m_building = nullptr;
    ProviderSubscription m_balanceSub;
    ProviderSubscription m_purchaseSub;
};
