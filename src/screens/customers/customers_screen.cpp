/*
 * Shows the customer book: a paged list with search, a dues filter, a total card and a mode for
 * picking rows. Search and filter meet in query(); when it differs from the query shown,
 * filterChanged() puts in a new model, whose count leads through countChanged() and showState() to
 * loading rows, an error, an empty state or the list. The selection object keeps the picks and
 * signals changes, on which the delete bar and the total card are redone. The total has its own
 * subscription and does not follow the filter.
 */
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

// Keeps the two segments of the filter from stretching across a wide window.
constexpr int kFilterWidth = 420;

constexpr int kMaxWidth = 1040;

// Makes a model tied to one query: its count and its pages are both watched under a copy of
// `query`. A changed search or filter therefore needs a new model, which filterChanged() provides.
PagedRowModel<CustomerWithBalance>* customerPagedModel(ProviderContainer& container, const CustomersQuery& query,
                                                       QObject* parent) {
    // The callbacks live on in the model and may be called after the container has gone. The
    // guarded pointer is null by then, and they return an empty subscription.
    QPointer<ProviderContainer> shop(&container);
    auto count = [shop, query](QObject* receiver, std::function<void(const AsyncValue<int>&)> onChange) {
        return shop ? shop->watch(receiver, customerCountProvider, query, std::move(onChange)) : ProviderSubscription();
    };
    auto page = [shop, query](QObject* receiver, int page,
                              std::function<void(const AsyncValue<QList<CustomerWithBalance>>&)> onChange) {
        // The page number is part of the key, so each page is a subscription of its own and can
        // load when it is needed.
        return shop ? shop->watch(receiver, customersPageProvider, PageKey<CustomersQuery>{page, query}, std::move(onChange))
                    : ProviderSubscription();
    };
    auto roles = [](const CustomerWithBalance& c, int role) -> QVariant {
        // The row as one line of text, also for screen readers: the name, a comma, then the pill
        // and the amount. Other roles get an invalid variant, as the delegate reads the customer
        // itself through rowAt().
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return c.customer.name + QStringLiteral(", ") + CustomerTexts::pill(c.balance) + u' ' +
                   CustomerTexts::amount(c.balance);
        return {};
    };
    return new PagedRowModel<CustomerWithBalance>(count, page, roles, parent);
}

}  // namespace

CustomersScreen::CustomersScreen(ProviderContainer& container, bool asTab, QWidget* parent)
    : ZPage(Deferred{}, parent),
      m_container(container),
      m_asTab(asTab),
      m_selection(new ListSelection(this, ListSelection::Counts::listed)) {
    setObjectName(QStringLiteral("customersScreen"));
    // A spacer under the content; resizeEvent() sets its height anew, since the space needed can
    // change with the window.
    m_below = screenGap(int(ZPage::belowSpace(this, m_asTab)));
    m_parts.bodyLayout->addWidget(m_below);
    m_parts.contentLayout->addWidget(buildListBlock(), 1);
    // Hidden until showState() knows there are rows to show.
    m_listBlock->hide();

    // buildTop() sets m_searchField, which the next line reads. It needs a statement of its own,
    // because the order in which arguments of one call are evaluated is not fixed.
    QWidget* header = buildTop();
    build(m_parts.body, ListPageBody::spec(header, m_searchField, m_selection, kMaxWidth));
    ListPageBody::addKey(this, [this] { addCustomer(); });
    wireSelection();

    m_totalSub = m_container.watch(this, totalOutstandingProvider, [this](const AsyncValue<double>& v) {
        m_totalValue = v;
        showTotal();
    });
    OwnerChecks& checks = m_container.read(ownerChecksProvider);
    // When the view turns to staff in the middle of selecting, the selection ends, as staff may
    // not delete. The head is rebuilt in either case, since pageBar() reads staffOnly() only while
    // it builds the bar.
    m_checksConn = connect(&checks, &OwnerChecks::changed, this, [this] {
        if (isSelecting() && staffOnly()) stopSelecting();
        m_selection->rebuildHead();
    });
    m_selection->rebuildHead();
    showTotal();
    // Makes the first model. It comes last because it uses the list, the selection and the state
    // area built above.
    filterChanged();
}

// Qt would drop the connection by itself, but only in the base destructor, after this class's
// members are gone. Cutting it first keeps the handler from running on a screen half destroyed.
CustomersScreen::~CustomersScreen() { disconnect(m_checksConn); }

// The list block: the table header on a wide window, the rows.
QWidget* CustomersScreen::buildListBlock() {
    m_listBlock = new QWidget;
    auto* listLayout = new QVBoxLayout(m_listBlock);
    listLayout->setContentsMargins(ZSpace::none, ZSpace::xxs, ZSpace::none, ZSpace::none);
    listLayout->setSpacing(ZSpace::none);
    m_tableHeaderRow = new QWidget;
    auto* headerRow = new QHBoxLayout(m_tableHeaderRow);
    // The right margin leaves the width of the scroll bar free, to go with the gutter reserved in
    // the list below, so that headings and columns line up.
    headerRow->setContentsMargins(ZSpace::none, ZSpace::none, ZStyle::barExtent, ZSpace::none);
    m_tableHeader = new ZTableHeader(CustomerTable::columns());
    m_tableHeader->setObjectName(QStringLiteral("customersTableHeader"));
    headerRow->addWidget(m_tableHeader);
    listLayout->addWidget(m_tableHeaderRow);
    m_list = new CustomersListView;
    m_list->setObjectName(QStringLiteral("customersList"));
    ZStyle::reserveGutter(m_list);
    // The delegate gets functions and no model pointer, because filterChanged() replaces the model
    // with each new query.
    m_delegate = new CustomerRowsDelegate(
        [this](int row) { return rowAt(row); },
        [this](int row) {
            // A row whose page has not arrived has no customer yet; markOf() is then asked about
            // no id.
            const CustomerWithBalance* c = rowAt(row);
            return m_selection->markOf(c ? c->customer.id : std::nullopt);
        },
        [this] { return m_container.now(); }, m_list);
    m_list->setItemDelegate(m_delegate);
    listLayout->addWidget(m_list, 1);
    return m_listBlock;
}

// The header: the title or the selection bar, the total card, the search, the filter.
QWidget* CustomersScreen::buildTop() {
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("customersHeader"));
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(ZSpace::none, ZSpace::none, ZSpace::none, ZSpace::xxs);
    headerLayout->setSpacing(ZSpace::sm);
    // The bar is passed as a function so that it can be built afresh at each rebuildHead(), with
    // the back and menu buttons that fit at that time.
    headerLayout->addWidget(m_selection->makeHead([this] { return pageBar(); }));
    auto* controls = new QWidget;
    auto* controlsLayout = new QVBoxLayout(controls);
    controlsLayout->setContentsMargins(ZPage::sideSpace, ZSpace::none, ZPage::sideSpace, ZSpace::none);
    controlsLayout->setSpacing(ZSpace::sm);
    headerLayout->addWidget(controls);
    // The holder keeps its place above the search while showTotal() swaps or removes the card
    // inside it.
    m_totalHolder = new QWidget;
    auto* totalLayout = new QVBoxLayout(m_totalHolder);
    totalLayout->setContentsMargins(ZSpace::noMargins);
    controlsLayout->addWidget(m_totalHolder);
    m_searchField = new ZSearchField(QStringLiteral("Search customers"));
    m_searchField->setObjectName(QStringLiteral("customersSearch"));
    m_searchField->setKeyHint(QStringLiteral("Ctrl+F"));
    connect(m_searchField, &ZTextField::changed, this, &CustomersScreen::setSearch);
    // Clearing may reach setSearch() through both signals; the second call finds the query already
    // shown and returns.
    connect(m_searchField, &ZSearchField::cleared, this, [this] { setSearch({}); });
    controlsLayout->addWidget(m_searchField);
    m_filter = new ZSegmented({{false, QStringLiteral("All customers"), ZIcon("people")},
                               {true, QStringLiteral("With dues"), ZIcon("error_outline")}});
    m_filter->setObjectName(QStringLiteral("customersFilter"));
    m_filter->setSelected(false);
    m_filter->setMaximumWidth(kFilterWidth);
    connect(m_filter, &ZSegmented::chosen, this, [this](const QVariant& v) { setDuesOnly(v.toBool()); });
    controlsLayout->addWidget(m_filter);
    return header;
}

void CustomersScreen::wireSelection() {
    // The ids come from the service and not from the model, which holds only the pages loaded so
    // far. query() is read at the time of the call, so the ids follow the search and filter then
    // in force.
    m_selection->setIdsRead(
        [this] {
            const CustomersQuery q = query();
            return m_container.read(customerServiceProvider).idsOf(q.duesOnly, q.search);
        },
        QStringLiteral("Could not select the customers: "));
    ListSelection::Rows rows;
    rows.idAt = [this](int row) -> std::optional<qint64> {
        const CustomerWithBalance* c = rowAt(row);
        // A row not loaded yet has no id and so cannot be picked.
        return c ? c->customer.id : std::nullopt;
    };
    rows.open = [this](int row) {
        if (const CustomerWithBalance* c = rowAt(row); c && c->customer.id) open(c->customer);
    };
    rows.mayStart = [this] { return !staffOnly(); };
    rows.enterPicks = true;
    m_selection->attach(m_list, rows);
    connect(m_selection, &ListSelection::changed, this, &CustomersScreen::updateSelectionParts);
    // The total card gives way while rows are being picked and returns afterwards; showTotal()
    // reads isSelecting() to decide.
    connect(m_selection, &ListSelection::selectingChanged, this, &CustomersScreen::showTotal);
}

bool CustomersScreen::staffOnly() const { return m_container.read(ownerChecksProvider).staffOnly(); }

// Trimmed, so "ravi" and "ravi " are the same query and a trailing space causes no reload.
CustomersQuery CustomersScreen::query() const { return CustomersQuery{m_duesOnly, m_search.trimmed()}; }

void CustomersScreen::setSearch(const QString& text) {
    m_search = text;
    // Brings the field in line when the text did not come from it. If setText() raises the changed
    // signal, the nested call does the reload, and this one then finds its query already shown.
    if (m_searchField->text() != text) m_searchField->setText(text);
    // Without a model there is nothing on show yet, so the first query goes through even if it
    // equals the default one.
    if (m_model && query() == m_shownQuery) return;
    filterChanged();
}

void CustomersScreen::setDuesOnly(bool duesOnly) {
    m_duesOnly = duesOnly;
    m_filter->setSelected(duesOnly);
    if (m_model && query() == m_shownQuery) return;
    filterChanged();
}

// Replaces the model for the current query. The view gets the new model before the old one is let
// go, so it never holds a deleted one, and deleteLater() lets a call still running in the old
// model finish.
void CustomersScreen::filterChanged() {
    const CustomersQuery q = query();
    auto* old = m_model;
    m_model = customerPagedModel(m_container, q, this);
    m_shownQuery = q;
    connect(m_model, &PagedListModel::countChanged, this, &CustomersScreen::countChanged);
    m_list->setModel(m_model);
    m_list->scrollToTop();
    if (old) old->deleteLater();
    // The old count belongs to another query. Clearing it brings the loading rows back and tells
    // countChanged() that the next count is a first one and not a refresh.
    m_total.reset();
    m_selection->listChanged(ListSelection::ListChange::refiltered);
    // Called directly because the new model may have had its count before the signal was
    // connected.
    countChanged();
}

void CustomersScreen::countChanged() {
    const std::optional<int> before = m_total;
    // While no count is at hand the last one is kept, so a reload does not send the list back to
    // the loading rows.
    if (const int* n = m_model->countValue().latest()) m_total = *n;
    showState();
    m_selection->setTotal(m_total.value_or(0));
    // Only a change from one known count to another is a refresh: 12 to 11 is reported, 12 to 12
    // is not, and neither is none to 12, which filterChanged() has already announced as
    // refiltered.
    if (before != m_total && before) m_selection->listChanged(ListSelection::ListChange::refreshed);
}

void CustomersScreen::showState() {
    Shown next = Shown::loading;
    QString error;
    // An error wins over a count that is still known.
    if (m_model && m_model->countValue().hasError()) {
        next = Shown::error;
        error = m_model->countValue().errorMessage();
    } else if (m_total) {
        next = *m_total == 0 ? Shown::empty : Shown::list;
    }
    // The list and the loading rows look the same each time, so they are left alone. The error and
    // empty states are built again, as their words can change while the kind stays, for example
    // when a search is typed over an empty book.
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
    // For the list, `state` is still null, so no state widget is put in.
    m_parts.swapState(m_state, state, QStringLiteral("customersState"));
    // The headings need both a wide window and rows to head; setDesktop() applies the same rule
    // when the width changes.
    m_tableHeaderRow->setVisible(m_desktop && next == Shown::list);
}

void CustomersScreen::showTotal() {
    QWidget* next = nullptr;
    // While selecting, or when the total could not be read, there is no card at all. Otherwise it
    // is the amount once known, and a skeleton until then.
    if (!isSelecting() && !m_totalValue.hasError()) {
        if (const double* total = m_totalValue.latest()) {
            ZHeroMetric::Spec spec;
            spec.label = QStringLiteral("Total dues (khata)");
            spec.value = ZFormat::money(*total);
            // A total of 1,250 invites a click to collect; 0 or less reads "Nothing pending".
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
        // The card is hidden at once, as deleteLater() removes it only when control is back in the
        // event loop. The pointer is cleared so that the next call does not touch a widget on its
        // way out.
        m_totalHolder->layout()->removeWidget(m_totalCard);
        m_totalCard->hide();
        m_totalCard->deleteLater();
        m_totalCard = nullptr;
    }
}

QWidget* CustomersScreen::pageBar() {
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
    // Before the screen is placed in a navigator `nav` is null and the bar has no back button;
    // showEvent() rebuilds the head to correct that.
    auto* bar = new ZAppBar(QStringLiteral("Customers & khata"), {}, nav && nav->canPopFrom(this), {trailing});
    bar->setObjectName(QStringLiteral("customersBar"));
    connect(bar, &ZAppBar::backRequested, this, [this] {
        if (ZNavigator* n = ZNavigator::of(this)) n->maybePop();
    });
    return bar;
}

void CustomersScreen::updateSelectionParts() {
    const int count = m_selection->count();
    SelectionActions* next = nullptr;
    if (isSelecting()) {
        // With nothing picked the label is plain "Delete" and the last argument below is false;
        // from one customer on, the label carries the count and the argument is true.
        const QString label = count == 0 ? QStringLiteral("Delete") : QStringLiteral("Delete ") + CustomerTexts::count(count);
        next = new SelectionActions({{ZIcon("delete"), label, [this] { deletePicked(); }, true}}, count >= 1);
    }
    m_parts.swapActions(m_actions, next, QStringLiteral("deletePicked"));
}

void CustomersScreen::showEvent(QShowEvent* event) {
    ZPage::showEvent(event);
    if (!isSelecting()) m_selection->rebuildHead();  // the back button follows the navigator
    setDesktop(ZLayout::desktop(this));
}

void CustomersScreen::resizeEvent(QResizeEvent* event) {
    ZPage::resizeEvent(event);
    setDesktop(ZLayout::desktop(this));
    m_below->setFixedHeight(int(ZPage::belowSpace(this, m_asTab)));
}

void CustomersScreen::setDesktop(bool desktop) {
    // Both must agree before the call is skipped: the flag may already hold the right value while
    // the delegate has not been switched yet.
    if (desktop == m_desktop && m_delegate->isTable() == desktop) return;
    m_desktop = desktop;
    m_delegate->setTable(desktop);
    m_tableHeaderRow->setVisible(desktop && m_shown == Shown::list);
    m_searchField->setMaximumWidth(desktop ? ZSpace::searchWidth : QWIDGETSIZE_MAX);
    // The view cannot know that the delegate now draws rows another way, so it is told to lay them
    // out and paint them again.
    m_list->doItemsLayout();
    m_list->viewport()->update();
}

// An id starts the selection from that customer; without one it starts with no row given.
void CustomersScreen::startSelecting(std::optional<qint64> id) {
    if (!staffOnly()) m_selection->start(id);
}

void CustomersScreen::toggle(qint64 id) { m_selection->toggle(id); }

void CustomersScreen::stopSelecting() { m_selection->stop(); }

void CustomersScreen::selectAll() { m_selection->selectAll(); }

// The future is not needed here: the screen takes no further step with the saved customer.
void CustomersScreen::addCustomer() { showCustomerEditor(this, m_container); }

void CustomersScreen::open(const Customer& customer) {
    // The route carries its own copy of the customer, since the row it came from can go away with
    // its model.
    pushRoute(Route::customerDetailScreen, customer.name, QVariant::fromValue(customer));
}

void CustomersScreen::pushRoute(const QString& screen, const QString& title, const QVariant& argument) {
    ZNavigator* nav = ZNavigator::of(this);
    // Outside a navigator there is nowhere to push, and the call does nothing.
    if (!nav) return;
    nav->push(m_container.read(screenRoutesProvider).page(m_container, screen, title, argument));
}
