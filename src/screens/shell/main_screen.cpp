/*
 * Switches between slot pages kept in one stack, draws the navigation around them and puts a
 * sign-in face in their place when the session is not valid. Changes in the owner checks or the
 * settings, a chosen tab and the away lock lead to refresh(), which settles the lock face first
 * and only then brings slots and navigation up to date. A slot is rebuilt when its key changes,
 * and the key holds a visit count, so raising that count is how fresh content is asked for. The
 * slots not on show wait for the first paint, the background chores for the first show event.
 */
#include "screens/shell/main_screen.h"

#include "content/content_controllers.h"
#include "content/heartbeat_service.h"
#include "data/models/app_settings.h"
#include "net/external_links.h"
#include "net/review_service.h"
#include "platform/url_opener.h"
#include "providers/core_providers.h"
#include "providers/settings_providers.h"
#include "providers/shell_providers.h"
#include "screens/common/owner_checks.h"
#include "screens/common/printer_chip.h"
#include "screens/common/route_names.h"
#include "screens/common/screen_blocks.h"
#include "screens/common/screen_routes.h"
#include "screens/shell/safe_actions.h"
#include "screens/shell/shell_hooks.h"
#include "screens/shell/shell_platform.h"
#include "screens/shell/update_gate_screen.h"
#include "screens/staff/who_is_billing_screen.h"
#include "settings/settings_controller.h"
#include "theme/z_spacing.h"
#include "ui/feedback/z_feedback.h"
#include "whatsapp/wa_providers.h"
#include "widgets/selection.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

// A firstSlot outside 0..6 is clamped to the nearer end, because m_index is used unchecked as an
// index into the slot arrays. The closing refresh() builds at most the slot on show, as m_allSlots
// is still false.
MainScreen::MainScreen(ProviderContainer& container, int firstSlot, QWidget* parent)
    : QWidget(parent),
      m_container(container),
      m_checks(container.read(ownerChecksProvider)),
      m_platform(container.read(shellPlatformProvider)),
      m_index(std::clamp(firstSlot, 0, slotCount - 1)) {
    setObjectName(QStringLiteral("mainScreen"));
    m_normal = new QWidget(this);
    m_normal->setObjectName(QStringLiteral("mainFace"));
    auto* row = new QHBoxLayout(m_normal);
    row->setContentsMargins(ZSpace::noMargins);
    row->setSpacing(ZSpace::none);
    m_stack = new QStackedWidget(m_normal);
    // The holders are added in slot order, so a slot number is also its index in the stack. Pages
    // are swapped inside their holder, which leaves those indices alone.
    for (int slot = 0; slot < slotCount; ++slot) {
        auto* holder = new QWidget;
        holder->setObjectName(QStringLiteral("slot%1").arg(slot));
        auto* box = new QVBoxLayout(holder);
        box->setContentsMargins(ZSpace::noMargins);
        m_holders[size_t(slot)] = holder;
        m_stack->addWidget(holder);
    }
    row->addWidget(m_stack, 1);


    // However many changes are signalled before the event loop comes round, they end in one
    // refresh(). The wait also lets the signalling code return before refresh() replaces widgets
    // it may belong to.
    const auto queueRefresh = [this] {
        if (m_refreshQueued) return;
        m_refreshQueued = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before refresh() runs, so a change signalled during the refresh queues
            // another pass.
            m_refreshQueued = false;
            SafeActions::run(this, [this] { refresh(); });
        });
    };
    connect(&m_checks, &OwnerChecks::changed, this, queueRefresh);
    connect(&container.read(settingsProvider), &SettingsController::changed, this, queueRefresh);

    // The WhatsApp messages, the bill printer's status and online orders live with the
    // container from now on.
    container.read(waControllerProvider);
    container.read(printerStatusProvider);
    ShellHooks& hooks = container.read(shellHooksProvider);
    connect(&hooks, &ShellHooks::onlineOrdersArrived, this, &MainScreen::announceOrders);
    connect(&hooks, &ShellHooks::onlineBillWarning, this, [this](const QString& m) { ZFeedback::warn(window(), m); });
    // Started after both connections, so a signal sent during the start is already heard.
    hooks.startOnlineOrders();

    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            // Inactive, hidden and suspended all count as away, so losing the focus to another
            // program starts the clock too.
            if (state == Qt::ApplicationActive)
                appShown();
            else
                appHidden();
        });
    }
    refresh();
}

// The shortcut is a child of the navigator, which can outlive this page, so it has to be deleted
// here. If the navigator went first the pointer is null and the delete does nothing.
MainScreen::~MainScreen() { delete m_f2.data(); }

// The first value of each item is the slot that selectTab() receives. Slot 3 holds the bills on a
// staff phone and the reports otherwise, so the full list is 0, 1, 3, 6, 4 for staff and 0, 1, 5,
// 6, 3, 4 for the owner. Slot 2 is absent because a sale is started by the separate "New sale"
// action.
QList<ZNavItem> MainScreen::items(bool full, bool staffOnly) {
    const ZNavItem home = ZNavItem{0, QStringLiteral("Home"), ZIcon("home"), ZIcon("home")};
    const ZNavItem products = ZNavItem{1, QStringLiteral("Products"), ZIcon("inventory_2"), ZIcon("inventory_2")};
    const ZNavItem reports = ZNavItem{3, QStringLiteral("Reports"), ZIcon("bar_chart"), ZIcon("bar_chart")};
    const ZNavItem more = ZNavItem{4, QStringLiteral("More"), ZIcon("grid_view"), ZIcon("grid_view")};
    const ZNavItem customers =
        ZNavItem{6, QStringLiteral("Customers & khata"), ZIcon("people"), ZIcon("people"), QStringLiteral("Customers")};
    if (!full) {
        if (staffOnly) return {home, products, ZNavItem{3, QStringLiteral("Bills"), ZIcon("receipt_long"), ZIcon("receipt_long")}, more};
        return {home, products, reports, more};
    }
    if (staffOnly) return {home, products, ZNavItem{3, QStringLiteral("Bills"), ZIcon("receipt_long"), ZIcon("receipt_long")}, customers, more};
    return {home, products, ZNavItem{5, QStringLiteral("Bills"), ZIcon("receipt_long"), ZIcon("receipt_long")}, customers, reports, more};
}

// Choosing slot 1 again turns "tab1-2" into "tab1-3", which forces a rebuild. The suffix makes
// slot 3 change its key when staff mode flips while the count stays the same.
QString MainScreen::slotKey(int slot, int visits, bool staffOnly) {
    QString key = QStringLiteral("tab%1-%2").arg(slot).arg(visits);
    if (slot == 3 && staffOnly) key += QStringLiteral("-bills");
    return key;
}

// The sale slot has no route; buildSlot() gives it a blank widget without asking for one. The
// cases must stay in step with slotTitle(), since both results are passed to the same page() call.
QString MainScreen::slotRoute(int slot, bool staffOnly) {
    switch (slot) {
    case 0: return Route::dashboardScreen;
    case 1: return Route::productsScreen;
    case 3: return staffOnly ? Route::salesHistoryTab : Route::reportsScreen;
    case 4: return Route::moreScreen;
    case 5: return Route::salesHistoryTab;
    case 6: return Route::customersTab;
    default: return {};
    }
}

QString MainScreen::slotTitle(int slot, bool staffOnly) {
    switch (slot) {
    case 0: return QStringLiteral("Home");
    case 1: return QStringLiteral("Products");
    case 3: return staffOnly ? QStringLiteral("Bills") : QStringLiteral("Reports");
    case 4: return QStringLiteral("More");
    case 5: return QStringLiteral("Bills");
    case 6: return QStringLiteral("Customers & khata");
    default: return {};
    }
}

// Out-of-range slots give null here, while visits() and builtKey() throw through at(). Null also
// stands for a slot that has not been built yet.
QWidget* MainScreen::slotContent(int slot) const {
    if (slot < 0 || slot >= slotCount) return nullptr;
    return m_contents[size_t(slot)];
}

bool MainScreen::saleShortcutOn() const { return !m_lock; }

void MainScreen::watchSaleKey() {
    // F2 opens a sale from every page of the window (held-key repeats included), so the
    // key lives with the navigator, which stays shown while pages cover this one. A page
    // that takes F2 itself (the sale) keeps it.
    ZNavigator* nav = ZNavigator::of(this);
    // Each show event comes through here: an existing shortcut is kept, and without a navigator
    // the next show event tries again.
    if (m_f2 || !nav) return;
    m_f2 = new QShortcut(QKeySequence(Qt::Key_F2), nav);
    m_f2->setContext(Qt::WindowShortcut);
    m_f2->setAutoRepeat(true);
    connect(m_f2, &QShortcut::activated, this, [this, nav] {
        // F2 does nothing while the lock face is up, while an overlay is open, or when another
        // page has taken this one's place as the root.
        if (!saleShortcutOn() || ZFeedback::topOverlay(window()) || nav->root() != this) return;
        // The page a sale opens is not opened over itself.
        if (m_salePage && nav->top() == m_salePage) return;
        openSale();
    });
}

// A staff member's session lasts only while their id is in the settings' staff list, so removing
// them there ends it at the refresh which that change queues. The owner needs no entry in the
// list, and with no biller the session is not valid.
bool MainScreen::sessionValid() const {
    const std::optional<BillingUser> biller = m_checks.biller();
    if (!biller) return false;
    if (biller->isOwner()) return true;
    const AppSettings& settings = m_container.read(settingsProvider).state();
    return std::any_of(settings.staff.begin(), settings.staff.end(),
                       [&](const StaffMember& m) { return m.id == biller->id; });
}

// While locked this stops after the face, so slots and navigation may be out of date until the
// first pass that finds the session valid again.
void MainScreen::refresh() {
    const bool locked = m_checks.lockOn() && !sessionValid();
    // Reports sit behind the owner's check in selectTab(), so the next person to sign in must not
    // land on them.
    if (locked && m_index == 3) m_index = 0;
    showLockFace(locked);
    if (locked) return;
    syncSlots();
    syncNav();
}

void MainScreen::showLockFace(bool show) {
    // Repeated refreshes in the same state keep the existing face instead of making a new one.
    if (show == bool(m_lock)) return;
    if (show) {
        m_lock = new WhoIsBillingScreen(m_container, this);
        m_lock->setGeometry(rect());
        m_lock->show();
        m_lock->raise();
        // Hidden and not just covered, so that the widgets underneath drop out of the Tab order
        // and take no keys.
        m_normal->hide();
        if (QWidget* target = ZNavigator::focusTarget(m_lock)) target->setFocus(Qt::OtherFocusReason);
    } else {
        m_lock->hide();
        // Deletion is deferred so that code of the face still running can finish. The pointer is
        // cleared at once because lockShown() and the F2 check read it.
        m_lock->deleteLater();
        m_lock = nullptr;
        m_normal->show();
    }
}

void MainScreen::syncSlots() {
    const bool staffOnly = m_checks.staffOnly();
    for (int slot = 0; slot < slotCount; ++slot) {
        // Until the first frame is out only the slot on show is made (see paintEvent).
        if (!m_allSlots && slot != m_index) continue;
        // Bills and Customers stay empty boxes until they are visited: the first visit to slot 5
        // takes its key from empty to "tab5-1". The other slots are built without a visit, slot 1
        // as "tab1-0".
        const bool built = slot != 5 && slot != 6 ? true : m_visits[size_t(slot)] > 0;
        const QString key = built ? slotKey(slot, m_visits[size_t(slot)], staffOnly) : QString();
        // An empty key equals the initial entry in m_keys, so an unvisited box is not built at
        // all.
        if (key != m_keys[size_t(slot)]) buildSlot(slot, key);
    }
    m_stack->setCurrentIndex(m_index);
}

void MainScreen::buildSlot(int slot, const QString& key) {
    const bool staffOnly = m_checks.staffOnly();
    QWidget* content = nullptr;
    if (key.isEmpty() || slot == saleSlot) {
        content = new QWidget;
    } else {
        content = m_container.read(screenRoutesProvider).page(m_container, slotRoute(slot, staffOnly), slotTitle(slot, staffOnly));
    }
    content->setProperty("slotKey", key);
    // A builder that throws leaves the slot as it was; the next refresh asks again.
    QWidget*& current = m_contents[size_t(slot)];
    replaceBlock(m_holders[size_t(slot)], current, content);
    m_keys[size_t(slot)] = key;
}

void MainScreen::syncNav() {
    const int windowWidth = window() == this && !isVisible() ? width() : window()->width();
    NavShape shape;
    shape.wide = ZSideNav::wide(double(windowWidth));
    shape.full = ZSideNav::fullMenu(double(windowWidth));
    shape.staffOnly = m_checks.staffOnly();
    shape.shop = m_container.read(settingsProvider).state().profile.businessName;
    // The navigation is made anew only when its shape changes; otherwise the existing one just
    // gets the new current slot. m_shape starts empty and so differs from any shape, which makes
    // the first call build it.
    if (m_shape != shape) {
        m_shape = shape;
        if (m_side) {
            // This can run inside the navigation's own selected signal, so the sender must not be
            // deleted directly. Hiding it first keeps the old one off the screen until the event
            // loop deletes it.
            m_side->hide();
            m_side->deleteLater();
            m_side = nullptr;
        }
        if (m_bar) {
            m_bar->hide();
            m_bar->deleteLater();
            m_bar = nullptr;
        }
        if (shape.wide) {
            // The printer's status at the side navigation's foot: labelled on the menu.
            m_status = printerChip(m_container, !shape.full);
            // The rail lists what the menu lists: Bills and Customers too.
            m_side = new ZSideNav(shape.shop, m_status, items(true, shape.staffOnly), m_index,
                                  ZIcon("point_of_sale"), QStringLiteral("New sale"), m_normal);
            m_side->setObjectName(QStringLiteral("sideNav"));
            // Index 0 puts it ahead of the stack that the constructor added to the same row.
            static_cast<QHBoxLayout*>(m_normal->layout())->insertWidget(0, m_side);
            connect(m_side, &ZSideNav::selected, this, [this](int slot) { SafeActions::run(this, [&] { selectTab(slot); }); });
            connect(m_side, &ZSideNav::newSaleTriggered, this, [this] { SafeActions::run(this, [&] { openSale(); }); });
            connect(m_side, &ZSideNav::shopTriggered, this, [this] { SafeActions::run(this, [&] { openShopDetails(); }); });
            m_side->show();
        } else {
            // Unlike the side navigation the bar joins no layout: placeBar() lays it over the
            // bottom of the page, and the stack keeps its full height.
            m_bar = new ZNavBar(items(false, shape.staffOnly), m_index, ZIcon("point_of_sale"), QStringLiteral("New sale"),
                                m_normal);
            m_bar->setObjectName(QStringLiteral("navBar"));
            connect(m_bar, &ZNavBar::selected, this, [this](int slot) { SafeActions::run(this, [&] { selectTab(slot); }); });
            connect(m_bar, &ZNavBar::actionTriggered, this, [this] { SafeActions::run(this, [&] { openSale(); }); });
        }
    }
    if (m_side) {
        m_side->setCurrent(m_index);
        // Who is billing, while staff logins are on.
        const std::optional<BillingUser> biller = m_checks.biller();
        m_side->setBiller(m_checks.lockOn() && biller ? biller->name : QString());
    }
    if (m_bar) m_bar->setCurrent(m_index);
    placeBar();
}

// Runs after each navigation sync and whenever selecting starts or ends. In a page 800 high, a bar
// 64 high is placed at y 736. Without a selection scope the bar stays visible.
void MainScreen::placeBar() {
    if (!m_bar) return;
    const SelectionScope* scope = SelectionScope::of(this);
    const bool selecting = scope && scope->isActive();
    const int height = m_bar->sizeHint().height();
    m_bar->setGeometry(0, m_normal->height() - height, m_normal->width(), height);
    m_bar->setVisible(!selecting);
    m_bar->raise();
}

void MainScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The page and the lock face are in no layout and are sized by hand. This comes before
    // syncNav(), because placeBar() reads the page's new size.
    m_normal->setGeometry(rect());
    if (m_lock) m_lock->setGeometry(rect());
    // A new width may call for another navigation shape. While locked this is left to the refresh
    // after sign-in.
    if (!m_lock) SafeActions::run(this, [this] { syncNav(); });
}

void MainScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    watchSaleKey();
    // The constructor may have measured the page before it was placed in its window, so the width
    // is taken again.
    if (!m_lock) SafeActions::run(this, [this] { syncNav(); });
    // Show events come again, for instance when a covered page returns; the connection and the
    // chores must start only once.
    if (!m_choresStarted) {
        m_choresStarted = true;
        // The window's selection scope: a list selecting hides the bottom bar.
        if (SelectionScope* scope = SelectionScope::of(this))
            connect(scope, &SelectionScope::activeChanged, this, [this] { placeBar(); });
        // After the first frame is out.
        QTimer::singleShot(0, this, [this] { backgroundChores(); });
    }
}

void MainScreen::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // Tests and sets the flag in one step, so later paints schedule nothing.
    if (std::exchange(m_painted, true)) return;
    // The slots not on show wait for the first frame: the page on show comes first.
    QTimer::singleShot(0, this, [this] {
        // Set even while locked, because this timer does not come back: the refresh after sign-in
        // then builds the remaining slots.
        m_allSlots = true;
        if (!m_lock) SafeActions::run(this, [this] { syncSlots(); });
    });
}

void MainScreen::selectTab(int slot) {
    if (slot < 0 || slot >= slotCount) return;
    // Rebuilding Reports while they are already on show, as after a sale closes, does not ask the
    // owner again. Staff are not asked, since their slot 3 holds the bills. A refusal leaves the
    // current slot and its visit count untouched.
    if (slot == 3 && slot != m_index && !m_checks.staffOnly()) {
        whenResult(this, m_checks.ownerOk(this, QStringLiteral("see reports")), [this](bool ok) {
            if (ok) SafeActions::run(this, [this] { showSlot(3); });
        });
        return;
    }
    showSlot(slot);
}

void MainScreen::showSlot(int slot) {
    // Raised before refresh(), so the key differs and the page is rebuilt even when the slot was
    // already on show.
    ++m_visits[size_t(slot)];
    m_index = slot;
    refresh();
    // The page arrived at takes the keyboard from the navigation, so its keys act at once.
    if (!m_lock)
        if (QWidget* page = m_contents[size_t(slot)]; page && page->isVisible()) page->setFocus(Qt::OtherFocusReason);
    if (slot == 3 && !m_checks.staffOnly()) askForReview();
}

void MainScreen::askForReview() {
    m_platform.after(this, reviewDelay, [this] {
        // The user may have gone to another slot during the delay, or the lock may have moved them
        // to Home.
        if (m_index != 3) return;
        SafeActions::report(this, m_container.read(reviewServiceProvider).maybeAsk());
    });
}

void MainScreen::openSale() {
    ZNavigator* nav = ZNavigator::of(this);
    if (!nav) return;
    ScreenRoutes& routes = m_container.read(screenRoutesProvider);
    const bool tables = m_container.read(settingsProvider).state().tablesOnNewSale;
    QWidget* page = tables ? routes.page(m_container, Route::tablesScreen, QStringLiteral("Tables & KOT"))
                           : routes.page(m_container, Route::saleScreen, QStringLiteral("New sale"));
    // The F2 handler compares this with the top page. It clears itself when the page is deleted,
    // so a later page at the same address is not mistaken for it.
    m_salePage = page;
    // Closing the page counts as another visit to the current slot, which is what rebuilds it.
    whenDone(this, nav->push(page), [this](const QFuture<QVariant>&) {
        // Fresh figures on the slot on show.
        SafeActions::run(this, [this] { selectTab(m_index); });
    });
}

void MainScreen::openShopDetails() {
    ZNavigator* nav = ZNavigator::of(this);
    if (!nav || m_checks.staffOnly()) return;
    whenResult(this, m_checks.ownerOk(this, QStringLiteral("change shop details")), [this](bool ok) {
        ZNavigator* n = ZNavigator::of(this);
        // The answer can arrive after the user has moved on, so the navigator is looked up again
        // and nothing is pushed over a page that now covers this one.
        if (!ok || !n || n->top() != this) return;
        n->push(m_container.read(screenRoutesProvider).page(m_container, Route::businessProfileScreen,
                                                             QStringLiteral("Shop details")));
    });
}

void MainScreen::rootBack() {
    SafeActions::run(this, [this] {
        // A selection uses up this Back, so going Home takes another one.
        if (SelectionScope* scope = SelectionScope::of(this); scope && scope->handleBack()) return;
        // Home is as far back as it goes: leaving the app is the window's close (Alt+F4).
        if (m_index != 0) selectTab(0);
    });
}

void MainScreen::appHidden() {
    // Only the first step away is kept, as the application may pass through several states.
    // Inactive at 10:00, hidden at 10:05 and active at 10:31 makes 31 minutes, which locks;
    // counting from 10:05 would give 26, which does not.
    if (!m_hiddenAt) m_hiddenAt = m_platform.now();
}

void MainScreen::appShown() { SafeActions::run(this, [this] { lockIfAway(); }); }

void MainScreen::lockIfAway() {
    // Taken and cleared together, so whichever way this returns, the next absence is measured from
    // its own start.
    const std::optional<QDateTime> hiddenAt = std::exchange(m_hiddenAt, std::nullopt);
    if (!hiddenAt) return;
    const qint64 away = hiddenAt->msecsTo(m_platform.now());
    // Exactly 30 minutes already locks: 1,800,000 ms goes on, 1,799,999 ms returns here.
    if (away < std::chrono::duration_cast<std::chrono::milliseconds>(awayLimit).count()) return;
    if (!m_checks.lockOn() || !m_checks.biller()) return;
    // Closes the pages above and signs the biller out, the owner too.
    m_checks.switchUser(this);
    if (m_index == 3) m_index = 0;
    // Called directly, as a queued pass would leave the page on show until the event loop came
    // round.
    refresh();
}

// The chores run in a chain: sync is started, then the status call, and the backup only when that
// call has finished, with or without a usable reply. An exception from the sync start is caught on
// its own so that it does not stop the other two.
void MainScreen::backgroundChores() {
    try {
        m_container.read(shellHooksProvider).startSync();
    } catch (const std::exception& e) {
        qWarning("Sync did not start: %s", e.what());
    }
    // A status check that cannot start ends as a failed one: logged below, and the app goes on.
    HeartbeatService& heartbeat = m_container.read(heartbeatServiceProvider);
    QFuture<std::optional<HeartbeatResult>> status = futureFrom([&heartbeat] { return heartbeat.run(); });
    whenDone(this, status, [this](const QFuture<std::optional<HeartbeatResult>>& done) {
        try {
            if (!done.isCanceled() && done.resultCount() > 0)
                if (const std::optional<HeartbeatResult> result = done.result()) applyHeartbeat(*result);
        } catch (const std::exception& e) {
            qWarning("The status reply was not applied: %s", e.what());
        }
        // A gate put in place of this page ends the chores here.
        if (ZNavigator* nav = ZNavigator::of(this); !nav || nav->root() != this) return;
        // A scheduled backup that cannot start is logged as failed and tried again at the next start.
        auto& hooks = m_container.read(shellHooksProvider);
        QFuture<bool> backup = futureFrom([&hooks] { return hooks.runScheduledBackup(); });
        whenDone(this, backup, [this](const QFuture<bool>& made) {
            try {
                // A backup that returns false shows no message; only a true result brings the
                // toast.
                if (!made.isCanceled() && made.resultCount() > 0 && made.result())
                    ZFeedback::toast(window(), QStringLiteral("Backed up to Google Drive"));
            } catch (const std::exception& e) {
                qWarning("The scheduled backup failed: %s", e.what());
            }
        });
    });
}

// Announcements and contacts are renewed whatever the update says. A mandatory update that can be
// acted on opens the gate and skips the offer; an optional one is offered only when the heartbeat
// service says to mention it.
void MainScreen::applyHeartbeat(const HeartbeatResult& result) {
    m_container.read(announcementsProvider).reload();
    // The reply may have brought newer support contacts.
    m_container.invalidate(supportContactsProvider);
    const UpdateCheckResult& update = result.update;
    if (update.status == UpdateStatus::mandatory && update.canAct()) {
        showUpdateGate(this, m_container, update);
        return;
    }
    if (update.status == UpdateStatus::optional && update.canAct() &&
        m_container.read(heartbeatServiceProvider).shouldMention(update))
        offerUpdate(update);
}

void MainScreen::offerUpdate(const UpdateCheckResult& update) {
    QString message = update.message.value_or(QString()).trimmed();
    // Blank text counts as no message, since it was trimmed first.
    if (message.isEmpty()) message = QStringLiteral("A newer version of zarvel is available.");
    if (!update.releaseNotes.value_or(QString()).isEmpty()) message += QStringLiteral("\n\n") + *update.releaseNotes;
    ZConfirmOptions options;
    options.cancelLabel = QStringLiteral("Later");
    options.icon = ZIcon("new_releases");
    // Copied by value, because the update reference may no longer be valid when the dialog is
    // answered.
    const QString link = update.downloadUrl.value_or(QString());
    whenResult(this, ZFeedback::confirm(window(), QStringLiteral("Update available"), message, QStringLiteral("Update"), options),
               [this, link](bool yes) {
                   if (yes && !link.isEmpty()) ExternalLinks::openWeb(m_container.read(urlOpenerProvider), link);
               });
}

void MainScreen::announceOrders(const QStringList& numbers) {
    if (numbers.isEmpty()) return;
    // A single order is named by its number, several are only counted: three give "3 new online
    // orders".
    const QString text = numbers.size() == 1 ? QStringLiteral("New online order ") + numbers.first()
                                             : QStringLiteral("%1 new online orders").arg(numbers.size());
    ZFeedback::toast(window(), text);
}
