#include "data/db/list_indexes.h"

#include "data/db/executor.h"

namespace {

struct ListIndex {
    QString name;
    QString sql;
};

const QList<ListIndex>& listIndexes() {
    static const QList<ListIndex> indexes = {
        {QStringLiteral("idx_supplier_entries_balance"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS idx_supplier_entries_balance "
                        "ON supplier_entries(supplier_id, type, amount)")},
        // The points balances read the points ledger in customer order from this index
        // alone, without visiting its rows.
        {QStringLiteral("idx_loyalty_points"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS idx_loyalty_points "
                        "ON loyalty_entries(customer_id, sale_id, points)")},
    };
    return indexes;
}

}  // namespace

void ListIndexes::ensure(Executor& ex) {
    const qint64 present =
        ex.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN (%1)")
                      .arg(QStringLiteral("'") + names().join(QStringLiteral("', '")) + QStringLiteral("'")))
            .toInt();
    if (present == names().size()) return;
    ex.transaction([](Executor& tx) {
        for (const ListIndex& index : listIndexes()) tx.executeScript(index.sql);
    });
}

const QStringList& ListIndexes::names() {
    static const QStringList out = [] {
        QStringList n;
        for (const ListIndex& index : listIndexes()) n << index.name;
        return n;
    }();
    return out;
}

bool ListIndexes::isDerived(const QString& name) { return names().contains(name); }
