#pragma once

#include "data/models/catalogue.h"
#include "data/models/product_lists.h"
#include "providers/provider_container.h"
#include "screens/common/list_page.h"
#include "ui/layout/z_page.h"
#include "widgets/list_selection.h"
#include "widgets/paged.h"

#include <QHash>
#include <QSet>
#include <functional>
#include <optional>

class ProductService;
class ProductRowsDelegate;
class SelectionActions;
class ZBanner;
class ZButton;
class ZFilterChips;
class ZSearchField;
class ZTableHeader;
class QVBoxLayout;

// The product list: reads like PressListView; Delete asks to delete the picked products
// or the current one.
class ProductsListView : public PressListView {
    Q_OBJECT
public:
    using PressListView::PressListView;

signals:
    void deleteRequested(int row);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The Products tab: the shop's products with a search box, category chips and the
// no-price banner, cards on a narrow window and a table on a wide one, read in pages of
// 50. A row's tap opens its actions; a long press (right click, Ctrl+click, Space)
// starts picking products by id, which survives searches and chip changes, for the bulk
// actions of the bar below. The "More" menu selects, prints labels, opens the deleted
// products, imports, exports and deletes all.
class ProductsScreen : public ZPage {
    Q_OBJECT
public:
    explicit ProductsScreen(ProviderContainer& container, QWidget* parent = nullptr);
    ~ProductsScreen() override;

    // The list's filter now (favourites never).
    ProductQuery query() const;
    bool isSelecting() const { return m_selection->isSelecting(); }
    const QSet<qint64>& picked() const { return m_selection->picked(); }
    std::optional<int> total() const { return m_total; }
    int noPriceCount() const { return m_noPrice; }

    ProductsListView* list() const { return m_list; }
    PagedRowModel<Product>* model() const { return m_model; }
    // The rows of a new filter are being read; the list still shows the filter before.
    bool filterPending() const { return m_swap.pending(); }
    ProductRowsDelegate* rows() const { return m_delegate; }
    ZSearchField* searchField() const { return m_searchField; }
    ZFilterChips* chips() const { return m_chips; }
    SelectionBar* selectionBar() const { return m_selection->bar(); }
    SelectionActions* selectionActions() const { return m_actions; }
    ZBanner* banner() const { return m_banner; }
    ZButton* floatingButton() const { return m_fab; }
    QWidget* stateView() const { return m_state; }
    QWidget* header() const { return m_selection->head(); }
    const Product* productAt(int row) const { return m_model ? m_model->item(row) : nullptr; }

    // The actions, as the buttons, keys and rows run them.
    void setSearch(const QString& text);
    void setCategory(std::optional<qint64> categoryId);
    void startSelecting(const std::optional<Product>& product = std::nullopt);
    void toggle(const Product& product);
    void stopSelecting();
    void selectAll();
    void openMenu();
    void showActions(const Product& product);
    void newProduct();

    // The bulk actions on the picked products (read afresh first).
    void deletePicked();
    void movePicked();
    void favouritePicked();
    void morePicked();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildListBlock();
    QWidget* buildTop();
    void wireSelection();
    void watchAll();
    void filterChanged();
    void adopt(PagedRowModel<Product>* next);
    void countChanged();
    void showState();
    QWidget* pageBar();
    void updateSelectionParts();
    void setDesktop(bool desktop);
    bool staffOnly() const;
    void pushRoute(const QString& screen, const QString& title, const QVariant& argument = {},
                   std::function<void()> closed = {});

    // The one product's and the bulk actions.
    void editProduct(const Product& product);
    void deleteOne(const Product& product);
    void addStock(const Product& product);
    void labels(const QList<Product>& products);
    void withPicked(std::function<void(const QList<Product>&)> action);
    void prices(const QList<Product>& products);
    void gst(const QList<Product>& products);
    void move(const QList<Product>& products);
    void favourite(const QList<Product>& products);
    void deleteMany(const QList<Product>& products);
    void deleteAll();
    // Runs a bulk write under the blocking progress; on success `done` gets its count,
    // on failure the error toast "Could not <doing>: <reason>" shows and nothing else.
    void bulkWrite(const QString& doing, std::function<QFuture<int>()> write, std::function<void(int)> done);
    // Every write of the tab goes through it.
    ProductService& products() const;
    // Stops selecting and shows the success toast.
    void after(const QString& message);

    ProviderContainer& m_container;
    QString m_search;
    ProductQuery m_shownQuery;  // the filter last asked for
    std::optional<qint64> m_category;
    ListSelection* m_selection;
    QHash<qint64, Product> m_known;
    std::optional<int> m_total;
    int m_noPrice = 0;
    QList<Category> m_categories;
    QHash<qint64, QString> m_categoryNames;
    bool m_desktop = false;

    ZBanner* m_banner = nullptr;
    ZSearchField* m_searchField = nullptr;
    QWidget* m_chipsHolder = nullptr;
    ZFilterChips* m_chips = nullptr;
    ListPageBody m_parts{int(ZPage::sideSpace), 0};
    QWidget* m_state = nullptr;
    QWidget* m_listBlock = nullptr;
    ZTableHeader* m_tableHeader = nullptr;
    QWidget* m_tableHeaderRow = nullptr;
    ProductsListView* m_list = nullptr;
    PagedRowModel<Product>* m_model = nullptr;
    PagedModelSwap m_swap{this, [this](PagedListModel* next) { adopt(static_cast<PagedRowModel<Product>*>(next)); }};
    ProductRowsDelegate* m_delegate = nullptr;
    SelectionActions* m_actions = nullptr;
    ZIcon m_favouriteIcon;
    QWidget* m_below = nullptr;
    ZButton* m_fab = nullptr;
    enum class Shown { none, loading, error, empty, list };
    Shown m_shown = Shown::none;

    ProviderSubscription m_categoriesSub;
    ProviderSubscription m_noPriceSub;
    QMetaObject::Connection m_checksConn;
};
