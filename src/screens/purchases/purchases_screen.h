#pragma once

#include "data/models/parties.h"
#include "data/models/purchase.h"
#include "providers/provider_container.h"
#include "screens/purchases/purchase_rows.h"
#include "ui/layout/z_page.h"
#include "widgets/list_selection.h"

#include <QSet>

class PressListView;
class SelectionActions;
class ZAsyncView;
class ZButton;
class ZListRow;
class ZSearchField;
class ZSegmented;
class ZStatTile;
class QStackedLayout;
class QVBoxLayout;

// The home of purchases and suppliers: what the shop owes its suppliers and bought this
// month, and three tabs: the purchases, the goods sent back, and the suppliers with their
// balances. Each list is a model view of fixed-height rows. In selection mode (the select
// button, a right click, Ctrl+click or Space) several purchases are cancelled, or several
// suppliers deleted, at once after the owner's PIN.
class PurchasesScreen : public ZPage {
    Q_OBJECT
public:
    enum class Tab { purchases, returns, suppliers };

    explicit PurchasesScreen(ProviderContainer& container, QWidget* parent = nullptr);
    ~PurchasesScreen() override;

    Tab tab() const { return m_tab; }
    bool isSelecting() const { return m_selection->isSelecting(); }
    const QSet<qint64>& picked() const { return m_selection->picked(); }
    // The rows listed on the current tab that are picked.
    int pickedCount() const;
    QString title() const;

    PressListView* purchaseList() const { return m_purchaseList; }
    PressListView* returnList() const { return m_returnList; }
    PressListView* supplierList() const { return m_supplierList; }
    const QList<Purchase>& purchases() const { return m_purchases->rows(); }
    const QList<SupplierWithBalance>& suppliers() const { return m_suppliers->rows(); }
    ZSearchField* supplierSearch() const { return m_search; }
    ZStatTile* owedTile() const { return m_owedTile; }
    ZStatTile* monthTile() const { return m_monthTile; }
    ZSegmented* tabs() const { return m_tabs; }
    SelectionBar* selectionBar() const { return m_selection->bar(); }
    SelectionActions* selectionActions() const { return m_actions; }
    // The tab's state block (loading, error, empty) or its list.
    ZAsyncView* states(Tab tab) const;

    // The actions, as the buttons run them.
    void setTab(Tab tab);
    void setSearch(const QString& text);
    void startSelecting();
    void stopSelecting();
    void toggle(qint64 id);
    void selectAll();
    void newPurchase();
    void addSupplier();
    void cancelPicked();
    void deletePicked();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildTop();
    QWidget* buildBody();
    void watchAll();
    void wireSelection();
    QWidget* buildPurchasesTab();
    QWidget* buildReturnsTab();
    QWidget* buildSuppliersTab();
    PressListView* makeList(const char* name, RecordRowDelegate::LookAt look);
    QWidget* pageBar();
    // The rows of tab `of`, told to the selection while it is the current tab.
    void listRows(Tab of);
    void updateSelectionParts();
    void setOwed(double owed);
    void setMonth(const PurchaseTotals& month);
    void watchSuppliers();
    void open(QWidget* page);
    QList<qint64> listedIds() const;

    ProviderContainer& m_container;
    Tab m_tab = Tab::purchases;
    QString m_searchText;
    ListSelection* m_selection;

    QWidget* m_tilesHolder = nullptr;
    ZStatTile* m_owedTile = nullptr;
    ZStatTile* m_monthTile = nullptr;
    ZSegmented* m_tabs = nullptr;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_bottomHolder = nullptr;
    QWidget* m_bottom = nullptr;
    SelectionActions* m_actions = nullptr;

    PressListView* m_purchaseList = nullptr;
    PressListView* m_returnList = nullptr;
    PressListView* m_supplierList = nullptr;
    RecordListModel<Purchase>* m_purchases = nullptr;
    RecordListModel<PurchaseReturn>* m_returns = nullptr;
    RecordListModel<SupplierWithBalance>* m_suppliers = nullptr;
    ZAsyncView* m_purchaseStates = nullptr;
    ZAsyncView* m_returnStates = nullptr;
    ZAsyncView* m_supplierStates = nullptr;
    ZSearchField* m_search = nullptr;
    ZListRow* m_addSupplier = nullptr;

    double m_owed = 0;
    PurchaseTotals m_month;
    ProviderSubscription m_owedSub;
    ProviderSubscription m_monthSub;
    ProviderSubscription m_purchasesSub;
    ProviderSubscription m_returnsSub;
    ProviderSubscription m_suppliersSub;
    QMetaObject::Connection m_checksConn;
};
