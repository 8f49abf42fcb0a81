/*
 * Shows the shop's products as a list that can be searched, narrowed to a category and picked from
 * for bulk actions. A new search text or chip changes the query; filterChanged asks for a paged
 * model for it, adopt puts that model into the list, and countChanged then decides between rows,
 * placeholder and error. The selection object owns the head, which is either the bar built by
 * pageBar or the selection bar, so changes to the bar go through its rebuildHead. The watched
 * categories, price count and owner checks feed the chips, the banner and what staff may do.
 */
#include "screens/products/products_screen.h"

#include "data/product_images.h"
#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "screens/common/list_page.h"
#include "screens/common/owner_checks.h"
#include "screens/common/route_names.h"
#include "screens/common/screen_blocks.h"
#include "screens/common/screen_routes.h"
#include "screens/products/category_manager.h"
#include "screens/products/product_editor.h"
#include "screens/products/product_rows.h"
#include "theme/z_spacing.h"
#include "theme/z_style.h"
#include "ui/components/z_button.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_small.h"
#include "ui/components/z_state.h"
#include "ui/components/z_table.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_layout.h"
#include "ui/layout/z_navigator.h"
#include "utils/futures.h"
#include "widgets/product_thumb.h"
#include "widgets/selection.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

constexpr int kMaxWidth = 1040;
// The chips carry plain numbers, so no category is written as -1 there and turned back into an
// empty optional before it reaches the query. It must not be the id of a real category.
constexpr qint64 kAll = -1;  // the "All" chip

}  // namespace

// ---- ProductsListView ----

void ProductsListView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        // A row of -1 means that no row is current. The signal is still sent, since picked
        // products can be deleted without a current row.
        emit deleteRequested(currentIndex().isValid() ? currentIndex().row() : -1);
        return;
    }
    PressListView::keyPressEvent(event);
}

// ---- ProductsScreen ----

ProductsScreen::ProductsScreen(ProviderContainer& container, QWidget* parent)
    : ZPage(Deferred{}, parent), m_container(container), m_selection(new ListSelection(this)) {
    // The order below matters: the list, the chips and the head's builder have to exist before
    // wireSelection attaches to the list and watchAll writes into them. The first read of products
    // comes last.
    setObjectName(QStringLiteral("productsScreen"));
    m_below = screenGap(int(ZPage::belowSpace(this, true)));
    m_parts.bodyLayout->addWidget(m_below);
    m_parts.contentLayout->addWidget(buildListBlock(), 1);
    // Stays hidden until showState has a count above zero to show.
    m_listBlock->hide();

    m_fab = new ZButton(QStringLiteral("Add product"), ZButtonVariant::primary, ZButtonSize::lg);
    m_fab->setObjectName(QStringLiteral("productFab"));
    m_fab->setIcon(ZIcon("add"));
    m_fab->setKeyHint(QStringLiteral("Ctrl+N"));
    connect(m_fab, &ZControl::clicked, this, &ProductsScreen::newProduct);

    QWidget* header = buildTop();
    ZPageSpec spec = ListPageBody::spec(header, m_searchField, m_selection, kMaxWidth);
    spec.floatingButton = m_fab;
    build(m_parts.body, spec);
    ListPageBody::addKey(this, [this] { newProduct(); });
    wireSelection();
    watchAll();
    m_selection->rebuildHead();
    filterChanged();
}

// Qt would cut this connection in the QObject destructor, after this class's members are gone.
// Cutting it first keeps a late change from running the handler on destroyed members.
ProductsScreen::~ProductsScreen() { disconnect(m_checksConn); }

// The list block: the table header on a wide window, the rows.
QWidget* ProductsScreen::buildListBlock() {
    m_listBlock = new QWidget;
    auto* listLayout = new QVBoxLayout(m_listBlock);
    listLayout->setContentsMargins(ZSpace::none, ZSpace::xxs, ZSpace::none, ZSpace::none);
    listLayout->setSpacing(ZSpace::none);
    m_tableHeaderRow = new QWidget;
    auto* headerRow = new QHBoxLayout(m_tableHeaderRow);
    // The rows keep the scroll bar's gutter.
    headerRow->setContentsMargins(ZSpace::none, ZSpace::none, ZStyle::barExtent, ZSpace::none);
    // Takes the same column list as the delegate, so that the titles stand over their cells.
    m_tableHeader = new ZTableHeader(ProductTable::columns());
    headerRow->addWidget(m_tableHeader);
    listLayout->addWidget(m_tableHeaderRow);
    m_list = new ProductsListView;
    m_list->setObjectName(QStringLiteral("productsList"));
    ZStyle::reserveGutter(m_list);
    // The row painter's callback keeps this pointer, so the image store has to outlive the
    // delegate.
    const ProductImages* images = &m_container.read(productImagesProvider);
    m_delegate = new ProductRowsDelegate(
        [this](int row) { return productAt(row); },
        [this](int row) {
            const Product* p = productAt(row);
            // A row not read yet, or a product without an id, is asked about with no id.
            return m_selection->markOf(p ? p->id : std::nullopt);
        },
        [this](qint64 id) { return m_categoryNames.value(id); },
        [images](const Product& p) { return p.hasImage() ? images->file(p.imagePath) : std::nullopt; }, m_list);
    m_list->setItemDelegate(m_delegate);
    listLayout->addWidget(m_list, 1);
    // A thumbnail can become ready after its row was painted; the repaint brings it in. The empty
    // qOverload picks the update without arguments, and the viewport as receiver ends the
    // connection when it goes.
    connect(ProductThumbs::instance(), &ProductThumbs::finished, m_list->viewport(), qOverload<>(&QWidget::update));
    connect(m_list, &ProductsListView::deleteRequested, this, [this](int row) {
        if (staffOnly()) return;
        // Picked products win over the current row. In selection mode with nothing picked, the key
        // does nothing, so a row that merely has the focus is not deleted by mistake.
        if (isSelecting() && !picked().isEmpty()) {
            deletePicked();
        } else if (const Product* p = productAt(row); p && !isSelecting()) {
            deleteOne(*p);
        }
    });
    return m_listBlock;
}

// The header: the title block or the selection bar, the search box, the chips.
QWidget* ProductsScreen::buildTop() {
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("productsHeader"));
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(ZPage::sideSpace, ZSpace::none, ZPage::sideSpace, ZSpace::xxs);
    headerLayout->setSpacing(ZSpace::sm);
    // The bar is given as a function and not as a widget, because it is built anew whenever the
    // count, the banner or the staff check changes.
    headerLayout->addWidget(m_selection->makeHead([this] { return pageBar(); }, ZSpace::none));
    m_searchField = new ZSearchField(QStringLiteral("Search or scan"));
    m_searchField->setObjectName(QStringLiteral("productsSearch"));
    m_searchField->setKeyHint(QStringLiteral("Ctrl+F"));
    connect(m_searchField, &ZTextField::changed, this, &ProductsScreen::setSearch);
    connect(m_searchField, &ZSearchField::cleared, this, [this] { setSearch({}); });
    headerLayout->addWidget(m_searchField);
    m_chipsHolder = new QWidget;
    auto* chipsLayout = new QVBoxLayout(m_chipsHolder);
    chipsLayout->setContentsMargins(ZSpace::noMargins);
    m_chips = new ZFilterChips;
    m_chips->setObjectName(QStringLiteral("categoryChips"));
    connect(m_chips, &ZFilterChips::chosen, this, [this](const QVariant& v) {
        const qint64 id = v.toLongLong();
        setCategory(id == kAll ? std::nullopt : std::optional<qint64>(id));
    });
    chipsLayout->addWidget(m_chips);
    headerLayout->addWidget(m_chipsHolder);
    m_chipsHolder->hide();
    return header;
}

void ProductsScreen::wireSelection() {
    m_selection->setIdsRead(
        [this] {
            // The query is read when the ids are asked for, so selecting all covers the filter in
            // force at that moment.
            const ProductQuery q = query();
            return products().idsOf(q.categoryId, q.search);
        },
        QStringLiteral("Could not select the products: "));
    ListSelection::Rows rows;
    // A product picked from the list is kept for the bulk actions' looks.
    rows.idAt = [this](int row) -> std::optional<qint64> {
        const Product* p = productAt(row);
        if (!p || !p->id) return std::nullopt;
        // Products picked without passing through here, such as ones on pages not read yet, are
        // not in m_known. Code that looks a pick up there has to allow for that.
        m_known.insert(*p->id, *p);
        return p->id;
    };
    rows.open = [this](int row) {
        if (const Product* p = productAt(row); p && p->id) showActions(*p);
    };
    // Asked at the time of the gesture and not once, since the staff check can change while the
    // page is open.
    rows.mayStart = [this] { return !staffOnly(); };
    rows.enterPicks = true;
    m_selection->attach(m_list, rows);
    connect(m_selection, &ListSelection::changed, this, &ProductsScreen::updateSelectionParts);
    connect(m_selection, &ListSelection::selectingChanged, this, [this](bool selecting) {
        if (!selecting) {
            // The copies go with the selection, so an old favourite flag cannot decide the star of
            // the next one.
            m_known.clear();
            return;
        }
        m_banner = nullptr;  // went with the page's bar
        if (m_model) m_model->countWhole();  // select-all's range
    });
}

void ProductsScreen::watchAll() {
    m_categoriesSub = m_container.watch(this, categoriesProvider, [this](const AsyncValue<QList<Category>>& v) {
        const QList<Category>* list = v.latest();
        // Without a list to show, the screen works with an empty one: no names and just the "All"
        // chip, in a holder that is hidden.
        m_categories = list ? *list : QList<Category>();
        m_categoryNames.clear();
        QList<ZChoice> chips{{kAll, QStringLiteral("All"), {}}};
        for (const Category& c : m_categories) {
            m_categoryNames.insert(c.id.value_or(0), c.name);
            chips << ZChoice{c.id.value_or(0), c.name, {}};
        }
        m_chips->setOptions(chips);
        // Set again after the options were replaced, so the chip shown agrees with the filter in
        // force.
        m_chips->setSelected(m_category ? *m_category : kAll);
        m_chipsHolder->setVisible(!m_categories.isEmpty() && !v.hasError());
        // The rows look up category names while painting, so a renamed category shows after a
        // repaint, without reading the products again.
        m_list->viewport()->update();
    });
    m_noPriceSub = m_container.watch(this, noPriceCountProvider, [this](const AsyncValue<int>& v) {
        // An error counts as 0 and takes the banner away, while a reload keeps the last count.
        // With 5 known, the banner still says 5 during the reload.
        const int next = v.hasValue() ? v.value() : v.hasError() ? 0 : (v.latest() ? *v.latest() : 0);
        // Rebuilding the head replaces its widgets, so an unchanged count stops here.
        if (next == m_noPrice) return;
        m_noPrice = next;
        m_selection->rebuildHead();
    });
    OwnerChecks& checks = m_container.read(ownerChecksProvider);
    m_checksConn = connect(&checks, &OwnerChecks::changed, this, [this] {
        // Rights can be lost in the middle of a selection; it is ended first, then the head is
        // rebuilt with the buttons that fit.
        if (isSelecting() && staffOnly()) stopSelecting();
        m_selection->rebuildHead();
    });
}

bool ProductsScreen::staffOnly() const { return m_container.read(ownerChecksProvider).staffOnly(); }

ProductQuery ProductsScreen::query() const {
    ProductQuery q;
    q.categoryId = m_category;
    // Trimmed here, in one place, so that the list, selecting all and the comparison in setSearch
    // agree on what is searched.
    q.search = m_search.trimmed();
    return q;
}

void ProductsScreen::setSearch(const QString& text) {
    m_search = text;
    // Keeps the box in step when the search is set from elsewhere. The comparison stops the box's
    // own change from being written back into it.
    if (m_searchField->text() != text) m_searchField->setText(text);
    // Typing a space after "rice" gives the same trimmed query, so nothing is read again. Until a
    // first model is there, the request goes through regardless.
    if (m_model && query() == m_shownQuery) return;
    filterChanged();
}

void ProductsScreen::setCategory(std::optional<qint64> categoryId) {
    m_category = categoryId;
    m_chips->setSelected(categoryId ? *categoryId : kAll);
    filterChanged();
}

void ProductsScreen::filterChanged() {
    // Recorded when the filter is asked for, not when its rows arrive, so setSearch compares with
    // the latest request.
    m_shownQuery = query();
    // The rows shown stay until the new filter's count and first page are read.
    m_swap.offer(productPagedModel(m_container, m_shownQuery, this), !m_model);
}

// The new model is connected and in the list before the old one is let go, so the view is not left
// on a deleted model. A late signal from the old model does no harm to the count, as countChanged
// reads m_model.
void ProductsScreen::adopt(PagedRowModel<Product>* next) {
    auto* old = m_model;
    m_model = next;
    connect(m_model, &PagedListModel::countChanged, this, &ProductsScreen::countChanged);
    if (isSelecting()) m_model->countWhole();  // select-all's range
    m_list->setModel(m_model);
    if (old) old->deleteLater();
    // Forgetting the old total makes the next one count as a change even when equal: from 12 to 12
    // products, countChanged sees none become 12 and rebuilds the head outside selection.
    m_total.reset();
    m_selection->listChanged(ListSelection::ListChange::refiltered);
    countChanged();  // a count read before arrives at once
}

void ProductsScreen::countChanged() {
    const std::optional<int> before = m_total;
    // While no count is available the earlier total stays, which after adopt is none.
    if (const int* n = m_model->countValue().latest()) m_total = *n;
    showState();
    m_selection->setTotal(m_total.value_or(0));
    if (before != m_total && !isSelecting()) m_selection->rebuildHead();  // the count under the title
}

void ProductsScreen::showState() {
    Shown next = Shown::loading;
    QString error;
    // An error comes before a total read earlier, so a failed count shows the error and not old
    // rows.
    if (m_model && m_model->countValue().hasError()) {
        next = Shown::error;
        error = m_model->countValue().errorMessage();
    } else if (m_total) {
        next = *m_total == 0 ? Shown::empty : Shown::list;
    }
    // Loading and list look the same the second time and are left alone. The other two are rebuilt
    // because their words can change: clearing a search that found nothing, in a shop with no
    // products, turns "Nothing matches" into "No products yet".
    if (next == m_shown && next != Shown::error && next != Shown::empty) return;
    m_shown = next;
    m_listBlock->setVisible(next == Shown::list);
    QWidget* state = nullptr;
    switch (next) {
    case Shown::loading: state = listLoadingRows(3); break;
    case Shown::error: state = new ZErrorState(error); break;
    case Shown::empty:
        if (!m_search.trimmed().isEmpty()) {
            state = new ZEmptyState(ZIcon("inventory_2"), QStringLiteral("Nothing matches"),
                                    QStringLiteral("Try a different search."), ZTone::brand);
        } else {
            auto* empty = new ZEmptyState(ZIcon("inventory_2"), QStringLiteral("No products yet"),
                                          QStringLiteral("Take the common products for your kind of shop from the "
                                                         "zarvel library and fill in only your prices. Or click Add product "
                                                         "to add one yourself."),
                                          ZTone::brand);
            empty->setAction(QStringLiteral("Add common products"));
            connect(empty, &ZEmptyState::actionTriggered, this,
                    [this] { pushRoute(Route::libraryPackScreen, QStringLiteral("Add common products")); });
            state = empty;
        }
        break;
    default: break;
    }
    // For the list, state is still null here: the rows need no placeholder.
    m_parts.swapState(m_state, state, QStringLiteral("productsState"));
    m_tableHeaderRow->setVisible(m_desktop);
}

QWidget* ProductsScreen::pageBar() {
    // The banner belongs to the bar being replaced, so the pointer is dropped before a new banner
    // may take its place.
    m_banner = nullptr;
    auto* trailing = new QWidget;
    auto* row = new QHBoxLayout(trailing);
    row->setContentsMargins(ZSpace::noMargins);
    row->setSpacing(ZSpace::xxs);
    // A wide window has this button in the bar; a narrow one has the floating button instead. Both
    // lead to newProduct.
    if (m_desktop) {
        auto* add = new ZButton(QStringLiteral("Add product"), ZButtonVariant::primary, ZButtonSize::sm);
        add->setObjectName(QStringLiteral("addProduct"));
        add->setIcon(ZIcon("add"));
        connect(add, &ZControl::clicked, this, &ProductsScreen::newProduct);
        row->addWidget(add);
    }
    auto* pack = new ZIconButton(ZIcon("playlist_add"), QStringLiteral("Add common products"));
    pack->setObjectName(QStringLiteral("addCommon"));
    connect(pack, &ZControl::clicked, this,
            [this] { pushRoute(Route::libraryPackScreen, QStringLiteral("Add common products")); });
    row->addWidget(pack);
    auto* categories = new ZIconButton(ZIcon("category"), QStringLiteral("Categories"));
    categories->setObjectName(QStringLiteral("categoriesButton"));
    connect(categories, &ZControl::clicked, this, [this] { showCategoryManager(this, m_container); });
    row->addWidget(categories);
    // Staff get label printing directly, as it is offered in place of the menu.
    if (staffOnly()) {
        auto* print = new ZIconButton(ZIcon("label"), QStringLiteral("Print labels"));
        print->setObjectName(QStringLiteral("printLabels"));
        connect(print, &ZControl::clicked, this, [this] { labels({}); });
        row->addWidget(print);
    } else {
        auto* more = new ZIconButton(ZIcon("more_vert"), QStringLiteral("More"));
        more->setObjectName(QStringLiteral("productsMore"));
        connect(more, &ZControl::clicked, this, &ProductsScreen::openMenu);
        row->addWidget(more);
    }
    auto* block = new QWidget;
    auto* l = new QVBoxLayout(block);
    l->setContentsMargins(ZSpace::noMargins);
    l->setSpacing(ZSpace::none);
    // The model is touched only when there is a total, and a total exists only once a model was
    // adopted. The constructor builds the head before that, so the test also guards a null
    // pointer.
    const QString subtitle =
        m_total ? countLabel(m_model->shownCount(), QStringLiteral("item"), QStringLiteral("items"), m_model->countIsShort())
                : QString();
    l->addWidget(new ZPageHeader(QStringLiteral("Products"), {}, subtitle, trailing,
        QMargins(ZSpace::none, ZSpace::s, ZSpace::none, ZSpace::m)));
    if (m_noPrice > 0) {
        m_banner = new ZBanner(QStringLiteral("Set them now, or billing asks for the price the first time."),
                               ZTone::warning,
                               ProductTexts::count(m_noPrice) + QStringLiteral(" without a price"));
        m_banner->setObjectName(QStringLiteral("noPriceBanner"));
        m_banner->setIcon(ZIcon("sell"));
        m_banner->setAction(QStringLiteral("Set prices"));
        connect(m_banner, &ZBanner::actionTriggered, this,
                [this] { pushRoute(Route::priceFillScreen, QStringLiteral("Set prices")); });
        l->addWidget(m_banner);
        l->addSpacing(ZSpace::xxs);
    }
    return block;
}

void ProductsScreen::updateSelectionParts() {
    const QSet<qint64>& picks = picked();
    const int count = int(picks.size());
    // The outlined star when every picked product is known and a favourite: the action
    // takes them out.
    const bool allFavourite = !picks.isEmpty() && std::all_of(picks.begin(), picks.end(), [this](qint64 id) {
        auto it = m_known.constFind(id);
        return it != m_known.constEnd() && it->isFavourite;
    });
    const ZIcon star = allFavourite ? ZIcon("star_border") : ZIcon("star");
    if (!isSelecting()) {
        // The action bar is replaced when it first appears or its star changes. Other changes to
        // the picks keep the same widget and just switch its actions on or off below.
        m_parts.swapActions<SelectionActions>(m_actions, nullptr, {});
    } else if (!m_actions || star != m_favouriteIcon) {
        m_favouriteIcon = star;
        m_parts.swapActions(
            m_actions,
            new SelectionActions({{ZIcon("delete"), QStringLiteral("Delete"), [this] { deletePicked(); }, true},
                                  {ZIcon("folder"), QStringLiteral("Category"), [this] { movePicked(); }},
                                  {star, QStringLiteral("Favourite"), [this] { favouritePicked(); }},
                                  {ZIcon("more_horiz"), QStringLiteral("More"), [this] { morePicked(); }}},
                                 count >= 1),
            QStringLiteral("productActions"));
    }
    if (m_actions) m_actions->setActionsEnabled(count >= 1);
    m_fab->setVisible(!m_desktop && !isSelecting());
}

void ProductsScreen::showEvent(QShowEvent* event) {
    ZPage::showEvent(event);
    // Asked on show and on resize alike; setDesktop returns at once when the layout already fits.
    setDesktop(ZLayout::desktop(this));
}

void ProductsScreen::resizeEvent(QResizeEvent* event) {
    ZPage::resizeEvent(event);
    setDesktop(ZLayout::desktop(this));
    m_below->setFixedHeight(int(ZPage::belowSpace(this, true)));
}

void ProductsScreen::setDesktop(bool desktop) {
    // Both sides are compared, so the first call still goes through if the screen and its delegate
    // start out of step.
    if (desktop == m_desktop && m_delegate->isTable() == desktop) return;
    m_desktop = desktop;
    m_delegate->setTable(desktop);
    m_tableHeaderRow->setVisible(desktop);
    m_tableHeader->setVisible(desktop);
    // QWIDGETSIZE_MAX is Qt's value for no limit, which lifts the cap again on a narrow window.
    m_searchField->setMaximumWidth(desktop ? ZSpace::searchWidth : QWIDGETSIZE_MAX);
    // Rows change between 76 and 56 px, so ten of them go from 760 to 560 px. A repaint alone
    // would keep the old positions.
    m_list->doItemsLayout();
    m_list->viewport()->update();
    if (!isSelecting()) m_selection->rebuildHead();  // "Add product" shows on a wide window
    m_fab->setVisible(!m_desktop && !isSelecting());
}

void ProductsScreen::startSelecting(const std::optional<Product>& product) {
    if (staffOnly()) return;
    // Stored before the selection starts, so that updateSelectionParts finds the product when it
    // works out the star.
    if (product && product->id) m_known.insert(*product->id, *product);
    m_selection->start(product ? product->id : std::nullopt);
}

void ProductsScreen::toggle(const Product& product) {
    // Picks are kept by id, so a product that was not stored yet cannot be one.
    if (!product.id) return;
    m_known.insert(*product.id, product);
    m_selection->toggle(*product.id);
}

void ProductsScreen::stopSelecting() { m_selection->stop(); }

void ProductsScreen::selectAll() { m_selection->selectAll(); }

void ProductsScreen::newProduct() { showProductEditor(this, m_container); }

// The product passed may be an out-of-date row, since showProductEditor reads it again by its id
// before opening.
void ProductsScreen::editProduct(const Product& product) {
    ProductEditorArgs args;
    args.product = product;
    showProductEditor(this, m_container, args);
}

void ProductsScreen::pushRoute(const QString& screen, const QString& title, const QVariant& argument,
                               std::function<void()> closed) {
    ZNavigator* nav = ZNavigator::of(this);
    // Outside a navigator nothing is opened, and closed is not called either.
    if (!nav) return;
    QWidget* page = m_container.read(screenRoutesProvider).page(m_container, screen, title, argument);
    QFuture<QVariant> popped = nav->push(page);
    // The callback is copied into the handler because this method has long returned when the page
    // is popped. The value the page gives back is ignored, so closed learns just that it went.
    if (closed) whenDone(this, popped, [closed](const QFuture<QVariant>&) { closed(); });
}
