/*
 * Lists the owner and the staff as rows and signs in the person whose PIN is typed. A click passes
 * the row's user and stored hash to signInAs, which opens the PIN sheet and, on a match, writes
 * that user to the staff session; the screen does not navigate anywhere itself. The rows are built
 * again when the settings change, so the hash a row carries follows the stored one.
 */
#include "screens/staff/who_is_billing_screen.h"

#include "data/models/app_settings.h"
#include "providers/core_providers.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "screens/common/pin_prompts.h"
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
#include "ui/feedback/z_feedback.h"
#include "utils/futures.h"
#include "utils/z_format.h"

#include <QPointer>
#include <QHBoxLayout>
#include <QVBoxLayout>

// Closing the sheet leads one of three ways: a right PIN sets the session, the forgot button leads
// to the reset, and anything else leaves the session as it was. The returned future also waits for
// the reset when there is one.
QFuture<void> signInAs(QWidget* context, ProviderContainer& container, const BillingUser& user,
                       const QString& storedHash) {
    // Shared because the button's handler and the continuation both run after this function has
    // returned. A cancelled sheet and the forgot button both end with false, and this flag tells
    // them apart.
    auto forgotten = std::make_shared<bool>(false);
    CheckPinOptions options;
    QString title;
    if (user.isOwner()) {
        title = QStringLiteral("Owner PIN");
        options.footer = [forgotten] {
            auto* forgot = new ZButton(QStringLiteral("Forgot the owner PIN?"), ZButtonVariant::ghost, ZButtonSize::sm);
            forgot->setObjectName(QStringLiteral("pin-forgot"));
            QObject::connect(forgot, &ZControl::clicked, forgot, [forgot, forgotten] {
                *forgotten = true;
                ZFeedback::closeSheet(forgot, false);
            });
            return forgot;
        };
    } else {
        title = ZFormat::possessive(user.name) + QStringLiteral(" PIN");
        options.subtitle = QStringLiteral("Forgot it? The owner can set a new one in More → Staff & PINs.");
    }
    const QString who = user.id;
    // The screen or the container may be destroyed while the sheet is open; these pointers then
    // read null instead of dangling.
    QPointer<QWidget> screen(context);
    QPointer<ProviderContainer> shop(&container);
    QFuture<bool> checked = checkPin(
        context, container, [storedHash, who](const QString& pin) { return PinHash::matches(storedHash, who, pin); },
        title, options);
    return chainOn(&container, checked, [screen, shop, user, forgotten](bool ok) -> QFuture<void> {
        if (!shop) return readyFuture();
        if (ok) {
            shop->read(staffSessionProvider).set(user);
            return readyFuture();
        }
        // The reset opens its own sheets, so it needs a screen that still exists and is showing.
        // Its result is dropped, because a finished reset has already signed the owner in.
        if (*forgotten && screen && screen->isVisible())
            return thenOn(shop.data(), resetOwnerPin(screen, *shop), [](bool) {});
        return readyFuture();
    });
}

WhoIsBillingScreen::WhoIsBillingScreen(ProviderContainer& container, QWidget* parent)
    : ZPage(Deferred{}, parent), m_container(container) {
    // One narrow column, centred at any width.
    auto* body = new QWidget();
    auto* centre = new QHBoxLayout(body);
    centre->setContentsMargins(ZSpace::noMargins);
    auto* inner = new QWidget(body);
    inner->setMaximumWidth(maxColumn);
    // The side stretches are 0 against the column's 1, so the column grows first, up to maxColumn,
    // and the sides share the rest: a body 800 wide leaves 160 on each side.
    centre->addStretch(0);
    centre->addWidget(inner, 1);
    centre->addStretch(0);
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::none);

    m_shopAvatar = new ZAvatar({}, 64, inner);
    column->addWidget(m_shopAvatar, 0, Qt::AlignHCenter);
    column->addSpacing(ZSpace::m);
    m_shopName = new ZText({}, ZTextKind::bodyStrong, inner);
    m_shopName->setWeight(600);
    m_shopName->setMaxLines(2);
    m_shopName->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_shopName);
    column->addSpacing(ZSpace::xl);
    auto* heading = new ZText(QStringLiteral("Who is billing?"), ZTextKind::h1, inner);
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading);
    column->addSpacing(ZSpace::xs);
    auto* hint = new ZText(QStringLiteral("Click your name and type your PIN"), ZTextKind::small, inner);
    hint->setColor(&ZColors::textMuted);
    hint->setAlignment(Qt::AlignHCenter);
    column->addWidget(hint);
    column->addSpacing(ZSpace::xxl);
    m_card = new ZCard(ZCardTone::plain, 6, inner);
    column->addWidget(m_card);
    column->addStretch(1);

    ZPageSpec spec;
    spec.scrollable = true;
    spec.padding = QMargins(int(ZPage::sideSpace), ZSpace::xxl, int(ZPage::sideSpace), ZSpace::xxl);
    build(body, spec);

    connect(&container.read(settingsProvider), &SettingsController::changed, this, &WhoIsBillingScreen::rebuild);
    rebuild();
}

// Finds whatever rows hang under the card, in the order they were added, which is why rebuild()
// must detach the old ones at once.
QList<ZListRow*> WhoIsBillingScreen::rows() const { return m_card->findChildren<ZListRow*>(); }

void WhoIsBillingScreen::rebuild() {
    const AppSettings& s = m_container.read(settingsProvider).state();
    const QString shop = s.profile.businessName.trimmed();
    m_shopAvatar->setName(shop);
    // A shop without a name gets the storefront icon here and "Your shop" as its text.
    m_shopAvatar->setIcon(shop.isEmpty() ? ZIcon("storefront") : ZIcon());
    m_shopName->setText(shop.isEmpty() ? QStringLiteral("Your shop") : shop);

    QVBoxLayout* list = m_card->body();
    while (QLayoutItem* item = list->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // deleteLater() waits for the event loop, so without the detaching rows() would still
            // find the old rows. Deferring the deletion keeps a row alive while its own click is
            // being handled.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt() gives up ownership of the layout item, and deleting the item does not delete
        // its widget, so each is freed separately.
        delete item;
    }
    const auto addRow = [this, list](const BillingUser& user, const QString& subtitle, const QString& hash,
                                     const QString& name) {
        // Only a row with something above it gets a divider: the owner and two members make three
        // rows and two dividers.
        if (list->count() > 0) list->addWidget(new ZDivider(0, 12));
        auto* row = new ZListRow(user.name, subtitle);
        row->setObjectName(name);
        row->setLeading(new ZAvatar(user.name, 40));
        row->setTappable(true);
        row->setChevron(true);
        // The user and hash are copied into the handler, as the arguments do not outlive this
        // call.
        connect(row, &ZControl::clicked, this, [this, user, hash] { signInAs(this, m_container, user, hash); });
        list->addWidget(row);
    };
    addRow(ownerUser(s), QStringLiteral("Owner"), s.ownerPin, QStringLiteral("who-owner"));
    for (const StaffMember& m : s.staff)
        addRow(BillingUser{m.id, m.name}, QStringLiteral("Staff"), m.pin, QStringLiteral("who-") + m.id);
}
