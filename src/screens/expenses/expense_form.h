#pragma once

#include "data/models/expense.h"
#include "providers/provider_container.h"

#include <QDate>
#include <QFuture>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QVBoxLayout;
class ZButton;
class ZFilterChips;
class ZListRow;
class ZSegmented;
class ZTextField;

// The form of one expense, inside a sheet that it closes with true once the expense is
// saved or cancelled. A new expense records `staff`; an edit keeps the one it has.
class ExpenseForm : public QWidget {
    Q_OBJECT
public:
    ExpenseForm(ProviderContainer& container, std::optional<Expense> expense, std::optional<QString> staff,
                QWidget* parent = nullptr);

    // The ten categories offered before the shop has its own.
    static const QStringList& defaultCategories();
    // The used categories in their order, then the defaults not among them, then `chosen`
    // when it is neither; each name once.
    static QStringList offered(const QStringList& used, const QString& chosen);
    // "Cash", "UPI", "Bank", "Card"; "Cash" for any other stored value.
    static QString methodLabel(const QString& method);

    void save();
    void cancelExpense();

    ZTextField* amountField() const { return m_amount; }
    ZTextField* whatForField() const { return m_whatFor; }
    ZTextField* noteField() const { return m_note; }
    ZFilterChips* categoryChips() const { return m_categories; }
    ZSegmented* methodChoice() const { return m_method; }
    ZListRow* dateRow() const { return m_dateRow; }
    ZButton* saveButton() const { return m_save; }
    ZButton* cancelButton() const { return m_cancel; }
    QDate date() const { return m_date; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The form's parts, top to bottom.
    void addWhatFields(QVBoxLayout* column);
    void addPaidFields(QVBoxLayout* column);
    void addButtons(QVBoxLayout* column);
    void choose(const QString& category);
    void pickDate();
    // Runs a save or a cancellation with `button` busy, then closes the sheet with true;
    // a failure shows a refusal's own sentence, else `failurePrefix` and the reason, and
    // leaves the sheet as typed.
    void write(QFuture<qint64> written, ZButton* button, const QString& failurePrefix);

    ProviderContainer& m_container;
    std::optional<Expense> m_expense;
    std::optional<QString> m_staff;
    QString m_category;
    QDate m_date;
    QStringList m_offered;
    ZTextField* m_amount = nullptr;
    ZFilterChips* m_categories = nullptr;
    ZTextField* m_whatFor = nullptr;
    ZSegmented* m_method = nullptr;
    ZListRow* m_dateRow = nullptr;
    ZTextField* m_note = nullptr;
    ZButton* m_save = nullptr;
    ZButton* m_cancel = nullptr;
};
