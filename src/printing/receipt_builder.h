#pragma once

#include "data/models/app_settings.h"
#include "data/models/sale.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One line of money under a bill's totals.
struct MoneyLine {
    double amount = 0;  // rupees; may be negative
    QString label;
    bool strong = false;  // drawn emphasised
    bool warn = false;    // drawn in the warning colour: it asks the customer for money

    friend bool operator==(const MoneyLine&, const MoneyLine&) = default;
};

// Everything a printed, previewed or shared bill or return shows. Every renderer reads
// the same record, so what a bill tells the customer (what was paid, the change, the old
// khata balance, what is now owed) is decided here once. Made by ReceiptBuilder, whose
// texts are already cleaned of control characters.
struct ReceiptData {
    Sale sale;  // for a return, a sale-shaped copy of it
    std::optional<SaleReturn> saleReturn;  // set only for a return document
    AppSettings settings;
    std::optional<QString> upiUri;  // the payment link for dueNow, printed as a QR code; none when nothing is due
    QString title;                  // "TAX INVOICE", "RETAIL BILL", "CREDIT NOTE", "GOODS RETURN"
    BillLanguage language = BillLanguage::english;
    // The customer's khata balance before the bill (> 0: owed; < 0: paid ahead); for a return
    // refunded to the khata, before the return.
    std::optional<double> khataBefore;

    bool isReturn() const { return saleReturn.has_value(); }
    // "Bill" or "Return".
    QString docLabel() const;
    // "Billed by" or "Taken back by".
    QString byLabel() const;
    // A bill that stands: not a return, not cancelled and not an earlier version of an
    // edited bill. Only such a bill owes anything.
    bool stands() const;
    // Total minus paid, never below 0: the due of the bill as it was made; 0 for a bill
    // that does not stand.
    double due() const;
    // The due counts as money owed.
    bool hasCredit() const;
    // What the bill still asks for now (Sale::remainingDue): its due less what its returns
    // took off the khata and what the customer's other payments settled of it; 0 for a
    // return. The payment link asks for this.
    double dueNow() const;
    // A bill made with a due of which its returns or the customer's other payments have
    // since taken some: its receipt adds the lines that explain what is still due.
    bool settledSince() const;
    // khataBefore (0 for none) plus the due when there is one.
    double khataAfter() const;
    // A bill that stands whose khataBefore is present and, ignoring sign, owed money.
    bool showsKhata() const;
    // The loyalty points the bill earned and paid with, as its receipt names them: none for
    // a bill that no longer stands, whose cancellation (or the edit that replaced it) took
    // them back, nor for a return.
    double pointsEarned() const;
    double pointsUsed() const;
    // The words at the top of a bill that no longer stands: "CANCELLED", or "EARLIER
    // VERSION" and the bill that replaced it (an edit keeps the number); empty for a bill
    // that stands.
    QStringList statusMark() const;
    // Cash handed over beyond what cash had to pay (the total less the exchange credit,
    // never below 0); 0 for a return or any other method.
    double change() const;
    // GST applied on the bill itself and the tax is shown.
    bool showTax() const;
    // The tax is shown and the prices included it: the tax is told after the total as
    // included, never as a term of the sum.
    bool taxIncluded() const;
    // A subtotal is a term of what leads to the total: a discount, a round-off or tax added
    // on top of the prices.
    bool showsSubtotal() const;
    // The names printed for an item: English, Malayalam or both, by the bill language.
    QStringList namesOf(const SaleItem& item) const;
    // The staff name trimmed; none when blank.
    std::optional<QString> billedBy() const;
    // None for retail; "Wholesale" or "Special".
    std::optional<QString> rates() const;
    // The table label trimmed, "" when none.
    QString table() const;
    // The customer's GSTIN trimmed; "" without GST applied.
    QString customerGstin() const;
    // The customer's phone trimmed; "" without a customer.
    QString customerPhone() const;
    // The customer name is not blank.
    bool hasCustomer() const;
    // For a return, the number of the bill it takes back; none for a sale or a blank one.
    std::optional<QString> againstBill() const;
    // The shop's Malayalam name trimmed, when the language allows Malayalam; else none.
    std::optional<QString> shopNameMl() const;
    const BusinessProfile& profile() const { return settings.profile; }
    // The lines of money under the totals, in print order: the bill's own figures, what
    // was paid and how, and what it still owes.
    QList<MoneyLine> moneyLines() const;
    // What the return put on the customer's khata beyond what they owed ("₹70.00 becomes an
    // advance"), or what the bill's returns took off it beyond the bill's due; none when
    // nothing did.
    std::optional<QString> advanceNote() const;
    // The customer's whole khata, apart from the bill's figures: the balance before the
    // bill, what it added and where that left them. Empty unless showsKhata.
    QList<MoneyLine> khataLines() const;
    // The heading of khataLines: "Ravi's khata at this bill".
    QString khataTitle() const;

private:
    void addPaidParts(QList<MoneyLine>& lines, double paid) const;
};

class ReceiptBuilder {
public:
    ReceiptBuilder() = delete;

    // The receipt of a saved bill. khataBefore is the customer's khata balance before the
    // bill; it is dropped without a customer id, when khata or khata on bills is off, and
    // when it is not a number.
    static ReceiptData build(const Sale& sale, const AppSettings& settings, std::optional<double> khataBefore);
    // The receipt of a return; customerPhone is its customer's phone, or none; khataBefore
    // the customer's khata balance before the return, kept only for a refund to the khata.
    static ReceiptData forReturn(const SaleReturn& saleReturn, const AppSettings& settings,
                                 const std::optional<QString>& customerPhone,
                                 std::optional<double> khataBefore = std::nullopt);
    // The fixed sample bill of previews, made now; samplePreview shows it.
    static Sale sampleSale(const AppSettings& settings);
    // The sample as the settings' previews show it: khataBefore 500, and, although it is
    // paid, the payment code for its total, so that a design shows where the code goes.
    static ReceiptData samplePreview(const Sale& sample, const AppSettings& settings);
    // The bill as a WhatsApp text: "*bold*", "_italic_", one line feed after every line.
    static QString whatsappText(const ReceiptData& data);
};
