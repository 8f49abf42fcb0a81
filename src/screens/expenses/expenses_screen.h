#pragma once

#include "data/models/expense.h"
#include "providers/provider_container.h"
#include "ui/layout/z_page.h"

#include <QDate>
#include <QFuture>
#include <QList>
#include <optional>

class QVBoxLayout;
class ZButton;
class ZIconButton;
class ZSegmented;
class ZText;

// "Expenses & profit": one calendar month at a time, as the month's expenses (the total,
// the largest categories and the list, each opening for an edit) or, after the owner's
// PIN, as its net profit with the five months before it.
class ExpensesScreen : public ZPage {
    Q_OBJECT
public:
    enum class View { expenses, profit };

    explicit ExpensesScreen(ProviderContainer& container, QWidget* parent = nullptr);

    // The width of a category's or a month's bar: |value| / scale, the scale being the
    // largest |value| but at least 1, held within minimum..1.
    static double barFraction(double value, double largest, double minimum = 0);

    QDate month() const { return m_month; }
    View view() const { return m_view; }
    bool isThisMonth() const;
    // Moves the shown month by `months` (the next month only while it has begun).
    void moveMonth(int months);
    // Switches the view; Profit asks for the owner ("see the profit") first.
    QFuture<void> showProfit(bool profit);
    // Opens the form of `expense`, or of a new one; reads the month again after a save or
    // a cancellation.
    void edit(const std::optional<Expense>& expense = std::nullopt);
    // Reads the shown month again (F5, Ctrl+R).
    QFuture<void> reload();

private:
    enum class Read { loading, ready, failed };

    QFuture<void> load();
    void render();
    QWidget* buildExpenses();
    QWidget* buildProfit();
    QWidget* buildState();

    ProviderContainer& m_container;
    QDate m_month;
    View m_view = View::expenses;
    quint64 m_generation = 0;
    Read m_read = Read::loading;
    QString m_error;
    QList<Expense> m_list;
    std::optional<ProfitStatement> m_statement;
    QList<ProfitStatement> m_months;

    ZSegmented* m_segment = nullptr;
    ZText* m_monthLabel = nullptr;
    ZIconButton* m_after = nullptr;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_view_ = nullptr;
};
