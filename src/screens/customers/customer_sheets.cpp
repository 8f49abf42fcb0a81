/*
 * Builds the customer form and the search-and-pick widget, and shows each in a sheet whose future
 * carries the customer saved or chosen. In the picker, typed text goes through query(), which
 * notes it in the keys object, subscribes to the first page for it and fills the model when the
 * rows arrive. A clicked row, a key or a finished add form then ends in the picked signal, which
 * closes the picker's sheet. Answers are matched against the latest text, so one for an earlier
 * text changes nothing.
 */
#include "screens/customers/customer_sheets.h"

#include "customers/customer_providers.h"
#include "customers/customer_service.h"
#include "data/models/app_settings.h"
#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "providers/settings_providers.h"
#include "settings/settings_controller.h"
#include "staff/staff_providers.h"
#include "theme/z_spacing.h"
#include "ui/components/z_button.h"
#include "ui/components/z_field.h"
#include "ui/components/z_state.h"
#include "ui/feedback/z_feedback.h"
#include "utils/futures.h"
#include "utils/money.h"
#include "utils/z_format.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QVBoxLayout>
#include <utility>

PartyFormSpec customerFormSpec(ProviderContainer& container, const std::optional<Customer>& customer,
                               const QString& initialName) {
    PartyFormSpec spec{.party = QStringLiteral("customer"), .addLabel = QStringLiteral("Add customer"),
                       .editing = customer.has_value()};
    spec.fields = {{PartyField::name, QStringLiteral("Name"), {}, ZIcon("person")},
                   {PartyField::phone, QStringLiteral("Mobile (for WhatsApp receipts)"), QStringLiteral("10-digit number"),
                    ZIcon("phone")},
                   {PartyField::address, QStringLiteral("Address (optional)"), {}, std::nullopt},
                   {PartyField::notes, QStringLiteral("Notes (optional)"), {}, std::nullopt}};
    // A customer who already has a GSTIN keeps the field even with GST off, so that an edit still
    // shows it.
    if (container.read(settingsProvider).state().gstEnabled || (customer && customer->hasGstin()))
        spec.fields << PartyFieldLook{PartyField::gstin, QStringLiteral("GSTIN (if they are GST-registered)"),
                                      QStringLiteral("e.g. 32ABCDE1234F1Z5"), std::nullopt};
    if (!staffConditions(container).view)
        spec.fields << PartyFieldLook{PartyField::priceList, QStringLiteral("Their bills use"), {}, std::nullopt};
    if (!customer)
        spec.fields << PartyFieldLook{PartyField::opening, QStringLiteral("Old dues to carry in (optional)"),
                                      QStringLiteral("From your paper khata"), ZIcon("currency_rupee")};
    spec.values = customer ? partyValues(*customer) : PartyValues{.name = initialName};
    // The customer is copied into the lambda, since the form saves long after this call and its
    // reference argument are gone. The container is held by reference and must outlive the form.
    // With no customer, the values go onto a default Customer.
    spec.save = [&container, base = customer.value_or(Customer{})](const PartyValues& v) {
        const Customer c = withPartyValues(base, v, container.now());
        return savedParty(c, container.read(customerServiceProvider).save(c, v.opening));
    };
    return spec;
}

// ---- CustomerPicker ----

RecordRowLook CustomerPicker::lookOf(const CustomerWithBalance& row) {
    RecordRowLook look;
    look.title = row.customer.name;
    // A phone of spaces alone counts as no phone.
    look.subtitle = row.customer.phone.trimmed().isEmpty() ? QStringLiteral("No phone") : row.customer.phone;
    look.avatar = row.customer.name;
    if (balanceBand(row.balance) == BalanceBand::owed)
        look.pill = RowPill{QStringLiteral("Due ") + ZFormat::money(row.balance, false), ZTone::warning};
    return look;
}

CustomerPicker::CustomerPicker(ProviderContainer& container, QWidget* parent) : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("customerPicker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::sm);
    m_search = new ZSearchField(QStringLiteral("Name or phone"));
    m_search->setObjectName(QStringLiteral("customerSearch"));
    m_search->setAutofocus(true);
    column->addWidget(m_search);
    m_add = new ZButton(QStringLiteral("New customer"), ZButtonVariant::tonal, ZButtonSize::md);
    m_add->setObjectName(QStringLiteral("customerAdd"));
    m_add->setIcon(ZIcon("person_add"));
    m_add->setExpand(true);
    connect(m_add, &ZControl::clicked, this, &CustomerPicker::add);
    column->addWidget(m_add);

    m_list = RecordRow::listView(QStringLiteral("customerList"), 5);
    m_model = RecordRow::bindList<CustomerWithBalance>(
        m_list, [](const CustomerWithBalance& c) { return c.customer.name; }, &lookOf, this,
        [this](const CustomerWithBalance& c) { emit picked(c.customer); });
    // Keys can arrive at the list or at the line edit inside the search field, so both are
    // watched. m_keys is still null here, which eventFilter() allows for.
    m_list->installEventFilter(this);
    m_search->lineEdit()->installEventFilter(this);

    // The view wraps the list, so the column gets the view and the list is not added by itself.
    m_states = new ZAsyncView(m_list);
    m_states->setSkeletonRows(3);
    column->addWidget(m_states, 1);
    // Made after the model and the states view, as its callbacks read m_model and its constructor
    // takes m_states.
    m_keys = std::make_unique<PickerKeys>(
        m_search, m_list, m_states,
        PickerKeys::Actions{.rowCount = [this] { return m_model->rowCount(); },
                            .pick =
                                [this](int row) {
                                    // The row is looked up again at the moment of the pick; when
                                    // the model gives null for it, nothing is picked.
                                    if (const CustomerWithBalance* c = m_model->at(row)) emit picked(c->customer);
                                },
                            .add = [this] { add(); },
                            .enterEarly = [this] { m_pickPending = true; }});  // picks once the rows of the text come
    connect(m_search, &ZTextField::changed, this, &CustomerPicker::query);
    // Loads the first page for the empty text, so the picker opens with customers. It stays last
    // because query() uses m_keys at once.
    query(QString());
}

CustomerPicker::~CustomerPicker() = default;

QString CustomerPicker::shownQuery() const { return m_keys->shownQuery(); }

void CustomerPicker::query(const QString& typed) {
    // The text begin() returns, not `typed`, is what the callback below hands to isCurrent() and
    // shown().
    const QString text = m_keys->begin(typed);
    // An Enter pressed for the earlier text must not pick from the rows of this one: Enter on "ra"
    // followed by typing "raj" picks nothing until Enter comes again.
    m_pickPending = false;
    m_add->setLabel(text.isEmpty() ? QStringLiteral("New customer") : QStringLiteral("Add \"") + text + u'"');
    // One page of 50 per keystroke.
    const PageKey<CustomersQuery> key{0, CustomersQuery{false, text.trimmed()}};
    // `text` is captured by value so that the callback can tell which query it answers, however
    // late it runs.
    m_sub = m_container.watch(this, customersPageProvider, key, [this, text](const AsyncValue<QList<CustomerWithBalance>>& v) {
        if (!m_keys->isCurrent(text)) return;
        // Rows held while a reload is under way are not taken as the answer; that case goes on to
        // the branches below. Settled rows win over an error.
        if (const auto* rows = v.latest(); rows && !v.isLoading()) {
            m_model->setRows(*rows);
            m_keys->shown(text, [] {
                return new ZEmptyState(ZIcon("people"), QStringLiteral("No customers yet"), {}, ZTone::brand, true);
            });
            emit rowsShown(text);
            // The exchange clears the flag before the pick, so one Enter picks at most once even
            // when the same subscription delivers again. With no rows the waiting Enter is dropped
            // too.
            if (std::exchange(m_pickPending, false) && !rows->isEmpty()) emit picked(rows->first().customer);
        } else if (v.hasError()) {
            m_states->showError(v.errorMessage());
        } else {
            m_keys->loading();
        }
    });
}

void CustomerPicker::add() {
    // A second click or key while the form is open would stack another editor on top of it.
    if (m_formOpen) return;
    m_formOpen = true;
    // The text typed in the search becomes the new customer's name, so a search for "Ravi" that
    // finds nobody carries on as a form for Ravi.
    whenDone(this, showCustomerEditor(this, m_container, std::nullopt, m_search->text()),
             [this](const QFuture<std::optional<Customer>>& f) {
                 // Cleared before the result is looked at, so a dismissed form also lets the next
                 // add() through.
                 m_formOpen = false;
                 // The editor shows its own failures; nothing is picked then.
                 if (const std::optional<Customer> saved = valueOf(f).value_or(std::nullopt)) emit picked(*saved);
             });
}

bool CustomerPicker::eventFilter(QObject* watched, QEvent* event) {
    // Events come while the picker is built and while its children go, without the keys.
    return (m_keys && m_keys->filter(watched, event)) || QWidget::eventFilter(watched, event);
}

QFuture<std::optional<Customer>> showCustomerEditor(QWidget* context, ProviderContainer& container,
                                                    const std::optional<Customer>& customer, const QString& initialName) {
    auto* form = new PartyForm(customerFormSpec(container, customer, initialName));
    return ZFeedback::sheet<Customer>(context, form,
                                      customer ? QStringLiteral("Edit customer") : QStringLiteral("New customer"),
                                      {.subtitle = {}, .scrollable = true});
}

QFuture<std::optional<Customer>> showCustomerPicker(QWidget* context, ProviderContainer& container) {
    auto* picker = new CustomerPicker(container);
    // One connection covers a clicked row, Enter and a customer just added, since they all emit
    // picked. The customer given to closeSheet() becomes the result of the future below.
    QObject::connect(picker, &CustomerPicker::picked, picker, [picker](const Customer& c) { ZFeedback::closeSheet(picker, c); });
    return ZFeedback::sheet<Customer>(context, picker, QStringLiteral("Customer"),
                                      {.subtitle = QStringLiteral("Search by name or phone"), .scrollable = false});
}
