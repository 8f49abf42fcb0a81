#pragma once

#include "data/models/sale.h"
#include "providers/provider_container.h"
#include "screens/checkout/checkout_figures.h"
#include "ui/layout/z_page.h"

#include <optional>

class CartController;
class SettingsController;
class ZButton;
class ZCard;
class ZDetailRow;
class ZFilterChips;
class ZSegmented;
class ZText;
class ZTextField;
class ZToggleRow;

// Settles the bill in the cart: discount, offer, customer and points, how it is paid,
// the cash and the change, the UPI QR, a part payment on khata and the note; the bottom
// button completes the sale and puts the sale-complete page in this page's place. The
// page keeps no bill of its own: all it sets is on the cart.
class CheckoutScreen : public ZPage {
    Q_OBJECT
public:
    static constexpr const char* discountInPercentKey = "discount_in_percent";

    explicit CheckoutScreen(ProviderContainer& container, QWidget* parent = nullptr);

    // The figures as the page shows them now.
    CheckoutFigures figures() const;
    // What the payment fields and the customer say now.
    PaymentInput paymentInput() const;
    // Validates, asks where it must, saves through the cart, prints when set to and
    // opens the sale-complete page. Does nothing while a completion runs.
    void complete();
    bool busy() const { return m_busy; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildForm();
    QWidget* buildCashCard();
    QWidget* buildKhataCard();
    void openPage();
    void refresh();
    void refreshNow();
    void showHero(const CheckoutFigures& f, const SaleTotals& totals);
    void showDiscount(const CartState& cart, const AppSettings& settings, const CheckoutFigures& f);
    void showCustomer(const CartState& cart, const AppSettings& settings, const CheckoutFigures& f);
    void showMethods(const CheckoutFigures& f);
    void showExchange(const CheckoutFigures& f, bool settle);
    void showCash(const CheckoutFigures& f, bool settle);
    void showUpi(const CheckoutFigures& f, bool settle, const AppSettings& settings);
    void showKhata(const CheckoutFigures& f, bool settle, const CartState& cart);
    // The chosen customer's khata with this bill as it will be saved; none until their
    // balance (and an edit's replaced entry) has been read.
    std::optional<KhataFigures> customerKhata(const CheckoutFigures& f, const CartState& cart) const;
    void refreshSummary();
    void followCustomer();
    void setMethod(PaymentMethod method);
    void discountIn(bool percent, bool store);
    void discountTyped(const QString& text);
    void takeOffer();
    void pickCustomer();
    void clearCustomer();
    void usePoints(bool on);
    void save(const PaymentPlan& plan);
    void finish(const Sale& sale, const QStringList& warnings, bool printed, std::optional<QString> printError);
    void setBusy(bool busy);
    void setBeforeLoading(bool loading);

    ProviderContainer& m_container;
    CartController& m_cart;
    SettingsController& m_settings;

    PaymentMethod m_method = PaymentMethod::cash;
    bool m_inPercent = false;
    bool m_partPay = false;
    bool m_busy = false;
    bool m_cartStale = false;  // the cart changed while busy
    bool m_asking = false;
    bool m_refreshing = false;
    bool m_again = false;

    std::optional<qint64> m_followed;
    std::optional<double> m_balance;
    // An edit of a bill with a customer: the khata credit of the bill it replaces, none
    // until read (0 for a new bill or an edit without a customer).
    std::optional<double> m_replacedCredit = 0.0;
    EarlierPayment m_before;      // an edit: what the bill it replaces took at the counter
    bool m_beforeLoading = false;
    double m_points = 0;
    ProviderSubscription m_balanceWatch;
    ProviderSubscription m_pointsWatch;

    ZText* m_subtitle = nullptr;
    QWidget* m_summaryBox = nullptr;
    QWidget* m_summary = nullptr;
    QWidget* m_heroBox = nullptr;
    QWidget* m_hero = nullptr;
    QString m_heroKey;
    ZTextField* m_discount = nullptr;
    ZSegmented* m_unit = nullptr;
    ZText* m_pctCaption = nullptr;
    ZButton* m_offer = nullptr;
    QWidget* m_customerBox = nullptr;
    QWidget* m_customerRow = nullptr;
    QString m_customerKey;
    ZToggleRow* m_pointsRow = nullptr;
    QWidget* m_methodHead = nullptr;
    ZText* m_methodTitle = nullptr;
    ZFilterChips* m_chips = nullptr;
    QWidget* m_exchangeBox = nullptr;
    QWidget* m_exchangeBanner = nullptr;
    QString m_exchangeKey;
    ZCard* m_cashCard = nullptr;
    ZTextField* m_cash = nullptr;
    QWidget* m_quickBox = nullptr;
    QWidget* m_quick = nullptr;
    double m_quickFor = -1;
    QWidget* m_changeBox = nullptr;
    QWidget* m_change = nullptr;
    QString m_changeKey;
    QWidget* m_upiBox = nullptr;
    QWidget* m_upi = nullptr;
    QString m_upiKey;
    ZCard* m_khataCard = nullptr;
    ZText* m_khataText = nullptr;
    QWidget* m_khataWarning = nullptr;
    ZToggleRow* m_partPayRow = nullptr;
    ZTextField* m_paidNow = nullptr;
    ZTextField* m_note = nullptr;
    ZButton* m_complete = nullptr;
};
