#include "screens/sync/join_cloud.h"

#include "cloud/cloud_service.h"
#include "net/shop_id.h"
#include "providers/core_providers.h"
#include "providers/provider_container.h"
#include "ui/feedback/z_failure.h"
#include "providers/settings_providers.h"
#include "settings/settings_controller.h"
#include "ui/feedback/z_feedback.h"
#include "ui/feedback/z_prompt.h"
#include "utils/co_future.h"
#include "utils/futures.h"
#include "utils/user_error.h"
#include "widgets/whatsapp_code_form.h"

#include <QPointer>
#include <QWidget>

namespace {

bool shown(const QPointer<QWidget>& screen) { return screen && screen->isVisible(); }

// A computer joining a shop knows only the shop's Shop ID: asked for here and stored, the
// rest of the shop's details come with its data. False when it was not given.
CoFuture<bool> askShopId(ProviderContainer& container, QPointer<QWidget> screen) {
    ZPromptField field;
    field.key = QStringLiteral("shopId");
    field.label = QStringLiteral("Shop ID");
    field.hint = QStringLiteral("e.g. shop-42");
    field.icon = ZIcon("badge");
    field.required = true;
    ZPromptOptions options;
    options.subtitle = QStringLiteral("The ID zarvel gave your shop. A computer of the shop shows it in Shop details; "
                                      "if you have none, ask in More → Help & contact.");
    options.submitLabel = QStringLiteral("Next");
    options.submitIcon = ZIcon("arrow_forward");
    options.validate = [](const ZPromptValues& values) -> std::optional<QString> {
        if (!ShopId::isValid(values.value(QStringLiteral("shopId")))) return ShopId::invalidMessage();
        return std::nullopt;
    };
    const QFuture<std::optional<ZPromptValues>> asked =
        zPrompt(screen, {field}, QStringLiteral("Which shop is this computer joining?"), options);
    // A prompt that fails or closes with the page reads as no answer.
    const QFuture<std::optional<ZPromptValues>> answered =
        thenHere(asked, [](const QFuture<std::optional<ZPromptValues>>& done) { return valueOf(done).value_or(std::nullopt); });
    const std::optional<ZPromptValues> values = co_await answered;
    if (!values || !shown(screen)) co_return false;
    const QFuture<void> stored =
        ShopId::set(container.read(settingsProvider), container.storage(), values->value(QStringLiteral("shopId")));
    const QFuture<void> storedEnded = thenHere(stored, [](const QFuture<void>&) {});
    co_await storedEnded;
    co_return !ZFailure::failed(shown(screen) ? screen.data() : nullptr, stored, {});
}

// Runs on the container: each step goes on only while it lives, and shows nothing once
// the screen has gone.
CoFuture<bool> signIn(ProviderContainer& container, QPointer<QWidget> screen) {
    CloudService& cloud = container.read(cloudServiceProvider);
    if (!shown(screen)) co_return false;
    if (ShopId::get(container.storage()).isEmpty()) {
        const QFuture<bool> given = askShopId(container, screen);
        const bool ok = co_await given;
        if (!ok || !shown(screen)) co_return false;
    }
    const QFuture<QString> asked = ZFeedback::withBlocking<QString>(
        screen, QStringLiteral("Sending a code on WhatsApp…"), [&cloud] { return cloud.requestCode(); });
    const QFuture<void> askedEnded = thenHere(asked, [](const QFuture<QString>&) {});
    co_await askedEnded;
    // A refusal or no network is the service's sentence; anything else shows its own.
    if (ZFailure::failed(shown(screen) ? screen.data() : nullptr, asked, {}) || !shown(screen)) co_return false;
    const QString sentTo = asked.result();

    auto* form = new WhatsAppCodeForm([&cloud](const QString& code) { return cloud.verify(code); },
                                      [&cloud] { return thenHere(cloud.requestCode(), [](const QString&) {}); },
                                      container.read(appTimersProvider));
    ZSheetOptions options;
    options.subtitle = sentTo.trimmed().isEmpty()
                           ? QStringLiteral("Sent on WhatsApp to the shop's number.")
                           : QStringLiteral("Sent on WhatsApp to the shop's number, ") + sentTo.trimmed();
    options.scrollable = true;
    const QFuture<std::optional<bool>> sheet =
        ZFeedback::sheet<bool>(screen, form, QStringLiteral("Enter the code"), options);
    bool verified = false;
    try {
        const std::optional<bool> answer = co_await sheet;
        verified = answer.value_or(false);
    } catch (...) {  // awaited as it closes, with no turn between: a sheet closed with the page reads as not joined
        co_return false;
    }
    if (verified && shown(screen)) ZFeedback::success(screen, QStringLiteral("This computer is on zarvel Cloud"));
    co_return verified;
}

}  // namespace

QFuture<bool> joinCloud(QWidget* context, ProviderContainer& container) {
    return signIn(container, QPointer<QWidget>(context));
}
