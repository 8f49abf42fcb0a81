/*
 * Shows the shop's tools, settings and help as cards, tile grids and grouped rows, built from the
 * settings, the printer settings, the shop status and the owner checks. A change in any of these
 * queues one rebuild, which replaces the whole content, so pointers into it such as m_footer and
 * m_sections are set anew by each build. Taps reach the navigator through open and push, and
 * guarded ones pass through owner first. The busy flag of the update check lives in the page, not
 * in its tile, so it outlasts a rebuild.
 */
#include "screens/more/more_screen.h"

#include "build_info.h"
#include "content/heartbeat_service.h"
#include "data/models/app_settings.h"
#include "data/models/printer_settings.h"
#include "net/external_links.h"
#include "net/review_service.h"
#include "net/shop_id.h"
#include "net/whatsapp_service.h"
#include "providers/core_providers.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "providers/shell_providers.h"
#include "screens/common/route_names.h"
#include "screens/content/content_links.h"
#include "screens/common/owner_checks.h"
#include "screens/common/screen_blocks.h"
#include "screens/common/screen_routes.h"
#include "screens/common/share_providers.h"
#include "screens/help/about_screen.h"
#include "screens/help/help_support_screen.h"
#include "screens/more/more_texts.h"
#include "screens/settings/appearance_screen.h"
#include "settings/settings_controller.h"
#include "theme/z_spacing.h"
#include "ui/components/z_avatar.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_navigator.h"
#include "utils/futures.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

// ---- ToolGrid ----

ToolGrid::ToolGrid(const QList<Tool>& tools, bool compact, QWidget* parent) : ZArrangedBox(parent), m_compact(compact) {
    for (const Tool& t : tools) {
        auto* tile = new ToolTile(t, compact);
        adopt(tile);
        // Keeps the order of `tools`, which is also the order in which MoreScreen::tools() returns
        // the tiles.
        m_tiles.append(tile);
    }
}

// Counts the whole cells that fit, a cell growing with the text scale. If cellWidth were 100, a
// width of 720 at scale 1.5 would give 720 / 150 = 4.8, so 4 fit: 3 columns when compact, 4
// otherwise. At scale 1.0 there would be room for 7: 6 columns when compact, 7 on a desktop and 6
// elsewhere.
int ToolGrid::columnsFor(double width, double textScale, bool desktop, bool compact) {
    // The lower bound of 0.1 keeps a zero or negative scale from dividing by zero or giving a
    // negative count.
    const int fit = int(std::floor(width / (cellWidth * std::max(0.1, textScale))));
    // Nothing between 3 and 6 is used, so the six tiles of "App & help" fill either two whole rows
    // or one.
    if (compact) return fit < 6 ? 3 : 6;
    // Three columns stay even where fewer cells fit; each column's share of the width is then less
    // than a full cell.
    return std::clamp(fit, 3, desktop ? 12 : 6);
}

int ToolGrid::columnsAt(int width) const { return columnsFor(width, m_textScale, ZLayout::desktop(this), m_compact); }

void ToolGrid::setTextScale(double scale) {
    // A grid made by a rebuild starts at its default scale; when that is already the wanted one,
    // this saves a second layout.
    if (scale == m_textScale) return;
    m_textScale = scale;
    // A new scale can change the number of rows and so the height, which the parent layout has to
    // hear of. The tiles are also placed at once, because a scale change alone brings no resize
    // event.
    updateGeometry();
    arrange(width(), true);
}

int ToolGrid::arrange(int width, bool apply) const {
    // The columns are worked out for the width passed in, not for the widget's present one, so a
    // question about another width gets a matching answer.
    return rows(shown(), columnsAt(width), width, 4, 8, apply);
}

// ---- MoreScreen ----

namespace {

ZPill* morePill(const MoreTexts::Pill& pill, bool dot = false) {
    auto* w = new ZPill(pill.text, pill.tone);
    w->setDot(dot);
    return w;
}

ZListRow* moreRow(const QString& title, const QString& subtitle, ZIcon icon, ZTone tone, std::function<void()> action) {
    auto* row = new ZListRow(title, subtitle);
    row->setIcon(icon, tone);
    // An empty action makes a row that only informs: no tap and no chevron. Otherwise the row is
    // the context of its own connection, so the handler goes away with the row when a rebuild
    // replaces it.
    if (action) {
        row->setTappable(true);
        row->setChevron(true);
        QObject::connect(row, &ZControl::clicked, row, std::move(action));
    } else {
        row->setTappable(false);
    }
    return row;
}

}  // namespace

MoreScreen::MoreScreen(ProviderContainer& container, QWidget* parent)
    : ZPage(Deferred{}, parent), m_container(container), m_checks(container.read(ownerChecksProvider)) {
    // The holder is the lasting body of the page; rebuild swaps only the content inside it, so
    // build() is called once.
    m_holder = new QWidget;
    auto* column = new QVBoxLayout(m_holder);
    column->setContentsMargins(ZSpace::noMargins);
    ZPageSpec spec;
    spec.scrollable = true;
    spec.maxWidth = 720;
    spec.roomBelow = true;
    spec.entrance = true;
    build(m_holder, spec);
    // Called directly and not through the queue, so the lookups find rows and tiles as soon as the
    // constructor returns.
    rebuild();

    // These four sources share one queued slot, so several changes in the same turn of the event
    // loop cost a single rebuild.
    connect(&container.read(settingsProvider), &SettingsController::changed, this, &MoreScreen::scheduleRebuild);
    connect(&container.read(printerSettingsProvider), &PrinterSettingsController::changed, this,
            &MoreScreen::scheduleRebuild);
    connect(&container.read(shopStatusProvider), &ShopStatus::changed, this, &MoreScreen::scheduleRebuild);
    connect(&m_checks, &OwnerChecks::changed, this, &MoreScreen::scheduleRebuild);

    // The package info can arrive after the first build. The version is stored for later rebuilds,
    // and the footer already on screen gets its text in place.
    whenResult(this, container.read(packageInfoProvider), [this](const PackageInfo& info) {
        m_version = MoreTexts::versionText(info);
        if (m_footer) m_footer->setText(footerText());
    });
}

void MoreScreen::setTextScale(double scale) {
    // Stored as well as passed on, because the grids of the next rebuild do not exist yet and get
    // the scale from here.
    m_textScale = scale;
    for (ToolGrid* grid : findChildren<ToolGrid*>()) grid->setTextScale(scale);
}

QList<ToolTile*> MoreScreen::tools() const {
    QList<ToolTile*> out;
    if (!m_content) return out;
    // Takes only the grid named "tools". The "App & help" grid is named "appTools" and stays out,
    // whereas tool() below searches the tiles of both.
    for (ToolGrid* grid : m_content->findChildren<ToolGrid*>(QStringLiteral("tools"))) out += grid->tiles();
    return out;
}

ToolTile* MoreScreen::tool(const QString& label) const {
    if (!m_content) return nullptr;
    // The label is compared whole, and the first match wins. Each rebuild makes new tiles, so a
    // caller should look a tile up again and not keep the pointer.
    for (ToolTile* t : m_content->findChildren<ToolTile*>())
        if (t->label() == label) return t;
    return nullptr;
}

ZListRow* MoreScreen::row(const QString& title) const {
    if (!m_content) return nullptr;
    for (ZListRow* r : m_content->findChildren<ZListRow*>())
        if (r->spec().title == title) return r;
    return nullptr;
}

QStringList MoreScreen::sectionTitles() const {
    QStringList out;
    if (!m_sections) return out;
    // Looks at direct children only, so nothing nested inside a section is counted. The "Tools"
    // group is not listed either, as it sits in the content column and not in m_sections. A banner
    // is reported by its object name, which accountGroup sets to the banner's title.
    for (QWidget* child : m_sections->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (auto* group = qobject_cast<ZListGroup*>(child)) out << group->title();
        if (auto* banner = qobject_cast<ZBanner*>(child)) out << banner->objectName();
    }
    return out;
}

QString MoreScreen::billerCaption() const { return m_billerCaption; }

QString MoreScreen::footerText() const {
    // The tenant id is read from the settings at each call, so a footer refreshed by the package
    // info also shows the current one.
    return MoreTexts::footer(m_version, m_container.read(settingsProvider).state().profile.tenantId);
}

void MoreScreen::scheduleRebuild() {
    // If three signals arrive in one handler, the first sets the flag and starts the timer, the
    // other two return here, and one rebuild follows.
    if (m_rebuildQueued) return;
    m_rebuildQueued = true;
    // The zero timer runs the rebuild from the event loop, after the current handler has returned.
    // A change is often caused by a click inside the content, and rebuilding at once would replace
    // the very row whose signal is still being handled.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so a change signalled while the content is being built
        // queues another pass and is not lost.
        m_rebuildQueued = false;
        rebuild();
    });
}

void MoreScreen::rebuild() {
    replaceBlock(m_holder, m_content, buildContent());
    // The grids just built know nothing of an earlier setTextScale, so the stored scale is applied
    // to them again.
    setTextScale(m_textScale);
}

QWidget* MoreScreen::buildContent() {
    const AppSettings& settings = m_container.read(settingsProvider).state();
    const ShopStatus& status = m_container.read(shopStatusProvider);
    // Read once and passed down, so all cards and groups of one build agree on whether this is a
    // staff device.
    const bool staff = m_checks.staffOnly();

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::l);
    column->addWidget(new ZPageHeader(QStringLiteral("More"), {}, QStringLiteral("Your shop's tools, settings and help"),
                                      nullptr, QMargins(ZSpace::none, ZSpace::s, ZSpace::none, ZSpace::xxs)));
    // Called even when no card will come of it, since it also resets the caption that
    // billerCaption() returns.
    if (QWidget* biller = billerCard()) column->addWidget(biller);
    m_shopCard = shopCardFor(settings.profile, staff);
    column->addWidget(m_shopCard);
    column->addWidget(toolsGroup(status, staff));

    // A staff device gets no bill settings, a setup group with just the printer, the help group
    // and a note in place of the account group.
    QList<QWidget*> sections;
    if (!staff) sections << billSettingsGroup(settings);
    sections << shopSetupGroup(settings, m_container.read(printerSettingsProvider).state(), status, staff);
    sections << appHelpGroup() << accountGroup(staff);
    m_sections = new ZSections(sections, 420, 20);
    column->addWidget(m_sections);

    // Each build points m_footer at its own label, which the package info callback then updates.
    m_footer = new ZText(footerText(), ZTextKind::caption);
    m_footer->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_footer);
    return content;
}

// Who is billing, with "Switch"; none without the lock or a biller.
QWidget* MoreScreen::billerCard() {
    // Cleared before the early return, so the caption of an earlier biller does not remain once
    // the card is gone.
    m_billerCaption.clear();
    const std::optional<BillingUser> biller = m_checks.biller();
    if (!m_checks.lockOn() || !biller) return nullptr;
    m_billerCaption = biller->isOwner() ? QStringLiteral("Billing now · owner") : QStringLiteral("Billing now");
    auto* card = new ZCard(ZCardTone::plain, 14);
    auto* line = new QHBoxLayout;
    line->setSpacing(ZSpace::m);
    line->addWidget(new ZAvatar(biller->name, 40));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(ZSpace::none);
    texts->addWidget(new ZText(m_billerCaption, ZTextKind::caption));
    texts->addWidget(new ZText(biller->name, ZTextKind::bodyStrong));
    // The stretch gives the texts the spare width and keeps the button at the far end of the line.
    line->addLayout(texts, 1);
    auto* sw = new ZButton(QStringLiteral("Switch"), ZButtonVariant::tonal, ZButtonSize::sm);
    sw->setObjectName(QStringLiteral("switchUser"));
    connect(sw, &ZControl::clicked, this, [this] { m_checks.switchUser(this); });
    line->addWidget(sw);
    card->body()->addLayout(line);
    return card;
}

// The shop's card: its name, owner, phone and Shop ID; opens Shop details for the owner.
ZControl* MoreScreen::shopCardFor(const BusinessProfile& profile, bool staff) {
    auto* card = new ZCard(ZCardTone::plain, 16);
    card->setObjectName(QStringLiteral("shopCard"));
    auto* line = new QHBoxLayout;
    line->setSpacing(ZSpace::ml);
    auto* avatar = new ZAvatar(profile.businessName, 52);
    avatar->setSquare(true);
    // A blank name leaves the avatar no letters to show, so an icon takes their place.
    if (profile.businessName.trimmed().isEmpty()) avatar->setIcon(ZIcon("storefront"));
    line->addWidget(avatar);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(ZSpace::xxxs);
    const QString name = profile.businessName.trimmed();
    texts->addWidget(new ZText(name.isEmpty() ? QStringLiteral("Set up your shop") : name, ZTextKind::h3));
    // With an owner name the line reads name, dot, mobile; without one it is the mobile alone.
    // When both are missing it stays empty and no label is added, which avoids a blank line in the
    // card.
    QString who = profile.ownerName.trimmed().isEmpty() ? QString() : profile.ownerName.trimmed() + QStringLiteral(" · ");
    who += profile.mobile;
    if (!who.isEmpty()) texts->addWidget(new ZText(who, ZTextKind::bodyMuted));
    if (!profile.tenantId.isEmpty()) {
        auto* pills = new QHBoxLayout;
        pills->addWidget(new ZPill(profile.tenantId, ZTone::neutral));
        // The stretch takes the rest of the line, so the pill keeps its own width.
        pills->addStretch(1);
        texts->addLayout(pills);
    }
    line->addLayout(texts, 1);
    if (!staff) line->addWidget(new ZIconView(ZIcon("chevron_right"), 22, &ZColors::textFaint));
    card->body()->addLayout(line);
    // For staff the card is plain information: the chevron above, the tap and the handler below
    // all depend on the same flag and have to change together.
    card->setTappable(!staff);
    if (!staff) {
        connect(card, &ZControl::clicked, this, [this] {
            owner(QStringLiteral("change shop details"),
                  [this] { open(Route::businessProfileScreen, QStringLiteral("Shop profile")); });
        });
    }
    return card;
}

// The tool grid; a staff device sees the tools of the counter only.
QWidget* MoreScreen::toolsGroup(const ShopStatus& status, bool staff) {
    // Makes an action and opens nothing itself. The screen and title are copied into it, because
    // the tile keeps the action long after this function has returned.
    auto page = [this](const QString& screen, const char* title) {
        return [this, screen, title = QString::fromUtf8(title)] { open(screen, title); };
    };
    QList<Tool> tools;
    tools << Tool{QStringLiteral("Bills"), ZIcon("receipt_long"), ZTone::brand, page(Route::salesHistoryScreen, "Bills")};
    tools << Tool{QStringLiteral("Customers & khata"), ZIcon("people"), ZTone::warning,
                  page(Route::customersScreen, "Customers & khata")};
    if (!staff) {
        tools << Tool{QStringLiteral("Purchases"), ZIcon("local_shipping"), ZTone::accent, page(Route::purchasesScreen, "Purchases")};
        tools << Tool{QStringLiteral("Expenses & profit"), ZIcon("savings"), ZTone::success,
                      page(Route::expensesScreen, "Expenses & profit")};
        const int orders = status.newOnlineOrders();
        // With no new orders the last field is an empty text; three orders give "3".
        tools << Tool{QStringLiteral("Online orders"), ZIcon("shopping_bag"), ZTone::brand,
                      page(Route::onlineOrdersScreen, "Online orders"), orders >= 1 ? QString::number(orders) : QString()};
        tools << Tool{QStringLiteral("QR menu"), ZIcon("qr_code_2"), ZTone::accent, page(Route::qrMenuScreen, "QR menu")};
        tools << Tool{QStringLiteral("Loyalty & offers"), ZIcon("loyalty"), ZTone::accent,
                      page(Route::loyaltyScreen, "Loyalty & offers")};
        tools << Tool{QStringLiteral("Tables & KOT"), ZIcon("table_restaurant"), ZTone::accent,
                      page(Route::tablesScreen, "Tables & KOT")};
        tools << Tool{QStringLiteral("WhatsApp"), ZIcon("whatsapp"), ZTone::success, page(Route::waScreen, "WhatsApp")};
        tools << Tool{QStringLiteral("Broadcast"), ZIcon("campaign"), ZTone::success, page(Route::broadcastScreen, "Broadcast")};
    }
    // Stands between the two owner blocks so that both kinds of device get it in the same place. A
    // staff device ends up with three tools: Bills, Customers & khata and Expiry dates.
    tools << Tool{QStringLiteral("Expiry dates"), ZIcon("event"), ZTone::danger, page(Route::expiryScreen, "Expiry dates")};
    if (!staff) {
        // Hidden from a staff device and still behind the owner check elsewhere, unlike the tiles
        // made with `page`, which open at once.
        tools << Tool{QStringLiteral("GST reports"), ZIcon("summarize"), ZTone::brand, [this] {
                          owner(QStringLiteral("see reports"),
                                [this] { open(Route::gstReportsScreen, QStringLiteral("GST reports")); });
                      }};
        tools << Tool{QStringLiteral("Import & export"), ZIcon("upload_file"), ZTone::success,
                      page(Route::mastersScreen, "Import & export")};
        // Needs sync to be on and its provider to be "cloud"; with any other provider the tile is
        // left out. It opens a web address, not a page of the app.
        if (status.sync().on && status.sync().provider == QLatin1String("cloud")) {
            tools << Tool{QStringLiteral("Owner dashboard"), ZIcon("insights"), ZTone::brand, [this] {
                              ExternalLinks::openWeb(m_container.read(urlOpenerProvider),
                                                     QString::fromUtf8(BuildInfo::siteUrl) + QStringLiteral("/owner"));
                          }};
        }
    }
    auto* toolGrid = new ToolGrid(tools, false);
    // tools() finds the grid by this name.
    toolGrid->setObjectName(QStringLiteral("tools"));
    return new ZListGroup({toolGrid}, QStringLiteral("Tools"));
}

// "Bill settings": GST, UPI, khata, receipt options and the bill's design.
QWidget* MoreScreen::billSettingsGroup(const AppSettings& settings) {
    const ZTone brand = ZTone::brand;
    // The outer action runs on the tap and the inner one after the owner check has passed, so both
    // carry their own copies of the screen and title.
    auto settingsPage = [this](const QString& screen, const char* title) {
        return [this, screen, title = QString::fromUtf8(title)] {
            owner(QStringLiteral("change settings"), [this, screen, title] { open(screen, title); });
        };
    };
    auto* gst = moreRow(QStringLiteral("GST invoice"), MoreTexts::gstSubtitle(settings), ZIcon("receipt"), brand,
                        settingsPage(Route::gstSettingsScreen, "GST invoice"));
    gst->setTrailing(morePill(MoreTexts::gstPill(settings)));
    auto* upi = moreRow(QStringLiteral("UPI QR on bills"), MoreTexts::upiSubtitle(settings), ZIcon("qr_code"),
                        ZTone::success, settingsPage(Route::upiSettingsScreen, "UPI QR on bills"));
    upi->setTrailing(morePill(MoreTexts::upiPill(settings)));
    auto* khata = new ZToggleRow(QStringLiteral("Customer khata"), MoreTexts::khataSubtitle(settings.khataEnabled));
    khata->setIcon(ZIcon("account_balance_wallet"), ZTone::warning);
    // Set before the signal is connected, so filling in the stored value cannot reach setKhata as
    // if the user had moved the switch.
    khata->setValue(settings.khataEnabled);
    connect(khata, &ZToggleRow::toggled, this, [this, khata](bool value) { setKhata(khata, value); });
    auto* receipt = moreRow(QStringLiteral("Receipt & sale options"),
                            QStringLiteral("Bill prefix, footer, quick sale, round-off"), ZIcon("tune"), brand,
                            settingsPage(Route::receiptSettingsScreen, "Receipt & sale options"));
    auto* design = moreRow(QStringLiteral("Bill design"),
                           QStringLiteral("Ready designs, logo, sizes, what shows on the bill"), ZIcon("palette"),
                           ZTone::accent, settingsPage(Route::billDesignScreen, "Bill design"));
    return new ZListGroup({gst, upi, khata, receipt, design}, QStringLiteral("Bill settings"),
                          QStringLiteral("Everything here is optional. Bills print as plain retail bills until "
                                         "you switch things on."));
}

// "Shop setup": the printer, and for the owner backups, storage, sync, staff and the scale.
QWidget* MoreScreen::shopSetupGroup(const AppSettings& settings, const PrinterSettings& printer, const ShopStatus& status,
                                    bool staff) {
    const ZTone brand = ZTone::brand;
    const bool hasPrinter = printer.hasPrinter();
    // The one row of this group that opens without the owner check, and the only one a staff
    // device gets.
    auto* printerRow = moreRow(QStringLiteral("Printer"), MoreTexts::printerSubtitle(printer), ZIcon("print"),
                               hasPrinter ? ZTone::success : ZTone::brand,
                               [this] { open(Route::printerSettingsScreen, QStringLiteral("Printer")); });
    // A printer state is shown only once a printer is set; until then the row keeps the brand tone
    // and has no pill.
    if (hasPrinter) printerRow->setTrailing(morePill(MoreTexts::printerPill(status.printer()), true));
    QList<QWidget*> rows{printerRow};
    if (!staff) {
        // The reason is read as Latin-1 and the title as UTF-8, so a reason with characters beyond
        // Latin-1 would come out garbled in the owner check.
        auto guarded = [this](const char* reason, const QString& screen, const char* title) {
            return [this, reason = QString::fromLatin1(reason), screen, title = QString::fromUtf8(title)] {
                owner(reason, [this, screen, title] { open(screen, title); });
            };
        };
        rows << moreRow(QStringLiteral("Backup & restore"), MoreTexts::backupSubtitle(settings), ZIcon("backup"), brand,
                        guarded("open backups", Route::backupScreen, "Backup & restore"));
        rows << moreRow(QStringLiteral("Storage & old bills"), QStringLiteral("What takes space · archive past years to a file"),
                        ZIcon("inventory_2"), brand, guarded("archive old bills", Route::storageScreen, "Storage & old bills"));
        auto* sync = moreRow(QStringLiteral("Sync devices"), MoreTexts::syncSubtitle(status.sync()), ZIcon("cloud_sync"),
                             brand, guarded("change device sync", Route::syncScreen, "Sync devices"));
        // syncPill may give nothing, and the row then stays without a pill.
        if (const auto pill = MoreTexts::syncPill(status.sync())) sync->setTrailing(morePill(*pill));
        rows << sync;
        auto* staffRow = moreRow(QStringLiteral("Staff & PINs"), MoreTexts::staffSubtitle(settings), ZIcon("badge"), brand,
                                 guarded("manage staff", Route::staffScreen, "Staff & PINs"));
        if (m_checks.lockOn()) staffRow->setTrailing(morePill({QStringLiteral("On"), ZTone::success}));
        rows << staffRow;
        rows << moreRow(QStringLiteral("Weighing scale"),
                        QStringLiteral("Labels go straight into the bill · ") + settings.scale.summary(),
                        ZIcon("monitor_weight"), brand, guarded("change settings", Route::scaleSettingsScreen, "Weighing scale"));
    }
    // With only the printer row left, the group takes that row's name as its title.
    return new ZListGroup(rows, staff ? QStringLiteral("Printer") : QStringLiteral("Shop setup"));
}

// "App & help": help, appearance, updates, rating, sharing and About.
QWidget* MoreScreen::appHelpGroup() {
    QList<Tool> help;
    // This page, Appearance and About are made here directly and not through the routes; push
    // takes each one over.
    help << Tool{QStringLiteral("Help & contact"), ZIcon("support_agent"), ZTone::brand,
                 [this] { push(new HelpSupportScreen(m_container)); }};
    help << Tool{QStringLiteral("Appearance"), ZIcon("color_lens"), ZTone::accent,
                 [this] { push(new AppearanceScreen(m_container)); }};
    // Passing m_busy makes a tile built during a running check start out busy. Without it, a
    // rebuild would show an idle tile whose taps checkUpdate ignores.
    help << Tool{QStringLiteral("Check for updates"), ZIcon("new_releases"), ZTone::success, [this] { checkUpdate(); },
                 {}, m_busy};
    help << Tool{QStringLiteral("Rate zarvel"), ZIcon("star"), ZTone::warning, [this] {
                     whenResult(this, m_container.read(reviewServiceProvider).openStore(m_container.read(urlOpenerProvider)),
                                [this](bool opened) {
                                    if (!opened)
                                        copyInstead(this, QStringLiteral("The store page did not open. Its address is copied: ") +
                                                              ReviewService::storeAddress(),
                                                    ReviewService::storeAddress());
                                });
                 }};
    help << Tool{QStringLiteral("Share zarvel"), ZIcon("share"), ZTone::success, [this] { shareApp(); }};
    help << Tool{QStringLiteral("About"), ZIcon("info"), ZTone::neutral, [this] { push(new AboutScreen(m_container)); }};
    // `true` asks for the compact grid, with its 3 or 6 columns. The name set below differs from
    // "tools", which keeps these tiles out of tools().
    auto* grid = new ToolGrid(help, true);
    grid->setObjectName(QStringLiteral("appTools"));
    return new ZListGroup({grid}, QStringLiteral("App & help"));
}

// Last: the staff device's note, or the owner's "Account" with the shop reset.
QWidget* MoreScreen::accountGroup(bool staff) {
    if (staff) {
        auto* banner = new ZBanner(QStringLiteral("Reports, settings and the shop's admin are kept for the owner. The owner "
                                                  "signs in here at “Who is billing?” to see everything."),
                                   ZTone::neutral, QStringLiteral("This is a staff device"));
        // The same text as the title above, because sectionTitles() reads a banner's object name.
        banner->setObjectName(QStringLiteral("This is a staff device"));
        return banner;
    } else {
        auto* reset = moreRow(QStringLiteral("Reset shop data"), QStringLiteral("Start fresh: clear the bills, or everything"),
                              ZIcon("restore"), ZTone::danger, [this] {
                                  owner(QStringLiteral("reset the shop"),
                                        [this] { open(Route::resetShopScreen, QStringLiteral("Reset shop data")); });
                              });
        reset->setDanger(true);
        return new ZListGroup({reset}, QStringLiteral("Account"));
    }
}

// Runs the action only after a yes and while the page is still visible; otherwise it is dropped
// without a message from here. The answer can come after the caller has returned, so an action
// must own what it uses and hold no reference to the caller's locals.
void MoreScreen::owner(const QString& reason, std::function<void()> action) {
    whenResult(this, m_checks.ownerOk(this, reason), [this, action = std::move(action)](bool ok) {
        if (ok && isVisible()) action();
    });
}

void MoreScreen::open(const QString& screen, const QString& title) {
    push(m_container.read(screenRoutesProvider).page(m_container, screen, title));
}

// Takes over the page in either case, so callers can pass a new one without first looking for a
// navigator. With none above this screen nobody would own the page, and it is deleted.
void MoreScreen::push(QWidget* page) {
    if (ZNavigator* nav = ZNavigator::of(this)) {
        nav->push(page);
    } else {
        delete page;
    }
}

// `value` is the position the user has just chosen. If khata is stored as off, a tap brings true
// and the row is put back to false; after the save, the settings' change signal rebuilds the row
// as on. A refused check or a failed save leaves it off.
void MoreScreen::setKhata(ZToggleRow* row, bool value) {
    // The switch shows the stored value until the change is allowed and saved.
    row->setValue(!value);
    // The row is not captured: a rebuild may replace it while the owner check is open, and the
    // later steps need only the value.
    owner(QStringLiteral("change settings"), [this, value] {
        // The change is given as a function on the settings, not as a copy taken before the check,
        // so it alters khataEnabled alone in whatever settings update hands it.
        const QFuture<void> saved = m_container.read(settingsProvider).update([value](const AppSettings& s) {
            AppSettings next = s;
            next.khataEnabled = value;
            return next;
        });
        // Runs after a success too; the finished future is passed on with the text that leads the
        // failure message.
        whenDone(this, saved, [this](QFuture<void> done) { ZFailure::failed(this, done, QStringLiteral("Could not save: ")); });
    });
}

void MoreScreen::shareApp() {
    // The name is taken as stored, not trimmed as on the shop card, and can be empty while the
    // shop is not set up.
    const QString name = m_container.read(settingsProvider).state().profile.businessName;
    m_container.read(whatsAppServiceProvider).share(MoreTexts::shareText(name), QStringLiteral("zarvel billing app"));
}

void MoreScreen::checkUpdate() {
    // The flag belongs to the page, so a second tap is ignored even when a rebuild has put a new
    // tile in place.
    if (m_busy) return;
    // The status call goes out under the Shop ID: without one no request is sent.
    if (ShopId::get(m_container.storage()).isEmpty()) {
        ZFeedback::warn(this, QStringLiteral("Updates are checked under the shop's Shop ID, and this shop has none yet. Enter it "
                                             "in Shop details (click the shop's name at the top of More)."));
        return;
    }
    m_busy = true;
    // Setting m_busy changes only tiles built later; the one on screen has to be told separately.
    // The label must match the one in appHelpGroup, or the tile is not found and shows no
    // progress.
    if (ToolTile* tile = tool(QStringLiteral("Check for updates"))) tile->setBusy(true);
    whenResult(this, m_container.read(heartbeatServiceProvider).run(true), [this](const std::optional<HeartbeatResult>& result) {
        // Reset before the result is looked at, so the user can try again after a failed check as
        // well.
        m_busy = false;
        // Looked up a second time, because a rebuild during the request may have replaced the tile
        // and an earlier pointer could dangle.
        if (ToolTile* tile = tool(QStringLiteral("Check for updates"))) tile->setBusy(false);
        if (!result) {
            ZFeedback::warn(this, QStringLiteral("Could not reach the server. Check your internet and try again."));
            return;
        }
        // The reply may have brought newer support contacts.
        m_container.invalidate(supportContactsProvider);
        showUpdate(result->update);
    });
}

// The order of the tests decides the outcome: no update gives a short success message, a mandatory
// one that can be acted on opens the gate, and all the rest get the dialog with "Later". A
// mandatory update for which canAct() is false therefore also lands in the dialog.
void MoreScreen::showUpdate(const UpdateCheckResult& update) {
    if (update.status == UpdateStatus::none) {
        ZFeedback::success(this, QStringLiteral("You are on the latest version"));
        return;
    }
    if (update.status == UpdateStatus::mandatory && update.canAct()) {
        openGate(update);
        return;
    }
    // A missing version and an empty one both lead to the general title, so the text never has a
    // gap where the number belongs.
    const QString title = update.latestVersion && !update.latestVersion->isEmpty()
                              ? QStringLiteral("Version %1 available").arg(*update.latestVersion)
                              : QStringLiteral("A new version is available");
    QString message = update.message.value_or(QString());
    // The notes follow after a blank line. When there is no message the text begins with those two
    // line breaks, and trimmed() below removes them.
    if (!update.releaseNotes.value_or(QString()).isEmpty()) message += QStringLiteral("\n\n") + *update.releaseNotes;
    ZConfirmOptions options;
    options.cancelLabel = QStringLiteral("Later");
    options.icon = ZIcon("new_releases");
    // Copied out because the answer can come after the caller's result is gone; the handler holds
    // this text and not a reference to `update`.
    const QString link = update.downloadUrl.value_or(QString());
    whenResult(this, ZFeedback::confirm(this, title, message.trimmed(), QStringLiteral("Update"), options), [this, link](bool yes) {
        if (yes && !link.isEmpty()) ExternalLinks::openWeb(m_container.read(urlOpenerProvider), link);
    });
}

void MoreScreen::openGate(const UpdateCheckResult& update) { showUpdateGate(this, m_container, update); }
