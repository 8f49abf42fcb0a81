/*
 * Shows purchases, returns and suppliers as three tabs below tiles for the money owed and the
 * month's buying, and runs the bulk actions on picked rows. Providers watched in `watchAll` push
 * values into the list models and tiles, and the delegates read the models back by row number to
 * draw. One `ListSelection` serves both the purchase and the supplier list, so `m_tab` decides
 * whose ids it sees, which bar is built and what the bottom button does. Widgets must be built
 * before the selection is wired, and the selection wired before the providers are watched. Bulk
 * actions run as a chain of owner check, confirmation, service call and message, each step
 * starting only if the one before it succeeded.
 */
#include "screens/purchases/purchases_screen.h"

#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "purchases/purchase_providers.h"
#include "purchases/purchase_service.h"
#include "screens/common/list_page.h"
#include "screens/common/owner_checks.h"
#include "screens/common/screen_blocks.h"
#include "screens/purchases/purchase_editor_state.h"
#include "screens/purchases/purchase_routes.h"
#include "screens/purchases/supplier_sheets.h"
#include "theme/z_spacing.h"
#include "theme/z_style.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_stat.h"
#include "ui/components/z_state.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_navigator.h"
#include "utils/futures.h"
#include "utils/money.h"
#include "utils/user_error.h"
#include "utils/z_format.h"
#include "widgets/paged.h"
#include "widgets/selection.h"

#include <QHBoxLayout>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

constexpr double kScreenWidth = 1040;

// A list in a plain card that fills the height it gets.
QWidget* listCard(QWidget* list) {
    // The stretch of 1 below lets the list take the card's spare height.
    auto* card = new ZCard(ZCardTone::plain, 4);
    card->body()->addWidget(list, 1);
    return card;
}

ZAsyncView* statesOf(QWidget* content, ZEmptyState* empty) {
    auto* view = new ZAsyncView(content);
    view->setSkeletonRows(4);
    view->setEmptyState(empty);
    return view;
}

// The page's fixed header lays out by size hints: a tile keeps the height its texts need
// at the narrowest width it gets.
void keepTileHeight(QWidget* tile) {
    // 160 stands for the narrowest tile. Text that wraps is tallest there, so a minimum height
    // taken at 160 also holds at greater widths; a tile whose height doesn't depend on width uses
    // its size hint.
    const int narrow = 160;
    tile->setMinimumHeight(tile->hasHeightForWidth() ? tile->heightForWidth(narrow) : tile->sizeHint().height());
}

}  // namespace

// The base is constructed as `Deferred` because the page's parts are made by member functions that
// need `m_container` and `m_selection`; `build` is called in the body once those exist.
PurchasesScreen::PurchasesScreen(ProviderContainer& container, QWidget* parent)
    : ZPage(Deferred{}, parent),
      m_container(container),
      m_selection(new ListSelection(this, ListSelection::Counts::listed)) {
    setObjectName(QStringLiteral("purchasesScreen"));
    // Made before the spec because the spec takes it as the bottom bar. `updateSelectionParts`
    // later swaps the button inside it, so the holder itself stays for the life of the page.
    m_bottomHolder = new QWidget;
    auto* bottomLayout = new QVBoxLayout(m_bottomHolder);
    bottomLayout->setContentsMargins(ZSpace::noMargins);

    // `buildTop` already calls `m_selection->makeHead`, which is why the selection is created in
    // the initializer list.
    ZPageSpec spec = ListPageBody::spec(buildTop(), nullptr, m_selection, kScreenWidth);
    spec.padding = QMargins(ZSpace::none, ZSpace::none, ZSpace::none, ZSpace::m);
    spec.bottomBar = m_bottomHolder;
    spec.onAdd = [this] {
        // Adding is ignored while selecting, when the bottom bar offers the action on the picked
        // rows in place of "New purchase".
        if (!isSelecting()) newPurchase();
    };
    build(buildBody(), spec);
    // Has to follow `buildBody`, which creates the two lists and models that the selection is
    // attached to.
    wireSelection();

    // Both tiles start from zero values, so the header has its full height before the providers
    // deliver anything.
    setOwed(0);
    setMonth({});
    watchAll();
    OwnerChecks& checks = m_container.read(ownerChecksProvider);
    // `pageBar` hides the select button by `staffOnly`, so a change in the owner checks needs a
    // new head.
    m_checksConn = connect(&checks, &OwnerChecks::changed, this, [this] { m_selection->rebuildHead(); });
    m_selection->rebuildHead();
}

// The handler uses `m_selection`. Cutting the connection here stops it from running while the base
// classes are being torn down, since QObject would drop the connection only in its own destructor,
// which runs last.
PurchasesScreen::~PurchasesScreen() { disconnect(m_checksConn); }

// The header: the bar (or the selection bar), the owed and month tiles, the tabs.
QWidget* PurchasesScreen::buildTop() {
    auto* header = new QWidget;
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(ZSpace::none, ZSpace::none, ZSpace::none, ZSpace::xxs);
    headerLayout->setSpacing(ZSpace::sm);
    // The head gets a function instead of a finished bar, so each rebuild can use the current tab,
    // title and owner checks.
    headerLayout->addWidget(m_selection->makeHead([this] { return pageBar(); }));
    auto* controls = new QWidget;
    auto* controlsLayout = new QVBoxLayout(controls);
    controlsLayout->setContentsMargins(ZPage::sideSpace, ZSpace::none, ZPage::sideSpace, ZSpace::none);
    controlsLayout->setSpacing(ZSpace::sm);
    m_tilesHolder = new QWidget;
    auto* tiles = new QHBoxLayout(m_tilesHolder);
    tiles->setContentsMargins(ZSpace::noMargins);
    tiles->setSpacing(ZSpace::sm);
    controlsLayout->addWidget(m_tilesHolder);
    // Each segment carries the number of its `Tab`, which the `chosen` handler casts back.
    m_tabs = new ZSegmented({{int(Tab::purchases), QStringLiteral("Purchases"), ZIcon("local_shipping")},
                             {int(Tab::returns), QStringLiteral("Returns"), ZIcon("undo")},
                             {int(Tab::suppliers), QStringLiteral("Suppliers"), ZIcon("store")}});
    m_tabs->setObjectName(QStringLiteral("purchaseTabs"));
    m_tabs->setSelected(int(Tab::purchases));
    connect(m_tabs, &ZSegmented::chosen, this, [this](const QVariant& v) { setTab(Tab(v.toInt())); });
    controlsLayout->addWidget(m_tabs);
    headerLayout->addWidget(controls);
    return header;
}

// The body: the three tabs' lists, one shown at a time.
QWidget* PurchasesScreen::buildBody() {
    auto* body = new QWidget;
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(ZPage::sideSpace, ZSpace::s, ZPage::sideSpace, ZSpace::none);
    bodyLayout->setSpacing(ZSpace::none);
    auto* stackHolder = new QWidget;
    m_stack = new QStackedLayout(stackHolder);
    // The order of these three adds must match the numeric values of `Tab`, because `setTab` uses
    // the value as the stack index.
    m_stack->addWidget(buildPurchasesTab());
    m_stack->addWidget(buildReturnsTab());
    m_stack->addWidget(buildSuppliersTab());
    bodyLayout->addWidget(stackHolder, 1);
    return body;
}

void PurchasesScreen::watchAll() {
    m_owedSub = m_container.watch(this, totalOwedProvider, [this](const AsyncValue<double>& v) {
        // Without a value, as while loading or after an error, the tile keeps the amount it showed
        // last.
        if (v.hasValue()) setOwed(v.value());
    });
    m_monthSub = m_container.watch(this, purchaseMonthProvider, [this](const AsyncValue<PurchaseTotals>& v) {
        if (v.hasValue()) setMonth(v.value());
    });
    m_purchasesSub = m_container.watch(this, purchasesProvider, std::optional<qint64>(),
                                       [this](const AsyncValue<QList<Purchase>>& v) {
                                           if (v.hasValue()) {
                                               // The model is filled first because `listRows`
                                               // collects its ids from the model, not from the
                                               // value.
                                               m_purchases->setRows(v.value());
                                               listRows(Tab::purchases);
                                           }
                                           // Every state is passed on, with or without a value;
                                           // the function tells the view when a value counts as
                                           // empty.
                                           m_purchaseStates->follow(v, [](const QList<Purchase>& l) { return l.isEmpty(); });
                                       });
    m_returnsSub = m_container.watch(this, purchaseReturnsProvider, PurchaseReturnsQuery{},
                                     [this](const AsyncValue<QList<PurchaseReturn>>& v) {
                                         // There is no `listRows` call here because returns can't
                                         // be selected.
                                         if (v.hasValue()) m_returns->setRows(v.value());
                                         m_returnStates->follow(v, [](const QList<PurchaseReturn>& l) { return l.isEmpty(); });
                                     });
    // Kept apart from the other watches because it is run again for each new search text.
    watchSuppliers();
}

// ---- the tabs ----

PressListView* PurchasesScreen::makeList(const char* name, RecordRowDelegate::LookAt look) {
    // `look` is called with a row number when a row is needed, so the delegate holds no copy of
    // the records and follows the model by itself.
    auto* list = new PressListView;
    list->setObjectName(QString::fromLatin1(name));
    ZStyle::reserveGutter(list);
    list->setItemDelegate(new RecordRowDelegate(std::move(look), list));
    return list;
}

void PurchasesScreen::wireSelection() {
    // The ids are already in memory, so "select all" can be given a finished future. `listedIds`
    // looks at `m_tab` when called, so this one function serves both lists.
    m_selection->setIdsRead([this] { return readyFuture(listedIds()); }, {});
    ListSelection::Rows purchases;
    purchases.idAt = [this](int row) -> std::optional<qint64> {
        const Purchase* p = m_purchases->at(row);
        // A row outside the model and a record without an id both give no id, which leaves that
        // row out of the selection.
        return p ? p->id : std::nullopt;
    };
    purchases.open = [this](int row) {
        // The id is checked before it is dereferenced; a row without one has no page to open.
        if (const Purchase* p = m_purchases->at(row); p && p->id) open(PurchasePages::detail(m_container, *p->id));
    };
    m_selection->attach(m_purchaseList, purchases);
    ListSelection::Rows suppliers;
    suppliers.idAt = [this](int row) -> std::optional<qint64> {
        const SupplierWithBalance* s = m_suppliers->at(row);
        return s ? s->supplier.id : std::nullopt;
    };
    suppliers.open = [this](int row) {
        if (const SupplierWithBalance* s = m_suppliers->at(row); s && s->supplier.id)
            open(PurchasePages::supplierDetail(m_container, *s->supplier.id));
    };
    m_selection->attach(m_supplierList, suppliers);
    // Starting, stopping and picking all arrive through this signal, so the bottom bar is updated
    // in one place.
    connect(m_selection, &ListSelection::changed, this, &PurchasesScreen::updateSelectionParts);
}

QWidget* PurchasesScreen::buildPurchasesTab() {
    // The function reads `m_purchases` although the model is created only afterwards. That works
    // because it captures `this` and looks the member up when a row is drawn; the model in turn
    // needs the list, so the list has to come first.
    m_purchaseList = makeList("purchaseList", [this](int row) -> std::optional<RecordRowLook> {
        const Purchase* p = m_purchases->at(row);
        if (!p) return std::nullopt;
        const std::optional<bool> picked = m_selection->markOf(p->id);
        return PurchaseRow::look(*p, picked);
    });
    m_purchases = new RecordListModel<Purchase>([](const Purchase& p) { return PurchaseRow::title(p); }, m_purchaseList);
    m_purchaseList->setModel(m_purchases);
    m_purchaseStates = statesOf(listCard(m_purchaseList),
                                new ZEmptyState(ZIcon("local_shipping"), QStringLiteral("No purchases yet"),
                                                QStringLiteral("Enter a supplier bill when stock comes in: stock goes up and "
                                                               "cost prices are kept."),
                                                ZTone::brand));
    m_purchaseStates->setObjectName(QStringLiteral("purchaseStates"));
    return m_purchaseStates;
}

QWidget* PurchasesScreen::buildReturnsTab() {
    auto* tab = new QWidget;
    auto* l = new QVBoxLayout(tab);
    l->setContentsMargins(ZSpace::noMargins);
    l->setSpacing(ZSpace::m);
    auto* start = new ZButton(QStringLiteral("Return goods to a supplier"), ZButtonVariant::tonal);
    start->setObjectName(QStringLiteral("returnGoods"));
    start->setIcon(ZIcon("undo"));
    start->setExpand(true);
    // The empty start names neither a purchase nor a supplier; both are left to the editor.
    connect(start, &ZControl::clicked, this, [this] { open(PurchasePages::returnEditor(m_container, {})); });
    l->addWidget(start);
    m_returnList = makeList("returnList", [this](int row) -> std::optional<RecordRowLook> {
        const PurchaseReturn* r = m_returns->at(row);
        if (!r) return std::nullopt;
        return PurchaseReturnRow::look(*r);
    });
    m_returns = new RecordListModel<PurchaseReturn>([](const PurchaseReturn& r) { return PurchaseReturnRow::title(r); },
                                                    m_returnList);
    m_returnList->setModel(m_returns);
    // One handler serves both of the list's signals, with the row and its id checked first, as in
    // `wireSelection`.
    auto openReturn = [this](int row) {
        if (const PurchaseReturn* r = m_returns->at(row); r && r->id) open(PurchasePages::returnDetail(m_container, *r->id));
    };
    // The returns have no selection: every tap opens.
    connect(m_returnList, &PressListView::tapped, this, openReturn);
    connect(m_returnList, &PagedListView::opened, this, openReturn);
    m_returnStates = statesOf(listCard(m_returnList),
                              new ZEmptyState(ZIcon("undo"), QStringLiteral("Nothing sent back yet"),
                                              QStringLiteral("Damaged or wrong goods going back: open the purchase bill and "
                                                             "click Return goods, or start here."),
                                              ZTone::accent));
    m_returnStates->setObjectName(QStringLiteral("returnStates"));
    l->addWidget(m_returnStates, 1);
    return tab;
}

QWidget* PurchasesScreen::buildSuppliersTab() {
    auto* tab = new QWidget;
    auto* l = new QVBoxLayout(tab);
    l->setContentsMargins(ZSpace::noMargins);
    l->setSpacing(ZSpace::m);
    m_search = new ZSearchField(QStringLiteral("Search suppliers"));
    m_search->setObjectName(QStringLiteral("supplierSearch"));
    // Typing goes through `setSearch`, the same path as a search set from code, so field, stored
    // text and watch stay in step.
    connect(m_search, &ZTextField::changed, this, &PurchasesScreen::setSearch);
    l->addWidget(m_search);

    // Built by hand instead of with `listCard`, because the "Add supplier" row shares the card
    // with the list and stays put above it. It sits outside `m_supplierStates`, so it can still be
    // used when the list is empty or loading.
    auto* card = new ZCard(ZCardTone::plain, 4);
    m_addSupplier = new ZListRow(QStringLiteral("Add supplier"));
    m_addSupplier->setObjectName(QStringLiteral("addSupplier"));
    m_addSupplier->setIcon(ZIcon("add_business"), ZTone::brand);
    m_addSupplier->setChevron(true);
    m_addSupplier->setTappable(true);
    connect(m_addSupplier, &ZControl::clicked, this, &PurchasesScreen::addSupplier);
    card->body()->addWidget(m_addSupplier);
    m_supplierList = makeList("supplierList", [this](int row) -> std::optional<RecordRowLook> {
        const SupplierWithBalance* s = m_suppliers->at(row);
        if (!s) return std::nullopt;
        const std::optional<bool> picked = m_selection->markOf(s->supplier.id);
        return SupplierRow::look(*s, picked);
    });
    m_suppliers = new RecordListModel<SupplierWithBalance>([](const SupplierWithBalance& s) { return s.supplier.name; },
                                                           m_supplierList);
    m_supplierList->setModel(m_suppliers);
    m_supplierStates = statesOf(m_supplierList, new ZEmptyState(ZIcon("store"), QStringLiteral("No suppliers here"),
                                                                QStringLiteral("Add the people you buy from, to keep what you "
                                                                               "owe each of them."),
                                                                ZTone::brand, true));
    m_supplierStates->setObjectName(QStringLiteral("supplierStates"));
    card->body()->addWidget(m_supplierStates, 1);
    l->addWidget(card, 1);
    return tab;
}

ZAsyncView* PurchasesScreen::states(Tab tab) const {
    switch (tab) {
    case Tab::purchases: return m_purchaseStates;
    case Tab::returns: return m_returnStates;
    case Tab::suppliers: return m_supplierStates;
    }
    // Reached only for a value outside the three tabs.
    return nullptr;
}

void PurchasesScreen::watchSuppliers() {
    // The trimmed text is the provider's argument, so "ravi" and "ravi " ask for the same list.
    const QString search = m_searchText.trimmed();
    m_suppliersSub = m_container.watch(this, suppliersProvider, search,
                                       [this, search](const AsyncValue<QList<SupplierWithBalance>>& v) {
                                           // Drops a value that belongs to an earlier search: if
                                           // the rows for "ra" arrive when the field already says
                                           // "ravi", they must not replace the newer list.
                                           if (search != m_searchText.trimmed()) return;
                                           if (v.hasValue()) {
                                               m_suppliers->setRows(v.value());
                                               // Runs for every value, so a refresh of the same
                                               // search also returns the list to its top.
                                               m_supplierList->scrollToTop();
                                               // Gives the selection its listed ids again after
                                               // `setSearch` cleared them.
                                               listRows(Tab::suppliers);
                                           }
                                           m_supplierStates->follow(v, [](const QList<SupplierWithBalance>& l) {
                                               return l.isEmpty();
                                           });
                                       });
}

// ---- tiles and bars ----

void PurchasesScreen::setOwed(double owed) {
    m_owed = owed;
    // The cast relies on `buildTop` giving `m_tilesHolder` a `QHBoxLayout`.
    auto* layout = static_cast<QHBoxLayout*>(m_tilesHolder->layout());
    // The tile is made anew for each amount because its tone and hint change along with the
    // figure. `owedAmount` decides between them, as it does for the purchase rows.
    auto* tile = owedAmount(owed) ? new ZStatTile(QStringLiteral("You owe suppliers"), ZFormat::moneyShort(owed),
                                                  ZIcon("account_balance_wallet"), ZTone::warning,
                                                  QStringLiteral("Click Suppliers to pay"))
                                  : new ZStatTile(QStringLiteral("You owe suppliers"), ZFormat::moneyShort(owed),
                                                  ZIcon("account_balance_wallet"), ZTone::neutral,
                                                  QStringLiteral("Nothing pending"));
    tile->setObjectName(QStringLiteral("owedTile"));
    keepTileHeight(tile);
    // Later calls swap the tile where it stands. The first call has none to replace and inserts at
    // index 0, which keeps the owed tile on the left even if the month tile were added first.
    if (m_owedTile) {
        replaceInPlace(layout, m_owedTile, tile);
    } else {
        layout->insertWidget(0, tile, 1);
    }
    m_owedTile = tile;
}

void PurchasesScreen::setMonth(const PurchaseTotals& month) {
    m_month = month;
    auto* layout = static_cast<QHBoxLayout*>(m_tilesHolder->layout());
    auto* tile = new ZStatTile(QStringLiteral("This month"), ZFormat::moneyShort(month.total), ZIcon("local_shipping"),
                               ZTone::brand, PurchaseTexts::count(month.count, QStringLiteral("purchase")));
    tile->setObjectName(QStringLiteral("monthTile"));
    keepTileHeight(tile);
    if (m_monthTile) {
        replaceInPlace(layout, m_monthTile, tile);
    } else {
        // Appended, so it lands to the right of the owed tile; both have stretch 1 and share the
        // width equally.
        layout->addWidget(tile, 1);
    }
    m_monthTile = tile;
}

QString PurchasesScreen::title() const {
    return isSelecting() ? selectionTitle(pickedCount()) : QStringLiteral("Purchases");
}

QWidget* PurchasesScreen::pageBar() {
    QList<QWidget*> actions;
    // Selecting leads only to cancelling or deleting, so the button is missing for staff-only use
    // and on the returns tab, which has no selection.
    if (m_tab != Tab::returns && !m_container.read(ownerChecksProvider).staffOnly()) {
        auto* select = new ZIconButton(ZIcon("checklist"), m_tab == Tab::purchases ? QStringLiteral("Select purchases")
                                                                                   : QStringLiteral("Select suppliers"));
        select->setObjectName(QStringLiteral("startSelecting"));
        connect(select, &ZControl::clicked, this, &PurchasesScreen::startSelecting);
        actions << select;
    }
    // The navigator may be absent when the bar is built, in which case there is no back button.
    ZNavigator* nav = ZNavigator::of(this);
    auto* bar =
        new ZAppBar(title(), QStringLiteral("Stock you buy, and supplier dues"), nav && nav->canPopFrom(this), actions);
    bar->setObjectName(QStringLiteral("purchasesBar"));
    connect(bar, &ZAppBar::backRequested, this, [this] {
        // Looked up again on the click instead of captured, since the page may have been placed in
        // a navigator after the bar was built.
        if (ZNavigator* n = ZNavigator::of(this)) n->maybePop();
    });
    return bar;
}

// The constructor builds the head before the page can be inside a navigator, so the first showing
// needs another build. While selecting, the head is the selection bar and is left as it is.
void PurchasesScreen::showEvent(QShowEvent* event) {
    ZPage::showEvent(event);
    if (!isSelecting()) m_selection->rebuildHead();  // the back button follows the navigator
}

// Ids of the shown tab in list order, skipping records without one. The returns tab gives an empty
// list.
QList<qint64> PurchasesScreen::listedIds() const {
    QList<qint64> ids;
    if (m_tab == Tab::purchases) {
        for (const Purchase& p : m_purchases->rows())
            if (p.id) ids << *p.id;
    } else if (m_tab == Tab::suppliers) {
        for (const SupplierWithBalance& s : m_suppliers->rows())
            if (s.supplier.id) ids << *s.supplier.id;
    }
    return ids;
}

int PurchasesScreen::pickedCount() const { return m_selection->count(); }

void PurchasesScreen::listRows(Tab of) {
    // The providers also deliver while their tab is hidden. Without this check, a supplier update
    // would replace the listed purchase ids under a running purchase selection. `setTab` calls
    // this again for the tab it shows, so nothing is lost.
    if (of != m_tab) return;
    const QList<qint64> ids = listedIds();
    m_selection->setTotal(int(ids.size()));
    m_selection->setListed(QSet<qint64>(ids.begin(), ids.end()));
}

void PurchasesScreen::updateSelectionParts() {
    const int count = pickedCount();
    QWidget* next = nullptr;
    // Cleared before the swap so that it doesn't go on pointing at the block about to be replaced;
    // it is set again only while selecting.
    m_actions = nullptr;
    if (isSelecting()) {
        const bool suppliers = m_tab == Tab::suppliers;
        // With nothing picked the label names just the action; from one on it also carries the
        // count, so the button says how many records it will touch.
        const QString label =
            suppliers ? (count == 0 ? QStringLiteral("Delete")
                                    : QStringLiteral("Delete ") + PurchaseTexts::count(count, QStringLiteral("supplier")))
                      : (count == 0 ? QStringLiteral("Cancel purchases")
                                    : QStringLiteral("Cancel ") + PurchaseTexts::count(count, QStringLiteral("purchase")));
        m_actions = new SelectionActions(
            {{suppliers ? ZIcon("delete") : ZIcon("block"), label,
              [this, suppliers] { suppliers ? deletePicked() : cancelPicked(); }, true}},
            count >= 1);
        m_actions->setObjectName(QStringLiteral("pickedAction"));
        next = m_actions;
    } else {
        auto* button = new ZButton(QStringLiteral("New purchase"), ZButtonVariant::primary, ZButtonSize::lg);
        button->setObjectName(QStringLiteral("newPurchase"));
        button->setIcon(ZIcon("add_shopping_cart"));
        button->setExpand(true);
        button->setKeyHint(QStringLiteral("Ctrl+N"));
        connect(button, &ZControl::clicked, this, &PurchasesScreen::newPurchase);
        next = button;
    }
    replaceBlock(m_bottomHolder, m_bottom, next);
    // Hidden while selecting, so that a tap near the list can't open the supplier editor in the
    // middle of picking.
    m_addSupplier->setVisible(!isSelecting());
}

// ---- selection ----

void PurchasesScreen::setTab(Tab tab) {
    // Needed when the tab is set from code; after a click the segment is chosen already.
    m_tabs->setSelected(int(tab));
    const bool changed = tab != m_tab;
    // Assigned before the selection is touched, because `listedIds`, `pageBar` and
    // `updateSelectionParts` all read `m_tab` and must see the new tab.
    m_tab = tab;
    m_stack->setCurrentIndex(int(tab));
    if (changed) {
        // Purchases and suppliers share one selection of plain qint64 ids. If picks survived the
        // switch, a picked purchase 7 would count as supplier 7 and could be deleted as one.
        m_selection->stop();
        listRows(tab);
        // The select button and its hint depend on the tab, so the head is rebuilt even if no
        // selection was running.
        m_selection->rebuildHead();
    }
}

void PurchasesScreen::setSearch(const QString& text) {
    // If `setText` emits `changed`, this function is entered again and does the work there; the
    // outer call then stops at the next check. Either way the suppliers are watched once per new
    // text.
    if (m_search->text() != text) m_search->setText(text);
    if (text == m_searchText) return;
    m_searchText = text;
    if (m_tab == Tab::suppliers) m_selection->setListed(std::nullopt);  // the rows of the search are read next
    watchSuppliers();
}

void PurchasesScreen::startSelecting() {
    if (m_tab != Tab::returns) m_selection->start();
}

void PurchasesScreen::stopSelecting() { m_selection->stop(); }

void PurchasesScreen::toggle(qint64 id) { m_selection->toggle(id); }

void PurchasesScreen::selectAll() { m_selection->selectAll(); }

// ---- actions ----

void PurchasesScreen::open(QWidget* page) {
    // Takes over a page that has no parent yet. Without a navigator to push it to, it is deleted
    // here, as nothing else would free it.
    if (ZNavigator* nav = ZNavigator::of(this))
        nav->push(page);
    else
        delete page;
}

void PurchasesScreen::newPurchase() { open(PurchasePages::editor(m_container, std::nullopt)); }

void PurchasesScreen::addSupplier() {
    whenResult(this, showSupplierEditor(this, m_container), [this](const std::optional<Supplier>& saved) {
        // An editor closed without saving gives no supplier, and the list simply stays open. A
        // saved one leads straight to its page.
        if (saved && saved->id) open(PurchasePages::supplierDetail(m_container, *saved->id));
    });
}

void PurchasesScreen::cancelPicked() {
    // Works from the listed rows, not from the picked ids alone, because the row is what tells
    // whether a purchase is void. With 3, 5 and 8 picked and 5 already cancelled, `kept` holds 3
    // and 8.
    QList<qint64> kept;
    for (const Purchase& p : m_purchases->rows())
        if (p.id && m_selection->picked().contains(*p.id) && !p.isVoid()) kept << *p.id;
    // Everything picked was void or no longer listed; the selection stays on, so other rows can be
    // picked.
    if (kept.isEmpty()) {
        ZFeedback::toast(this, QStringLiteral("Those purchases are cancelled already"));
        return;
    }
    // `kept` is copied into each step that follows, so the number in the question and the ids sent
    // to the service agree even if the list changes while a dialog is open.
    whenResult(this, m_container.read(ownerChecksProvider).ownerOk(this, QStringLiteral("cancel purchases")), [this, kept](bool ok) {
        if (!ok) return;
        ZConfirmOptions options;
        options.cancelLabel = QStringLiteral("Keep");
        options.destructive = true;
        const QString title = QStringLiteral("Cancel ") + PurchaseTexts::count(kept.size(), QStringLiteral("purchase")) + u'?';
        const QString message = QStringLiteral(
            "Their stock goes back out and the supplier accounts are put right. They stay in the list, marked cancelled. "
            "One with goods returned to the supplier is left as it is.");
        whenResult(this, ZFeedback::confirm(this, title, message, QStringLiteral("Cancel purchases"), options),
                   [this, kept](bool confirmed) {
            if (!confirmed) return;
            auto& purchases = m_container.read(purchaseServiceProvider);
            // The work may run after this function has returned, so it takes its own copy of the
            // ids; the service is held by reference and belongs to the container.
            QFuture<VoidManyResult> run = ZFeedback::withBlocking<VoidManyResult>(
                this, QStringLiteral("Cancelling purchases…"), [&purchases, kept] { return purchases.cancelMany(kept); });
            whenDone(this, run, [this, kept](const QFuture<VoidManyResult>& done) {
                if (const std::optional<VoidManyResult> result = valueOf(done)) {
                    stopSelecting();
                    QString text = QStringLiteral("Cancelled ") + PurchaseTexts::count(result->done, QStringLiteral("purchase"));
                    // Blocked purchases are reported apart from the cancelled ones, so a result
                    // smaller than the number picked is explained.
                    if (result->blocked >= 1)
                        text += QStringLiteral(" · ") + PurchaseTexts::count(result->blocked, QStringLiteral("purchase")) +
                                QStringLiteral(" with returns left as they are");
                    ZFeedback::success(this, text);
                } else if (const std::exception_ptr failure = errorOf(done)) {
                    // Part way: what was cancelled stays cancelled; count it again.
                    const QString error = describeError(failure, Undone{QStringLiteral("the rest were not cancelled"),
                                                                        QStringLiteral("try again")});
                    stopSelecting();
                    // Counts only among `kept`, which left out purchases that were void at the
                    // start, so earlier cancellations don't inflate the number.
                    whenDone(this, m_container.read(purchaseServiceProvider).cancelledAmong(kept),
                             [this, error](const QFuture<int>& counted) {
                                 // Uncounted reads as none cancelled; the toast still names the failure.
                                 const int n = valueOf(counted).value_or(0);
                                 ZFeedback::error(this, QStringLiteral("Cancelled ") +
                                                            PurchaseTexts::count(n, QStringLiteral("purchase")) +
                                                            QStringLiteral(" · ") + error);
                             });
                }
            });
        });
    });
}

void PurchasesScreen::deletePicked() {
    QList<qint64> ids;
    MoneySum owed;
    for (const SupplierWithBalance& s : m_suppliers->rows()) {
        // Rows that aren't picked, or have no id, add neither to the deletion nor to the owed sum.
        if (!s.supplier.id || !m_selection->picked().contains(*s.supplier.id)) continue;
        ids << *s.supplier.id;
        // Advances are not set off against debts: 500 owed to one supplier and an advance of 200
        // with another give 500, not 300, because the warning is about what is owed.
        if (balanceBand(s.balance) == BalanceBand::owed) owed += s.balance;
    }
    if (ids.isEmpty()) return;
    const double owedTotal = r2(owed.value());
    whenResult(this, m_container.read(ownerChecksProvider).ownerOk(this, QStringLiteral("delete suppliers")),
               [this, ids, owedTotal](bool ok) {
        if (!ok) return;
        QString message;
        // The debt sentence comes first and appears only when the total counts as owed; the
        // general warning is always shown.
        if (owedAmount(owedTotal))
            message = QStringLiteral("You still owe them ") + ZFormat::money(owedTotal) + QStringLiteral(" — that account goes too. ");
        message += QStringLiteral("Their accounts are removed; purchase bills stay, without the supplier. This cannot be undone.");
        ZConfirmOptions options;
        options.destructive = true;
        const QString title = QStringLiteral("Delete ") + PurchaseTexts::count(ids.size(), QStringLiteral("supplier")) + u'?';
        whenResult(this, ZFeedback::confirm(this, title, message, QStringLiteral("Delete"), options), [this, ids](bool confirmed) {
            if (!confirmed) return;
            // Uses the ids collected before the dialogs, so rows that change in the meantime don't
            // alter what was confirmed.
            whenDone(this, m_container.read(purchaseServiceProvider).removeSuppliers(ids),
                     [this](const QFuture<int>& done) {
                         // Must come before `result()`, which rethrows the exception of a failed
                         // future. Returning here also keeps the selection, so the deletion can be
                         // tried again.
                         if (ZFailure::failedOrRefused(this, done, QStringLiteral("Could not delete: "))) return;
                         // The message uses the service's count, not the number of ids sent.
                         const int n = done.result();
                         stopSelecting();
                         ZFeedback::success(this, QStringLiteral("Deleted ") + PurchaseTexts::count(n, QStringLiteral("supplier")));
                     });
        });
    });
}
