/*
 * Wraps each TableRepository call in a job for the database and hands the caller the future of its
 * result.
 */
#include "tables/table_service.h"

#include "data/db/app_database.h"
#include "tables/table_repository.h"

QFuture<bool> TableService::saveLines(const QString& tableKey, const QString& label, const QList<CartLine>& lines) const {
    // The arguments are captured by copy, so the job does not depend on the caller's strings and
    // list still existing. The time written is the one when the job runs.
    return m_db.run([tableKey, label, lines](Executor& ex) {
        TableRepository::saveLines(ex, tableKey, label, lines);
        return true;
    });
}

QFuture<bool> TableService::move(const QString& fromKey, const QString& label, const QString& toKey) const {
    return m_db.run([fromKey, label, toKey](Executor& ex) { return TableRepository::move(ex, fromKey, label, toKey); });
}

QFuture<int> TableService::nextParcel() const {
    return m_db.run([](Executor& ex) { return TableRepository::nextParcel(ex); });
}

QFuture<QList<TableOrder>> TableService::all() const {
    return m_db.run([](Executor& ex) { return TableRepository::all(ex); });
}

QFuture<std::optional<TableOrder>> TableService::byKey(const QString& tableKey) const {
    return m_db.run([tableKey](Executor& ex) { return TableRepository::byKey(ex, tableKey); });
}
