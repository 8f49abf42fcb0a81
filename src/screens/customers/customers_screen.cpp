#include "screens/customers/customers_screen.h"

#include "customers/customer_providers.h"
#include "customers/customer_service.h"
#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "screens/common/owner_checks.h"
#include "screens/common/route_names.h"
#include "screens/common/screen_blocks.h"
#include "screens/common/screen_routes.h"
#include "screens/customers/customer_rows.h"
#include "screens/customers/customer_sheets.h"
#include "theme/z_spacing.h"
#include "theme/z_style.h"
#include "ui/components/z_button.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_stat.h"
#include "ui/components/z_state.h"
#include "ui/components/z_table.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_layout.h"
#include "ui/layout/z_navigator.h"
#include "utils/futures.h"
#include "utils/user_error.h"
#include "utils/z_format.h"
#include "widgets/selection.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

constexpr int kFilterWidth = 420;

constexpr int kMaxWidth = 1040;

PagedRowModel<CustomerWithBalance>* customerPagedModel(ProviderContainer& container, const CustomersQuery& query,
                                                       QObject* parent) {
    QPointer<ProviderContainer> shop(&container);
    auto count = [shop, query](QObject* receiver, std::function<void(const AsyncValue<int>&)> onChange) {
        return shop ? shop->watch(receiver, customerCountProvider, query, std::move(onChange)) : ProviderSubscription();
    };
    auto page = [shop, query](QObject* receiver, int page,
                              std::function<void(const AsyncValue<QList<CustomerWithBalance>>&)> onChange) {
        return shop ? shop->watch(receiver, customersPageProvider, PageKey<CustomersQuery>{page, query}, std::move(onChange))
                    : ProviderSubscription();
    };
    auto roles = [](const CustomerWithBalance& c, int role) -> QVariant {
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return c.customer.name + QStringLiteral(", ") + CustomerTexts::pill(c.balance) + u' ' +
                   CustomerTexts::amount(c.balance);
        return {};
    };
    return new PagedRowModel<CustomerWithBalance>(count, page, roles, parent);
}

}  // namespace

CustomersScreen::CustomersScreen(ProviderContainer& container, bool asTab, QWidget* parent)
    : ZPage(Deferred{}, parent), m_container(container), m_asTab(asTab) {
    setObjectName(QStringLiteral("customersScreen"));
    m_below = screenGap(int(ZPage::belowSpace(this, m_asTab)));
    m_parts.bodyLayout->addWidget(m_below);

    // The list block: the table header on a wide window, the rows.
    m_listBlock = new QWidget;
    auto* listLayout = new QVBoxLayout(m_listBlock);
    listLayout->setContentsMargins(ZSpace::none, ZSpace::xxs, ZSpace::none, ZSpace::none);
    listLayout->setSpacing(ZSpace::none);
    m_tableHeaderRow = new QWidget;
    auto* headerRow = new QHBoxLayout(m_tableHeaderRow);
    headerRow->setContentsMargins(ZSpace::none, ZSpace::none, ZStyle::barExtent, ZSpace::none);
    m_tableHeader = new ZTableHeader(CustomerTable::columns());
    m_tableHeader->setObjectName(QStringLiteral("customersTableHeader"));
    headerRow->addWidget(m_tableHeader);
    listLayout->addWidget(m_tableHeaderRow);
    m_list = new CustomersListView;
    m_list->setObjectName(QStringLiteral("customersList"));
    ZStyle::reserveGutter(m_list);
    m_delegate = new CustomerRowsDelegate(
        [this](int row) { return rowAt(row); },
        [this](int row) -> std::optional<bool> {
            if (!m_selecting) return std::nullopt;
            const CustomerWithBalance* c = rowAt(row);
            return c && c->customer.id && m_picked.contains(*c->customer.id);
        },
        [this] { return m_container.now(); }, m_list);
    m_list->setItemDelegate(m_delegate);
    listLayout->addWidget(m_list, 1);
    m_parts.contentLayout->addWidget(m_listBlock, 1);
    m_listBlock->hide();

    connect(m_list, &PressListView::tapped, this, &CustomersScreen::tap);
    connect(m_list, &PressListView::opened, this, &CustomersScreen::tap);
    connect(m_list, &PressListView::longPressed, this, &CustomersScreen::longPress);
    connect(m_list, &PressListView::picked, this, [this](int row) {
        const CustomerWithBalance* c = rowAt(row);
        if (m_selecting) {
            if (c && c->customer.id) toggle(*c->customer.id);
        } else {
            longPress(row);
        }
    });
    connect(m_list, &PressListView::stopRequested, this, [this] {
        if (m_selecting) stopSelecting();
    });

    // The header: the title or the selection bar, the total card, the search, the filter.
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("customersHeader"));
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(ZSpace::none, ZSpace::none, ZSpace::none, ZSpace::xxs);
    headerLayout->setSpacing(ZSpace::sm);
    m_headHolder = new QWidget;
    auto* holderLayout = new QVBoxLayout(m_headHolder);
    holderLayout->setContentsMargins(ZSpace::noMargins);
    headerLayout->addWidget(m_headHolder);
    auto* controls = new QWidget;
    auto* controlsLayout = new QVBoxLayout(controls);
    controlsLayout->setContentsMargins(ZPage::sideSpace, ZSpace::none, ZPage::sideSpace, ZSpace::none);
    controlsLayout->setSpacing(ZSpace::sm);
    headerLayout->addWidget(controls);
    headerLayout = controlsLayout;
    m_totalHolder = new QWidget;
    auto* totalLayout = new QVBoxLayout(m_totalHolder);
    totalLayout->setContentsMargins(ZSpace::noMargins);
    headerLayout->addWidget(m_totalHolder);
    m_searchField = new ZSearchField(QStringLiteral("Search customers"));
    m_searchField->setObjectName(QStringLiteral("customersSearch"));
    m_searchField->setKeyHint(QStringLiteral("Ctrl+F"));
    connect(m_searchField, &ZTextField::changed, this, &CustomersScreen::setSearch);
    connect(m_searchField, &ZSearchField::cleared, this, [this] { setSearch({}); });
    headerLayout->addWidget(m_searchField);
    m_filter = new ZSegmented({{false, QStringLiteral("All customers"), ZIcon("people")},
                               {true, QStringLiteral("With dues"), ZIcon("error_outline")}});
    m_filter->setObjectName(QStringLiteral("customersFilter"));
    m_filter->setSelected(false);
    m_filter->setMaximumWidth(kFilterWidth);
    connect(m_filter, &ZSegmented::chosen, this, [this](const QVariant& v) { setDuesOnly(v.toBool()); });
    headerLayout->addWidget(m_filter);

    ZPageSpec spec;
    spec.back = false;
    spec.padding = ZSpace::noMargins;
    spec.maxWidth = kMaxWidth;
    spec.header = header;
    spec.autofocus = m_searchField;
    spec.mayPop = ListPageBody::stopSelectingFirst([this] { return m_selecting; }, [this] { stopSelecting(); });
    spec.search = m_searchField;
    build(m_parts.body, spec);

    m_selectAllKey = ListPageBody::selectionKeys(this, [this] { addCustomer(); }, [this] { selectAll(); });

    m_totalSub = m_container.watch(this, totalOutstandingProvider, [this](const AsyncValue<double>& v) {
        m_totalValue = v;
        showTotal();
    });
    OwnerChecks& checks = m_container.read(ownerChecksProvider);
    m_checksConn = connect(&checks, &OwnerChecks::changed, this, [this] {
        if (m_selecting && staffOnly()) stopSelecting();
        rebuildHead();
    });
    rebuildHead();
    filterChanged();
}

CustomersScreen::~CustomersScreen() {
    disconnect(m_checksConn);
    if (SelectionScope* scope = SelectionScope::of(this)) scope->release(this);
}

bool CustomersScreen::staffOnly() const { return m_container.read(ownerChecksProvider).staffOnly(); }

CustomersQuery CustomersScreen::query() const { return CustomersQuery{m_duesOnly, m_search.trimmed()}; }

QList<qint64> CustomersScreen::pickedShown() const {
    QList<qint64> out;
    for (qint64 id : m_picked)
        if (!m_shownIds || m_shownIds->contains(id)) out << id;
    return out;
}

void CustomersScreen::setSearch(const QString& text) {
    m_search = text;
    if (m_searchField->text() != text) m_searchField->setText(text);
    if (m_model && query() == m_shownQuery) return;
    filterChanged();
}

void CustomersScreen::setDuesOnly(bool duesOnly) {
    m_duesOnly = duesOnly;
    m_filter->setSelected(duesOnly);
    if (m_model && query() == m_shownQuery) return;
    filterChanged();
}

void CustomersScreen::filterChanged() {
    const CustomersQuery q = query();
    auto* old = m_model;
    m_model = customerPagedModel(m_container, q, this);
    m_shownQuery = q;
    connect(m_model, &PagedListModel::countChanged, this, &CustomersScreen::countChanged);
    m_model->setSelecting(m_selecting);
    m_list->setModel(m_model);
    m_list->scrollToTop();
    if (old) old->deleteLater();
    m_total.reset();
    if (m_selecting) readShownIds();
    countChanged();
}

void CustomersScreen::countChanged() {
    const std::optional<int> before = m_total;
    if (const int* n = m_model->countValue().latest()) m_total = *n;
    showState();
    if (before != m_total && before && m_selecting) readShownIds();  // the list changed under the selection
    updateSelectionParts();
}

void CustomersScreen::readShownIds() {
    const CustomersQuery q = query();
    const int read = ++m_idsRead;
    m_shownIds.reset();
    whenDone(this,
             m_container.read(customerServiceProvider).idsOf(q.duesOnly, q.search),
             [this, read](QFuture<QList<qint64>> done) {
                 if (read != m_idsRead) return;
                 if (const std::optional<QList<qint64>> ids = valueOf(done))
                     m_shownIds = QSet<qint64>(ids->begin(), ids->end());
                 else
                     m_shownIds.reset();  // unknown ids: every selected customer counts as shown until the next read
                 updateSelectionParts();
             });
}

void CustomersScreen::showState() {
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
    const QString message =
        QStringLiteral("Add regulars so you can put bills on khata and WhatsApp receipts to them.");
    switch (next) {
    case Shown::loading: state = listLoadingRows(3); break;
    case Shown::error: state = new ZErrorState(error); break;
    case Shown::empty:
        if (m_duesOnly) {
            state = new ZEmptyState(ZIcon("people"), QStringLiteral("No dues pending"),
                                    QStringLiteral("Every customer is settled."), ZTone::brand);
        } else if (!m_search.trimmed().isEmpty()) {
            state = new ZEmptyState(ZIcon("people"), QStringLiteral("Nothing matches"), message, ZTone::brand);
        } else {
            auto* empty = new ZEmptyState(ZIcon("people"), QStringLiteral("No customers yet"), message, ZTone::brand);
            empty->setAction(QStringLiteral("Add a customer"));
            connect(empty, &ZEmptyState::actionTriggered, this, &CustomersScreen::addCustomer);
            state = empty;
        }
        break;
    default: break;
    }
    m_parts.swapState(m_state, state, QStringLiteral("customersState"));
    m_tableHeaderRow->setVisible(m_desktop && next == Shown::list);
}

void CustomersScreen::showTotal() {
    QWidget* next = nullptr;
    if (!m_selecting && !m_totalValue.hasError()) {
        if (const double* total = m_totalValue.latest()) {
            ZHeroMetric::Spec spec;
            spec.label = QStringLiteral("Total dues (khata)");
            spec.value = ZFormat::money(*total);
            spec.caption = *total > 0 ? QStringLiteral("Click a customer to collect") : QStringLiteral("Nothing pending");
            spec.icon = ZIcon("account_balance_wallet");
            next = new ZHeroMetric(spec);
            next->setAccessibleDescription(spec.caption);
        } else {
            next = new ZSkeleton(std::nullopt, 96, 16);
        }
        next->setObjectName(QStringLiteral("customersTotal"));
    }
    m_totalHolder->setVisible(next != nullptr);
    if (next) {
        replaceBlock(m_totalHolder, m_totalCard, next);
    } else if (m_totalCard) {
        m_totalHolder->layout()->removeWidget(m_totalCard);
        m_totalCard->hide();
        m_totalCard->deleteLater();
        m_totalCard = nullptr;
    }
}

void CustomersScreen::rebuildHead() {
    QWidget* next = nullptr;
    m_selectionBar = nullptr;
    if (m_selecting) {
        next = boxedSelectionBar(
            this, [this] { stopSelecting(); }, [this] { selectAll(); }, m_selectionBar);
    } else {
        auto* trailing = new QWidget;
        auto* row = new QHBoxLayout(trailing);
        row->setContentsMargins(ZSpace::noMargins);
        row->setSpacing(ZSpace::xxs);
        auto* add = new ZButton(QStringLiteral("Add"), ZButtonVariant::tonal, ZButtonSize::sm);
        add->setObjectName(QStringLiteral("addCustomer"));
        add->setIcon(ZIcon("person_add"));
        add->setKeyHint(QStringLiteral("Ctrl+N"));
        connect(add, &ZControl::clicked, this, &CustomersScreen::addCustomer);
        row->addWidget(add);
        if (!staffOnly()) {
            auto* more = new ZIconButton(ZIcon("more_vert"), QStringLiteral("More"));
            more->setObjectName(QStringLiteral("customersMore"));
            connect(more, &ZControl::clicked, this, &CustomersScreen::openMenu);
            row->addWidget(more);
        }
        ZNavigator* nav = ZNavigator::of(this);
        auto* bar = new ZAppBar(QStringLiteral("Customers & khata"), {}, nav && nav->canPopFrom(this), {trailing});
        bar->setObjectName(QStringLiteral("customersBar"));
        connect(bar, &ZAppBar::backRequested, this, [this] {
            if (ZNavigator* n = ZNavigator::of(this)) n->maybePop();
        });
        QWidget* block = bar;
        next = block;
    }
    replaceBlock(m_headHolder, m_headBlock, next);
    showTotal();
    updateSelectionParts();
}

void CustomersScreen::updateSelectionParts() {
    const QList<qint64> shown = pickedShown();
    const int count = int(shown.size());
    if (m_selectionBar) m_selectionBar->setCounts(count, m_total.value_or(0));
    SelectionActions* next = nullptr;
    if (m_selecting) {
        const QString label = count == 0 ? QStringLiteral("Delete") : QStringLiteral("Delete ") + CustomerTexts::count(count);
        next = new SelectionActions({{ZIcon("delete"), label, [this] { deletePicked(); }, true}}, count >= 1);
    }
    m_parts.swapActions(m_actions, next, QStringLiteral("deletePicked"));
    m_selectAllKey->setEnabled(m_selecting);
    if (m_model) m_model->setSelecting(m_selecting);
    m_list->viewport()->update();
}

void CustomersScreen::showEvent(QShowEvent* event) {
    ZPage::showEvent(event);
    if (!m_selecting) rebuildHead();  // the back button follows the navigator
    setDesktop(ZLayout::desktop(this));
}

void CustomersScreen::resizeEvent(QResizeEvent* event) {
    ZPage::resizeEvent(event);
    setDesktop(ZLayout::desktop(this));
    m_below->setFixedHeight(int(ZPage::belowSpace(this, m_asTab)));
}

void CustomersScreen::setDesktop(bool desktop) {
    if (desktop == m_desktop && m_delegate->isTable() == desktop) return;
    m_desktop = desktop;
    m_delegate->setTable(desktop);
    m_tableHeaderRow->setVisible(desktop && m_shown == Shown::list);
    m_searchField->setMaximumWidth(desktop ? ZSpace::searchWidth : QWIDGETSIZE_MAX);
    m_list->doItemsLayout();
    m_list->viewport()->update();
}

void CustomersScreen::tap(int row) {
    const CustomerWithBalance* c = rowAt(row);
    if (!c || !c->customer.id) return;
    if (m_selecting)
        toggle(*c->customer.id);
    else
        open(c->customer);
}

void CustomersScreen::longPress(int row) {
    if (staffOnly()) return;
    const CustomerWithBalance* c = rowAt(row);
    if (!c || !c->customer.id) return;
    if (m_selecting)
        toggle(*c->customer.id);
    else
        startSelecting(*c->customer.id);
}

void CustomersScreen::startSelecting(std::optional<qint64> id) {
    if (staffOnly()) return;
    if (id) m_picked.insert(*id);
    if (m_selecting) {
        updateSelectionParts();
        return;
    }
    m_selecting = true;
    if (SelectionScope* scope = SelectionScope::of(this)) scope->hold(this, [this] { stopSelecting(); });
    readShownIds();
    rebuildHead();
}

void CustomersScreen::toggle(qint64 id) {
    if (!m_picked.remove(id)) m_picked.insert(id);
    updateSelectionParts();
}

void CustomersScreen::stopSelecting() {
    if (SelectionScope* scope = SelectionScope::of(this)) scope->release(this);
    const bool was = m_selecting;
    m_selecting = false;
    m_picked.clear();
    m_shownIds.reset();
    ++m_idsRead;
    if (was) rebuildHead();
}

void CustomersScreen::selectAll() {
    if (!m_selecting) return;
    const CustomersQuery q = query();
    whenDone(this,
             m_container.read(customerServiceProvider).idsOf(q.duesOnly, q.search),
             [this, q](QFuture<QList<qint64>> done) {
                 if (ZFailure::failed(this, done, QStringLiteral("Could not select the customers: "))) return;
                 const QList<qint64> ids = done.result();
                 if (q == query()) m_shownIds = QSet<qint64>(ids.begin(), ids.end());
                 const bool all = std::all_of(ids.begin(), ids.end(), [this](qint64 id) { return m_picked.contains(id); });
                 if (all) {
                     for (qint64 id : ids) m_picked.remove(id);
                 } else {
                     m_picked.reserve(m_picked.size() + ids.size());
                     for (qint64 id : ids) m_picked.insert(id);
                 }
                 updateSelectionParts();
             });
}

void CustomersScreen::addCustomer() { showCustomerEditor(this, m_container); }

void CustomersScreen::open(const Customer& customer) {
    pushRoute(Route::customerDetailScreen, customer.name, QVariant::fromValue(customer));
}

void CustomersScreen::pushRoute(const QString& screen, const QString& title, const QVariant& argument) {
    ZNavigator* nav = ZNavigator::of(this);
    if (!nav) return;
    nav->push(m_container.read(screenRoutesProvider).page(m_container, screen, title, argument));
}
