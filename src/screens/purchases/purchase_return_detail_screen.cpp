/*
 * Shows one purchase return and lets it be cancelled. The constructor subscribes to the return;
 * once it arrives, a second subscription follows the purchase it came from, and each answer with
 * data redraws the page. buildPage() reads only the fields those subscriptions fill, so it can run
 * at any moment, including before the first answer. cancelReturn() goes through the owner check,
 * then a confirmation, then the service, and does not change the shown record itself.
 */
#include "screens/purchases/purchase_return_detail_screen.h"

#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "purchases/purchase_providers.h"
#include "purchases/purchase_service.h"
#include "screens/common/owner_checks.h"
#include "screens/purchases/purchase_editor_state.h"
#include "screens/purchases/purchase_return_state.h"
#include "screens/purchases/purchase_routes.h"
#include "theme/z_spacing.h"
#include "ui/components/z_avatar.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_stat.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_page.h"
#include "utils/futures.h"
#include "utils/z_format.h"

#include <QVBoxLayout>

PurchaseReturnDetailScreen::PurchaseReturnDetailScreen(ProviderContainer& container, qint64 returnId, QWidget* parent)
    : RecordPage(container, parent), m_id(returnId) {
    setObjectName(QStringLiteral("purchaseReturnDetail"));
    // The subscription stays in m_sub for as long as the page follows the return, so the callback
    // can run many times. A loading state without an error or a value changes no field here.
    m_sub = m_container.watch(this, purchaseReturnDetailProvider, returnId,
                              [this](const AsyncValue<std::optional<PurchaseReturn>>& v) {
                                  if (v.hasError()) {
                                      m_read = Read::error;
                                      m_error = v.errorMessage();
                                  } else if (v.hasValue()) {
                                      m_return = v.value();
                                      // A read that succeeds but holds no return is "missing",
                                      // which is kept apart from a failed read.
                                      m_read = m_return ? Read::ready : Read::missing;
                                      if (m_return) watchPurchase();
                                  }
                                  refresh();
                              });
    // Draws the page without waiting for the provider's answer, so there is something to show
    // while the return is being read.
    refresh();
}

void PurchaseReturnDetailScreen::watchPurchase() {
    // This runs each time the return arrives, so the isActive() test keeps it to one subscription.
    // A return that names no purchase has nothing to follow.
    if (!m_return->purchaseId || m_purchaseSub.isActive()) return;
    m_purchaseSub = m_container.watch(this, purchaseDetailProvider, *m_return->purchaseId,
                                      [this](const AsyncValue<std::optional<Purchase>>& v) {
                                          // Loading and failed reads of the purchase are passed
                                          // over: the page keeps the purchase it last had, and the
                                          // return itself stays readable.
                                          if (!v.hasValue()) return;
                                          m_purchase = v.value();
                                          refresh();
                                      });
}

ZPage* PurchaseReturnDetailScreen::buildPage() {
    // A page from readStatePage() stands in for the record whenever it is not ready. The code
    // below dereferences m_return, so it must stay behind this early return.
    if (ZPage* waiting = readStatePage(QStringLiteral("Return"), ZIcon("undo"), QStringLiteral("Return not found"), 240))
        return waiting;
    const PurchaseReturn& r = *m_return;
    const bool cancelled = r.isVoid();
    const QString name = r.supplierName.value_or(QString()).trimmed();

    auto* body = new QWidget;
    auto* l = new QVBoxLayout(body);
    l->setContentsMargins(ZSpace::noMargins);
    l->setSpacing(ZSpace::ml);
    if (cancelled) {
        auto* banner = new ZBanner(QStringLiteral("Its goods came back into stock and it is off the supplier's account."),
                                   ZTone::danger, QStringLiteral("Cancelled"));
        banner->setObjectName(QStringLiteral("returnBanner"));
        l->addWidget(banner);
    }
    ZHeroMetric::Spec hero;
    // Any settlement other than the account one is worded as money the supplier paid back.
    hero.label = r.settle == PurchaseReturnDraft::account ? QStringLiteral("Off what you owe")
                                                          : QStringLiteral("Paid back by the supplier");
    hero.value = ZFormat::money(r.total);
    hero.caption = PurchaseReturnTexts::caption(r);
    hero.icon = ZIcon("undo");
    auto* metric = new ZHeroMetric(hero);
    metric->setObjectName(QStringLiteral("returnHeadline"));
    l->addWidget(metric);

    // Left out when the return names neither a purchase nor a supplier, since the card would have
    // no rows.
    if (r.purchaseId || r.supplierId) l->addWidget(linksCard(r, name));

    l->addWidget(new ZSectionHeader(PurchaseTexts::count(r.items.size(), QStringLiteral("item"))));
    if (!r.items.isEmpty()) {
        auto* lines = new ZCard(ZCardTone::plain, 4);
        lines->setObjectName(QStringLiteral("returnLines"));
        for (int i = 0; i < r.items.size(); ++i) {
            if (i > 0) lines->body()->addWidget(new ZDivider);
            const PurchaseReturnItem& line = r.items[i];
            auto* row = new ZListRow(line.name, PurchaseReturnTexts::lineSubtitle(line));
            auto* amount = new ZText(ZFormat::money(line.lineTotal()), ZTextKind::bodyStrong);
            row->setTrailing(amount);
            lines->body()->addWidget(row);
        }
        l->addWidget(lines);
    }
    l->addStretch(1);

    ZPageSpec spec = recordSpec(r.returnNo, r.createdAt, r.deviceId);
    // A cancelled return gets no cancel action. cancelReturn() makes the same test again, because
    // it is public and can be called without the button.
    if (!cancelled) {
        auto* cancel = new ZIconButton(ZIcon("block"), QStringLiteral("Cancel return"));
        cancel->setObjectName(QStringLiteral("cancelReturn"));
        cancel->setColor(&ZColors::danger);
        connect(cancel, &ZControl::clicked, this, &PurchaseReturnDetailScreen::cancelReturn);
        spec.actions = {cancel};
    }
    return new ZPage(body, spec);
}

// The rows that open the purchase it came from and the supplier's account.
QWidget* PurchaseReturnDetailScreen::linksCard(const PurchaseReturn& r, const QString& name) {
    auto* links = new ZCard(ZCardTone::plain, 4);
    links->setObjectName(QStringLiteral("returnLinks"));
    if (r.purchaseId) {
        // m_purchase may still be empty here; the refresh in watchPurchase() builds this row again
        // once the purchase is read.
        auto* row = new ZListRow(PurchaseReturnTexts::fromBill(r.purchaseBillNo), PurchaseReturnTexts::purchaseLink(m_purchase));
        row->setObjectName(QStringLiteral("purchaseLink"));
        row->setIcon(ZIcon("local_shipping"), ZTone::brand);
        row->setChevron(true);
        row->setTappable(true);
        // The id is copied so the click handler owns its value. A reference into the return would
        // not last, as the subscription can replace m_return while the row is on screen.
        const qint64 purchaseId = *r.purchaseId;
        connect(row, &ZControl::clicked, this, [this, purchaseId] { push(PurchasePages::detail(m_container, purchaseId)); });
        links->body()->addWidget(row);
    }
    if (r.supplierId) {
        // The divider belongs between two rows, so it needs the purchase row above it: a return
        // with a supplier only starts straight with the supplier.
        if (r.purchaseId) links->body()->addWidget(new ZDivider);
        // A name that is blank after trimming falls back to "Supplier", with "S" for the avatar.
        auto* row = new ZListRow(name.isEmpty() ? QStringLiteral("Supplier") : name, QStringLiteral("Their account"));
        row->setObjectName(QStringLiteral("supplierLink"));
        row->setLeading(new ZAvatar(name.isEmpty() ? QStringLiteral("S") : name, 38));
        row->setChevron(true);
        row->setTappable(true);
        const qint64 supplierId = *r.supplierId;
        connect(row, &ZControl::clicked, this,
                [this, supplierId] { push(PurchasePages::supplierDetail(m_container, supplierId)); });
        links->body()->addWidget(row);
    }
    return links;
}

void PurchaseReturnDetailScreen::cancelReturn() {
    if (!m_return || m_return->isVoid()) return;
    // Works on a copy because the steps below finish later, and the subscription may replace
    // m_return in between. The question and the closing message then name the same return.
    const PurchaseReturn ret = *m_return;
    // The steps are nested so that each starts only after a yes to the one before; a no at either
    // point ends the action with nothing written.
    whenResult(this, m_container.read(ownerChecksProvider).ownerOk(this, QStringLiteral("cancel a return")),
               [this, ret](bool ok) {
                   if (!ok) return;
                   ZConfirmOptions options;
                   options.cancelLabel = QStringLiteral("Keep");
                   options.destructive = true;
                   whenResult(this,
                              ZFeedback::confirm(this, QStringLiteral("Cancel return ") + ret.returnNo + u'?',
                                                 PurchaseReturnTexts::cancelMessage(ret), QStringLiteral("Cancel return"),
                                                 options),
                              [this, ret](bool confirmed) {
                                  if (!confirmed) return;
                                  const qint64 id = m_id;
                                  // The pending result goes to finishCancel() with the sentence
                                  // for success and the prefix for failure. No field is set here:
                                  // m_return changes only when the subscription delivers the
                                  // return again.
                                  finishCancel(m_container.read(purchaseServiceProvider).cancelReturn(id),
                                               ret.returnNo + QStringLiteral(" cancelled"), QStringLiteral("Could not cancel: "));
                              });
               });
}
