#pragma once

#include "data/models/catalogue.h"
#include "data/models/parties.h"
#include "data/models/purchase.h"
#include "utils/money.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// What the purchase editor holds while a supplier's bill is typed in, without widgets:
// the supplier, the lines and the money rules. Line total = r2(cost x quantity); the
// bill total is the sum of the line totals. The paid-now text follows the total until
// the user touches it (paid rule); what counts as paid is the total without a supplier,
// else the typed amount held within 0 .. total. The same figures are shown and saved.
class PurchaseDraft {
public:
    explicit PurchaseDraft(std::optional<Supplier> supplier = std::nullopt);

    // The text the paid-now field takes: up to 8 digits, then a point and up to 2 decimals.
    static bool acceptsPaidText(const QString& text);
    // A typed number: trimmed and read as a decimal; `fallback` when it does not read or
    // is not finite.
    static double readNumber(const QString& text, double fallback);

    const std::optional<Supplier>& supplier() const { return m_supplier; }
    // A supplier chosen (or added) in the picker; the paid text stays as it is.
    void chooseSupplier(const Supplier& supplier);
    // "No supplier": the paid rule runs.
    void removeSupplier();

    const QList<PurchaseItem>& lines() const { return m_lines; }
    // Adds a line: one with the same product, cost, expiry and batch takes the quantity;
    // else the line goes at the end. The paid rule runs.
    void addLine(const PurchaseItem& line);
    // Puts `line` in place of line `index`; never merges. The paid rule runs.
    void replaceLine(int index, const PurchaseItem& line);
    void removeLine(int index);

    double total() const;
    // What counts as paid now.
    double paid() const;
    // What goes on the supplier's account: total less paid.
    double onAccount() const { return total() - paid(); }
    // The payment chips show once something is paid.
    bool showsMethods() const { return owedAmount(paid()); }
    // The line "… goes on <supplier>'s account — what you owe them.", or empty.
    QString onAccountText() const;

    QString paidText() const { return m_paidText; }
    bool paidEdited() const { return m_paidEdited; }
    // The user typed in the field: the text stays as typed from now on.
    void typePaid(const QString& text);
    void paidInFull();
    void allOnCredit();

    PaymentMethod method = PaymentMethod::cash;
    bool updateCost = true;

    // The purchase to save: supplier, trimmed bill number, the lines, total and paid as
    // above, the method, the trimmed note (none when blank), created at `now`.
    Purchase purchase(const QString& billNo, const QDateTime& billDate, const QString& note, const QDateTime& now) const;

    // "Stock you bought", or "2 items · ₹21.01".
    QString subtitle() const;
    // "Save purchase", or "Save · ₹21.01".
    QString saveLabel() const;

private:
    void syncPaid();

    std::optional<Supplier> m_supplier;
    QList<PurchaseItem> m_lines;
    QString m_paidText;
    bool m_paidEdited = false;
};

// The line dialog's rules: its fields as typed become a line, or the sentence that
// refuses them.
namespace PurchaseLine {
// The first refusal of the typed quantity, cost and expiry: "Enter the quantity" (not
// above 0), "Enter the cost" (below 0 or unreadable; 0 is a cost), "Write the date like
// 08/27 or 15/08/27" (an expiry that is no date).
std::optional<QString> problem(const QString& qty, const QString& cost, const QString& expiry);
// The line of `product` for texts that passed problem(): the product's name, unit and
// GST rate; the expiry (month and year: that month's last day) and the trimmed batch,
// none when blank.
PurchaseItem of(const Product& product, const QString& qty, const QString& cost, const QString& expiry,
                const QString& batch);
// Whether two lines are one: same product, cost, expiry day and batch.
bool sameLine(const PurchaseItem& a, const PurchaseItem& b);
// "2 pc × ₹10.01 · exp 31 Aug 2027 · B12" (the editor's line subtitle).
QString subtitle(const PurchaseItem& line);
}  // namespace PurchaseLine

// Counted labels of the purchase screens: "1 item", "3 purchases".
namespace PurchaseTexts {
QString count(qint64 n, const QString& noun);
}  // namespace PurchaseTexts
