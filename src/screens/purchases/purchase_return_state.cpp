/*
 * Holds a supplier return while it is being put together and turns it into lines, a total,
 * on-screen sentences and the record to save. Whether a purchase was given at construction decides
 * the mode: with one, quantities are chosen against the lines that apply() brought in, so choose()
 * has no effect before the first apply(); without one, products are collected in the loose list.
 * Both modes meet in items(), and the subtitle, save label and saved record all take their amounts
 * from that list through total(). The settlement is worked out on demand from the supplier, the
 * balance and the purchase's due until one is chosen.
 */
#include "screens/purchases/purchase_return_state.h"

#include "data/sale_calculator.h"
#include "screens/purchases/purchase_editor_state.h"
#include "utils/money.h"
#include "utils/z_format.h"

const QStringList& purchaseReturnReasons() {
    // Built on first call and kept for the rest of the run, so callers may hold the reference.
    static const QStringList reasons{QStringLiteral("Damaged"), QStringLiteral("Expired"), QStringLiteral("Wrong item"),
                                     QStringLiteral("Not ordered"), QStringLiteral("Other")};
    return reasons;
}

PurchaseReturnDraft::PurchaseReturnDraft(std::optional<Purchase> purchase, std::optional<Supplier> supplier)
    : m_purchase(std::move(purchase)), m_supplier(std::move(supplier)) {
    if (m_purchase) m_purchaseDue = m_purchase->remainingDue();
}

void PurchaseReturnDraft::apply(const PurchaseReturnRead& read) {
    m_lines = read.lines;
    m_returnedBefore = read.returnedBefore;
    if (!m_supplier && read.supplier) m_supplier = read.supplier;
    // Quantities chosen before a fresh read may no longer fit it. erase() already returns the next
    // entry, so only the kept branch advances the iterator.
    for (auto it = m_chosen.begin(); it != m_chosen.end();) {
        const int pos = it.key();
        // The 0.0005 absorbs rounding in fractional quantities: a choice of 2 survives when 1.9996
        // is left, but is dropped when 1.9 is left.
        if (pos < 0 || pos >= m_lines.size() || it.value() > m_lines[pos].left() + 0.0005)
            it = m_chosen.erase(it);
        else
            ++it;
    }
}

void PurchaseReturnDraft::choose(int line, double qty) {
    if (line < 0 || line >= m_lines.size()) return;
    const double most = m_lines[line].left();
    // Written as negated comparisons so that NaN also counts as nothing chosen. A line with
    // nothing left loses its entry too, whatever quantity is asked for.
    if (!(qty > 0) || !(most > 0)) {
        m_chosen.remove(line);
        return;
    }
    // Asking for 5 when 3 are left stores 3.
    m_chosen[line] = std::min(qty, most);
}

void PurchaseReturnDraft::addProduct(const Product& product) {
    // Products match by id only, and one without an id gets a new line each time. A match raises
    // the quantity and leaves a cost typed earlier as it is.
    for (LoosePurchaseReturnLine& line : m_loose)
        if (line.product.id && line.product.id == product.id) {
            line.qty += 1;
            return;
        }
    LoosePurchaseReturnLine line;
    line.product = product;
    // A missing or negative cost price starts at 0; the quantity starts at 1 from the struct's
    // default.
    line.cost = std::max(0.0, product.cost.value_or(0));
    m_loose.append(line);
}

void PurchaseReturnDraft::setLooseQty(int index, double qty) {
    if (index < 0 || index >= m_loose.size()) return;
    // Removing a line moves the later ones down by one, so indexes held by a caller are stale
    // afterwards.
    if (qty > 0)
        m_loose[index].qty = qty;
    else
        m_loose.removeAt(index);
}

bool PurchaseReturnDraft::setLooseCost(int index, const QString& typed) {
    if (index < 0 || index >= m_loose.size()) return false;
    const double cost = PurchaseDraft::readNumber(typed, -1);
    if (cost < 0) return false;
    // Reached only once the value has passed the check, so a refused entry keeps the previous
    // cost.
    m_loose[index].cost = cost;
    return true;
}

void PurchaseReturnDraft::chooseSupplier(const Supplier& supplier) {
    // The balance belongs to the previous supplier, so it is cleared before the new one is stored.
    // Picking the same supplier again keeps it. Until setBalance() runs, the default settlement is
    // on account and advance() gives 0.
    if (!m_supplier || m_supplier->id != supplier.id) m_balance.reset();
    m_supplier = supplier;
}

QString PurchaseReturnDraft::defaultSettle() const {
    // Against a purchase only that purchase's due counts: a fully paid one defaults to cash even
    // when the supplier is owed for others.
    const bool owed = m_purchase ? owedAmount(m_purchaseDue) : !m_balance || owedAmount(*m_balance);
    return owed ? account : cash;
}

std::optional<QString> PurchaseReturnDraft::setSettle(const QString& settle) {
    if (settle == account) {
        if (!m_supplier) return QStringLiteral("Choose the supplier first");
        m_settle = account;
    } else if (settle == cash && m_supplier) {
        m_settle = cash;
    }
    return std::nullopt;
}

double PurchaseReturnDraft::advance(double total) const {
    return onAccount() && m_balance ? SaleCalculator::advanceFrom(total, *m_balance) : 0.0;
}

QList<PurchaseReturnItem> PurchaseReturnDraft::items() const {
    QList<PurchaseReturnItem> out;
    if (m_purchase) {
        for (const ReturnablePurchaseLine& l : m_lines) {
            // Choices are stored by position in m_lines but looked up here by l.line, so the two
            // must agree.
            const double qty = chosen(l.line);
            if (!(qty > 0)) continue;
            PurchaseReturnItem item;
            item.purchaseLine = l.line;
            item.productId = l.item.productId;
            item.name = l.item.name;
            item.unit = l.item.unit;
            item.cost = l.item.cost;
            item.qty = qty;
            // The draft claims no stock movement of its own; lineSubtitle() leaves the stock part
            // out while this is 0.
            item.stockDelta = 0;
            out.append(item);
        }
        return out;
    }
    for (const LoosePurchaseReturnLine& l : m_loose) {
        if (!(l.qty > 0)) continue;
        PurchaseReturnItem item;
        item.productId = l.product.id;
        item.name = l.product.name;
        item.unit = l.product.unit;
        item.cost = l.cost;
        item.qty = l.qty;
        item.stockDelta = 0;
        out.append(item);
    }
    return out;
}

double PurchaseReturnDraft::total() const { return total(items()); }

double PurchaseReturnDraft::total(const QList<PurchaseReturnItem>& items) const {
    // What earlier returns came to goes into the calculation along with the lines. A loose return
    // passes no purchase and an empty line list.
    return purchaseReturnTotal(m_purchase, m_purchase ? m_lines : QList<ReturnablePurchaseLine>{}, items, m_returnedBefore);
}

QString PurchaseReturnDraft::supplierName() const {
    const QString name = m_supplier ? m_supplier->name.trimmed() : QString();
    return name.isEmpty() ? QStringLiteral("the supplier") : name;
}

QString PurchaseReturnDraft::subtitle() const {
    const QList<PurchaseReturnItem> lines = items();
    if (!lines.isEmpty())
        return PurchaseTexts::count(lines.size(), QStringLiteral("item")) + QStringLiteral(" · ") + ZFormat::money(total(lines));
    if (!m_purchase) return m_supplier ? m_supplier->name : QStringLiteral("Goods going back");
    return PurchaseReturnTexts::fromBill(m_purchase->billNo);
}

QString PurchaseReturnDraft::saveLabel() const {
    const QList<PurchaseReturnItem> lines = items();
    if (lines.isEmpty()) return QStringLiteral("Choose what is going back");
    return QStringLiteral("Save · ") + ZFormat::money(total(lines));
}

QString PurchaseReturnDraft::confirmTitle(double total) const {
    if (onAccount())
        return QStringLiteral("Take ") + ZFormat::money(total) + QStringLiteral(" off what you owe ") + supplierName() + u'?';
    return supplierName() + QStringLiteral(" paid ") + ZFormat::money(total) + QStringLiteral(" back?");
}

QString PurchaseReturnDraft::confirmMessage(int lines, double advance) const {
    return PurchaseTexts::count(lines, QStringLiteral("item")) +
           QStringLiteral(" going back. Products that keep stock leave it.") +
           (owedAmount(advance) ? u' ' + ZFormat::money(advance) + QStringLiteral(" becomes an advance.") : QString());
}

QString PurchaseReturnDraft::settleText(double total) const {
    if (!onAccount()) return QStringLiteral("The supplier gave the money back now; their account does not change.");
    // With a known balance and nothing owed, the whole total is an advance, so this case comes
    // before the wording about a debt being reduced.
    if (m_balance && !owedAmount(*m_balance) && owedAmount(total))
        return QStringLiteral("You owe ") + supplierName() + QStringLiteral(" nothing now: ") + ZFormat::money(total) +
               QStringLiteral(" becomes an advance against the next purchase.");
    QString out = ZFormat::money(total) + QStringLiteral(" comes off what you owe ") + supplierName();
    if (m_purchase && owedAmount(m_purchaseDue))
        out += QStringLiteral(" (") + ZFormat::money(m_purchaseDue) + QStringLiteral(" of this bill is still owed)");
    // With 300 owed and a total of 500, the sentence ends with 200 becoming an advance. An unread
    // balance gives 0 and the clause is left out.
    if (const double beyond = advance(total); owedAmount(beyond))
        out += QStringLiteral("; ") + ZFormat::money(beyond) + QStringLiteral(" beyond it becomes an advance");
    return out + u'.';
}

PurchaseReturn PurchaseReturnDraft::draft(const std::optional<QString>& staff, const QDateTime& now) const {
    PurchaseReturn ret;
    ret.items = items();
    ret.purchaseId = m_purchase ? m_purchase->id : std::nullopt;
    if (m_purchase && !m_purchase->billNo.trimmed().isEmpty()) ret.purchaseBillNo = m_purchase->billNo.trimmed();
    ret.reason = m_reason;
    // Stores the settlement in effect, not the raw choice, so a return without a supplier is
    // recorded as cash.
    ret.settle = onAccount() ? account : cash;
    ret.staff = staff;
    // Needs ret.items filled first, so that the total matches exactly the lines being saved.
    ret.total = total(ret.items);
    if (m_supplier) {
        ret.supplierId = m_supplier->id;
        ret.supplierName = m_supplier->name;
    }
    ret.createdAt = now;
    return ret;
}

// ---- PurchaseReturnTexts ----

QString PurchaseReturnTexts::fromBill(const std::optional<QString>& billNo) {
    const QString no = billNo.value_or(QString()).trimmed();
    return no.isEmpty() ? QStringLiteral("From a purchase") : QStringLiteral("From bill ") + no;
}

QString PurchaseReturnTexts::purchaseLink(const std::optional<Purchase>& purchase) {
    QString out = QStringLiteral("Open the purchase");
    if (!purchase) return out;
    const double due = purchase->remainingDue();
    return out + QStringLiteral(" · ") +
           (owedAmount(due) ? ZFormat::money(due) + QStringLiteral(" still owed") : QStringLiteral("nothing owed"));
}

QString PurchaseReturnTexts::caption(const PurchaseReturn& ret) {
    // Blank names and reasons are skipped before joining, which avoids stray separators; the item
    // count is always present.
    QStringList parts;
    if (const QString name = ret.supplierName.value_or(QString()).trimmed(); !name.isEmpty()) parts << name;
    parts << PurchaseTexts::count(ret.items.size(), QStringLiteral("item"));
    if (const QString reason = ret.reason.value_or(QString()).trimmed(); !reason.isEmpty()) parts << reason;
    return parts.join(QStringLiteral(" · "));
}

QString PurchaseReturnTexts::lineSubtitle(const PurchaseReturnItem& line) {
    QString out = ZFormat::number(line.qty) + u' ' + line.unit + QStringLiteral(" × ") + ZFormat::money(line.cost);
    if (line.stockDelta != 0) out += QStringLiteral(" · ") + ZFormat::number(line.stockDelta) + QStringLiteral(" from stock");
    return out;
}

QString PurchaseReturnTexts::cancelMessage(const PurchaseReturn& ret) {
    QString out = QStringLiteral("Its goods come back into stock");
    // Only a return settled on account changed what is owed, so a cash one mentions just the
    // goods.
    if (ret.settle == PurchaseReturnDraft::account) {
        const QString name = ret.supplierName.value_or(QString()).trimmed();
        out += QStringLiteral(", and ") + ZFormat::money(ret.total) + QStringLiteral(" goes back onto what you owe ") +
               (name.isEmpty() ? QStringLiteral("the supplier") : name);
    }
    return out + QStringLiteral(". It stays in the list, marked cancelled.");
}
