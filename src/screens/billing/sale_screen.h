#pragma once

#include "data/models/product_lists.h"
#include "providers/provider_container.h"
#include "screens/billing/sale_products_view.h"
#include "theme/z_icon.h"
#include "ui/layout/z_navigator.h"
#include "ui/layout/z_page.h"
#include "utils/futures.h"

#include <QPointer>
#include <QPromise>
#include <QTimer>
#include <memory>
#include <optional>

class BillLinesList;
class BillTotals;
class QStackedWidget;
class SaleCounter;
class ScanBurst;
class TableBill;
class ZBanner;
class ZButton;
class ZCountUp;
class ZEmptyState;
class ZFilterChips;
class ZIconButton;
class ZSearchField;
class ZSegmented;
class ZText;
struct CartState;
struct SaleTotals;

// The bar under the products (narrow windows) or under the bill side: what the bill
// comes to, a toggle between the products and the bill, and "Charge".
class CartBar : public QWidget {
    Q_OBJECT
public:
    CartBar(bool toggle, QWidget* parent = nullptr);
    // Shows the bill; `billShown` says whether the narrow bill view is up.
    void show(const CartState& cart, const SaleTotals& totals, bool billShown);

    // The left block's first line as shown ("Bill is empty", "3 items · View bill", ...).
    QString caption() const { return m_captionText; }
    bool captionIsChip() const { return m_chip; }
    // The amount shown (its end value) and whether it is in the highlight colour.
    double amount() const { return m_amount; }
    bool amountHighlighted() const { return m_highlight; }
    ZButton* chargeButton() const { return m_charge; }

    // Texts of the first line, for a bill of `lines` lines and an exchange credit.
    static QString captionFor(qsizetype lines, double credit, double net, bool chip, bool billShown);

signals:
    void toggled();
    void charged();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_toggle;
    bool m_chip = false;
    bool m_canToggle = false;
    bool m_highlight = false;
    double m_amount = 0;
    QString m_captionText;
    ZText* m_caption;
    ZCountUp* m_figure;
    ZButton* m_charge;
    QRectF m_leftBox;
};

// The counter's main screen: finds products by search, category and favourites, adds
// them by tap, keys, Enter and a USB scanner typing into the search box, shows the
// bill beside the products from 760 px (a bill view of its own below), and goes on to
// checkout. The bill is the cart; the screen only edits it through the controller.
class SaleScreen : public ZPage, public ZFirstContent {
    Q_OBJECT
public:
    static constexpr int wideFrom = 760;
    static constexpr int debounceMs = 180;
    static constexpr int billSideWidth = 400;

    explicit SaleScreen(ProviderContainer& container, bool openQuickSale = false, QWidget* parent = nullptr);
    ~SaleScreen() override;

    // What the products area shows.
    enum class Area { loading, error, empty, products };
    Area area() const { return m_area; }
    bool isWide() const;
    bool billShown() const { return m_showBill; }
    QString search() const { return m_search; }
    ProductQuery filter() const;

    ZSearchField* searchField() const { return m_searchField; }
    // Tells a barcode gun's bursts from typing in the search box.
    ScanBurst* scanBurst() const { return m_burst; }
    SaleProductsView* productsView() const { return m_products; }
    ZEmptyState* emptyState() const { return m_empty; }
    CartBar* cartBar() const { return m_bar; }
    CartBar* sideBar() const { return m_sideBar; }
    QWidget* billSide() const { return m_billSide; }
    BillLinesList* billView() const { return m_billList; }
    ZSegmented* priceLists() const { return m_priceLists; }
    ZFilterChips* categoryChips() const { return m_chips; }
    ZIconButton* viewToggle() const { return m_viewToggle; }
    ZIconButton* scanButton() const { return m_scan; }
    ZButton* quickSaleButton() const { return m_quickSale; }
    // The products model in view (tests, benchmarks); while filterPending(), the new
    // filter's rows are being read and the view still shows the filter before.
    PagedRowModel<Product>* productsModel() const { return m_model; }
    bool filterPending() const { return m_swap.pending(); }
    // Finishes once the first products (or the failure to read them) are in the view.
    QFuture<void> firstContent() const override { return m_firstContent->future(); }
    // How long the products of the filter before stay while the new one is read.
    static constexpr int pendingLimitMs = PagedModelSwap::limitMs;
    // The counter steps: prices, stock, serials, scale labels, scanned codes.
    SaleCounter* counter() const { return m_counter; }
    // A table's order: its saves, KOT and moves.
    TableBill* tableBill() const { return m_table; }
    ZButton* kotButton() const { return m_kot; }
    ZIconButton* moveTableButton() const { return m_moveTable; }

    // The road of a product into the bill: sizes and colours first; true when a line was
    // added. Later steps (prices, stock, serials) hang here.
    QFuture<bool> add(const Product& product);
    // Enter in the search box with its text: a barcode, then a scale label. `scanned`:
    // the code a barcode gun typed in a burst at the end of the text (the rest is
    // leftover typing).
    void submit(const QString& text, const QString& scanned = {});
    // The camera scanner, item after item into the bill, the bill and "Charge" under it.
    void scan();
    void checkout();
    void leave();
    // What the end of the search debounce does: the list follows the box.
    void searchNow() { runSearch(); }
    void setShowBill(bool show);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildBody();
    QWidget* buildProductsColumn();
    QWidget* buildBillSide();
    void onSearch(const QString& text);
    void runSearch();
    void clearSearchNow();
    void reload();
    void adopt(PagedRowModel<Product>* next);
    void onCount();
    void noteFirstContent();
    void refreshCart();
    void refreshCategories(const AsyncValue<QList<Category>>& value);
    // Replaces a banner by one with these texts unless it shows them already.
    void showBanner(ZBanner*& slot, const QString& title, const QString& message, ZIcon icon);
    // Puts `fresh` in the products area in place of `slot`.
    void showState(ZEmptyState*& slot, ZEmptyState* fresh);
    void refreshLayout();
    void choosePriceList(const QVariant& value);
    void chooseChip(const QVariant& value);
    void quickSale();
    void focusSearch();
    bool onTop() const;
    bool handleKey(QKeyEvent* event);
    // A code that no product carries: a weighing-scale label, else it is announced and
    // stays in the box, selected.
    // A code entered at the counter, from its Enter until every step of it has ended; true
    // once it went into the bill. The charge keys wait for every code in flight.
    using CodeInFlight = std::shared_ptr<bool>;
    CodeInFlight codeInFlight();
    void codeEnded(bool added);
    void otherCode(const QString& code, const QString& typed, bool scanned, const CodeInFlight& inFlight);
    // Empties the box of the code that was entered.
    void takeTyped(const QString& typed);
    // A code that went nowhere stays in the box (a scanned one without the leftover text
    // before it), selected and searched for at once, so the next scan replaces it.
    void keepForNext(const QString& code, const QString& typed, bool scanned);
    // Selects the box's text, so that the next scan replaces it.
    void readyForScan();
    // A bill was stored: the next one starts with an empty search, and the screen of an
    // edited bill goes once the pages over it close.
    void billStored();

    ProviderContainer& m_container;
    bool m_openQuickSale;
    SaleCounter* m_counter;
    TableBill* m_table;
    ZButton* m_kot = nullptr;
    ZIconButton* m_moveTable = nullptr;
    QString m_search;
    QTimer m_debounce;
    int m_codesInFlight = 0;
    bool m_chargeAfterCodes = false;  // a charge key came while codes were in flight
    std::optional<qint64> m_categoryId;
    bool m_favouritesOnly = false;
    bool m_showBill = false;
    bool m_shownOnce = false;
    QMetaObject::Connection m_nextBill;  // the search takes the focus when the screen is on top again
    Area m_area = Area::loading;

    QPointer<PagedRowModel<Product>> m_model;
    std::shared_ptr<QPromise<void>> m_firstContent = startedPromise<void>();
    PagedModelSwap m_swap{this, [this](PagedListModel* next) { adopt(static_cast<PagedRowModel<Product>*>(next)); }};
    ProviderSubscription m_categoriesSub;
    ProviderSubscription m_variantsSub;
    QHash<qint64, int> m_variantCounts;

    ZSearchField* m_searchField = nullptr;
    ScanBurst* m_burst = nullptr;
    ZIconButton* m_viewToggle = nullptr;
    ZIconButton* m_scan = nullptr;
    ZButton* m_quickSale = nullptr;
    ZBanner* m_editBanner = nullptr;
    ZBanner* m_exchangeBanner = nullptr;
    ZSegmented* m_priceLists = nullptr;
    ZFilterChips* m_chips = nullptr;
    QWidget* m_chipStrip = nullptr;
    QStackedWidget* m_area_stack = nullptr;
    QWidget* m_skeleton = nullptr;
    ZEmptyState* m_error = nullptr;
    ZEmptyState* m_empty = nullptr;  // the one shown: no products, or nothing matches
    ZEmptyState* m_noProducts = nullptr;
    ZEmptyState* m_noMatch = nullptr;
    SaleProductsView* m_products = nullptr;
    BillLinesList* m_billList = nullptr;
    QWidget* m_productsColumn = nullptr;
    QWidget* m_billSide = nullptr;
    ZText* m_billSideCount = nullptr;
    ZIconButton* m_billSideClear = nullptr;
    QWidget* m_billSideTotals = nullptr;
    CartBar* m_bar = nullptr;
    CartBar* m_sideBar = nullptr;
};
