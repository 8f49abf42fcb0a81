/*
 * Runs the page of past bills: a paged list with a totals strip, narrowed by period, payment
 * method and search, or a list of returns in its place. The setters store their filter and go on
 * to filterChanged(), which drops the old watches and builds a new model, or the returns view, for
 * the new query. The totals that arrive decide whether the list, loading rows, an empty note or an
 * error shows. The delegate and the selection both reach bills through billAt(), so they carry on
 * unchanged when the model is replaced. Selecting several bills leads to cancelPicked(), a chain
 * of checks and questions before anything is cancelled.
 */
#include "screens/bills/sales_history_screen.h"

#include "billing/billing_providers.h"
#include "billing/sale_service.h"
#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "screens/bills/bill_pages.h"
#include "screens/bills/return_detail_screen.h"
#include "screens/bills/sale_detail_screen.h"
#include "screens/bills/sale_rows.h"
#include "screens/common/list_page.h"
#include "screens/common/owner_checks.h"
#include "screens/common/screen_blocks.h"
#include "theme/z_spacing.h"
#include "theme/z_style.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_stat.h"
#include "ui/components/z_state.h"
#include "ui/components/z_table.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_layout.h"
#include "ui/layout/z_navigator.h"
#include "utils/futures.h"
#include "utils/z_format.h"
#include "widgets/selection.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kViewSwitchWidth = 360;

constexpr int kHistoryMaxWidth = 1040;
// The "All payments" chip's value. It stays inside the chips: their handler turns it into no
// method before setMethod() is called.
constexpr int kNoMethod = -1;

}  // namespace

// ---- SalesHistoryScreen ----

SalesHistoryScreen::SalesHistoryScreen(ProviderContainer& container, std::optional<Customer> customer, bool asTab,
                                       QWidget* parent)
    : ZPage(Deferred{}, parent),
      m_container(container),
      m_customer(std::move(customer)),
      m_asTab(asTab),
      m_period(m_customer ? BillPeriod::all : BillPeriod::today),
      m_selection(new ListSelection(this)) {
    // A page opened for one customer starts with the bills of all time, the general page with
    // today's.
    setObjectName(QStringLiteral("salesHistory"));
    m_below = screenGap(int(ZPage::belowSpace(this, m_asTab)));
    m_parts.bodyLayout->addWidget(m_below);
    m_parts.contentLayout->addWidget(buildListBlock());
    // Hidden until showBillsState() has totals with at least one row.
    m_listBlock->hide();

    QWidget* header = buildTop();
    // The base was constructed as deferred, so the page is put together here, once the parts it
    // takes exist: buildTop() has made the search field and buildListBlock() the list.
    build(m_parts.body, ListPageBody::spec(header, m_searchField, m_selection, kHistoryMaxWidth));
    wireSelection();

    OwnerChecks& checks = m_container.read(ownerChecksProvider);
    // A change in the owner checks can add or remove the More button, so the head is made again
    // and pageBar() asks staffOnly() anew.
    m_checksConn = connect(&checks, &OwnerChecks::changed, this, [this] { m_selection->rebuildHead(); });
    m_selection->rebuildHead();
    // Starts the first read. It comes last because it uses the list, the strip and the wired
    // selection.
    filterChanged();
}

// Cut here and not left to QObject, whose own clean-up runs only after this class's members are
// gone; the handler uses m_selection.
SalesHistoryScreen::~SalesHistoryScreen() { disconnect(m_checksConn); }

// The list block: totals strip, the table header on desktop, the rows.
QWidget* SalesHistoryScreen::buildListBlock() {
    m_listBlock = new QWidget;
    auto* listLayout = new QVBoxLayout(m_listBlock);
    listLayout->setContentsMargins(ZSpace::none, ZSpace::s, ZSpace::none, ZSpace::none);
    listLayout->setSpacing(ZSpace::sm);
    auto* stripCard = new ZCard(ZCardTone::muted, 8);
    m_strip = new ZMetricStrip;
    m_strip->setObjectName(QStringLiteral("billsStrip"));
    // The strip's one figure that needs a word: Khata is what is still owed, not what was billed on khata.
    m_strip->setToolTip(QStringLiteral("Khata: what these bills still owe, after returns taken off the khata and the customers' payments"));
    stripCard->body()->addWidget(m_strip);
    listLayout->addWidget(stripCard);
    // The delegate starts with the same call without bills, so header and rows share one set of
    // columns, whichever bills are loaded.
    m_tableHeader = new ZTableHeader(SaleTable::columns());
    auto* tableBox = new QVBoxLayout;
    tableBox->setSpacing(ZSpace::none);
    // The rows keep the scroll bar's gutter; the header stops where they do.
    auto* headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(ZSpace::none, ZSpace::none, ZStyle::barExtent, ZSpace::none);
    headerRow->addWidget(m_tableHeader);
    tableBox->addLayout(headerRow);
    m_list = new BillsListView;
    m_list->setObjectName(QStringLiteral("billsList"));
    ZStyle::reserveGutter(m_list);
    // The delegate is given functions and not the data. They look up the current model at each
    // call, so filterChanged() can replace the model without a new delegate.
    m_delegate = new SaleRowsDelegate([this](int row) { return billAt(row); },
                                      [this](int row) {
                                          // A row not read yet has no bill, and its mark is asked
                                          // for without an id.
                                          const Sale* s = billAt(row);
                                          return m_selection->markOf(s ? s->id : std::nullopt);
                                      },
                                      [this] { return m_container.now(); }, m_list);
    m_list->setItemDelegate(m_delegate);
    // The stretch gives the list all the height left under the strip and the header.
    tableBox->addWidget(m_list, 1);
    listLayout->addLayout(tableBox, 1);
    return m_listBlock;
}

// The header: the bar (or the selection bar) over the view switch, search and chips.
QWidget* SalesHistoryScreen::buildTop() {
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("historyHeader"));
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(ZSpace::none, ZSpace::none, ZSpace::none, ZSpace::xxs);
    headerLayout->setSpacing(ZSpace::sm);
    // Handed over as a function that makes the bar, so that each rebuild of the head gets the
    // current title, back button and menu.
    headerLayout->addWidget(m_selection->makeHead([this] { return pageBar(); }));
    headerLayout->addWidget(buildHeader());
    return header;
}

void SalesHistoryScreen::wireSelection() {
    // Selecting everything needs the ids of all bills that match, including those on pages not
    // loaded yet. They are therefore read from the service with the page's own filters and not
    // collected from the model.
    m_selection->setIdsRead(
        [this] {
            const SalesQuery q = query();
            return m_container.read(saleServiceProvider).idsOf(SalesFilter{q.from, q.to, q.method, q.customerId, q.search});
        },
        QStringLiteral("Could not select the bills: "));
    ListSelection::Rows rows;
    // A row that is not read, or a bill without an id, gives none and so can't be identified for
    // picking.
    rows.idAt = [this](int row) -> std::optional<qint64> {
        const Sale* s = billAt(row);
        return s ? s->id : std::nullopt;
    };
    rows.open = [this](int row) {
        if (const Sale* s = billAt(row); s && s->id) open(new SaleDetailScreen(m_container, *s->id));
    };
    // Staff may not start a selection, in line with the More menu that pageBar() keeps from them.
    rows.mayStart = [this] { return !staffOnly(); };
    m_selection->attach(m_list, rows);
    connect(m_selection, &ListSelection::changed, this, &SalesHistoryScreen::updateSelectionParts);
}

bool SalesHistoryScreen::staffOnly() const { return m_container.read(ownerChecksProvider).staffOnly(); }

// Null before the first model is set and while the row's page is not read. Use the pointer at once
// and don't keep it, as filterChanged() throws away the model it came from.
const Sale* SalesHistoryScreen::billAt(int row) const { return m_model ? m_model->item(row) : nullptr; }

// Turns the filters into one value, with the period's bounds taken from the container's clock at
// this moment. filterChanged() computes it once and gives the same copy to the count, the pages
// and the totals, so that all three speak of the same bills.
SalesQuery SalesHistoryScreen::query() const {
    const PeriodBounds r = BillTexts::rangeOf(m_period, m_container.now());
    SalesQuery q;
    q.customerId = m_customer ? m_customer->id : std::nullopt;
    q.from = r.from;
    q.to = r.to;
    q.method = m_method;
    q.search = m_search;
    return q;
}

// Selection mode comes first, then the returns view, then the customer. Whatever changes one of
// these has to rebuild the head, because the bar takes its title when it is made.
QString SalesHistoryScreen::title() const {
    if (isSelecting()) return selectionTitle(m_selection->count());
    if (m_view == View::returns) return QStringLiteral("Returns");
    return m_customer ? QStringLiteral("Bills · ") + m_customer->name : QStringLiteral("Bills");
}

QWidget* SalesHistoryScreen::buildHeader() {
    auto* controls = new QWidget;
    auto* l = new QVBoxLayout(controls);
    l->setContentsMargins(ZPage::sideSpace, ZSpace::none, ZPage::sideSpace, ZSpace::none);
    l->setSpacing(ZSpace::sm);
    // A customer's page has no switch, so m_viewSwitch stays null there and setView() has to test
    // it.
    if (!m_customer) {
        m_viewSwitch = new ZSegmented({{int(View::bills), QStringLiteral("Bills"), ZIcon("receipt_long")},
                                       {int(View::returns), QStringLiteral("Returns"), ZIcon("undo")}});
        m_viewSwitch->setSelected(int(View::bills));
        m_viewSwitch->setMaximumWidth(kViewSwitchWidth);
        connect(m_viewSwitch, &ZSegmented::chosen, this, [this](const QVariant& v) { setView(View(v.toInt())); });
        l->addWidget(m_viewSwitch);
    }
    m_searchField = new ZSearchField(QStringLiteral("Bill no, customer or phone"));
    m_searchField->setObjectName(QStringLiteral("historySearch"));
    m_searchField->setKeyHint(QStringLiteral("Ctrl+F"));
    m_searchField->setMaximumWidth(ZSpace::searchWidth);
    connect(m_searchField, &ZTextField::changed, this, &SalesHistoryScreen::setSearch);
    l->addWidget(m_searchField);
    QList<ZChoice> periods;
    // The order here is the order of the chips.
    for (BillPeriod p : {BillPeriod::today, BillPeriod::yesterday, BillPeriod::week, BillPeriod::month, BillPeriod::all})
        periods << ZChoice{int(p), BillTexts::periodLabel(p), {}};
    m_periodChips = new ZFilterChips(periods);
    m_periodChips->setObjectName(QStringLiteral("periodChips"));
    // Selected before the signal is connected, so the starting choice can't set off a read while
    // the page is still being built.
    m_periodChips->setSelected(int(m_period));
    connect(m_periodChips, &ZFilterChips::chosen, this, [this](const QVariant& v) { setPeriod(BillPeriod(v.toInt())); });
    l->addWidget(m_periodChips);
    m_methodChips = new ZFilterChips({{kNoMethod, QStringLiteral("All payments"), {}},
                                      {int(PaymentMethod::cash), QStringLiteral("Cash"), {}},
                                      {int(PaymentMethod::upi), QStringLiteral("UPI"), {}},
                                      {int(PaymentMethod::card), QStringLiteral("Card"), {}},
                                      {int(PaymentMethod::credit), QStringLiteral("Khata"), {}}});
    m_methodChips->setObjectName(QStringLiteral("methodChips"));
    m_methodChips->setSelected(kNoMethod);
    connect(m_methodChips, &ZFilterChips::chosen, this, [this](const QVariant& v) {
        const int m = v.toInt();
        setMethod(m == kNoMethod ? std::nullopt : std::optional<PaymentMethod>(PaymentMethod(m)));
    });
    l->addWidget(m_methodChips);
    return controls;
}

QWidget* SalesHistoryScreen::pageBar() {
    QList<QWidget*> actions;
    // Without this button staff reach neither "Select bills" nor "Clear all bills".
    if (!staffOnly()) {
        auto* more = new ZIconButton(ZIcon("more_vert"), QStringLiteral("More"));
        more->setObjectName(QStringLiteral("historyMore"));
        connect(more, &ZControl::clicked, this, &SalesHistoryScreen::openMenu);
        actions << more;
    }
    // Null while the page is not in a navigator, as can be the case during construction; the bar
    // then has no back button.
    ZNavigator* nav = ZNavigator::of(this);
    auto* bar = new ZAppBar(title(), {}, nav && nav->canPopFrom(this), actions);
    bar->setObjectName(QStringLiteral("historyBar"));
    // The navigator is looked up again at the click, since the page may have been placed in one
    // after the bar was made.
    connect(bar, &ZAppBar::backRequested, this, [this] {
        if (ZNavigator* n = ZNavigator::of(this)) n->maybePop();
    });
    return bar;
}

void SalesHistoryScreen::showEvent(QShowEvent* event) {
    ZPage::showEvent(event);
    // The head made in the constructor may predate the navigator. During selection it is left
    // alone, because the selection bar is up.
    if (!isSelecting()) m_selection->rebuildHead();  // the back button follows the navigator
    setDesktop(ZLayout::desktop(this));
}

void SalesHistoryScreen::resizeEvent(QResizeEvent* event) {
    ZPage::resizeEvent(event);
    setDesktop(ZLayout::desktop(this));
    // The space kept below depends on the window, so the filler is measured again at each resize.
    m_below->setFixedHeight(int(ZPage::belowSpace(this, m_asTab)));
}

void SalesHistoryScreen::setDesktop(bool desktop) {
    // Called on every show and resize, so it returns early when nothing changes. Both the page's
    // flag and the delegate's must agree, or the rows could stay in the other form.
    if (desktop == m_desktop && m_delegate->isTable() == desktop) return;
    m_desktop = desktop;
    m_delegate->setTable(desktop);
    m_tableHeader->setVisible(desktop);
    m_list->setSpacing(ZSpace::none);
    // Table rows are 52 high and cards 72, so positions worked out for the other mode are wrong
    // until the items are laid out again.
    m_list->doItemsLayout();
    m_list->viewport()->update();
}

void SalesHistoryScreen::updateSelectionParts() {
    const int count = m_selection->count();
    // Stays null outside selection mode, which leaves swapActions() with nothing to put in place
    // of the old buttons.
    SelectionActions* next = nullptr;
    if (isSelecting()) {
        // With nothing picked the label names no number, and the last argument is false as there
        // is nothing to cancel yet. With three picked the label carries the count and the argument
        // is true.
        const QString label = count == 0 ? QStringLiteral("Cancel bills") : QStringLiteral("Cancel ") + BillTexts::billCount(count);
        next = new SelectionActions({{ZIcon("block"), label, [this] { cancelPicked(); }, true}}, count >= 1);
    }
    m_parts.swapActions(m_actions, next, QStringLiteral("cancelPicked"));
}

void SalesHistoryScreen::setPeriod(BillPeriod period) {
    m_period = period;
    // Cleared before the new read, so that bills of the old period don't stay picked out of sight.
    m_selection->clear();
    if (m_periodChips) m_periodChips->setSelected(int(period));
    filterChanged();
}

void SalesHistoryScreen::setView(View view) {
    if (m_viewSwitch) m_viewSwitch->setSelected(int(view));
    // Has to be taken before m_view is overwritten on the next line.
    const bool changed = view != m_view;
    m_view = view;
    // Only bills can be picked, so a change of view ends the selection. It ends even when the view
    // stays the same, so a caller that wants to select must call this first and start afterwards.
    m_selection->stop();
    m_searchField->setHint(view == View::bills ? QStringLiteral("Bill no, customer or phone")
                                               : QStringLiteral("Return no, bill no or customer"));
    // The returns query has no payment method. The chosen one is kept while its chips are hidden
    // and applies again back among the bills.
    m_methodChips->setVisible(view == View::bills);
    m_selection->rebuildHead();
    // Asking for the view already shown keeps the loaded list and its scroll position.
    if (changed) filterChanged();
}

void SalesHistoryScreen::setMethod(std::optional<PaymentMethod> method) {
    m_method = method;
    m_methodChips->setSelected(method ? int(*method) : kNoMethod);
    filterChanged();
}

void SalesHistoryScreen::setSearch(const QString& text) {
    m_search = text;
    // The field's own signal leads here, so the text is set back only when it differs. That stops
    // the two from calling each other and leaves the cursor alone while typing.
    if (m_searchField->text() != text) m_searchField->setText(text);
    filterChanged();
}

void SalesHistoryScreen::filterChanged() {
    // The old watches go first, so that a late answer for the previous filters can't overwrite the
    // new ones.
    m_totalsSub.reset();
    m_returnsSub.reset();
    if (m_view == View::returns) {
        m_listBlock->hide();
        showReturns();
        return;
    }
    // Back from the returns: their view leaves the layout at once but is deleted later, once any
    // signal it is part of has finished.
    if (m_returns) {
        m_parts.contentLayout->removeWidget(m_returns);
        m_returns->deleteLater();
        m_returns = nullptr;
    }
    const SalesQuery q = query();
    // The model keeps these functions, so they hold a guarded pointer. If the container is gone
    // they return an empty subscription instead of reaching into it.
    QPointer<ProviderContainer> shop(&m_container);
    // The model's row count comes from the same provider and query as the strip's totals, so the
    // two can't disagree. The totals are cut down to their `rows` figure; with neither a value nor
    // an error, `n` goes on as it was made.
    auto count = [shop, q](QObject* receiver, std::function<void(const AsyncValue<int>&)> onChange) {
        if (!shop) return ProviderSubscription();
        return shop->watch(receiver, salesTotalsProvider, q, [onChange](const AsyncValue<HistoryTotals>& v) {
            AsyncValue<int> n;
            if (v.hasValue())
                n.setData(v.value().rows);
            else if (v.hasError())
                n.setError(v.error());
            onChange(n);
        });
    };
    // The key holds the page's index and the whole query, so pages read under other filters are
    // never mistaken for these.
    auto page = [shop, q](QObject* receiver, int index, std::function<void(const AsyncValue<QList<Sale>>&)> onChange) {
        if (!shop) return ProviderSubscription();
        return shop->watch(receiver, salesPageProvider, PageKey<SalesQuery>{index, q}, std::move(onChange));
    };
    auto* old = m_model;
    // The model's data function returns nothing, because the delegate paints from the Sale itself
    // and no text goes through item roles.
    m_model = new PagedRowModel<Sale>(count, page, [](const Sale&, int) { return QVariant(); }, this);
    m_list->setModel(m_model);
    // Deleted only after the view has the new model, so the view never points at one that is gone.
    if (old) old->deleteLater();
    // Forgetting the old totals makes showBillsState() fall back to loading until the new ones
    // arrive.
    m_totals.reset();
    m_selection->setTotal(0);
    // Told after the new model is in place, so the selection looks at the new rows.
    m_selection->listChanged(ListSelection::ListChange::refiltered);
    m_totalsSub = m_container.watch(this, salesTotalsProvider, q, [this](const AsyncValue<HistoryTotals>& v) {
        // A later update that has no value leaves the last totals standing, so the list isn't
        // taken down for it.
        if (v.hasValue()) m_totals = v.value();
        showBillsState();
        if (v.hasValue()) {
            m_strip->setItems({{QStringLiteral("Bills"), ZFormat::number(v.value().bills), double(v.value().bills)},
                               {QStringLiteral("Total"), ZFormat::moneyShort(v.value().total), v.value().total},
                               {QStringLiteral("Khata"), ZFormat::moneyShort(v.value().credit), v.value().credit}});
            // Uses `rows`, the figure the list's length comes from, and not `bills`, which the
            // strip shows.
            m_selection->setTotal(v.value().rows);
        }
    });
}

// Works out which one of four things the page shows. Without totals it is loading; zero rows is
// empty; more is the list; a failed count overrides them all.
void SalesHistoryScreen::showBillsState() {
    Shown next = Shown::loading;
    QString error;
    if (m_totals) {
        next = m_totals->rows == 0 ? Shown::empty : Shown::list;
    }
    // A failed read shows in place of the list.
    if (m_model && m_model->countValue().hasError()) {
        next = Shown::error;
        error = m_model->countValue().errorMessage();
    }
    // Repeated updates that lead to the same state change nothing. An error is the exception,
    // because its message may differ from the last one.
    if (next == m_shown && next != Shown::error) return;
    m_shown = next;
    m_listBlock->setVisible(next == Shown::list);
    QWidget* state = nullptr;
    switch (next) {
    case Shown::loading: state = listLoadingRows(3); break;
    case Shown::error: state = new ZErrorState(error); break;
    case Shown::empty:
        state = new ZEmptyState(ZIcon("receipt_long"), QStringLiteral("No bills here"),
                                QStringLiteral("Try a different period or search."), ZTone::brand);
        break;
    // The list needs no widget of its own here, so `state` stays null and swapState() just takes
    // away what stood before.
    default: break;
    }
    m_parts.swapState(m_state, state, QStringLiteral("historyState"));
}

void SalesHistoryScreen::showReturns() {
    m_parts.swapState(m_state, nullptr, {});
    // Matches none of the states showBillsState() can choose, so coming back to the bills always
    // builds its state afresh.
    m_shown = Shown::none;
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("returnsView"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget;
    auto* l = new QVBoxLayout(inner);
    l->setContentsMargins(ZSpace::none, ZSpace::s, ZSpace::none, ZSpace::s);
    l->setSpacing(ZSpace::m);
    auto* without = new ZButton(QStringLiteral("Return without a bill"), ZButtonVariant::tonal);
    without->setIcon(ZIcon("undo"));
    without->setExpand(true);
    connect(without, &ZControl::clicked, this,
            [this] { open(m_container.read(billPagesProvider).returnEditor(std::nullopt)); });
    l->addWidget(without);
    // Only this holder's content changes as answers arrive; the button above it stays in place.
    auto* holder = new QWidget;
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(ZSpace::noMargins);
    l->addWidget(holder);
    l->addStretch(1);
    scroll->setWidget(inner);
    // Also true when a filter changes within the returns view, since filterChanged() removes the
    // old view only on the way to the bills.
    if (m_returns) {
        m_parts.contentLayout->removeWidget(m_returns);
        m_returns->deleteLater();
    }
    m_returns = scroll;
    m_parts.contentLayout->addWidget(m_returns, 1);

    const PeriodBounds r = BillTexts::rangeOf(m_period, m_container.now());
    QPointer<QWidget> box(holder);
    // Shared by the copies of the handler, so that each answer finds the block the previous one
    // put in the holder.
    auto current = std::make_shared<QWidget*>(nullptr);
    // Returns come as one whole list, not in pages, and are narrowed by period and search alone.
    m_returnsSub = m_container.watch(this, returnsProvider, ReturnsQuery{r.from, m_search, r.to},
                                     [this, box, current](const AsyncValue<QList<SaleReturn>>& v) {
        // The view may have been replaced since the watch began; then there is nowhere to put the
        // answer.
        if (!box) return;
        QWidget* next = nullptr;
        // Loading and failure are ruled out before value() is read.
        if (v.isLoading()) {
            next = listLoadingRows(2);
        } else if (v.hasError()) {
            next = new ZErrorState(v.errorMessage());
        } else if (v.value().isEmpty()) {
            next = new ZEmptyState(ZIcon("undo"), QStringLiteral("No returns here"),
                                   QStringLiteral("To take goods back from a bill, open the bill and click Return or "
                                                  "exchange items."),
                                   ZTone::brand);
        } else {
            next = new QWidget;
            auto* col = new QVBoxLayout(next);
            col->setContentsMargins(ZSpace::noMargins);
            col->setSpacing(ZSpace::m);
            // Cancelled returns stay out of the strip's figures. With 200 refunded in cash, 300
            // onto the khata and a cancelled 100 by UPI, it shows 2 returns, a total of 500 and
            // 200 paid out.
            int live = 0;
            double total = 0;
            double paidOut = 0;
            for (const SaleReturn& ret : v.value()) {
                if (ret.status == QLatin1String("void")) continue;
                ++live;
                total += ret.total;
                if (ret.refundMethod == RefundMethod::cash || ret.refundMethod == RefundMethod::upi) paidOut += ret.total;
            }
            auto* stripCard = new ZCard(ZCardTone::muted, 8);
            stripCard->body()->addWidget(new ZMetricStrip({{QStringLiteral("Returns"), QString::number(live), double(live)},
                                                           {QStringLiteral("Total"), ZFormat::moneyShort(total), total},
                                                           {QStringLiteral("Cash & UPI"), ZFormat::moneyShort(paidOut), paidOut}}));
            stripCard->setObjectName(QStringLiteral("returnsStrip"));
            col->addWidget(stripCard);
            auto* card = new ZCard(ZCardTone::plain, 4);
            bool first = true;
            // Goes over the full list again, so cancelled returns are shown here, struck through,
            // though the strip leaves them out.
            for (const SaleReturn& ret : v.value()) {
                if (!first) card->body()->addWidget(new ZDivider);
                first = false;
                // Copied into the click handler, because `ret` is gone by the time the row is
                // clicked.
                const qint64 id = ret.id.value_or(0);
                card->body()->addWidget(new ReturnRow(ret, [this, id] { open(new ReturnDetailScreen(m_container, id)); }));
            }
            col->addWidget(card);
        }
        replaceBlock(box, *current, next);
    });
}

// Takes over the page it is given: the navigator receives it, or it is deleted when there is none,
// since callers keep no pointer to it.
void SalesHistoryScreen::open(QWidget* page) {
    if (ZNavigator* nav = ZNavigator::of(this))
        nav->push(page);
    else
        delete page;
}

void SalesHistoryScreen::startSelecting() { m_selection->start(); }

void SalesHistoryScreen::stopSelecting() { m_selection->stop(); }

void SalesHistoryScreen::toggle(qint64 id) { m_selection->toggle(id); }

void SalesHistoryScreen::selectAll() { m_selection->selectAll(); }

void SalesHistoryScreen::cancelPicked() {
    // A copy of the picks, so that the steps below work on the same bills even if the selection
    // changes in the meantime.
    const QList<qint64> picked(m_selection->picked().begin(), m_selection->picked().end());
    // Bills cancelled since they were picked are dropped first. With 5 picked and 2 of them
    // cancelled already, the question names 3 and just those 3 are sent.
    whenResult(this, m_container.read(saleServiceProvider).liveAmong(picked),
               [this](const QList<qint64>& live) {
        if (live.isEmpty()) {
            ZFeedback::toast(this, QStringLiteral("Those bills are cancelled already"));
            return;
        }
        // Asked after the check above, so that nobody has to prove ownership when there is nothing
        // to cancel.
        whenResult(this, m_container.read(ownerChecksProvider).ownerOk(this, QStringLiteral("cancel bills")),
                   [this, live](bool ok) {
            if (!ok) return;
            const QString message = QStringLiteral(
                "Their stock goes back and their khata is reversed. They stay in the list, marked cancelled. A bill "
                "with returns is left as it is — cancel its returns first.");
            ZConfirmOptions options;
            options.cancelLabel = QStringLiteral("Keep");
            options.destructive = true;
            whenResult(this,
                       ZFeedback::confirm(this, QStringLiteral("Cancel ") + BillTexts::billCount(int(live.size())) + u'?',
                                          message, QStringLiteral("Cancel bills"), options),
                       [this, live](bool confirmed) {
                if (!confirmed) return;
                auto& sales = m_container.read(saleServiceProvider);
                // The work holds the service and the ids, not the page. The blocking message is up
                // while it runs.
                QFuture<VoidManyResult> run = ZFeedback::withBlocking<VoidManyResult>(
                    this, QStringLiteral("Cancelling bills…"), [&sales, live] { return sales.cancelMany(live); });
                // Waits for the finished future and not just a result, because a failure needs its
                // own handling below.
                whenDone(this, run, [this, live](const QFuture<VoidManyResult>& done) {
                    if (const std::optional<VoidManyResult> result = valueOf(done)) {
                        // The selection ends only on success; after a failure the picks stay,
                        // ready for another try.
                        stopSelecting();
                        ZFeedback::success(this, BillTexts::cancelledText(result->done, result->blocked));
                    } else if (const std::exception_ptr failure = errorOf(done)) {
                        // Part way: what was cancelled stays cancelled; count it again.
                        const QString error = describeError(failure, Undone{QStringLiteral("the rest were not cancelled"),
                                                                            QStringLiteral("try again")});
                        whenDone(this, m_container.read(saleServiceProvider).liveAmong(live),
                                 [this, live, error](const QFuture<QList<qint64>>& left) {
                                     // Uncounted reads as none cancelled; the toast still names the failure.
                                     const std::optional<QList<qint64>> still = valueOf(left);
                                     // What was sent less what is still live: with 5 sent and 2
                                     // still live, 3 were cancelled before the failure.
                                     const int done = still ? int(live.size() - still->size()) : 0;
                                     ZFeedback::error(this, BillTexts::cancelledText(done, 0, error));
                                 });
                    }
                });
            });
        });
    });
}

void SalesHistoryScreen::openMenu() {
    auto* content = new QWidget;
    auto* l = new QVBoxLayout(content);
    l->setContentsMargins(ZSpace::noMargins);
    auto* select = new ZListRow(QStringLiteral("Select bills"), QStringLiteral("Pick several to cancel together"));
    select->setIcon(ZIcon("check_circle_outline"));
    select->setTappable(true);
    // The two rows close the sheet with 1 or 2, and the answer is acted on below, after the sheet
    // has gone.
    connect(select, &ZControl::clicked, select, [select] { ZFeedback::closeSheet(select, 1); });
    auto* clear = new ZListRow(QStringLiteral("Clear all bills"),
                               QStringLiteral("After trying the app out: bills, returns and khata go, numbers start again"));
    clear->setIcon(ZIcon("delete"), ZTone::danger);
    clear->setTappable(true);
    connect(clear, &ZControl::clicked, clear, [clear] { ZFeedback::closeSheet(clear, 2); });
    l->addWidget(select);
    l->addWidget(clear);
    whenResult(this, ZFeedback::sheet<int>(this, content, QStringLiteral("Bills")), [this](const std::optional<int>& choice) {
        // If the sheet is closed without a choice the value is empty, equals neither number, and
        // nothing happens.
        if (choice == 1) {
            // The order matters: setView() stops any selection, so selecting has to start after
            // it.
            setView(View::bills);
            startSelecting();
        } else if (choice == 2) {
            // Nothing is cleared here; this opens the page that deals with it.
            open(m_container.read(billPagesProvider).resetSales());
        }
    });
}
