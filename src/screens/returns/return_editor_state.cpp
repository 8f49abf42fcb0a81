/*
 * Keeps the working state of one sale return and turns it into the lines, totals, texts and record
 * that get saved. With a bill, apply() must run first: it fills the lines, the sum of earlier
 * returns, the due and the products, and the quantities chosen afterwards are keyed by line
 * number. Without a bill, the list of loose items is the whole source. items() joins the two paths
 * into one kind of line, which draft() and the loose totals build on. The reason also drives the
 * marks that keep goods out of stock, so changes to it go through setReason().
 */
#include "screens/returns/return_editor_state.h"

#include "data/models/app_settings.h"
#include "data/sale_calculator.h"
#include "utils/money.h"
#include "utils/z_format.h"

#include <algorithm>

namespace {

QString itemsText(qsizetype n) {
    return QString::number(n) + (n == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}

bool readsAsNumber(const QString& typed, double* out) {
    bool ok = false;
    const double v = typed.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

}  // namespace

const QStringList& returnReasons() {
    static const QStringList reasons{QStringLiteral("Damaged"),       QStringLiteral("Expired"),
                                     QStringLiteral("Wrong item"),    QStringLiteral("Size / colour"),
                                     QStringLiteral("Not needed"),    QStringLiteral("Other")};
    return reasons;
}

// Compares against the exact texts in returnReasons(), so rewording "Damaged" or "Expired" there
// without changing them here would stop the stock marks from following the reason. No reason
// chosen counts as not spoilt.
bool spoiltReason(const std::optional<QString>& reason) {
    return reason && (*reason == QLatin1String("Damaged") || *reason == QLatin1String("Expired"));
}

// Only a return against a bill has data to wait for; without one the state is ready at once. With
// one, `loading` stays true until apply() has run.
ReturnEditorState::ReturnEditorState(std::optional<Sale> bill) : loading(bill.has_value()), m_bill(std::move(bill)) {}

void ReturnEditorState::apply(const ReturnEditorRead& read) {
    m_lines = read.lines;
    m_before = ReturnMath::sum(read.earlier);
    m_billDue = read.due;
    // Products merge into those already held: the same id is overwritten, and one absent from this
    // read stays.
    for (auto it = read.products.cbegin(); it != read.products.cend(); ++it) m_products.insert(it.key(), it.value());
    // A customer already chosen survives a later read; the bill's own customer only fills an empty
    // choice.
    if (!m_customer) m_customer = read.customer;

    QHash<int, double> left;
    for (const ReturnableLine& l : m_lines) left.insert(l.line, l.left());
    // The 0.0005 allows for floating-point noise: with 2 left, a chosen 2.0004 stays and 2.001 is
    // dropped. erase() returns the next entry, so the iterator advances by hand only when nothing
    // was removed.
    for (auto it = m_quantities.begin(); it != m_quantities.end();) {
        const auto open = left.constFind(it.key());
        if (open == left.cend() || it.value() > *open + 0.0005)
            it = m_quantities.erase(it);
        else
            ++it;
    }
    // Runs after the pruning above, so a choice that was just dropped can make room for the
    // automatic one. `only` ends up as the last open line seen and means something only when
    // `open` is 1.
    if (m_quantities.isEmpty()) {
        const ReturnableLine* only = nullptr;
        int open = 0;
        for (const ReturnableLine& l : m_lines)
            if (l.left() > 0) {
                ++open;
                only = &l;
            }
        if (open == 1 && only->left() == 1.0) m_quantities.insert(only->line, 1.0);
    }
    loading = false;
}

void ReturnEditorState::setQty(int line, double qty) {
    if (qty > 0) {
        m_quantities.insert(line, qty);
        if (spoiltReason(m_reason)) m_notBack.insert(line);
    } else {
        m_quantities.remove(line);
    }
}

void ReturnEditorState::all() {
    for (const ReturnableLine& l : m_lines)
        if (l.left() > 0) m_quantities.insert(l.line, l.left());
    if (spoiltReason(m_reason))
        for (const ReturnableLine& l : m_lines) m_notBack.insert(l.line);
}

void ReturnEditorState::toggleStock(int line) {
    // QSet::remove() returns true when the line was marked, so one call both clears a mark and
    // tells whether one has to be set.
    if (!m_notBack.remove(line)) m_notBack.insert(line);
}

void ReturnEditorState::setReason(const QString& reason) {
    const bool was = spoiltReason(m_reason);
    m_reason = reason;
    const bool now = spoiltReason(m_reason);
    // Marks change only when the reason crosses between spoilt and not spoilt. Going from
    // "Damaged" to "Expired" keeps what the user toggled by hand; going from "Damaged" to "Other"
    // puts everything back to returning to stock.
    if (was == now) return;
    if (!m_bill) {
        for (LooseReturnItem& it : m_loose) it.notBack = now;
    } else if (now) {
        for (auto it = m_quantities.cbegin(); it != m_quantities.cend(); ++it) m_notBack.insert(it.key());
    } else {
        m_notBack.clear();
    }
}

// Matches by product id, so scanning the same product twice gives one item with quantity 2, which
// keeps any price or stock mark edited since. Typed items carry no product and never match.
void ReturnEditorState::addProduct(const Product& product, double defaultGstRate) {
    for (LooseReturnItem& it : m_loose)
        if (it.product && it.product->id == product.id) {
            it.qty += 1;
            return;
        }
    LooseReturnItem item;
    item.product = product;
    item.name = product.name;
    item.nameMl = product.nameMl;
    item.unit = product.unit;
    item.price = product.price;
    item.gstRate = product.billRate(defaultGstRate);
    item.qty = 1;
    item.notBack = spoiltReason(m_reason);
    m_loose.append(item);
}

void ReturnEditorState::addTyped(LooseReturnItem item) {
    item.notBack = spoiltReason(m_reason);
    m_loose.append(std::move(item));
}

// Removing an item shifts the ones after it down by one, so indexes a caller holds from before are
// stale afterwards.
void ReturnEditorState::setLooseQty(int index, double qty) {
    if (index < 0 || index >= m_loose.size()) return;
    if (qty > 0)
        m_loose[index].qty = qty;
    else
        m_loose.removeAt(index);
}

void ReturnEditorState::toggleLooseStock(int index) {
    if (index >= 0 && index < m_loose.size()) m_loose[index].notBack = !m_loose[index].notBack;
}

bool ReturnEditorState::setLoosePrice(int index, const QString& typed) {
    double price = 0;
    // The index is checked before the text is read, and a refused text leaves the old price in
    // place. Zero is accepted.
    if (index < 0 || index >= m_loose.size() || !readsAsNumber(typed, &price) || price < 0) return false;
    m_loose[index].price = price;
    return true;
}

// Goods kept off the shelf still appear with their full quantity and money; only stockDelta
// becomes 0. For a loose item, 3 at 12.50 gives a line total of 37.50, with a stockDelta of 3, or
// 0 when marked.
QList<SaleReturnItem> ReturnEditorState::items() const {
    QList<SaleReturnItem> out;
    if (m_bill) {
        for (const ReturnableLine& l : m_lines) {
            const double qty = qtyOf(l.line);
            if (!(qty > 0)) continue;
            SaleReturnItem it = l.backLine(qty);
            it.stockDelta = m_notBack.contains(l.line) ? 0 : qty;
            out.append(it);
        }
        return out;
    }
    for (const LooseReturnItem& l : m_loose) {
        if (!(l.qty > 0)) continue;
        SaleReturnItem it;
        if (l.product) it.productId = l.product->id;
        it.name = l.name;
        it.nameMl = l.nameMl;
        it.unit = l.unit;
        it.gstRate = l.gstRate;
        it.unitPrice = l.price;
        it.qty = l.qty;
        it.lineTotal = r2(l.price * l.qty);
        it.stockDelta = l.notBack ? 0 : l.qty;
        out.append(it);
    }
    return out;
}

SaleTotals ReturnEditorState::totals(const AppSettings& settings) const {
    // m_before carries what earlier returns of this bill already came to, so the figures depend on
    // the last apply() as well as on the chosen quantities.
    if (m_bill) return ReturnMath::fromBill(*m_bill, m_lines, m_quantities, settings.roundOffTotals, m_before);
    return ReturnMath::loose(items(), settings);
}

double ReturnEditorState::billDue() const { return m_bill ? m_billDue : 0.0; }

double ReturnEditorState::advance(double total) const {
    return m_balance ? SaleCalculator::advanceFrom(total, *m_balance) : 0.0;
}

// The order of the checks matters: a bill paid by UPI that has a customer and an amount still owed
// defaults to khata while khata is enabled, and only otherwise to UPI. method() recomputes this
// until the user picks a refund method.
RefundMethod ReturnEditorState::defaultMethod(const AppSettings& settings) const {
    if (!m_bill) return RefundMethod::cash;
    if (m_bill->customerId && owedAmount(billDue()) && settings.khataEnabled) return RefundMethod::khata;
    if (m_bill->paymentMethod == PaymentMethod::upi) return RefundMethod::upi;
    return RefundMethod::cash;
}

QList<RefundMethod> ReturnEditorState::offered(const AppSettings& settings) const {
    QList<RefundMethod> out{RefundMethod::cash, RefundMethod::upi};
    // With khata switched off the default is never khata, so the second condition holds only for
    // an explicit choice, which stays visible among the chips.
    if (settings.khataEnabled || method(settings) == RefundMethod::khata) out << RefundMethod::khata;
    out << RefundMethod::exchange;
    return out;
}

// Looks only among the products that apply() has read; an id not found there counts as not
// tracked.
bool ReturnEditorState::keepsStock(const std::optional<qint64>& productId) const {
    if (!productId) return false;
    const auto it = m_products.constFind(*productId);
    return it != m_products.cend() && it->trackStock;
}

// Counts lines, not units: 3 pieces of one tracked product add 1. Loose items check their own copy
// of the product, because addProduct() does not put it into m_products.
int ReturnEditorState::backInStock() const {
    int k = 0;
    if (m_bill) {
        for (const SaleReturnItem& it : items())
            if (it.stockDelta > 0 && keepsStock(it.productId)) ++k;
        return k;
    }
    for (const LooseReturnItem& l : m_loose)
        if (l.qty > 0 && !l.notBack && l.product && l.product->trackStock) ++k;
    return k;
}

int ReturnEditorState::openLines() const {
    return int(std::count_if(m_lines.cbegin(), m_lines.cend(), [](const ReturnableLine& l) { return l.left() > 0; }));
}

QString ReturnEditorState::title() const {
    return m_bill ? QStringLiteral("Return items") : QStringLiteral("Return without a bill");
}

QString ReturnEditorState::subtitle(const QList<SaleReturnItem>& items, const SaleTotals& totals) const {
    if (!items.isEmpty()) return itemsText(items.size()) + QStringLiteral(" · ") + ZFormat::money(totals.total);
    return m_bill ? QStringLiteral("From bill ") + m_bill->billNo : QStringLiteral("At today's prices");
}

QString ReturnEditorState::bottomLabel(int itemCount, RefundMethod method, double total) const {
    if (itemCount == 0) return m_bill ? QStringLiteral("Choose what came back") : QStringLiteral("Add what came back");
    switch (method) {
    case RefundMethod::cash: return QStringLiteral("Give back ") + ZFormat::money(total);
    case RefundMethod::upi: return QStringLiteral("Refund ") + ZFormat::money(total) + QStringLiteral(" by UPI");
    case RefundMethod::khata: return QStringLiteral("Take ") + ZFormat::money(total) + QStringLiteral(" off khata");
    case RefundMethod::exchange: return QStringLiteral("Pick the new items");
    }
    return {};
}

QString ReturnEditorState::methodHint(RefundMethod method, double total, bool* warning) const {
    // Cleared on every call, so a flag the caller reuses does not keep an earlier warning.
    if (warning) *warning = false;
    switch (method) {
    case RefundMethod::cash: return QStringLiteral("Give the money from the till.");
    case RefundMethod::upi: return QStringLiteral("Send the money to the customer by UPI, then save.");
    case RefundMethod::khata: {
        if (!m_customer) {
            if (warning) *warning = true;
            return QStringLiteral("Choose the customer below.");
        }
        QString out = ZFormat::money(total) + QStringLiteral(" comes off ") + ZFormat::possessive(m_customer->name) + QStringLiteral(" khata");
        if (owedAmount(billDue()))
            out += QStringLiteral(" (this bill still has ") + ZFormat::money(billDue()) + QStringLiteral(" due)");
        out += u'.';
        if (const double beyond = advance(total); owedAmount(beyond))
            out += u' ' + ZFormat::money(beyond) + QStringLiteral(" becomes an advance.");
        return out;
    }
    case RefundMethod::exchange:
        return QStringLiteral("Next, add the new items. The customer pays only the difference — or gets the rest back.");
    }
    return {};
}

QString ReturnEditorState::confirmTitle(RefundMethod method, double total) const {
    switch (method) {
    case RefundMethod::cash: return QStringLiteral("Give back ") + ZFormat::money(total) + QStringLiteral(" in cash?");
    case RefundMethod::upi: return QStringLiteral("Refund ") + ZFormat::money(total) + QStringLiteral(" by UPI?");
    case RefundMethod::khata:
        return QStringLiteral("Take ") + ZFormat::money(total) + QStringLiteral(" off ") +
               ZFormat::possessive(m_customer ? m_customer->name : QString()) + QStringLiteral(" khata?");
    case RefundMethod::exchange: return {};
    }
    return {};
}

QString ReturnEditorState::confirmMessage(const QList<SaleReturnItem>& items, double advance) const {
    // Counted from the state rather than from `items`, so the list passed in should come from the
    // same state, or the two numbers in the sentence disagree. A result reads like "3 items coming
    // back · 2 back into stock."
    const int k = backInStock();
    return itemsText(items.size()) + QStringLiteral(" coming back") +
           (k > 0 ? QStringLiteral(" · ") + QString::number(k) + QStringLiteral(" back into stock.") : QStringLiteral(".")) +
           (owedAmount(advance) ? u' ' + ZFormat::money(advance) + QStringLiteral(" becomes an advance.") : QString()) +
           QStringLiteral(" A saved return can only be cancelled.");
}

std::optional<QString> ReturnEditorState::refusal(const QList<SaleReturnItem>& items, RefundMethod method) const {
    if (items.isEmpty())
        return m_bill ? QStringLiteral("Choose what is coming back") : QStringLiteral("Add what is coming back");
    if (method == RefundMethod::khata && !m_customer) return QStringLiteral("Choose the customer whose khata gets the refund");
    return std::nullopt;
}

// Recomputes totals, method and items from the current state, so a draft is a snapshot that later
// edits do not touch. The customer is recorded whatever the refund method. It does not check for
// an empty return; refusal() does that.
SaleReturn ReturnEditorState::draft(const AppSettings& settings, const std::optional<QString>& staff,
                                    const QDateTime& now) const {
    SaleReturn r;
    if (m_bill) {
        r.saleId = m_bill->id;
        r.billNo = m_bill->billNo;
    }
    if (m_customer) {
        r.customerId = m_customer->id;
        r.customerName = m_customer->name;
    }
    r.setTotals(totals(settings));
    r.refundMethod = method(settings);
    r.reason = m_reason;
    // A return against a bill keeps the tax settings the bill was made with, even if the shop's
    // settings have changed since; a loose return uses today's.
    r.gstApplied = m_bill ? m_bill->gstApplied : settings.gstEnabled;
    r.pricesIncludeTax = m_bill ? m_bill->pricesIncludeTax : settings.pricesIncludeTax;
    r.items = items();
    r.staff = staff;
    r.returnNo.clear();
    r.status = QStringLiteral("completed");
    r.createdAt = now;
    return r;
}
