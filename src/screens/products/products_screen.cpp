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
constexpr qint64 kAll = -1;  // the "All" chip

}  // namespace

// ---- ProductsListView ----

void ProductsListView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        emit deleteRequested(currentIndex().isValid() ? currentIndex().row() : -1);
        return;
    }
    PressListView::keyPressEvent(event);
}

// ---- ProductsScreen ----

ProductsScreen::ProductsScreen(ProviderContainer& container, QWidget* parent)
    : ZPage(Deferred{}, parent), m_container(container) {
    setObjectName(QStringLiteral("productsScreen"));
    m_below = screenGap(int(ZPage::belowSpace(this, true)));
    m_parts.bodyLayout->addWidget(m_below);

    // The list block: the table header on a wide window, the rows.
    m_listBlock = new QWidget;
    auto* listLayout = new QVBoxLayout(m_listBlock);
    listLayout->setContentsMargins(ZSpace::none, ZSpace::xxs, ZSpace::none, ZSpace::none);
    listLayout->setSpacing(ZSpace::none);
    m_tableHeaderRow = new QWidget;
    auto* headerRow = new QHBoxLayout(m_tableHeaderRow);
    // The rows keep the scroll bar's gutter.
    headerRow->setContentsMargins(ZSpace::none, ZSpace::none, ZStyle::barExtent, ZSpace::none);
    m_tableHeader = new ZTableHeader(ProductTable::columns());
    headerRow->addWidget(m_tableHeader);
    listLayout->addWidget(m_tableHeaderRow);
    m_list = new ProductsListView;
    m_list->setObjectName(QStringLiteral("productsList"));
    ZStyle::reserveGutter(m_list);
    const ProductImages* images = &m_container.read(productImagesProvider);
    m_delegate = new ProductRowsDelegate(
        [this](int row) { return productAt(row); },
        [this](int row) -> std::optional<bool> {
            if (!m_selecting) return std::nullopt;
            const Product* p = productAt(row);
            return p && p->id && m_picked.contains(*p->id);
        },
        [this](qint64 id) { return m_categoryNames.value(id); },
        [images](const Product& p) { return p.hasImage() ? images->file(p.imagePath) : std::nullopt; }, m_list);
    m_list->setItemDelegate(m_delegate);
    listLayout->addWidget(m_list, 1);
    m_parts.contentLayout->addWidget(m_listBlock, 1);
    m_listBlock->hide();
    connect(ProductThumbs::instance(), &ProductThumbs::finished, m_list->viewport(), qOverload<>(&QWidget::update));

    connect(m_list, &PressListView::tapped, this, &ProductsScreen::tap);
    connect(m_list, &PressListView::opened, this, &ProductsScreen::tap);
    connect(m_list, &PressListView::longPressed, this, &ProductsScreen::longPress);
    connect(m_list, &PressListView::picked, this, [this](int row) {
        if (m_selecting) {
            if (const Product* p = productAt(row)) toggle(*p);
        } else {
            longPress(row);
        }
    });
    connect(m_list, &PressListView::stopRequested, this, [this] {
        if (m_selecting) stopSelecting();
    });
    connect(m_list, &ProductsListView::deleteRequested, this, [this](int row) {
        if (staffOnly()) return;
        if (m_selecting && !m_picked.isEmpty()) {
            deletePicked();
        } else if (const Product* p = productAt(row); p && !m_selecting) {
            deleteOne(*p);
        }
    });

    // The header: the title block or the selection bar, the search box, the chips.
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("productsHeader"));
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(ZPage::sideSpace, ZSpace::none, ZPage::sideSpace, ZSpace::xxs);
    headerLayout->setSpacing(ZSpace::sm);
    m_headHolder = new QWidget;
    auto* holderLayout = new QVBoxLayout(m_headHolder);
    holderLayout->setContentsMargins(ZSpace::noMargins);
    headerLayout->addWidget(m_headHolder);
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

    m_fab = new ZButton(QStringLiteral("Add product"), ZButtonVariant::primary, ZButtonSize::lg);
    m_fab->setObjectName(QStringLiteral("productFab"));
    m_fab->setIcon(ZIcon("add"));
    m_fab->setKeyHint(QStringLiteral("Ctrl+N"));
    connect(m_fab, &ZControl::clicked, this, &ProductsScreen::newProduct);

    ZPageSpec spec;
    spec.back = false;
    spec.padding = ZSpace::noMargins;
    spec.maxWidth = kMaxWidth;
    spec.header = header;
    spec.floatingButton = m_fab;
    spec.autofocus = m_searchField;
    spec.mayPop = ListPageBody::stopSelectingFirst([this] { return m_selecting; }, [this] { stopSelecting(); });
    spec.search = m_searchField;
    build(m_parts.body, spec);

    m_selectAllKey = ListPageBody::selectionKeys(this, [this] { newProduct(); }, [this] { selectAll(); });

    m_categoriesSub = m_container.watch(this, categoriesProvider, [this](const AsyncValue<QList<Category>>& v) {
        const QList<Category>* list = v.latest();
        m_categories = list ? *list : QList<Category>();
        m_categoryNames.clear();
        QList<ZChoice> chips{{kAll, QStringLiteral("All"), {}}};
        for (const Category& c : m_categories) {
            m_categoryNames.insert(c.id.value_or(0), c.name);
            chips << ZChoice{c.id.value_or(0), c.name, {}};
        }
        m_chips->setOptions(chips);
        m_chips->setSelected(m_category ? *m_category : kAll);
        m_chipsHolder->setVisible(!m_categories.isEmpty() && !v.hasError());
        m_list->viewport()->update();
    });
    m_noPriceSub = m_container.watch(this, noPriceCountProvider, [this](const AsyncValue<int>& v) {
        const int next = v.hasValue() ? v.value() : v.hasError() ? 0 : (v.latest() ? *v.latest() : 0);
        if (next == m_noPrice) return;
        m_noPrice = next;
        rebuildHead();
    });
    OwnerChecks& checks = m_container.read(ownerChecksProvider);
    m_checksConn = connect(&checks, &OwnerChecks::changed, this, [this] {
        if (m_selecting && staffOnly()) stopSelecting();
        rebuildHead();
    });
    rebuildHead();
    filterChanged();
}

ProductsScreen::~ProductsScreen() {
    disconnect(m_checksConn);
    if (SelectionScope* scope = SelectionScope::of(this)) scope->release(this);
}

bool ProductsScreen::staffOnly() const { return m_container.read(ownerChecksProvider).staffOnly(); }

ProductQuery ProductsScreen::query() const {
    ProductQuery q;
    q.categoryId = m_category;
    q.search = m_search.trimmed();
    return q;
}

void ProductsScreen::setSearch(const QString& text) {
    m_search = text;
    if (m_searchField->text() != text) m_searchField->setText(text);
    if (m_model && query() == m_shownQuery) return;
    filterChanged();
}

void ProductsScreen::setCategory(std::optional<qint64> categoryId) {
    m_category = categoryId;
    m_chips->setSelected(categoryId ? *categoryId : kAll);
    filterChanged();
}

void ProductsScreen::filterChanged() {
    m_shownQuery = query();
    // The rows shown stay until the new filter's count and first page are read.
    m_swap.offer(productPagedModel(m_container, m_shownQuery, this), !m_model);
}

void ProductsScreen::adopt(PagedRowModel<Product>* next) {
    auto* old = m_model;
    m_model = next;
    connect(m_model, &PagedListModel::countChanged, this, &ProductsScreen::countChanged);
    m_model->setSelecting(m_selecting);
    if (m_selecting) m_model->countWhole();  // select-all's range
    m_list->setModel(m_model);
    if (old) old->deleteLater();
    m_total.reset();
    countChanged();  // a count read before arrives at once
}

void ProductsScreen::countChanged() {
    const std::optional<int> before = m_total;
    if (const int* n = m_model->countValue().latest()) m_total = *n;
    showState();
    if (before != m_total) {
        if (m_selecting)
            updateSelectionParts();
        else
            rebuildHead();
    }
}

void ProductsScreen::showState() {
    Shown next = Shown::loading;
    QString error;
    if (m_model && m_model->countValue().hasError()) {
        next = Shown::error;
        error = m_model->countValue().errorMessage();
    } else if (m_total) {
        next = *m_total == 0 ? Shown::empty : Shown::list;
    }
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
    m_parts.swapState(m_state, state, QStringLiteral("productsState"));
    m_tableHeaderRow->setVisible(m_desktop);
}

void ProductsScreen::rebuildHead() {
    QWidget* next = nullptr;
    m_selectionBar = nullptr;
    m_banner = nullptr;
    if (m_selecting) {
        next = boxedSelectionBar(
            this, [this] { stopSelecting(); }, [this] { selectAll(); }, m_selectionBar, 0);
    } else {
        auto* trailing = new QWidget;
        auto* row = new QHBoxLayout(trailing);
        row->setContentsMargins(ZSpace::noMargins);
        row->setSpacing(ZSpace::xxs);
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
        next = block;
    }
    replaceBlock(m_headHolder, m_headBlock, next);
    updateSelectionParts();
}

void ProductsScreen::updateSelectionParts() {
    const int count = int(m_picked.size());
    if (m_selectionBar) m_selectionBar->setCounts(count, m_total.value_or(0));
    // The outlined star when every picked product is known and a favourite: the action
    // takes them out.
    const bool allFavourite = !m_picked.isEmpty() && std::all_of(m_picked.begin(), m_picked.end(), [this](qint64 id) {
        auto it = m_known.constFind(id);
        return it != m_known.constEnd() && it->isFavourite;
    });
    const ZIcon star = allFavourite ? ZIcon("star_border") : ZIcon("star");
    if (!m_selecting) {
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
    m_selectAllKey->setEnabled(m_selecting);
    if (m_model) m_model->setSelecting(m_selecting);  // the list takes Escape while selecting
    m_fab->setVisible(!m_desktop && !m_selecting);
    m_list->viewport()->update();
}

void ProductsScreen::showEvent(QShowEvent* event) {
    ZPage::showEvent(event);
    setDesktop(ZLayout::desktop(this));
}

void ProductsScreen::resizeEvent(QResizeEvent* event) {
    ZPage::resizeEvent(event);
    setDesktop(ZLayout::desktop(this));
    m_below->setFixedHeight(int(ZPage::belowSpace(this, true)));
}

void ProductsScreen::setDesktop(bool desktop) {
    if (desktop == m_desktop && m_delegate->isTable() == desktop) return;
    m_desktop = desktop;
    m_delegate->setTable(desktop);
    m_tableHeaderRow->setVisible(desktop);
    m_tableHeader->setVisible(desktop);
    m_searchField->setMaximumWidth(desktop ? ZSpace::searchWidth : QWIDGETSIZE_MAX);
    m_list->doItemsLayout();
    m_list->viewport()->update();
    if (!m_selecting) rebuildHead();  // "Add product" shows on a wide window
    m_fab->setVisible(!m_desktop && !m_selecting);
}

void ProductsScreen::tap(int row) {
    const Product* p = productAt(row);
    if (!p || !p->id) return;
    if (m_selecting)
        toggle(*p);
    else
        showActions(*p);
}

void ProductsScreen::longPress(int row) {
    if (staffOnly()) return;
    const Product* p = productAt(row);
    if (!p || !p->id) return;
    if (m_selecting)
        toggle(*p);
    else
        startSelecting(*p);
}

void ProductsScreen::startSelecting(const std::optional<Product>& product) {
    if (staffOnly()) return;
    if (product && product->id) {
        m_picked.insert(*product->id);
        m_known.insert(*product->id, *product);
    }
    if (!m_selecting) {
        m_selecting = true;
        if (m_model) m_model->countWhole();  // select-all's range
        if (SelectionScope* scope = SelectionScope::of(this)) scope->hold(this, [this] { stopSelecting(); });
        rebuildHead();
    } else {
        updateSelectionParts();
    }
}

void ProductsScreen::toggle(const Product& product) {
    if (!product.id) return;
    m_known.insert(*product.id, product);
    if (!m_picked.remove(*product.id)) m_picked.insert(*product.id);
    updateSelectionParts();
}

void ProductsScreen::stopSelecting() {
    if (SelectionScope* scope = SelectionScope::of(this)) scope->release(this);
    const bool was = m_selecting;
    m_selecting = false;
    m_picked.clear();
    m_known.clear();
    if (was) rebuildHead();
}

void ProductsScreen::selectAll() {
    if (!m_selecting) return;
    const ProductQuery q = query();
    ZFailure::onDone(this, products().idsOf(q.categoryId, q.search), QStringLiteral("Could not select the products: "),
                     [this](const QList<qint64>& ids) {
                         const bool all =
                             std::all_of(ids.begin(), ids.end(), [this](qint64 id) { return m_picked.contains(id); });
                         if (all) {
                             m_picked.clear();
                         } else {
                             m_picked.reserve(m_picked.size() + ids.size());
                             for (qint64 id : ids) m_picked.insert(id);
                         }
                         updateSelectionParts();
                     });

}

void ProductsScreen::newProduct() { showProductEditor(this, m_container); }

void ProductsScreen::editProduct(const Product& product) {
    ProductEditorArgs args;
    args.product = product;
    showProductEditor(this, m_container, args);
}

void ProductsScreen::pushRoute(const QString& screen, const QString& title, const QVariant& argument,
                               std::function<void()> closed) {
    ZNavigator* nav = ZNavigator::of(this);
    if (!nav) return;
    QWidget* page = m_container.read(screenRoutesProvider).page(m_container, screen, title, argument);
    QFuture<QVariant> popped = nav->push(page);
    if (closed) whenDone(this, popped, [closed](const QFuture<QVariant>&) { closed(); });
}
