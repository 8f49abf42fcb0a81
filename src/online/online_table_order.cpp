/*
 * Merges an online order into the open order of its table and stores the result. place() copies
 * its arguments into a task for the database, which runs put(); put() looks up the table's order
 * by key or starts one, folds in the items by line key, joins the notes and saves. The lookup, the
 * product reads and the save go through the one Executor.
 */
#include "online/online_table_order.h"

#include "data/db/app_database.h"
#include "data/repositories/product_repository.h"
#include "tables/table_repository.h"

namespace OnlineTableOrder {

QString keyOf(const OnlineOrder& order) { return QStringLiteral("t") + order.table; }

TableOrder put(Executor& ex, const OnlineOrder& order, double defaultGstRate, const QDateTime& now) {
    const QString key = keyOf(order);
    TableOrder open = TableRepository::byKey(ex, key).value_or(TableOrder{});
    if (open.tableKey.isEmpty()) {
        open.tableKey = key;
        open.label = QStringLiteral("Table ") + order.table;
        open.createdAt = now;
    }
    for (const OnlineOrderItem& item : order.items) {
        const std::optional<Product> product = ProductRepository::byUid(ex, item.id);
        CartLine line;
        // An inactive product is treated like an unknown id: the item stays on the table under the
        // name and price it was ordered at.
        if (product && product->isActive) {
            line = CartLine::fromProduct(*product, std::nullopt, item.qty, defaultGstRate);
        } else {
            line.name = item.name;
            line.unitPrice = item.price;
            line.qty = item.qty;
            line.unit = item.unit;
            line.gstRate = defaultGstRate;
            line.isOpenItem = true;
        }
        const QString lineKey = line.key();
        // The search also covers lines added earlier in this loop, so an item listed twice with
        // quantities 1 and 2 ends as one line of 3.
        auto same = std::find_if(open.lines.begin(), open.lines.end(),
                                 [&](const CartLine& l) { return l.key() == lineKey; });
        if (same != open.lines.end())
            *same = same->copyWith({.qty = same->qty + line.qty});
        else
            open.lines.append(line);
    }
    QStringList notes;
    for (const QString& n : {open.note.trimmed(), order.note.trimmed()})
        if (!n.isEmpty()) notes << n;
    open.note = notes.join(QStringLiteral(" · "));
    TableRepository::save(ex, open, now);
    return open;
}

}  // namespace OnlineTableOrder

QFuture<TableOrder> OnlineTableOrder::place(AppDatabase& db, const OnlineOrder& order, double defaultGstRate,
                                            const QDateTime& now) {
    return db.run([order, defaultGstRate, now](Executor& ex) { return put(ex, order, defaultGstRate, now); });
}
