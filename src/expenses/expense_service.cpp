/*
 * Passes each expense call to ExpenseRepository as a task on the database and returns a future at
 * once. Writes are queued with run, reads with runWhenFree. A refusal thrown by the repository
 * arises inside the task, not in the call made here.
 */
#include "expenses/expense_service.h"

#include "data/db/app_database.h"
#include "expenses/expense_repository.h"

QFuture<qint64> ExpenseService::save(const Expense& expense) const {
    // The expense is captured by value because the task may run after the caller's object is gone.
    return m_db.run(Undone::saving(QStringLiteral("the expense")),
                    [expense](Executor& ex) { return ExpenseRepository::save(ex, expense); });
}

QFuture<qint64> ExpenseService::cancel(const Expense& expense) const {
    return m_db.run([expense](Executor& ex) { return ExpenseRepository::cancel(ex, expense); });
}

QFuture<QStringList> ExpenseService::usedCategories() const {
    return m_db.runWhenFree([](Executor& ex) { return ExpenseRepository::usedCategories(ex); });
}

QFuture<QList<ProfitStatement>> ExpenseService::months(const QDate& day) const {
    return m_db.runWhenFree([day](Executor& ex) { return ExpenseRepository::months(ex, day); });
}

QFuture<std::pair<QList<Expense>, ProfitStatement>> ExpenseService::month(const QDateTime& from, const QDateTime& to) const {
    // Both reads share this one task; split in two, a write could land between them and the list
    // would not match the statement.
    return m_db.runWhenFree([from, to](Executor& ex) {
        QList<Expense> list = ExpenseRepository::list(ex, from, to);
        return std::pair<QList<Expense>, ProfitStatement>(std::move(list), ExpenseRepository::statement(ex, from, to));
    });
}
