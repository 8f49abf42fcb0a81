#include "tables/table_repository.h"

#include "data/db/app_database.h"
#include "data/db/executor.h"

QList<TableOrder> TableRepository::all(Executor& ex) {
    QList<TableOrder> out;
    for (const Row& row : ex.query(QStringLiteral("SELECT * FROM table_orders ORDER BY created_at ASC")))
        out.append(TableOrder::fromMap(row));
    return out;
}

void TableRepository::remove(Executor& ex, const QString& tableKey) {
    ex.execute(QStringLiteral("DELETE FROM table_orders WHERE table_key = ?"), {tableKey});
}

int TableRepository::nextKotNumber(Executor& ex, const QDate& today) {
    const QString day = QStringLiteral("%1-%2-%3").arg(today.year()).arg(today.month()).arg(today.day());
    return ex.transaction([&](Executor& tx) {
        qint64 last = 0;
        if (AppDatabase::getMeta(tx, QString::fromLatin1(kotDayKey)) == day) {
            bool ok = false;
            last = AppDatabase::getMeta(tx, QString::fromLatin1(kotSeqKey)).value_or(QString()).trimmed().toLongLong(&ok);
            if (!ok || last < 0 || last >= std::numeric_limits<int>::max()) last = 0;
        }
        const int next = int(last) + 1;
        AppDatabase::setMeta(tx, QString::fromLatin1(kotDayKey), day);
        AppDatabase::setMeta(tx, QString::fromLatin1(kotSeqKey), QString::number(next));
        return next;
    });
}
