/*
 * Builds the form for a shop's details and writes it back to the settings. A table ties each text
 * to its BusinessProfile member and drives the creation, filling and saving of the fields, while
 * arrange places them by key in one of two layouts. The Shop ID has its own card above the form;
 * m_shopId, null once an ID is set, tells the other methods which kind of card is up. Saving,
 * picking a state and changing the ID are asynchronous, and their continuations update this screen
 * when the result is in.
 */
#include "screens/shop/business_profile_screen.h"

#include "gst/gst_codes.h"
#include "net/shop_id.h"
#include "providers/core_providers.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "screens/common/pin_prompts.h"
#include "screens/common/screen_blocks.h"
#include "settings/settings_controller.h"
#include "theme/z_spacing.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "ui/feedback/z_prompt.h"
#include "ui/layout/z_layout.h"
#include "utils/futures.h"
#include "utils/user_error.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// One row ties a widget key and label to a BusinessProfile member, so a new row is created, filled
// and saved without further code. It still needs a place in both layouts of arrange: the fields
// are made without a parent, and one left out there would be opened by show() as a window of its
// own.
struct ProfileFieldSpec {
    const char* key;
    const char* label;
    ZIcon icon;
    QString BusinessProfile::* member;
};

// The fields in the narrow layout's order, which is also the Tab order.
const ProfileFieldSpec kProfileFields[] = {
    {"businessName", "Shop name", ZIcon("storefront"), &BusinessProfile::businessName},
    {"ownerName", "Owner name", ZIcon("person"), &BusinessProfile::ownerName},
    {"mobile", "Shop phone (on bills)", ZIcon("phone"), &BusinessProfile::mobile},
    {"email", "Email (optional)", ZIcon("mail"), &BusinessProfile::email},
    {"addressLine1", "Building / street", ZIcon(), &BusinessProfile::addressLine1},
    {"place", "Town / place", ZIcon(), &BusinessProfile::place},
    {"district", "District", ZIcon(), &BusinessProfile::district},
    {"state", "State", ZIcon(), &BusinessProfile::state},
    {"pincode", "PIN code", ZIcon(), &BusinessProfile::pincode},
    {"gstin", "GSTIN (optional)", ZIcon(), &BusinessProfile::gstin},
};

// A linear search over the ten rows; a key outside the table, such as "shopId", gives null.
const ProfileFieldSpec* profileField(const QString& key) {
    for (const ProfileFieldSpec& spec : kProfileFields)
        if (key == QLatin1StringView(spec.key)) return &spec;
    return nullptr;
}

// Reads the member through the row's pointer to member; an unknown key gives an empty text instead
// of following a null row.
QString profileText(const BusinessProfile& p, const QString& key) {
    const ProfileFieldSpec* spec = profileField(key);
    return spec ? p.*(spec->member) : QString();
}

// Opens the state list on a click, Enter, Space or the down arrow in the read-only field.
class StatePickFilter : public QObject {
public:
    StatePickFilter(QObject* parent, std::function<void()> pick) : QObject(parent), m_pick(std::move(pick)) {}

protected:
    // Returning true consumes the event, so the line edit does not handle it as well. Other keys,
    // Tab among them, fall through to the base class, and the focus can still move on.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease) {
            m_pick();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space || key == Qt::Key_Down) {
                m_pick();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_pick;
};

// The equal stretch of 1 gives both widgets the same share of the width. The new row takes them
// over as children, which also takes them out of an earlier arrangement.
QWidget* sideBySide(QWidget* left, QWidget* right) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(ZSpace::noMargins);
    line->setSpacing(ZSpace::m);
    line->addWidget(left, 1);
    line->addWidget(right, 1);
    return row;
}

// The same gap follows the heading and separates the children: three children make three gaps, one
// under the heading and two between them, with none after the last.
QWidget* profileCard(const QString& title, const QList<QWidget*>& children) {
    auto* card = new ZCard(ZCardTone::plain, 16);
    card->setObjectName(title);
    auto* heading = new ZText(title, ZTextKind::h3);
    card->add(heading);
    card->body()->addSpacing(ZSpace::m);
    for (qsizetype i = 0; i < children.size(); ++i) {
        if (i > 0) card->body()->addSpacing(ZSpace::m);
        card->add(children[i]);
    }
    return card;
}

}  // namespace

// The profile is copied into m_opened once and not refreshed later; save compares the state with
// this copy. Deferred leaves the page empty until build is called below with the finished body.
BusinessProfileScreen::BusinessProfileScreen(ProviderContainer& container, QWidget* parent)
    : ZPage(Deferred{}, parent), m_container(container), m_opened(container.read(settingsProvider).state().profile) {
    for (const ProfileFieldSpec& spec : kProfileFields) {
        const QString key = QString::fromLatin1(spec.key);
        auto* f = new ZTextField(1);
        f->setObjectName(QStringLiteral("profile-") + key);
        f->setLabel(QString::fromUtf8(spec.label));
        f->setIcon(spec.icon);
        f->setText(profileText(m_opened, key));
        m_fields.insert(key, f);
        // The hash has no order of its own, so m_order keeps the table's order for fields(), the
        // Tab chain and the loops that read the texts.
        m_order << key;
    }
    // Digits, plus signs and spaces pass, so a number can be typed with its country code and in
    // groups.
    m_fields["mobile"]->setFilters({ZInputFilters::matching(QStringLiteral("[0-9+ ]*"))});
    m_fields["pincode"]->setFilters({ZInputFilters::digitsOnly(), ZInputFilters::maxLength(6)});
    m_fields["gstin"]->setFilters({ZInputFilters::maxLength(15)});
    m_fields["gstin"]->setHint(QStringLiteral("32AAAAA0000A1Z5"));
    m_fields["gstin"]->setNote(QStringLiteral("Printed on tax invoices when GST is turned on"));
    ZTextField* state = m_fields["state"];
    // Read-only keeps free text out: the state changes through the list, whose names come from
    // GstStates.
    state->lineEdit()->setReadOnly(true);
    auto* open = new ZIconAffix(ZIcon("expand_more"), QStringLiteral("Choose the state"));
    open->setFocusPolicy(Qt::NoFocus);  // the field opens the list itself: one Tab stop
    connect(open, &ZControl::clicked, this, &BusinessProfileScreen::chooseState);
    state->setSuffix(open);
    // The filter is a child of the state field and is deleted with it, so it does not outlive the
    // widget it watches.
    state->lineEdit()->installEventFilter(new StatePickFilter(state, [this] { chooseState(); }));
    state->setNote(QStringLiteral("The place of supply on GST bills"));

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::none);
    // The two holders stay for the life of the page. Their contents are swapped, by showShopId in
    // this one and by arrange in the form's, without touching the rest of the column.
    m_idHolder = new QWidget(body);
    auto* idLayout = new QVBoxLayout(m_idHolder);
    idLayout->setContentsMargins(ZSpace::noMargins);
    column->addWidget(m_idHolder);
    column->addSpacing(ZSpace::l);
    m_formHolder = new QWidget(body);
    auto* formLayout = new QVBoxLayout(m_formHolder);
    formLayout->setContentsMargins(ZSpace::noMargins);
    column->addWidget(m_formHolder);

    m_save = new ZButton(QStringLiteral("Save"), ZButtonVariant::primary, ZButtonSize::lg);
    m_save->setObjectName(QStringLiteral("profileSave"));
    m_save->setIcon(ZIcon("check"));
    m_save->setExpand(true);
    connect(m_save, &ZControl::clicked, this, &BusinessProfileScreen::save);

    ZPageSpec spec;
    spec.keepsTypedInput = true;
    spec.title = QStringLiteral("Shop details");
    spec.subtitle = QStringLiteral("Printed at the top of every bill");
    spec.scrollable = true;
    spec.maxWidth = 720;
    spec.bottomBar = m_save;
    build(body, spec);

    // The ID card comes first because arrange ends in chainTabs, which reads m_shopId. At this
    // point m_form is still null, so showShopId leaves the chaining to arrange.
    showShopId(m_opened.tenantId);
    arrange();
}

// The result can be null: for "shopId" once the shop has an ID, and for a key that is not in the
// table.
ZTextField* BusinessProfileScreen::field(const QString& key) const {
    if (key == u"shopId") return m_shopId;
    return m_fields.value(key);
}

QList<ZTextField*> BusinessProfileScreen::fields() const {
    QList<ZTextField*> out;
    for (const QString& key : m_order) out << m_fields.value(key);
    return out;
}

// Runs on every size change, but arrange returns at once unless the breakpoint was crossed.
void BusinessProfileScreen::resizeEvent(QResizeEvent* event) {
    ZPage::resizeEvent(event);
    arrange();
}

// The width seen in the constructor need not be the one the page is shown with, so the choice of
// layout is checked again here.
void BusinessProfileScreen::showEvent(QShowEvent* event) {
    ZPage::showEvent(event);
    arrange();
}

// The narrow column below the desktop breakpoint, the two cards from it. The same field
// widgets move between the two, so nothing typed is lost.
void BusinessProfileScreen::arrange() {
    const bool wide = ZLayout::desktop(this);
    // m_wide starts as false, so without m_arranged the first narrow arrangement would look up to
    // date and the form would stay empty.
    if (m_arranged && wide == m_wide) return;
    m_arranged = true;
    m_wide = wide;
    const auto f = [this](const char* key) { return m_fields.value(QString::fromLatin1(key)); };
    QWidget* next = nullptr;
    if (wide) {
        QWidget* shop = profileCard(QStringLiteral("Shop"),
                                    {f("businessName"), f("ownerName"), new ZFormRow({f("mobile"), f("email")})});
        QWidget* address = profileCard(QStringLiteral("Address and tax"),
                                       {f("addressLine1"), sideBySide(f("place"), f("district")), f("state"),
                                        new ZFormRow({f("pincode"), f("gstin")})});
        next = new ZSections({shop, address}, 400, 16);
        next->setObjectName(QStringLiteral("profileWide"));
    } else {
        next = new QWidget;
        next->setObjectName(QStringLiteral("profileNarrow"));
        auto* column = new QVBoxLayout(next);
        column->setContentsMargins(ZSpace::noMargins);
        column->setSpacing(ZSpace::none);
        // The gap goes above the widget. A section header gets 20 and the field under it 0, so the
        // header sits close to its own group.
        const auto add = [column](QWidget* w, int gapBefore) {
            if (gapBefore > 0 && column->count() > 0) column->addSpacing(gapBefore);
            column->addWidget(w);
        };
        add(f("businessName"), 0);
        add(f("ownerName"), 12);
        add(f("mobile"), 12);
        add(f("email"), 12);
        add(new ZSectionHeader(QStringLiteral("Address")), 20);
        add(f("addressLine1"), 0);
        add(sideBySide(f("place"), f("district")), 12);
        add(f("state"), 12);
        add(f("pincode"), 12);
        add(new ZSectionHeader(QStringLiteral("Tax")), 20);
        add(f("gstin"), 0);
    }
    // Qt hides a widget when its parent changes, so the moved fields have to be shown again.
    for (ZTextField* field : std::as_const(m_fields)) field->show();
    QWidget* old = m_form;
    m_form = next;
    m_formHolder->layout()->addWidget(next);
    next->show();
    // This must come after the new arrangement is built. Deleting a widget deletes its children,
    // and before the move those included the fields and the text typed in them.
    delete old;  // its fields have moved to the new arrangement
    chainTabs();
}

// setTabOrder places its second widget right after its first, so the pairs are set from front to
// back: ten fields take nine calls, and ten calls with the Shop ID in front. It has to run again
// whenever the ID card or the arrangement is replaced.
void BusinessProfileScreen::chainTabs() {
    QList<QWidget*> chain;
    if (m_shopId) chain << m_shopId->lineEdit();
    for (ZTextField* field : fields()) chain << field->lineEdit();
    for (qsizetype i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

// Shows an input card for an empty ID, else a card with the ID and a Change button. It is called
// again after an ID has been stored, so the card always has to agree with m_shopId.
void BusinessProfileScreen::showShopId(const QString& id) {
    auto* card = new ZCard(ZCardTone::muted, 14);
    card->setObjectName(QStringLiteral("shopIdCard"));
    if (id.isEmpty()) {
        m_shopId = new ZTextField(1);
        m_shopId->setObjectName(QStringLiteral("profile-shopId"));
        m_shopId->setLabel(QStringLiteral("Shop ID"));
        m_shopId->setHint(QStringLiteral("e.g. shop-42"));
        m_shopId->setIcon(ZIcon("badge"));
        m_shopId->setNote(QStringLiteral("The ID zarvel gave your shop. Sync, WhatsApp and the online page need it."));
        // An error set by a refused save goes away with the next edit. The field itself is the
        // context, so the connection ends with it when the card is replaced.
        connect(m_shopId, &ZTextField::changed, m_shopId, [f = m_shopId] { f->setError({}); });
        card->add(m_shopId);
    } else {
        // Cleared because the field belonged to the input card, which is about to be replaced;
        // save, field and chainTabs would otherwise use the old pointer.
        m_shopId = nullptr;
        auto* line = new QHBoxLayout;
        line->setSpacing(ZSpace::m);
        line->addWidget(new ZIconTile(ZIcon("verified"), ZTone::success, 38));
        auto* text = new ZText(QStringLiteral("Shop ID ") + id, ZTextKind::small);
        text->setObjectName(QStringLiteral("shopIdText"));
        line->addWidget(text, 1, Qt::AlignVCenter);
        auto* change = new ZButton(QStringLiteral("Change"), ZButtonVariant::ghost, ZButtonSize::sm);
        change->setObjectName(QStringLiteral("shopIdChange"));
        connect(change, &ZControl::clicked, this, &BusinessProfileScreen::changeShopId);
        line->addWidget(change, 0, Qt::AlignVCenter);
        card->body()->addLayout(line);
    }
    replaceBlock(m_idHolder, m_idCard, card);
    // The input field has appeared or gone, so the Tab chain is rebuilt, once there is a form to
    // chain.
    if (m_form) chainTabs();
}

void BusinessProfileScreen::chooseState() {
    // The field's text and the listed names are both compared in their GstStates::norm form. If
    // none matches, no option is selected and the list gets no focus proxy.
    const QString current = GstStates::norm(m_fields["state"]->text());
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::xs);
    ZSheetOption* selected = nullptr;
    for (const GstStates::State& s : GstStates::all()) {
        auto* option = new ZSheetOption(s.name, s.code);
        option->setObjectName(QStringLiteral("state-") + s.code);
        if (GstStates::norm(s.name) == current) {
            option->setSelected(true);
            selected = option;
        }
        // The click comes long after the loop has ended, so the handler keeps its own copy of the
        // name.
        const QString name = s.name;
        connect(option, &ZControl::clicked, option, [option, name] { ZFeedback::closeSheet(option, name); });
        column->addWidget(option);
    }
    if (selected) list->setFocusProxy(selected);
    ZSheetOptions options;
    options.scrollable = true;
    whenResult(this, ZFeedback::sheet<QString>(this, list, QStringLiteral("State"), options),
               [this](const std::optional<QString>& name) {
                   // A sheet closed without a choice gives no value, and the field keeps its text.
                   if (name) m_fields["state"]->setText(*name);
               });
}

void BusinessProfileScreen::setSaving(bool saving) {
    m_saving = saving;
    m_save->setLoading(saving);
}

// The checks run in the order name, GSTIN, Shop ID, and the first that fails stops the save before
// anything is written. The m_saving test drops a second call while a write is under way.
void BusinessProfileScreen::save() {
    if (m_saving) return;
    if (m_fields["businessName"]->text().trimmed().isEmpty()) {
        // A computer about to join a shop knows only its Shop ID: that alone is kept, and
        // the shop's details come with sync.
        if (onlyShopIdTyped()) return saveShopIdAlone();
        ZFeedback::warn(this, QStringLiteral("Enter your shop name"));
        return;
    }
    // An empty GSTIN is accepted, since the field is optional; only a typed one has to be valid.
    if (const QString gstin = m_fields["gstin"]->text().trimmed(); !gstin.isEmpty() && !GstStates::validGstin(gstin)) {
        m_fields["gstin"]->setError(GstStates::invalidGstinMessage());
        m_fields["gstin"]->lineEdit()->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Empty both when the shop already has an ID and when none was typed; in either case the save
    // ends with the profile.
    const QString newId = m_shopId ? m_shopId->text().trimmed() : QString();
    if (!newId.isEmpty() && !ShopId::isValid(newId)) {
        m_shopId->setError(ShopId::invalidMessage());
        return;
    }
    setSaving(true);
    QHash<QString, QString> texts;
    // The texts are read now and carried by value, so edits made while the write is under way do
    // not end up in it.
    for (const QString& key : m_order) texts.insert(key, m_fields.value(key)->text().trimmed());
    // Compared with the text the screen opened with, not with the profile of this moment. Opened
    // with Kerala and left alone, the field gives false, and a state set elsewhere meanwhile
    // stays. An emptied state also counts as unchanged.
    const bool stateChanged = texts.value("state") != m_opened.state.trimmed() && !texts.value("state").isEmpty();
    const QFuture<void> saved =
        m_container.read(settingsProvider).updateProfile([texts, stateChanged](const BusinessProfile& current) {
            BusinessProfile p = current;
            for (const ProfileFieldSpec& spec : kProfileFields) {
                const QString key = QString::fromLatin1(spec.key);
                if (spec.member == &BusinessProfile::state && !stateChanged) continue;
                p.*(spec.member) = texts.value(key);
            }
            p.gstin = p.gstin.toUpper();
            return p;
        });
    const auto finished = [this](const QFuture<void>& done) {
        try {
            // The future has already finished, so this does not block; it throws the stored
            // exception, which is how a failure reaches the handlers below.
            QFuture<void>(done).waitForFinished();
        } catch (const UserError& e) {
            setSaving(false);
            ZFeedback::error(this, e.message());
            return;
        } catch (const std::exception& e) {
            qWarning("The shop details were not saved: %s", e.what());
            setSaving(false);
            ZFeedback::error(this, QStringLiteral("Could not save the shop details. Try again."));
            return;
        }
        setSaving(false);
        ZFeedback::success(this, QStringLiteral("Shop details saved"));
        // The page closes only after a success. A failure leaves it open with the typed texts,
        // ready for another try.
        if (ZNavigator* nav = ZNavigator::of(this)) nav->pop();
    };
    whenDone(this, saved, [this, newId, finished](const QFuture<void>& done) {
        // The Shop ID is set only after the profile has been written. A failed or cancelled
        // profile write goes straight to finished, and the ID is not touched.
        if (done.isCanceled() || newId.isEmpty()) return finished(done);
        if (errorOf(done)) return finished(done);  // it shows the failure
        whenDone(this, ShopId::set(m_container.read(settingsProvider), m_container.storage(), newId), finished);
    });
}

// The state may be filled in from the opened profile, so it counts only if it differs: Kerala on
// opening and Kerala now is not typed input. In the other fields any text counts.
bool BusinessProfileScreen::onlyShopIdTyped() const {
    if (!m_shopId || m_shopId->text().trimmed().isEmpty()) return false;
    for (const QString& key : m_order) {
        const QString typed = m_fields.value(key)->text().trimmed();
        if (key == QLatin1String("state") ? !typed.isEmpty() && typed != m_opened.state.trimmed() : !typed.isEmpty())
            return false;
    }
    return true;
}

// Save hands over here after its m_saving check and before its own check of the ID, so the ID is
// checked here.
void BusinessProfileScreen::saveShopIdAlone() {
    const QString id = m_shopId->text().trimmed();
    if (!ShopId::isValid(id)) {
        m_shopId->setError(ShopId::invalidMessage());
        return;
    }
    setSaving(true);
    whenDone(this, ShopId::set(m_container.read(settingsProvider), m_container.storage(), id),
             [this, id](const QFuture<void>& done) {
                 // Released before the outcome is looked at, so the button works again after a
                 // failure as well as a success.
                 setSaving(false);
                 if (const std::exception_ptr error = errorOf(done)) {
                     ZFeedback::error(this, describeError(error));
                     return;
                 }
                 // Swaps the input card for the one with the Change button. The page stays open so
                 // that the details can still be entered.
                 showShopId(id);
                 ZFeedback::success(this, QStringLiteral("Shop ID saved. Join sync to bring the shop's details, or "
                                                         "enter them here."));
             });
}

// Three steps follow one another: the owner PIN, the prompt, then the write. A refused PIN, a
// dismissed prompt or an unchanged ID ends the run without writing.
void BusinessProfileScreen::changeShopId() {
    whenResult(this, ownerPinAlways(this, m_container, QStringLiteral("change the Shop ID")), [this](bool ok) {
        if (!ok) return;
        // Read from the settings after the PIN, not from m_opened, which does not hold an ID
        // stored since the page was opened.
        const QString current = m_container.read(settingsProvider).state().profile.tenantId;
        ZPromptField field;
        field.key = QStringLiteral("shopId");
        field.label = QStringLiteral("Shop ID");
        field.initial = current;
        field.icon = ZIcon("badge");
        field.required = true;
        ZPromptOptions options;
        options.subtitle = QStringLiteral("Changing the Shop ID moves this counter to another shop at the service.");
        options.submitLabel = QStringLiteral("Change");
        options.validate = [](const ZPromptValues& values) -> std::optional<QString> {
            if (!ShopId::isValid(values.value(QStringLiteral("shopId")))) return ShopId::invalidMessage();
            return std::nullopt;
        };
        whenResult(this, zPrompt(this, {field}, QStringLiteral("Change the Shop ID"), options),
                   [this, current](const std::optional<ZPromptValues>& values) {
                       if (!values) return;
                       const QString id = values->value(QStringLiteral("shopId"));
                       if (id == current) return;
                       whenDone(this, ShopId::set(m_container.read(settingsProvider), m_container.storage(), id),
                                [this, id](const QFuture<void>& done) {
                                    try {
                                        QFuture<void>(done).waitForFinished();
                                    } catch (const UserError& e) {
                                        ZFeedback::error(this, e.message());
                                        return;
                                    } catch (const std::exception&) {
                                        ZFeedback::error(this, QStringLiteral("Could not change the Shop ID. Try again."));
                                        return;
                                    }
                                    showShopId(id);
                                    ZFeedback::success(this, QStringLiteral("Shop ID changed"));
                                });
                   });
    });
}
