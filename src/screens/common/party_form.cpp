/*
 * Builds a party's form from its spec, reads the widgets back into PartyValues and hands those to
 * the spec's save function. The constructor adds the fields in spec order and collects the
 * one-line ones for the Enter key. The button, the shortcuts and Enter on the last field all lead
 * to save(), which reads the values, checks them, writes once and closes the sheet with the
 * result. The map of fields and the price list choice are the state these steps share.
 */
#include "screens/common/party_form.h"

#include "gst/gst_codes.h"
#include "theme/z_spacing.h"
#include "ui/components/z_button.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "utils/futures.h"

#include <QShortcut>
#include <QVBoxLayout>
#include <utility>

namespace {

// Text of nothing but spaces counts as none, so "  " gives an empty optional and " Main Road "
// gives "Main Road".
std::optional<QString> optionalText(const QString& text) {
    const QString t = text.trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

// The part of an object name a field adds to the party's: customer + Name.
QString fieldName(PartyField field) {
    switch (field) {
    case PartyField::name: return QStringLiteral("Name");
    case PartyField::phone: return QStringLiteral("Phone");
    case PartyField::address: return QStringLiteral("Address");
    case PartyField::notes: return QStringLiteral("Notes");
    case PartyField::gstin: return QStringLiteral("Gstin");
    case PartyField::priceList: return QStringLiteral("PriceList");
    case PartyField::opening: return QStringLiteral("Opening");
    }
    return {};
}

// The text a field starts with.
QString initialText(PartyField field, const PartyValues& v) {
    switch (field) {
    case PartyField::name: return v.name;
    case PartyField::phone: return v.phone;
    case PartyField::address: return v.address.value_or(QString());
    case PartyField::notes: return v.notes.value_or(QString());
    case PartyField::gstin: return v.gstin.value_or(QString());
    // The price list has no text field, and the opening amount starts blank.
    default: return {};
    }
}

// The input rules of a field's kind.
void applyRules(ZTextField* f, PartyField field) {
    switch (field) {
    case PartyField::phone:
        f->setFilters({ZInputFilters::digitsOnly()});
        f->setMaxLength(12);
        break;
    case PartyField::gstin: f->setFilters({ZInputFilters::maxLengthTrimmed(15)}); break;
    case PartyField::opening:
        // Up to seven digits with at most two decimals, such as 1234567.89. A lone "." fits too;
        // values() reads it as 0.
        f->setFilters({ZInputFilters::matching(QStringLiteral("[0-9]{0,7}(\\.[0-9]{0,2})?"))});
        f->setNumeric(true);
        break;
    default: break;
    }
}

// Qt tells the main Return key from the keypad's Enter, so both are listed beside Ctrl+S.
const QList<QKeySequence>& saveKeys() {
    static const QList<QKeySequence> keys{QKeySequence(Qt::CTRL | Qt::Key_S), QKeySequence(Qt::CTRL | Qt::Key_Return),
                                          QKeySequence(Qt::CTRL | Qt::Key_Enter)};
    return keys;
}

}  // namespace

// m_list is read from m_spec because `spec` has been moved from by then; this needs m_spec to stay
// declared before m_list.
PartyForm::PartyForm(PartyFormSpec spec, QWidget* parent)
    : QWidget(parent), m_spec(std::move(spec)), m_list(m_spec.values.priceList) {
    setObjectName(m_spec.party + QStringLiteral("Form"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(ZSpace::noMargins);
    l->setSpacing(ZSpace::m);
    QList<ZTextField*> enterOrder;
    for (const PartyFieldLook& look : std::as_const(m_spec.fields)) {
        if (look.field == PartyField::priceList) {
            addPriceList(look);
            continue;
        }
        ZTextField* f = addTextField(look);
        if (look.field != PartyField::notes) enterOrder << f;  // the notes take line breaks
    }
    // Only a new party starts in the name; editing leaves the focus alone.
    if (ZTextField* name = nameField(); name && !m_spec.editing) name->setAutofocus(true);
    addSaveButton();
    connectKeys(enterOrder);
}

ZTextField* PartyForm::addTextField(const PartyFieldLook& look) {
    auto* f = new ZTextField(look.field == PartyField::notes ? 2 : 1);
    f->setLabel(look.label);
    if (!look.hint.isEmpty()) f->setHint(look.hint);
    if (look.icon) f->setIcon(*look.icon);
    f->setObjectName(m_spec.party + fieldName(look.field));
    applyRules(f, look.field);
    f->setText(initialText(look.field, m_spec.values));
    // A refusal shown under the field goes with the next keystroke.
    if (look.field == PartyField::name || look.field == PartyField::gstin)
        connect(f, &ZTextField::changed, this, [f] { f->setError({}); });
    layout()->addWidget(f);
    // Keyed by kind, so a spec should list each kind once: a second field of one kind would
    // replace the first here, and values() would no longer read the first.
    m_fields.insert(look.field, f);
    return f;
}

void PartyForm::addPriceList(const PartyFieldLook& look) {
    layout()->addWidget(new ZText(look.label, ZTextKind::label));
    // The options carry the enum's numbers, so the chosen value casts straight back to a PriceList
    // below.
    m_priceList = new ZSegmented({{int(PriceList::retail), QStringLiteral("Retail"), {}},
                                  {int(PriceList::wholesale), QStringLiteral("Wholesale"), {}},
                                  {int(PriceList::special), QStringLiteral("Special"), {}}});
    m_priceList->setObjectName(m_spec.party + fieldName(look.field));
    m_priceList->setSelected(int(m_list));
    connect(m_priceList, &ZSegmented::chosen, this, [this](const QVariant& v) { m_list = PriceList(v.toInt()); });
    layout()->addWidget(m_priceList);
}

void PartyForm::addSaveButton() {
    m_save = new ZButton(m_spec.editing ? QStringLiteral("Save") : m_spec.addLabel, ZButtonVariant::primary, ZButtonSize::lg);
    m_save->setObjectName(m_spec.party + QStringLiteral("Save"));
    m_save->setIcon(ZIcon("check"));
    m_save->setExpand(true);
    m_save->setKeyHint(QStringLiteral("Ctrl+S"));
    layout()->addWidget(m_save);
    connect(m_save, &ZControl::clicked, this, &PartyForm::save);
}

void PartyForm::connectKeys(const QList<ZTextField*>& enterOrder) {
    // Enter moves down the form and saves on the last one-line field.
    for (int i = 0; i < enterOrder.size(); ++i) {
        // The list is captured by copy since the constructor's own is gone by the time Enter is
        // pressed. With name, phone and address, Enter goes from name to phone to address, then
        // saves.
        connect(enterOrder[i], &ZTextField::submitted, this, [this, enterOrder, i] {
            if (i + 1 < enterOrder.size())
                enterOrder[i + 1]->input()->setFocus(Qt::TabFocusReason);
            else
                save();
        });
    }
    for (const QKeySequence& keys : saveKeys()) {
        auto* shortcut = new QShortcut(keys, this);
        // Keeps the keys to focus within this form, so they do not save it from elsewhere in the
        // window.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &PartyForm::save);
    }
}

PartyValues PartyForm::values() const {
    // Starting from the original values is what lets a field that is not shown keep its value;
    // each shown field then overwrites its own.
    PartyValues v = m_spec.values;
    if (m_priceList) v.priceList = m_list;
    for (auto it = m_fields.cbegin(); it != m_fields.cend(); ++it) {
        const QString text = it.value()->text();
        switch (it.key()) {
        case PartyField::name: v.name = text.trimmed(); break;
        case PartyField::phone: v.phone = text.trimmed(); break;
        case PartyField::address: v.address = optionalText(text); break;
        case PartyField::notes: v.notes = optionalText(text); break;
        case PartyField::gstin: {
            const auto gstin = optionalText(text);
            // Capitals are made here, not while typing, so the check in refused() and the write
            // both see the same text: " 27abc " becomes "27ABC".
            v.gstin = gstin ? std::optional<QString>(gstin->toUpper()) : std::nullopt;
            break;
        }
        case PartyField::opening: {
            bool ok = false;
            const double value = text.trimmed().toDouble(&ok);
            // Blank or unreadable text counts as no dues; "12.5" gives 12.5.
            v.opening = ok && value > 0 ? value : 0;
            break;
        }
        case PartyField::priceList: break;
        }
    }
    return v;
}

// Stops at the first failure, name before GSTIN, and moves the focus to that field. Works on the
// values from values(), so a name of spaces is already empty here.
bool PartyForm::refused(const PartyValues& v) {
    const auto refuse = [](ZTextField* f, const QString& error) {
        f->setError(error);
        f->input()->setFocus(Qt::OtherFocusReason);
        return true;
    };
    if (ZTextField* name = nameField(); name && v.name.isEmpty()) return refuse(name, QStringLiteral("Enter a name"));
    // A blank GSTIN passes, and a stored one is not checked when the form has no field for it.
    if (ZTextField* gstin = gstinField(); gstin && v.gstin && !GstStates::validGstin(*v.gstin))
        return refuse(gstin, GstStates::gstinFieldError());
    return false;
}

void PartyForm::save() {
    // The shortcuts and Enter call save() without going through the button, so its loading state
    // alone would not stop a second write.
    if (m_saving) return;
    const PartyValues v = values();
    if (refused(v)) return;
    m_saving = true;
    m_save->setLoading(true);
    whenDone(this, m_spec.save(v), [this](const QFuture<std::any>& done) {
        // Reset before the outcome is looked at, so the owner can try again after a failure.
        m_saving = false;
        m_save->setLoading(false);
        // Must come before done.result(), which would rethrow a failed write's exception.
        // Returning here leaves the sheet open with its input.
        if (ZFailure::failed(this, done, QStringLiteral("Could not save: "))) return;
        ZFeedback::closeSheet(this, done.result());
    });
}
