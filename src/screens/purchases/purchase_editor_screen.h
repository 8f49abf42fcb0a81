#pragma once

#include "data/models/catalogue.h"
#include "data/models/parties.h"
#include "data/models/purchase.h"
#include "providers/provider_container.h"
#include "screens/purchases/purchase_editor_state.h"
#include "ui/layout/z_page.h"

#include <QDateTime>
#include <optional>

class ZButton;
class ZFilterChips;
class ZText;
class ZTextField;
class ZToggleRow;
class QVBoxLayout;

// A supplier's bill typed in as goods arrive: the supplier (optional), the bill's number
// and date, one line per product with quantity and cost (and expiry and batch where the
// product keeps them), what was paid now and how, whether cost prices follow the bill,
// and a note. "Save" writes the purchase once (PurchaseService::create), toasts what
// went into stock and pops the page with the saved Purchase; Back drops the draft. A save
// the repository refuses shows its sentence and keeps every line.
class PurchaseEditorScreen : public ZPage {
    Q_OBJECT
public:
    PurchaseEditorScreen(ProviderContainer& container, std::optional<Supplier> supplier = std::nullopt,
                         QWidget* parent = nullptr);

    const PurchaseDraft& draft() const { return m_draft; }
    QDateTime billDate() const { return m_billDate; }
    bool isSaving() const { return m_saving; }
    ZButton* saveButton() const { return m_save; }
    ZTextField* billNoField() const { return m_billNo; }
    ZTextField* paidField() const { return m_paid; }
    ZTextField* noteField() const { return m_note; }
    ZFilterChips* methodChips() const { return m_methods; }

    // The actions, as the buttons run them.
    void chooseSupplier();
    void removeSupplier();
    void pickBillDate();
    void addItem();
    void scan();
    // The line dialog for `product`: a new line, or line `index` edited.
    void askLine(const Product& product, std::optional<int> index = std::nullopt);
    void editLine(int index);
    void removeLine(int index);
    void save();

private:
    // The page's parts, top to bottom.
    void addBillFields(QVBoxLayout* l);
    void addItems(QVBoxLayout* l);
    void addPayment(QVBoxLayout* l);
    QWidget* paidBlock();
    void addCostAndNote(QVBoxLayout* l);
    QWidget* saveBar();
    void rebuildSupplier();
    void rebuildLines();
    void rebuildPayment();
    void updateFigures();

    ProviderContainer& m_container;
    PurchaseDraft m_draft;
    QDateTime m_billDate;
    bool m_saving = false;
    bool m_asking = false;

    QWidget* m_supplierHolder = nullptr;
    QWidget* m_supplierBlock = nullptr;
    ZTextField* m_billNo = nullptr;
    ZButton* m_dateButton = nullptr;
    QWidget* m_itemsHeader = nullptr;
    QWidget* m_linesHolder = nullptr;
    QWidget* m_linesBlock = nullptr;
    ZText* m_totalValue = nullptr;
    ZText* m_noSupplier = nullptr;
    QWidget* m_paidBlock = nullptr;
    ZTextField* m_paid = nullptr;
    ZText* m_onAccount = nullptr;
    ZFilterChips* m_methods = nullptr;
    ZToggleRow* m_updateCost = nullptr;
    ZTextField* m_note = nullptr;
    ZButton* m_save = nullptr;
};
