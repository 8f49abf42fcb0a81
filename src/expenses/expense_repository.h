#pragma once

#include "data/models/expense.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QStringList>

class Executor;

// The shop's expenses and the profit of a range of time. Every write is one transaction
// that journals "exp.put" while sync is on. Reads see active expenses only.
//
// statement and months read several tables one query after another: run each call in
// one database task (AppDatabase::run) so that all its queries see one state of the shop.
class ExpenseRepository {
public:
    // The active expenses spent on a day at or after `from` and before `to`, the latest
    // day first (the newest row first within a day).
    static QList<Expense> list(Executor& ex, const QDateTime& from, const QDateTime& to);
    // The categories of the active expenses, the most used first, at most 20.
    static QStringList usedCategories(Executor& ex);

    // Inserts an expense without id (new uid) or rewrites the row of one with an id,
    // keeping its uid and created_at; returns the id. Refuses (RecordRefused, before
    // anything is written) what RecordChecks::expense refuses, and an id that matches
    // no row.
    static qint64 save(Executor& ex, const Expense& expense);
    // Saves the expense with the status "void"; the row stays. Refuses an expense that
    // was never saved or whose row is gone.
    static qint64 cancel(Executor& ex, const Expense& expense);

    // The profit of the bills, returns and expenses at or after `from` and before `to`
    // (bills and returns by their time, expenses by their day).
    static ProfitStatement statement(Executor& ex, const QDateTime& from, const QDateTime& to);
    // Six calendar months ending with the month of `day`, the oldest first; each runs
    // from local midnight of its 1st to that of the next month's 1st.
    static QList<ProfitStatement> months(Executor& ex, QDate day);
};
