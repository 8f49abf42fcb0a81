/*
 * Lets the user choose a customer or add one, and answers through a single future. The sheet holds
 * a search view that queries the customers provider and closes with a CustomerPick: either a
 * customer or the wish to add one. In the second case a prompt form follows, and its entry is
 * saved to the database before the customer is handed back. Closing either step, or losing the
 * context widget between steps, gives none.
 */
#include "screens/checkout/customer_picker.h"

#include "data/db/app_database.h"
#include "data/repositories/customer_repository.h"
#include "providers/data_providers.h"
#include "ui/components/z_avatar.h"
#include "ui/components/z_button.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "ui/feedback/z_prompt.h"
#include "utils/futures.h"
#include "utils/z_format.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// What the picker sheet closes with.
struct CustomerPick {
    // Empty when the sheet closes for "Add customer"; a chosen row or Enter fills it and leaves
    // add false.
    std::optional<Customer> customer;
    bool add = false;
};

// Limits the rows built for one result, and with them the customers Enter and the arrow keys can
// reach.
constexpr int pickerRows = 30;

// A future of the chosen customer and the function that gives it its one answer.
std::pair<QFuture<std::optional<Customer>>, std::function<void(std::optional<Customer>)>> customerAnswer() {
    // The future and the function are two ends of one promise. Each path in the callers has to end
    // in a call of the function, even with none, or whoever waits on the future gets no answer.
    auto promise = startedPromise<std::optional<Customer>>();
    return {promise->future(), [promise](std::optional<Customer> c) { settle(promise, [&] { return std::move(c); }); }};
}

// The content of the picker sheet. Typing starts the debounce timer, load() asks for the matching
// customers and show() rebuilds the rows; the view ends by closing its sheet with a CustomerPick.
class CustomerPickerView : public QWidget {
public:
    explicit CustomerPickerView(ProviderContainer& container) : m_container(container) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        m_search = new ZSearchField(QStringLiteral("Search name or phone"));
        m_search->setObjectName(QStringLiteral("customerSearch"));
        m_search->setAutofocus(true);
        column->addWidget(m_search);
        auto* add = new ZButton(QStringLiteral("Add customer"), ZButtonVariant::tonal, ZButtonSize::md);
        add->setIcon(ZIcon("person_add"));
        add->setExpand(true);
        connect(add, &ZControl::clicked, this, [this] { ZFeedback::closeSheet(this, CustomerPick{std::nullopt, true}); });
        column->addWidget(add);
        m_rows = new QWidget;
        m_list = new QVBoxLayout(m_rows);
        m_list->setContentsMargins(0, 0, 0, 0);
        m_list->setSpacing(2);
        column->addWidget(m_rows);
        m_debounce.setSingleShot(true);
        // Each change restarts the timer, so a burst of typing leads to one query, 180 ms after
        // the last key.
        m_debounce.setInterval(180);
        connect(&m_debounce, &QTimer::timeout, this, &CustomerPickerView::load);
        connect(m_search, &ZTextField::changed, this, [this] { m_debounce.start(); });
        // Enter picks the first customer listed for the text as it is now.
        connect(m_search, &ZTextField::submitted, this, [this] {
            // The rows are out of date while the timer runs or a query is under way. Typing "abc"
            // and pressing Enter at once therefore loads for "abc" first and picks when that
            // result arrives, instead of taking the first row of an older search.
            if (m_debounce.isActive() || m_shownFor != m_search->text().trimmed()) {
                m_debounce.stop();
                m_pickFirst = true;
                load();
                return;
            }
            pickFirst();
        });
        // The inner line edit is what receives the keys, so the filter goes there and not on the
        // search field around it.
        m_search->lineEdit()->installEventFilter(this);
        // The first load runs with an empty search, so there can be rows before anything is typed.
        load();
    }

protected:
    // Up and Down move between the search and the rows; typing on a row goes to the search.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        // Arrow keys can carry the keypad modifier, so it is masked out before testing that no
        // other modifier is held.
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (watched == m_search->lineEdit()) {
            if (plain && key->key() == Qt::Key_Down && !m_rowsShown.isEmpty()) {
                m_rowsShown.first()->setFocus(Qt::TabFocusReason);
                return true;
            }
            return false;
        }
        // Anything that is not a listed row casts to null or is not found, which gives -1 and the
        // default handling.
        const qsizetype at = m_rowsShown.indexOf(qobject_cast<ZListRow*>(watched));
        if (at < 0) return QWidget::eventFilter(watched, event);
        if (plain && key->key() == Qt::Key_Down) {
            // On the last row Down is still consumed, so the focus stays where it is.
            if (at + 1 < m_rowsShown.size()) m_rowsShown[at + 1]->setFocus(Qt::TabFocusReason);
            return true;
        }
        if (plain && key->key() == Qt::Key_Up) {
            if (at > 0)
                m_rowsShown[at - 1]->setFocus(Qt::BacktabFocusReason);
            else
                m_search->lineEdit()->setFocus(Qt::BacktabFocusReason);
            return true;
        }
        const QString text = key->text();
        // Keys without printable text, such as Enter, and combinations with Ctrl, Alt or Meta stay
        // with the row. So does Space, though it is printable.
        if (!text.isEmpty() && text.at(0).isPrint() && key->key() != Qt::Key_Space &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            m_search->lineEdit()->setFocus(Qt::OtherFocusReason);
            // Without a selection and with the cursor at the end, the forwarded key is appended:
            // "ab" and then "c" gives "abc", where a selected "ab" would be replaced.
            m_search->lineEdit()->deselect();
            m_search->lineEdit()->end(false);
            // sendEvent delivers before it returns, so an event on the stack is enough. The copy
            // passes through this filter again and is let through to the line edit.
            QKeyEvent copy(QEvent::KeyPress, key->key(), key->modifiers(), text);
            QCoreApplication::sendEvent(m_search->lineEdit(), &copy);
            return true;
        }
        return false;
    }

private:
    void load() {
        const QString term = m_search->text().trimmed();
        whenResult(this, m_container.read(customersProvider, CustomersQuery{false, term}),
                   [this, term](const QList<CustomerWithBalance>& found) {
                       // Answers can arrive after the text has moved on: a result for "a" is
                       // dropped once the field says "ab", since that text gets its own load.
                       if (term != m_search->text().trimmed()) return;
                       show(found);
                       m_shownFor = term;
                       // The flag is cleared as it is read, so one Enter picks at most once.
                       if (std::exchange(m_pickFirst, false)) pickFirst();
                   });
    }

    void pickFirst() {
        // With no customer listed, Enter does nothing and the sheet stays open.
        if (!m_customers.isEmpty()) ZFeedback::closeSheet(this, CustomerPick{m_customers.first(), false});
    }

    void show(const QList<CustomerWithBalance>& found) {
        // Both lists are emptied first and filled in step below, so index 0 is the same customer
        // in each. When nothing is found they stay empty, and neither Down nor Enter has a target.
        m_rowsShown.clear();
        m_customers.clear();
        while (QLayoutItem* item = m_list->takeAt(0)) {
            if (QWidget* w = item->widget()) {
                // deleteLater leaves the old row alive until the event loop gets to it, so it is
                // hidden at once to keep it from showing among the new ones.
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
        if (found.isEmpty()) {
            m_list->addWidget(new ZText(QStringLiteral("No customer found"), ZTextKind::bodyMuted));
            return;
        }
        for (const CustomerWithBalance& c : found.mid(0, pickerRows)) {
            QString subtitle = c.customer.phone.isEmpty() ? QStringLiteral("No phone") : c.customer.phone;
            if (owedAmount(c.balance)) subtitle += QStringLiteral(" · owes ") + ZFormat::money(c.balance);
            auto* row = new ZListRow(c.customer.name, subtitle);
            row->setLeading(new ZAvatar(c.customer.name, 38));
            row->setTappable(true);
            // The row's handler keeps its own copy, because the result list need not outlive this
            // call.
            const Customer customer = c.customer;
            connect(row, &ZControl::clicked, this, [this, customer] { ZFeedback::closeSheet(this, CustomerPick{customer, false}); });
            row->installEventFilter(this);
            m_list->addWidget(row);
            m_rowsShown << row;
            m_customers << customer;
        }
    }

    ProviderContainer& m_container;
    ZSearchField* m_search;
    QWidget* m_rows;
    QVBoxLayout* m_list;
    QTimer m_debounce;
    QList<ZListRow*> m_rowsShown;
    QList<Customer> m_customers;
    // The trimmed search text the present rows were loaded for.
    QString m_shownFor;
    bool m_pickFirst = false;
};

// Asks for name and phone, saves the customer and answers with it, including its new id. A closed
// form, a context widget that is gone or a failed save all answer none.
QFuture<std::optional<Customer>> addCustomer(QWidget* context, ProviderContainer& container) {
    ZPromptField name;
    name.key = QStringLiteral("name");
    name.label = QStringLiteral("Name");
    name.hint = QStringLiteral("Customer name");
    name.capitalization = ZCapitalization::words;
    name.required = true;
    name.maxLength = 80;
    ZPromptField phone;
    phone.key = QStringLiteral("phone");
    phone.label = QStringLiteral("Phone (optional)");
    phone.hint = QStringLiteral("10-digit mobile");
    phone.digitsOnly = true;
    phone.maxLength = 10;
    ZPromptOptions options;
    options.submitLabel = QStringLiteral("Add customer");
    auto [out, finish] = customerAnswer();
    QPointer<QWidget> guard(context);
    whenDone(context, zPrompt(context, {name, phone}, QStringLiteral("Add customer"), options),
             [guard, &container, finish](const QFuture<std::optional<ZPromptValues>>& done) {
                 const std::optional<ZPromptValues> values =
                     done.resultCount() > 0 ? done.result() : std::optional<ZPromptValues>{};
                 if (!values || !guard) return finish(std::nullopt);
                 Customer c;
                 c.name = values->value(QStringLiteral("name"));
                 c.phone = values->value(QStringLiteral("phone"));
                 // The job and the callback each take a copy of the customer, as both run after
                 // this function has returned.
                 whenDone(guard.data(), container.database().run([c](Executor& ex) { return CustomerRepository::save(ex, c); }),
                          [guard, c, finish](const QFuture<qint64>& saved) mutable {
                              try {
                                  // result() throws again what the database job threw, so a failed
                                  // save lands in the catch, where the error is shown if the
                                  // context widget still exists.
                                  c.id = saved.result();
                              } catch (...) {
                                  if (guard) ZFeedback::error(guard, describeError(std::current_exception()));
                                  return finish(std::nullopt);
                              }
                              finish(c);
                          });
             });
    return out;
}

}  // namespace

QFuture<std::optional<Customer>> showCustomerPicker(QWidget* context, ProviderContainer& container) {
    auto [out, finish] = customerAnswer();
    QPointer<QWidget> guard(context);
    whenDone(context,
             ZFeedback::sheet<CustomerPick>(context, new CustomerPickerView(container), QStringLiteral("Choose customer"),
                                            ZSheetOptions{.subtitle = QStringLiteral("For khata, points and the WhatsApp bill"),
                                                          .scrollable = true}),
             [guard, &container, finish](const QFuture<std::optional<CustomerPick>>& done) {
                 const std::optional<CustomerPick> pick =
                     done.resultCount() > 0 ? done.result() : std::optional<CustomerPick>{};
                 if (!pick || !guard) return finish(std::nullopt);
                 if (!pick->add) return finish(pick->customer);
                 // The form opens only after the picker sheet has closed. Cancelling it ends the
                 // whole choice with none; the list does not come back.
                 whenDone(guard.data(), addCustomer(guard, container),
                          [finish](const QFuture<std::optional<Customer>>& added) {
                              finish(added.resultCount() > 0 ? added.result() : std::nullopt);
                          });
             });
    return out;
}
