/*
 * Builds the page shown for a required update, filled from the update result, with buttons for the
 * download link, a new check and help. The message falls back to a default, while the version and
 * the notes are left out when absent. Checking again is the way past the gate: it runs the
 * heartbeat and puts the main screen at the root unless the answer still demands an update. The
 * support contact comes separately through a watch and waits in m_whatsapp for the help button.
 */
#include "screens/shell/update_gate_screen.h"

#include "net/external_links.h"
#include "net/settings_service.h"
#include "net/whatsapp_service.h"
#include "providers/settings_providers.h"
#include "providers/shell_providers.h"
#include "screens/common/screen_routes.h"
#include "screens/common/share_providers.h"
#include "screens/shell/main_screen.h"
#include "screens/shell/safe_actions.h"
#include "screens/shell/shell_platform.h"
#include "theme/z_spacing.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_decor.h"
#include "ui/components/z_list.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_layout.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

constexpr double kGateColumn = 520;

}  // namespace

UpdateGateScreen::UpdateGateScreen(ProviderContainer& container, UpdateCheckResult update, QWidget* parent)
    : ZPage(Deferred{}, parent), m_container(container), m_update(std::move(update)) {
    // The update argument has been moved from by now, so everything below must read m_update
    // instead. The base starts as Deferred because its content is put together here first and
    // handed over in build().
    setObjectName(QStringLiteral("updateGate"));
    // One column, centred, at most 520 px wide.
    auto* body = new QWidget;
    auto* centre = new QHBoxLayout(body);
    centre->setContentsMargins(ZSpace::noMargins);
    auto* inner = new QWidget;
    inner->setMaximumWidth(int(kGateColumn));
    centre->addStretch(1);
    // The stretch of 100 against 1 on each side gives the column nearly all of a narrow page: of
    // 408 px it gets 400. Once it reaches its 520 px limit the sides take the rest, so 1000 px
    // leaves 240 on each side.
    centre->addWidget(inner, 100);
    centre->addStretch(1);
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(ZSpace::none, ZSpace::x6l, ZSpace::none, ZSpace::none);
    column->setSpacing(ZSpace::none);

    auto* tile = new ZIconTile(ZIcon("new_releases"), ZTone::brand, 88);
    column->addWidget(tile, 0, Qt::AlignHCenter);
    column->addSpacing(ZSpace::xxl);

    auto* heading = new ZText(QStringLiteral("Update required"), ZTextKind::h1);
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading);
    column->addSpacing(ZSpace::sm);

    // An absent message and one of only spaces both end up empty here, and so both get the default
    // text.
    const QString message = m_update.message.value_or(QString()).trimmed();
    auto* text = new ZText(message.isEmpty() ? defaultMessage() : message, ZTextKind::bodyMuted);
    text->setObjectName(QStringLiteral("gateMessage"));
    text->setAlignment(Qt::AlignHCenter);
    column->addWidget(text);

    if (m_update.latestVersion) {
        column->addSpacing(ZSpace::l);
        auto* pill = new ZPill(QStringLiteral("Latest version ") + *m_update.latestVersion, ZTone::brand);
        pill->setObjectName(QStringLiteral("gateVersion"));
        column->addWidget(pill, 0, Qt::AlignHCenter);
    }
    if (!m_update.releaseNotes.value_or(QString()).isEmpty()) {
        column->addSpacing(ZSpace::xl);
        auto* card = new ZCard(ZCardTone::muted);
        card->setObjectName(QStringLiteral("gateNotes"));
        card->add(new ZText(QStringLiteral("What's new"), ZTextKind::label));
        card->body()->addSpacing(ZSpace::xs);
        card->add(new ZText(*m_update.releaseNotes, ZTextKind::small));
        column->addWidget(card);
    }

    // Every button spans the column; its action never lets an exception out.
    const auto button = [&](const QString& label, ZButtonVariant variant, ZButtonSize size, ZIcon icon,
                            void (UpdateGateScreen::*action)()) {
        auto* b = new ZButton(label, variant, size);
        b->setIcon(icon);
        b->setExpand(true);
        // The inner lambdas copy this and the member pointer because they outlive the constructor;
        // the outer helper may capture by reference since it is used only inside it.
        connect(b, &ZButton::clicked, this, [this, action] { SafeActions::run(this, [this, action] { (this->*action)(); }); });
        column->addWidget(b);
        return b;
    };
    column->addSpacing(ZSpace::xxxl);
    m_updateNow = button(QStringLiteral("Update now"), ZButtonVariant::primary, ZButtonSize::lg, ZIcon("download"),
                         &UpdateGateScreen::openStore);
    column->addSpacing(ZSpace::sm);
    m_check = button(QStringLiteral("Updated? Check again"), ZButtonVariant::tonal, ZButtonSize::lg, ZIcon("refresh"),
                     &UpdateGateScreen::checkAgain);
    column->addSpacing(ZSpace::sm);
    m_help = button(QStringLiteral("Need help? WhatsApp us"), ZButtonVariant::ghost, ZButtonSize::md, ZIcon("chat"),
                    &UpdateGateScreen::askForHelp);
    column->addStretch(1);

    ZPageSpec spec;
    spec.back = false;
    spec.scrollable = true;
    build(body, spec);
    new ZGlowWash(this, 360, 0.16, &ZColors::brand);

    // The contacts can arrive after the page is shown, and can change. A state without a value
    // leaves the number already held as it is.
    m_support = container.watch(this, supportContactsProvider, [this](const AsyncValue<SupportContacts>& contacts) {
        if (const SupportContacts* c = contacts.latest()) m_whatsapp = c->whatsapp;
    });
}

QString UpdateGateScreen::defaultMessage() {
    return QStringLiteral("This version of zarvel is no longer supported. Install the update to keep billing.");
}

// Nothing is behind the gate, and the app closes only with its window (never by Escape).
void UpdateGateScreen::rootBack() {}

void UpdateGateScreen::openStore() {
    // An absent link and a blank one are treated alike: both become empty and are not opened.
    const QString link = m_update.downloadUrl.value_or(QString()).trimmed();
    if (link.isEmpty()) return;
    if (ExternalLinks::openWeb(m_container.read(urlOpenerProvider), link) == ExternalLinks::Opened::failed)
        ZFeedback::error(this, QStringLiteral("Could not open the store link"));
}

void UpdateGateScreen::checkAgain() {
    // Clicks during a running check are dropped, so two checks never overlap. The callback clears
    // the flag and the loading state before any of its returns, which makes the button usable
    // again whatever the answer was.
    if (m_checking) return;
    m_checking = true;
    m_check->setLoading(true);
    whenDone(this, m_container.read(heartbeatServiceProvider).run(true),
             [this](const QFuture<std::optional<HeartbeatResult>>& done) {
                 m_checking = false;
                 m_check->setLoading(false);
                 std::optional<HeartbeatResult> result;
                 // A cancelled or failed run has no result to take, and result() would rethrow a
                 // failure inside this callback. Such a run leaves the optional empty, just like a
                 // run that finished without an answer, and both get the same warning below.
                 if (!done.isCanceled() && done.resultCount() > 0) result = done.result();
                 if (!result) {
                     ZFeedback::warn(this, QStringLiteral("Could not reach the server. Check your internet and try again."));
                     return;
                 }
                 // Done before the outcome is judged, so the contacts are refreshed even when the
                 // gate stays.
                 m_container.invalidate(supportContactsProvider);
                 const UpdateCheckResult& update = result->update;
                 // Both conditions are needed to keep the gate closed: a mandatory update for
                 // which canAct() is false lets the user through to the main screen.
                 if (update.status == UpdateStatus::mandatory && update.canAct()) {
                     // Without a version number the sentence that names one would have a gap, so
                     // an empty value selects the general wording.
                     const QString version = update.latestVersion.value_or(QString());
                     ZFeedback::warn(this, version.isEmpty()
                                               ? QStringLiteral("Still on an old build. Please update.")
                                               : QStringLiteral("Still on version older than %1. Please update.").arg(version));
                     return;
                 }
                 ZNavigator* nav = ZNavigator::of(this);
                 if (!nav) return;
                 // The pages above the root are closed one by one until pop() returns false; only
                 // then is the root itself replaced.
                 while (nav->pop()) {
                 }
                 nav->setRoot(new MainScreen(m_container, 0));
             });
}

void UpdateGateScreen::askForHelp() {
    // The SafeActions::run() around each click catches only what is thrown before this method
    // returns. A failure that comes later sits in the future, and report() is what shows it. The
    // number used is the one held at the moment of the click.
    SafeActions::report(this, m_container.read(whatsAppServiceProvider)
                                  .openSupport(m_whatsapp, QStringLiteral("Hello, zarvel is asking me to update and I need help.")));
}
