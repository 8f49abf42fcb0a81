/*
 * Builds the shop's home page out of separate blocks and redraws one block at a time when its data
 * changes. Provider watches store an incoming value in a member and call render(), which asks the
 * matching build function for a fresh widget and swaps it into a fixed holder. rebuild() makes the
 * holders in a one-column or two-column arrangement and fills them. It runs at the end of
 * construction and again when the width crosses the desktop limit. A build function that returns
 * null hides its holder, and a reload that still has its last value leaves the shown block in
 * place. Taps push further pages onto the navigator.
 */
#include "screens/home/dashboard_screen.h"

#include "content/content_controllers.h"
#include "data/models/expiry_dates.h"
#include "providers/data_providers.h"
#include "providers/settings_providers.h"
#include "providers/shell_providers.h"
#include "screens/billing/sale_screen.h"
#include "screens/bills/sale_detail_screen.h"
#include "screens/bills/sale_rows.h"
#include "screens/bills/sales_history_screen.h"
#include "screens/common/printer_chip.h"
#include "screens/common/route_names.h"
#include "screens/common/screen_blocks.h"
#include "screens/common/screen_routes.h"
#include "screens/content/content_links.h"
#include "screens/sync/sync_screen.h"
#include "settings/settings_controller.h"
#include "staff/staff_providers.h"
#include "staff/staff_session.h"
#include "theme/z_breakpoints.h"
#include "theme/z_spacing.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_stat.h"
#include "ui/components/z_state.h"
#include "ui/components/z_table.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_navigator.h"
#include "utils/futures.h"
#include "utils/money.h"
#include "utils/z_format.h"
#include "widgets/product_thumb.h"
#include "widgets/sync_status_chip.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {

constexpr int gap = ZSpace::l;
constexpr int recentCount = 8;

// Joins number, noun and ending, and drops the ending for exactly 1. The noun carries its own
// leading space: counted(1, " bill") gives "1 bill", counted(0, " bill") gives "0 bills", and
// counted(3, " batch", "es") gives "3 batches".
QString counted(int n, const QString& noun, const QString& plural = QStringLiteral("s")) {
    return QString::number(n) + noun + (n == 1 ? QString() : plural);
}

// What a block shows of a provider's value: the value, or while it is read again the
// last one; null while nothing was read and after a failure.
template <class T>
const T* shownOf(const AsyncValue<T>& v) {
    // The pointer reaches into v itself, so it must be used before that member is assigned again.
    // A fresh value wins. During a reload the last one stands in, and with neither the caller
    // picks between skeleton and error by asking hasError().
    if (v.hasValue()) return &v.value();
    if (v.isLoading()) return v.latest();
    return nullptr;
}

// Turns a filled layout into a widget that owns it. Widgets added to the layout earlier get their
// parent when setLayout() installs it, so callers can fill a parentless layout first. Margins and
// spacing are set here and override what the caller had set.
QWidget* box(QBoxLayout* layout, int spacing = gap) {
    auto* w = new QWidget;
    layout->setParent(nullptr);
    w->setLayout(layout);
    layout->setContentsMargins(ZSpace::noMargins);
    layout->setSpacing(spacing);
    return w;
}

// The newest bills: table rows under a header on a desktop-wide layout when the block is
// wide enough for every column to hold its texts whole, else list rows, which keep the
// amount whole at any width.
class RecentRows : public QWidget {
public:
    // Starts with the header hidden and no form chosen for the rows. The choice needs a real
    // width, so it waits for the first resizeEvent(). The columns are worked out from these bills
    // once and shared by the header, the fit test and the rows.
    RecentRows(const QList<Sale>& bills, bool desktop, const std::function<void(const Sale&)>& open,
               std::function<QDateTime()> now)
        : m_columns(SaleTable::columns(bills)), m_desktop(desktop) {
        auto* rows = new QVBoxLayout(this);
        rows->setContentsMargins(ZSpace::noMargins);
        rows->setSpacing(ZSpace::none);
        m_header = new ZTableHeader(m_columns);
        m_header->setVisible(false);
        rows->addWidget(m_header);
        for (const Sale& sale : bills) {
            // The row's handler holds its own copies of open and sale, because the list passed in
            // is a temporary cut from the provider's value and is gone after construction.
            auto* row = new SaleRowView(sale, [open, sale] { open(sale); }, now);
            m_rows << row;
            rows->addWidget(row);
        }
    }
    bool isTable() const { return m_table; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // The columns have the width less the padding on both sides to share. Both conditions must
        // hold: a phone layout stays with list rows even if the table would fit, and a narrow
        // desktop column falls back to them.
        const bool table = m_desktop && ZTableLayout::fits(m_columns, width() - 2 * ZTableLayout::sidePadding);
        // Without m_placed the first pass would stop here whenever the answer is false, since
        // m_table also starts as false, and the rows would never be told their form.
        if (table == m_table && m_placed) return;
        m_table = table;
        m_placed = true;
        m_header->setVisible(table);
        // The last row is told that it is last; with 8 bills that is i == 7.
        for (qsizetype i = 0; i < m_rows.size(); ++i) m_rows[i]->setTable(table, i == m_rows.size() - 1, m_columns);
    }

private:
    QList<ZColumn> m_columns;
    ZTableHeader* m_header = nullptr;
    QList<SaleRowView*> m_rows;
    bool m_desktop = false;
    bool m_table = false;
    bool m_placed = false;
};

// The placeholder for a block still being read for the first time. The caller gives the height, so
// the page keeps room for the block, and the object name tells the placeholders apart.
QWidget* skeleton(const char* name, double height) {
    auto* s = new ZSkeleton(std::nullopt, height, ZCard::radius);
    s->setObjectName(QString::fromLatin1(name));
    return s;
}

}  // namespace

// ---- DashboardTile ---------------------------------------------------------------------

DashboardTile::DashboardTile(ZIcon icon, const QString& title, const QString& subtitle, ZTone tone,
                             std::function<void()> onTap, QWidget* parent)
    : ZCard(ZCardTone::plain, 16, parent), m_title(title) {
    // The whole card is the control: the handler hangs on the card's own clicked signal, not on a
    // button inside it.
    setTappable(true);
    body()->setSpacing(ZSpace::sm);
    auto* tile = new ZIconTile(icon, tone, 40);
    add(tile);
    // Without an alignment the layout would be free to stretch the icon tile over the card's full
    // width.
    body()->setAlignment(tile, Qt::AlignLeft);
    auto* t = new ZText(title, ZTextKind::body);
    t->setWeight(600);
    t->setMaxLines(1);
    add(t);
    auto* s = new ZText(subtitle, ZTextKind::caption);
    s->setMaxLines(1);
    add(s);
    // The handler is moved into the connection, which has the tile as its context, so it goes away
    // together with the tile.
    connect(this, &ZControl::clicked, this, std::move(onTap));
}

// ---- DashboardScreen -------------------------------------------------------------------

DashboardScreen::DashboardScreen(ProviderContainer& container, QWidget* parent)
    : ZPage(Deferred{}, parent), m_container(container) {
    // The order below matters. The page body must exist before rebuild() can put content in it,
    // the staff conditions must be known before watchToday() picks its provider, and the watches
    // are set up before the first rebuild() so that cached values are already in the members.
    setObjectName(QStringLiteral("DashboardScreen"));
    auto* body = new QWidget;
    // This outer column holds one content widget. rebuild() exchanges that widget, while the page
    // around it stays.
    m_column = new QVBoxLayout(body);
    m_column->setContentsMargins(ZSpace::noMargins);
    m_column->setSpacing(ZSpace::none);
    ZPageSpec spec;
    spec.scrollable = true;
    spec.roomBelow = true;
    spec.entrance = true;
    spec.maxWidth = 1200;
    spec.onRefresh = [this] { return reload(); };
    build(body, spec);

    const StaffConditions staff = staffConditions(container);
    m_staffView = staff.view;
    m_lock = staff.lock;
    m_biller = staff.billedBy;

    // Every watch tells its value now: a cached one paints with the first build.
    auto follow = [this](auto& member, Block block) {
        // The returned callback outlives this lambda, so it refers to the screen's own member, not
        // to a local. The member is stored even when nothing is drawn, so a later render for
        // another reason sees the current state.
        return [this, &member, block](const auto& v) {
            // The holder test separates construction from later changes. Example: dues of 500 are
            // on show and a reload starts, so v is loading with latest 500 and the tile stays
            // untouched. When 650 arrives, v no longer loads and the block is drawn again.
            const bool kept = v.isLoading() && v.latest() && holder(block);
            member = v;
            if (!kept) render(block);  // a reload keeps the figures shown until it lands
        };
    };
    m_subs.push_back(container.watch(this, recentSalesProvider, follow(m_recent, Block::recent)));
    m_subs.push_back(container.watch(this, totalOutstandingProvider, follow(m_outstanding, Block::khata)));
    // Written out instead of using follow(), because one value feeds two blocks: the tile with the
    // count and the card with the products. Testing the tile's holder is enough, as both layouts
    // have it.
    m_subs.push_back(container.watch(this, lowStockProvider, [this](const AsyncValue<LowStock>& v) {
        const bool kept = v.isLoading() && v.latest() && holder(Block::lowStock);
        m_low = v;
        if (kept) return;
        render(Block::lowStock);
        render(Block::lowList);
    }));
    // Kept apart from m_subs because this watch is replaced when the staff view switches.
    watchToday();
    // Last: the expiry banner works out every open batch, and no block of the first frame
    // waits for it (the reads run one after another, in the order they were asked for).
    m_subs.push_back(container.watch(this, batchesProvider, follow(m_batches, Block::expiry)));

    SettingsController& settings = container.read(settingsProvider);
    // syncStaff() goes first so that the greeting is built from the new lock and biller. The
    // listed blocks read settings while building: shop name, khata switch, alert days, the UPI and
    // GST switches, and the shop ID.
    connect(&settings, &SettingsController::changed, this, [this] {
        syncStaff();
        for (Block b : {Block::header, Block::khata, Block::expiry, Block::hint, Block::footer}) render(b);
    });
    connect(&container.read(printerSettingsProvider), &PrinterSettingsController::changed, this,
            [this] { render(Block::hint); });
    connect(&container.read(staffSessionProvider), &StaffSession::changed, this, &DashboardScreen::syncStaff);
    connect(&container.read(announcementsProvider), &AnnouncementsController::changed, this,
            [this] { render(Block::announcements); });
    // The watches above may already have called render(), which did nothing for want of holders.
    // This call makes the holders and draws every block from the values stored so far.
    rebuild();
}

DashboardScreen::~DashboardScreen() = default;

// ---- Figures and texts -----------------------------------------------------------------

DashboardScreen::ExpiryCount DashboardScreen::countBatches(const QList<BatchLeft>& batches, QDate today, int alertDays) {
    // Counts batches, not pieces: a batch with 40 left adds one, the same as a batch with 1 left.
    // Batches in any other state than expired or soon are passed over.
    ExpiryCount n;
    for (const BatchLeft& b : batches) {
        // A remainder of 0.0005 or less counts as sold out, so rounding dust from fractional
        // quantities raises no warning. Written as a negated comparison, the test also skips a
        // remainder that is not a number.
        if (!(b.left > 0.0005)) continue;
        const ExpiryState state = b.stateOn(today, alertDays);
        if (state == ExpiryState::expired) ++n.expired;
        else if (state == ExpiryState::soon) ++n.soon;
    }
    return n;
}

// Expired batches lead the sentence and those expiring soon follow as an addition. With expired 2
// and soon 3 the text is "2 batches expired on the shelf · 3 expiring soon". The number of alert
// days is named only when nothing has expired.
QString DashboardScreen::expiryTitle(const ExpiryCount& n, int alertDays) {
    // The empty title is the signal for buildExpiry() to show no banner at all.
    if (n.expired == 0 && n.soon == 0) return {};
    if (n.expired == 0)
        return counted(n.soon, QStringLiteral(" batch"), QStringLiteral("es")) + QStringLiteral(" expire within ") +
               ZFormat::count(alertDays, QStringLiteral("day"));
    QString out = counted(n.expired, QStringLiteral(" batch"), QStringLiteral("es")) + QStringLiteral(" expired on the shelf");
    if (n.soon > 0) out += QStringLiteral(" · ") + QString::number(n.soon) + QStringLiteral(" expiring soon");
    return out;
}

// Bills and items are named even when they are zero; returns are added only when there was at
// least one.
QString DashboardScreen::todayCaption(const PeriodSummary& s) {
    QString out = counted(s.bills, QStringLiteral(" bill")) + QStringLiteral(" · ") + ZFormat::count(s.items, QStringLiteral("item"));
    if (s.returns.count >= 1) out += QStringLiteral(" · returns ") + ZFormat::moneyShort(s.returns.total);
    return out;
}

// Picks the label by the sign of the net. At -120, owedAmount() is asked about 120, and if it
// counts that as an amount the item reads "Paid out" with 120. A negative net it does not count
// shows as zero under the incoming label. The unrounded, signed net goes along as the third value
// in both cases.
ZMetricItem DashboardScreen::netItem(const QString& in, const QString& out, double net) {
    if (owedAmount(-net)) return {out, ZFormat::moneyShort(-net), net};
    return {in, ZFormat::moneyShort(std::max(0.0, net)), net};
}

// The hint stays until both UPI and GST are switched on. The printer has no say here, although the
// text mentions it.
bool DashboardScreen::makeItYoursShown(const AppSettings& s) { return !(s.upiEnabled && s.gstEnabled); }

// The biller's name is added only while the staff lock is on and a name is set; otherwise the
// greeting stands alone.
QString DashboardScreen::greeting() const {
    QString out = ZFormat::greeting(m_container.now());
    if (m_lock && m_biller && !m_biller->isEmpty()) out += QStringLiteral(", ") + *m_biller;
    return out;
}

// ---- Providers and layout --------------------------------------------------------------

void DashboardScreen::watchToday() {
    // The old subscription is dropped before the new one starts, so that the shop's figures and
    // the staff member's own never write into m_today side by side.
    m_todaySub.reset();
    m_today = {};
    auto onChange = [this](const AsyncValue<PeriodSummary>& v) {
        const bool kept = v.isLoading() && v.latest() && holder(Block::today);
        m_today = v;
        if (!kept) render(Block::today);
    };
    // One callback serves both providers, as both deliver a PeriodSummary. buildToday() tells them
    // apart only by m_staffView, which must therefore be set before this call.
    m_todaySub = m_staffView ? m_container.watch(this, myTodayProvider, onChange)
                             : m_container.watch(this, todaySummaryProvider, onChange);
}

// Compares the current conditions with those stored and redraws just what differs. Calling it
// without a change is harmless, so it can hang on both the settings and the staff session.
void DashboardScreen::syncStaff() {
    const StaffConditions staff = staffConditions(m_container);
    const bool viewChanged = staff.view != m_staffView;
    const bool headerChanged = staff.lock != m_lock || staff.billedBy != m_biller;
    // All three are stored before anything is drawn, because buildToday() and greeting() read the
    // members.
    m_staffView = staff.view;
    m_lock = staff.lock;
    m_biller = staff.billedBy;
    if (viewChanged) {
        // The two views have separate totals. If the shop stood at 5000 and the staff member's own
        // sales at 1200, keeping the old figure would make the number run from 5000 to 1200 as if
        // sales had dropped.
        m_shownRevenue.reset();
        watchToday();
        // The new watch skips drawing when it starts out reloading with an earlier value, and then
        // the card would still carry the other view's label and figures. This draws it in any
        // case.
        render(Block::today);
    }
    if (headerChanged) render(Block::header);
}

void DashboardScreen::resizeEvent(QResizeEvent* event) {
    ZPage::resizeEvent(event);
    // Only crossing the desktop limit rearranges the page; other size changes are left to the
    // layouts.
    if (ZLayout::desktop(this) != m_desktop) rebuild();
}

// Returns null for a block the present layout has no place for, and for every block until
// rebuild() has run. Callers rely on that null.
QWidget* DashboardScreen::holder(Block block) const {
    for (const auto& [b, w] : m_holders)
        if (b == block) return w;
    return nullptr;
}

// Throws away the arrangement and draws every block anew from the stored members, without asking
// the watched providers to read again.
void DashboardScreen::rebuild() {
    m_desktop = ZLayout::desktop(this);
    // These pointers lead into the content about to be replaced. Were they kept, holder() would
    // find the old holders first and render() would fill those.
    m_holders.clear();
    m_blocks.clear();
    m_chips = nullptr;
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("dashboardContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(gap);
    auto make = [this](Block b) {
        auto* h = new QWidget;
        auto* l = new QVBoxLayout(h);
        l->setContentsMargins(ZSpace::noMargins);
        l->setSpacing(ZSpace::none);
        // A hidden widget takes neither room nor spacing in a Qt box layout, so a block with
        // nothing to show leaves no gap. render() shows the holder once it has content.
        h->hide();
        m_holders.append({b, h});
        return h;
    };
    QList<QWidget*> top;
    top << make(Block::header) << make(Block::announcements);
    if (m_desktop) {
        auto* left = new QVBoxLayout;
        for (Block b : {Block::today, Block::tiles, Block::recent}) left->addWidget(make(b));
        // The stretch takes up the spare height, so the shorter of the two columns keeps its
        // blocks at the top instead of spreading them.
        left->addStretch(1);
        auto* right = new QVBoxLayout;
        for (Block b : {Block::khata, Block::lowStock, Block::lowList, Block::expiry, Block::hint})
            right->addWidget(make(b));
        right->addStretch(1);
        auto* columns = new QHBoxLayout;
        QWidget* l = box(left);
        QWidget* r = box(right);
        l->setObjectName(QStringLiteral("dashboardLeft"));
        r->setObjectName(QStringLiteral("dashboardRight"));
        // The columns share the width 5 to 3 after the gap of 24. Of 1200, that leaves 1176, or
        // 735 for the left and 441 for the right, unless a block's minimum width pushes the split
        // aside.
        columns->addWidget(l, 5);
        columns->addWidget(r, 3);
        QWidget* both = box(columns, 24);
        top << both;
    } else {
        top << make(Block::today) << make(Block::tiles);
        // Dues and low stock share the width equally. If one of them is hidden after a failed
        // read, the other takes the whole row. The list of low products has no holder in this
        // layout, so here it does not appear.
        auto* pair = new QHBoxLayout;
        pair->addWidget(make(Block::khata), 1);
        pair->addWidget(make(Block::lowStock), 1);
        QWidget* tiles = box(pair, 12);
        tiles->setObjectName(QStringLiteral("dashboardFigures"));
        top << tiles << make(Block::expiry) << make(Block::recent) << make(Block::hint);
    }
    top << make(Block::footer);
    for (QWidget* w : zStaggered(top)) column->addWidget(w);
    column->addStretch(1);
    replaceBlock(m_column->parentWidget(), m_content, content);
    // Names all blocks regardless of layout; render() passes over those without a holder.
    for (Block b : {Block::header, Block::announcements, Block::today, Block::tiles, Block::khata, Block::lowStock,
                    Block::lowList, Block::expiry, Block::recent, Block::hint, Block::footer})
        render(b);
}

// Swaps one block's widget inside its holder. The holder keeps its place in the layout, so
// neighbours keep their order however often a block comes and goes.
void DashboardScreen::render(Block block) {
    QWidget* h = holder(block);
    // This covers calls made before the first rebuild() and blocks left out of the present layout.
    if (!h) return;
    QWidget* next = nullptr;
    switch (block) {
    case Block::header: next = buildHeader(); break;
    case Block::announcements: next = buildAnnouncements(); break;
    case Block::today: next = buildToday(); break;
    case Block::tiles: next = buildTiles(); break;
    case Block::khata: next = buildKhata(); break;
    case Block::lowStock: next = buildLowStock(); break;
    case Block::expiry: next = buildExpiry(); break;
    case Block::recent: next = buildRecent(); break;
    case Block::lowList: next = buildLowList(); break;
    case Block::hint: next = buildHint(); break;
    case Block::footer: next = buildFooter(); break;
    }
    // A rebuilt block gives focus back to the control of the same name.
    QWidget* current = nullptr;
    for (const auto& [b, w] : m_blocks)
        if (b == block) current = w;
    QString focused;
    if (QWidget* f = focusWidget(); f && current && current->isAncestorOf(f)) focused = f->objectName();
    if (current) {
        h->layout()->removeWidget(current);
        current->hide();
        // Deletion waits for the event loop, because the call may come from a control inside this
        // very block: closing an announcement dismisses it, which can lead straight back here
        // while the banner is still sending its signal.
        current->deleteLater();
        m_blocks.removeIf([block](const auto& e) { return e.first == block; });
    }
    if (next) {
        h->layout()->addWidget(next);
        next->show();  // at once, not when the layout gets to it
        m_blocks.append({block, next});
    }
    // A null result also ends up here, after the old widget has been taken out, so the block
    // disappears with no empty space left behind.
    h->setVisible(next != nullptr);
    if (next && !focused.isEmpty())
        if (auto* again = next->findChild<QWidget*>(focused)) again->setFocus(Qt::OtherFocusReason);
}

// ---- Blocks ----------------------------------------------------------------------------

QWidget* DashboardScreen::buildHeader() {
    const AppSettings& s = m_container.read(settingsProvider).state();
    auto* chips = new QWidget;
    chips->setObjectName(QStringLiteral("dashboardChips"));
    auto* row = new QHBoxLayout(chips);
    row->setContentsMargins(ZSpace::noMargins);
    row->setSpacing(ZSpace::xxs);
    // Hidden (and so taking no room) while sync is off.
    row->addWidget(new SyncStatusChip(m_container, [this](QWidget* from) { openSyncScreen(from, m_container); }));
    row->addWidget(printerChip(m_container, true));
    m_chips = chips;
    // Trimming is for the test only: a name of nothing but spaces gives "Your shop", while a real
    // name is shown as it was entered.
    const QString name = s.profile.businessName.trimmed().isEmpty() ? QStringLiteral("Your shop") : s.profile.businessName;
    auto* header = new ZPageHeader(name, greeting(), ZFormat::date(m_container.now()), chips,
        QMargins(ZSpace::none, ZSpace::s, ZSpace::none, ZSpace::xxs));
    header->setObjectName(QStringLiteral("dashboardHeader"));
    return header;
}

QWidget* DashboardScreen::buildAnnouncements() {
    AnnouncementsController& controller = m_container.read(announcementsProvider);
    const QList<Announcement> all = controller.state();
    if (all.isEmpty()) return nullptr;
    auto* column = new QVBoxLayout;
    // At most three show at once. Dismissing one lets the next in the list move up when the block
    // is drawn again.
    for (const Announcement& a : all.mid(0, 3)) {
        // A tone other than "offer" or "warning", including an empty one, falls back to the brand
        // look; the icon below follows the same rule.
        const ZTone tone = a.tone == QLatin1String("offer")     ? ZTone::success
                           : a.tone == QLatin1String("warning") ? ZTone::warning
                                                                : ZTone::brand;
        auto* banner = new ZBanner(a.message, tone, a.title);
        banner->setObjectName(QStringLiteral("announcement_") + a.id);
        banner->setIcon(a.tone == QLatin1String("offer")     ? ZIcon("local_offer")
                        : a.tone == QLatin1String("warning") ? ZIcon("info")
                                                             : ZIcon("campaign"));
        if (!a.buttonLink.isEmpty()) {
            // The link decides whether there is a button at all. A label without a link is
            // ignored, and a link without a label gets "Open".
            banner->setAction(a.buttonLabel.isEmpty() ? QStringLiteral("Open") : a.buttonLabel);
            connect(banner, &ZBanner::actionTriggered, this, [this, link = a.buttonLink] {
                openContentLink(this, m_container.read(urlOpenerProvider), link);
            });
        }
        banner->setClosable(true);
        // The handler copies the id, since the announcement is a local that is gone by the time
        // the banner is closed. The banner is not removed here; it goes when the controller
        // reports its change.
        connect(banner, &ZBanner::closeRequested, this,
                [&controller, id = a.id] { controller.dismiss(id); });
        column->addWidget(banner);
    }
    QWidget* w = box(column, 10);
    w->setObjectName(QStringLiteral("announcements"));
    return w;
}

// Tries the figures first, then the error, then the skeleton, so a reload keeps showing figures
// and an error appears only when there are none to show.
QWidget* DashboardScreen::buildToday() {
    const PeriodSummary* s = shownOf(m_today);
    if (!s) {
        if (m_today.hasError()) {
            auto* error = new ZErrorState(m_today.errorMessage(), true);
            error->setObjectName(QStringLiteral("todayError"));
            return error;
        }
        return skeleton("todaySkeleton", 200);
    }
    ZHeroMetric::Spec spec;
    spec.label = m_staffView ? QStringLiteral("Your sales today") : QStringLiteral("Today's sales");
    // The number starts at the figure shown last and is then set to the new one. With 1000 shown
    // and 1250 arriving, it begins at 1000 and counts up to 1250. On the first draw both are the
    // same, so nothing runs.
    spec.counted = ZCounted{m_shownRevenue.value_or(s->revenue), [](double v) { return ZFormat::money(v); }};
    spec.caption = todayCaption(*s);
    spec.icon = ZIcon("trending_up");
    // What today's bills still owe now, after the customers' payments.
    if (owedAmount(s->due)) {
        spec.pill = new ZPill(QStringLiteral("Khata ") + ZFormat::moneyShort(s->due), ZTone::warning);
        spec.pill->setObjectName(QStringLiteral("todayKhata"));
    }
    // A day can have returns and no bills, and dividing by zero bills must not reach the strip.
    const double avg = s->bills > 0 ? s->revenue / s->bills : 0.0;
    // A day whose refunds went beyond its takings says what went out rather than a minus.
    spec.strip = new ZMetricStrip({netItem(QStringLiteral("Collected"), QStringLiteral("Paid out"), s->netCollected()),
                                   {QStringLiteral("Avg bill"), ZFormat::moneyShort(avg), avg},
                                   netItem(QStringLiteral("Cash"), QStringLiteral("Cash paid out"), s->cash)},
                                  true);
    spec.strip->setObjectName(QStringLiteral("todayStrip"));
    auto* hero = new ZHeroMetric(spec);
    hero->setObjectName(QStringLiteral("todayCard"));
    hero->setAccessibleDescription(spec.caption);  // the caption chip is painted
    // Counted up from the figure shown before.
    if (hero->countUp()) hero->countUp()->setValue(s->revenue);
    // Kept outside the widget, because the next draw makes a new card that would not know where to
    // start counting.
    m_shownRevenue = s->revenue;
    return hero;
}

// These two tiles depend on no provider, so they are drawn by rebuild() alone. Whether quick sale
// is allowed is checked on the tap.
QWidget* DashboardScreen::buildTiles() {
    auto* row = new QHBoxLayout;
    auto* tables = new DashboardTile(ZIcon("table_restaurant"), QStringLiteral("Tables"), QStringLiteral("Orders, KOT, parcels"),
                                     ZTone::brand, [this] { openTables(); });
    tables->setObjectName(QStringLiteral("tablesTile"));
    auto* quick = new DashboardTile(ZIcon("bolt"), QStringLiteral("Quick sale"), QStringLiteral("Type an amount"),
                                    ZTone::accent, [this] { quickSale(); });
    quick->setObjectName(QStringLiteral("quickSaleTile"));
    row->addWidget(tables, 1);
    row->addWidget(quick, 1);
    QWidget* w = box(row, 12);
    w->setObjectName(QStringLiteral("actionTiles"));
    return w;
}

QWidget* DashboardScreen::buildKhata() {
    const double* due = shownOf(m_outstanding);
    // A failed read leaves the tile out instead of showing an error in its small space; only a
    // first read still under way gets a skeleton.
    if (!due) return m_outstanding.hasError() ? nullptr : skeleton("khataSkeleton", 118);
    // Switching khata off changes just the line under the figure. Dues already recorded still
    // show, and the tile still opens the customers.
    const bool on = m_container.read(settingsProvider).state().khataEnabled;
    auto* tile = new ZStatTile(QStringLiteral("Khata dues"), ZFormat::moneyShort(*due), ZIcon("account_balance_wallet"),
                               *due > 0 ? ZTone::warning : ZTone::neutral,
                               on ? QStringLiteral("Click to see customers") : QStringLiteral("Khata is off"),
                               [this] { openCustomers(); });
    tile->setObjectName(QStringLiteral("khataTile"));
    return tile;
}

QWidget* DashboardScreen::buildLowStock() {
    const LowStock* low = shownOf(m_low);
    if (!low) return m_low.hasError() ? nullptr : skeleton("lowStockSkeleton", 118);
    QStringList names;
    // The tile has room for a hint, so it names at most the first two products, while the number
    // comes from count and not from the length of this list.
    for (const Product& p : low->first.mid(0, 2)) names << p.name;
    auto* tile = new ZStatTile(QStringLiteral("Low stock"), ZFormat::number(low->count), ZIcon("inventory_2"),
                               low->count != 0 ? ZTone::danger : ZTone::neutral,
                               low->count != 0 ? names.join(QStringLiteral(", ")) : QStringLiteral("All good"));
    tile->setObjectName(QStringLiteral("lowStockTile"));
    return tile;
}

QWidget* DashboardScreen::buildLowList() {
    const LowStock* low = shownOf(m_low);
    // Loading and failure add nothing here, as the tile drawn from the same value already has its
    // own skeleton.
    if (!low || low->first.isEmpty()) return nullptr;
    auto* card = new ZCard(ZCardTone::plain, 4);
    card->setObjectName(QStringLiteral("lowStockCard"));
    bool first = true;
    for (const Product& p : low->first) {
        // The divider goes before every row but the first, so none is left at the bottom of the
        // card.
        if (!first) card->add(new ZDivider(0, 56));
        first = false;
        // A product without a stock quantity is listed as 0 left.
        auto* row = new ZListRow(p.name, ZFormat::number(p.stockQty.value_or(0)) + QStringLiteral(" ") + p.unit +
                                             QStringLiteral(" left"));
        row->setLeading(new ProductPhoto(p.name, p.imagePath, 36));
        row->setCompact(true);
        card->add(row);
    }
    return card;
}

QWidget* DashboardScreen::buildExpiry() {
    const QList<BatchLeft>* batches = m_batches.hasValue() ? &m_batches.value() : nullptr;
    if (!batches) return nullptr;  // while it loads or when it failed, no batch counts
    const int days = m_container.read(settingsProvider).state().expiryAlertDays;
    // The date and the alert days are read at each draw, which is why a change of settings draws
    // this block again with no new read of the batches.
    const ExpiryCount n = countBatches(*batches, m_container.now().date(), days);
    const QString title = expiryTitle(n, days);
    if (title.isEmpty()) return nullptr;
    // A single expired batch is enough for the stronger colour and advice, even if many others are
    // merely close to their date.
    auto* banner = new ZBanner(n.expired > 0 ? QStringLiteral("Take them off the shelf, or send them back.")
                                             : QStringLiteral("Sell these first."),
                               n.expired > 0 ? ZTone::danger : ZTone::warning, title);
    banner->setObjectName(QStringLiteral("expiryBanner"));
    banner->setIcon(ZIcon("event"));
    banner->setAction(QStringLiteral("See"));
    connect(banner, &ZBanner::actionTriggered, this, &DashboardScreen::openExpiry);
    return banner;
}

QWidget* DashboardScreen::buildRecent() {
    // The header is added before the state of the bills is looked at, so "See all" stays within
    // reach while the list loads, is empty or has failed.
    auto* column = new QVBoxLayout;
    auto* header = new ZSectionHeader(QStringLiteral("Recent bills"));
    header->setObjectName(QStringLiteral("recentHeader"));
    header->setAction(QStringLiteral("See all"));
    connect(header, &ZSectionHeader::actionTriggered, this, &DashboardScreen::openHistory);
    column->addWidget(header);
    const QList<Sale>* bills = shownOf(m_recent);
    if (!bills && m_recent.hasError()) {
        auto* error = new ZErrorState(m_recent.errorMessage(), true);
        error->setObjectName(QStringLiteral("recentError"));
        column->addWidget(error);
    } else if (!bills) {
        auto* rows = new QVBoxLayout;
        rows->addWidget(new ZSkeletonRow);
        rows->addWidget(new ZSkeletonRow);
        QWidget* w = box(rows, 8);
        w->setObjectName(QStringLiteral("recentSkeleton"));
        column->addWidget(w);
    } else if (bills->isEmpty()) {
        auto* empty = new ZEmptyState(ZIcon("receipt_long"), QStringLiteral("No bills yet"),
                                      QStringLiteral("Your first sale will show up here. Add a few products, or use Quick sale."),
                                      ZTone::brand, true);
        empty->setObjectName(QStringLiteral("recentEmpty"));
        empty->setAction(QStringLiteral("Start a sale"));
        connect(empty, &ZEmptyState::actionTriggered, this, &DashboardScreen::startSale);
        column->addWidget(empty);
    } else {
        // A shorter list is taken whole; a longer one is cut to its first 8. The desktop flag is
        // fixed at this point, which holds because a change of layout rebuilds the block.
        auto* list = new RecentRows(bills->mid(0, recentCount), m_desktop, [this](const Sale& sale) {
            // A bill that has no id cannot be looked up, so tapping it does nothing.
            if (sale.id) openBill(*sale.id);
        }, [this] { return m_container.now(); });
        list->setObjectName(QStringLiteral("recentBills"));
        column->addWidget(list);
    }
    QWidget* w = box(column, 8);
    w->setObjectName(QStringLiteral("recentBlock"));
    return w;
}

// With UPI on, GST off and no printer, the result is the GST sentence, a space, then the printer
// sentence. With everything set up the result is empty.
QString DashboardScreen::makeItYoursText(const AppSettings& s, bool printerSet) {
    // Only the steps still to do, by the names their rows have in More.
    QString text;
    if (!s.upiEnabled && !s.gstEnabled)
        text = QStringLiteral("UPI QR on bills and GST invoices are in More, off until you switch them on.");
    else if (!s.upiEnabled)
        text = QStringLiteral("UPI QR on bills is in More, off until you switch it on.");
    else if (!s.gstEnabled)
        text = QStringLiteral("GST invoices are in More, off until you switch them on.");
    // The space is added only between two sentences, so the printer sentence on its own does not
    // start with a blank.
    if (!printerSet) text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + QStringLiteral("Set up your bill printer in More → Printer.");
    return text;
}

QWidget* DashboardScreen::buildHint() {
    const AppSettings& settings = m_container.read(settingsProvider).state();
    // A missing printer alone does not bring the banner up: once UPI and GST are both on, it stays
    // away.
    if (!makeItYoursShown(settings)) return nullptr;
    const bool printerSet = m_container.read(printerSettingsProvider).state().hasPrinter();
    auto* banner = new ZBanner(makeItYoursText(settings, printerSet), ZTone::brand, QStringLiteral("Make it yours"));
    banner->setObjectName(QStringLiteral("makeItYours"));
    banner->setIcon(ZIcon("tune"));
    banner->setAction(QStringLiteral("Set up"));
    connect(banner, &ZBanner::actionTriggered, this,
            [this] { openRoute(Route::moreScreen, QStringLiteral("More")); });
    return banner;
}

QWidget* DashboardScreen::buildFooter() {
    const QString id = m_container.read(settingsProvider).state().profile.tenantId;
    // A shop without an ID gets no footer, rather than a label with nothing after it.
    if (id.isEmpty()) return nullptr;
    auto* text = new ZText(QStringLiteral("Shop ID ") + id, ZTextKind::caption);
    text->setObjectName(QStringLiteral("shopIdFooter"));
    text->setColor(&ZColors::textMuted);
    text->setAlignment(Qt::AlignHCenter);
    return text;
}

// ---- Actions ---------------------------------------------------------------------------

void DashboardScreen::push(QWidget* page) {
    if (ZNavigator* nav = ZNavigator::of(this))
        nav->push(page);
    else
        delete page;
}

// Goes through the routes provider, so this screen needs no knowledge of the page's class, unlike
// the sale and history pages it creates directly.
void DashboardScreen::openRoute(const QString& screen, const QString& title) {
    push(m_container.read(screenRoutesProvider).page(m_container, screen, title));
}

void DashboardScreen::openTables() { openRoute(Route::tablesScreen, QStringLiteral("Tables")); }

void DashboardScreen::quickSale() {
    // The setting is read at the moment of the tap. The tile stays visible while quick sale is
    // off, and the user is told why nothing opens.
    if (!m_container.read(settingsProvider).state().quickSaleEnabled) {
        ZFeedback::warn(this, QStringLiteral("Quick sale is turned off in Settings"));
        return;
    }
    push(new SaleScreen(m_container, true));
}

void DashboardScreen::openCustomers() { openRoute(Route::customersScreen, QStringLiteral("Customers")); }

void DashboardScreen::openExpiry() { openRoute(Route::expiryScreen, QStringLiteral("Expiry dates")); }

void DashboardScreen::openHistory() { push(new SalesHistoryScreen(m_container)); }

void DashboardScreen::startSale() { push(new SaleScreen(m_container)); }

void DashboardScreen::openBill(qint64 id) { push(new SaleDetailScreen(m_container, id)); }

// Marks the data of every watched block as out of date. The watches then report the reload, and
// blocks with an earlier value keep it on screen meanwhile.
QFuture<void> DashboardScreen::reload() {
    m_container.invalidate(recentSalesProvider);
    m_container.invalidate(totalOutstandingProvider);
    m_container.invalidate(lowStockProvider);
    // Both summaries are marked, not just the one on show, so a later switch of the staff view
    // does not bring up figures from before the refresh.
    m_container.invalidate(todaySummaryProvider);
    m_container.invalidate(myTodayProvider);
    m_container.invalidate(batchesProvider);
    // Read after the marking, so this future belongs to the new read. The refresh ends with
    // today's figures alone; the other blocks fill in as their values land.
    const QFuture<PeriodSummary> today =
        m_staffView ? m_container.read(myTodayProvider) : m_container.read(todaySummaryProvider);
    // The value is dropped, since the watch delivers it to the card. A failure is turned into a
    // normal finish so that the refresh still ends; the card shows the error through its own
    // watch.
    return recoverHere(thenHere(today, [](const PeriodSummary&) {}), [] {});
}
