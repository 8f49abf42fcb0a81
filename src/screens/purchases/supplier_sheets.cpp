#include "screens/purchases/supplier_sheets.h"

#include "gst/gst_codes.h"
#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "purchases/purchase_providers.h"
#include "purchases/purchase_service.h"
#include "theme/z_spacing.h"
#include "theme/z_theme.h"
#include "ui/components/z_button.h"
#include "ui/components/z_control.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_state.h"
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

namespace {

std::optional<QString> optionalText(const QString& text) {
    const QString t = text.trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

ZTextField* formField(const QString& label, const QString& hint, std::optional<ZIcon> icon, int lines = 1) {
    auto* f = new ZTextField(lines);
    f->setLabel(label);
    if (!hint.isEmpty()) f->setHint(hint);
    if (icon) f->setIcon(*icon);
    return f;
}

}  // namespace

// ---- SupplierForm ----

SupplierForm::SupplierForm(ProviderContainer& container, const QString& initialName, std::optional<Supplier> supplier,
                           QWidget* parent)
    : QWidget(parent), m_container(container), m_supplier(std::move(supplier)) {
    setObjectName(QStringLiteral("supplierForm"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(ZSpace::noMargins);
    l->setSpacing(ZSpace::m);
    m_name = formField(QStringLiteral("Name"), QStringLiteral("e.g. Northside Traders"), ZIcon("local_shipping"));
    m_name->setObjectName(QStringLiteral("supplierName"));
    m_phone = formField(QStringLiteral("Mobile (optional)"), QStringLiteral("10-digit number"), ZIcon("phone"));
    m_phone->setObjectName(QStringLiteral("supplierPhone"));
    m_phone->setFilters({ZInputFilters::digitsOnly()});
    m_phone->setMaxLength(12);
    m_gstin = formField(QStringLiteral("GSTIN (optional)"), QStringLiteral("For your GST records"), std::nullopt);
    m_gstin->setObjectName(QStringLiteral("supplierGstin"));
    m_gstin->setFilters({ZInputFilters::maxLengthTrimmed(15)});
    m_address = formField(QStringLiteral("Address (optional)"), {}, ZIcon("home"));
    m_address->setObjectName(QStringLiteral("supplierAddress"));
    m_notes = formField(QStringLiteral("Notes (optional)"), QStringLiteral("e.g. Comes on Mondays"), std::nullopt, 2);
    m_notes->setObjectName(QStringLiteral("supplierNotes"));
    if (m_supplier) {
        m_name->setText(m_supplier->name);
        m_phone->setText(m_supplier->phone);
        m_gstin->setText(m_supplier->gstin.value_or(QString()));
        m_address->setText(m_supplier->address.value_or(QString()));
        m_notes->setText(m_supplier->notes.value_or(QString()));
    } else {
        m_name->setText(initialName);
        m_name->setAutofocus(true);
    }
    for (ZTextField* f : {m_name, m_phone, m_gstin, m_address, m_notes}) l->addWidget(f);
    m_save = new ZButton(m_supplier ? QStringLiteral("Save") : QStringLiteral("Add supplier"), ZButtonVariant::primary,
                         ZButtonSize::lg);
    m_save->setObjectName(QStringLiteral("supplierSave"));
    m_save->setIcon(ZIcon("check"));
    m_save->setExpand(true);
    m_save->setKeyHint(QStringLiteral("Ctrl+S"));
    l->addWidget(m_save);

    connect(m_name, &ZTextField::changed, this, [this] { m_name->setError({}); });
    connect(m_gstin, &ZTextField::changed, this, [this] { m_gstin->setError({}); });
    // Enter moves down the form; on the address it saves (the notes take line breaks).
    const QList<ZTextField*> order{m_name, m_phone, m_gstin, m_address};
    for (int i = 0; i < order.size(); ++i) {
        connect(order[i], &ZTextField::submitted, this, [this, order, i] {
            if (i + 1 < order.size())
                order[i + 1]->input()->setFocus(Qt::TabFocusReason);
            else
                save();
        });
    }
    connect(m_save, &ZControl::clicked, this, &SupplierForm::save);
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_S), QKeySequence(Qt::CTRL | Qt::Key_Return),
                                     QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &SupplierForm::save);
    }
}

Supplier SupplierForm::draft() const {
    Supplier s;
    if (m_supplier) {
        s.id = m_supplier->id;
        s.createdAt = m_supplier->createdAt;
    } else {
        s.createdAt = m_container.now();
    }
    s.name = m_name->text().trimmed();
    s.phone = m_phone->text().trimmed();
    const auto gstin = optionalText(m_gstin->text());
    if (gstin) s.gstin = gstin->toUpper();
    s.address = optionalText(m_address->text());
    s.notes = optionalText(m_notes->text());
    return s;
}

void SupplierForm::save() {
    if (m_saving) return;
    const Supplier supplier = draft();
    if (supplier.name.isEmpty()) {
        m_name->setError(QStringLiteral("Enter a name"));
        m_name->input()->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (supplier.gstin && !GstStates::validGstin(*supplier.gstin)) {
        m_gstin->setError(GstStates::gstinFieldError());
        m_gstin->input()->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_saving = true;
    m_save->setLoading(true);
    whenDone(this, m_container.read(purchaseServiceProvider).saveSupplier(supplier),
             [this, supplier](const QFuture<qint64>& done) {
                 m_saving = false;
                 m_save->setLoading(false);
                 if (ZFailure::failed(this, done, QStringLiteral("Could not save: "))) return;
                 Supplier saved = supplier;
                 saved.id = done.result();
                 ZFeedback::closeSheet(this, saved);
             });
}

// ---- SupplierPicker ----

RecordRowLook SupplierPicker::lookOf(const SupplierWithBalance& row) {
    RecordRowLook look;
    look.title = row.supplier.name;
    look.subtitle = row.supplier.phone.trimmed();
    look.avatar = row.supplier.name;
    if (balanceBand(row.balance) == BalanceBand::owed)
        look.pill = RowPill{QStringLiteral("Owe ") + ZFormat::money(row.balance, false), ZTone::warning};
    return look;
}

SupplierPicker::SupplierPicker(ProviderContainer& container, QWidget* parent) : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("supplierPicker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::s);
    m_search = new ZSearchField(QStringLiteral("Search suppliers"));
    m_search->setObjectName(QStringLiteral("supplierSearch"));
    column->addWidget(m_search);
    m_add = new ZListRow(QStringLiteral("New supplier"));
    m_add->setObjectName(QStringLiteral("supplierAdd"));
    m_add->setIcon(ZIcon("add_business"), ZTone::brand);
    m_add->setChevron(true);
    m_add->setTappable(true);
    connect(m_add, &ZControl::clicked, this, &SupplierPicker::add);
    column->addWidget(m_add);

    m_list = RecordRow::listView(QStringLiteral("supplierList"), 4);
    m_model = RecordRow::bindList<SupplierWithBalance>(
        m_list, [](const SupplierWithBalance& s) { return s.supplier.name; }, &lookOf, this,
        [this](const SupplierWithBalance& s) { emit picked(s.supplier); });
    m_list->installEventFilter(this);
    m_search->lineEdit()->installEventFilter(this);

    m_states = new ZAsyncView(m_list);
    m_states->setSkeletonRows(3);
    column->addWidget(m_states, 1);
    m_keys = std::make_unique<PickerKeys>(m_search, m_list, m_states,
                                          PickerKeys::Actions{.rowCount = [this] { return m_model->rowCount(); },
                                                              .pick =
                                                                  [this](int row) {
                                                                      if (const SupplierWithBalance* s = m_model->at(row))
                                                                          emit picked(s->supplier);
                                                                  },
                                                              .add = [this] { add(); },
                                                              .enterEarly = {}});
    connect(m_search, &ZTextField::changed, this, &SupplierPicker::query);
    query(QString());
}

SupplierPicker::~SupplierPicker() = default;

QString SupplierPicker::shownQuery() const { return m_keys->shownQuery(); }

void SupplierPicker::query(const QString& typed) {
    const QString text = m_keys->begin(typed);
    const QString trimmed = text.trimmed();
    m_add->setTitle(trimmed.isEmpty() ? QStringLiteral("New supplier")
                                      : QStringLiteral("Add \"") + trimmed + QStringLiteral("\""));
    m_sub = m_container.watch(this, suppliersProvider, trimmed, [this, text](const AsyncValue<QList<SupplierWithBalance>>& v) {
        if (!m_keys->isCurrent(text)) return;
        if (const auto* rows = v.latest(); rows && !v.isLoading()) {
            m_model->setRows(*rows);
            m_keys->shown(text, [&text] {
                return text.trimmed().isEmpty()
                           ? new ZEmptyState(ZIcon("local_shipping"), QStringLiteral("No suppliers yet"),
                                             QStringLiteral("Add one with New supplier."), ZTone::brand, true)
                           : new ZEmptyState(ZIcon("search"),
                                             QStringLiteral("Nothing matches \"") + text.trimmed() + QStringLiteral("\""), {},
                                             ZTone::brand, true);
            });
            emit rowsShown(text);
        } else if (v.hasError()) {
            m_states->showError(v.errorMessage());
        } else {
            m_keys->loading();
        }
    });
}

void SupplierPicker::add() {
    if (m_formOpen) return;
    m_formOpen = true;
    whenDone(this, showSupplierEditor(this, m_container, m_search->text().trimmed()),
             [this](const QFuture<std::optional<Supplier>>& f) {
                 m_formOpen = false;
                 // The editor shows its own failures; nothing is picked then.
                 if (const std::optional<Supplier> saved = valueOf(f).value_or(std::nullopt)) emit picked(*saved);
             });
}

bool SupplierPicker::eventFilter(QObject* watched, QEvent* event) {
    // Events come while the picker is built and while its children go, without the keys.
    return (m_keys && m_keys->filter(watched, event)) || QWidget::eventFilter(watched, event);
}

QFuture<std::optional<Supplier>> showSupplierEditor(QWidget* context, ProviderContainer& container,
                                                    const QString& initialName, const std::optional<Supplier>& supplier) {
    auto* form = new SupplierForm(container, initialName, supplier);
    return ZFeedback::sheet<Supplier>(context, form,
                                      supplier ? QStringLiteral("Edit supplier") : QStringLiteral("New supplier"),
                                      {.subtitle = {}, .scrollable = true, .keepsTypedInput = true});
}

QFuture<std::optional<Supplier>> showSupplierPicker(QWidget* context, ProviderContainer& container) {
    auto* picker = new SupplierPicker(container);
    QObject::connect(picker, &SupplierPicker::picked, picker, [picker](const Supplier& s) { ZFeedback::closeSheet(picker, s); });
    return ZFeedback::sheet<Supplier>(context, picker, QStringLiteral("Supplier"), {.subtitle = {}, .scrollable = false});
}
