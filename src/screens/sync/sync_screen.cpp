/*
 * Builds the page where this computer is put on sync, shows how sync is going, and is taken off it
 * again. The sync controller's phase picks the view, and rebuild() makes that view afresh whenever
 * the sync status, the settings, the owner checks or the next bill number change. Clicks start
 * coroutines that alternate a question to the user with a call on the controller, and they look
 * again at whether the page is visible before they go on to the next question. Set-up leads from
 * the cloud sign-in through connecting to either the start path or the join path, and one shared
 * flag keeps a second set-up from running beside the first. The page itself is pushed only after
 * the owner check has said yes.
 */
#include "screens/sync/sync_screen.h"

#include "cloud/cloud_service.h"
#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/models/app_settings.h"
#include "platform/app_timers.h"
#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "providers/settings_providers.h"
#include "screens/common/owner_checks.h"
#include "screens/common/route_names.h"
#include "screens/common/screen_blocks.h"
#include "screens/common/screen_routes.h"
#include "screens/sync/join_cloud.h"
#include "screens/sync/sync_texts.h"
#include "settings/settings_controller.h"
#include "sync/sync_controller.h"
#include "sync/sync_engine.h"
#include "sync/sync_providers.h"
#include "theme/z_spacing.h"
#include "theme/z_theme.h"
#include "ui/components/z_button.h"
#include "ui/components/z_decor.h"
#include "ui/components/z_card.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "ui/feedback/z_prompt.h"
#include "ui/layout/z_navigator.h"
#include "utils/futures.h"
#include "utils/user_error.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <memory>

namespace {

// Shared by the cloud card, the start sheet and the cloud row. Several sentences and button labels
// below spell the name out themselves, so a change here does not reach them.
const QString kCloudName = QStringLiteral("zarvel Cloud");

// Ends a flow of the page when it goes out of scope, even with the coroutine's frame.
struct FlowScope {
    // Shared with the page's m_flow, not a plain reference: the coroutine's frame can outlive the
    // page, and the flag must still exist when the destructor writes to it.
    std::shared_ptr<bool> busy;
    // Covers each way out at once: an early co_return, an exception, or the frame being destroyed
    // while it waits. A path that left the flag set would make the next click on set-up do
    // nothing.
    ~FlowScope() { *busy = false; }
};

// An 18-px icon before a small text: a point of the set-up card.
QWidget* iconPoint(ZIcon icon, const QString& text) {
    // Returned without a parent; the layout it is added to takes it over. The top alignment keeps
    // the icon beside the first line when the text runs over several.
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(ZSpace::noMargins);
    row->setSpacing(ZSpace::sm);
    row->addWidget(new ZIconView(icon, 18, &ZColors::brandDeep), 0, Qt::AlignTop);
    row->addWidget(new ZText(text, ZTextKind::small), 1);
    return w;
}

// A bullet of a choice card: the dot, then the text at 13.5 px.
QWidget* bulletPoint(const QString& text) {
    // The dot sits in a column of its own: the top margin lowers it towards the middle of the
    // first text line, and the stretch under it takes the remaining height, so a longer text does
    // not pull it down.
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(ZSpace::noMargins);
    row->setSpacing(ZSpace::sm);
    auto* dotBox = new QVBoxLayout;
    dotBox->setContentsMargins(ZSpace::none, ZSpace::s, ZSpace::none, ZSpace::none);
    dotBox->addWidget(new ZDot(5));
    dotBox->addStretch(1);
    row->addLayout(dotBox);
    auto* t = new ZText(text, ZTextKind::small);
    t->setSize(13.5);
    row->addWidget(t, 1);
    return w;
}

// A way the shop's devices can meet: the tile, the bold title and the pill, the points,
// then the action.
ZCard* choiceCard(const QString& name, ZIcon icon, ZTone tone, const QString& title, const QString& pill, ZTone pillTone,
                  const QStringList& points, QWidget* action) {
    // The action can be any widget: the cloud card passes a button, the Drive card a plain
    // caption. The card becomes its parent when it is added to the body.
    auto* card = new ZCard(ZCardTone::plain, 18);
    card->setObjectName(name);
    card->body()->setSpacing(ZSpace::sm);
    auto* head = new QHBoxLayout;
    head->setSpacing(ZSpace::m);
    head->addWidget(new ZIconTile(icon, tone, 40));
    auto* t = new ZText(title, ZTextKind::bodyStrong);
    t->setWeight(800);
    head->addWidget(t, 1, Qt::AlignVCenter);
    // The pill is not handed back to the caller. setUpView finds it again by type with findChild,
    // so a second ZPill in the card could be the one it gets.
    head->addWidget(new ZPill(pill, pillTone), 0, Qt::AlignVCenter);
    card->body()->addLayout(head);
    for (const QString& point : points) card->body()->addWidget(bulletPoint(point));
    card->body()->addSpacing(ZSpace::xxs);
    card->body()->addWidget(action);
    return card;
}

// The object name is more than a label: rebuild() uses it to give the keyboard focus back to the
// same button in the new view, so it should stay unique within a view and the same from one
// rebuild to the next.
ZButton* fullButton(const QString& name, const QString& label, ZButtonVariant variant, ZButtonSize size, ZIcon icon) {
    auto* b = new ZButton(label, variant, size);
    b->setObjectName(name);
    b->setIcon(icon);
    b->setExpand(true);
    return b;
}

// An empty column without margins for the content of a sheet. It has its layout from the start, so
// callers add rows through layout()->addWidget.
QWidget* sheetColumn(int spacing = ZSpace::ml) {
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(ZSpace::noMargins);
    l->setSpacing(spacing);
    return w;
}

// The start sheet's form: what starting does, the name and "Start sync". Closes its
// sheet with the name, "Counter 1" when left blank.
QWidget* startForm() {
    // Closes its sheet with a QString, the type startPath opens the sheet with; the two have to
    // change together.
    QWidget* form = sheetColumn();
    form->setObjectName(QStringLiteral("syncStartForm"));
    form->layout()->addWidget(new ZText(
        QStringLiteral("This computer's products, customers, bills and khata become the shop's data in ") + kCloudName +
            QStringLiteral(". Then set up sync on your other devices the same way to join."),
        ZTextKind::small));
    auto* field = new ZTextField;
    field->setObjectName(QStringLiteral("syncName"));
    field->setLabel(QStringLiteral("Name this computer"));
    field->setHint(QStringLiteral("e.g. Counter 1"));
    field->setText(QStringLiteral("Counter 1"));
    field->setAutofocus(true);
    form->layout()->addWidget(field);
    ZButton* start = fullButton(QStringLiteral("syncStartButton"), QStringLiteral("Start sync"), ZButtonVariant::primary,
                                ZButtonSize::lg, ZIcon("cloud_upload"));
    form->layout()->addWidget(start);
    // Shared by the button and the field's submit signal, so both end the same way. "  Till 2 "
    // closes with "Till 2", and three spaces close with "Counter 1". The form is the context of
    // both connections, so they end with it and the captured pointers stay valid while they can
    // fire.
    auto submit = [form, field] {
        const QString name = field->text().trimmed();
        ZFeedback::closeSheet(form, name.isEmpty() ? QStringLiteral("Counter 1") : name);
    };
    QObject::connect(start, &ZControl::clicked, form, submit);
    QObject::connect(field, &ZTextField::submitted, form, submit);
    return form;
}

// What the join sheet closes with.
struct JoinChoice {
    // True adds this computer's data to the shop, false replaces it. It is false as well when
    // there was no data to ask about.
    bool keepLocal = false;
    // The trimmed name, or the suggested one when the field was left blank.
    QString label;
};

// The join sheet's form: who already syncs, the name ("Counter N+1"), and when this
// computer has data of its own, whether it is added to the shop (first) or replaced.
QWidget* joinForm(const SyncRemoteInfo& info, qint64 products, qint64 bills) {
    // The counts come from the caller, read just before the sheet opens. The form touches no
    // database; it only turns them into a question and closes with a JoinChoice.
    QWidget* form = sheetColumn();
    form->setObjectName(QStringLiteral("syncJoinForm"));
    QStringList labels;
    for (const SyncDevice& d : info.devices) labels << d.label;
    if (!labels.isEmpty())
        form->layout()->addWidget(
            new ZText(QStringLiteral("Already syncing: ") + labels.join(QStringLiteral(", ")), ZTextKind::small));
    // Used twice: as the text the field starts with and as the name when the user clears it. The
    // submit handler keeps its own copy, because this local is gone once the form is returned.
    const QString fallback = SyncTexts::nextCounter(info.devices.size());
    auto* field = new ZTextField;
    field->setObjectName(QStringLiteral("syncName"));
    field->setLabel(QStringLiteral("Name this computer"));
    field->setHint(QStringLiteral("e.g. Counter 2"));
    field->setText(fallback);
    field->setAutofocus(true);
    form->layout()->addWidget(field);

    // Either kind of data is enough to ask: 0 products with 3 bills shows the two options, 0 with
    // 0 leaves them out.
    const bool hasLocal = products > 0 || bills > 0;
    // Stays null when there is nothing to keep, and the submit handler reads that as "do not
    // keep".
    ZSheetOption* keep = nullptr;
    if (hasLocal) {
        auto* has = new ZText(SyncTexts::alreadyHas(products, bills), ZTextKind::bodyStrong);
        has->setObjectName(QStringLiteral("syncLocalData"));
        form->layout()->addWidget(has);
        QWidget* choices = sheetColumn(8);
        keep = new ZSheetOption(QStringLiteral("Add this computer's data to the shop"),
                                QStringLiteral("Its bills and khata join the shop. Products and customers already in "
                                               "the shop are matched, not duplicated."));
        keep->setObjectName(QStringLiteral("syncKeepLocal"));
        auto* fresh = new ZSheetOption(QStringLiteral("Start fresh with the shop's data"),
                                       QStringLiteral("This computer's current data is replaced. A backup copy is kept "
                                                      "on this computer first."));
        fresh->setObjectName(QStringLiteral("syncStartFresh"));
        // Adding is the preset, so pressing Join without touching the options merges this
        // computer's data and does not replace it.
        keep->setSelected(true);
        // The two options know nothing of each other; these handlers make them a pair in which one
        // is selected at a time. Clicking the selected one again leaves it selected.
        QObject::connect(keep, &ZControl::clicked, form, [keep, fresh] {
            keep->setSelected(true);
            fresh->setSelected(false);
        });
        QObject::connect(fresh, &ZControl::clicked, form, [keep, fresh] {
            keep->setSelected(false);
            fresh->setSelected(true);
        });
        choices->layout()->addWidget(keep);
        choices->layout()->addWidget(fresh);
        form->layout()->addWidget(choices);
    }
    ZButton* join = fullButton(QStringLiteral("syncJoinButton"), QStringLiteral("Join"), ZButtonVariant::primary,
                               ZButtonSize::lg, ZIcon("group_add"));
    form->layout()->addWidget(join);
    // The null test on keep comes first, so a form without options closes with keepLocal false and
    // never asks a missing widget. For example, no local data and an empty name give {false,
    // fallback}.
    auto submit = [form, field, keep, fallback] {
        const QString name = field->text().trimmed();
        ZFeedback::closeSheet(form, JoinChoice{keep && keep->isSelected(), name.isEmpty() ? fallback : name});
    };
    QObject::connect(join, &ZControl::clicked, form, submit);
    QObject::connect(field, &ZTextField::submitted, form, submit);
    return form;
}

// Despite its name, staffPhones is looked up by device id here, and doRole adds and removes the
// same ids. A device that is not in it counts as an owner device.
bool isStaff(const AppSettings& s, const QString& id) { return s.staffPhones.count(id) > 0; }

}  // namespace

// The page is laid out in two steps: the holder is made first, then build() puts it into the page
// frame. The signals are connected before the first rebuild(), so a change that comes later
// redraws the page.
SyncScreen::SyncScreen(ProviderContainer& container, QWidget* parent)
    : ZPage(Deferred{}, parent), m_container(container), m_sync(container.read(syncControllerProvider)) {
    setObjectName(QStringLiteral("syncScreen"));
    // Stays for the life of the page. Only its content is swapped on a rebuild, so the title and
    // the page frame are built once.
    m_holder = new QWidget;
    auto* holderLayout = new QVBoxLayout(m_holder);
    holderLayout->setContentsMargins(ZSpace::noMargins);
    ZPageSpec spec;
    spec.title = QStringLiteral("Sync devices");
    spec.subtitle = QStringLiteral("One shop, every device");
    spec.scrollable = true;
    spec.entrance = true;
    spec.maxWidth = 720;
    build(m_holder, spec);

    connect(&m_sync, &SyncController::changed, this, &SyncScreen::rebuild);
    connect(&container.read(settingsProvider), &SettingsController::changed, this, &SyncScreen::rebuild);
    connect(&container.read(ownerChecksProvider), &OwnerChecks::changed, this, &SyncScreen::rebuild);
    // A next bill number that is loading or could not be read is kept as nullopt, and the row's
    // subtitle is worked out from that.
    m_nextBillSub = container.watch(this, nextBillNoProvider, [this](const AsyncValue<QString>& v) {
        std::optional<QString> next = v.hasValue() ? std::optional<QString>(v.value()) : std::nullopt;
        // The watch can report the same number again. Rebuilding for it would replace each widget
        // of the view for no visible change.
        if (next == m_nextBill) return;
        m_nextBill = std::move(next);
        // Before the first rebuild there is no content to replace. A value that arrives by then is
        // only stored, and the rebuild() below uses it.
        if (m_content) rebuild();
    });
    rebuild();
    const SyncPhase phase = m_sync.state().phase;
    // Asked for only when sync is set up; the views for the two excluded phases show no device
    // list.
    if (phase != SyncPhase::off && phase != SyncPhase::unavailable) m_sync.refreshDevices();  // silent on failure
}

// False also when a parent hides the page. The flows read it after a wait, so no sheet or toast
// appears for a page the user has left.
bool SyncScreen::shown() const { return isVisible(); }

// ---- Views -----------------------------------------------------------------------------

void SyncScreen::rebuild() {
    // The old view goes away with the widget that holds the focus, so only its object name is
    // carried over to the new one. With the focus on "syncNow", a change from synced to syncing
    // puts it on the new card's "syncNow".
    QString focused;
    // Focus outside the content, such as in the page's header, survives the swap and is left
    // alone.
    if (QWidget* f = focusWidget(); f && m_content && m_content->isAncestorOf(f)) focused = f->objectName();
    const SyncPhase phase = m_sync.state().phase;
    // Only two phases have a view of their own. The others, offline, error and sign-in needed
    // among them, share onView, where the status card tells them apart.
    QWidget* next = phase == SyncPhase::unavailable ? unavailableView()
                    : phase == SyncPhase::off       ? setUpView()
                                                    : onView();
    replaceBlock(m_holder, m_content, next);
    // An unnamed widget leaves the name empty and is skipped. A name the new view lacks, such as
    // "useCloud" once sync is on, finds nothing, and no focus is set.
    if (!focused.isEmpty())
        if (auto* again = next->findChild<QWidget*>(focused)) again->setFocus(Qt::OtherFocusReason);
}

// Takes the place of the whole content, so in this phase the view offers no button that starts a
// flow.
QWidget* SyncScreen::unavailableView() {
    auto* banner = new ZBanner(
        QStringLiteral("This build was made without a Google client ID, so Google Drive cannot be used."),
        ZTone::warning, QStringLiteral("Not available in this build"));
    banner->setObjectName(QStringLiteral("syncUnavailable"));
    return banner;
}

// Both ways of meeting are always drawn, but only the cloud card has a button. Its flow lives in
// doSetUpCloud.
QWidget* SyncScreen::setUpView() {
    QWidget* view = screenColumn(16);
    view->setObjectName(QStringLiteral("syncSetUp"));

    auto* intro = new ZCard(ZCardTone::plain, 18);
    intro->setObjectName(QStringLiteral("syncIntro"));
    intro->body()->setSpacing(ZSpace::m);
    auto* head = new QHBoxLayout;
    head->setSpacing(ZSpace::ml);
    head->addWidget(new ZIconTile(ZIcon("devices"), ZTone::brand, 48));
    auto* heading = new ZText(QStringLiteral("Use all your devices as one shop"), ZTextKind::h3);
    head->addWidget(heading, 1, Qt::AlignVCenter);
    intro->body()->addLayout(head);
    const QList<QPair<ZIcon, QString>> points = {
        {ZIcon("inventory_2"), QStringLiteral("Same products, prices and photos on every device")},
        {ZIcon("trending_down"), QStringLiteral("Stock goes down everywhere when any counter sells")},
        {ZIcon("account_balance_wallet"), QStringLiteral("Khata dues and payments from any device")},
        {ZIcon("bar_chart"), QStringLiteral("Reports include every counter's bills")},
        {ZIcon("sell"), QStringLiteral("Each device numbers its own bills, so numbers never repeat")},
        {ZIcon("wifi_off"), QStringLiteral("Billing never needs internet — devices catch up when online")},
    };
    for (const auto& [icon, text] : points) intro->body()->addWidget(iconPoint(icon, text));
    view->layout()->addWidget(intro);

    view->layout()->addWidget(new ZSectionHeader(QStringLiteral("Choose how your devices meet")));

    ZButton* useCloud = fullButton(QStringLiteral("useCloud"), QStringLiteral("Use zarvel Cloud"), ZButtonVariant::primary,
                                   ZButtonSize::lg, ZIcon("cloud"));
    // The button stays clickable while a set-up runs; the m_flow test in doSetUpCloud makes a
    // second click do nothing.
    connect(useCloud, &ZControl::clicked, this, [this] { setUpCloud(); });
    ZCard* cloudCard = choiceCard(
        QStringLiteral("cloudChoice"), ZIcon("cloud_sync"), ZTone::brand, kCloudName, QStringLiteral("Not set up"),
        ZTone::neutral,
        {QStringLiteral("No Google account needed — a code comes on WhatsApp to the shop's number."),
         QStringLiteral("A computer joining a shop needs only its Shop ID and that code."),
         QStringLiteral("A backup every day; the newest 30 kept."),
         QStringLiteral("The owner can join from their own device, anywhere.")},
        useCloud);
    // The pill says what is so: this computer holds a cloud sign-in, or nothing is set up yet.
    if (auto* pill = cloudCard->findChild<ZPill*>())
        whenResult(pill, m_container.read(cloudServiceProvider).joined(), [pill](bool joined) {
            // The answer comes later than the card, which therefore starts as "Not set up" and
            // changes only on a yes. The pill is passed as the context because it belongs to this
            // one view: a rebuild makes a new pill and asks again.
            if (!joined) return;
            pill->setText(QStringLiteral("Signed in"));
            pill->setTone(ZTone::success);
        });
    view->layout()->addWidget(cloudCard);

    // This build carries no Google client ID: Drive is shown, not offered.
    auto* unavailable = new ZText(QStringLiteral("Not available in this build."), ZTextKind::caption);
    // Put where the other card has its button, so the Drive card has nothing to click.
    unavailable->setObjectName(QStringLiteral("driveUnavailable"));
    view->layout()->addWidget(choiceCard(
        QStringLiteral("driveChoice"), ZIcon("add_to_drive"), ZTone::accent, QStringLiteral("Google Drive"),
        QStringLiteral("Free"), ZTone::neutral,
        {QStringLiteral("Make one Google account for the shop (like yourshop.billing@gmail.com)."),
         QStringLiteral("Sign in with it here, on every device in your shop."),
         QStringLiteral("Everything syncs through that account's Google Drive. It stays yours; nobody else sees it.")},
        unavailable));
    return view;
}

// The column has no spacing of its own. The gaps are added by hand: 12 before each warning, which
// keeps them close to the status card, and 20 between the groups.
QWidget* SyncScreen::onView() {
    QWidget* view = screenColumn(0);
    view->setObjectName(QStringLiteral("syncOn"));
    view->layout()->addWidget(statusCard());
    const SyncStatus& s = m_sync.state();
    const QStringList waits = s.setAsideMessages();
    // The messages and the entries of setAside are matched by index. The loop ends with the
    // shorter list, so three messages for two entries give two banners and no read past the end.
    for (qsizetype i = 0; i < waits.size() && i < s.setAside.size(); ++i) {
        auto* banner = new ZBanner(waits[i], ZTone::warning);
        // The device id in the name keeps several banners apart, which also lets the focus return
        // to the right one after a rebuild.
        banner->setObjectName(QStringLiteral("setAside-") + s.setAside[i].device);
        banner->setAction(QStringLiteral("Drop the file"));
        // The device id is copied into the handler. The status it comes from can change before the
        // click, so an index or a reference could then mean another file.
        connect(banner, &ZBanner::actionTriggered, this, [this, device = s.setAside[i].device] { dropFile(device); });
        view->layout()->addWidget(screenGap(12));
        view->layout()->addWidget(banner);
    }
    view->layout()->addWidget(screenGap(20));
    view->layout()->addWidget(thisComputerGroup());
    view->layout()->addWidget(screenGap(20));
    view->layout()->addWidget(devicesGroup());
    view->layout()->addWidget(screenGap(20));
    ZButton* stop = fullButton(QStringLiteral("stopSync"), QStringLiteral("Stop sync on this computer"),
                               ZButtonVariant::outline, ZButtonSize::md, ZIcon("sync_disabled"));
    connect(stop, &ZControl::clicked, this, [this] { leave(); });
    view->layout()->addWidget(stop);
    return view;
}

// The look is chosen first and the widgets are built from it after, so a new phase needs only a
// case in the switch.
QWidget* SyncScreen::statusCard() {
    const SyncStatus& s = m_sync.state();
    struct Look {
        ZIcon icon;
        ZTone tone;
        QString title;
    };
    // The "ago" text is worked out once, from this moment. It does not tick by itself and moves on
    // when the next rebuild draws the card again.
    const QDateTime now = m_container.read(appTimersProvider).now();
    // Also the look for a phase that has no case below, so the card is never without an icon and a
    // title.
    Look look{ZIcon("sync"), ZTone::brand, QStringLiteral("Syncing…")};
    switch (s.phase) {
        case SyncPhase::synced:
            // A good run, but another device's work waits here: said in the tone too.
            look = {s.setAside.isEmpty() ? ZIcon("cloud_done") : ZIcon("sync_problem"),
                    s.setAside.isEmpty() ? ZTone::success : ZTone::warning,
                    QStringLiteral("Synced ") + SyncTexts::ago(s.lastOk, now)};
            break;
        case SyncPhase::offline: look = {ZIcon("cloud_off"), ZTone::warning, QStringLiteral("Offline")}; break;
        case SyncPhase::signIn: look = {ZIcon("account_circle"), ZTone::warning, QStringLiteral("Sign in needed")}; break;
        case SyncPhase::error: look = {ZIcon("error_outline"), ZTone::danger, QStringLiteral("Sync problem")}; break;
        default: break;
    }
    auto* card = new ZCard(ZCardTone::plain, 16);
    card->setObjectName(QStringLiteral("syncStatusCard"));
    card->body()->setSpacing(ZSpace::ml);
    auto* row = new QHBoxLayout;
    row->setSpacing(ZSpace::m);
    auto* tile = new ZIconTile(look.icon, look.tone, 44);
    tile->setObjectName(QStringLiteral("syncStatusIcon"));
    row->addWidget(tile, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(ZSpace::xxxs);
    auto* title = new ZText(look.title, ZTextKind::bodyStrong);
    title->setObjectName(QStringLiteral("syncStatusTitle"));
    auto* caption = new ZText(SyncTexts::statusCaption(s), ZTextKind::caption);
    caption->setObjectName(QStringLiteral("syncStatusCaption"));
    texts->addWidget(title);
    texts->addWidget(caption);
    row->addLayout(texts, 1);
    card->body()->addLayout(row);

    // Without the cloud, a needed sign-in still shows in the title, but the button stays "Sync
    // now", since the sign-in that doSyncNow starts is the cloud's.
    const bool signIn = s.viaCloud() && s.phase == SyncPhase::signIn;
    ZButton* button = fullButton(QStringLiteral("syncNow"),
                                 signIn ? QStringLiteral("Sign in to zarvel Cloud") : QStringLiteral("Sync now"),
                                 ZButtonVariant::tonal, ZButtonSize::md, signIn ? ZIcon("login") : ZIcon("sync"));
    // While a run is going the button only shows its progress and has no handler. When the phase
    // changes, the rebuild makes a new button that has one.
    if (s.phase == SyncPhase::syncing)
        button->setLoading(true);
    else
        connect(button, &ZControl::clicked, this, [this] { syncNow(); });
    card->body()->addWidget(button);
    // The account is optional, so it is tested before it is read. Over the cloud no account line
    // is shown.
    if (!s.viaCloud() && s.account) {
        auto* account = new ZText(QStringLiteral("Google account: ") + *s.account, ZTextKind::caption);
        account->setAlignment(Qt::AlignHCenter);
        card->body()->addWidget(account);
    }
    return card;
}

// Reads the status and the settings afresh on each call, so a new name or bill prefix shows with
// the rebuild that the change sets off.
QWidget* SyncScreen::thisComputerGroup() {
    const SyncStatus& s = m_sync.state();
    const AppSettings& settings = m_container.read(settingsProvider).state();
    QList<QWidget*> rows;
    auto* name = new ZListRow(s.label.isEmpty() ? QStringLiteral("This computer") : s.label,
                              QStringLiteral("Click to rename"));
    name->setObjectName(QStringLiteral("renameComputer"));
    name->setIcon(ZIcon("computer"), ZTone::brand);
    name->setTappable(true);
    name->setChevron(true);
    connect(name, &ZControl::clicked, this, [this] { rename(); });
    rows << name;
    // For information only: unlike the name row above it, this one is not made tappable and has no
    // handler. The number is whatever the watch in the constructor stored last.
    auto* bills = new ZListRow(QStringLiteral("Bill numbers from this computer"),
                               SyncTexts::nextBillSubtitle(m_nextBill, settings.invoicePrefix, s.series));
    bills->setObjectName(QStringLiteral("billNumbers"));
    bills->setIcon(ZIcon("sell"), ZTone::accent);
    rows << bills;
    if (s.viaCloud()) {
        auto* cloud = new ZListRow(kCloudName, QStringLiteral("Daily backups in More → Backup & restore"));
        cloud->setObjectName(QStringLiteral("cloudRow"));
        cloud->setIcon(ZIcon("cloud"), ZTone::brand);
        rows << cloud;
    }
    return new ZListGroup(rows, QStringLiteral("This computer"));
}

// The lock is handed in so that the rows and the group's footer go by the same reading of it.
QWidget* SyncScreen::deviceRow(const SyncDevice& device, bool lock) {
    const SyncStatus& s = m_sync.state();
    const AppSettings& settings = m_container.read(settingsProvider).state();
    const bool staff = isStaff(settings, device.id);
    // An empty id never counts as this computer. Without that test, a device with no id would
    // match a status that has no id yet.
    const bool self = !device.id.isEmpty() && device.id == s.device;
    auto* row = new ZListRow(device.label, SyncTexts::deviceSubtitle(device, settings.invoicePrefix,
                                                                     m_container.read(appTimersProvider).now()));
    row->setObjectName(QStringLiteral("device-") + device.id);
    // The icon tells the role and the tone tells first whether it is this computer. A staff device
    // that is this computer gets the badge in the success tone; another staff device gets the
    // badge in the warning tone.
    row->setIcon(staff ? ZIcon("badge") : ZIcon("computer"),
                 self ? ZTone::success : staff ? ZTone::warning : ZTone::neutral);
    if (staff || self) {
        auto* pills = new QWidget;
        auto* line = new QHBoxLayout(pills);
        line->setContentsMargins(ZSpace::noMargins);
        line->setSpacing(ZSpace::xxs);
        if (staff) line->addWidget(new ZPill(QStringLiteral("Staff"), ZTone::warning));
        if (self) line->addWidget(new ZPill(QStringLiteral("This computer"), ZTone::success));
        // Comes after the pills are in, because the size hint is taken once. A pill added later
        // would not widen the box.
        pills->setFixedSize(pills->sizeHint());
        row->setTrailing(pills);
    }
    // Roles matter only while the owner lock is on. With it off the row shows the device and does
    // not react to a click.
    row->setTappable(lock);
    if (lock) connect(row, &ZControl::clicked, this, [this, id = device.id] { role(id); });
    return row;
}

QWidget* SyncScreen::devicesGroup() {
    const SyncStatus& s = m_sync.state();
    const bool lock = m_container.read(ownerChecksProvider).lockOn();
    QList<QWidget*> rows;
    for (const SyncDevice& d : s.devices) rows << deviceRow(d, lock);
    // An empty list is drawn as still loading, so the group is never blank. The placeholder goes
    // with the first rebuild that finds a device.
    if (rows.isEmpty()) {
        auto* loading = new ZListRow(QStringLiteral("Loading…"));
        loading->setObjectName(QStringLiteral("devicesLoading"));
        loading->setIcon(ZIcon("devices"), ZTone::brand);
        rows << loading;
    }
    auto* group = new ZListGroup(rows, QStringLiteral("Devices in your shop"),
                                 SyncTexts::devicesFooter(s.viaCloud(), s.account, lock));
    group->setObjectName(QStringLiteral("devicesGroup"));
    return group;
}

// ---- Set-up ----------------------------------------------------------------------------

QFuture<void> SyncScreen::setUpCloud() { return doSetUpCloud(); }

// Tells whether this computer has data of its own: the first number is the products, the second
// the bills. startPath and joinPath both branch on it.
QFuture<QPair<qint64, qint64>> SyncScreen::localCounts(AppDatabase& db) {
    return db.run([](Executor& ex) {
        // One statement reads both counts, so they describe the same moment. Products that are not
        // active are left out, while sales are counted without a filter: 12 active products, 3
        // inactive ones and 40 sales give (12, 40).
        const std::optional<Row> r = ex.queryFirst(QStringLiteral(
            "SELECT (SELECT COUNT(*) FROM products WHERE is_active = 1) AS p, (SELECT COUNT(*) FROM sales) AS b"));
        if (!r) return QPair<qint64, qint64>(0, 0);
        return QPair<qint64, qint64>(r->value("p").toInt(), r->value("b").toInt());
    });
}

// Runs the whole set-up: sign in if needed, connect, then hand over to afterConnect. It ends
// quietly when the user gives up on a step.
CoFuture<void> SyncScreen::doSetUpCloud() {
    // The test and the set have no wait between them, so two quick clicks cannot both get through.
    if (*m_flow) co_return;
    *m_flow = true;
    // Made only after the test above. Built before it, the scope of a refused second click would
    // clear the flag while the first flow still needs it.
    const FlowScope flow{m_flow};

    // An unreadable token store reads as signed out: the sign-in stores a new token.
    const QFuture<bool> asked = recoverHere(m_container.read(cloudServiceProvider).joined(), [] { return false; });
    const bool signedIn = co_await asked;
    // A computer that already holds a sign-in goes straight to connecting, without another code on
    // WhatsApp.
    if (!signedIn) {
        const QFuture<bool> joined = joinCloud(this, m_container);
        const bool ok = co_await joined;
        // joinCloud shows its own errors, so a false needs no message here.
        if (!ok || !shown()) co_return;
    }
    const QFuture<SyncRemoteInfo> opened = ZFeedback::withBlocking<SyncRemoteInfo>(
        this, QStringLiteral("Opening zarvel Cloud…"), [this] { return m_sync.connectCloud(); });
    // Waits only for the end. The error is then read from `opened`, so it can be sorted below
    // instead of leaving the coroutine as an exception.
    const QFuture<void> openedSettled = settledOf(opened);
    co_await openedSettled;
    // Has to come before failed(): the service's own sentence is shown as it is, while failed()
    // would put "Could not open zarvel Cloud: " in front of it.
    if (const std::optional<QString> refused = ZFailure::sentenceOf<CloudException>(errorOf(opened))) {
        if (shown()) ZFeedback::error(this, *refused);
        co_return;
    }
    if (failed(errorOf(opened), QStringLiteral("Could not open zarvel Cloud: ")) || !shown()) co_return;
    // Awaited here, not left to run by itself, so the flag stays set until the start or join path
    // has ended, sheets and upload included.
    const QFuture<void> way = afterConnect(opened.result());
    co_await way;
}

// Takes `info` by value: the caller passes a temporary that is gone by the time this coroutine
// resumes after a wait.
CoFuture<void> SyncScreen::afterConnect(SyncRemoteInfo info) {
    // Decides by two facts. Others active without a snapshot means there is nothing to download
    // yet, so the user is only told to wait. Others active with a snapshot joins. No others active
    // starts the shop from this computer, whatever hasSnapshot says.
    if (info.othersActive && !info.hasSnapshot) {
        QStringList labels;
        for (const SyncDevice& d : info.devices) labels << d.label;
        const QFuture<void> read =
            notice(QStringLiteral("Your other device is still uploading"), SyncTexts::stillUploading(labels));
        co_await read;
    } else if (info.othersActive) {
        const QFuture<void> joined = joinPath(info);
        co_await joined;
    } else {
        const QFuture<void> started = startPath();
        co_await started;
    }
}

// For the first device of a shop: its data becomes the shop's, which is why an empty computer gets
// an extra question before the name is asked.
CoFuture<void> SyncScreen::startPath() {
    const QFuture<QPair<qint64, qint64>> counted = localCounts(m_container.database());
    const QPair<qint64, qint64> counts = co_await counted;
    if (!shown()) co_return;
    // Only a computer with neither products nor bills is asked. With 5 products and no bills, for
    // instance, the start sheet opens at once.
    if (counts.first == 0 && counts.second == 0) {
        ZConfirmOptions options;
        options.cancelLabel = QStringLiteral("I will start on the other device");
        options.icon = ZIcon("devices");
        const QFuture<bool> asked = ZFeedback::confirm(
            this, QStringLiteral("No shop data in zarvel Cloud yet"),
            QStringLiteral("This computer has no products or bills. If your products are on another device, open More → "
                           "Sync devices on that device first and click Start sync. Then come back here and this "
                           "computer joins with all of it."),
            QStringLiteral("Start with an empty shop"), options);
        const bool empty = co_await asked;
        if (!empty || !shown()) co_return;
    }
    ZSheetOptions sheet;
    sheet.subtitle = kCloudName;
    sheet.scrollable = true;
    const QFuture<std::optional<QString>> named =
        ZFeedback::sheet<QString>(this, startForm(), QStringLiteral("Start sync on this computer"), sheet);
    const std::optional<QString> name = co_await named;
    // No value means the sheet was dismissed, and nothing has been uploaded by then. A blank name
    // does not end up here, as the form has already turned it into "Counter 1".
    if (!name || !shown()) co_return;
    const QFuture<void> started = ZFeedback::withBlocking<void>(
        this, QStringLiteral("Uploading your shop…"), [this, label = *name] { return m_sync.startAsFirst(label); });
    const QFuture<void> startedSettled = settledOf(started);
    co_await startedSettled;
    // The error goes through failed() so that the flow ends here even when the page is hidden and
    // no toast can be shown.
    if (failed(errorOf(started), QStringLiteral("Could not start sync: "))) co_return;
    // Sync has started by now whether or not the page is still visible; leaving the page only
    // loses the message.
    if (shown()) ZFeedback::success(this, QStringLiteral("Sync is on. On your other devices: More → Sync devices → zarvel Cloud."));
}

// Counts the local data twice: before the sheet, to know whether to ask what becomes of it, and
// after the join, to tell the user what the computer now holds.
CoFuture<void> SyncScreen::joinPath(SyncRemoteInfo info) {
    const QFuture<QPair<qint64, qint64>> counted = localCounts(m_container.database());
    const QPair<qint64, qint64> counts = co_await counted;
    if (!shown()) co_return;
    ZSheetOptions sheet;
    sheet.subtitle = SyncTexts::alreadySyncing(info.devices.size());
    sheet.scrollable = true;
    const QFuture<std::optional<JoinChoice>> chosen = ZFeedback::sheet<JoinChoice>(
        this, joinForm(info, counts.first, counts.second), QStringLiteral("Join your shop"), sheet);
    const std::optional<JoinChoice> choice = co_await chosen;
    // The last point at which nothing has changed on this computer. A dismissed sheet ends the
    // flow here.
    if (!choice || !shown()) co_return;
    // The controller keeps the "before-sync" safety copy first when this computer has data.
    const QFuture<void> joined = ZFeedback::withBlocking<void>(
        this,
        choice->keepLocal ? QStringLiteral("Merging this computer into the shop…") : QStringLiteral("Downloading your shop…"),
        [this, c = *choice] { return m_sync.join(c.label, c.keepLocal); });
    // As in set-up, the outcome is read from the future itself once it has ended, so a failed join
    // gets its toast and no recount.
    const QFuture<void> joinedSettled = settledOf(joined);
    co_await joinedSettled;
    if (failed(errorOf(joined), QStringLiteral("Could not join: "))) co_return;
    const QFuture<QPair<qint64, qint64>> recounted = localCounts(m_container.database());
    const QFuture<void> recountedSettled = settledOf(recounted);
    co_await recountedSettled;
    if (failed(errorOf(recounted), QStringLiteral("Could not join: ")) || !shown()) co_return;
    const QPair<qint64, qint64> after = recounted.result();
    // The totals are what the database holds now, kept local data included. 40 products with 0
    // bills is still a success; only 0 and 0 leads to the notice below.
    if (after.first > 0 || after.second > 0) {
        ZFeedback::success(this, SyncTexts::joinedShop(after.first, after.second));
        co_return;
    }
    const QFuture<void> read = notice(
        QStringLiteral("The shop in zarvel Cloud is empty"),
        QStringLiteral("This computer joined, but no products or bills came with it. If your products are on another "
                       "device, open More → Sync devices on that device, choose zarvel Cloud and choose \"Add this "
                       "computer's data to the shop\". They then arrive here by themselves."));
    co_await read;
}

// A sheet with one text and an OK button. The future completes when the sheet closes, by OK or by
// dismissing it, and the answer is dropped because both mean the text was seen.
QFuture<void> SyncScreen::notice(const QString& title, const QString& text) {
    QWidget* content = sheetColumn(16);
    content->setObjectName(QStringLiteral("syncNotice"));
    content->layout()->addWidget(new ZText(text, ZTextKind::small));
    ZButton* ok = fullButton(QStringLiteral("noticeOk"), QStringLiteral("OK"), ZButtonVariant::primary, ZButtonSize::lg,
                             ZIcon("check"));
    connect(ok, &ZControl::clicked, content, [content] { ZFeedback::closeSheet(content, true); });
    content->layout()->addWidget(ok);
    ZSheetOptions options;
    options.scrollable = true;
    return thenHere(ZFeedback::sheet<bool>(this, content, title, options), [](const std::optional<bool>&) {});
}

// ---- On view actions -------------------------------------------------------------------

QFuture<void> SyncScreen::syncNow() { return doSyncNow(); }

// Serves both labels of the status card's button: in the sign-in phase it signs in first and then
// runs the sync, so one click does both.
CoFuture<void> SyncScreen::doSyncNow() {
    const SyncStatus& s = m_sync.state();
    // The button has no handler while syncing, but the phase can change between the drawing of the
    // button and the click.
    if (s.phase == SyncPhase::syncing) co_return;
    // The status is read only before the first wait. The reference follows the controller's state,
    // so after a sign-in it could already say something else.
    if (s.viaCloud() && s.phase == SyncPhase::signIn) {
        const QFuture<bool> joined = joinCloud(this, m_container);
        const bool ok = co_await joined;
        if (!ok || !shown()) co_return;
    }
    // The outcome shows through the status.
    const QFuture<void> ran = m_sync.run(true);
    // Waited for so that the returned future ends with the run, not at its start. No toast
    // follows.
    co_await ran;
}

QFuture<void> SyncScreen::rename() { return doRename(); }

// The prompt starts with the present name. Nothing is sent for a dismissed prompt or a blank name,
// so the old name stays.
CoFuture<void> SyncScreen::doRename() {
    ZPromptTextOptions options;
    options.label = QStringLiteral("Name");
    options.hint = QStringLiteral("e.g. Counter 2");
    options.initial = m_sync.state().label;
    options.capitalization = ZCapitalization::words;
    const QFuture<std::optional<QString>> asked = zPromptText(this, QStringLiteral("Name this computer"), options);
    const std::optional<QString> name = co_await asked;
    if (!name || name->trimmed().isEmpty() || !shown()) co_return;
    // Trimmed again, because the test above checks a trimmed copy and leaves the value as typed.
    const QFuture<void> renamed = m_sync.rename(name->trimmed());
    const QFuture<void> renamedSettled = settledOf(renamed);
    co_await renamedSettled;
    // Called only for its toast. Nothing follows that a failure would have to stop.
    failed(errorOf(renamed), QStringLiteral("Could not rename: "));
}

QFuture<void> SyncScreen::role(const QString& deviceId) { return doRole(deviceId); }

// Takes the id by value, since it is needed long after the click that passed it. The order is
// fixed: choose the role, get the owner's consent, then save.
CoFuture<void> SyncScreen::doRole(QString deviceId) {
    OwnerChecks& checks = m_container.read(ownerChecksProvider);
    // The rows are tappable only with the lock on, but it can have been turned off since they were
    // drawn.
    if (!checks.lockOn()) co_return;
    // A copy, not a pointer into the status: the device list can be replaced while the sheet is
    // open, and the label is needed again at the end.
    std::optional<SyncDevice> device;
    for (const SyncDevice& d : m_sync.state().devices)
        if (d.id == deviceId) device = d;
    if (!device) co_return;
    const AppSettings& settings = m_container.read(settingsProvider).state();
    // The role before the sheet opens. It marks the present option and later tells a real change
    // from a click on what is already set.
    const bool wasStaff = isStaff(settings, deviceId);

    QWidget* content = sheetColumn(8);
    content->setObjectName(QStringLiteral("syncRoleSheet"));
    auto* owner = new ZSheetOption(QStringLiteral("Owner device"),
                                   QStringLiteral("This device has everything, reports and settings included. Staff "
                                                  "who bill here need the owner PIN for owner things."),
                                   ZIcon("shield"), ZTone::brand);
    owner->setObjectName(QStringLiteral("ownerDevice"));
    owner->setSelected(!wasStaff);
    auto* staff = new ZSheetOption(
        QStringLiteral("Staff device"),
        QStringLiteral("Only what billing needs: New sale, products, bills, customers and the printer. Reports, "
                       "settings, deleting and logging out stay hidden. The owner PIN at \"Who is billing?\" opens "
                       "everything."),
        ZIcon("badge"), ZTone::warning);
    staff->setObjectName(QStringLiteral("staffDevice"));
    staff->setSelected(wasStaff);
    // The sheet's answer means "make it a staff device": false from the owner option, true from
    // the staff option, and no value when it is dismissed.
    connect(owner, &ZControl::clicked, content, [content] { ZFeedback::closeSheet(content, false); });
    connect(staff, &ZControl::clicked, content, [content] { ZFeedback::closeSheet(content, true); });
    content->layout()->addWidget(owner);
    content->layout()->addWidget(staff);
    // A hint, not a barrier: both options still work while the shop has no staff.
    if (settings.staff.isEmpty()) {
        auto* banner = new ZBanner(QStringLiteral("Add your staff first (More → Staff & PINs), so they can sign in on a "
                                                  "staff device."),
                                   ZTone::warning);
        banner->setObjectName(QStringLiteral("addStaffFirst"));
        banner->setIcon(ZIcon("person_add"));
        content->layout()->addWidget(banner);
    }
    ZSheetOptions options;
    options.subtitle = QStringLiteral("Who uses this device?");
    options.scrollable = true;
    const QFuture<std::optional<bool>> chosen = ZFeedback::sheet<bool>(this, content, device->label, options);
    const std::optional<bool> makeStaff = co_await chosen;
    // Picking the present role ends here, before the owner check, so nobody is asked for a PIN
    // when nothing would change.
    if (!makeStaff || *makeStaff == wasStaff || !shown()) co_return;
    const QFuture<bool> allowed = checks.ownerOk(this, QStringLiteral("set up staff devices"));
    const bool ok = co_await allowed;
    if (!ok || !shown()) co_return;
    // The change is made on the settings handed to the function, not on those read before the
    // sheet. Settings changed while the sheet was open are therefore not put back to their old
    // values.
    const QFuture<void> saved =
        m_container.read(settingsProvider).update([id = deviceId, add = *makeStaff](const AppSettings& s) {
            AppSettings next = s;
            if (add)
                next.staffPhones.insert(id);
            else
                next.staffPhones.erase(id);
            return next;
        });
    const QFuture<void> savedSettled = settledOf(saved);
    co_await savedSettled;
    // Passing null when the page is hidden keeps the failure from being shown on it; the flow
    // stops either way.
    if (ZFailure::failed(shown() ? this : nullptr, saved, {})) co_return;
    if (shown())
        ZFeedback::success(this, device->label + (*makeStaff ? QStringLiteral(" is a staff device now")
                                                             : QStringLiteral(" is an owner device now")));
}

QFuture<void> SyncScreen::leave() { return doLeave(); }

// Nothing is touched until the user confirms. After that the flow runs through to the toast, which
// is left out if the page has been closed.
CoFuture<void> SyncScreen::doLeave() {
    ZConfirmOptions options;
    options.destructive = true;
    options.icon = ZIcon("sync_disabled");
    const QFuture<bool> asked = ZFeedback::confirm(
        this, QStringLiteral("Stop sync on this computer?"),
        QStringLiteral("This computer keeps its data and keeps billing on its own. Changes made here will no longer "
                       "reach your other devices."),
        QStringLiteral("Stop sync"), options);
    const bool confirmed = co_await asked;
    if (!confirmed || !shown()) co_return;
    // It leaves whatever the folder says: a failure reads as done.
    const QFuture<void> left = recoverHere(
        ZFeedback::withBlocking<void>(this, QStringLiteral("Stopping sync…"), [this] { return m_sync.leave(); }), [] {});
    co_await left;
    if (shown()) ZFeedback::toast(this, QStringLiteral("Sync is off on this computer"));
}

// Returns true for any error, shown or not, so callers can use it alone to stop. The toast depends
// on the page being visible, the return value does not. The prefix ends in a colon and a space
// because the description follows it directly.
bool SyncScreen::failed(const std::exception_ptr& error, const QString& prefix) {
    if (!error) return false;
    if (shown()) ZFeedback::error(this, SyncTexts::failureText(describeAfter(prefix, error)));
    return true;
}

// Shared by the check and the drop: waits for the step, shows its failure and turns it into
// nullopt, so the caller has one test for "do not go on". The future is taken by value so that it
// stays in this frame during the wait.
CoFuture<std::optional<SyncAsideCheck>> SyncScreen::asideStep(QFuture<SyncAsideCheck> step) {
    const QFuture<void> settled = settledOf(step);
    co_await settled;
    if (ZFailure::failed(shown() ? this : nullptr, step, {})) co_return std::nullopt;
    // Read only once a failure is ruled out, because result() would throw the stored exception
    // again.
    co_return step.result();
}

QFuture<void> SyncScreen::dropFile(const QString& device) { return doDropFile(device); }

// Checks first, asks second, drops last. The id is a copy because the banner it came from can be
// replaced by a rebuild during any of the waits.
CoFuture<void> SyncScreen::doDropFile(QString device) {
    // The file is read again first: one that reads whole now is kept, and the question
    // tells what a drop loses.
    const QFuture<SyncAsideCheck> checking = ZFeedback::withBlocking<SyncAsideCheck>(
        this, QStringLiteral("Reading the sync file…"), [this, device] { return m_sync.checkSetAside(device); });
    const QFuture<std::optional<SyncAsideCheck>> checked = asideStep(checking);
    const std::optional<SyncAsideCheck> found = co_await checked;
    if (!found || !shown()) co_return;
    const QString who = m_sync.state().deviceName(device);
    // Only a file found damaged leads to the question. For any other finding the flow ends with a
    // toast saying what became of the file, or silently when there is no text for it.
    if (found->found != SyncAsideCheck::Found::damaged) {
        if (const QString kept = SyncTexts::fileKept(who, *found); !kept.isEmpty()) ZFeedback::toast(this, kept);
        co_return;
    }
    ZConfirmOptions options;
    options.destructive = true;
    const QFuture<bool> asked = ZFeedback::confirm(this, QStringLiteral("Drop the file from the shop's folder?"),
                                                   SyncTexts::dropQuestion(who, *found), QStringLiteral("Drop the file"),
                                                   options);
    const bool confirmed = co_await asked;
    if (!confirmed || !shown()) co_return;
    // The owner check is handed over as a function, so the controller asks for it at its own point
    // in the drop and gives the reason to show. This is a second barrier after the confirmation
    // above, which anyone at the computer can click.
    const QFuture<SyncAsideCheck> dropping = m_sync.dropSetAside(device, [this](const QString& reason) {
        return m_container.read(ownerChecksProvider).ownerOk(this, reason);
    });
    const QFuture<std::optional<SyncAsideCheck>> dropped = asideStep(dropping);
    const std::optional<SyncAsideCheck> done = co_await dropped;
    if (!done || !shown()) co_return;
    // A drop can end without an error and still not have dropped the file, so the flag decides,
    // not the mere completion. The new finding then supplies the text, not the one from the first
    // check.
    if (done->dropped)
        ZFeedback::success(this, QStringLiteral("The file was dropped"));
    else if (const QString kept = SyncTexts::fileKept(who, *done); !kept.isEmpty())
        ZFeedback::toast(this, kept);
}

// ---- Opening ---------------------------------------------------------------------------

void openSyncScreen(QWidget* from, ProviderContainer& container) {
    // The check comes before the page is made, so a refusal leaves the user where they were.
    // `from` is both the widget the question is asked on and the context for the answer.
    const QFuture<bool> allowed =
        container.read(ownerChecksProvider).ownerOk(from, QStringLiteral("change device sync"));
    // The container is captured by reference and used only when the answer comes, so it has to
    // outlive the question.
    whenResult(from, allowed, [from, &container](bool ok) {
        if (!ok) return;
        // The navigator is looked up after the answer, and without one around `from` no page is
        // made.
        if (ZNavigator* nav = ZNavigator::of(from))
            nav->push(container.read(screenRoutesProvider)
                          .page(container, Route::syncScreen, QStringLiteral("Sync devices")));
    });
}
