#pragma once

#include "data/models/parties.h"
#include "providers/provider_container.h"
#include "providers/provider_keys.h"
#include "screens/common/list_page.h"
#include "ui/layout/z_page.h"
#include "widgets/list_selection.h"
#include "widgets/paged.h"

#include <QSet>
#include <functional>
#include <optional>

class CustomerRowsDelegate;
class SelectionActions;
class ZHeroMetric;
class ZSearchField;
class ZSegmented;
class ZTableHeader;

// The customer list: reads like PressListView.
class CustomersListView : public PressListView {
    Q_OBJECT
public:
    using PressListView::PressListView;
};

// "Customers & khata": the customer book with each khata balance, the total owed, a
// search by name or phone and "All customers"/"With dues", read in pages of 50 as cards
// on a narrow window and a table on a wide one. A tap opens the customer's khata page; a
// long press (right click, Ctrl+click, Space) starts picking customers by id to delete
// them together. The "More" menu reminds everyone who owes, selects, imports, exports
// and deletes all. asTab: the main screen's slot (room below for its bar).
class CustomersScreen : public ZPage {
    Q_OBJECT
public:
    explicit CustomersScreen(ProviderContainer& container, bool asTab = false, QWidget* parent = nullptr);
    ~CustomersScreen() override;

    CustomersQuery query() const;
    bool isSelecting() const { return m_selection->isSelecting(); }
    const QSet<qint64>& picked() const { return m_selection->picked(); }
    // The picked ids among the rows of the list shown (all picked while those are read).
    QList<qint64> pickedShown() const { return m_selection->counted(); }
    std::optional<int> total() const { return m_total; }

    CustomersListView* list() const { return m_list; }
    PagedRowModel<CustomerWithBalance>* model() const { return m_model; }
    CustomerRowsDelegate* rows() const { return m_delegate; }
    ZSearchField* searchField() const { return m_searchField; }
    ZSegmented* filter() const { return m_filter; }
    SelectionBar* selectionBar() const { return m_selection->bar(); }
    SelectionActions* selectionActions() const { return m_actions; }
    QWidget* stateView() const { return m_state; }
    QWidget* totalCard() const { return m_totalCard; }
    ZTableHeader* tableHeader() const { return m_tableHeader; }
    const CustomerWithBalance* rowAt(int row) const { return m_model ? m_model->item(row) : nullptr; }

    // The actions, as the buttons, keys and rows run them.
    void setSearch(const QString& text);
    void setDuesOnly(bool duesOnly);
    void startSelecting(std::optional<qint64> id = std::nullopt);
    void toggle(qint64 id);
    void stopSelecting();
    void selectAll();
    void openMenu();
    void addCustomer();
    void open(const Customer& customer);
    void deletePicked();
    void deleteAll();
    void remindAll();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildListBlock();
    QWidget* buildTop();
    void wireSelection();
    void filterChanged();
    void countChanged();
    void showState();
    QWidget* pageBar();
    void showTotal();
    void updateSelectionParts();
    void setDesktop(bool desktop);
    bool staffOnly() const;
    void pushRoute(const QString& screen, const QString& title, const QVariant& argument = {});
    // Runs a deletion under "Deleting customers…"; then stops selecting and shows "Deleted
    // <n> customers", or "Could not delete: <reason>".
    void deleteUnderProgress(std::function<QFuture<int>()> remove);

    ProviderContainer& m_container;
    bool m_asTab;
    QString m_search;
    bool m_duesOnly = false;
    CustomersQuery m_shownQuery;
    ListSelection* m_selection;
    std::optional<int> m_total;
    bool m_desktop = false;

    QWidget* m_totalHolder = nullptr;
    QWidget* m_totalCard = nullptr;
    ZSearchField* m_searchField = nullptr;
    ZSegmented* m_filter = nullptr;
    ListPageBody m_parts{int(ZPage::sideSpace), 0};
    QWidget* m_state = nullptr;
    QWidget* m_listBlock = nullptr;
    ZTableHeader* m_tableHeader = nullptr;
    QWidget* m_tableHeaderRow = nullptr;
    CustomersListView* m_list = nullptr;
    PagedRowModel<CustomerWithBalance>* m_model = nullptr;
    CustomerRowsDelegate* m_delegate = nullptr;
    SelectionActions* m_actions = nullptr;
    QWidget* m_below = nullptr;
    enum class Shown { none, loading, error, empty, list };
    Shown m_shown = Shown::none;

    AsyncValue<double> m_totalValue;
    ProviderSubscription m_totalSub;
    QMetaObject::Connection m_checksConn;
};
