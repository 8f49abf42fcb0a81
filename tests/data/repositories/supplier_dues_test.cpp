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

}  // namespace supplier_dues_test
