#pragma once

#include "data/models/parties.h"
#include "data/models/sale.h"
#include "data/models/sales_figures.h"
#include "providers/provider_keys.h"
#include "screens/common/list_page.h"
#include "screens/bills/bill_figures.h"
#include "ui/layout/z_page.h"
#include "widgets/list_selection.h"
#include "widgets/paged.h"

#include <QSet>
#include <optional>

class ProviderContainer;
class SaleRowsDelegate;
class SelectionActions;
class ZAppBar;
class ZFilterChips;
class ZMetricStrip;
class ZSearchField;
class ZSegmented;
class ZTableHeader;
class QVBoxLayout;

// The bills list.
class BillsListView : public PressListView {
    Q_OBJECT
public:
    using PressListView::PressListView;
};

// The saved bills of a period with their totals, and the period's returns. For one
// customer (customer given) it lists only that customer's bills, from "All time", with
// no view switch. asTab: the main screen's tab (room below for its bottom bar).
class SalesHistoryScreen : public ZPage {
    Q_OBJECT
public:
    enum class View { bills, returns };

    SalesHistoryScreen(ProviderContainer& container, std::optional<Customer> customer = std::nullopt,
                       bool asTab = false, QWidget* parent = nullptr);
    ~SalesHistoryScreen() override;

    // The filter of the bills shown now.
    SalesQuery query() const;
    BillPeriod period() const { return m_period; }
    View view() const { return m_view; }
    bool isSelecting() const { return m_selection->isSelecting(); }
    const QSet<qint64>& picked() const { return m_selection->picked(); }
    QString title() const;

    BillsListView* list() const { return m_list; }
    PagedListModel* model() const { return m_model; }
    const std::optional<HistoryTotals>& totals() const { return m_totals; }

    // The actions, as the buttons run them.
    void setPeriod(BillPeriod period);
    void setView(View view);
    void setMethod(std::optional<PaymentMethod> method);
    void setSearch(const QString& text);
    void startSelecting();
    void stopSelecting();
    void toggle(qint64 id);
    void selectAll();
    void cancelPicked();
    void openMenu();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildTop();
    QWidget* buildHeader();
    QWidget* buildListBlock();
    void wireSelection();
    QWidget* pageBar();
    void filterChanged();
    void showBillsState();
    void showReturns();
    void updateSelectionParts();
    void setDesktop(bool desktop);
    void open(QWidget* page);
    bool staffOnly() const;
    const Sale* billAt(int row) const;

    ProviderContainer& m_container;
    std::optional<Customer> m_customer;
    bool m_asTab;

    QString m_search;
    BillPeriod m_period;
    View m_view = View::bills;
    std::optional<PaymentMethod> m_method;
    ListSelection* m_selection;

    ZSegmented* m_viewSwitch = nullptr;
    ZSearchField* m_searchField = nullptr;
    ZFilterChips* m_periodChips = nullptr;
    ZFilterChips* m_methodChips = nullptr;

    ListPageBody m_parts{int(ZPage::sideSpace), 0};  // the body below the header
    QWidget* m_state = nullptr;    // loading, error or empty in place of the list
    QWidget* m_listBlock = nullptr;
    ZMetricStrip* m_strip = nullptr;
    ZTableHeader* m_tableHeader = nullptr;
    BillsListView* m_list = nullptr;
    PagedRowModel<Sale>* m_model = nullptr;
    SaleRowsDelegate* m_delegate = nullptr;
    QWidget* m_below = nullptr;  // the room under the list
    SelectionActions* m_actions = nullptr;
    QWidget* m_returns = nullptr;
    bool m_desktop = false;

    std::optional<HistoryTotals> m_totals;
    enum class Shown { none, loading, error, empty, list };
    Shown m_shown = Shown::none;
    ProviderSubscription m_totalsSub;
    ProviderSubscription m_returnsSub;
    QMetaObject::Connection m_checksConn;
};
