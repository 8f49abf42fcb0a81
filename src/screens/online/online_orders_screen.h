#pragma once

#include "data/models/settings/online_page_settings.h"
#include "online/online_order.h"
#include "providers/provider_container.h"
#include "ui/layout/z_page.h"

#include <QFuture>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class ZButton;
class ZCard;
class ZSegmented;
class ZText;
class ZTextField;
class ZToggleRow;

// The page settings form of a sheet: the address with the link it will have, a line about
// the shop, the address, pickup and delivery (one of the two always on), a line about
// delivery while delivery is on, the smallest order and hiding what is out of stock.
// "Publish" closes the sheet with the edited settings.
class OnlinePageForm : public QWidget {
    Q_OBJECT
public:
    explicit OnlinePageForm(const OnlinePageSettings& page, QWidget* parent = nullptr);

    // The settings the form would publish now: texts trimmed, the address in lower case,
    // the smallest order read as a number (0 when empty or not one); `open` kept.
    OnlinePageSettings edited() const;
    // "<site host>/s/<address as typed>", or "your-shop" while the address is empty.
    QString linkLine() const;

    ZTextField* field(const QString& name) const;  // "slug", "tagline", "address", "note", "min"
    ZToggleRow* toggle(const QString& name) const;  // "pickup", "delivery", "hideOut"
    ZButton* publishButton() const { return m_publish; }

private:
    void showSwitches();

    OnlinePageSettings m_page;
    ZTextField* m_slug;
    ZText* m_link;
    ZTextField* m_tagline;
    ZTextField* m_address;
    ZTextField* m_note;
    ZTextField* m_min;
    ZToggleRow* m_pickup;
    ZToggleRow* m_delivery;
    ZToggleRow* m_hideOut;
    ZButton* m_publish;
    bool m_pickupOn;
    bool m_deliveryOn;
};

// What an order's sheet offers: its items and total, the table or the customer (with Call
// and WhatsApp), the delivery address, the note; for an open order billing it (or putting
// it on its table), the next status and cancelling; for a closed one its status and bill.
class OnlineOrderSheet : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(OnlineStatus)> move;
        std::function<void()> bill;
        std::function<void()> table;  // table orders only
        std::function<void()> call;   // none: no mobile number to call
        std::function<void()> whatsapp;
    };
    OnlineOrderSheet(const OnlineOrder& order, Actions actions, QWidget* parent = nullptr);

    // The status "Mark" leads to: new → accepted → ready → done.
    static OnlineStatus nextOf(OnlineStatus status);
    // "<name> × <qty>[ <unit>]" of an item line.
    static QString itemLabel(const OnlineOrderItem& item);
};

// The shop's online order page and the orders that come from it and from the QR menu's
// tables. The card at the top sets the page up and publishes it, shares and opens its
// link and opens or closes it for orders; below, the open and the done orders. An order
// is billed through the cart (done once the bill is saved), put on its table with a KOT,
// moved to its next status or cancelled.
class OnlineOrdersScreen : public ZPage {
    Q_OBJECT
public:
    explicit OnlineOrdersScreen(ProviderContainer& container, QWidget* parent = nullptr);

    // The card of the page (its set-up or its link, switch and buttons).
    QWidget* pageCard() const { return m_pageCard; }
    ZSegmented* tabs() const { return m_tabs; }
    // The order cards shown, in order.
    QList<ZCard*> orderCards() const;
    bool showingDone() const { return m_showDone; }
    // The open tab's label as shown.
    QString openTabText() const { return m_openTab; }

    // Shows the order's sheet.
    void openOrder(const OnlineOrder& order);
    // Puts the order into the cart and opens the new-sale screen.
    void bill(const OnlineOrder& order);
    // Publishes the page: `next` (from the form) or the saved settings.
    void publish(const std::optional<OnlinePageSettings>& next = std::nullopt);
    // Opens or closes the page for orders; the switch follows once the service took it.
    void setOpen(bool open);
    // The page settings form; publishes what it closes with.
    void setUp();

    // The tab label of the open orders: "Open", or "Open · <n> new".
    static QString openTabLabel(int newCount);
    // "<n> item(s) · <how> · <time>" under an order's title.
    static QString orderLine(const OnlineOrder& order);

private:
    OnlinePageSettings page() const;
    void showPage();
    void showOrders();
    void move(const OnlineOrder& order, OnlineStatus status, QPointer<QWidget> sheet);
    void toTable(const OnlineOrder& order, QPointer<QWidget> sheet);
    QFuture<void> refreshOrders();
    ZCard* orderCard(const OnlineOrder& order);

    ProviderContainer& m_container;
    QWidget* m_pageHolder;
    QWidget* m_pageCard = nullptr;
    ZSegmented* m_tabs;
    QWidget* m_bannerHolder;
    QWidget* m_banner = nullptr;
    QString m_bannerShown;
    QWidget* m_listHolder;
    QWidget* m_list = nullptr;
    QList<ZCard*> m_cards;
    ZButton* m_updateButton = nullptr;
    ZButton* m_setUpButton = nullptr;
    QString m_openTab;
    bool m_showDone = false;
    bool m_busy = false;
};
