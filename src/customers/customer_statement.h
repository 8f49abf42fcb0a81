#pragma once

#include "data/models/parties.h"
#include "data/models/sale.h"
#include "printing/bill_elements.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <array>
#include <optional>

class Executor;
struct AppSettings;

// The period a statement covers; it always runs to the moment it is made.
enum class StatementPeriod { all, month, threeMonths, year };
inline constexpr std::array<StatementPeriod, 4> kStatementPeriods{StatementPeriod::all, StatementPeriod::month,
                                                                  StatementPeriod::threeMonths, StatementPeriod::year};
// "All time", "This month", "Last 3 months", "This year".
QString label(StatementPeriod period);
// Local midnight of the period's first day for a statement made at `now`: the month's
// first day, the first day of the month two months back, or 1 January; none for all.
std::optional<QDateTime> fromOn(StatementPeriod period, const QDateTime& now);

// One customer's account over a period: the bills, the khata entries, the balance
// brought in and the balance now, with its WhatsApp text and its receipt-shaped picture
// rows. Read once, then only looked at.
struct CustomerStatement {
    Customer customer;
    std::optional<QDateTime> from;     // none for all time
    QDateTime madeAt;
    double balance = 0;                // the whole khata balance now; > 0: the customer owes
    double balanceBefore = 0;          // the signed sum of the entries older than `from`
    QList<CreditEntry> entries;        // entries at or after `from`, oldest first
    QList<Sale> sales;                 // bills at or after `from`, newest first, cancelled ones too
    QMap<qint64, QList<SaleItem>> items;  // lines per bill, bills without lines absent
    QMap<qint64, QString> billNos;     // the period's bills and those its entries belong to

    // At most this many bills are read.
    static constexpr int maxBills = 100000;

    // Reads the statement in one database task: the period's entries and the balance
    // before it, the bills (edited-away versions left out), the missing bill numbers of
    // the entries, the lines and the balance. The customer must have an id.
    static CustomerStatement load(Executor& ex, const Customer& customer, StatementPeriod period,
                                  const QDateTime& now = QDateTime::currentDateTime());

    // The bills that are not cancelled, newest first.
    QList<Sale> liveBills() const;
    // The totals of the live bills.
    double bought() const;
    // What the live bills put on the khata when they were made: their khata "credit"
    // entries (a flow; what they still owe is each bill's Sale::remainingDue).
    double onKhata() const;
    // The payments of the period (every entry that is neither a credit nor a return).
    double paymentsReceived() const;
    // The goods the customer returned in the period, taken off their khata.
    double goodsReturned() const;
    // "All time, to Jan 5, 2025" or "Dec 1, 2024 – Jan 5, 2025".
    QString periodText() const;

    // The WhatsApp message (asterisks make bold text).
    QString text(const AppSettings& settings) const;
    // The picture, as bill elements.
    QList<BillEl> rows(const AppSettings& settings) const;
    // "Rice ×2, Dal ×1.50", cut to `max` characters with "…" (never inside a character);
    // a bill without stored lines gives its item count ("3 items").
    QString itemsOf(const Sale& sale, int max) const;
    // "Bill INV-0007 on khata", the note, "Credit", "Payment received · cheque",
    // "Goods returned".
    QString detailsOf(const CreditEntry& entry) const;

private:
    // "Balance due ₹…", "All settled" or "Paid ahead ₹…".
    QString status() const;
};
