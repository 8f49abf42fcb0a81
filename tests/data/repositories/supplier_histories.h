#pragma once

#include "data/db/executor.h"
#include "data/journal/sync_journal.h"
#include "data/models/parties.h"
#include "data/repositories/purchase_repository.h"
#include "data/repositories/return_repository.h"
#include "utils/iso_time.h"

#include <QMap>
#include <QString>
#include <functional>

// Suppliers' account histories, each written through the repositories as the screens write
// them, with what each of their purchases still owes and the supplier's balance: the table
// every surface that shows what a purchase owes is checked against.
namespace SupplierHistories {

inline QDateTime at(const char* iso) { return *parseIso(QString::fromLatin1(iso)); }

// Writes one supplier's history; purchases and returns are named by a label of the case.
class Script {
public:
    Script(Executor& ex, const QString& name, bool withSupplier = true) : m_ex(ex), m_name(name) {
        if (!withSupplier) return;
        Supplier s;
        s.name = name;
        s.phone = QStringLiteral("9876543210");
        supplierId = PurchaseRepository::saveSupplier(ex, s);
    }

    Executor& ex() { return m_ex; }
    const QString& name() const { return m_name; }
    std::optional<qint64> supplierId;
    QMap<QString, qint64> purchases;  // label -> purchase id
    QMap<QString, qint64> returns;    // label -> purchase return id

    // A purchase of the given lines (a line each of those costs), `paid` with the bill.
    void purchase(const QString& label, const QList<double>& lines, double paid, const char* when) {
        Purchase p;
        p.supplierId = supplierId;
        if (supplierId) p.supplierName = m_name;
        p.billNo = label + QStringLiteral("-") + QString::number(m_ex.scalar(QStringLiteral("SELECT COUNT(*) + 1 FROM purchases")).toInt());
        p.billDate = at(when);
        p.createdAt = p.billDate;
        for (const double cost : lines) {
            PurchaseItem line;
            line.name = QStringLiteral("Goods %1").arg(p.items.size() + 1);
            line.qty = 1;
            line.cost = cost;
            p.items << line;
            p.total += cost;
        }
        p.paid = paid;
        purchases.insert(label, *PurchaseRepository::create(m_ex, p, false).id);
    }
    // Money paid on the supplier's page.
    void pay(double amount, const char* when) {
        PurchaseRepository::pay(m_ex, *supplierId, std::nullopt, amount);
        dateLastEntry(when);
    }
    // The purchase's line (by position) sent back, off what is owed or paid back in cash.
    void back(const QString& label, const QString& purchase, int line, const char* when,
              const QString& settle = QStringLiteral("account")) {
        PurchaseReturn r;
        r.purchaseId = purchases[purchase];
        r.supplierId = supplierId;
        r.supplierName = m_name;
        r.settle = settle;
        r.createdAt = at(when);
        PurchaseReturnItem item;
        item.purchaseLine = line;
        item.qty = 1;
        r.items = {item};
        returns.insert(label, *ReturnRepository::createPurchaseReturn(m_ex, r).id);
    }
    // Goods worth `worth` sent back without a purchase, off what is owed.
    void backLoose(const QString& label, double worth, const char* when) {
        PurchaseReturn r;
        r.supplierId = supplierId;
        r.supplierName = m_name;
        r.settle = QStringLiteral("account");
        r.createdAt = at(when);
        PurchaseReturnItem item;
        item.name = QStringLiteral("Loose goods");
        item.qty = 1;
        item.cost = worth;
        r.items = {item};
        returns.insert(label, *ReturnRepository::createPurchaseReturn(m_ex, r).id);
    }
    // What an archive brings forward of an older account: a purchase entry without a purchase.
    void broughtForward(double amount, const char* when) {
        m_ex.insert(QStringLiteral("supplier_entries"), Row{{"uid", newSyncUid()},
                                                            {"supplier_id", *supplierId},
                                                            {"type", QStringLiteral("purchase")},
                                                            {"amount", amount},
                                                            {"note", QStringLiteral("Brought forward")},
                                                            {"created_at", QString::fromLatin1(when)}});
    }
    void cancel(const QString& label) { PurchaseRepository::voidPurchase(m_ex, purchases[label]); }

private:
    void dateLastEntry(const char* when) {
        m_ex.execute(QStringLiteral("UPDATE supplier_entries SET created_at = ? WHERE id = (SELECT MAX(id) FROM "
                                    "supplier_entries)"),
                     {QString::fromLatin1(when)});
    }

    Executor& m_ex;
    QString m_name;
};

struct Case {
    const char* what;
    std::function<void(Script&)> write;
    QMap<QString, double> owed;  // what each purchase (by label) still owes
    double balance;              // the supplier's balance: what the shop owes them
    bool withSupplier = true;
};

// Purchases are made on 1-3 March 2025, payments and returns after them unless said.
inline const QList<Case>& cases() {
    static const QList<Case> all = {
        {"part paid with the bill, then a payment on the supplier's page smaller than what is owed",
         [](Script& s) {
             s.purchase("A", {2500}, 1000, "2025-03-01T10:00:00.000");
             s.purchase("B", {800}, 0, "2025-03-02T10:00:00.000");
             s.pay(1000, "2025-03-03T10:00:00.000");
         },
         {{"A", 500}, {"B", 800}},
         1300},
        {"a payment equal to what is owed",
         [](Script& s) {
             s.purchase("A", {2500}, 1000, "2025-03-01T10:00:00.000");
             s.pay(1500, "2025-03-03T10:00:00.000");
         },
         {{"A", 0}},
         0},
        {"a payment larger than what is owed leaves an advance",
         [](Script& s) {
             s.purchase("A", {2500}, 1000, "2025-03-01T10:00:00.000");
             s.purchase("B", {800}, 0, "2025-03-02T10:00:00.000");
             s.pay(3000, "2025-03-03T10:00:00.000");
         },
         {{"A", 0}, {"B", 0}},
         -700},
        {"an advance before new purchases settles them as far as it goes",
         [](Script& s) {
             s.pay(600, "2025-02-28T10:00:00.000");
             s.purchase("A", {400}, 0, "2025-03-01T10:00:00.000");
             s.purchase("B", {700}, 100, "2025-03-02T10:00:00.000");
         },
         {{"A", 0}, {"B", 400}},
         400},
        {"a return off what is owed, against a purchase and without one",
         [](Script& s) {
             s.purchase("A", {500, 300, 200}, 0, "2025-03-01T10:00:00.000");
             s.purchase("B", {600}, 0, "2025-03-02T10:00:00.000");
             s.back("R1", "A", 1, "2025-03-02T12:00:00.000");
             s.backLoose("R2", 250, "2025-03-03T10:00:00.000");
         },
         {{"A", 450}, {"B", 600}},
         1050},
        {"goods paid back in cash leave the account alone",
         [](Script& s) {
             s.purchase("A", {500, 500}, 0, "2025-03-01T10:00:00.000");
             s.back("R1", "A", 0, "2025-03-02T10:00:00.000", QStringLiteral("cash"));
         },
         {{"A", 1000}},
         1000},
        {"a return off a purchase already paid becomes an advance",
         [](Script& s) {
             s.purchase("A", {700, 300}, 1000, "2025-03-01T10:00:00.000");
             s.back("R1", "A", 1, "2025-03-02T10:00:00.000");
         },
         {{"A", 0}},
         -300},
        {"a cancelled purchase owes nothing and leaves the payment to the other",
         [](Script& s) {
             s.purchase("A", {500}, 0, "2025-03-01T10:00:00.000");
             s.purchase("B", {800}, 0, "2025-03-02T10:00:00.000");
             s.pay(600, "2025-03-03T10:00:00.000");
             s.cancel("B");
         },
         {{"A", 0}, {"B", 0}},
         -100},
        {"an older account brought forward is settled before the purchases",
         [](Script& s) {
             s.broughtForward(500, "2025-02-01T10:00:00.000");
             s.purchase("A", {500}, 0, "2025-03-01T10:00:00.000");
             s.pay(300, "2025-03-03T10:00:00.000");
         },
         {{"A", 500}},
         700},
        {"paid in full with the bill",
         [](Script& s) { s.purchase("A", {1200}, 1200, "2025-03-01T10:00:00.000"); },
         {{"A", 0}},
         0},
        {"a purchase without a supplier keeps what it left unpaid",
         [](Script& s) { s.purchase("A", {900}, 400, "2025-03-01T10:00:00.000"); },
         {{"A", 500}},
         0,
         false},
    };
    return all;
}

}  // namespace SupplierHistories
