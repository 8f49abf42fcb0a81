#include "screens/customers/customer_sheets.h"

#include "customers/customer_providers.h"
#include "customers/customer_service.h"
#include "data/models/app_settings.h"
#include "gst/gst_codes.h"
#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "providers/settings_providers.h"
#include "settings/settings_controller.h"
#include "staff/staff_providers.h"
#include "theme/z_spacing.h"
#include "ui/components/z_button.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_state.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "utils/futures.h"
#include "utils/money.h"
#include "utils/user_error.h"
#include "utils/z_format.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QShortcut>
#include <QVBoxLayout>
#include <utility>

namespace {

std::optional<QString> optionalText(const QString& text) {
    const QString t = text.trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

ZTextField* formField(const QString& label, const QString& hint, int lines = 1) {
    auto* f = new ZTextField(lines);
    f->setLabel(label);
    if (!hint.isEmpty()) f->setHint(hint);
    return f;
}

}  // namespace

// ---- CustomerForm ----

CustomerForm::CustomerForm(ProviderContainer& container, std::optional<Customer> customer, const QString& initialName,
                           QWidget* parent)
    : QWidget(parent), m_container(container), m_customer(std::move(customer)) {
    setObjectName(QStringLiteral("customerForm"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(ZSpace::noMargins);
    l->setSpacing(ZSpace::m);
    const AppSettings& settings = m_container.read(settingsProvider).state();
    m_name = formField(QStringLiteral("Name"), {});
    m_name->setObjectName(QStringLiteral("customerName"));
    m_name->setIcon(ZIcon("person"));
    m_phone = formField(QStringLiteral("Mobile (for WhatsApp receipts)"), QStringLiteral("10-digit number"));
    m_phone->setObjectName(QStringLiteral("customerPhone"));
    m_phone->setIcon(ZIcon("phone"));
    m_phone->setFilters({ZInputFilters::digitsOnly()});
    m_phone->setMaxLength(12);
    m_address = formField(QStringLiteral("Address (optional)"), {});
    m_address->setObjectName(QStringLiteral("customerAddress"));
    m_notes = formField(QStringLiteral("Notes (optional)"), {}, 2);
    m_notes->setObjectName(QStringLiteral("customerNotes"));
    QList<ZTextField*> order{m_name, m_phone, m_address};
    for (ZTextField* f : {m_name, m_phone, m_address, m_notes}) l->addWidget(f);
    if (settings.gstEnabled || (m_customer && m_customer->hasGstin())) {
        m_gstin = formField(QStringLiteral("GSTIN (if they are GST-registered)"), QStringLiteral("e.g. 32ABCDE1234F1Z5"));
        m_gstin->setObjectName(QStringLiteral("customerGstin"));
        m_gstin->setFilters({ZInputFilters::maxLengthTrimmed(15)});
        connect(m_gstin, &ZTextField::changed, this, [this] { m_gstin->setError({}); });
        l->addWidget(m_gstin);
        order << m_gstin;
    }
    if (!staffConditions(m_container).view) {
        auto* label = new ZText(QStringLiteral("Their bills use"), ZTextKind::label);
        l->addWidget(label);
        m_priceList = new ZSegmented({{int(PriceList::retail), QStringLiteral("Retail"), {}},
                                      {int(PriceList::wholesale), QStringLiteral("Wholesale"), {}},
                                      {int(PriceList::special), QStringLiteral("Special"), {}}});
        m_priceList->setObjectName(QStringLiteral("customerPriceList"));
        connect(m_priceList, &ZSegmented::chosen, this, [this](const QVariant& v) { m_list = PriceList(v.toInt()); });
        l->addWidget(m_priceList);
    }
    if (!m_customer) {
        m_opening = formField(QStringLiteral("Old dues to carry in (optional)"), QStringLiteral("From your paper khata"));
        m_opening->setObjectName(QStringLiteral("customerOpening"));
        m_opening->setIcon(ZIcon("currency_rupee"));
        m_opening->setFilters({ZInputFilters::matching(QStringLiteral("[0-9]{0,7}(\\.[0-9]{0,2})?"))});
        m_opening->setNumeric(true);
        l->addWidget(m_opening);
        order << m_opening;
    }
    if (m_customer) {
        m_name->setText(m_customer->name);
        m_phone->setText(m_customer->phone);
        m_address->setText(m_customer->address.value_or(QString()));
        m_notes->setText(m_customer->notes.value_or(QString()));
        if (m_gstin) m_gstin->setText(m_customer->gstin.value_or(QString()));
        m_list = m_customer->priceList;
    } else {
        m_name->setText(initialName);
        m_name->setAutofocus(true);
    }
    if (m_priceList) m_priceList->setSelected(int(m_list));
    m_save = new ZButton(m_customer ? QStringLiteral("Save") : QStringLiteral("Add customer"), ZButtonVariant::primary,
                         ZButtonSize::lg);
    m_save->setObjectName(QStringLiteral("customerSave"));
    m_save->setIcon(ZIcon("check"));
    m_save->setExpand(true);
    m_save->setKeyHint(QStringLiteral("Ctrl+S"));
    l->addWidget(m_save);

    connect(m_name, &ZTextField::changed, this, [this] { m_name->setError({}); });
    // Enter moves down the form and saves on the last one-line field.
    for (int i = 0; i < order.size(); ++i) {
        connect(order[i], &ZTextField::submitted, this, [this, order, i] {
            if (i + 1 < order.size())
                order[i + 1]->input()->setFocus(Qt::TabFocusReason);
            else
                save();
        });
    }
    connect(m_save, &ZControl::clicked, this, &CustomerForm::save);
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_S), QKeySequence(Qt::CTRL | Qt::Key_Return),
                                     QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &CustomerForm::save);
    }
}

Customer CustomerForm::draft() const {
    Customer c;
    if (m_customer) {
        c = *m_customer;
    } else {
        c.createdAt = m_container.now();
    }
    c.name = m_name->text().trimmed();
    c.phone = m_phone->text().trimmed();
    c.address = optionalText(m_address->text());
    c.notes = optionalText(m_notes->text());
    c.priceList = m_list;
    if (m_gstin) {
        const auto gstin = optionalText(m_gstin->text());
        c.gstin = gstin ? std::optional<QString>(gstin->toUpper()) : std::nullopt;
    }
    return c;
}

double CustomerForm::opening() const {
    if (!m_opening) return 0;
    bool ok = false;
    const double value = m_opening->text().trimmed().toDouble(&ok);
    return ok && value > 0 ? value : 0;
}

void CustomerForm::save() {
    if (m_saving) return;
    const Customer customer = draft();
    if (customer.name.isEmpty()) {
        m_name->setError(QStringLiteral("Enter a name"));
        m_name->input()->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (customer.gstin && !GstStates::validGstin(*customer.gstin)) {
        m_gstin->setError(GstStates::gstinFieldError());
        m_gstin->input()->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_saving = true;
    m_save->setLoading(true);
    const double opening = customer.id ? 0.0 : this->opening();
    whenDone(this, m_container.read(customerServiceProvider).save(customer, opening),
             [this, customer](const QFuture<qint64>& done) {
                 m_saving = false;
                 m_save->setLoading(false);
                 if (ZFailure::failed(this, done, QStringLiteral("Could not save: "))) return;
                 Customer saved = customer;
                 saved.id = done.result();
                 ZFeedback::closeSheet(this, saved);
             });
}

// ---- CustomerPicker ----

RecordRowLook CustomerPicker::lookOf(const CustomerWithBalance& row) {
    RecordRowLook look;
    look.title = row.customer.name;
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
    m_list->installEventFilter(this);
    m_search->lineEdit()->installEventFilter(this);

    m_states = new ZAsyncView(m_list);
    m_states->setSkeletonRows(3);
    column->addWidget(m_states, 1);
    m_keys = std::make_unique<PickerKeys>(
        m_search, m_list, m_states,
        PickerKeys::Actions{.rowCount = [this] { return m_model->rowCount(); },
                            .pick =
                                [this](int row) {
                                    if (const CustomerWithBalance* c = m_model->at(row)) emit picked(c->customer);
                                },
                            .add = [this] { add(); },
                            .enterEarly = [this] { m_pickPending = true; }});  // picks once the rows of the text come
    connect(m_search, &ZTextField::changed, this, &CustomerPicker::query);
    query(QString());
}

CustomerPicker::~CustomerPicker() = default;

QString CustomerPicker::shownQuery() const { return m_keys->shownQuery(); }

void CustomerPicker::query(const QString& typed) {
    const QString text = m_keys->begin(typed);
    m_pickPending = false;
    m_add->setLabel(text.isEmpty() ? QStringLiteral("New customer") : QStringLiteral("Add \"") + text + u'"');
    // One page of 50 per keystroke.
    const PageKey<CustomersQuery> key{0, CustomersQuery{false, text.trimmed()}};
    m_sub = m_container.watch(this, customersPageProvider, key, [this, text](const AsyncValue<QList<CustomerWithBalance>>& v) {
        if (!m_keys->isCurrent(text)) return;
        if (const auto* rows = v.latest(); rows && !v.isLoading()) {
            m_model->setRows(*rows);
            m_keys->shown(text, [] {
                return new ZEmptyState(ZIcon("people"), QStringLiteral("No customers yet"), {}, ZTone::brand, true);
            });
            emit rowsShown(text);
            if (std::exchange(m_pickPending, false) && !rows->isEmpty()) emit picked(rows->first().customer);
        } else if (v.hasError()) {
            m_states->showError(v.errorMessage());
        } else {
            m_keys->loading();
        }
    });
}

void CustomerPicker::add() {
    if (m_formOpen) return;
    m_formOpen = true;
    whenDone(this, showCustomerEditor(this, m_container, std::nullopt, m_search->text()),
             [this](const QFuture<std::optional<Customer>>& f) {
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
    auto* form = new CustomerForm(container, customer, initialName);
    return ZFeedback::sheet<Customer>(context, form,
                                      customer ? QStringLiteral("Edit customer") : QStringLiteral("New customer"),
                                      {.subtitle = {}, .scrollable = true, .keepsTypedInput = true});
}

QFuture<std::optional<Customer>> showCustomerPicker(QWidget* context, ProviderContainer& container) {
    auto* picker = new CustomerPicker(container);
    QObject::connect(picker, &CustomerPicker::picked, picker, [picker](const Customer& c) { ZFeedback::closeSheet(picker, c); });
    return ZFeedback::sheet<Customer>(context, picker, QStringLiteral("Customer"),
                                      {.subtitle = QStringLiteral("Search by name or phone"), .scrollable = false});
}
