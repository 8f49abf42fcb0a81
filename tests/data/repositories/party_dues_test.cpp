#include "data/repositories/party_dues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <tuple>

namespace party_dues_test {

using PartyDues::Debt;

// The dues the other way round: the party's free money (payments, returns and advance not
// a document's own) settles the debts from the oldest, each as far as it goes.
QList<double> settledOldestFirst(double freeMoney, const QList<Debt>& debts) {
    QList<qsizetype> order(debts.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return std::tuple(debts[a].at, debts[a].loose, debts[a].id) < std::tuple(debts[b].at, debts[b].loose, debts[b].id);
    });
    QList<double> out(debts.size());
    double money = freeMoney;
    for (const qsizetype i : order) {
        const double settled = std::min(money, debts[i].due);
        out[i] = debts[i].due - settled;
        money -= settled;
    }
    return out;
}

// Giving the balance to the debts from the newest back is settling the free money from the
// oldest, whatever the order the debts come in (times repeat, a document and a loose debt
// share a time); and for any balance, even one the debts do not explain, what is left never
// adds up to more than the balance, nor a debt's part to more than its own due.
TEST(PartyDues, TheNewestBackIsTheOldestFirstAndNeverMoreThanTheBalance) {
    std::mt19937 random(127);
    for (int round = 0; round < 500; ++round) {
        QList<Debt> debts;
        const int n = 1 + int(random() % 8);
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            Debt d;
            d.at = QStringLiteral("2025-03-0%1T10:00:00.000").arg(1 + random() % 3);
            d.loose = random() % 4 == 0;
            d.id = qint64(random() % 5);
            d.due = double(1 + random() % 50000) / 100;
            sum += d.due;
            debts << d;
        }
        std::shuffle(debts.begin(), debts.end(), random);
        const double freeMoney = double(random() % 80000) / 100;
        SCOPED_TRACE(round);
        const QList<double> newestBack = PartyDues::allocate(sum - freeMoney, debts);
        const QList<double> oldestFirst = settledOldestFirst(freeMoney, debts);
        for (int i = 0; i < n; ++i) EXPECT_NEAR(newestBack[i], oldestFirst[i], 1e-6);

        const double balance = double(int(random() % 200000) - 60000) / 100;
        const QList<double> left = PartyDues::allocate(balance, debts);
        double given = 0;
        for (int i = 0; i < n; ++i) {
            EXPECT_GE(left[i], 0);
            EXPECT_LE(left[i], debts[i].due);
            given += left[i];
        }
        EXPECT_LE(given, std::max(balance, 0.0) + 1e-6);
        EXPECT_NEAR(given, std::clamp(balance, 0.0, sum), 1e-6);
    }
}

}  // namespace party_dues_test
