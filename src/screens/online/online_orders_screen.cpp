/*
 * Shows a shop's online orders and its public page: a card with the page's link and switches, then
 * order cards under an open tab and a done tab. showPage() redraws from the settings and
 * showOrders() from the orders controller, each on that source's changed signal, so actions write
 * to a controller or service and let the redraw follow. Tapping an order opens a sheet built from
 * a copy of it; its buttons call back into the screen to move, bill or send the order to a table.
 * Setting up goes through a form whose edited values pass to publish(), which saves them only
 * after the service has accepted them.
 */
#include "screens/online/online_orders_screen.h"

#include "billing/billing_providers.h"
#include "billing/cart_controller.h"
#include "build_info.h"
#include "net/whatsapp_service.h"
#include "online/online_order_billing.h"
#include "online/online_orders_controller.h"
#include "online/online_providers.h"
#include "online/online_shop_service.h"
#include "online/online_table_order.h"
#include "products/product_providers.h"
#include "products/product_service.h"
#include "providers/core_providers.h"
#include "providers/settings_providers.h"
#include "screens/common/route_names.h"
#include "screens/common/screen_blocks.h"
#include "screens/common/screen_routes.h"
#include "screens/common/share_providers.h"
#include "screens/common/shop_details.h"
#include "screens/online/online_blocks.h"
#include "screens/online/online_links.h"
#include "screens/tables/table_flows.h"
#include "settings/settings_controller.h"
#include "theme/z_spacing.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_state.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "utils/futures.h"
#include "utils/user_error.h"
#include "utils/z_format.h"
#include "whatsapp/wa_outbox.h"
#include "widgets/phone_call.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// Where customers meet the shop's name and phone number.
const QString kOnThePage = QStringLiteral("on the online page");

// The button has no parent yet; the layout or card it is added to takes it over. An empty icon,
// passed as {}, leaves the button with text only.
ZButton* button(const QString& label, ZButtonVariant variant, ZButtonSize size, ZIcon icon, bool expand = true) {
    auto* b = new ZButton(label, variant, size);
    if (!icon.isNull()) b->setIcon(icon);
    b->setExpand(expand);
    return b;
}

// Any mode other than "table" and "delivery" gets the bag, so pickup needs no case of its own.
ZIcon modeIcon(const OnlineOrder& o) {
    if (o.mode == QLatin1String("table")) return ZIcon("table_restaurant");
    if (o.mode == QLatin1String("delivery")) return ZIcon("delivery_dining");
    return ZIcon("shopping_bag");
}

ZTone statusTone(OnlineStatus s) {
    // There is no default case, so a compiler that checks enum switches can point here when a
    // status is added. The return after the switch covers values outside the enum.
    switch (s) {
    case OnlineStatus::newOrder: return ZTone::brand;
    case OnlineStatus::cancelled: return ZTone::danger;
    case OnlineStatus::done: return ZTone::neutral;
    case OnlineStatus::accepted:
    case OnlineStatus::ready: return ZTone::success;
    }
    return ZTone::neutral;
}

QString titleOf(const OnlineOrder& o) { return o.orderNo + QStringLiteral(" · ") + o.customerName; }

}  // namespace

// ---- OnlinePageForm

OnlinePageForm::OnlinePageForm(const OnlinePageSettings& page, QWidget* parent)
    : QWidget(parent), m_page(page), m_pickupOn(page.pickup), m_deliveryOn(page.delivery) {
    // m_page keeps the settings the form was opened with, while m_pickupOn and m_deliveryOn hold
    // the live switch state. The rows only display those two flags.
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(ZSpace::noMargins);
    l->setSpacing(ZSpace::m);
    m_slug = onlineField(QStringLiteral("Page address"), QStringLiteral("my-corner-shop"), page.slug);
    m_slug->setAutofocus(true);
    m_link = new ZText(QString(), ZTextKind::caption);
    m_link->setObjectName(QStringLiteral("pageFormLink"));
    m_tagline = onlineField(QStringLiteral("One line about the shop"), QStringLiteral("Fresh vegetables every morning"), page.tagline);
    m_address = onlineField(QStringLiteral("Address (optional)"), QStringLiteral("Near Bus Stand, Main Road"), page.address);
    m_pickup = new ZToggleRow(QStringLiteral("Pickup"), QStringLiteral("Customers collect from the shop"));
    m_pickup->setIcon(ZIcon("shopping_bag"), ZTone::brand);
    m_delivery = new ZToggleRow(QStringLiteral("Delivery"), QStringLiteral("You take it to them"));
    m_delivery->setIcon(ZIcon("delivery_dining"), ZTone::brand);
    m_note = onlineField(QStringLiteral("About delivery"), QStringLiteral("Free within 3 km"), page.deliveryNote);
    // A minimum of 0 means none and shows as an empty field; edited() turns an empty field back
    // into 0, so opening and publishing unchanged keeps it.
    m_min = onlineField(QStringLiteral("Smallest order (₹, optional)"), QString(),
                  page.minOrder == 0 ? QString() : ZFormat::input(page.minOrder));
    m_min->setNumeric(true);
    m_hideOut = new ZToggleRow(QStringLiteral("Hide what is out of stock"));
    m_hideOut->setIcon(ZIcon("visibility_off"), ZTone::brand);
    m_hideOut->setValue(page.hideOutOfStock);
    m_publish = button(QStringLiteral("Publish"), ZButtonVariant::primary, ZButtonSize::lg, ZIcon("cloud_upload"));
    m_publish->setObjectName(QStringLiteral("pageFormPublish"));

    // The list order is the order on screen. Adding the widgets to the layout also makes the form
    // their parent.
    for (QWidget* w : QList<QWidget*>{m_slug, m_link, m_tagline, m_address, m_pickup, m_delivery, m_note, m_min, m_hideOut,
                                      m_publish})
        l->addWidget(w);

    // The preview follows each change of the address, so the owner sees the link before
    // publishing.
    connect(m_slug, &ZTextField::changed, this, [this] { m_link->setText(linkLine()); });
    connect(m_pickup, &ZToggleRow::toggled, this, [this](bool on) {
        // Off only while delivery is on: one of the two always is.
        m_pickupOn = on || !m_deliveryOn;
        // Redrawn even when the flag did not change: with delivery off, switching pickup off gives
        // false || !false = true, and the row has to be put back to on.
        showSwitches();
    });
    connect(m_delivery, &ZToggleRow::toggled, this, [this](bool on) {
        m_deliveryOn = on;
        // Switching off the last way to order turns the other on: with pickup off and delivery on,
        // switching delivery off leaves pickup on.
        if (!on) m_pickupOn = true;
        showSwitches();
    });
    // The edited settings are the sheet's result. setUp() waits for them and publishes; the form
    // itself saves nothing.
    connect(m_publish, &ZControl::clicked, this, [this] { ZFeedback::closeSheet(this, edited()); });
    // Enter in any of the text fields does the same as the Publish button.
    for (ZTextField* f : {m_slug, m_tagline, m_address, m_note, m_min})
        connect(f, &ZTextField::submitted, this, [this] { ZFeedback::closeSheet(this, edited()); });
    // No change signal has come yet, so the preview and the switches are filled once by hand.
    m_link->setText(linkLine());
    showSwitches();
}

// Brings the rows in line with the two flags. The delivery note is only hidden when delivery is
// off; its text stays in the field and still goes into edited(), so it is there again when
// delivery returns.
void OnlinePageForm::showSwitches() {
    m_pickup->setValue(m_pickupOn);
    m_delivery->setValue(m_deliveryOn);
    m_note->setVisible(m_deliveryOn);
}

// Joins the site's host, without the scheme, with "/s/" and the typed address: "green-store" ends
// in "/s/green-store", and an empty field shows "your-shop" as a sample. It is for display only;
// the value to publish comes from edited().
QString OnlinePageForm::linkLine() const {
    const QString typed = m_slug->text();
    return QUrl(QString::fromUtf8(BuildInfo::siteUrl)).host() + QStringLiteral("/s/") +
           (typed.isEmpty() ? QStringLiteral("your-shop") : typed);
}

OnlinePageSettings OnlinePageForm::edited() const {
    // Starts from the settings the form was given, so what it has no field for, such as whether
    // the page is open for orders, goes through unchanged.
    OnlinePageSettings next = m_page;
    next.slug = m_slug->text().trimmed().toLower();
    next.tagline = m_tagline->text().trimmed();
    next.address = m_address->text().trimmed();
    next.deliveryNote = m_note->text().trimmed();
    next.pickup = m_pickupOn;
    next.delivery = m_deliveryOn;
    next.hideOutOfStock = m_hideOut->value();
    bool ok = false;
    const double min = m_min->text().trimmed().toDouble(&ok);
    next.minOrder = ok && std::isfinite(min) ? min : 0;
    return next;
}

// Finds a field by a short name, which is not always the setting's name: "note" is the delivery
// note and "min" the smallest order. An unknown name gives null, so callers must check.
ZTextField* OnlinePageForm::field(const QString& name) const {
    if (name == QLatin1String("slug")) return m_slug;
    if (name == QLatin1String("tagline")) return m_tagline;
    if (name == QLatin1String("address")) return m_address;
    if (name == QLatin1String("note")) return m_note;
    if (name == QLatin1String("min")) return m_min;
    return nullptr;
}

// Null for an unknown name, as with field().
ZToggleRow* OnlinePageForm::toggle(const QString& name) const {
    if (name == QLatin1String("pickup")) return m_pickup;
    if (name == QLatin1String("delivery")) return m_delivery;
    if (name == QLatin1String("hideOut")) return m_hideOut;
    return nullptr;
}

// ---- OnlineOrderSheet

OnlineStatus OnlineOrderSheet::nextOf(OnlineStatus status) {
    // The steps run new, accepted, ready, done. Ready falls to the default, as do done and
    // cancelled, but the sheet asks only for orders that are still open.
    switch (status) {
    case OnlineStatus::newOrder: return OnlineStatus::accepted;
    case OnlineStatus::accepted: return OnlineStatus::ready;
    default: return OnlineStatus::done;
    }
}

// The unit is left out for pieces and added for the rest: a quantity of 2 in "kg" ends in "kg",
// while 2 in "pc" shows the number alone.
QString OnlineOrderSheet::itemLabel(const OnlineOrderItem& item) {
    QString out = item.name + QStringLiteral(" × ") + ZFormat::number(item.qty);
    if (item.unit != QLatin1String("pc")) out += u' ' + item.unit;
    return out;
}

// Lays the order out once, from the values passed in; it does not follow later changes. The call
// and table actions may be empty, and their buttons are then left out. The move, bill and whatsapp
// actions are connected without a check and must be set.
OnlineOrderSheet::OnlineOrderSheet(const OnlineOrder& order, Actions actions, QWidget* parent) : QWidget(parent) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(ZSpace::noMargins);
    l->setSpacing(ZSpace::s);
    // Each row shows the line's amount, price times quantity: 40 each and 3 of them show as 120.
    // The total below is the order's own figure and is not added up here.
    for (const OnlineOrderItem& item : order.items)
        l->addWidget(new ZDetailRow(itemLabel(item), ZFormat::money(item.price * item.qty)));
    l->addWidget(new ZDetailRow(QStringLiteral("Total"), ZFormat::money(order.total), true));
    l->addWidget(new ZDivider(4));
    // An order from a table names the table in place of the customer, so it has no call or
    // WhatsApp button.
    if (order.mode == QLatin1String("table")) {
        auto* table = new ZListRow(QStringLiteral("Table ") + order.table, QStringLiteral("Ordered from the QR menu at the table"));
        table->setIcon(ZIcon("table_restaurant"), ZTone::brand);
        l->addWidget(table);
    } else {
        auto* customer = new ZListRow(order.customerName, order.customerPhone);
        customer->setObjectName(QStringLiteral("orderCustomer"));
        customer->setIcon(ZIcon("person"), ZTone::brand);
        QList<QWidget*> trailing;
        // An empty action means the phone number could not be read as a mobile number; see
        // openOrder().
        if (actions.call) {
            auto* call = new ZIconButton(ZIcon("call"), QStringLiteral("Call"));
            call->setObjectName(QStringLiteral("orderCall"));
            connect(call, &ZControl::clicked, this, actions.call);
            trailing << call;
        }
        auto* wa = new ZIconButton(ZIcon("whatsapp"), QStringLiteral("WhatsApp"));
        wa->setObjectName(QStringLiteral("orderWhatsApp"));
        connect(wa, &ZControl::clicked, this, actions.whatsapp);
        trailing << wa;
        customer->setTrailing(onlineRow(trailing, 4));
        l->addWidget(customer);
    }
    // The address matters only for delivery, so one left on a pickup order is not shown.
    if (order.mode == QLatin1String("delivery") && !order.address.isEmpty()) {
        auto* to = new ZListRow(QStringLiteral("Deliver to"), order.address);
        to->setIcon(ZIcon("local_shipping"), ZTone::brand);
        l->addWidget(to);
    }
    if (!order.note.isEmpty()) {
        auto* note = new ZListRow(QStringLiteral("Note"), order.note);
        note->setIcon(ZIcon("edit_note"), ZTone::brand);
        l->addWidget(note);
    }
    // Only an open order can still be billed, moved or cancelled. A closed one gets a single line
    // with its status and, when there is one, its bill number.
    if (OnlineStatuses::isOpen(order.status)) {
        // With a table, sending to the table is the main button and billing at once the second
        // choice. Both branches give the billing button the same object name, so a lookup by name
        // works for either kind of order.
        if (actions.table) {
            auto* table = button(QStringLiteral("Add to Table ") + order.table + QStringLiteral(" and send KOT"),
                                 ZButtonVariant::primary, ZButtonSize::lg, ZIcon("table_restaurant"));
            table->setObjectName(QStringLiteral("orderToTable"));
            connect(table, &ZControl::clicked, this, actions.table);
            auto* now = button(QStringLiteral("Bill it now"), ZButtonVariant::outline, ZButtonSize::md, {});
            now->setObjectName(QStringLiteral("orderBill"));
            connect(now, &ZControl::clicked, this, actions.bill);
            l->addWidget(table);
            l->addWidget(now);
        } else {
            auto* bill = button(QStringLiteral("Bill it"), ZButtonVariant::primary, ZButtonSize::lg, ZIcon("point_of_sale"));
            bill->setObjectName(QStringLiteral("orderBill"));
            connect(bill, &ZControl::clicked, this, actions.bill);
            l->addWidget(bill);
        }
        // The next step is fixed when the sheet is built: an accepted order offers ready, and a
        // ready one offers done. The click passes that captured value on.
        const OnlineStatus next = nextOf(order.status);
        auto* mark = button(QStringLiteral("Mark ") + OnlineStatuses::label(next).toLower(), ZButtonVariant::tonal,
                            ZButtonSize::md, ZIcon("check"));
        mark->setObjectName(QStringLiteral("orderMark"));
        // The lambdas copy the move action itself, because the actions parameter is gone once the
        // constructor returns.
        connect(mark, &ZControl::clicked, this, [move = actions.move, next] { move(next); });
        auto* cancel = button(QStringLiteral("Cancel order"), ZButtonVariant::ghost, ZButtonSize::md, ZIcon("close"));
        cancel->setObjectName(QStringLiteral("orderCancel"));
        connect(cancel, &ZControl::clicked, this, [move = actions.move] { move(OnlineStatus::cancelled); });
        auto* pair = onlineRow({mark, cancel});
        // The cast relies on onlineRow() using a horizontal box layout. Equal stretch gives the
        // two buttons the same share of the width.
        static_cast<QHBoxLayout*>(pair->layout())->setStretch(0, 1);
        static_cast<QHBoxLayout*>(pair->layout())->setStretch(1, 1);
        l->addWidget(pair);
    } else {
        QString closed = OnlineStatuses::label(order.status);
        if (!order.billNo.isEmpty()) closed += QStringLiteral(" · bill ") + order.billNo;
        auto* caption = new ZText(closed, ZTextKind::caption);
        caption->setObjectName(QStringLiteral("orderClosed"));
        caption->setAlignment(Qt::AlignHCenter);
        l->addWidget(caption);
    }
}

// ---- OnlineOrdersScreen

QString OnlineOrdersScreen::openTabLabel(int newCount) {
    // 0 gives "Open" and 3 gives "Open · 3 new".
    return newCount < 1 ? QStringLiteral("Open") : QStringLiteral("Open · %1 new").arg(newCount);
}

QString OnlineOrdersScreen::orderLine(const OnlineOrder& o) {
    // Counts the order's lines, not pieces: one line with a quantity of 5 reads "1 item".
    const qsizetype n = o.items.size();
    return QString::number(n) + (n == 1 ? QStringLiteral(" item") : QStringLiteral(" items")) + QStringLiteral(" · ") +
           o.howLabel() + QStringLiteral(" · ") + ZFormat::time(o.createdAt);
}

OnlineOrdersScreen::OnlineOrdersScreen(ProviderContainer& container, QWidget* parent)
    : ZPage(Deferred{}, parent), m_container(container) {
    setObjectName(QStringLiteral("OnlineOrdersScreen"));
    // Page card, tabs, error banner and list each have their own place in the column. The holders
    // stay while their content is replaced, so one part can be redrawn without touching the
    // others.
    QWidget* column = screenColumn(12);
    m_pageHolder = screenColumn(0);
    // The options carry the value of m_showDone: false is the open tab, true the done tab.
    m_tabs = new ZSegmented({{false, openTabLabel(0), {}}, {true, QStringLiteral("Done"), {}}});
    m_tabs->setObjectName(QStringLiteral("onlineOrderTabs"));
    m_tabs->setSelected(false);
    connect(m_tabs, &ZSegmented::chosen, this, [this](const QVariant& v) {
        m_showDone = v.toBool();
        showOrders();
    });
    m_bannerHolder = screenColumn(0);
    m_listHolder = screenColumn(0);
    for (QWidget* w : {m_pageHolder, static_cast<QWidget*>(m_tabs), m_bannerHolder, m_listHolder})
        column->layout()->addWidget(w);

    ZPageSpec spec;
    spec.title = QStringLiteral("Online orders");
    spec.scrollable = true;
    spec.maxWidth = 1040;
    // The future is handed back so that the page can tell when the refresh has ended.
    spec.onRefresh = [this] { return refreshOrders(); };
    build(column, spec);

    // The screen is the receiver of both connections, so Qt drops them when it is destroyed,
    // although the controllers may live longer.
    connect(&container.read(settingsProvider), &SettingsController::changed, this, &OnlineOrdersScreen::showPage);
    OnlineOrdersController& orders = container.read(onlineOrdersProvider);
    connect(&orders, &OnlineOrdersController::changed, this, &OnlineOrdersScreen::showOrders);
    // The list is asked for at once, also when polling already runs.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Runs from the event loop, after the constructor has finished. Qt drops the queued
            // call if the screen is destroyed first.
            OnlineOrdersController& c = m_container.read(onlineOrdersProvider);
            c.start();
            c.refresh();
        },
        Qt::QueuedConnection);
    // The signals report later changes only, so both parts are drawn once from the present state.
    showPage();
    showOrders();
}

// Read from the settings at each call and not kept, so every user gets the latest saved page.
OnlinePageSettings OnlineOrdersScreen::page() const { return m_container.read(settingsProvider).state().onlinePage; }

QFuture<void> OnlineOrdersScreen::refreshOrders() { return m_container.read(onlineOrdersProvider).refresh(); }

// Builds the whole card anew from the saved settings and m_busy, then swaps it in. It runs on each
// settings change and around publishing, so anything that must outlast a redraw belongs in the
// settings or a member, not in the card.
void OnlineOrdersScreen::showPage() {
    const OnlinePageSettings p = page();
    // An empty link means there is no usable page address yet; it decides between the set-up card
    // and the page's own controls.
    const QString url = p.url();
    setSubtitle(url.isEmpty() ? QStringLiteral("Your shop on the web") : OnlineLinks::withoutScheme(url));
    auto* card = new ZCard(ZCardTone::plain, 16);
    card->setObjectName(QStringLiteral("onlinePageCard"));
    // The banner about the shop's details is there only when one is returned; the rest of the card
    // does not depend on it.
    if (ZBanner* details = ShopDetails::banner(this, m_container, kOnThePage)) {
        card->add(details);
        card->body()->addSpacing(ZSpace::m);
    }
    // The card has either the set-up button or the update button. The pointer for the other one is
    // cleared, because the card that held it is being replaced.
    m_updateButton = nullptr;
    if (url.isEmpty()) {
        card->add(new ZText(QStringLiteral("Set up your page"), ZTextKind::h3));
        card->body()->addSpacing(ZSpace::xxs);
        card->add(new ZText(QStringLiteral("Your products and prices go up on your own page. Customers order for pickup or "
                                           "delivery and pay you as usual."),
                            ZTextKind::bodyMuted));
        card->body()->addSpacing(ZSpace::m);
        m_setUpButton = button(QStringLiteral("Set up and publish"), ZButtonVariant::primary, ZButtonSize::md, ZIcon("store"));
        m_setUpButton->setObjectName(QStringLiteral("pageSetUp"));
        // While a publish runs, the new button comes up loading and disabled, so a second publish
        // cannot be started from it.
        m_setUpButton->setLoading(m_busy);
        m_setUpButton->setEnabled(!m_busy);
        connect(m_setUpButton, &ZControl::clicked, this, &OnlineOrdersScreen::setUp);
        card->add(m_setUpButton);
    } else {
        m_setUpButton = nullptr;
        auto* link = new ZText(OnlineLinks::withoutScheme(url), ZTextKind::bodyStrong);
        link->setObjectName(QStringLiteral("pageLink"));
        link->setMaxLines(1);
        auto* copy = new ZIconButton(ZIcon("content_copy"), QStringLiteral("Copy link"));
        auto* share = new ZIconButton(ZIcon("share"), QStringLiteral("Share"));
        auto* open = new ZIconButton(ZIcon("open_in_new"), QStringLiteral("Open the page"));
        // The buttons keep the link their card was drawn with; a changed link comes with a new
        // card.
        connect(copy, &ZControl::clicked, this, [this, url] { OnlineLinks::copy(this, url); });
        connect(share, &ZControl::clicked, this, [this, url] {
            const QString text = QStringLiteral("Order from ") + m_container.read(settingsProvider).state().profile.businessName +
                                 QStringLiteral(" online: ") + url;
            // Nothing follows from sharing, so the result is left unused.
            whenDone(this, m_container.read(whatsAppServiceProvider).share(text, QStringLiteral("Order online")),
                     [](const QFuture<bool>&) {});
        });
        connect(open, &ZControl::clicked, this, [this, url] { OnlineLinks::open(this, m_container, url); });
        QWidget* linkRow = onlineRow({link, copy, share, open}, 4);
        // The link takes the spare width and the icon buttons keep their size.
        static_cast<QHBoxLayout*>(linkRow->layout())->setStretch(0, 1);
        card->add(linkRow);
        auto* openRow = new ZToggleRow(p.open ? QStringLiteral("Taking orders") : QStringLiteral("Closed for orders"),
                                       p.open ? QStringLiteral("Customers can order now")
                                              : QStringLiteral("The page shows, but no one can order"));
        openRow->setObjectName(QStringLiteral("pageOpen"));
        openRow->setIcon(p.open ? ZIcon("storefront") : ZIcon("store_mall_directory"),
                         p.open ? ZTone::success : ZTone::neutral);
        openRow->setValue(p.open);
        // The value the card was drawn with is captured, so the row goes back to the saved state
        // whatever the tap asked for.
        connect(openRow, &ZToggleRow::toggled, this, [this, openRow, saved = p.open](bool on) {
            openRow->setValue(saved);  // the switch moves once the service took it
            setOpen(on);
        });
        card->add(openRow);
        m_updateButton = button(QStringLiteral("Update products"), ZButtonVariant::outline, ZButtonSize::sm, ZIcon("sync"));
        m_updateButton->setObjectName(QStringLiteral("pageUpdate"));
        m_updateButton->setLoading(m_busy);
        m_updateButton->setEnabled(!m_busy);
        // Called without settings, publish() sends the saved ones again with the present products.
        connect(m_updateButton, &ZControl::clicked, this, [this] { publish(); });
        auto* settingsButton = button(QStringLiteral("Page settings"), ZButtonVariant::outline, ZButtonSize::sm, ZIcon("tune"));
        settingsButton->setObjectName(QStringLiteral("pageSettings"));
        connect(settingsButton, &ZControl::clicked, this, &OnlineOrdersScreen::setUp);
        QWidget* buttons = onlineRow({m_updateButton, settingsButton});
        static_cast<QHBoxLayout*>(buttons->layout())->setStretch(0, 1);
        static_cast<QHBoxLayout*>(buttons->layout())->setStretch(1, 1);
        card->add(buttons);
    }
    replaceBlock(m_pageHolder, m_pageCard, card);
}

QList<ZCard*> OnlineOrdersScreen::orderCards() const { return m_cards; }

ZCard* OnlineOrdersScreen::orderCard(const OnlineOrder& o) {
    // New orders stand out twice: by the card's accent tone and by the coloured icon tile.
    const bool isNew = o.status == OnlineStatus::newOrder;
    auto* card = new ZCard(isNew ? ZCardTone::accent : ZCardTone::plain, 12);
    card->setObjectName(QStringLiteral("order-") + o.orderNo);
    card->setTappable(true);
    auto* title = new ZText(titleOf(o), ZTextKind::bodyStrong);
    title->setMaxLines(1);
    auto* line = new ZText(orderLine(o), ZTextKind::caption);
    line->setMaxLines(1);
    auto* texts = screenColumn(2);
    texts->layout()->addWidget(title);
    texts->layout()->addWidget(line);
    auto* total = new ZText(ZFormat::money(o.total), ZTextKind::bodyStrong);
    total->setSize(15);
    total->setWeight(700);
    total->setAlignment(Qt::AlignRight);
    auto* pill = new ZPill(OnlineStatuses::label(o.status), statusTone(o.status));
    pill->setCompact(true);
    auto* right = screenColumn(4);
    right->layout()->addWidget(total);
    right->layout()->addWidget(pill);
    static_cast<QVBoxLayout*>(right->layout())->setAlignment(pill, Qt::AlignRight);
    QWidget* r = onlineRow({new ZIconTile(modeIcon(o), isNew ? ZTone::brand : ZTone::neutral, 40), texts, right}, 12);
    // Index 1 is the column with title and line: it takes the spare width, which pushes total and
    // status to the right edge.
    static_cast<QHBoxLayout*>(r->layout())->setStretch(1, 1);
    card->add(r);
    // The order is captured by copy. The reference points into the controller's list, which may
    // have changed by the time the card is tapped.
    connect(card, &ZControl::clicked, this, [this, o] { openOrder(o); });
    return card;
}

// Runs on each change of the orders state and on each tab switch. The error banner is replaced
// only when its text changes, but the list is built anew every time.
void OnlineOrdersScreen::showOrders() {
    const OnlineOrdersState& state = m_container.read(onlineOrdersProvider).state();
    m_openTab = openTabLabel(state.newCount());
    m_tabs->setOptions({{false, m_openTab, {}}, {true, QStringLiteral("Done"), {}}});
    // The options were just replaced for the new count, so the selection is set again from
    // m_showDone.
    m_tabs->setSelected(m_showDone);

    const QString error = state.error.value_or(QString());
    // The second test covers an error that is present while no banner widget exists yet.
    if (error != m_bannerShown || (!m_banner && !error.isEmpty())) {
        m_bannerShown = error;
        QWidget* banner = error.isEmpty() ? new QWidget : static_cast<QWidget*>(new ZBanner(error, ZTone::warning));
        banner->setObjectName(QStringLiteral("ordersError"));
        // With no error, an empty widget of no height takes the banner's place.
        if (error.isEmpty()) banner->setFixedHeight(ZSpace::none);
        replaceBlock(m_bannerHolder, m_banner, banner);
    }

    // The old cards go with the list replaced below, so their pointers are dropped first.
    // Afterwards m_cards holds the shown tab's cards in the order of the state's list.
    m_cards.clear();
    QWidget* list = screenColumn(8);
    list->setObjectName(QStringLiteral("onlineOrderList"));
    for (const OnlineOrder& o : state.orders) {
        // Skips the other tab's orders: an open order is skipped when m_showDone is true, a closed
        // one when it is false.
        if (OnlineStatuses::isOpen(o.status) == m_showDone) continue;
        ZCard* card = orderCard(o);
        m_cards << card;
        list->layout()->addWidget(card);
    }
    if (m_cards.isEmpty()) {
        // The loading rows are for the very first load only. After one refresh, or with orders in
        // the other tab, an empty tab shows its message, so the repeated checks do not make it
        // flicker.
        if (state.loading && !state.refreshedAt && state.orders.isEmpty())
            list->layout()->addWidget(listLoadingRows(3));
        else if (m_showDone)
            list->layout()->addWidget(new ZEmptyState(ZIcon("receipt_long"), QStringLiteral("Nothing done in the last week"),
                                                      QString(), ZTone::brand, true));
        else
            list->layout()->addWidget(new ZEmptyState(
                ZIcon("receipt_long"), QStringLiteral("No orders waiting"),
                QStringLiteral("Share your page on WhatsApp and Instagram. New orders show here (checked every minute)."),
                ZTone::brand, true));
    }
    replaceBlock(m_listHolder, m_list, list);
}

void OnlineOrdersScreen::openOrder(const OnlineOrder& order) {
    // Each action holds its own copy of the order, so the sheet keeps working on what it shows
    // even if the list is refreshed behind it.
    OnlineOrderSheet::Actions actions;
    // The sheet's content is made before its pointer is known: the actions read it late.
    auto sheetRef = std::make_shared<QPointer<QWidget>>();
    // The inner QPointer turns null when the sheet's content is destroyed and does not keep it
    // alive, so a late answer finds null and not a dead widget.
    actions.move = [this, order, sheetRef](OnlineStatus s) { move(order, s, *sheetRef); };
    actions.bill = [this, order, sheetRef] {
        if (*sheetRef) ZFeedback::closeSheet(*sheetRef);
        bill(order);
    };
    // Left empty for other modes, which is how the sheet knows not to offer the table button.
    if (order.mode == QLatin1String("table"))
        actions.table = [this, order, sheetRef] { toTable(order, *sheetRef); };
    // The call button appears only when the number cleans up to a mobile number; the +91 prefix is
    // then put in front for dialling.
    if (const std::optional<QString> mobile = cleanMobile(order.customerPhone))
        actions.call = [this, number = QStringLiteral("+91") + *mobile] { callPhone(this, m_container, number); };
    actions.whatsapp = [this, order] {
        const QString text = QStringLiteral("Hi ") + order.customerName + QStringLiteral(", about your order ") +
                             order.orderNo + QStringLiteral(": ");
        whenDone(this, m_container.read(whatsAppServiceProvider).send(order.customerPhone, text), [](const QFuture<bool>&) {});
    };
    auto* content = new OnlineOrderSheet(order, actions);
    *sheetRef = content;
    ZSheetOptions options;
    options.subtitle = order.howLabel() + QStringLiteral(" · ") + ZFormat::dateShort(order.createdAt) + u' ' +
                       ZFormat::time(order.createdAt);
    options.scrollable = true;
    // The sheet's own result is unused: the actions have done the work before it closes.
    whenDone(this, ZFeedback::sheet<bool>(this, content, titleOf(order), options), [](const QFuture<std::optional<bool>>&) {});
}

void OnlineOrdersScreen::move(const OnlineOrder& order, OnlineStatus status, QPointer<QWidget> sheet) {
    // The controller makes the change and the list redraws on its signal; only the sheet is
    // handled here. The sheet may be closed while the move runs, so the pointer is tested before
    // use.
    whenDone(this, m_container.read(onlineOrdersProvider).move(order, status), [this, sheet](const QFuture<void>& done) {
        if (ZFailure::failed(this, done, {})) return;  // the sheet stays open
        if (sheet) ZFeedback::closeSheet(sheet);
    });
}

void OnlineOrdersScreen::bill(const OnlineOrder& order) {
    // The cart is the one the sale screen uses. Online items are not mixed into a bill already
    // begun, so one with lines stops the billing before anything is looked up.
    CartController& cart = m_container.read(cartProvider);
    if (!cart.state().lines.isEmpty()) {
        ZFeedback::warn(this, QStringLiteral("Finish or clear the bill at New sale first"));
        return;
    }
    QStringList ids;
    for (const OnlineOrderItem& item : order.items) ids << item.id;
    // The products are looked up in the order of the items, so that item i and result i belong
    // together in the loop below.
    QFuture<QList<std::optional<Product>>> found = m_container.read(productServiceProvider).byUids(ids);
    // The cart is filled whether or not this page is still shown; only the page's own
    // steps wait for it.
    QPointer<OnlineOrdersScreen> self(this);
    ProviderContainer& c = m_container;
    whenResult(&cart, found, [self, &c, order](const QList<std::optional<Product>>& products) {
        CartController& cart = c.read(cartProvider);
        // Checked again because lines may have been added while the lookup ran.
        if (!cart.state().lines.isEmpty()) {
            if (self) ZFeedback::warn(self, QStringLiteral("Finish or clear the bill at New sale first"));
            return;
        }
        int missing = 0;
        for (qsizetype i = 0; i < order.items.size(); ++i) {
            const OnlineOrderItem& item = order.items[i];
            // value(i) gives an empty optional past the end of the list, so a short answer counts
            // as a missing product.
            const std::optional<Product>& p = products.value(i);
            if (p && p->isActive) {
                cart.addProduct(*p, item.qty);
            } else {
                // A product that is gone or inactive still gets on the bill, as an open item with
                // the order's name, price and unit. Of two items with one inactive, one is added
                // as a product and one here, and missing is 1.
                cart.addOpenItem(item.name, item.price, item.qty, std::nullopt, item.unit);
                ++missing;
            }
        }
        cart.setNote(QStringLiteral("Online order ") + order.orderNo + QStringLiteral(" · ") + order.customerName + u' ' +
                     order.customerPhone);
        c.read(onlineOrderBillingProvider).hold(order);
        // Only a new order is moved. One already accepted or ready keeps its status and is not set
        // back.
        if (order.status == OnlineStatus::newOrder) {
            // Accepted now; done once the bill is saved. A failure here changes nothing.
            OnlineOrdersController& orders = c.read(onlineOrdersProvider);
            whenDone(&orders, orders.move(order, OnlineStatus::accepted), [](const QFuture<void>&) {});
        }
        // From here on all steps need the screen; the cart, the note and the held order are
        // already in place without it.
        if (!self) return;
        if (missing > 0)
            ZFeedback::warn(self, QString::number(missing) + (missing == 1 ? QStringLiteral(" item is") : QStringLiteral(" items are")) +
                                      QStringLiteral(" no longer in your products: added at the order price"));
        if (ZNavigator* nav = ZNavigator::of(self))
            nav->push(c.read(screenRoutesProvider).page(c, Route::saleScreen, QStringLiteral("New sale")));
    });
}

// Saves the order on its table first, then marks it accepted, closes the sheet and sends the
// kitchen ticket. The follow-up hangs on the orders controller, so an order that was saved is
// still marked when the screen has been left in the meantime.
void OnlineOrdersScreen::toTable(const OnlineOrder& order, QPointer<QWidget> sheet) {
    const double gst = m_container.read(settingsProvider).state().defaultGstRate;
    const QDateTime now = m_container.now();
    QFuture<TableOrder> saved = OnlineTableOrder::place(m_container.database(), order, gst, now);
    QPointer<OnlineOrdersScreen> self(this);
    ProviderContainer& c = m_container;
    OnlineOrdersController& orders = c.read(onlineOrdersProvider);
    whenDone(&orders, saved, [self, &c, &orders, order, sheet](const QFuture<TableOrder>& done) {
        // When saving fails, the order keeps its status and the sheet stays open.
        if (ZFailure::failed(self, done, {})) return;
        whenDone(&orders, orders.move(order, OnlineStatus::accepted), [](const QFuture<void>&) {});
        if (!self) return;
        if (sheet) ZFeedback::closeSheet(sheet);
        // The kitchen hears of it; the toast follows whatever came of the ticket.
        whenDone(self.data(), sendKot(self.data(), c, OnlineTableOrder::keyOf(order)),
                 [self, table = order.table](const QFuture<bool>&) {
                     ZFeedback::success(self, QStringLiteral("Added to Table ") + table);
                 });
    });
}

// Publishes the given settings, or the saved ones when none are given. The steps run in a fixed
// order: check the shop's details, send to the service, then store. Settings are stored only after
// the service took them, so a failed publish leaves the saved page as it was.
void OnlineOrdersScreen::publish(const std::optional<OnlinePageSettings>& next) {
    whenResult(this, ShopDetails::readyToPublish(this, m_container, kOnThePage, QStringLiteral("publish the online page")),
               [this, next](bool ok) {
                   if (!ok) return;
                   // Read after the details check, which may take a while, so the saved page and
                   // profile are the current ones.
                   const OnlinePageSettings settings = next.value_or(page());
                   const BusinessProfile profile = m_container.read(settingsProvider).state().profile;
                   m_busy = true;
                   // Redraws the card with its button loading; m_busy has to be set before.
                   showPage();
                   QFuture<OnlineShopService::Published> published =
                       m_container.read(onlineShopServiceProvider).publish(profile.businessName, settings, profile.mobile);
                   whenDone(this, published, [this, settings](const QFuture<OnlineShopService::Published>& done) {
                       // Cleared before the settings are saved, so any redraw the save brings
                       // shows working buttons.
                       m_busy = false;
                       // Only a failure redraws here, to free the button. On success the redraw
                       // waits for the save below, so that it shows the new link.
                       if (errorOf(done)) showPage();
                       if (ZFailure::failed(this, done, {})) return;
                       const OnlineShopService::Published result = done.result();
                       OnlinePageSettings stored = settings;
                       // The service's answer decides the address, so the link is built from the
                       // one it returned and not from what was typed.
                       stored.slug = result.slug;
                       const int products = result.products;
                       whenDone(this,
                                m_container.read(settingsProvider).update([stored](const AppSettings& s) {
                                    // Changes a copy of the settings as they are at the time of
                                    // the update, so only the page is replaced and other settings
                                    // changed meanwhile are kept.
                                    AppSettings n = s;
                                    n.onlinePage = stored;
                                    return n;
                                }),
                                [this, products](const QFuture<void>& saved) {
                                    showPage();
                                    // The page is already up at this point; a failed save shows
                                    // its message in place of the success toast.
                                    if (ZFailure::failed(this, saved, {})) return;
                                    ZFeedback::success(this, QStringLiteral("Page published · ") + ZFormat::count(products, QStringLiteral("product")));
                                });
                   });
               });
}

// Tells the service first and saves after it agreed. If it refuses, the settings stay as they were
// and so does the switch, which was put back when tapped.
void OnlineOrdersScreen::setOpen(bool open) {
    OnlinePageSettings next = page();
    next.open = open;
    const QString name = m_container.read(settingsProvider).state().profile.businessName;
    whenDone(this, m_container.read(onlineShopServiceProvider).setOpen(name, next), [this, next](const QFuture<void>& done) {
        if (ZFailure::failed(this, done, {})) return;
        const QFuture<void> saved = m_container.read(settingsProvider).update([next](const AppSettings& s) {
            AppSettings n = s;
            // Writes just the one flag, so changes to the rest of the page saved while the service
            // worked are not overwritten by the older copy in next.
            n.onlinePage.open = next.open;
            return n;
        });
        whenDone(this, saved, [this](const QFuture<void>& f) {
            // Only a failure needs telling; the new state shows when the card is redrawn on the
            // settings change.
            ZFailure::failed(this, f, {});
        });
    });
}

void OnlineOrdersScreen::setUp() {
    // The shop's name and phone go up with the page: they are there before the form opens,
    // so that nothing typed in it is lost to a refusal.
    whenResult(this, ShopDetails::ready(this, m_container, kOnThePage), [this](bool complete) {
        if (!complete) return;
        // The form is made without a parent and handed to the sheet. It starts from the saved
        // page, so the same path serves the first set-up and later changes.
        auto* form = new OnlinePageForm(page());
        ZSheetOptions options;
        options.subtitle = ShopDetails::line(m_container.read(settingsProvider).state().profile);
        options.scrollable = true;
        whenResult(this, ZFeedback::sheet<OnlinePageSettings>(this, form, QStringLiteral("Your online page"), options),
                   [this](const std::optional<OnlinePageSettings>& next) {
                       // A sheet dismissed without publishing gives no value, and nothing is sent
                       // or saved.
                       if (next) publish(*next);
                   });
    });
}
