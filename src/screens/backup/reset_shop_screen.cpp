/*
 * Builds the page that clears a shop's records, and runs the clearing itself. The constructor lays
 * out the blocks and starts counting the records; picking a scope only rewords the page from those
 * counts, through showScope, showCounts and goes. What goes is worded from ResetMarks::tables by
 * way of resetKindsOf, so the choices, the list and the confirmation agree. The button leads
 * through exclusively, which keeps a second run out, into doReset, where the order matters:
 * confirmation, sync, safety copy, clearing, then a sync that carries the clearing to the other
 * devices.
 */
#include "screens/backup/reset_shop_screen.h"

#include "billing/billing_providers.h"
#include "billing/cart_controller.h"
#include "data/db/app_database.h"
#include "providers/core_providers.h"
#include "providers/provider_container.h"
#include "screens/backup/shop_wide.h"
#include "screens/common/danger_confirm.h"
#include "screens/common/screen_blocks.h"
#include "sync/sync_providers.h"
#include "theme/z_spacing.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_small.h"
#include "ui/components/z_state.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_layout.h"
#include "ui/layout/z_navigator.h"
#include "utils/futures.h"
#include "utils/user_error.h"
#include "utils/z_format.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QSet>
#include <QVBoxLayout>

namespace {

// Used for the banner on the page and again as the note of the confirmation, so both describe the
// copy that doReset saves before it clears.
const QString kCopyNote = QStringLiteral(
    "A copy of your shop is saved on this computer first. Backup & restore → Copies on this computer brings it back.");

}  // namespace

// The wording is left to ZFormat::count. Callers give a plural where an added s would be wrong, as
// in "category" and "categories".
QString ResetShopScreen::n(int number, const QString& word, const QString& plural) {
    return ZFormat::count(number, word, plural);
}

namespace {

// The rows of "This goes", in their order; each kind of record a reset clears is named on one.
enum class GoesRow { bills, khata, loyalty, purchases, expenses, products, customers, suppliers, tableOrders };

// Folds the finer kinds into the rows of the list: returns share the row of bills, stock batches
// and categories that of products. goes() then has to ask about nine rows and not about each kind.
GoesRow resetRowOf(ResetKind kind) {
    switch (kind) {
    case ResetKind::bills:
    case ResetKind::returns: return GoesRow::bills;
    case ResetKind::khata: return GoesRow::khata;
    case ResetKind::loyalty: return GoesRow::loyalty;
    case ResetKind::purchases:
    case ResetKind::purchaseReturns:
    case ResetKind::supplierAccounts: return GoesRow::purchases;
    case ResetKind::expenses: return GoesRow::expenses;
    case ResetKind::products:
    case ResetKind::stockBatches:
    case ResetKind::categories: return GoesRow::products;
    case ResetKind::customers: return GoesRow::customers;
    case ResetKind::suppliers: return GoesRow::suppliers;
    case ResetKind::tableOrders: return GoesRow::tableOrders;
    }
    // Reached only by a value that no case lists; the switch has no default, so a compiler that
    // warns about unhandled enumerators can point at a new kind here.
    return GoesRow::bills;
}

// A kind of record as the choices of what to clear name it.
QString resetNounOf(ResetKind kind) {
    switch (kind) {
    case ResetKind::bills: return QStringLiteral("bills");
    case ResetKind::returns: return QStringLiteral("returns");
    case ResetKind::khata: return QStringLiteral("khata");
    case ResetKind::loyalty: return QStringLiteral("loyalty points");
    case ResetKind::purchases: return QStringLiteral("purchases");
    case ResetKind::purchaseReturns: return QStringLiteral("returns to suppliers");
    case ResetKind::supplierAccounts: return QStringLiteral("supplier accounts");
    case ResetKind::expenses: return QStringLiteral("expenses");
    case ResetKind::products: return QStringLiteral("products");
    case ResetKind::stockBatches: return QStringLiteral("stock batches");
    case ResetKind::categories: return QStringLiteral("categories");
    case ResetKind::customers: return QStringLiteral("customers");
    case ResetKind::suppliers: return QStringLiteral("suppliers");
    case ResetKind::tableOrders: return QStringLiteral("open table and parcel orders");
    }
    // A kind without a case would give an empty noun and so a gap in the text of clears(). A new
    // kind needs its words here as well as its row in resetRowOf.
    return QString();
}

// The kinds a reset of the scope clears, in the order the texts name them.
QList<ResetKind> resetKindsOf(ResetScope scope) {
    QList<ResetKind> kinds;
    // The outer loop runs over the kinds and not over the tables, so the result follows the order
    // of the enum however the tables are sorted. This needs resetKinds to equal the number of
    // enumerators, numbered from 0 without gaps.
    for (int k = 0; k < resetKinds; ++k)
        for (const ResetTable& table : ResetMarks::tables(scope))
            if (table.kind == ResetKind(k)) {
                kinds.append(table.kind);
                // One table is enough: a kind that is spread over several tables is still named
                // once.
                break;
            }
    return kinds;
}

}  // namespace

QString ResetShopScreen::clears(ResetScope scope) {
    QStringList nouns;
    // Needed for the scope "all", whose text starts with "All of that" and so names just what the
    // sales reset does not already clear.
    const QList<ResetKind> sales = resetKindsOf(ResetScope::sales);
    for (const ResetKind kind : resetKindsOf(scope))
        if (scope == ResetScope::sales || !sales.contains(kind)) nouns << resetNounOf(kind);
    if (scope == ResetScope::all) return QStringLiteral("All of that, and ") + ZFormat::listed(nouns) + u'.';
    QString text = ZFormat::listed(nouns);
    // Takes the first character, so the text must not be empty: the sales scope needs at least one
    // table with a noun.
    text[0] = text[0].toUpper();
    return text + QStringLiteral(". Reports start from zero; bill numbers start again at 1.");
}

QList<std::pair<ZIcon, QString>> ResetShopScreen::goes(const ResetCounts& c, ResetScope scope) {
    // One ResetCounts serves both scopes, so it can hold figures for records that this scope
    // leaves alone. The set keeps such rows out, whatever their count.
    QSet<GoesRow> named;
    for (const ResetKind kind : resetKindsOf(scope)) named.insert(resetRowOf(kind));
    // Holds `c` by reference, which is fine because the lambda is used only inside this call. An
    // empty `many` passes on to n() as no special plural.
    const auto count = [&c](ResetKind kind, const QString& one, const QString& many = {}) {
        return n(c.of(kind), one, many);
    };
    QList<std::pair<ZIcon, QString>> rows;
    if (named.contains(GoesRow::bills)) {
        QString bills = count(ResetKind::bills, QStringLiteral("bill"));
        // Returns are mentioned only when there are some: 12 bills and 1 return read "12 bills and
        // 1 return", 12 bills alone read "12 bills".
        if (c.of(ResetKind::returns) >= 1) bills += QStringLiteral(" and ") + count(ResetKind::returns, QStringLiteral("return"));
        rows.append({ZIcon("receipt"), bills});
    }
    if (named.contains(GoesRow::khata)) {
        // Stays as it is when no customer has khata, so the row is shown even then and tells the
        // owner that there is none.
        QString khata = QStringLiteral("No khata");
        if (c.khataCustomers != 0) {
            khata = QStringLiteral("Khata of ") + n(c.khataCustomers, QStringLiteral("customer"));
            // Compared with 0.009 and not with 0, so that a remainder smaller than a hundredth is
            // not shown as money due: 0.004 adds nothing to the row, 0.01 does.
            if (c.due > 0.009) khata += QStringLiteral(" · ") + ZFormat::money(c.due) + QStringLiteral(" due");
        }
        rows.append({ZIcon("account_balance_wallet"), khata});
    }
    if (named.contains(GoesRow::loyalty) && c.loyaltyCustomers > 0)
        rows.append({ZIcon("loyalty"), QStringLiteral("Loyalty points of ") + n(c.loyaltyCustomers, QStringLiteral("customer"))});
    if (named.contains(GoesRow::purchases)) {
        // Collects only the parts that have records. With 3 purchases, no returns and some
        // supplier accounts, the row names "3 purchases" and "supplier accounts"; the accounts
        // carry no number.
        QStringList parts;
        if (c.of(ResetKind::purchases) > 0) parts << count(ResetKind::purchases, QStringLiteral("purchase"));
        if (c.of(ResetKind::purchaseReturns) > 0)
            parts << count(ResetKind::purchaseReturns, QStringLiteral("return to a supplier"), QStringLiteral("returns to suppliers"));
        if (c.of(ResetKind::supplierAccounts) > 0) parts << QStringLiteral("supplier accounts");
        // The scope may clear purchases while the shop has none of the three kinds; the row is
        // then left out instead of standing there empty.
        if (!parts.isEmpty()) rows.append({ZIcon("local_shipping"), ZFormat::listed(parts)});
    }
    if (named.contains(GoesRow::expenses) && c.of(ResetKind::expenses) > 0)
        rows.append({ZIcon("payments"), count(ResetKind::expenses, QStringLiteral("expense"))});
    if (named.contains(GoesRow::products)) {
        QString products = count(ResetKind::products, QStringLiteral("product"));
        if (c.of(ResetKind::categories) >= 1)
            products += QStringLiteral(" in ") + count(ResetKind::categories, QStringLiteral("category"), QStringLiteral("categories"));
        // Deleted products and stock batches are told apart from the main figure. With 40
        // products, 6 categories, 2 deleted products and no batches the row reads "40 products in
        // 6 categories, with 2 deleted products".
        QStringList more;
        if (c.deletedProducts > 0) more << n(c.deletedProducts, QStringLiteral("deleted product"));
        if (c.of(ResetKind::stockBatches) > 0)
            more << count(ResetKind::stockBatches, QStringLiteral("stock batch"), QStringLiteral("stock batches"));
        if (!more.isEmpty()) products += QStringLiteral(", with ") + ZFormat::listed(more);
        rows.append({ZIcon("inventory_2"), products});
    }
    if (named.contains(GoesRow::customers)) rows.append({ZIcon("people"), count(ResetKind::customers, QStringLiteral("customer"))});
    if (named.contains(GoesRow::suppliers) && c.of(ResetKind::suppliers) > 0)
        rows.append({ZIcon("storefront"), count(ResetKind::suppliers, QStringLiteral("supplier"))});
    if (named.contains(GoesRow::tableOrders) && c.of(ResetKind::tableOrders) > 0)
        rows.append({ZIcon("table_restaurant"),
                     count(ResetKind::tableOrders, QStringLiteral("open table or parcel order"),
                           QStringLiteral("open table and parcel orders"))});
    return rows;
}

QString ResetShopScreen::otherDevicesLine(const SyncStatus& status) {
    QStringList labels;
    for (const SyncDevice& d : ShopWide::otherDevices(status)) labels << d.label;
    // Sync can be on before a second device is listed, so the sentence must also work without
    // names.
    if (labels.isEmpty()) return QStringLiteral("Every other device of the shop is cleared too, when it next syncs.");
    return ZFormat::listed(labels) + (labels.size() == 1 ? QStringLiteral(" is cleared too, when it next syncs.")
                                                         : QStringLiteral(" are cleared too, when they next sync."));
}

QString ResetShopScreen::stays(ResetScope scope) {
    // Fixed wording that is not derived from ResetMarks::tables. When a scope gains or loses a
    // table, this text has to be changed by hand.
    return scope == ResetScope::sales
               ? QStringLiteral("Products with their prices and today’s stock, customers, suppliers, the shop details, GST "
                                "and bill settings, printer, staff and PINs.")
               : QStringLiteral("The shop details, GST and bill settings, printer, staff and PINs.");
}

// Works in a fixed order: the widgets are made first, build() gets the finished list, and only
// then do showScope and showSync fill the placeholders. Those methods write to m_sales, m_all,
// m_stays, m_button, m_goes and m_syncBlock, so all of these must exist before the first call.
ResetShopScreen::ResetShopScreen(ProviderContainer& container, ResetScope scope, QWidget* parent)
    : ZPage(Deferred{}, parent), m_container(container), m_scope(scope) {
    QList<QWidget*> blocks;
    auto* intro = new ZText(QStringLiteral("Start fresh — say, after trying zarvel out with test bills. Your shop itself stays."),
                            ZTextKind::small);
    blocks << intro << screenGap(16);

    blocks << new ZSectionHeader(QStringLiteral("What to clear"));
    m_sales = new ZSheetOption(QStringLiteral("Bills and accounts"), clears(ResetScope::sales), ZIcon("receipt"),
                               ZTone::danger);
    m_all = new ZSheetOption(QStringLiteral("Everything"), clears(ResetScope::all), ZIcon("delete_forever"), ZTone::danger);
    // A click changes the scope and not the option's own tick; showScope then sets both ticks from
    // m_scope, so one option is selected at any time.
    connect(m_sales, &ZControl::clicked, this, [this] { setScope(ResetScope::sales); });
    connect(m_all, &ZControl::clicked, this, [this] { setScope(ResetScope::all); });
    blocks << m_sales << screenGap(8) << m_all << screenGap(20);

    blocks << new ZSectionHeader(QStringLiteral("This goes"));
    auto* card = new ZCard(ZCardTone::plain, 16);
    auto* goesBox = new QWidget;
    // Kept as a member because showCounts empties and refills this layout, while the card around
    // it stays in place.
    m_goes = new QVBoxLayout(goesBox);
    m_goes->setContentsMargins(ZSpace::noMargins);
    m_goes->setSpacing(ZSpace::sm);
    card->add(goesBox);
    m_goesCard = card;
    blocks << card << screenGap(20);

    blocks << new ZSectionHeader(QStringLiteral("This stays"));
    m_stays = new ZText(QString(), ZTextKind::small);
    blocks << m_stays << screenGap(16);

    m_syncBlock = screenColumn(12);
    // The space below is the block's own margin and not a screenGap, so it disappears together
    // with the block when sync is off.
    m_syncBlock->layout()->setContentsMargins(ZSpace::none, ZSpace::none, ZSpace::none, ZSpace::m);
    blocks << m_syncBlock;
    auto* copy = new ZBanner(kCopyNote, ZTone::neutral);
    copy->setIcon(ZIcon("save"));
    blocks << copy;

    m_button = new ZButton(QString(), ZButtonVariant::danger, ZButtonSize::lg);
    m_button->setIcon(ZIcon("restart_alt"));
    m_button->setExpand(true);
    // Stays off until the counts arrive; showCounts turns it on.
    m_button->setEnabled(false);
    connect(m_button, &ZControl::clicked, this, [this] { reset(); });

    ZPageSpec spec;
    spec.title = QStringLiteral("Reset shop data");
    spec.scrollable = true;
    spec.maxWidth = 1100;
    spec.bottomBar = m_button;
    build(new ZSectionedColumn(blocks), spec);

    // The devices and the sync phase can change while the page is open, so the block is redrawn at
    // each change. With the page as receiver, the connection ends when the page is destroyed.
    connect(&container.read(syncControllerProvider), &SyncController::changed, this, &ResetShopScreen::showSync);
    showScope();
    showSync();
    load();
}

ZSheetOption* ResetShopScreen::option(ResetScope scope) const { return scope == ResetScope::sales ? m_sales : m_all; }

void ResetShopScreen::setScope(ResetScope scope) {
    // No new count is started: m_counts covers both scopes and goes() picks the rows that belong
    // to this one.
    m_scope = scope;
    showScope();
}

// Started by the constructor and again by "Try again". The page can be used while the count runs,
// and the answer is drawn by showCounts.
void ResetShopScreen::load() {
    QFuture<ResetCounts> read = ShopResetService::counts(m_container.database());
    whenDone(this, read, [this](QFuture<ResetCounts> done) {
        // A failure leaves m_counts alone and keeps the reason, a success clears the reason. From
        // these two members showCounts tells whether the count is running, has failed or is ready.
        if (const std::exception_ptr error = errorOf(done)) {
            m_loadError = describeError(error);
        } else {
            m_counts = done.result();
            m_loadError.clear();
        }
        showCounts();
    });
}

// Puts everything that depends on m_scope in line with it, so it has to follow every change of
// that member. It ends in showCounts because the rows differ by scope too.
void ResetShopScreen::showScope() {
    m_sales->setSelected(m_scope == ResetScope::sales);
    m_all->setSelected(m_scope == ResetScope::all);
    m_stays->setText(stays(m_scope));
    m_button->setLabel(m_scope == ResetScope::all ? QStringLiteral("Erase everything…")
                                                  : QStringLiteral("Clear bills and accounts…"));
    showCounts();
}

// Draws one of three states: the rows when there are counts, a banner with "Try again" when the
// count failed, or two skeleton rows while it runs.
void ResetShopScreen::showCounts() {
    ShopWide::emptyLayout(m_goes);
    // Both tests are needed. Without counts the question could not be worded, and picking another
    // scope during a reset also comes through here and must not free the button.
    m_button->setEnabled(m_counts.has_value() && !m_running);
    m_button->setToolTip(m_counts ? QString() : QStringLiteral("Counting what would be cleared…"));
    if (!m_counts) {
        if (!m_loadError.isEmpty()) {
            auto* failed = new ZBanner(m_loadError, ZTone::danger, QStringLiteral("Could not count what would be cleared"));
            failed->setAction(QStringLiteral("Try again"));
            connect(failed, &ZBanner::actionTriggered, this, [this] {
                // Cleared and redrawn before the new read starts, so that the skeleton rows
                // replace the error at once. This removes the banner whose signal is being
                // handled, which works because emptyLayout defers the deletion.
                m_loadError.clear();
                showCounts();
                load();
            });
            m_goes->addWidget(failed);
        } else {
            m_goes->addWidget(new ZSkeletonRow);
            m_goes->addWidget(new ZSkeletonRow);
        }
        return;
    }
    for (const auto& [icon, text] : goes(*m_counts, m_scope)) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(ZSpace::noMargins);
        line->setSpacing(ZSpace::sm);
        // Aligned to the top, so the icon stays beside the first line when a long text wraps.
        line->addWidget(new ZIconView(icon, 18, &ZColors::danger), 0, Qt::AlignTop);
        line->addWidget(new ZText(text, ZTextKind::body), 1);
        m_goes->addWidget(row);
    }
}

void ResetShopScreen::showSync() {
    const SyncStatus& status = m_container.read(syncControllerProvider).state();
    // The cast is not checked at run time: it relies on screenColumn giving the widget a
    // QVBoxLayout.
    QVBoxLayout* column = static_cast<QVBoxLayout*>(m_syncBlock->layout());
    ShopWide::emptyLayout(column);
    const bool on = ShopWide::syncOn(status);
    // Set before the early return, so that a block shown earlier is hidden once sync goes off.
    m_syncBlock->setVisible(on);
    if (!on) return;
    const QList<SyncDevice> others = ShopWide::otherDevices(status);
    QStringList labels;
    for (const SyncDevice& d : others) labels << d.label;
    // The title counts this computer as well, hence the + 1: two other devices give "All 3 devices
    // of the shop". With no others, the banner speaks of devices that may join later.
    auto* devices = new ZBanner(
        others.isEmpty() ? QStringLiteral("Devices that join later start from the cleared shop.")
                         : QStringLiteral("It clears ") + labels.join(QStringLiteral(", ")) +
                               QStringLiteral(" too, when they next sync. Best done while they are online and nobody is "
                                              "billing."),
        ZTone::warning,
        others.isEmpty() ? QStringLiteral("Devices of the shop")
                         : QStringLiteral("All ") + QString::number(others.size() + 1) + QStringLiteral(" devices of the shop"));
    devices->setIcon(ZIcon("cloud_sync"));
    devices->setObjectName(QStringLiteral("devicesBanner"));
    column->addWidget(devices);
    // These are picked from the same list as the names above, so a device on an old version
    // appears in both banners: once as being cleared, once as having to be updated first.
    const QStringList old = ShopWide::devicesToUpdate(status);
    if (!old.isEmpty())
        column->addWidget(ShopWide::updateBanner(
            old, QStringLiteral("Older versions keep showing the old data until they are updated to 1.0.0 or later."),
            ZTone::danger));
}

QFuture<void> ResetShopScreen::reset() { return exclusively(); }

CoFuture<void> ResetShopScreen::exclusively() {
    // A second call gets a finished future and does nothing. The flag is set before the first
    // co_await, so no click can slip in between the test and the setting.
    if (m_running) co_return;
    m_running = true;
    m_button->setEnabled(false);
    // The flow shows its own failures; however it ends, the button is free again.
    QFuture<void> flow = doReset();
    // Waits for the end of the flow without taking over its failure. Awaiting `flow` itself would
    // throw here and skip the lines that release the page.
    QFuture<void> ended = thenHere(flow, [](const QFuture<void>&) {});
    co_await ended;
    m_running = false;
    // Without counts the button stays off, just as in showCounts.
    m_button->setEnabled(m_counts.has_value());
}

CoFuture<void> ResetShopScreen::doReset() {
    if (!m_counts) co_return;
    // Counts and scope are copied because the options remain clickable while the coroutine waits.
    // What was confirmed must be what is cleared, even if m_scope changes meanwhile.
    const ResetCounts counts = *m_counts;
    const ResetScope scope = m_scope;
    const bool all = scope == ResetScope::all;
    // Tested before any question, so nobody types the word and the PIN for a reset that would
    // change nothing.
    if (!counts.anyIn(scope)) {
        ZFeedback::toast(this, QStringLiteral("There is nothing to clear"));
        co_return;
    }

    SyncController& sync = m_container.read(syncControllerProvider);
    // Read once for the whole flow: the line about other devices, the sync before and the sync
    // after all follow from this one answer.
    const bool syncing = ShopWide::syncOn(sync.state());
    DangerAsk ask;
    // The question repeats the rows of the page, made by the same function from the same counts.
    for (const auto& row : goes(counts, scope)) ask.lines << row.second;
    if (syncing) ask.lines << otherDevicesLine(sync.state());
    // Left out when everything is erased, as the products go then and their stock with them.
    if (!all) ask.lines << QStringLiteral("Bill numbers start again at 1. Stock stays as it is now.");
    ask.title = all ? QStringLiteral("Erase everything?") : QStringLiteral("Clear bills and accounts?");
    ask.confirmLabel = all ? QStringLiteral("Erase everything") : QStringLiteral("Clear bills and accounts");
    ask.note = kCopyNote;
    ask.reason = QStringLiteral("reset the shop");
    ask.word = QStringLiteral("RESET");
    QFuture<bool> confirmed = ShopWide::confirmFirst(
        this, m_container, ask, syncing,
        [](const SyncStatus& s) {
            // Uses the reason the sync reported, if there is one. Without it the question starts
            // "No internet. Reset anyway?".
            return s.message.value_or(QStringLiteral("No internet.")) +
                   QStringLiteral(" Reset anyway? The other devices clear the same when this computer syncs again.");
        },
        QStringLiteral("Reset anyway"));
    // Up to this point no record has been cleared, so a refusal simply ends the flow.
    if (!co_await confirmed) co_return;

    // Comes after the sync, so that the copy includes what the other devices sent, and before the
    // clearing, as it is the way back. If the copy is not made, nothing is cleared.
    QFuture<bool> copied = saveCopyFirst(this, m_container, QStringLiteral("before-reset"));
    if (!co_await copied) co_return;

    AppDatabase& db = m_container.database();
    const ProductImages* images = &m_container.read(productImagesProvider);
    const QDateTime now = m_container.now();
    QFuture<QString> running = ZFeedback::withBlocking<QString>(
        this, all ? QStringLiteral("Erasing…") : QStringLiteral("Clearing bills and accounts…"),
        [&db, images, scope, now] {
            return ShopResetService::run(db, scope, images, now);
        });
    // Awaits the end only and leaves a failure inside `running`, where ZFailure::failed finds and
    // shows it. Awaiting `running` would throw out of the coroutine with no message.
    const QFuture<void> ran = settledOf(running);
    co_await ran;
    if (ZFailure::failed(this, running, QStringLiteral("Could not reset: "))) co_return;
    // The cart can hold products that no longer exist after a full reset. After a sales reset the
    // products remain, so the cart is kept.
    if (all) m_container.read(cartProvider).clear();
    // Not awaited: the owner gets the result now, and the other devices clear when they next sync.
    if (syncing) sync.run();

    const QString message = all ? QStringLiteral("Everything is erased. A copy is on this computer.")
                                : QStringLiteral("Bills and accounts cleared. The next bill is number 1.");
    QPointer<ZNavigator> nav = ZNavigator::of(this);
    // Pops only if this page is on top; otherwise the pop would close some other page. After a pop
    // the message is shown on the navigator, since this page is leaving, and QPointer turns null
    // should the navigator itself be gone.
    if (nav && nav->top() == this && nav->canPop()) {
        nav->pop();
        ZFeedback::success(nav, message);
    } else {
        ZFeedback::success(this, message);
    }
}
