/*
 * The sheet in which one discount offer is made, edited or removed. showOfferForm() opens it and
 * returns a future; save() ends it by closing the sheet with an Offer, and nothing is stored here.
 * A value of 0 in that Offer means "remove", so a real save insists on more than 0. The kind and
 * the end date live in m_percent and m_until and are changed by their controls, while the name and
 * the figures are read from their fields at saving.
 */
#include "screens/loyalty/offer_form.h"

#include "providers/provider_container.h"
#include "theme/z_spacing.h"
#include "ui/components/z_button.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/feedback/z_feedback.h"
#include "utils/futures.h"
#include "utils/z_format.h"
#include "widgets/date_picker.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

constexpr int kLastDay = 730;  // days from today the end date may lie
// Days from today on which the picker opens when the offer has no end date.
constexpr int kDefaultEnd = 7;

// What a number field holds: its trimmed text as a number, 0 when it is not one.
double numberIn(const ZTextField* field) {
    // The filter lets "1.2.3" through, which is no number and so counts as 0. For the value,
    // save() then asks again; for the minimum, 0 means any bill.
    bool ok = false;
    const double v = field->text().trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0;
}

ZTextField* numberField(const QString& label, const QString& hint) {
    auto* field = new ZTextField;
    field->setLabel(label);
    field->setHint(hint);
    // Digits and points only; a length that keeps the figure sane.
    field->setFilters({ZInputFilters::matching(QStringLiteral("[0-9.]*")), ZInputFilters::maxLength(12)});
    return field;
}

}  // namespace

// Without an offer the form makes a new one. With one, its kind and end date are taken over before
// the widgets are built, because those read m_percent and m_until.
OfferForm::OfferForm(ProviderContainer& container, const std::optional<Offer>& offer, QWidget* parent)
    : QWidget(parent), m_container(container), m_offer(offer) {
    setObjectName(QStringLiteral("offerForm"));
    if (offer) {
        m_percent = offer->pct;
        m_until = offer->until;
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::m);

    m_name = new ZTextField;
    m_name->setObjectName(QStringLiteral("offerName"));
    m_name->setLabel(QStringLiteral("Name"));
    m_name->setHint(QStringLiteral("Onam offer"));
    m_name->setMaxLength(60);
    m_name->setAutofocus(true);
    if (offer) m_name->setText(offer->name);
    column->addWidget(m_name);

    m_kind = new ZSegmented({{true, QStringLiteral("% off"), {}}, {false, QStringLiteral("₹ off"), {}}});
    m_kind->setObjectName(QStringLiteral("offerKind"));
    m_kind->setSelected(m_percent);
    // Connected after setSelected(), and it must not run before m_value exists a few lines below.
    // Switching the kind changes the label but keeps the figure: 10 percent becomes 10 rupees.
    connect(m_kind, &ZSegmented::chosen, this, [this](const QVariant& value) {
        m_percent = value.toBool();
        m_value->setLabel(m_percent ? QStringLiteral("Percent") : QStringLiteral("Rupees"));
    });
    column->addWidget(m_kind);

    auto* figures = new QHBoxLayout;
    figures->setSpacing(ZSpace::m);
    m_value = numberField(m_percent ? QStringLiteral("Percent") : QStringLiteral("Rupees"), QString());
    m_value->setObjectName(QStringLiteral("offerValue"));
    if (offer) m_value->setText(ZFormat::input(offer->v));
    m_min = numberField(QStringLiteral("On bills above (₹)"), QStringLiteral("Any bill"));
    m_min->setObjectName(QStringLiteral("offerMin"));
    // A minimum of 0 leaves the field empty so that its "Any bill" hint shows; numberIn() reads
    // the empty field back as 0.
    if (offer && offer->min != 0) m_min->setText(ZFormat::input(offer->min));
    figures->addWidget(m_value, 1);
    figures->addWidget(m_min, 1);
    column->addLayout(figures);

    m_endRow = new ZListRow(QStringLiteral("Runs till"));
    m_endRow->setObjectName(QStringLiteral("offerEnd"));
    m_endRow->setIcon(ZIcon("event"), ZTone::brand);
    m_endRow->setTappable(true);
    connect(m_endRow, &ZControl::clicked, this, &OfferForm::pickEnd);
    m_noEnd = new ZIconButton(ZIcon("close"), QStringLiteral("No end"));
    m_noEnd->setObjectName(QStringLiteral("offerNoEnd"));
    connect(m_noEnd, &ZControl::clicked, this, &OfferForm::clearEnd);
    m_endRow->setTrailing(m_noEnd);
    column->addWidget(m_endRow);

    m_save = new ZButton(QStringLiteral("Save offer"), ZButtonVariant::primary, ZButtonSize::lg);
    m_save->setObjectName(QStringLiteral("saveOffer"));
    m_save->setIcon(ZIcon("check"));
    m_save->setExpand(true);
    connect(m_save, &ZControl::clicked, this, [this] { save(); });
    column->addWidget(m_save);
    // A new offer isn't stored yet, so it has nothing to remove.
    if (offer) {
        m_remove = new ZButton(QStringLiteral("Remove offer"), ZButtonVariant::ghost, ZButtonSize::md);
        m_remove->setObjectName(QStringLiteral("removeOffer"));
        m_remove->setIcon(ZIcon("delete"));
        m_remove->setExpand(true);
        connect(m_remove, &ZControl::clicked, this, [this] { save(true); });
        column->addWidget(m_remove);
    }

    // Enter in a field saves, as do Ctrl+S and Ctrl+Enter anywhere in the form.
    for (ZTextField* field : {m_name, m_value, m_min}) connect(field, &ZTextField::submitted, this, [this] { save(); });
    // Qt tells the main Enter key (Key_Return) from the one on the keypad (Key_Enter), so
    // Ctrl+Enter needs both.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_S), QKeySequence(Qt::CTRL | Qt::Key_Return),
                                     QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { save(); });
    }
    showEnd();
}

QString OfferForm::newId() {
    // Microseconds since the epoch written in base 36, which keeps the id short: 46656 would read
    // "1000". Ids differ as long as the clock's microsecond does.
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return QString::number(qint64(micros), 36);
}

// Call it after every change to m_until; the row's text and the "No end" button don't follow the
// member by themselves.
void OfferForm::showEnd() {
    m_endRow->setSubtitle(m_until ? ZFormat::date(*m_until) : QStringLiteral("Until switched off"));
    m_noEnd->setVisible(m_until.has_value());
}

void OfferForm::pickEnd() {
    const QDate today = m_container.now().date();
    const QDate last = today.addDays(kLastDay);
    // A stored end date already past opens the picker on today.
    const QDate initial = m_until ? std::clamp(*m_until, today, last) : today.addDays(kDefaultEnd);
    whenResult(this, m_container.read(datePickerProvider).pickDate(this, today, last, initial),
               [this](const std::optional<QDate>& day) {
                   if (!day) return;
                   m_until = *day;
                   showEnd();
               });
}

void OfferForm::clearEnd() {
    m_until.reset();
    showEnd();
    // The button just clicked is now hidden and can't keep focus, so the row takes it.
    m_endRow->setFocus();
}

void OfferForm::save(bool removing) {
    const double value = removing ? 0 : numberIn(m_value);
    // Removing skips this check, since 0 is then the intended value. Otherwise the sheet stays
    // open with the cursor in the field to correct.
    if (!removing && !(value > 0)) {
        ZFeedback::warn(this, QStringLiteral("Type how much comes off"));
        m_value->setFocus();
        return;
    }
    Offer out;
    // An edited offer keeps its id, by which LoyaltyScreen::editOffer() finds the entry to replace
    // or remove.
    out.id = m_offer ? m_offer->id : newId();
    out.name = m_name->text().trimmed();
    // A blank name is made from the figure: 10 gives "10% off" or "₹10 off", depending on the
    // kind.
    if (out.name.isEmpty())
        out.name = m_percent ? ZFormat::number(value) + QStringLiteral("% off")
                             : QStringLiteral("₹") + ZFormat::number(value) + QStringLiteral(" off");
    out.pct = m_percent;
    out.v = value;
    out.min = numberIn(m_min);
    // Editing an offer that is switched off doesn't switch it on; a new one starts on.
    out.on = m_offer ? m_offer->on : true;
    out.until = m_until;
    ZFeedback::closeSheet(this, out);
}

QFuture<std::optional<Offer>> showOfferForm(QWidget* context, ProviderContainer& container,
                                            const std::optional<Offer>& offer) {
    ZSheetOptions options;
    options.scrollable = true;
    // The sheet's type has to match the Offer that save() passes to closeSheet(). A sheet closed
    // in another way yields no offer, which the caller takes as "no change".
    return ZFeedback::sheet<Offer>(context, new OfferForm(container, offer),
                                   offer ? QStringLiteral("Offer") : QStringLiteral("New offer"), options);
}
