#include "screens/sync/join_cloud.h"

#include "cloud/cloud_service.h"
#include "providers/core_providers.h"
#include "providers/provider_container.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "utils/co_future.h"
#include "utils/futures.h"
#include "utils/user_error.h"
#include "widgets/whatsapp_code_form.h"

#include <QPointer>
#include <QWidget>

namespace {

bool shown(const QPointer<QWidget>& screen) { return screen && screen->isVisible(); }

// Runs on the container: each step goes on only while it lives, and shows nothing once
// the screen has gone.
CoFuture<bool> signIn(ProviderContainer& container, QPointer<QWidget> screen) {
    CloudService& cloud = container.read(cloudServiceProvider);
    if (!shown(screen)) co_return false;
    QString sentTo;
    try {
        const QFuture<QString> asked = ZFeedback::withBlocking<QString>(
            screen, QStringLiteral("Sending a code on WhatsApp…"), [&cloud] { return cloud.requestCode(); });
        sentTo = co_await asked;
    } catch (const CoCancelled&) {
        co_return false;
    } catch (...) {
        // A refusal or no network is the service's sentence; anything else shows its own.
        if (shown(screen)) ZFailure::showCurrent(screen, {});
        co_return false;
    }
    if (!shown(screen)) co_return false;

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
    } catch (...) {
        // A sheet closed with the page reads as not joined.
        co_return false;
    }
    if (verified && shown(screen)) ZFeedback::success(screen, QStringLiteral("This computer is on zarvel Cloud"));
    co_return verified;
}

}  // namespace

QFuture<bool> joinCloud(QWidget* context, ProviderContainer& container) {
    return signIn(container, QPointer<QWidget>(context));
}
