/*
 * Runs the PIN sheets: one checks an entry against a stored PIN, the other has a new PIN typed
 * twice. In checkPin an entry passes the wrong-PIN guard, is verified on a pool thread, and then
 * either closes the sheet with true or gives the pad a message to show. The owner prompts decide
 * from the staff conditions whether to ask at all, then go through checkPin. NewPinSheet holds the
 * first entry until the second matches it.
 */
#include "screens/common/pin_prompts.h"

#include "data/models/app_settings.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "settings/settings_controller.h"
#include "staff/pin_guard.h"
#include "staff/pin_hash.h"
#include "staff/staff_access.h"
#include "staff/staff_providers.h"
#include "theme/z_spacing.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "utils/futures.h"
#include "widgets/pin_pad.h"

#include <QPointer>
#include <QVBoxLayout>

namespace {

QFuture<bool> askOwnerPin(QWidget* context, ProviderContainer& container, const QString& reason) {
    const QString stored = container.read(settingsProvider).state().ownerPin;
    // The stored value is captured by copy, so the pool thread never touches the settings; a PIN
    // changed while the prompt is open does not affect it.
    return checkPin(
        context, container,
        [stored](const QString& pin) { return PinHash::matches(stored, QLatin1String(BillingUser::ownerId), pin); },
        QStringLiteral("Owner PIN"), {QStringLiteral("Needed to ") + reason, {}});
}

}  // namespace

QFuture<bool> checkPin(QWidget* context, ProviderContainer& container, std::function<bool(const QString&)> verify,
                       const QString& title, const CheckPinOptions& options) {
    // The pad needs `complete` in its constructor, before there is a pad to point to, so the
    // callback shares a slot that is filled right after. The QPointer inside turns null when the
    // pad is destroyed.
    auto padSlot = std::make_shared<QPointer<PinPad>>();
    QPointer<ProviderContainer> shop(&container);
    auto complete = [padSlot, shop, verify](const QString& pin) -> QFuture<std::optional<QString>> {
        // The container can go while the sheet is still open; the entry then ends without a
        // message.
        if (!shop) return readyFuture(std::optional<QString>());
        // Asked before verifying, so an entry made during the wait is neither checked nor counted.
        if (auto wait = shop->read(pinGuardProvider).waitMessage()) return readyFuture(wait);
        // The guard counts on the container, so a prompt closed during the check still counts.
        // The check runs on a pool thread.
        return thenOn(shop.data(), inBackground([verify, pin] { return verify(pin); }),
                      [padSlot, shop](bool ok) -> std::optional<QString> {
                          PinGuard& guard = shop->read(pinGuardProvider);
                          if (ok) {
                              guard.reset();
                              // The pad may have been closed while the check ran; the count is
                              // cleared all the same.
                              if (*padSlot) ZFeedback::closeSheet(padSlot->data(), true);
                              return std::nullopt;
                          }
                          // Count first, then ask for the wait: the wrong entry that starts the
                          // lock shows the wait message instead of "Wrong PIN".
                          guard.failed();
                          if (auto wait = guard.waitMessage()) return wait;
                          return QStringLiteral("Wrong PIN — try again");
                      });
    };
    // An empty footer function would throw if called, so it is tested first.
    auto* pad = new PinPad(complete, options.footer ? options.footer() : nullptr);
    *padSlot = pad;
    ZSheetOptions sheet;
    sheet.subtitle = options.subtitle;
    // A dismissed sheet yields no value, which counts as a refusal.
    return thenHere(ZFeedback::sheet<bool>(context, pad, title, sheet),
                    [](const std::optional<bool>& closed) { return closed.value_or(false); });
}

QFuture<bool> ownerOk(QWidget* context, ProviderContainer& container, const QString& reason) {
    if (!staffConditions(container).view) return readyFuture(true);
    return askOwnerPin(context, container, reason);
}

QFuture<bool> ownerPinAlways(QWidget* context, ProviderContainer& container, const QString& reason) {
    // Goes by `lock` alone, so the PIN is asked for even where `view` would let ownerOk pass at
    // once.
    if (!staffConditions(container).lock) return readyFuture(true);
    return askOwnerPin(context, container, reason);
}

// ---- New PIN

NewPinSheet::NewPinSheet(std::function<std::optional<QString>(const QString&)> reject, QWidget* parent)
    : QWidget(parent), m_reject(std::move(reject)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::xxs);
    m_heading = new ZText({}, ZTextKind::bodyStrong, this);
    m_heading->setAlignment(Qt::AlignHCenter);
    m_noteText = new ZText({}, ZTextKind::small, this);
    m_noteText->setAlignment(Qt::AlignHCenter);
    // The pad expects a future; take() answers at once, so its answer is wrapped as a finished
    // one.
    m_pad = new PinPad([this](const QString& pin) { return readyFuture(take(pin)); }, nullptr, this);
    column->addWidget(m_heading);
    column->addWidget(m_noteText);
    column->addSpacing(ZSpace::l);
    column->addWidget(m_pad);
    setFocusProxy(m_pad);
    showStep();
}

QString NewPinSheet::heading() const { return m_heading->text(); }
QString NewPinSheet::note() const { return m_noteText->text(); }

// An unset m_first means the first step, a set one the repeat. Typing 4821 and 4821 closes the
// sheet with 4821; 4821 and then 4812 drops both and starts over with the mismatch note. A
// returned text is the pad's error; none means the entry was taken.
std::optional<QString> NewPinSheet::take(const QString& pin) {
    if (!m_first) {
        // Refusals return before m_first is set, so the sheet stays on the first step. The repeat
        // needs no such check, as it must equal an entry that passed.
        if (PinHash::tooEasy(pin)) return QStringLiteral("Too easy to guess — choose another");
        if (m_reject)
            if (auto refusal = m_reject(pin)) return refusal;
        m_first = pin;
        m_note.reset();
    } else if (pin == *m_first) {
        ZFeedback::closeSheet(this, pin);
        return std::nullopt;
    } else {
        // Forgetting the first entry sends the next one through the refusal checks again.
        m_first.reset();
        m_note = QStringLiteral("The two PINs did not match — choose again");
    }
    showStep();
    return std::nullopt;
}

void NewPinSheet::showStep() {
    const bool second = m_first.has_value();
    m_heading->setText(second ? QStringLiteral("Type the same PIN again") : QStringLiteral("Choose a 4-digit PIN"));
    // A mismatch note takes the place of the usual hint until a new first PIN is accepted.
    if (m_note) {
        m_noteText->setText(*m_note);
        m_noteText->setColor(&ZColors::danger);
    } else {
        m_noteText->setText(second ? QStringLiteral("To be sure it is right.")
                                   : QStringLiteral("Easy for you to remember, hard for others to guess."));
        m_noteText->setColor(&ZColors::textMuted);
    }
}

QFuture<std::optional<QString>> chooseNewPin(QWidget* context, const QString& title,
                                             std::function<std::optional<QString>(const QString&)> reject) {
    return ZFeedback::sheet<QString>(context, new NewPinSheet(std::move(reject)), title);
}
