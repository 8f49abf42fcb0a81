/*
 * Checks that the shop's name and mobile number are filled in and leads to the page where they are
 * entered. missing() makes the test and missingText words its answer; banner shows that text as a
 * standing warning, while ready turns it into a question that stops an action. readyToPublish puts
 * an owner check behind ready. Both the banner and the question open the page through
 * openShopDetails, which runs its own owner check first.
 */
#include "screens/common/shop_details.h"

#include "data/models/app_settings.h"
#include "providers/settings_providers.h"
#include "screens/common/owner_checks.h"
#include "screens/common/route_names.h"
#include "screens/common/screen_routes.h"
#include "settings/settings_controller.h"
#include "ui/components/z_small.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_navigator.h"
#include "utils/futures.h"

#include <QPointer>

namespace ShopDetails {

namespace {

// Shared by the banner's action and the question's button, so the two read alike.
const QString kOpen = QStringLiteral("Open Shop details");

}  // namespace

QStringList missing(const BusinessProfile& profile) {
    QStringList out;
    // Trimmed first, so a field holding nothing but blanks counts as missing.
    if (profile.businessName.trimmed().isEmpty()) out << QStringLiteral("name");
    if (profile.mobile.trimmed().isEmpty()) out << QStringLiteral("phone number");
    return out;
}

QString line(const BusinessProfile& profile) {
    QStringList parts;
    for (const QString& part : {profile.businessName.trimmed(), profile.mobile.trimmed()})
        if (!part.isEmpty()) parts << part;
    return parts.join(QStringLiteral(" · "));
}

QString missingText(const BusinessProfile& profile, const QString& where) {
    const QStringList gaps = missing(profile);
    // banner and ready take the empty text as the sign that nothing is missing.
    if (gaps.isEmpty()) return {};
    // With only the mobile blank and `where` as "on the QR menu" this gives "Your shop's phone
    // number is missing. Customers see it on the QR menu."; two gaps switch to "are" and "them".
    return QStringLiteral("Your shop's ") + gaps.join(QStringLiteral(" and ")) +
           (gaps.size() == 1 ? QStringLiteral(" is missing. Customers see it ") : QStringLiteral(" are missing. Customers see them ")) +
           where + u'.';
}

void openShopDetails(QWidget* page, ProviderContainer& container) {
    // The page may close while the owner check is still open; the guarded pointer is then null and
    // the callback stops.
    QPointer<QWidget> from(page);
    // A plain pointer without a guard: the container has to outlive the pending check.
    ProviderContainer* shop = &container;
    whenResult(page, container.read(ownerChecksProvider).ownerOk(page, QStringLiteral("change shop details")),
               [from, shop](bool ok) {
                   if (!ok || !from) return;
                   // Without a navigator around the page, nothing is opened.
                   if (ZNavigator* nav = ZNavigator::of(from))
                       nav->push(shop->read(screenRoutesProvider)
                                     .page(*shop, Route::businessProfileScreen, QStringLiteral("Shop details")));
               });
}

ZBanner* banner(QWidget* page, ProviderContainer& container, const QString& where) {
    const QString text = missingText(container.read(settingsProvider).state().profile, where);
    if (text.isEmpty()) return nullptr;
    auto* b = new ZBanner(text, ZTone::warning, QStringLiteral("Add your shop's details"));
    b->setObjectName(QStringLiteral("shopDetailsMissing"));
    b->setAction(kOpen);
    // `page` is the connection's context object, so the connection ends with it and the captured
    // pointer is not used afterwards.
    QObject::connect(b, &ZBanner::actionTriggered, page, [page, &container] { openShopDetails(page, container); });
    return b;
}

QFuture<bool> ready(QWidget* page, ProviderContainer& container, const QString& where) {
    const BusinessProfile profile = container.read(settingsProvider).state().profile;
    const QString text = missingText(profile, where);
    if (text.isEmpty()) return readyFuture(true);
    ZConfirmOptions options;
    options.icon = ZIcon("storefront");
    const QString title = QStringLiteral("Add your shop's ") + missing(profile).join(QStringLiteral(" and ")) + QStringLiteral(" first");
    const QString add = missing(profile).size() == 1 ? QStringLiteral(" Add it in Shop details, then try again.")
                                                     : QStringLiteral(" Add them in Shop details, then try again.");
    QFuture<bool> asked = ZFeedback::confirm(page, title, text + add, kOpen, options);
    // Opening the page does not mean that the details were filled in, so the answer is false even
    // then. The caller starts again, and the profile is read afresh on that attempt.
    return thenOn(page, asked, [page, &container](bool open) {
        if (open) openShopDetails(page, container);
        return false;
    });
}

QFuture<bool> readyToPublish(QWidget* page, ProviderContainer& container, const QString& where,
                             const QString& ownerAction) {
    QPointer<QWidget> self(page);
    // The owner check comes second, so nobody is asked for it while details are still missing.
    return chainOn(page, ready(page, container, where), [self, &container, ownerAction](bool complete) {
        if (!complete || !self) return readyFuture(false);
        return container.read(ownerChecksProvider).ownerOk(self, ownerAction);
    });
}

}  // namespace ShopDetails
