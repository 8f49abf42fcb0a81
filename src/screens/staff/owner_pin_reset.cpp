/*
 * Lets the owner set a new PIN after proving access to the shop's WhatsApp number. The run goes
 * through start, askCode, askNewPin, save and saved, each step started by the result of the one
 * before. The callbacks share one OwnerPinReset object, and its promise gives the caller true only
 * once the new PIN has been stored.
 */
#include "screens/staff/owner_pin_reset.h"

#include "data/models/app_settings.h"
#include "net/settings_service.h"
#include "net/shop_id.h"
#include "providers/core_providers.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "screens/common/pin_prompts.h"
#include "settings/settings_controller.h"
#include "staff/pin_guard.h"
#include "staff/pin_hash.h"
#include "staff/staff_access.h"
#include "staff/staff_providers.h"
#include "staff/staff_service.h"
#include "ui/feedback/z_feedback.h"
#include "utils/futures.h"
#include "utils/user_error.h"
#include "widgets/whatsapp_code_form.h"

#include <QPointer>

namespace {

// One run of the reset: the steps continue on the container's thread while it lives,
// and each checks that the screen that started it is still shown.
struct OwnerPinReset : std::enable_shared_from_this<OwnerPinReset> {
    // QPointer turns null when its object is destroyed, so a step that resumes late can test for
    // that instead of using a dangling pointer.
    QPointer<QWidget> screen;
    QPointer<ProviderContainer> shop;
    QPromise<bool> promise;

    // A screen that still exists but is hidden counts as gone, so a run whose page was left behind
    // opens no further sheet.
    bool shown() const { return screen && screen->isVisible() && shop; }
    // Settles the caller's future and so ends the run; a path that calls it returns right after.
    void finish(bool saved) {
        settle(promise, [saved] { return saved; });
    }

    void start() {
        // Without a Shop ID no code can be sent, and the owner cannot reach Shop details
        // past the lock: the way out is support, whose number is on this device.
        if (ShopId::get(shop->storage()).isEmpty()) {
            const QString phone = shop->read(settingsServiceProvider).supportContacts().phone;
            ZFeedback::error(screen, QStringLiteral("This shop has no Shop ID yet, so no code can be sent on WhatsApp. Call "
                                                    "zarvel support on ") +
                                         phone + QStringLiteral(": they will help you set a new owner PIN."));
            return finish(false);
        }
        StaffService& service = shop->read(staffServiceProvider);
        const QFuture<QString> request = ZFeedback::withBlocking<QString>(
            screen, QStringLiteral("Sending a code on WhatsApp…"), [&service] { return service.requestResetCode(); });
        // The captured shared pointer keeps the run alive between steps, as resetOwnerPin lets go
        // of its own on return.
        whenDone(shop.data(), request, [self = shared_from_this()](const QFuture<QString>& done) {
            QString sentTo;
            try {
                sentTo = QFuture<QString>(done).result();
            } catch (const UserError& e) {
                if (self->shown()) ZFeedback::error(self->screen, e.message());
                self->finish(false);
                return;
            }
            if (!self->shown()) return self->finish(false);
            self->askCode(sentTo);
        });
    }

    void askCode(const QString& sentTo) {
        StaffService& service = shop->read(staffServiceProvider);
        // The form gets one function that checks a code and one that sends another. The empty
        // continuation drops the number a resend returns, so the subtitle keeps the first one.
        auto* form = new WhatsAppCodeForm([&service](const QString& code) { return service.verifyResetCode(code); },
                                          [&service] { return thenHere(service.requestResetCode(), [](const QString&) {}); },
                                          shop->read(appTimersProvider));
        ZSheetOptions options;
        options.subtitle = QStringLiteral("Code sent on WhatsApp to the shop's number, ") + sentTo;
        options.scrollable = true;
        const auto sheet = ZFeedback::sheet<bool>(screen, form, QStringLiteral("Reset the owner PIN"), options);
        whenDone(shop.data(), sheet, [self = shared_from_this()](const QFuture<std::optional<bool>>& done) {
            // A dismissed sheet has no value and counts as false; only a confirmed code on a
            // screen still shown leads on to the new PIN.
            if (!done.result().value_or(false) || !self->shown()) return self->finish(false);
            self->askNewPin();
        });
    }

    void askNewPin() {
        // The code is spent: a dismissal from here on keeps the old owner PIN.
        whenDone(shop.data(), chooseNewPin(screen, QStringLiteral("New owner PIN")),
                 [self = shared_from_this()](const QFuture<std::optional<QString>>& done) {
                     const std::optional<QString> pin = done.result();
                     if (!pin || !self->shown()) return self->finish(false);
                     self->save(*pin);
                 });
    }

    // From here the screen is no longer a condition: once a PIN has been chosen it is hashed and
    // stored even if the page is left, and only the messages depend on shown().
    void save(const QString& pin) {
        whenDone(shop.data(), hashNewPin(QLatin1String(BillingUser::ownerId), pin),
                 [self = shared_from_this()](const QFuture<QString>& hashed) {
                     const QString hash = hashed.result();
                     SettingsController& settings = self->shop->read(settingsProvider);
                     // The change is applied to the settings passed in at the time of the write,
                     // so only ownerPin is replaced.
                     const QFuture<void> saved = settings.update([hash](const AppSettings& s) {
                         AppSettings next = s;
                         next.ownerPin = hash;
                         return next;
                     });
                     whenDone(self->shop.data(), saved, [self](const QFuture<void>& done) { self->saved(done); });
                 });
    }

    void saved(const QFuture<void>& done) {
        try {
            QFuture<void>(done).waitForFinished();
        } catch (const std::exception& e) {
            if (shown()) ZFeedback::error(screen, QStringLiteral("The new owner PIN was not saved. Try again."));
            qWarning("The new owner PIN was not saved: %s", e.what());
            return finish(false);
        }
        // The session is built from the settings just written, so this has to follow the
        // successful write. After a failure neither the session nor the guard is touched.
        shop->read(staffSessionProvider).set(ownerUser(shop->read(settingsProvider).state()));
        shop->read(pinGuardProvider).reset();
        if (shown()) ZFeedback::success(screen, QStringLiteral("Owner PIN changed"));
        finish(true);
    }
};

}  // namespace

// Hashes away from the calling thread. Both texts are captured by value, because the references
// may be gone by the time the work runs.
QFuture<QString> hashNewPin(const QString& who, const QString& pin) {
    return inBackground([who, pin] { return PinHash::of(who, pin); });
}

// The future is taken before the first step, since start can finish at once when there is no Shop
// ID. If the screen is not visible, the caller gets a future already settled with false.
QFuture<bool> resetOwnerPin(QWidget* context, ProviderContainer& container) {
    auto flow = std::make_shared<OwnerPinReset>();
    flow->screen = context;
    flow->shop = &container;
    flow->promise.start();
    QFuture<bool> result = flow->promise.future();
    if (!flow->shown()) {
        flow->finish(false);
        return result;
    }
    flow->start();
    return result;
}
