#pragma once

#include "data/db/row.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

// One thing the shop spent money on (rent, salaries, electricity...), a row of
// "expenses". Never deleted: cancelling sets the status "void".
struct Expense {
    std::optional<qint64> id;
    QDateTime spentOn = QDateTime::currentDateTime();  // only the day is stored
    QString category = QStringLiteral("Other");
    double amount = 0;
    QString method = QStringLiteral("cash");  // "cash", "upi", "bank" or "card"
    std::optional<QString> note;
    std::optional<QString> staff;  // who added it
    QString status = QStringLiteral("active");  // "active" or "void"
    std::optional<QDateTime> createdAt;  // the first save

    // Tolerant: a missing or unreadable day gives now, a missing category "Other", amount
    // 0, method "cash", status "active"; a blank note none (a note with text stays as it
    // is); an unreadable created_at none.
    static Expense fromMap(const Row& row);
    // Columns id, spent_on (the day key), category, amount, method, note, staff, status,
    // created_at (now when none); never uid or stamps.
    Row toMap() const;

    bool isVoid() const { return status == QLatin1String("void"); }
    friend bool operator==(const Expense&, const Expense&) = default;
};

// What a range of time (usually a calendar month) earned. Amounts in rupees, each sum
// rounded to paise once it is complete.
struct ProfitStatement {
    QDateTime month;        // the start of the range
    double sales = 0;       // live bills before GST (a bill without GST counts its total)
    double returns = 0;     // live returns before GST
    double cost = 0;        // what the goods sold cost
    double returnCost = 0;  // what the goods that came back on the shelf cost
    double expenses = 0;    // the active expenses of the range
    int noCost = 0;         // lines of real products sold with no cost known
    // The active expenses summed by category, largest first.
    QList<std::pair<QString, double>> byCategory;

    // (sales - returns) - (cost - returnCost), to paise.
    double grossProfit() const;
    // grossProfit as a percentage of sales less returns; 0 unless that is above 0.
    double margin() const;
    // What the screens show as the month's profit: grossProfit less expenses.
    double netProfit() const;

    friend bool operator==(const ProfitStatement&, const ProfitStatement&) = default;
};
