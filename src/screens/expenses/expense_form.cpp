/*
 * Edits one expense, new or saved, and closes its sheet with true once the write has gone through.
 * The constructor builds the fields top to bottom, fills the chips from the default categories at
 * once, and rebuilds them when the categories already in use arrive. Category and date live in
 * members that choose() and pickDate() keep in step with the widgets; the other values are read
 * from their fields when save() runs. Saving and cancelling both end in write(), which handles the
 * busy button, the messages and the closing.
 */
#include "screens/expenses/expense_form.h"

#include "data/models/record_refused.h"
#include "expenses/expense_providers.h"
#include "expenses/expense_service.h"
#include "theme/z_spacing.h"
#include "ui/components/z_button.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "utils/futures.h"
#include "utils/user_error.h"
#include "utils/z_format.h"
#include "widgets/date_picker.h"

#include <QKeyEvent>
#include <QVBoxLayout>
#include <cmath>

namespace {

// One constant for the chip, for showing the "What for?" box and for the test in save(); the three
// must agree for the free text to be used.
const QString kOther = QStringLiteral("Other");
// How far back the date picker reaches, counted in days from today.
constexpr int kDaysBack = 730;

ZText* label(const QString& text) { return new ZText(text, ZTextKind::label); }

}  // namespace

// Apart from "Other", these names are also the keys of the icon table in expenses_screen.cpp, so a
// name changed here alone would drop to the general icon there.
const QStringList& ExpenseForm::defaultCategories() {
    static const QStringList names{
        QStringLiteral("Rent"),       QStringLiteral("Salary"),  QStringLiteral("Electricity"),
        QStringLiteral("Transport"),  QStringLiteral("Tea & food"), QStringLiteral("Repairs"),
        QStringLiteral("Packing"),    QStringLiteral("Phone & internet"), QStringLiteral("Bank & fees"),
        kOther,
    };
    return names;
}

// With used = {"Tea & food", "Rugs"} and chosen = "Rent" the result starts Tea & food, Rugs, Rent,
// Salary and has 11 names: "Tea & food" is not repeated, and "Rent" is already in from the
// defaults when it comes to be added as chosen.
QStringList ExpenseForm::offered(const QStringList& used, const QString& chosen) {
    QStringList out;
    auto add = [&out](const QString& name) {
        if (!out.contains(name)) out << name;
    };
    for (const QString& name : used) add(name);
    for (const QString& name : defaultCategories()) add(name);
    add(chosen);
    return out;
}

// Compares with the stored lower-case values exactly; "cash" has no test of its own and takes the
// last return.
QString ExpenseForm::methodLabel(const QString& method) {
    if (method == QLatin1String("upi")) return QStringLiteral("UPI");
    if (method == QLatin1String("bank")) return QStringLiteral("Bank");
    if (method == QLatin1String("card")) return QStringLiteral("Card");
    return QStringLiteral("Cash");
}

// The initialisers depend on the order in which the members are declared: m_category and m_date
// read m_expense after it has been moved in, and m_offered reads m_category. Reordering the
// members in the header would break this.
ExpenseForm::ExpenseForm(ProviderContainer& container, std::optional<Expense> expense, std::optional<QString> staff,
                         QWidget* parent)
    : QWidget(parent),
      m_container(container),
      m_expense(std::move(expense)),
      m_staff(std::move(staff)),
      m_category(m_expense ? m_expense->category : QStringLiteral("Rent")),
      m_date(m_expense ? m_expense->spentOn.date() : container.now().date()),
      m_offered(offered({}, m_category)) {
    setObjectName(QStringLiteral("expenseForm"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::m);
    addWhatFields(column);
    addPaidFields(column);
    addButtons(column);

    // Must follow addWhatFields(), which creates the chips and the "What for?" box that choose()
    // touches. The form is usable with the defaults while the shop's categories are still being
    // read.
    choose(m_category);
    // The shop's own categories first, once they are read.
    whenResult(this, m_container.read(expenseServiceProvider).usedCategories(),
               [this](const QStringList& used) {
                   // Uses m_category as it is when the answer arrives, so a chip tapped in the
                   // meantime stays chosen.
                   m_offered = offered(used, m_category);
                   choose(m_category);
               });
}

// The amount, the category and, for "Other", what it was for.
void ExpenseForm::addWhatFields(QVBoxLayout* column) {
    m_amount = new ZTextField;
    m_amount->setObjectName(QStringLiteral("expenseAmount"));
    m_amount->setLabel(QStringLiteral("Amount (₹)"));
    m_amount->setFilters({ZInputFilters::amount()});
    m_amount->setNumeric(true);
    m_amount->setFontSize(24);
    // Only a new expense starts with the cursor in the amount; opening a saved one does not ask
    // for the focus.
    m_amount->setAutofocus(!m_expense);
    if (m_expense) m_amount->setText(ZFormat::input(m_expense->amount));
    connect(m_amount, &ZTextField::submitted, this, &ExpenseForm::save);
    column->addWidget(m_amount);

    column->addWidget(label(QStringLiteral("For")));
    m_categories = new ZFilterChips;
    m_categories->setObjectName(QStringLiteral("expenseCategories"));
    m_categories->setWrap(true);
    connect(m_categories, &ZFilterChips::chosen, this, [this](const QVariant& v) { choose(v.toString()); });
    column->addWidget(m_categories);

    m_whatFor = new ZTextField;
    m_whatFor->setObjectName(QStringLiteral("expenseWhatFor"));
    m_whatFor->setLabel(QStringLiteral("What for? (optional)"));
    m_whatFor->setHint(QStringLiteral("e.g. Festival decoration"));
    m_whatFor->setMaxLength(60);
    connect(m_whatFor, &ZTextField::submitted, this, &ExpenseForm::save);
    column->addWidget(m_whatFor);
}

// How it was paid, the date and the note.
void ExpenseForm::addPaidFields(QVBoxLayout* column) {
    column->addWidget(label(QStringLiteral("Paid by")));
    QList<ZChoice> methods;
    // These are the values stored with the expense; methodLabel() gives the words shown for them.
    for (const char* m : {"cash", "upi", "bank", "card"}) {
        const QString name = QString::fromLatin1(m);
        methods << ZChoice{name, methodLabel(name), {}};
    }
    m_method = new ZSegmented(methods);
    m_method->setObjectName(QStringLiteral("expenseMethod"));
    m_method->setSelected(m_expense ? m_expense->method : QStringLiteral("cash"));
    connect(m_method, &ZSegmented::chosen, m_method, [this](const QVariant& v) { m_method->setSelected(v); });
    column->addWidget(m_method);

    m_dateRow = new ZListRow(QStringLiteral("Date"), ZFormat::date(m_date));
    m_dateRow->setObjectName(QStringLiteral("expenseDate"));
    m_dateRow->setIcon(ZIcon("calendar_today"), ZTone::brand);
    m_dateRow->setTappable(true);
    connect(m_dateRow, &ZControl::clicked, this, &ExpenseForm::pickDate);
    column->addWidget(m_dateRow);

    m_note = new ZTextField;
    m_note->setObjectName(QStringLiteral("expenseNote"));
    m_note->setLabel(QStringLiteral("Note (optional)"));
    m_note->setHint(QStringLiteral("e.g. October rent"));
    m_note->setMaxLength(200);
    if (m_expense && m_expense->note) m_note->setText(*m_expense->note);
    connect(m_note, &ZTextField::submitted, this, &ExpenseForm::save);
    column->addWidget(m_note);
}

// Save, and for an expense already saved, "Cancel this expense".
void ExpenseForm::addButtons(QVBoxLayout* column) {
    m_save = new ZButton(m_expense ? QStringLiteral("Save changes") : QStringLiteral("Save expense"),
                         ZButtonVariant::primary, ZButtonSize::lg);
    m_save->setObjectName(QStringLiteral("expenseSave"));
    m_save->setIcon(ZIcon("check"));
    m_save->setExpand(true);
    m_save->setKeyHint(QStringLiteral("Ctrl+S"));
    connect(m_save, &ZControl::clicked, this, &ExpenseForm::save);
    column->addWidget(m_save);

    // For a new expense m_cancel stays null, so code that uses it must check m_expense first, as
    // cancelExpense() does.
    if (m_expense) {
        m_cancel = new ZButton(QStringLiteral("Cancel this expense"), ZButtonVariant::ghost, ZButtonSize::md);
        m_cancel->setObjectName(QStringLiteral("expenseCancel"));
        m_cancel->setIcon(ZIcon("delete"));
        m_cancel->setExpand(true);
        connect(m_cancel, &ZControl::clicked, this, &ExpenseForm::cancelExpense);
        column->addWidget(m_cancel);
    }
}

// The one place where the category changes: it keeps m_category, the chips and the "What for?" box
// in step.
void ExpenseForm::choose(const QString& category) {
    m_category = category;
    // A category missing from the list gets a chip at the end, so the selection below has
    // something to mark.
    if (!m_offered.contains(category)) m_offered << category;
    QList<ZChoice> choices;
    for (const QString& name : m_offered) choices << ZChoice{name, name, {}};
    // The chips are replaced only if the names or their order differ, so an ordinary tap just
    // moves the mark. The sizes are compared first because this form of std::equal does not check
    // where the second range ends.
    if (m_categories->options().size() != choices.size() ||
        !std::equal(choices.begin(), choices.end(), m_categories->options().begin(),
                    [](const ZChoice& a, const ZChoice& b) { return a.value == b.value; }))
        m_categories->setOptions(choices);
    m_categories->setSelected(category);
    m_whatFor->setVisible(category == kOther);
}

void ExpenseForm::pickDate() {
    const QDate today = m_container.now().date();
    DatePicker& picker = m_container.read(datePickerProvider);
    whenResult(this, picker.pickDate(this, today.addDays(-kDaysBack), today, m_date),
               [this](const std::optional<QDate>& day) {
                   // Closing the picker without a day leaves the date as it was.
                   if (!day) return;
                   m_date = *day;
                   m_dateRow->setSubtitle(ZFormat::date(m_date));
               });
}

void ExpenseForm::save() {
    // Enter in a field, Ctrl+S and the button all lead here; while a save is running, further ones
    // are dropped so that it is not written twice.
    if (m_save->isBusy()) return;
    bool ok = false;
    const double amount = m_amount->text().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(amount) || !(amount > 0)) {
        ZFeedback::warn(this, QStringLiteral("Type how much was spent"));
        return;
    }
    const QString whatFor = m_whatFor->text().trimmed();
    // With "Other" chosen and "Flowers" typed, the category saved is "Flowers"; with nothing typed
    // it is "Other". Text typed before switching to "Rent" is ignored, though the hidden box still
    // holds it.
    const QString category = m_category == kOther && !whatFor.isEmpty() ? whatFor : m_category;
    Expense e;
    if (m_expense) {
        // Starting from a copy keeps what the form does not edit, among it the staff name and the
        // status.
        e = *m_expense;
    } else {
        e.staff = m_staff;
        e.status = QStringLiteral("active");
    }
    // Only the day counts: the time is set to the start of the day, the same kind of boundary the
    // expenses screen uses for its months.
    e.spentOn = m_date.startOfDay();
    e.category = category;
    e.amount = amount;
    e.method = m_method->selected().toString();
    e.note = m_note->text().trimmed();

    write(m_container.read(expenseServiceProvider).save(e), m_save, QStringLiteral("Could not save: "));
}

void ExpenseForm::cancelExpense() {
    // m_expense is tested first because m_cancel is null without it. The busy test stops a second
    // cancellation while one is being written.
    if (!m_expense || m_cancel->isBusy()) return;
    ZConfirmOptions options;
    options.cancelLabel = QStringLiteral("Keep");
    options.destructive = true;
    whenResult(this,
               ZFeedback::confirm(this, QStringLiteral("Cancel this expense?"),
                                  QStringLiteral("It comes off the month on every device of the shop."),
                                  QStringLiteral("Cancel expense"), options),
               [this](bool confirmed) {
                   if (!confirmed) return;
                   const Expense e = *m_expense;
                   write(m_container.read(expenseServiceProvider).cancel(e), m_cancel,
                         QStringLiteral("Could not cancel: "));
               });
}

void ExpenseForm::write(QFuture<qint64> written, ZButton* button, const QString& failurePrefix) {
    button->setBusy(true);
    whenDone(this, written, [this, button, failurePrefix](QFuture<qint64> done) {
        // Cleared on success and failure alike, so that after a failure the user can correct the
        // form and try again.
        button->setBusy(false);
        // The refusal is looked for before the general failure check, so its sentence appears as a
        // warning by itself, without the "Could not …" prefix.
        if (const std::optional<QString> refused = ZFailure::sentenceOf<RecordRefused>(errorOf(done))) {
            ZFeedback::warn(this, *refused);
            return;
        }
        if (ZFailure::failed(this, done, failurePrefix)) return;
        // The true is what ExpensesScreen::edit() waits for before it reads the month again.
        ZFeedback::closeSheet(this, true);
    });
}

// Ctrl with S, Return or the keypad's Enter saves from anywhere in the form that lets the key
// through; other keys go on to the base class.
void ExpenseForm::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (ctrl && (event->key() == Qt::Key_S || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        save();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
