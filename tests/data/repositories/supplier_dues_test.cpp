#include "data/repositories/supplier_dues.h"
#include "supplier_histories.h"
#include "support/temp_shop.h"
#include "utils/money.h"

#include <gtest/gtest.h>

namespace supplier_dues_test {

using SupplierHistories::Script;

// Each history of the table: every purchase's due read alone, in the list of all and in the
// list of its supplier, and settled again from its own figures; the supplier's balance; and
// the dues together never above it.
TEST(SupplierDues, EveryPurchaseOfEachHistoryOwesWhatTheSuppliersPaymentsLeaveOfIt) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        int n = 0;
        for (const SupplierHistories::Case& c : SupplierHistories::cases()) {
            SCOPED_TRACE(c.what);
            Script s(ex, QStringLiteral("Supplier %1").arg(++n), c.withSupplier);
            c.write(s);

            QMap<qint64, double> listed, theirs;
            for (const Purchase& p : PurchaseRepository::list(ex)) listed.insert(*p.id, p.remainingDue());
            if (s.supplierId)
                for (const Purchase& p : PurchaseRepository::list(ex, s.supplierId)) theirs.insert(*p.id, p.remainingDue());
            QList<Purchase> again;
            double dues = 0;
            for (auto it = s.purchases.cbegin(); it != s.purchases.cend(); ++it) {
                SCOPED_TRACE(it.key().toStdString());
                const double owed = c.owed.value(it.key());
                const Purchase p = *PurchaseRepository::byId(ex, *it);
                EXPECT_DOUBLE_EQ(r2(p.remainingDue()), owed) << p.accountSettled;
                EXPECT_DOUBLE_EQ(r2(listed.value(*it, -1)), owed);
                if (s.supplierId) EXPECT_DOUBLE_EQ(r2(theirs.value(*it, -1)), owed);
                if (p.isVoid()) EXPECT_EQ(p.accountSettled, 0);
                again << p;
                dues += p.remainingDue();
            }
            for (Purchase& p : again) p.accountSettled = 0;
            SupplierDues::settle(ex, again);
            for (const Purchase& p : again) EXPECT_DOUBLE_EQ(r2(p.remainingDue()), c.owed.value(s.purchases.key(*p.id)));

            if (!s.supplierId) continue;
            const double balance = PurchaseRepository::balance(ex, *s.supplierId);
            EXPECT_DOUBLE_EQ(r2(balance), c.balance);
            EXPECT_LE(dues, std::max(balance, 0.0) + 1e-9);
        }
    });
}

// A ledger the purchases do not explain (an entry gone, money the purchases never saw): the
// purchases never ask for more than the balance, and the newest keep theirs first.
TEST(SupplierDues, WhereTheLedgerAndThePurchasesDisagreeTheBalanceStillBoundsTheDues) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        Script s(ex, QStringLiteral("Kerala Traders"));
        s.purchase("A", {100}, 0, "2025-03-01T10:00:00.000");
        s.purchase("B", {200}, 0, "2025-03-02T10:00:00.000");
        const auto dues = [&] {
            QList<Purchase> both = PurchaseRepository::list(ex, s.supplierId);
            std::sort(both.begin(), both.end(), [](const Purchase& x, const Purchase& y) { return *x.id < *y.id; });
            return QList<double>{r2(both[0].remainingDue()), r2(both[1].remainingDue())};
        };
        // B's entry gone (another device, a repair by hand): only A's 100 is owed.
        ex.execute(QStringLiteral("DELETE FROM supplier_entries WHERE purchase_id = ?"), {s.purchases["B"]});
        EXPECT_EQ(dues(), (QList<double>{0, 100}));
        // More owed than the purchases say: each asks its own due, no more.
        s.broughtForward(500, "2025-02-01T10:00:00.000");
        EXPECT_EQ(dues(), (QList<double>{100, 200}));
        // Nothing owed at all: no purchase asks.
        s.pay(900, "2025-03-05T10:00:00.000");
        EXPECT_EQ(dues(), (QList<double>{0, 0}));
    });
}

// Purchases of one time run by id; a purchase entry without a purchase of that time comes
// after them, so it is settled last of the three.
TEST(SupplierDues, DebtsOfOneTimeRunByPurchaseThenBroughtForwardThenId) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        Script s(ex, QStringLiteral("Anand Agencies"));
        s.purchase("A", {100}, 0, "2025-03-01T10:00:00.000");
        s.purchase("B", {100}, 0, "2025-03-01T10:00:00.000");
        s.broughtForward(100, "2025-03-01T10:00:00.000");
        s.pay(150, "2025-03-02T10:00:00.000");
        const Purchase a = *PurchaseRepository::byId(ex, s.purchases["A"]);
        const Purchase b = *PurchaseRepository::byId(ex, s.purchases["B"]);
        EXPECT_EQ(a.remainingDue(), 0);   // the oldest: settled in full
        EXPECT_EQ(b.remainingDue(), 50);  // then half of B; the entry keeps its 100
    });
}

// Each supplier's kept balance ("supplier_balances") is the sum of their entries through
// every write: the histories, an entry changed or moved by another program, a supplier
// deleted; and a file without it (an older build's, or one another tool changed) gets it
// made again from the entries when opened.
TEST(SupplierDues, TheKeptBalancesFollowEveryWriteAndAreMadeAgainWhenMissing) {
    TempShop shop;
    const auto kept = [](Executor& ex) {
        QMap<qint64, double> out;
        Cursor c = ex.prepare(QStringLiteral("SELECT supplier_id, balance FROM supplier_balances"));
        while (c.step()) out.insert(c.column(0).toInt(), c.column(1).toReal());
        return out;
    };
    const auto summed = [](Executor& ex) {
        QMap<qint64, double> out;
        Cursor c = ex.prepare(QStringLiteral("SELECT id FROM suppliers WHERE EXISTS (SELECT 1 FROM supplier_entries e "
                                             "WHERE e.supplier_id = suppliers.id)"));
        while (c.step()) out.insert(c.column(0).toInt(), PurchaseRepository::balance(ex, c.column(0).toInt()));
        return out;
    };
    const auto same = [](const QMap<qint64, double>& a, const QMap<qint64, double>& b) {
        if (a.keys() != b.keys()) return false;
        for (auto it = a.cbegin(); it != a.cend(); ++it)
            if (std::abs(*it - b.value(it.key())) > 1e-6) return false;
        return true;
    };
    shop.sync([&](Executor& ex) {
        int n = 0;
        for (const SupplierHistories::Case& c : SupplierHistories::cases()) {
            Script s(ex, QStringLiteral("Supplier %1").arg(++n), c.withSupplier);
            c.write(s);
        }
        EXPECT_TRUE(same(kept(ex), summed(ex)));
        // Written by another program: an amount changed, an entry moved to another supplier,
        // one deleted, a supplier deleted with their entries.
        ex.execute(QStringLiteral("UPDATE supplier_entries SET amount = amount + 10 WHERE id = (SELECT MIN(id) FROM "
                                  "supplier_entries)"));
        ex.execute(QStringLiteral("UPDATE supplier_entries SET supplier_id = (SELECT MAX(supplier_id) FROM "
                                  "supplier_entries) WHERE id = (SELECT MAX(id) FROM supplier_entries WHERE supplier_id = "
                                  "(SELECT MIN(supplier_id) FROM supplier_entries))"));
        ex.execute(QStringLiteral("DELETE FROM supplier_entries WHERE id = (SELECT MAX(id) FROM supplier_entries)"));
        EXPECT_TRUE(same(kept(ex), summed(ex)));
        PurchaseRepository::deleteSupplier(ex, ex.scalar(QStringLiteral("SELECT MIN(supplier_id) FROM supplier_entries")).toInt());
        EXPECT_TRUE(same(kept(ex), summed(ex)));
        ex.executeScript(QStringLiteral("DROP TABLE supplier_balances; DROP TRIGGER trg_supplier_balance_insert"));
        return 0;
    });
    shop.db().close().waitForFinished();
    shop.sync([&](Executor& ex) {
        EXPECT_EQ(ex.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('supplier_balances', "
                                           "'trg_supplier_balance_insert')"))
                      .toInt(),
                  2);
        EXPECT_FALSE(kept(ex).isEmpty());
        EXPECT_TRUE(same(kept(ex), summed(ex)));
        return 0;
    });
}

}  // namespace supplier_dues_test
