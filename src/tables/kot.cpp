/*
 * Works out what the kitchen must still be told by comparing an order's lines with the entries
 * recorded at the last ticket, matched by line key. Kot::sent returns a copy with that record
 * rebuilt from the lines, which the next comparison starts from.
 */
#include "tables/kot.h"

#include "utils/money.h"

#include <QSet>
#include <cmath>

QList<KotEntry> Kot::changes(const TableOrder& order) {
    QList<KotEntry> out;
    QSet<QString> seen;
    for (const CartLine& line : order.lines) {
        const QString key = line.key();
        seen.insert(key);
        const KotEntry* was = order.sentEntry(key);
        // A line not yet told counts from 0: 3 now against 5 told gives -2, and against nothing
        // gives 3.
        const double d = q3(line.qty - (was ? was->qty : 0.0));
        if (std::fabs(d) > 0.0005) out.append(KotEntry{line.name, line.nameMl, d, line.unit});
    }
    for (const auto& [key, was] : order.sent) {
        // Lines still on the bill were compared above; without this they would also come out as
        // cancelled.
        if (seen.contains(key) || !std::isfinite(was.qty) || std::fabs(was.qty) < 0.0005) continue;
        out.append(KotEntry{was.name, was.nameMl, -was.qty, was.unit});
    }
    return out;
}

TableOrder Kot::sent(const TableOrder& order, const QDateTime& now) {
    TableOrder out = order;
    out.sent.clear();
    for (const CartLine& line : order.lines) {
        const QString key = line.key();
        const KotEntry entry{line.name, line.nameMl, line.qty, line.unit};
        // Two lines of one key (never made by the cart) count as one entry: the last.
        auto same = std::find_if(out.sent.begin(), out.sent.end(), [&](const auto& e) { return e.first == key; });
        if (same != out.sent.end())
            same->second = entry;
        else
            out.sent.append({key, entry});
    }
    out.kotCount = order.kotCount + 1;
    out.updatedAt = now;
    return out;
}
