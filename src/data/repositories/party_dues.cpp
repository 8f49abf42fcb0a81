/*
 * Spreads what a party still owes over its open debts and reports the share that falls on each
 * document. coveredDocuments groups a statement's rows by party, allocate sorts one party's debts
 * by age, and NewestBack hands out the balance. Loose debts take their share like documents but
 * are left out of the result.
 */
#include "data/repositories/party_dues.h"

#include "data/db/executor.h"
#include "utils/money.h"

#include <QStringList>
#include <algorithm>
#include <numeric>

namespace PartyDues {

// With 100 left, a newest debt of 80 takes 80 and an older one of 50 takes the remaining 20;
// m_left is then -30 and later debts get 0. std::max keeps clamp's upper bound from falling below
// its lower one.
double NewestBack::take(double due) {
    const double covered = std::clamp(m_left, 0.0, std::max(due, 0.0));
    m_left -= due;
    return covered;
}

bool NewestBack::spent() const { return !owedAmount(m_left); }

QList<double> allocate(double balance, const QList<Debt>& debts) {
    QList<qsizetype> order(debts.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const Debt& x = debts[a];
        const Debt& y = debts[b];
        if (x.at != y.at) return x.at < y.at;
        if (x.loose != y.loose) return !x.loose;
        return x.id < y.id;
    });
    QList<double> out(debts.size(), 0.0);
    NewestBack given(balance);
    // Writing through the sorted indexes keeps the parts in the caller's order.
    for (auto it = order.crbegin(); it != order.crend(); ++it) out[*it] = given.take(debts[*it].due);
    return out;
}

double coveredAsShown(double covered) { return owedAmount(covered) ? r2(covered) : 0.0; }

double roundedSettled(double own, double part) { return r2(own - coveredAsShown(part)); }

QHash<qint64, double> coveredDocuments(Executor& ex, const QString& sql, const SqlArgs& args,
                                       const std::function<double(const Cursor&)>& ownDue) {
    QHash<qint64, std::pair<double, QList<Debt>>> debts;  // by party: balance, debts
    Cursor c = ex.prepare(sql);
    c.bindAll(args);
    while (c.step()) {
        const bool loose = c.column(4).toInt() != 0;
        const double due = loose ? c.column(5).toReal() : ownDue(c);
        if (!owedAmount(due)) continue;
        auto& mine = debts[c.column(0).toInt()];
        // Each row of a party repeats its balance, so it is set here, not added up.
        mine.first = r2(c.column(1).toReal());
        mine.second.append({c.column(2).toText(), loose, c.column(3).toInt(), due});
    }
    QHash<qint64, double> covered;
    for (const auto& [balance, list] : std::as_const(debts)) {
        const QList<double> parts = allocate(balance, list);
        for (qsizetype i = 0; i < list.size(); ++i)
            if (!list[i].loose) covered.insert(list[i].id, parts[i]);
    }
    return covered;
}

QString jsonIdList(const QList<qint64>& ids) {
    QStringList parts;
    parts.reserve(ids.size());
    for (const qint64 id : ids) parts << QString::number(id);
    return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}

}  // namespace PartyDues
