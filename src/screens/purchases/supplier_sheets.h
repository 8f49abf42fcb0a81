#pragma once

#include "data/models/parties.h"
#include "providers/provider_container.h"
#include "screens/common/party_form.h"
#include "screens/purchases/purchase_rows.h"
#include "widgets/picker_keys.h"

#include <QFuture>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class QListView;
class ZAsyncView;
class ZButton;
class ZListRow;
class ZSearchField;

// The supplier's form: name, mobile, GSTIN, address and notes; "Add supplier" (or "Save")
// writes the supplier through the purchase service.
PartyFormSpec supplierFormSpec(ProviderContainer& container, const std::optional<Supplier>& supplier,
                               const QString& initialName);

// The supplier picker: a search, the add row ("New supplier", or Add "<search>") and
// the suppliers of the search, owed first, in a model view. Up/Down move, Enter picks the
// current row (the first when none is current).
class SupplierPicker : public QWidget {
    Q_OBJECT
public:
    SupplierPicker(ProviderContainer& container, QWidget* parent = nullptr);
    ~SupplierPicker() override;

    ZSearchField* searchField() const { return m_search; }
    ZListRow* addRow() const { return m_add; }
    QListView* listView() const { return m_list; }
    ZAsyncView* states() const { return m_states; }
    QList<SupplierWithBalance> shownRows() const { return m_model->rows(); }
    QString shownQuery() const;

    // The look of a supplier of the picker: "Owe ₹1,235" rounded to whole rupees, no
    // "Advance" pill, no subtitle without a phone.
    static RecordRowLook lookOf(const SupplierWithBalance& row);

signals:
    void picked(const Supplier& supplier);
    void rowsShown(const QString& query);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void query(const QString& text);
    void add();

    ProviderContainer& m_container;
    ZSearchField* m_search;
    ZListRow* m_add;
    QListView* m_list;
    RecordListModel<SupplierWithBalance>* m_model;
    ZAsyncView* m_states;
    ProviderSubscription m_sub;
    std::unique_ptr<PickerKeys> m_keys;
    bool m_formOpen = false;
};

// The supplier form in a sheet, "New supplier" (with `initialName` in the name field) or
// "Edit supplier"; the saved supplier with its id, or none when dismissed.
QFuture<std::optional<Supplier>> showSupplierEditor(QWidget* context, ProviderContainer& container,
                                                    const QString& initialName = {},
                                                    const std::optional<Supplier>& supplier = std::nullopt);
// The supplier picker in a sheet titled "Supplier": the supplier chosen or added, or none.
QFuture<std::optional<Supplier>> showSupplierPicker(QWidget* context, ProviderContainer& container);
