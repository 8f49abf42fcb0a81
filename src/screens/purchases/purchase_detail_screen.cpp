/*
 * Shows one purchase with its lines, its returns and what is still owed, and lets the user cancel
 * it. Two subscriptions, one for the purchase and one for its returns, store what they read in
 * members and call refresh; buildPage lays out what those members hold. The PurchaseDetail
 * functions keep no state: they work out the wording and the quantities sent back, with owedAmount
 * deciding whether an amount is worth mentioning. Cancelling passes a check for live returns, the
 * owner check and a confirmation, in that order, before the service is called.
 */
#include "screens/purchases/purchase_detail_screen.h"

#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "purchases/purchase_providers.h"
#include "purchases/purchase_service.h"
#include "screens/bills/bill_figures.h"
#include "screens/common/owner_checks.h"
#include "screens/purchases/purchase_editor_state.h"
#include "screens/purchases/purchase_routes.h"
#include "screens/purchases/purchase_rows.h"
#include "theme/z_spacing.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_stat.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_page.h"
#include "utils/futures.h"
#include "utils/money.h"
#include "utils/z_format.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

// ---- PurchaseDetail ----

QString PurchaseDetail::methodLabel(PaymentMethod method) {
    // Only the "other" method is renamed, to "Bank"; the rest share their labels with the bills.
    return method == PaymentMethod::other ? QStringLiteral("Bank") : BillTexts::methodLabel(method);
}

// The first case that fits wins, so the order matters: cancelled, still owed, settled in another
// way, paid. With a total of 1000, 400 paid at entry, 600 settled on the account and nothing
// remaining due, the gap of 600 leads to "Settled on" and not to "Paid".
QString PurchaseDetail::caption(const Purchase& purchase) {
    if (purchase.isVoid()) return QStringLiteral("Nothing owed");
    if (owedAmount(purchase.remainingDue())) return ZFormat::money(purchase.remainingDue()) + QStringLiteral(" still owed");
    // Not paid with the bill, but settled on the account or by goods sent back on it.
    if (owedAmount(purchase.total - purchase.paid)) {
        // When payments on the account and returns both closed the gap, the account is the one
        // named. If neither amount counts, the text falls through to "Paid".
        if (owedAmount(purchase.accountSettled)) return QStringLiteral("Settled on ") + accountOf(purchase);
        if (owedAmount(purchase.returnedOnAccount)) return QStringLiteral("Nothing owed after returns");
    }
    QString out = QStringLiteral("Paid");
    // The method is named only if money was paid with the bill, so a purchase with a total of 0
    // reads just "Paid".
    if (owedAmount(purchase.paid)) out += QStringLiteral(" · ") + methodLabel(purchase.paymentMethod);
    return out;
}

// Worded to follow "Settled on " and "Payments on " in the middle of a sentence. A missing or
// blank name becomes "the supplier's account".
QString PurchaseDetail::accountOf(const Purchase& purchase) {
    const QString name = purchase.supplierName.value_or(QString()).trimmed();
    return name.isEmpty() ? QStringLiteral("the supplier's account") : ZFormat::possessive(name) + QStringLiteral(" account");
}

// An empty result means there is nothing to say, and addHeadline then adds no text. With 300
// settled and 200 remaining it reads "Payments on the supplier's account settled ₹300.00 of it;
// the rest is still owed."
QString PurchaseDetail::settledText(const Purchase& purchase) {
    if (purchase.isVoid() || !owedAmount(purchase.accountSettled)) return {};
    QString out = QStringLiteral("Payments on ") + accountOf(purchase) + QStringLiteral(" settled ") +
                  ZFormat::money(purchase.accountSettled) + QStringLiteral(" of it");
    if (owedAmount(purchase.remainingDue())) out += QStringLiteral("; the rest is still owed");
    return out + u'.';
}

// Gives one quantity per purchase line, in the order of purchase.items, so callers can index both
// lists alike. Live returns of 2 and 3 on the first line give 5 there; a cancelled return adds
// nothing.
QList<double> PurchaseDetail::sentBack(const Purchase& purchase, const QList<PurchaseReturn>& returns) {
    QList<double> back(purchase.items.size(), 0.0);
    for (const PurchaseReturn& ret : returns) {
        if (ret.isVoid()) continue;
        // A return item refers to its purchase line by position. One without a position, or with
        // one outside the list, is left out of the sums; the range test also keeps the index below
        // valid.
        for (const PurchaseReturnItem& item : ret.items)
            if (item.purchaseLine && *item.purchaseLine >= 0 && *item.purchaseLine < back.size())
                back[int(*item.purchaseLine)] += item.qty;
    }
    return back;
}

// A purchase without lines is not "all back"; without this test the loop would find nothing
// missing and return true.
bool PurchaseDetail::everythingBack(const Purchase& purchase, const QList<PurchaseReturn>& returns) {
    if (purchase.items.isEmpty()) return false;
    const QList<double> back = sentBack(purchase, returns);
    // The small margin absorbs rounding in sums of doubles: ten returns of 0.1 add up to just
    // under 1 and must still cover a quantity of 1. With 0.999 back out of 1 the line still counts
    // as open.
    for (int i = 0; i < purchase.items.size(); ++i)
        if (back[i] < purchase.items[i].qty - 0.0005) return false;
    return true;
}

// Cancelled returns do not count, so a purchase whose returns were all cancelled can itself be
// cancelled.
bool PurchaseDetail::hasLiveReturns(const QList<PurchaseReturn>& returns) {
    for (const PurchaseReturn& ret : returns)
        if (!ret.isVoid()) return true;
    return false;
}

QString PurchaseDetail::lineSubtitle(const PurchaseItem& line) {
    QString out = ZFormat::number(line.qty) + u' ' + line.unit + QStringLiteral(" × ") + ZFormat::money(line.cost);
    // The stock part has its own figure, which need not equal the quantity: "2 box × ₹120.00 · +24
    // to stock". A line that moved no stock leaves it out.
    if (line.stockDelta != 0) out += QStringLiteral(" · +") + ZFormat::number(line.stockDelta) + QStringLiteral(" to stock");
    return out;
}

// ---- PurchaseDetailScreen ----

PurchaseDetailScreen::PurchaseDetailScreen(ProviderContainer& container, qint64 purchaseId, QWidget* parent)
    : RecordPage(container, parent), m_id(purchaseId) {
    setObjectName(QStringLiteral("purchaseDetail"));
    m_purchaseSub = m_container.watch(this, purchaseDetailProvider, purchaseId,
                                      [this](const AsyncValue<std::optional<Purchase>>& v) {
                                          // While a read is neither failed nor complete, both
                                          // branches are skipped and the page keeps the state it
                                          // had.
                                          if (v.hasError()) {
                                              m_read = Read::error;
                                              m_error = v.errorMessage();
                                          } else if (v.hasValue()) {
                                              m_purchase = v.value();
                                              // A read can succeed and still find no purchase.
                                              // That is "missing", kept apart from a failed read.
                                              m_read = m_purchase ? Read::ready : Read::missing;
                                          }
                                          refresh();
                                      });
    m_returnsSub = m_container.watch(this, purchaseReturnsProvider, PurchaseReturnsQuery{purchaseId, std::nullopt},
                                     [this](const AsyncValue<QList<PurchaseReturn>>& v) {
                                         // A read without a value leaves the returns held so far
                                         // in place. The flag tells an empty list that was read
                                         // from one that has not arrived yet.
                                         if (v.hasValue()) {
                                             m_returns = v.value();
                                             m_returnsRead = true;
                                         }
                                         refresh();
                                     });
    // Draws the page without waiting for either subscription to answer.
    refresh();
}

ZPage* PurchaseDetailScreen::buildPage() {
    // Gives a page of its own as long as there is no purchase to show. m_purchase may be
    // dereferenced only after this test has let the call through.
    if (ZPage* waiting = readStatePage(QStringLiteral("Purchase"), ZIcon("local_shipping"), QStringLiteral("Purchase not found"), 240))
        return waiting;
    // This refers into m_purchase, which a later read replaces. It is good for building the page,
    // but a click handler must copy what it needs from it.
    const Purchase& p = *m_purchase;
    const QString name = p.supplierName.value_or(QString()).trimmed();

    auto* body = new QWidget;
    auto* l = new QVBoxLayout(body);
    l->setContentsMargins(ZSpace::noMargins);
    l->setSpacing(ZSpace::ml);
    addHeadline(l, p);
    addLines(l, p);
    addReturns(l);
    addActions(l, p, name);
    // Takes up the spare height, so short content stays at the top instead of spreading out.
    l->addStretch(1);
    return new ZPage(body, pageSpec(p, name));
}

// A cancelled purchase's banner, the total and the facts: paid, owed, entered, note.
void PurchaseDetailScreen::addHeadline(QVBoxLayout* l, const Purchase& p) {
    const bool cancelled = p.isVoid();
    if (cancelled) {
        auto* banner = new ZBanner(QStringLiteral("This purchase was cancelled, so it owes nothing. Its stock went back out "
                                                  "and it is off the supplier's account."),
                                   ZTone::danger, QStringLiteral("Cancelled"));
        banner->setObjectName(QStringLiteral("purchaseBanner"));
        l->addWidget(banner);
    }
    ZHeroMetric::Spec hero;
    hero.label = QStringLiteral("Bill total");
    hero.value = ZFormat::money(p.total);
    // The caption and the rows below rest on the same amounts and the same owedAmount test. Change
    // one and check the other, or the headline may contradict the facts.
    hero.caption = PurchaseDetail::caption(p);
    hero.icon = ZIcon("local_shipping");
    auto* metric = new ZHeroMetric(hero);
    metric->setObjectName(QStringLiteral("purchaseHeadline"));
    l->addWidget(metric);

    auto* facts = new ZCard(ZCardTone::plain, 16);
    facts->setObjectName(QStringLiteral("purchaseFacts"));
    facts->body()->setSpacing(ZSpace::sm);
    // What was paid when the bill was entered; later payments are on the supplier's account.
    facts->body()->addWidget(new ZDetailRow(QStringLiteral("Paid with the purchase"), ZFormat::money(p.paid)));
    // Returns taken off the supplier's account come off what this bill owes.
    if (owedAmount(p.returnedOnAccount)) {
        // Negated so that it reads as a deduction: 150 sent back shows as minus 150.
        auto* back = new ZDetailRow(QStringLiteral("Sent back on account"), ZFormat::money(-p.returnedOnAccount));
        back->setObjectName(QStringLiteral("returnedRow"));
        facts->body()->addWidget(back);
    }
    if (owedAmount(p.remainingDue())) {
        auto* owed = new ZDetailRow(QStringLiteral("Owed"), ZFormat::money(p.remainingDue()));
        owed->setObjectName(QStringLiteral("owedRow"));
        owed->setValueColor(&ZColors::warning);
        facts->body()->addWidget(owed);
    }
    // The wording function decides whether this text appears, so the conditions are not repeated
    // here.
    if (const QString settled = PurchaseDetail::settledText(p); !settled.isEmpty()) {
        auto* words = new ZText(settled, ZTextKind::small);
        words->setObjectName(QStringLiteral("settledText"));
        words->setMaxLines(3);
        facts->body()->addWidget(words);
    }
    facts->body()->addWidget(new ZDetailRow(QStringLiteral("Entered"),
                                            ZFormat::dateShort(p.createdAt) + QStringLiteral(", ") + ZFormat::time(p.createdAt)));
    // A note of spaces alone counts as no note and adds no row.
    if (const QString note = p.note.value_or(QString()).trimmed(); !note.isEmpty())
        facts->body()->addWidget(new ZDetailRow(QStringLiteral("Note"), note));
    l->addWidget(facts);
}

// The bill's lines.
void PurchaseDetailScreen::addLines(QVBoxLayout* l, const Purchase& p) {
    // Counts lines, not quantities: two lines of 10 pieces each count as 2. The header stays even
    // when there are no lines, while the card below is then left out.
    l->addWidget(new ZSectionHeader(PurchaseTexts::count(p.items.size(), QStringLiteral("item"))));
    if (!p.items.isEmpty()) {
        auto* lines = new ZCard(ZCardTone::plain, 4);
        lines->setObjectName(QStringLiteral("purchaseLines"));
        for (int i = 0; i < p.items.size(); ++i) {
            // The divider goes before each row except the first, so none is left hanging after the
            // last.
            if (i > 0) lines->body()->addWidget(new ZDivider);
            const PurchaseItem& line = p.items[i];
            auto* row = new ZListRow(line.name, PurchaseDetail::lineSubtitle(line));
            auto* amount = new ZText(ZFormat::money(line.lineTotal()), ZTextKind::bodyStrong);
            row->setTrailing(amount);
            lines->body()->addWidget(row);
        }
        l->addWidget(lines);
    }
}

// The goods sent back from this purchase.
void PurchaseDetailScreen::addReturns(QVBoxLayout* l) {
    // Cancelled returns are listed here as well, although sentBack and hasLiveReturns pass over
    // them. With no returns the whole section is absent.
    if (!m_returns.isEmpty()) {
        l->addWidget(new ZSectionHeader(QStringLiteral("Sent back to the supplier")));
        auto* card = new ZCard(ZCardTone::plain, 4);
        card->setObjectName(QStringLiteral("purchaseReturns"));
        for (int i = 0; i < m_returns.size(); ++i) {
            if (i > 0) card->body()->addWidget(new ZDivider);
            // The handler keeps the id and not a reference to the row, since m_returns may have
            // been replaced by the time of the click.
            const qint64 id = m_returns[i].id.value_or(0);
            card->body()->addWidget(PurchaseReturnRow::widget(m_returns[i], [this, id] {
                push(PurchasePages::returnDetail(m_container, id));
            }));
        }
        l->addWidget(card);
    }
}

// "Return goods to the supplier" and "Open <supplier>".
void PurchaseDetailScreen::addActions(QVBoxLayout* l, const Purchase& p, const QString& name) {
    const bool cancelled = p.isVoid();
    if (!cancelled) {
        // Once all is back the button stays, disabled, and its label says why. With 5 bought and
        // live returns of 2 and 3 it is disabled; if the return of 3 is cancelled, the next build
        // enables it again.
        const bool allBack = PurchaseDetail::everythingBack(p, m_returns);
        auto* back = new ZButton(allBack ? QStringLiteral("Everything on this bill went back")
                                         : QStringLiteral("Return goods to the supplier"),
                                 ZButtonVariant::tonal);
        back->setObjectName(QStringLiteral("returnGoods"));
        back->setIcon(ZIcon("undo"));
        back->setExpand(true);
        back->setEnabled(!allBack);
        // The return editor starts from the whole purchase, so the handler holds a copy that
        // outlasts the reference p.
        const Purchase purchase = p;
        connect(back, &ZControl::clicked, this, [this, purchase] {
            PurchaseReturnStart start;
            start.purchase = purchase;
            push(PurchasePages::returnEditor(m_container, start));
        });
        l->addWidget(back);
    }
    // The button depends on the id, not on the name: an id without a name reads "Open supplier",
    // and a name without an id gets no button, as there is no page to open.
    if (p.supplierId) {
        auto* open = new ZButton(QStringLiteral("Open ") + (name.isEmpty() ? QStringLiteral("supplier") : name),
                                 ZButtonVariant::outline);
        open->setObjectName(QStringLiteral("openSupplier"));
        open->setExpand(true);
        const qint64 supplierId = *p.supplierId;
        connect(open, &ZControl::clicked, this, [this, supplierId] { push(PurchasePages::supplierDetail(m_container, supplierId)); });
        l->addWidget(open);
    }
}

// The title, the date and bill number, and the cancel action of a purchase not cancelled.
ZPageSpec PurchaseDetailScreen::pageSpec(const Purchase& p, const QString& name) {
    const bool cancelled = p.isVoid();
    ZPageSpec spec;
    // A purchase without a supplier name is titled as a cash purchase.
    spec.title = name.isEmpty() ? QStringLiteral("Cash purchase") : name;
    spec.subtitle = ZFormat::date(p.billDate);
    // A blank bill number is left out, so the subtitle is then the date alone.
    if (!p.billNo.trimmed().isEmpty()) spec.subtitle += QStringLiteral(" · bill ") + p.billNo.trimmed();
    spec.back = true;
    spec.onBack = [this] { goBack(); };
    spec.scrollable = true;
    spec.maxWidth = maxWidth;
    // A cancelled purchase gets no cancel button; cancelPurchase tests for that again when it
    // runs.
    if (!cancelled) {
        auto* cancel = new ZIconButton(ZIcon("block"), QStringLiteral("Cancel purchase"));
        cancel->setObjectName(QStringLiteral("cancelPurchase"));
        cancel->setColor(&ZColors::danger);
        connect(cancel, &ZControl::clicked, this, &PurchaseDetailScreen::cancelPurchase);
        spec.actions = {cancel};
    }
    return spec;
}

// The purchase is tested afresh because it may have changed since the page with the button was
// built.
void PurchaseDetailScreen::cancelPurchase() {
    if (!m_purchase || m_purchase->isVoid()) return;
    // Live returns stop the cancelling before the owner check, so nobody is asked for approval of
    // something that cannot go ahead yet.
    if (PurchaseDetail::hasLiveReturns(m_returns)) {
        ZFeedback::warn(this, QStringLiteral("Goods from this purchase went back to the supplier. Cancel those returns first, "
                                             "then the purchase."));
        return;
    }
    // The name is copied now because the steps below finish later, when m_purchase may hold a
    // newer read.
    const QString name = m_purchase->supplierName.value_or(QString()).trimmed();
    // The question is asked only after the owner check has passed; a refusal ends here with no
    // further message from this method.
    whenResult(this, m_container.read(ownerChecksProvider).ownerOk(this, QStringLiteral("cancel a purchase")),
               [this, name](bool ok) {
                   if (!ok) return;
                   ZConfirmOptions options;
                   // The action itself is called "Cancel purchase", so a dismiss button reading
                   // "Cancel" would be ambiguous.
                   options.cancelLabel = QStringLiteral("Keep");
                   options.destructive = true;
                   // Completes "it comes off …" in the question: without a supplier name the
                   // purchase comes off "the books".
                   const QString from = name.isEmpty() ? QStringLiteral("the books") : ZFormat::possessive(name) + QStringLiteral(" account");
                   whenResult(this,
                              ZFeedback::confirm(this, QStringLiteral("Cancel this purchase?"),
                                                 QStringLiteral("Its stock goes back out, and it comes off ") + from +
                                                     QStringLiteral(". It stays in the list, marked cancelled."),
                                                 QStringLiteral("Cancel purchase"), options),
                              [this](bool confirmed) {
                                  if (!confirmed) return;
                                  const qint64 id = m_id;
                                  // The call goes by the page's own id, which does not depend on
                                  // what m_purchase holds by now. The two texts are for success
                                  // and for the start of the failure message.
                                  finishCancel(m_container.read(purchaseServiceProvider).cancel(id),
                                               QStringLiteral("Purchase cancelled"), QStringLiteral("Could not cancel: "));
                              });
               });
}
