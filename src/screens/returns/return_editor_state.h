#pragma once

#include "billing/sale_service.h"
#include "data/models/parties.h"
#include "data/models/sale.h"
#include "data/return_math.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

struct AppSettings;

// One item of a return without a bill, as the editor's list holds it.
struct LooseReturnItem {
    std::optional<Product> product;  // none for an item typed by name
    QString name;
    std::optional<QString> nameMl;
    QString unit = QStringLiteral("pc");
    double gstRate = 0;
    double price = 0;  // per unit, what the customer paid
    double qty = 1;
    bool notBack = false;  // the goods do not go back into stock
};

// What the editor reads for a bill: its lines with what came back already, the earlier
// live returns, the bill's products by id and its customer.
using ReturnEditorRead = BillForReturn;

// The six reasons, in the order they are offered.
const QStringList& returnReasons();
// "Damaged" and "Expired": goods taken back for them stay off the shelf unless the
// user says otherwise.
bool spoiltReason(const std::optional<QString>& reason);

// The return being put together, with or without a bill, and every figure the editor
// shows of it. Plain data: the screen owns one and shows it after each change.
class ReturnEditorState {
public:
    explicit ReturnEditorState(std::optional<Sale> bill = std::nullopt);

    const std::optional<Sale>& bill() const { return m_bill; }
    bool withBill() const { return m_bill.has_value(); }

    // Takes a read of the bill's data: quantities that are no longer on the bill or no
    // longer fit what is left are dropped (never lowered); then, with nothing chosen and
    // exactly one line with exactly 1 left, that line is chosen.
    void apply(const ReturnEditorRead& read);

    // A bill line's quantity (0 or less drops it); a spoilt reason marks it not back.
    void setQty(int line, double qty);
    // Everything that is left of every line.
    void all();
    void toggleStock(int line);
    void setReason(const QString& reason);
    void setCustomer(const std::optional<Customer>& customer) { m_customer = customer; }
    // The chosen customer's khata balance as last read; none until it is.
    void setBalance(std::optional<double> balance) { m_balance = balance; }
    void setRefund(RefundMethod method) { m_refund = method; }

    // A product that came back without a bill: one more of it, or a new item at its price
    // (its GST rate, else the shop's default).
    void addProduct(const Product& product, double defaultGstRate);
    // An item typed by name: always a new item, marked by the reason.
    void addTyped(LooseReturnItem item);
    // A quantity above 0 replaces the item's; 0 or less removes the item.
    void setLooseQty(int index, double qty);
    void toggleLooseStock(int index);
    // A typed price that reads as a number of 0 or more; false (no change) otherwise.
    bool setLoosePrice(int index, const QString& typed);

    // The return's lines: bill lines with a quantity in bill order, or loose items.
    QList<SaleReturnItem> items() const;
    SaleTotals totals(const AppSettings& settings) const;
    // What the bill still asks of its customer, as the bill's page shows it: its due less
    // what its returns took off the khata and what the customer's other payments settled.
    double billDue() const;
    // What of a refund of `total` to the khata goes beyond what the chosen customer owes (the
    // balance last read) and so becomes an advance, as SaleCalculator::advanceFrom gives the
    // figure the question and the return's receipt name; 0 while no balance is known.
    double advance(double total) const;
    RefundMethod defaultMethod(const AppSettings& settings) const;
    RefundMethod method(const AppSettings& settings) const { return m_refund.value_or(defaultMethod(settings)); }
    QList<RefundMethod> offered(const AppSettings& settings) const;
    bool keepsStock(const std::optional<qint64>& productId) const;
    // Items whose goods go back onto a stock-tracked product's shelf.
    int backInStock() const;

    // The texts that follow from the state.
    QString title() const;
    QString subtitle(const QList<SaleReturnItem>& items, const SaleTotals& totals) const;
    QString bottomLabel(int itemCount, RefundMethod method, double total) const;
    // The line under the refund chips; `warning` says it is the khata call to pick a customer.
    QString methodHint(RefundMethod method, double total, bool* warning = nullptr) const;
    QString confirmTitle(RefundMethod method, double total) const;
    // `advance`: what of a khata refund goes beyond what the customer owes, named when any.
    QString confirmMessage(const QList<SaleReturnItem>& items, double advance = 0) const;
    // The warning that stops a save before anything is asked; none when it may go on.
    std::optional<QString> refusal(const QList<SaleReturnItem>& items, RefundMethod method) const;
    // The return to save, as now.
    SaleReturn draft(const AppSettings& settings, const std::optional<QString>& staff, const QDateTime& now) const;

    // The data, as the editor's rows show it.
    const QList<ReturnableLine>& lines() const { return m_lines; }
    const QMap<int, double>& quantities() const { return m_quantities; }
    double qtyOf(int line) const { return m_quantities.value(line, 0.0); }
    bool isNotBack(int line) const { return m_notBack.contains(line); }
    const QHash<qint64, Product>& products() const { return m_products; }
    const QList<LooseReturnItem>& looseItems() const { return m_loose; }
    const std::optional<Customer>& customer() const { return m_customer; }
    const std::optional<QString>& reason() const { return m_reason; }
    const std::optional<RefundMethod>& refund() const { return m_refund; }
    const SaleTotals& before() const { return m_before; }
    const std::optional<double>& balance() const { return m_balance; }
    // Lines with something left.
    int openLines() const;

    bool loading = true;
    bool saving = false;

private:
    std::optional<Sale> m_bill;
    QList<ReturnableLine> m_lines;
    SaleTotals m_before;
    double m_billDue = 0;
    QMap<int, double> m_quantities;
    QSet<int> m_notBack;
    QHash<qint64, Product> m_products;
    QList<LooseReturnItem> m_loose;
    std::optional<Customer> m_customer;
    std::optional<double> m_balance;
    std::optional<QString> m_reason;
    std::optional<RefundMethod> m_refund;
};
