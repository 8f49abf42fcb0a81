/*
 * Builds the staff and PIN page and runs the prompts behind its rows and buttons. Whether an owner
 * PIN hash is stored decides which of two views is shown, and the view is built again when the
 * settings or the session report a change, so the flows do not update rows themselves. Each flow
 * is a chain of futures: ask or confirm, hash a PIN where there is a new one, then hand save() a
 * function that edits the settings. PINs are hashed and checked together with an id, so both sides
 * must use the same one. Callbacks run long after the method that set them up has returned, which
 * is why they capture copies.
 */
#include "screens/staff/staff_screen.h"

#include "providers/core_providers.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "screens/common/owner_checks.h"
#include "screens/common/pin_prompts.h"
#include "screens/common/screen_blocks.h"
#include "screens/staff/owner_pin_reset.h"
#include "settings/settings_controller.h"
#include "staff/pin_hash.h"
#include "staff/staff_access.h"
#include "theme/z_spacing.h"
#include "ui/components/z_avatar.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "ui/feedback/z_prompt.h"
#include "utils/futures.h"
#include "utils/z_format.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// Takes the place of a member id in the owner row's object name, so row() finds that row with the
// same lookup as a member's.
const QString kOwnerRow = QStringLiteral("owner");

// What staff cannot do without the owner PIN; information only.
QWidget* ownerOnlyCard() {
    QList<QWidget*> rows;
    // Plain text that drives no check: when the actions that need the owner PIN change, this list
    // has to be changed by hand as well.
    for (const char* text : {"See reports", "Change prices, or a price in the bill", "Cancel bills",
                             "Add to khata, edit or delete customers", "Change settings, sync and backups"}) {
        auto* row = new ZListRow(QString::fromUtf8(text));
        row->setIcon(ZIcon("lock"), ZTone::neutral);
        row->setCompact(true);
        rows << row;
    }
    auto* group = new ZListGroup(rows, QStringLiteral("Staff need the owner PIN to"));
    group->setObjectName(QStringLiteral("ownerOnlyCard"));
    return group;
}

// Shared by the add and the change-PIN flow, whose reject callbacks return it for a PIN that
// matches the owner's hash.
QString staffPinRefusal() { return QStringLiteral("That is the owner PIN — choose another"); }

}  // namespace

// The base is told to defer, and the page is put together by build() once the holder and the
// bottom button exist. rebuild() comes last because it fills m_holder and toggles the bottom bar.
// It is called once by hand, since the signals only report later changes.
StaffScreen::StaffScreen(ProviderContainer& container, QWidget* parent)
    : ZPage(Deferred{}, parent), m_container(container) {
    m_holder = new QWidget;
    auto* holderLayout = new QVBoxLayout(m_holder);
    holderLayout->setContentsMargins(ZSpace::noMargins);
    auto* set = new ZButton(QStringLiteral("Set the owner PIN"), ZButtonVariant::primary, ZButtonSize::lg);
    set->setObjectName(QStringLiteral("setOwnerPin"));
    set->setIcon(ZIcon("lock"));
    set->setExpand(true);
    connect(set, &ZControl::clicked, this, &StaffScreen::setOwnerPin);

    ZPageSpec spec;
    spec.title = QStringLiteral("Staff & PINs");
    spec.scrollable = true;
    spec.maxWidth = 720;
    // The button belongs to the page for its whole life; rebuild() shows it only while no owner
    // PIN is stored.
    spec.bottomBar = set;
    build(m_holder, spec);

    // The settings decide the view, the names and the count; the session decides the "Billing now"
    // card and the mark on a member's row. Either change therefore needs a rebuild.
    connect(&container.read(settingsProvider), &SettingsController::changed, this, &StaffScreen::rebuild);
    connect(&container.read(staffSessionProvider), &StaffSession::changed, this, &StaffScreen::rebuild);
    rebuild();
}

// With a member stored as "Rilo", the input " rilo " becomes "rilo" and is refused. Renaming that
// same member passes their id as `except`, so "RILO" is allowed for them. The owner label is
// compared whatever `except` holds. Stored names are lower-cased but not trimmed here, so the
// flows have to trim a name before they save it.
std::optional<QString> StaffScreen::nameTaken(const AppSettings& settings, const QString& name, const QString& except) {
    const QString wanted = name.trimmed().toLower();
    bool taken = wanted == ownerLabel(settings).toLower();
    for (const StaffMember& m : settings.staff)
        if (m.id != except && m.name.toLower() == wanted) taken = true;
    if (taken) return QStringLiteral("Someone already has that name");
    return std::nullopt;
}

// One pass into a new list, so the other members keep their order. For ids 1, 2, 3 and the id 2, a
// replacement gives 1, replacement, 3, and nullopt gives 1, 3. An id that is not in the list gives
// back an equal list.
QList<StaffMember> StaffScreen::swap(const QList<StaffMember>& staff, const QString& id,
                                     const std::optional<StaffMember>& replacement) {
    QList<StaffMember> out;
    for (const StaffMember& m : staff) {
        if (m.id != id)
            out << m;
        else if (replacement)
            out << *replacement;
    }
    return out;
}

// Searches only the view now shown, so the result is null before the first rebuild, for an unknown
// id and for any id while the lock is off. Don't keep the pointer: the next rebuild replaces the
// view that holds the row.
ZListRow* StaffScreen::row(const QString& id) const {
    return m_content ? m_content->findChild<ZListRow*>(QStringLiteral("staff-") + id) : nullptr;
}

// Reads the settings as they are at the call and returns a copy, which stays usable when the
// settings change later. Empty when the member is gone, for instance after a removal on another
// device.
std::optional<StaffMember> StaffScreen::member(const QString& id) const {
    for (const StaffMember& m : m_container.read(settingsProvider).state().staff)
        if (m.id == id) return m;
    return std::nullopt;
}

// Checks with the owner's id because the stored owner hash was made with it. The hash is read anew
// on each call, so a change made while a PIN sheet is open counts at once.
bool StaffScreen::isOwnerPin(const QString& pin) const {
    return PinHash::matches(m_container.read(settingsProvider).state().ownerPin, QLatin1String(BillingUser::ownerId),
                            pin);
}

// ---- Views

void StaffScreen::rebuild() {
    const AppSettings& s = m_container.read(settingsProvider).state();
    // The stored hash is the only switch for staff logins. There is no separate flag, so turning
    // them off means clearing the hash.
    const bool lock = !s.ownerPin.isEmpty();
    // With two members this reads "2 staff · owner lock on"; the owner is not counted.
    setSubtitle(lock ? QStringLiteral("%1 staff · owner lock on").arg(s.staff.size()) : QString());
    setBottomBarShown(!lock);
    // The view is made afresh instead of being patched, so its rows, captions and handlers all
    // come from one state of the settings.
    replaceBlock(m_holder, m_content, lock ? lockOnView(s) : lockOffView());
}

// Has no button of its own: the way on is the "Set the owner PIN" button in the bottom bar, which
// rebuild() shows together with this view.
QWidget* StaffScreen::lockOffView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("staffLockOff"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::none);
    auto* banner = new ZBanner(QStringLiteral("Set your owner PIN, then give each staff member their own PIN. The app "
                                              "asks who is billing when it opens, and every bill shows who made it."),
                               ZTone::brand, QStringLiteral("Your staff bill, you stay in charge."));
    banner->setIcon(ZIcon("admin_panel_settings"));
    column->addWidget(banner);
    column->addSpacing(ZSpace::xl);
    column->addWidget(ownerOnlyCard());
    return view;
}

// Collects the blocks in the order they appear from top to bottom and wraps them in one column at
// the end. Names and marks are fixed when the view is built; a later change shows up through a new
// view, not through these widgets.
QWidget* StaffScreen::lockOnView(const AppSettings& s) {
    const std::optional<BillingUser>& user = m_container.read(staffSessionProvider).state();
    QList<QWidget*> blocks;

    // With nobody signed in the card is left out, and no member row below is marked as billing.
    if (user) {
        auto* card = new ZCard(ZCardTone::plain, 14);
        card->setObjectName(QStringLiteral("billingNow"));
        auto* line = new QHBoxLayout;
        line->setSpacing(ZSpace::m);
        line->addWidget(new ZAvatar(user->name, 40));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(ZSpace::xxxs);
        auto* caption = new ZText(QStringLiteral("Billing now"), ZTextKind::caption);
        auto* name = new ZText(user->name, ZTextKind::bodyStrong);
        name->setMaxLines(1);
        texts->addWidget(caption);
        texts->addWidget(name);
        line->addLayout(texts, 1);
        auto* sw = new ZButton(QStringLiteral("Switch"), ZButtonVariant::tonal, ZButtonSize::sm);
        sw->setObjectName(QStringLiteral("switchUser"));
        sw->setIcon(ZIcon("sync"));
        // Goes through the owner checks, the same route removeMember() takes when the person
        // billing is removed.
        connect(sw, &ZControl::clicked, this, [this] { m_container.read(ownerChecksProvider).switchUser(this); });
        line->addWidget(sw, 0, Qt::AlignVCenter);
        card->body()->addLayout(line);
        blocks << card << screenGap(20);
    }

    // The same label nameTaken() compares with, so the name shown on this row is refused for a
    // member.
    const QString owner = ownerLabel(s);
    auto* ownerRow = new ZListRow(owner, QStringLiteral("Owner PIN · click to change"));
    ownerRow->setObjectName(QStringLiteral("staff-") + kOwnerRow);
    ownerRow->setLeading(new ZAvatar(owner, 40));
    ownerRow->setTappable(true);
    ownerRow->setChevron(true);
    connect(ownerRow, &ZControl::clicked, this, &StaffScreen::changeOwnerPin);
    blocks << new ZListGroup({ownerRow}, QStringLiteral("Owner")) << screenGap(20);

    QList<QWidget*> rows;
    for (const StaffMember& m : s.staff) {
        // Compared by id and not by name, so a rename does not lose the mark.
        const bool now = user && user->id == m.id;
        auto* r = new ZListRow(m.name, now ? QStringLiteral("Billing now on this computer") : QStringLiteral("Staff PIN set"));
        r->setObjectName(QStringLiteral("staff-") + m.id);
        r->setLeading(new ZAvatar(m.name, 40));
        r->setTappable(true);
        r->setChevron(true);
        // The handler needs its own copy of the id: m refers to a list entry that may be gone by
        // the time of the click.
        const QString id = m.id;
        connect(r, &ZControl::clicked, this, [this, id] { memberActions(id); });
        rows << r;
    }
    // Added after the members whether or not there are any, so the group has at least this row.
    auto* add = new ZListRow(QStringLiteral("Add staff"));
    add->setObjectName(QStringLiteral("addStaff"));
    add->setIcon(ZIcon("person_add"), ZTone::brand);
    add->setTappable(true);
    connect(add, &ZControl::clicked, this, &StaffScreen::addStaff);
    rows << add;
    blocks << new ZListGroup(rows, QStringLiteral("Staff"),
                             QStringLiteral("Each person bills with their own PIN. Bills and reports show who made them."))
           << screenGap(20);

    blocks << ownerOnlyCard() << screenGap(20);
    auto* off = new ZButton(QStringLiteral("Turn off staff logins"), ZButtonVariant::outline, ZButtonSize::md);
    off->setObjectName(QStringLiteral("turnOff"));
    off->setIcon(ZIcon("lock_open"));
    off->setExpand(true);
    connect(off, &ZControl::clicked, this, &StaffScreen::turnOff);
    blocks << off << screenGap(16);
    auto* forgot = new ZText(QStringLiteral("Forgot the owner PIN? Click \"Forgot the owner PIN?\" on the Who is billing "
                                            "screen — a code comes on WhatsApp to the shop's number."),
                             ZTextKind::caption);
    forgot->setColor(&ZColors::textMuted);
    forgot->setAlignment(Qt::AlignHCenter);
    blocks << forgot;

    auto* view = new ZSectionedColumn(blocks);
    view->setObjectName(QStringLiteral("staffLockOn"));
    return view;
}

// ---- Flows

void StaffScreen::save(std::function<AppSettings(AppSettings)> change, const QString& toast,
                       std::function<void()> after) {
    // The change must be an edit of the settings it is handed. Returning a copy captured when a
    // sheet opened would undo whatever was changed meanwhile, here or on another device.
    const QFuture<void> saved =
        m_container.read(settingsProvider).update([change](const AppSettings& s) { return change(s); });
    whenDone(this, saved, [this, toast, after](const QFuture<void>& done) {
        // A failed save is reported and ends the flow, so neither `after` nor the toast acts on
        // settings that were not stored.
        if (ZFailure::failed(this, done, QStringLiteral("Could not save: "))) return;
        // Runs before the toast, so the session is already up to date when the message appears.
        if (after) after();
        if (!toast.isEmpty()) ZFeedback::success(this, toast);
    });
}

// Waits twice: for the chosen PIN, then for its hash. Leaving the sheet gives no PIN and ends the
// flow with nothing saved. Only the hash goes into the settings. No proof of identity is asked for
// here, so a caller that replaces an existing PIN has to check the current one first, as
// changeOwnerPin() does.
void StaffScreen::newOwnerPin(const QString& title, const QString& toast, std::function<void()> after) {
    whenResult(this, chooseNewPin(this, title), [this, toast, after](const std::optional<QString>& pin) {
        if (!pin) return;
        whenResult(this, hashNewPin(QLatin1String(BillingUser::ownerId), *pin), [this, toast, after](const QString& hash) {
            save(
                [hash](AppSettings s) {
                    s.ownerPin = hash;
                    return s;
                },
                toast, after);
        });
    });
}

// Saving the first PIN turns the lock on, so the person at the screen is signed in as the owner
// right after it. Without that step the page would show staff logins on with nobody billing. A
// failed save skips it.
void StaffScreen::setOwnerPin() {
    newOwnerPin(QStringLiteral("Owner PIN"), QStringLiteral("Owner lock is on — now add your staff"), [this] {
        m_container.read(staffSessionProvider).set(ownerUser(m_container.read(settingsProvider).state()));
    });
}

void StaffScreen::changeOwnerPin() {
    // Copied before the sheet opens, so each try in it is compared with the same hash, and the
    // check needs nothing from the page.
    const QString stored = m_container.read(settingsProvider).state().ownerPin;
    const auto verify = [stored](const QString& pin) {
        return PinHash::matches(stored, QLatin1String(BillingUser::ownerId), pin);
    };
    whenResult(this, checkPin(this, m_container, verify, QStringLiteral("Current owner PIN")), [this](bool ok) {
        // Anything but a correct current PIN leaves the stored hash alone. The session needs no
        // update, because the owner's id stays the same under a new PIN.
        if (ok) newOwnerPin(QStringLiteral("New owner PIN"), QStringLiteral("Owner PIN changed"));
    });
}

// Asks for the name, then the PIN, then hashes it. The member first enters the settings in the
// final save, so leaving either prompt leaves nothing half made behind.
void StaffScreen::addStaff() {
    ZPromptTextOptions options;
    options.label = QStringLiteral("Name");
    options.hint = QStringLiteral("e.g. Rilo");
    options.capitalization = ZCapitalization::words;
    options.submitLabel = QStringLiteral("Next");
    whenResult(this, zPromptText(this, QStringLiteral("Add staff"), options), [this](const std::optional<QString>& answer) {
        // A cancelled prompt gives no value and a blank one may give spaces; both become an empty
        // string here and end the flow quietly.
        const QString name = answer.value_or(QString()).trimmed();
        if (name.isEmpty()) return;
        // Compared with the settings as they are after the answer, so a member who arrived while
        // the prompt was open counts too.
        if (const auto taken = nameTaken(m_container.read(settingsProvider).state(), name)) {
            ZFeedback::warn(this, *taken);
            return;
        }
        // A member whose PIN equalled the owner's could answer owner prompts with it, so that PIN
        // is refused. Returning nullopt accepts the PIN.
        const auto reject = [this](const QString& pin) -> std::optional<QString> {
            if (isOwnerPin(pin)) return staffPinRefusal();
            return std::nullopt;
        };
        whenResult(this, chooseNewPin(this, QStringLiteral("PIN for ") + name, reject),
                   [this, name](const std::optional<QString>& pin) {
                       if (!pin) return;
                       // The id is needed before hashing because it goes into the hash. The same
                       // id must be stored with the member, or sign-in, which checks with the
                       // stored id, would refuse the right PIN.
                       const QString id = StaffMember::newId(m_container.read(settingsProvider).state().staff);
                       whenResult(this, hashNewPin(id, *pin), [this, id, name](const QString& hash) {
                           save(
                               [member = StaffMember{id, name, hash}](AppSettings s) {
                                   s.staff.append(member);
                                   return s;
                               },
                               name + QStringLiteral(" can bill with their PIN now"));
                       });
                   });
    });
}

// Opens a sheet whose rows close it with a key, then starts the flow that belongs to that key. An
// id no longer in the settings opens nothing.
void StaffScreen::memberActions(const QString& id) {
    const std::optional<StaffMember> m = member(id);
    if (!m) return;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::xxs);
    // `key` is the value the sheet closes with and must match one of the comparisons at the end of
    // this method; a key without one would close the sheet and start nothing.
    const struct {
        const char* key;
        const char* title;
        ZIcon icon;
        bool danger;
    } actions[] = {{"pin", "Change PIN", ZIcon("password"), false},
                   {"rename", "Rename", ZIcon("edit"), false},
                   {"remove", "Remove", ZIcon("person_remove"), true}};
    for (const auto& a : actions) {
        auto* r = new ZListRow(QString::fromUtf8(a.title));
        r->setObjectName(QStringLiteral("member-") + QString::fromUtf8(a.key));
        r->setIcon(a.icon, a.danger ? ZTone::danger : ZTone::brand);
        r->setDanger(a.danger);
        r->setTappable(true);
        // Copied for the handler, because `a` refers into a local array that is gone by the time
        // of a click.
        const QString key = QString::fromUtf8(a.key);
        connect(r, &ZControl::clicked, r, [r, key] { ZFeedback::closeSheet(r, key); });
        column->addWidget(r);
    }
    whenResult(this, ZFeedback::sheet<QString>(this, content, m->name), [this, id](const std::optional<QString>& chosen) {
        // Looked up again because the member may have been renamed or removed while the sheet was
        // open. The flows below then start from the current entry, or not at all.
        const std::optional<StaffMember> now = member(id);
        if (!chosen || !now) return;
        if (*chosen == QLatin1String("pin"))
            changeMemberPin(*now);
        else if (*chosen == QLatin1String("rename"))
            renameMember(*now);
        else if (*chosen == QLatin1String("remove"))
            removeMember(*now);
    });
}

// The member's old PIN is not asked for, since this is how a forgotten one gets replaced. The
// member keeps their id, and the new hash is made with it, so sign-in goes on checking the same
// pair.
void StaffScreen::changeMemberPin(const StaffMember& m) {
    const auto reject = [this](const QString& pin) -> std::optional<QString> {
        if (isOwnerPin(pin)) return staffPinRefusal();
        return std::nullopt;
    };
    // The id and name are copied because m belongs to the caller and is gone before the callbacks
    // run.
    const QString id = m.id;
    const QString name = m.name;
    whenResult(this, chooseNewPin(this, QStringLiteral("New PIN for ") + name, reject),
               [this, id, name](const std::optional<QString>& pin) {
                   if (!pin) return;
                   whenResult(this, hashNewPin(id, *pin), [this, id, name](const QString& hash) {
                       save(
                           [id, hash](AppSettings s) {
                               // Finds the member in the settings being edited. If they were
                               // removed meanwhile, no entry matches and nobody is added back.
                               for (StaffMember& x : s.staff)
                                   if (x.id == id) x.pin = hash;
                               return s;
                           },
                           ZFormat::possessive(name) + QStringLiteral(" PIN changed"));
                   });
               });
}

void StaffScreen::renameMember(const StaffMember& m) {
    ZPromptTextOptions options;
    options.label = QStringLiteral("Name");
    options.initial = m.name;
    options.capitalization = ZCapitalization::words;
    options.submitLabel = QStringLiteral("Save");
    const QString id = m.id;
    const QString old = m.name;
    whenResult(this, zPromptText(this, QStringLiteral("Rename ") + m.name, options),
               [this, id, old](const std::optional<QString>& answer) {
                   const QString name = answer.value_or(QString()).trimmed();
                   // Only an exact match counts as unchanged, so correcting "rilo" to "Rilo" goes
                   // on. nameTaken() lets it pass because it is given the member's own id.
                   if (name.isEmpty() || name == old) return;
                   if (const auto taken = nameTaken(m_container.read(settingsProvider).state(), name, id)) {
                       ZFeedback::warn(this, *taken);
                       return;
                   }
                   save(
                       [id, name](AppSettings s) {
                           for (StaffMember& x : s.staff)
                               if (x.id == id) x.name = name;
                           return s;
                       },
                       {},
                       [this, id, name] {
                           // The session holds its own copy of the name. When the renamed person
                           // is the one billing, it must be replaced too, or the "Billing now"
                           // card would keep the old name.
                           StaffSession& session = m_container.read(staffSessionProvider);
                           if (session.state() && session.state()->id == id) session.set(BillingUser{id, name});
                       });
               });
}

// Takes out the whole entry with its hash, so no PIN is left to sign in with. Only the id is
// carried past the confirmation.
void StaffScreen::removeMember(const StaffMember& m) {
    ZConfirmOptions options;
    options.destructive = true;
    const QString id = m.id;
    whenResult(this,
               ZFeedback::confirm(this, QStringLiteral("Remove ") + m.name + QStringLiteral("?"),
                                  QStringLiteral("They can no longer bill. Their old bills keep their name."),
                                  QStringLiteral("Remove"), options),
               [this, id](bool confirmed) {
                   if (!confirmed) return;
                   save(
                       [id](AppSettings s) {
                           s.staff = swap(s.staff, id, std::nullopt);
                           return s;
                       },
                       {},
                       [this, id] {
                           // Runs after the save, so the member is already out of the settings
                           // when the switch starts. If somebody else is billing, they stay signed
                           // in.
                           const auto& user = m_container.read(staffSessionProvider).state();
                           if (user && user->id == id) m_container.read(ownerChecksProvider).switchUser(this);
                       });
               });
}

// The confirmation and the owner PIN both come before the wipe, and stopping at either leaves the
// settings as they are. Signing out waits for a successful save, so a failed one keeps both the
// logins and the person billing.
void StaffScreen::turnOff() {
    ZConfirmOptions options;
    options.destructive = true;
    whenResult(this,
               ZFeedback::confirm(this, QStringLiteral("Turn off staff logins?"),
                                  QStringLiteral("The app stops asking who is billing and nothing needs the owner PIN. "
                                                 "The staff list and all PINs are removed, on every device of the shop."),
                                  QStringLiteral("Turn off"), options),
               [this](bool confirmed) {
                   if (!confirmed) return;
                   // Even the signed-in owner types the PIN: an unattended counter must not
                   // wipe every PIN.
                   whenResult(this, ownerPinAlways(this, m_container, QStringLiteral("turn off staff logins")),
                              [this](bool ok) {
                                  if (!ok) return;
                                  save(
                                      [](AppSettings s) {
                                          // The hash and the list are cleared in one update, so
                                          // logins are not stored as off while member PINs remain.
                                          s.ownerPin.clear();
                                          s.staff.clear();
                                          return s;
                                      },
                                      QStringLiteral("Staff logins are off"),
                                      [this] { m_container.read(staffSessionProvider).signOut(); });
                              });
               });
}
