/*
 * Turns typed text into the lines, totals and wording of a supplier's bill. A line dialog's text
 * goes through PurchaseLine::problem() first and then PurchaseLine::of(), whose result enters the
 * draft through addLine() or replaceLine(). Line changes end in syncPaid(), which refreshes the
 * paid text from total() unless an edit for a chosen supplier has fixed it. The amounts in the
 * labels and in the Purchase to save are worked out from the lines on demand, so no stored total
 * can fall out of step.
 */
#include "screens/purchases/purchase_editor_state.h"

#include "data/models/expiry_dates.h"
#include "utils/z_format.h"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

bool PurchaseDraft::acceptsPaidText(const QString& text) {
    // Half-typed amounts have to pass too, or the field could not be typed in: the empty text,
    // "12." and ".5" match, while "123456789" and "1.234" do not.
    static const QRegularExpression pattern(QStringLiteral("^\\d{0,8}(\\.\\d{0,2})?$"));
    return pattern.match(text).hasMatch();
}

double PurchaseDraft::readNumber(const QString& text, double fallback) {
    bool ok = false;
    // The C locale fixes the point as the decimal sign whatever language the machine uses.
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(v) ? v : fallback;
}

PurchaseDraft::PurchaseDraft(std::optional<Supplier> supplier) : m_supplier(std::move(supplier)) { syncPaid(); }

void PurchaseDraft::chooseSupplier(const Supplier& supplier) { m_supplier = supplier; }

void PurchaseDraft::removeSupplier() {
    // The supplier has to go before syncPaid() runs: while one is set, an edited paid text would
    // be kept.
    m_supplier.reset();
    syncPaid();
}

void PurchaseDraft::addLine(const PurchaseItem& line) {
    for (PurchaseItem& kept : m_lines) {
        if (PurchaseLine::sameLine(kept, line)) {
            // Only the quantity moves to the kept line; its name, unit and GST rate stay. 2 and
            // then 3 of one product at the same cost become one line of 5.
            kept.qty += line.qty;
            syncPaid();
            return;
        }
    }
    m_lines.append(line);
    syncPaid();
}

void PurchaseDraft::replaceLine(int index, const PurchaseItem& line) {
    if (index < 0 || index >= m_lines.size()) return;
    m_lines[index] = line;
    syncPaid();
}

void PurchaseDraft::removeLine(int index) {
    if (index < 0 || index >= m_lines.size()) return;
    m_lines.removeAt(index);
    syncPaid();
}

double PurchaseDraft::total() const {
    MoneySum sum;
    for (const PurchaseItem& line : m_lines) sum += line.lineTotal();
    return r2(sum.value());
}

double PurchaseDraft::paid() const {
    const double bill = total();
    if (!m_supplier) return bill;
    // Blank or unreadable text counts as 0, and 150 typed on a bill of 100 counts as 100. The
    // inner max keeps the upper bound from falling below the lower one, which std::clamp requires.
    return std::clamp(readNumber(m_paidText, 0), 0.0, std::max(bill, 0.0));
}

// What this bill puts on the supplier's account (a flow: its total less what is paid now);
// what it will still owe after the supplier's advance is read once it is saved.
QString PurchaseDraft::onAccountText() const {
    if (!m_supplier || !owedAmount(onAccount())) return {};
    return ZFormat::money(onAccount()) + QStringLiteral(" goes on ") + ZFormat::possessive(m_supplier->name) +
           QStringLiteral(" account — what you owe them.");
}

void PurchaseDraft::typePaid(const QString& text) {
    m_paidEdited = true;
    m_paidText = text;
}

void PurchaseDraft::paidInFull() {
    // Counts as an edit, so with a supplier the amount stays put when lines change: paid in full
    // at 100, then a line of 50 added, leaves 100 paid and 50 on account.
    m_paidEdited = true;
    const double bill = total();
    m_paidText = bill == 0 ? QString() : ZFormat::input(bill);
}

void PurchaseDraft::allOnCredit() {
    m_paidEdited = true;
    m_paidText = QStringLiteral("0");
}

void PurchaseDraft::syncPaid() {
    // Without a supplier the text is rewritten even after an edit, because paid() then takes the
    // whole bill.
    if (m_paidEdited && m_supplier) return;
    const double bill = total();
    m_paidText = bill == 0 ? QString() : ZFormat::input(bill);
}

Purchase PurchaseDraft::purchase(const QString& billNo, const QDateTime& billDate, const QString& note,
                                 const QDateTime& now) const {
    Purchase p;
    if (m_supplier) {
        p.supplierId = m_supplier->id;
        p.supplierName = m_supplier->name;
    }
    p.billNo = billNo.trimmed();
    p.billDate = billDate;
    p.items = m_lines;
    p.total = total();
    p.paid = paid();
    p.paymentMethod = method;
    const QString trimmed = note.trimmed();
    if (!trimmed.isEmpty()) p.note = trimmed;
    p.createdAt = now;
    p.status = QStringLiteral("completed");
    return p;
}

QString PurchaseDraft::subtitle() const {
    if (m_lines.isEmpty()) return QStringLiteral("Stock you bought");
    return PurchaseTexts::count(m_lines.size(), QStringLiteral("item")) + QStringLiteral(" · ") + ZFormat::money(total());
}

QString PurchaseDraft::saveLabel() const {
    if (m_lines.isEmpty()) return QStringLiteral("Save purchase");
    return QStringLiteral("Save · ") + ZFormat::money(total());
}

// ---- PurchaseLine ----

std::optional<QString> PurchaseLine::problem(const QString& qty, const QString& cost, const QString& expiry) {
    if (!(PurchaseDraft::readNumber(qty, 0) > 0)) return QStringLiteral("Enter the quantity");
    // The fallback of -1 sends blank or unreadable text down the same path as a negative cost,
    // while a typed 0 passes.
    if (PurchaseDraft::readNumber(cost, -1) < 0) return QStringLiteral("Enter the cost");
    if (!expiry.trimmed().isEmpty() && !ExpiryDates::parse(expiry))
        return QStringLiteral("Write the date like 08/27 or 15/08/27");
    return std::nullopt;
}

PurchaseItem PurchaseLine::of(const Product& product, const QString& qty, const QString& cost, const QString& expiry,
                              const QString& batch) {
    PurchaseItem line;
    line.productId = product.id;
    line.name = product.name;
    line.unit = product.unit;
    line.qty = PurchaseDraft::readNumber(qty, 0);
    line.cost = PurchaseDraft::readNumber(cost, 0);
    line.gstRate = product.gstRate.value_or(0);
    line.stockDelta = 0;
    // The expiry is stored as midnight at the start of its day.
    if (const auto day = ExpiryDates::parse(expiry); day && !expiry.trimmed().isEmpty())
        line.expiry = QDateTime(*day, QTime(0, 0));
    const QString b = batch.trimmed();
    if (!b.isEmpty()) line.batchNo = b;
    return line;
}

bool PurchaseLine::sameLine(const PurchaseItem& a, const PurchaseItem& b) {
    // Cuts the time of day off, so two expiries on one date match, and two missing ones match as
    // well. Costs are compared exactly: 10 and 10.01 stay separate lines.
    const auto day = [](const std::optional<QDateTime>& d) { return d ? std::optional<QDate>(d->date()) : std::nullopt; };
    return a.productId == b.productId && a.cost == b.cost && day(a.expiry) == day(b.expiry) && a.batchNo == b.batchNo;
}

QString PurchaseLine::subtitle(const PurchaseItem& line) {
    QString out = ZFormat::number(line.qty) + QLatin1Char(' ') + line.unit + QStringLiteral(" × ") + ZFormat::money(line.cost);
    if (line.expiry) out += QStringLiteral(" · exp ") + ZFormat::dateShort(line.expiry);
    if (line.batchNo) out += QStringLiteral(" · ") + *line.batchNo;
    return out;
}

QString PurchaseTexts::count(qint64 n, const QString& noun) {
    return ZFormat::count(double(n), noun);
}
