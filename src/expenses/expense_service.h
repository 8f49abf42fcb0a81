#pragma once

#include "data/models/expense.h"

#include <QDate>
#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QStringList>
#include <utility>

class AppDatabase;

// The expenses for the screens: each write runs on the database thread, where the
// repository journals it.
class ExpenseService {
public:
    explicit ExpenseService(AppDatabase& db) : m_db(db) {}

    // Both return the expense's id.
    QFuture<qint64> save(const Expense& expense) const;
    QFuture<qint64> cancel(const Expense& expense) const;

    // The categories the shop has used.
    QFuture<QStringList> usedCategories() const;
    // The profit statement of each month up to the one of `day`.
    QFuture<QList<ProfitStatement>> months(const QDate& day) const;
    // The expenses of [from, to) and their statement, read in one task: both see one
    // state of the shop.
    QFuture<std::pair<QList<Expense>, ProfitStatement>> month(const QDateTime& from, const QDateTime& to) const;

private:
    AppDatabase& m_db;
};
