#pragma once

#include "data/db/executor.h"
#include "data/models/parties.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/return_repository.h"
#include "data/repositories/sales_repository.h"
#include "data/repositories/sales_seed.h"
#include "data/repositories/shop_seed.h"

#include <QMap>
#include <QString>
#include <functional>

// Customers' khata histories, each written through the repositories as the screens write
// them, with what each of their bills still asks for and the customer's balance: the table
// every surface that shows a bill's due is checked against.
namespace KhataHistories {

// Writes one customer's history; bills are named by a label of the case.
class Script {
public:
    Script(Executor& ex, const QString& name, bool withCustomer = true) : m_ex(ex) {
        if (withCustomer) customerId = ShopSeed::customer(ex, name, QStringLiteral("9876543210"));
        m_name = name;
    }

    Executor& ex() { return m_ex; }
    std::optional<qint64> customerId;
    QMap<QString, qint64> bills;  // label -> the bill's id now (an edit's new version)
    QMap<QString, qint64> earlier;  // label -> the version an edit replaced

    // A bill of the given lines (a line each of those prices), `paid` at the counter.
    void bill(const QString& label, QList<double> lines, double paid, const char* at) {
        Sale draft = SalesSeed::billDraft(linesOf(lines), customerId, paid, at);
        if (customerId) draft.customerName = m_name;
        bills.insert(label, *SalesSeed::saveBill(m_ex, draft).id);
    }
    // Money received on the customer's page.
    void pay(double amount, const char* at) { entry(QStringLiteral("payment"), amount, at); }
    // Put on the khata without a bill.
    void credit(double amount, const char* at) { entry(QStringLiteral("credit"), amount, at); }
    // Collected on the bill's own page.
    void collect(const QString& label, double amount) { SalesRepository::collectPayment(m_ex, bills[label], amount); }
    // The bill's line back, refunded to the khata.
    void back(const QString& label, int line, const char* at) {
        const SaleReturn draft =
            SalesSeed::returnDraft(bills[label], {SalesSeed::backLine(line, 1)}, RefundMethod::khata, customerId, at);
        ReturnRepository::create(m_ex, draft, SalesSeed::plainSettings());
    }
    // The bill edited into these lines, `paid` at the counter.
    void edit(const QString& label, QList<double> lines, double paid) {
        Sale draft = SalesSeed::billDraft(linesOf(lines), customerId, paid);
        if (customerId) draft.customerName = m_name;
        earlier.insert(label, bills[label]);
        bills.insert(label, *SalesRepository::replace(m_ex, bills[label], draft, SalesSeed::kPrefix).id);
    }
    void cancel(const QString& label) { SalesRepository::voidSale(m_ex, bills[label]); }

private:
    static QList<SaleItem> linesOf(const QList<double>& prices) {
        QList<SaleItem> out;
        for (const double p : prices) out << SalesSeed::billLine(std::nullopt, QStringLiteral("Item %1").arg(out.size() + 1), p, 1);
        return out;
    }
    void entry(const QString& type, double amount, const char* at) {
        CreditEntry e;
        e.customerId = *customerId;
        e.type = type;
        e.amount = amount;
        e.createdAt = SalesSeed::at(at);
        CustomerRepository::addEntry(m_ex, e);
    }

    Executor& m_ex;
    QString m_name;
};

struct Case {
    const char* what;
    std::function<void(Script&)> write;
    QMap<QString, double> dues;  // what each bill (by label) still asks for
    double balance;              // the customer's khata balance
    bool withCustomer = true;
};

// Bills are made on 1-3 March 2025, payments and returns after them unless said.
inline const QList<Case>& cases() {
    static const QList<Case> all = {
        {"part paid and on khata in full, then a payment smaller than the dues",
         [](Script& s) {
             s.bill("A", {255}, 200, "2025-03-01T10:00:00.000");
             s.bill("B", {230}, 0, "2025-03-02T10:00:00.000");
             s.pay(100, "2025-03-03T10:00:00.000");
         },
         {{"A", 0}, {"B", 185}},
         185},
        {"a payment equal to the dues",
         [](Script& s) {
             s.bill("A", {255}, 200, "2025-03-01T10:00:00.000");
             s.bill("B", {230}, 0, "2025-03-02T10:00:00.000");
             s.pay(285, "2025-03-03T10:00:00.000");
         },
         {{"A", 0}, {"B", 0}},
         0},
        {"a payment larger than the dues leaves an advance",
         [](Script& s) {
             s.bill("A", {255}, 200, "2025-03-01T10:00:00.000");
             s.bill("B", {230}, 0, "2025-03-02T10:00:00.000");
             s.pay(500, "2025-03-03T10:00:00.000");
         },
         {{"A", 0}, {"B", 0}},
         -215},
        {"an advance before new khata bills settles them as far as it goes",
         [](Script& s) {
             s.pay(300, "2025-02-28T10:00:00.000");
             s.bill("A", {200}, 0, "2025-03-01T10:00:00.000");
             s.bill("B", {250}, 0, "2025-03-02T10:00:00.000");
         },
         {{"A", 0}, {"B", 150}},
         150},
        {"a return off the khata, then a payment",
         [](Script& s) {
             s.bill("A", {100}, 0, "2025-03-01T10:00:00.000");
             s.bill("B", {299, 235}, 200, "2025-03-02T10:00:00.000");
             s.back("B", 0, "2025-03-02T12:00:00.000");
             s.pay(50, "2025-03-03T10:00:00.000");
         },
         {{"A", 50}, {"B", 35}},
         85},
        {"a return off the khata beyond the bill's due becomes an advance for the older bill",
         [](Script& s) {
             s.bill("A", {100}, 0, "2025-03-01T10:00:00.000");
             s.bill("B", {240, 60}, 130, "2025-03-02T10:00:00.000");
             s.back("B", 0, "2025-03-02T12:00:00.000");
         },
         {{"A", 30}, {"B", 0}},
         30},
        {"an edit carries what was collected on the bill, then a payment",
         [](Script& s) {
             s.bill("A", {500}, 200, "2025-03-01T10:00:00.000");
             s.collect("A", 100);
             s.edit("A", {450}, 200);
             s.pay(100, "2025-03-03T10:00:00.000");
         },
         {{"A", 50}},
         50},
        {"a cancelled bill leaves the payment to the other",
         [](Script& s) {
             s.bill("A", {100}, 0, "2025-03-01T10:00:00.000");
             s.bill("B", {200}, 0, "2025-03-02T10:00:00.000");
             s.pay(150, "2025-03-03T10:00:00.000");
             s.cancel("B");
         },
         {{"A", 0}, {"B", 0}},
         -50},
        {"a bill on khata without a payment",
         [](Script& s) { s.bill("A", {300}, 100, "2025-03-01T10:00:00.000"); },
         {{"A", 200}},
         200},
        {"a credit added after a bill is settled last",
         [](Script& s) {
             s.bill("A", {100}, 0, "2025-03-01T10:00:00.000");
             s.credit(50, "2025-03-02T10:00:00.000");
             s.pay(100, "2025-03-03T10:00:00.000");
         },
         {{"A", 0}},
         50},
        {"collected on the bill's own page",
         [](Script& s) {
             s.bill("A", {300}, 0, "2025-03-01T10:00:00.000");
             s.bill("B", {100}, 0, "2025-03-02T10:00:00.000");
             s.collect("A", 120);
         },
         {{"A", 180}, {"B", 100}},
         280},
        {"a walk-in bill left part unpaid keeps its own due",
         [](Script& s) { s.bill("A", {300}, 100, "2025-03-01T10:00:00.000"); },
         {{"A", 200}},
         0,
         false},
    };
    return all;
}

}  // namespace KhataHistories
