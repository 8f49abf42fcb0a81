#pragma once

#include "data/models/parties.h"
#include "providers/provider_container.h"
#include "screens/common/party_form.h"
#include "screens/common/record_rows.h"
#include "widgets/picker_keys.h"

#include <QFuture>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class QListView;
class ZAsyncView;
class ZButton;
class ZSearchField;

// The customer's form: name, mobile, address, notes, the GSTIN (with GST on, or when the
// customer has one), the price list their bills use (not in the staff view) and, for a
// new customer, the old dues to carry in. "Add customer" (or "Save") writes the customer
// and its "Opening balance" entry in one transaction through the customer service.
PartyFormSpec customerFormSpec(ProviderContainer& container, const std::optional<Customer>& customer,
                               const QString& initialName);

// The customer picker: "Name or phone", the add button ("New customer", or Add "<text>")
// and the first 50 customers of the search, by name, each with its due. Up/Down move,
// Enter picks the current row (the first when none is current; the first of the text
// typed once its rows arrive).
class CustomerPicker : public QWidget {
    Q_OBJECT
public:
    explicit CustomerPicker(ProviderContainer& container, QWidget* parent = nullptr);
    ~CustomerPicker() override;

    ZSearchField* searchField() const { return m_search; }
    ZButton* addButton() const { return m_add; }
    QListView* listView() const { return m_list; }
    ZAsyncView* states() const { return m_states; }
    QList<CustomerWithBalance> shownRows() const { return m_model->rows(); }
    QString shownQuery() const;

    // A row of the picker: the name, the phone or "No phone", and "Due ₹1,235" in whole
    // rupees for a due, else a chevron.
    static RecordRowLook lookOf(const CustomerWithBalance& row);

signals:
    void picked(const Customer& customer);
    void rowsShown(const QString& query);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void query(const QString& text);
    void add();

    ProviderContainer& m_container;
    ZSearchField* m_search;
    ZButton* m_add;
    QListView* m_list;
    RecordListModel<CustomerWithBalance>* m_model;
    ZAsyncView* m_states;
    ProviderSubscription m_sub;
    std::unique_ptr<PickerKeys> m_keys;
    bool m_formOpen = false;
    bool m_pickPending = false;  // Enter came before the rows of the text typed
};

// The customer form in a sheet, "New customer" (with `initialName` in the name field) or
// "Edit customer"; the saved customer with its id, or none when dismissed.
QFuture<std::optional<Customer>> showCustomerEditor(QWidget* context, ProviderContainer& container,
                                                    const std::optional<Customer>& customer = std::nullopt,
                                                    const QString& initialName = {});
// The picker in a sheet titled "Customer": the customer chosen or added, or none.
QFuture<std::optional<Customer>> showCustomerPicker(QWidget* context, ProviderContainer& container);
