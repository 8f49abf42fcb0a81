/*
 * Refuses drafts and amounts whose figures, texts or dates cannot be right, before a caller writes
 * them. Each check throws RecordRefused with a sentence for the user and simply returns when the
 * value passes. The checks for whole documents are built from the small ones for a figure, a GST
 * rate, a text or a ledger amount, and stop at the first failure, so their order decides which
 * sentence is shown. They look only at what they are given and change nothing; whether a supplier
 * or product still exists has to be checked elsewhere.
 */
#include "data/repositories/record_checks.h"

#include "data/models/expense.h"
#include "data/models/purchase.h"
#include "data/models/sale.h"
#include "data/models/record_refused.h"
#include "utils/input_limits.h"

#include "utils/money.h"

#include <QLocale>

#include <cmath>
#include <functional>

namespace {

// The bound as people write it.
const QString kBoundText = QStringLiteral("1,00,00,00,000");

}  // namespace

// Callers pass `what` in lower case, such as "the quantity of Rice", and the finished sentence
// gets its capital here. A caller that must refuse negative values tests for them itself, as bill
// does for the paid amount.
void RecordChecks::figure(double value, const QString& what, const QString& fix) {
    if (std::isnan(value) || std::isinf(value)) {
        QString sentence = what + QStringLiteral(" is not a number. ") + fix;
        sentence[0] = sentence[0].toUpper();
        throw RecordRefused(sentence);
    }
    // The test uses the bound in InputLimits while the sentence shows kBoundText, so changing the
    // bound means changing both.
    if (!InputLimits::saneFigure(value)) {
        QString sentence = what + QStringLiteral(" is too large to be right (beyond ") + kBoundText +
                           QStringLiteral("). ") + fix;
        sentence[0] = sentence[0].toUpper();
        throw RecordRefused(sentence);
    }
}

void RecordChecks::gstRate(double rate, const QString& of, const QString& fix) {
    // Has to come first: NaN is neither below 0 nor above 100 and would pass the range test. Rates
    // of exactly 0 and 100 are accepted, 100.5 is not.
    figure(rate, QStringLiteral("the GST rate") + of, fix);
    if (rate < 0 || rate > 100)
        throw RecordRefused(QStringLiteral("The GST rate") + of + QStringLiteral(" must be between 0 and 100 per cent."));
}

namespace {

// How a sentence names a line: its name, or its place on the document when it has none.
template <class Line>
QString lineName(const Line& line, qsizetype index) {
    const QString name = line.name.trimmed();
    return name.isEmpty() ? QStringLiteral("line %1").arg(index + 1) : name;
}

// A line's quantity and unit price (or cost: `priceWord`). `of` names the line (" of Rice").
void checkQtyAndPrice(double qty, double price, const QString& of, const QString& fix,
                      const QString& priceWord = QStringLiteral("price")) {
    RecordChecks::figure(qty, QStringLiteral("the quantity") + of, fix);
    RecordChecks::figure(price, QStringLiteral("the ") + priceWord + of, fix);
}

// The lines of a return: each quantity and price a number within the bound; a return
// without its document (`loose`) takes no price below zero on a line that goes back.
template <class Line>
void checkReturnLines(const QList<Line>& lines, bool loose, double Line::*price, const QString& priceWord,
                      const QString& fix, const std::function<void(const Line&, const QString&)>& more = {}) {
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        const QString of = QStringLiteral(" of ") + lineName(line, i);
        // Applies to every line, also one with quantity 0. The price is reached through a member
        // pointer, so the same code reads unitPrice on sale returns and cost on purchase returns.
        checkQtyAndPrice(line.qty, line.*price, of, fix, priceWord);
        if (!loose || !(line.qty > 0)) continue;  // a document's lines are priced from it
        // Reached only by lines that go back without a document: a price of -5 is refused with
        // quantity 1 and let through with quantity 0.
        if (line.*price < 0) {
            QString sentence = QStringLiteral("the ") + priceWord + of + QStringLiteral(" cannot be below zero. ") + fix;
            sentence[0] = sentence[0].toUpper();
            throw RecordRefused(sentence);
        }
        // An empty function counts as false, so a caller without a further check leaves `more`
        // out. It runs under the same condition as the test above.
        if (more) more(line, of);
    }
}

}  // namespace

void RecordChecks::text(const QString& value, int maxChars, const QString& what, const QString& fix) {
    // The limit itself is still allowed. size() counts UTF-16 units, so one emoji can count as two
    // characters.
    if (value.size() <= maxChars) return;
    // The limit is written with Indian grouping, 100000 as 1,00,000. arg() applies only to the
    // middle piece, so a "%1" inside `what` or `fix` stays as it is.
    QString sentence = what + QStringLiteral(" is too long (more than %1 characters). ").arg(QLocale(QLocale::English, QLocale::India).toString(maxChars)) + fix;
    sentence[0] = sentence[0].toUpper();
    throw RecordRefused(sentence);
}

void RecordChecks::ledgerAmount(double amount) {
    // Comes before the test for zero, which NaN would also fail, so that the user is told to enter
    // a number instead.
    if (std::isnan(amount) || std::isinf(amount)) throw RecordRefused(QStringLiteral("Enter the amount as a number."));
    if (!(amount > 0)) throw RecordRefused(QStringLiteral("Enter an amount above zero."));
    if (!InputLimits::saneFigure(amount))
        throw RecordRefused(QStringLiteral("This amount is too large to be right (beyond ₹") + kBoundText +
                            QStringLiteral("). Check it and enter it again."));
}

// Checks the bill as a whole before its lines: that it has items, its date, texts and figures,
// then each line in order.
void RecordChecks::bill(const Sale& draft) {
    if (draft.items.isEmpty()) throw RecordRefused(QStringLiteral("Add at least one item before saving the bill."));
    // A bill without a readable date would sort before every other and drop out of the
    // day's lists and reports.
    if (!draft.createdAt.isValid())
        throw RecordRefused(QStringLiteral("The bill's date is not valid. Check this computer's date and time, then save the bill again."));

    const QString checkBill = QStringLiteral("Check the bill and save it again.");
    text(draft.customerName.value_or(QString()), InputLimits::maxNameChars, QStringLiteral("the customer's name"), checkBill);
    text(draft.note.value_or(QString()), InputLimits::maxNoteChars, QStringLiteral("the bill's note"), checkBill);
    // Each label completes "the bill's ...", so a bad taxCgst reads "The bill's CGST is not a
    // number." The order here decides which of several bad figures is reported.
    const std::pair<double, const char*> figures[] = {
        {draft.subtotal, "subtotal"},           {draft.discount, "discount"},
        {draft.taxableAmount, "taxable value"}, {draft.taxCgst, "CGST"},
        {draft.taxSgst, "SGST"},                {draft.roundOff, "round-off"},
        {draft.total, "total"},                 {draft.paidAmount, "paid amount"},
        {draft.cashAmount, "cash amount"},      {draft.upiAmount, "UPI amount"},
        {draft.exchangeCredit, "exchange credit"}, {draft.pointsEarned, "points earned"},
        {draft.pointsUsed, "points used"},
    };
    for (const auto& [value, label] : figures)
        RecordChecks::figure(value, QStringLiteral("the bill's ") + QLatin1String(label), checkBill);
    // Of the bill's own figures only this one is refused for its sign. Others may rightly be
    // negative: a round-off of -0.40 takes 100.40 to 100.
    if (draft.paidAmount < 0) throw RecordRefused(QStringLiteral("The paid amount cannot be below zero."));

    const QString checkLine = QStringLiteral("Correct that line and save the bill again.");
    for (qsizetype i = 0; i < draft.items.size(); ++i) {
        const SaleItem& line = draft.items[i];
        // Refers to the line by its number, as the sentence would otherwise repeat the overlong
        // name. It runs before the checks below, which do put the name in their sentences.
        text(line.name, InputLimits::maxNameChars, QStringLiteral("the name of line %1").arg(i + 1), QStringLiteral("Shorten it and save the bill again."));
        const QString of = QStringLiteral(" of ") + lineName(line, i);
        checkQtyAndPrice(line.qty, line.unitPrice, of, checkLine);
        RecordChecks::figure(line.lineTotal, QStringLiteral("the amount") + of, checkLine);
        // The cost is optional, and a line without one passes.
        if (line.cost) RecordChecks::figure(*line.cost, QStringLiteral("the cost") + of, checkLine);
        RecordChecks::gstRate(line.gstRate, of, checkLine);
    }
}

void RecordChecks::saleReturn(const SaleReturn& draft) {
    const QString checkLine = QStringLiteral("Correct that line and save the return again.");
    // A return without a sale id counts as loose. Only then is the GST rate checked, and only on
    // lines that go back.
    checkReturnLines<SaleReturnItem>(draft.items, !draft.saleId, &SaleReturnItem::unitPrice, QStringLiteral("price"),
                                     checkLine, [&](const SaleReturnItem& line, const QString& of) {
                                         RecordChecks::gstRate(line.gstRate, of, checkLine);
                                     });
}

void RecordChecks::payment(double amount) {
    ledgerAmount(amount);
    // ledgerAmount lets any amount above zero through; this also refuses one too small to matter
    // as money, such as 0.003.
    if (!moneyAbove(amount, 0.004)) throw RecordRefused(QStringLiteral("Enter an amount above zero."));
}

void RecordChecks::purchase(const Purchase& draft) {
    const QString checkPurchase = QStringLiteral("Check the purchase and save it again.");
    RecordChecks::figure(draft.total, QStringLiteral("the purchase's total"), checkPurchase);
    RecordChecks::figure(draft.paid, QStringLiteral("the purchase's paid amount"), checkPurchase);
    // Follows the figure check, so the value is known to be a number. It is not compared with the
    // total, so paying more than the purchase costs is accepted here.
    if (draft.paid < 0) throw RecordRefused(QStringLiteral("The paid amount cannot be below zero."));
    const QString checkLine = QStringLiteral("Correct that line and save the purchase again.");
    for (qsizetype i = 0; i < draft.items.size(); ++i) {
        const PurchaseItem& line = draft.items[i];
        const QString of = QStringLiteral(" of ") + lineName(line, i);
        // The last argument makes the sentences say "the cost of Rice" instead of "the price of
        // Rice".
        checkQtyAndPrice(line.qty, line.cost, of, checkLine, QStringLiteral("cost"));
        RecordChecks::gstRate(line.gstRate, of, checkLine);
    }
}

void RecordChecks::purchaseReturn(const PurchaseReturn& draft) {
    // A cost below zero is refused only without a purchase id. With one, the stored cost is taken
    // from the purchase and not from the draft.
    checkReturnLines<PurchaseReturnItem>(draft.items, !draft.purchaseId, &PurchaseReturnItem::cost,
                                         QStringLiteral("cost"),
                                         QStringLiteral("Correct that line and save the return again."));
}

void RecordChecks::expense(const Expense& draft) {
    // Uses ledgerAmount and not payment, so the extra lower limit for payments does not apply to
    // expenses.
    ledgerAmount(draft.amount);
    // Trimmed first, so a category of only spaces is refused like an empty one.
    if (draft.category.trimmed().isEmpty())
        throw RecordRefused(QStringLiteral("Pick or type what the money was spent on."));
    if (!draft.spentOn.isValid()) throw RecordRefused(QStringLiteral("Pick the day of the expense."));
}
