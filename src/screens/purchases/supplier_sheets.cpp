/*
 * Builds the form that adds or edits a supplier and a searchable list to choose one from, and
 * opens both as sheets that resolve to a supplier or to nothing. Text typed in the search starts a
 * watch on the suppliers provider; its answers fill the model, unless PickerKeys says the text has
 * changed since. A chosen row and a supplier saved through the add row both end in the picked
 * signal, which closes the picker's sheet with that supplier.
 */
#include "screens/purchases/supplier_sheets.h"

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
#include "ui/feedback/z_feedback.h"
#include "utils/futures.h"
#include "utils/money.h"
#include "utils/z_format.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QVBoxLayout>

// Without a supplier the form adds one, and initialName is the one value filled in. With a
// supplier the form edits it, and initialName is ignored.
PartyFormSpec supplierFormSpec(ProviderContainer& container, const std::optional<Supplier>& supplier,
                               const QString& initialName) {
    PartyFormSpec spec{.party = QStringLiteral("supplier"), .addLabel = QStringLiteral("Add supplier"),
                       .editing = supplier.has_value()};
    spec.fields = {
        {PartyField::name, QStringLiteral("Name"), QStringLiteral("e.g. Northside Traders"), ZIcon("local_shipping")},
        {PartyField::phone, QStringLiteral("Mobile (optional)"), QStringLiteral("10-digit number"), ZIcon("phone")},
        {PartyField::gstin, QStringLiteral("GSTIN (optional)"), QStringLiteral("For your GST records"), std::nullopt},
        {PartyField::address, QStringLiteral("Address (optional)"), {}, ZIcon("home")},
        {PartyField::notes, QStringLiteral("Notes (optional)"), QStringLiteral("e.g. Comes on Mondays"), std::nullopt}};
    spec.values = supplier ? partyValues(*supplier) : PartyValues{.name = initialName};
    // The supplier is copied into the save function, but the container is held by reference and
    // must outlive the form. The time is taken when the user saves, not when the form opens.
    spec.save = [&container, base = supplier.value_or(Supplier{})](const PartyValues& v) {
        const Supplier s = withPartyValues(base, v, container.now());
        return savedParty(s, container.read(purchaseServiceProvider).saveSupplier(s));
    };
    return spec;
}

// ---- SupplierPicker ----

RecordRowLook SupplierPicker::lookOf(const SupplierWithBalance& row) {
    RecordRowLook look;
    look.title = row.supplier.name;
    look.subtitle = row.supplier.phone.trimmed();
    look.avatar = row.supplier.name;
    // Other bands leave the pill unset, so a settled supplier and one with an advance look alike
    // in the picker.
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
    // The list and the line edit inside the search both report their events here, so the picker's
    // keys work whichever of the two has the focus.
    m_list->installEventFilter(this);
    m_search->lineEdit()->installEventFilter(this);

    m_states = new ZAsyncView(m_list);
    m_states->setSkeletonRows(3);
    column->addWidget(m_states, 1);
    // The helper reaches the picker only through these functions. The pick function looks the row
    // up again and does nothing when the model has no such row.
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
    // An empty search loads the first rows before anything is typed. This has to follow the
    // creation of m_keys, which query() uses at once.
    query(QString());
}

SupplierPicker::~SupplierPicker() = default;

QString SupplierPicker::shownQuery() const { return m_keys->shownQuery(); }

void SupplierPicker::query(const QString& typed) {
    const QString text = m_keys->begin(typed);
    // The trimmed text goes to the provider and the add row, while the untrimmed text identifies
    // the query to PickerKeys. With " North " the row reads Add "North" and the provider is asked
    // for "North".
    const QString trimmed = text.trimmed();
    m_add->setTitle(trimmed.isEmpty() ? QStringLiteral("New supplier")
                                      : QStringLiteral("Add \"") + trimmed + QStringLiteral("\""));
    m_sub = m_container.watch(this, suppliersProvider, trimmed, [this, text](const AsyncValue<QList<SupplierWithBalance>>& v) {
        // An answer to an earlier text is dropped here, so a slow query cannot replace the rows of
        // a newer one.
        if (!m_keys->isCurrent(text)) return;
        // Rows are taken only once loading has ended. A value that still loads passes this branch
        // even if latest() holds older rows.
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
    // One form at a time: a second click or key press does nothing while the editor is open.
    if (m_formOpen) return;
    m_formOpen = true;
    whenDone(this, showSupplierEditor(this, m_container, m_search->text().trimmed()),
             [this](const QFuture<std::optional<Supplier>>& f) {
                 // The flag is cleared before the result is looked at, so the form can be opened
                 // again after a dismissal or a failure. Below, value_or(std::nullopt) folds two
                 // layers of optional into one.
                 m_formOpen = false;
                 // The editor shows its own failures; nothing is picked then.
                 if (const std::optional<Supplier> saved = valueOf(f).value_or(std::nullopt)) emit picked(*saved);
             });
}

// An event that PickerKeys takes stops here. Others go on to the base class, so ordinary typing
// still reaches the search field.
bool SupplierPicker::eventFilter(QObject* watched, QEvent* event) {
    // Events come while the picker is built and while its children go, without the keys.
    return (m_keys && m_keys->filter(watched, event)) || QWidget::eventFilter(watched, event);
}

QFuture<std::optional<Supplier>> showSupplierEditor(QWidget* context, ProviderContainer& container,
                                                    const QString& initialName, const std::optional<Supplier>& supplier) {
    auto* form = new PartyForm(supplierFormSpec(container, supplier, initialName));
    return ZFeedback::sheet<Supplier>(context, form,
                                      supplier ? QStringLiteral("Edit supplier") : QStringLiteral("New supplier"),
                                      {.subtitle = {}, .scrollable = true});
}

QFuture<std::optional<Supplier>> showSupplierPicker(QWidget* context, ProviderContainer& container) {
    auto* picker = new SupplierPicker(container);
    // The picker is sender and context at once, so the connection ends with it.
    QObject::connect(picker, &SupplierPicker::picked, picker, [picker](const Supplier& s) { ZFeedback::closeSheet(picker, s); });
    // The list inside the picker scrolls by itself, so the sheet around it does not.
    return ZFeedback::sheet<Supplier>(context, picker, QStringLiteral("Supplier"), {.subtitle = {}, .scrollable = false});
}
