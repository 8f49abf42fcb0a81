#include "data/repositories/khata_dues.h"
#include "khata_histories.h"
#include "support/temp_shop.h"

#include <gtest/gtest.h>

namespace khata_dues_test {

using KhataHistories::Script;

// Each history of the table: every bill's due read alone and in a list (as the readers of
// bills give them, and settled again), the sums over a customer, a day and the whole shop,
// and the customer's balance, all as the table says.
TEST(KhataDues, EveryBillOfEachHistoryOwesWhatTheCustomersPaymentsLeaveOfIt) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        int n = 0;
        QMap<QString, double> dayDues;  // by day, the bills of every history
        double everyDue = 0;
        for (const KhataHistories::Case& c : KhataHistories::cases()) {
            SCOPED_TRACE(c.what);
            Script s(ex, QStringLiteral("Customer %1").arg(++n), c.withCustomer);
            c.write(s);

            QList<Sale> bills;
            double dues = 0;
            for (auto it = s.bills.cbegin(); it != s.bills.cend(); ++it) {
                SCOPED_TRACE(it.key().toStdString());
                Sale bill = *SalesRepository::byId(ex, *it);
                EXPECT_DOUBLE_EQ(bill.remainingDue(), c.dues.value(it.key())) << bill.khataSettled;
                bills << bill;
                dues += c.dues.value(it.key());
                dayDues[bill.createdAt.date().toString(Qt::ISODate)] += bill.isVoid() ? 0 : c.dues.value(it.key());
            }
            for (const qint64 id : s.earlier) EXPECT_EQ(SalesRepository::byId(ex, id)->remainingDue(), 0);
            for (Sale& bill : bills) bill.khataSettled = 0;
            KhataDues::settle(ex, bills);
            int i = 0;
            for (auto it = s.bills.cbegin(); it != s.bills.cend(); ++it, ++i)
                EXPECT_DOUBLE_EQ(bills[i].remainingDue(), c.dues.value(it.key())) << it.key().toStdString();
            // The history's list of the customer's bills, and its pages of one bill each.
            if (s.customerId) {
                SalesFilter mine;
                mine.customerId = s.customerId;
                QMap<qint64, double> listed, paged;
                for (const Sale& b : SalesRepository::list(ex, mine)) listed.insert(*b.id, b.remainingDue());
                SalesRepository::eachPage(ex, mine, true, 1, [&](const QList<Sale>& page) {
                    for (const Sale& b : page) paged.insert(*b.id, b.remainingDue());
                });
                for (auto it = s.bills.cbegin(); it != s.bills.cend(); ++it) {
                    EXPECT_DOUBLE_EQ(listed.value(*it, -1), c.dues.value(it.key())) << it.key().toStdString();
                    EXPECT_DOUBLE_EQ(paged.value(*it, -1), c.dues.value(it.key())) << it.key().toStdString();
                }
            }

            everyDue += dues;
            if (!s.customerId) continue;
            const double balance = CustomerRepository::balance(ex, *s.customerId);
            EXPECT_DOUBLE_EQ(r2(balance), c.balance);
            EXPECT_LE(dues, std::max(balance, 0.0) + 1e-9);
            EXPECT_DOUBLE_EQ(KhataDues::totalDue(ex, QStringLiteral("customer_id = ?"), {*s.customerId}), dues);
        }
        for (auto it = dayDues.cbegin(); it != dayDues.cend(); ++it)
            EXPECT_DOUBLE_EQ(KhataDues::totalDue(ex, QStringLiteral("created_at >= ? AND created_at < ?"),
                                                 {it.key(), it.key() + QStringLiteral("T99")}),
                             r2(*it))
                << it.key().toStdString();
        EXPECT_DOUBLE_EQ(KhataDues::totalDue(ex, QStringLiteral("1"), {}), r2(everyDue));
    });
}

// A ledger the bills do not explain (an entry gone, money the bills never saw): the bills
// never ask for more than the balance, and the newest keep theirs first.
TEST(KhataDues, WhereTheLedgerAndTheBillsDisagreeTheBalanceStillBoundsTheDues) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        Script s(ex, QStringLiteral("Beena"));
        s.bill("A", {100}, 0, "2025-03-01T10:00:00.000");
        s.bill("B", {200}, 0, "2025-03-02T10:00:00.000");
        const auto dues = [&] {
            QList<Sale> bills{*SalesRepository::byId(ex, s.bills["A"]), *SalesRepository::byId(ex, s.bills["B"])};
            KhataDues::settle(ex, bills);
            return QList<double>{bills[0].remainingDue(), bills[1].remainingDue()};
        };
        // B's credit entry gone (another device, a repair by hand): only A's 100 is owed.
        ex.execute(QStringLiteral("DELETE FROM credit_entries WHERE sale_id = ?"), {s.bills["B"]});
        EXPECT_EQ(dues(), (QList<double>{0, 100}));
        EXPECT_DOUBLE_EQ(KhataDues::totalDue(ex, QStringLiteral("1"), {}), 100);
        // More owed than the bills say: each bill asks its own due, no more.
        s.credit(500, "2025-02-01T10:00:00.000");
        EXPECT_EQ(dues(), (QList<double>{100, 200}));
        // Nothing owed at all: no bill asks.
        s.pay(900, "2025-03-05T10:00:00.000");
        EXPECT_EQ(dues(), (QList<double>{0, 0}));
        EXPECT_DOUBLE_EQ(KhataDues::totalDue(ex, QStringLiteral("1"), {}), 0);
    });
}

// Debts of one time: bills by id, a credit without a bill after them.
TEST(KhataDues, DebtsOfOneTimeRunByBillThenCreditThenId) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        Script s(ex, QStringLiteral("Anil"));
        s.bill("A", {100}, 0, "2025-03-01T10:00:00.000");
        s.bill("B", {100}, 0, "2025-03-01T10:00:00.000");
        s.credit(100, "2025-03-01T10:00:00.000");
        s.pay(150, "2025-03-02T10:00:00.000");
        QList<Sale> bills{*SalesRepository::byId(ex, s.bills["A"]), *SalesRepository::byId(ex, s.bills["B"])};
        KhataDues::settle(ex, bills);
        EXPECT_EQ(bills[0].remainingDue(), 0);   // the oldest: settled in full
        EXPECT_EQ(bills[1].remainingDue(), 50);  // then half of B; the credit keeps its 100
    });
}

// The bill just made, read from nowhere: a customer's advance settles it as far as it goes;
// saved, the same bill reads the same.
TEST(KhataDues, ABillBeingSavedIsSettledByTheAdvanceAsFarAsItGoes) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        Script s(ex, QStringLiteral("Beena"));
        s.pay(215, "2025-02-28T10:00:00.000");
        for (const auto& [billed, owed] : {std::pair{100.0, 0.0}, std::pair{300.0, 85.0}}) {
            const double total = billed, due = owed;
            Sale draft = SalesSeed::billDraft({SalesSeed::billLine(std::nullopt, QStringLiteral("Rice"), total, 1)},
                                              s.customerId, 0.0, "2025-03-01T10:00:00.000");
            KhataDues::settle(ex, draft);
            EXPECT_DOUBLE_EQ(draft.remainingDue(), due) << total;
            struct Undo {};
            try {
                ex.transaction([&](Executor& tx) {
                    Sale saved = SalesSeed::saveBill(tx, draft);
                    saved.khataSettled = 0;
                    KhataDues::settle(tx, saved);
                    EXPECT_DOUBLE_EQ(saved.remainingDue(), due) << total;
                    throw Undo{};
                });
            } catch (const Undo&) {
            }
        }
    });
}

}  // namespace khata_dues_test
