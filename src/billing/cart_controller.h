#pragma once

#include "billing/cart_state.h"
#include "staff/staff_access.h"
#include "utils/clock.h"

#include <QFuture>
#include <QObject>
#include <QStringList>
#include <functional>

class AppDatabase;
class SettingsController;
struct AppSettings;
struct ScaleLabel;

// What a checkout gives: the bill as stored (id, number, lines) and what went wrong
// after it was stored ("Bill saved, but ..."); the bill stands either way.
struct CheckoutResult {
    Sale sale;
    QStringList warnings;
};

// Owns the one bill being made in the process; the only way to change it. Every
// operation that changes the cart publishes one new state and one changed(). Runs on
// the UI thread.
class CartController : public QObject {
    Q_OBJECT
public:
    using BillSender = std::function<void(const Sale&)>;

    CartController(AppDatabase& db, SettingsController& settings, Clock clock, StaffConditionsNow staff,
                   QObject* parent = nullptr);

    const CartState& state() const { return m_state; }

    // Adds the product's line at the cart's price list, or merges it with the line of the
    // same key (the merged quantity may reach the wholesale price).
    void addProduct(const Product& product, double qty = 1);
    // A weighing-scale label of the product; gives the cart's line for it after merging.
    CartLine addScaleLabel(const Product& product, const ScaleLabel& label);
    // One serial-numbered unit; false (and no change) when the product's line already
    // holds that serial in any letter case. A blank serial adds a unit without one.
    bool addSerial(const Product& product, const QString& serial);
    // An item that is no product: name trimmed ("Item" when blank), the shop's default
    // GST rate unless one is given.
    void addOpenItem(const QString& name, double unitPrice, double qty, std::optional<double> gstRate = std::nullopt,
                     const QString& unit = QStringLiteral("pc"));
    // A quantity of 0 or less removes the line; any other is set and the line repriced.
    void setQty(const QString& key, double qty);
    void increment(const QString& key);
    void decrement(const QString& key);
    const CartState& remove(const QString& key);
    // A hand-set price: the line keeps it through repricing and loses a fixed total.
    void setPrice(const QString& key, double unitPrice);
    void setPriceList(PriceList list);
    // True when the price list changed with the customer.
    bool setCustomer(const std::optional<Customer>& customer);
    const CartState& setDiscount(double amount);
    const CartState& setDiscountPercent(double percent);
    const CartState& usePoints(double points, double value);
    const CartState& setNote(const QString& note);

    // Replace the whole state (and so any earlier mode).
    void openTable(const QString& tableKey, const QString& tableLabel, const QList<CartLine>& lines);
    // Reads the bill's products and customer, then puts the bill in the cart to be
    // replaced by checkout. On a failed read the cart stays as it was.
    QFuture<void> startEdit(const Sale& bill);
    void startExchange(const SaleReturn& ret, const std::optional<Customer>& customer);
    const CartState& clear();

    // The GST switches the bill is worked out with: the shop's, or for an edit those of
    // the bill it replaces.
    BillTaxRules taxRules() const;
    SaleTotals totals() const;

    // Saves the cart as a bill (an edit replaces its bill, an exchange saves the return
    // with it), then records the points, closes the table order, empties the cart and
    // queues the WhatsApp bill (not for an edit). Refuses
    // (RecordRefused) an empty cart and a second call while one runs. When the save
    // fails the cart stays as it was; once the bill is stored the checkout completes,
    // and a later step that fails becomes a warning.
    QFuture<CheckoutResult> checkout(PaymentMethod method, double cashReceived, double paid, double upiAmount);
    // True from the start of a checkout's save until it has finished; a table order is
    // not saved meanwhile.
    bool charging() const { return m_charging; }

    // Where the bills of new sales and exchanges go after checkout (the shop's WhatsApp
    // controller, set by the provider); none: nowhere.
    void setBillSender(BillSender sender) { m_billSender = std::move(sender); }

    // The bill checkout would save now, without number or id.
    Sale draftSale(PaymentMethod method, double cashReceived, double paid, double upiAmount) const;

signals:
    void changed();
    void chargingChanged(bool charging);
    // Checkout has stored `bill`; sent before the cart empties.
    void billStored(const Sale& bill);

private:
    const AppSettings& settings() const;
    void publish(CartState next);
    CartState withLines(QList<CartLine> lines) const;
    void merge(const CartLine& line);
    CartLine follow(const CartLine& line) const { return line.repriced(m_state.priceList); }
    void setCharging(bool on);

    AppDatabase& m_db;
    SettingsController& m_settings;
    Clock m_clock;
    StaffConditionsNow m_staff;
    CartState m_state;
    bool m_charging = false;
    BillSender m_billSender;
};
