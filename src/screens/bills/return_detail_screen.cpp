/*
 * Shows one saved return and lets the user print, send or cancel it. The watch on the return
 * drives the rest: each value it brings decides the read state and starts further watches on the
 * customer, on the khata balance before the refund and on the new bill of an exchange. Each of
 * these fills one member and calls refresh(), and buildPage() and receipt() read those members, so
 * the page can appear first and gain details as they land. Cancelling runs in steps, from the
 * owner check through a confirmation to the sale service.
 */
#include "screens/bills/return_detail_screen.h"

#include "billing/billing_providers.h"
#include "billing/sale_service.h"
#include "printing/receipt_builder.h"
#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "providers/settings_providers.h"
#include "screens/bills/bill_figures.h"
#include "screens/bills/bill_pages.h"
#include "screens/bills/sale_detail_screen.h"
#include "screens/common/owner_checks.h"
#include "settings/settings_controller.h"
#include "theme/z_spacing.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_stat.h"
#include "ui/components/z_state.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_page.h"
#include "utils/futures.h"
#include "utils/z_format.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

ReturnDetailScreen::ReturnDetailScreen(ProviderContainer& container, qint64 returnId, QWidget* parent)
    : RecordPage(container, parent), m_returnId(returnId) {
    setObjectName(QStringLiteral("returnDetail"));
    m_returnSub = m_container.watch(this, returnDetailProvider, returnId, [this](const AsyncValue<std::optional<SaleReturn>>& v) {
        // An error sets the read state directly, so it replaces even a return that is already on
        // screen, unlike readFailed() in the base class.
        if (v.hasError()) {
            m_read = Read::error;
            m_error = v.errorMessage();
        } else if (v.hasValue()) {
            // The old ids are taken before m_return is overwritten; afterwards there would be
            // nothing left to compare with.
            const std::optional<qint64> oldCustomer = m_return ? m_return->customerId : std::nullopt;
            const std::optional<qint64> oldExchange = m_return ? m_return->exchangeSaleId : std::nullopt;
            m_return = v.value();
            // Ready is set only together with a return that exists. buildPage() depends on this
            // when it dereferences m_return.
            m_read = m_return ? Read::ready : Read::missing;
            // A new watch starts only for the first customer or a different one. When the return
            // is read again with customer 7 still on it, the running watch stays; a change from 7
            // to 9 replaces it.
            if (m_return && m_return->customerId && (!m_customerSub.isActive() || oldCustomer != m_return->customerId)) {
                m_customerSub = m_container.watch(this, customerProvider, *m_return->customerId,
                                                  [this](const AsyncValue<std::optional<Customer>>& c) {
                                                      m_customer = c.hasValue() ? c.value() : std::nullopt;
                                                      refresh();
                                                  });
            }
            // Has to come after m_return is assigned, because the key is made from the new record.
            watchKhataBefore();
            if (m_return && m_return->exchangeSaleId &&
                (!m_newBillSub.isActive() || oldExchange != m_return->exchangeSaleId)) {
                m_newBillSub = m_container.watch(this, saleDetailProvider, *m_return->exchangeSaleId,
                                                 [this](const AsyncValue<std::optional<Sale>>& s) {
                                                     // Cleared first, so that an error or a bill that is
                                                     // gone leaves no old number behind and the row falls
                                                     // back to "The new bill".
                                                     m_newBillNo.reset();
                                                     if (s.hasValue() && s.value()) m_newBillNo = s.value()->billNo;
                                                     refresh();
                                                 });
            }
        }
        refresh();
    });
    // The receipt preview is drawn from the settings, so a change to them needs a new page too.
    connect(&m_container.read(settingsProvider), &SettingsController::changed, this, [this] { refresh(); });
    // Makes sure a page is there from the start, the loading one if the watch has brought nothing
    // yet.
    refresh();
}

// A refund to the khata: the customer's balance before it, which tells what of it became
// an advance.
void ReturnDetailScreen::watchKhataBefore() {
    // All three must hold: a return that was read, a customer on it and a refund to the khata. A
    // cash refund gives no key, and the receipt is then built without a balance.
    const bool khata = m_return && m_return->customerId && m_return->refundMethod == RefundMethod::khata;
    const std::optional<KhataBeforeKey> key =
        khata ? std::optional(KhataBeforeKey{m_return->createdAt, *m_return->customerId}) : std::nullopt;
    // The same key means the running watch is already the right one. Going on would clear the
    // balance and read it again each time the return is refreshed.
    if (key == m_khataKey) return;
    m_khataKey = key;
    // The balance goes before the new watch starts, so a receipt made in between has none rather
    // than one that belongs to another customer or time.
    m_khataBefore.reset();
    m_khataSub.reset();
    if (!key) return;
    m_khataSub = m_container.watch(this, khataBeforeProvider, *key, [this](const AsyncValue<double>& v) {
        m_khataBefore = v.hasValue() ? std::optional(v.value()) : std::nullopt;
        refresh();
    });
}

// Needs m_return to be set; buildPage() and print() make sure of that before calling. The phone
// and the earlier balance are optional and are left out until their watches have delivered, so a
// receipt made early can hold less than one made later.
ReceiptData ReturnDetailScreen::receipt() const {
    std::optional<QString> phone;
    // A phone of spaces counts as none, but one that has text is passed on as stored, not trimmed.
    if (m_customer && !m_customer->phone.trimmed().isEmpty()) phone = m_customer->phone;
    return ReceiptBuilder::forReturn(*m_return, m_container.read(settingsProvider).state(), phone, m_khataBefore);
}

ZPage* ReturnDetailScreen::buildPage() {
    // Past this line the read is ready and m_return holds a value, which makes the reference below
    // valid.
    if (ZPage* waiting = readStatePage(QStringLiteral("Return"), ZIcon("undo"), QStringLiteral("Return not found"), 240)) return waiting;
    const SaleReturn& ret = *m_return;
    const bool cancelled = ret.status == QLatin1String("void");
    // The link to a new bill is what makes a return an exchange here, not its refund method. The
    // headline goes by the refund method, the icons and the cancel wording by this flag.
    const bool exchange = ret.exchangeSaleId.has_value();

    auto* body = new QWidget;
    auto* l = new QVBoxLayout(body);
    l->setContentsMargins(ZSpace::noMargins);
    l->setSpacing(ZSpace::ml);
    if (cancelled) {
        auto* banner = new ZBanner(QStringLiteral("This return was cancelled. Stock and khata are as they were before it."),
                                   ZTone::danger, QStringLiteral("Cancelled"));
        banner->setObjectName(QStringLiteral("returnBanner"));
        l->addWidget(banner);
    }
    ZHeroMetric::Spec hero;
    hero.label = BillTexts::refundHeadline(ret.refundMethod);
    hero.value = ZFormat::money(ret.total);
    hero.caption = BillTexts::returnCaption(ret);
    hero.icon = exchange ? ZIcon("currency_exchange") : ZIcon("undo");
    auto* metric = new ZHeroMetric(hero);
    metric->setObjectName(QStringLiteral("returnHeadline"));
    l->addWidget(metric);

    auto* card = new ZCard(ZCardTone::plain, 4);
    card->setObjectName(QStringLiteral("returnRows"));
    const QString billNo = ret.billNo.value_or(QString()).trimmed();
    // With no bill behind the return there is nothing to open, so this row stays plain and is not
    // tappable.
    if (!ret.saleId) {
        auto* row = new ZListRow(QStringLiteral("Without a bill"), QStringLiteral("At the prices of the day"));
        row->setIcon(ZIcon("receipt"), ZTone::neutral);
        card->body()->addWidget(row);
    } else {
        auto* row = new ZListRow(QStringLiteral("From bill ") + billNo, QStringLiteral("Open the bill"));
        row->setObjectName(QStringLiteral("fromBill"));
        row->setIcon(ZIcon("receipt_long"), ZTone::brand);
        row->setTappable(true);
        row->setChevron(true);
        // Copied out because the click comes later, when m_return may have been replaced by a
        // newer reading; `ret` only refers to it.
        const qint64 id = *ret.saleId;
        connect(row, &ZControl::clicked, this, [this, id] { push(new SaleDetailScreen(m_container, id)); });
        card->body()->addWidget(row);
    }
    if (exchange) {
        card->body()->addWidget(new ZDivider);
        // The number comes from its own watch and may not be there yet. The row can be opened all
        // the same, since it needs only the id.
        auto* row = new ZListRow(m_newBillNo ? QStringLiteral("New bill ") + *m_newBillNo : QStringLiteral("The new bill"),
                                 QStringLiteral("What the customer took instead"));
        row->setObjectName(QStringLiteral("newBill"));
        row->setIcon(ZIcon("currency_exchange"), ZTone::accent);
        row->setTappable(true);
        row->setChevron(true);
        const qint64 id = *ret.exchangeSaleId;
        connect(row, &ZControl::clicked, this, [this, id] { push(new SaleDetailScreen(m_container, id)); });
        card->body()->addWidget(row);
    }
    // A return of typed items alone has no stock row, and its divider is left out with it.
    if (const auto stock = BillTexts::stockRowOf(ret)) {
        card->body()->addWidget(new ZDivider);
        auto* row = new ZListRow(stock->back ? QStringLiteral("Back in stock") : QStringLiteral("Nothing went back into stock"),
                                 stock->text);
        row->setObjectName(QStringLiteral("stockRow"));
        row->setIcon(stock->back ? ZIcon("inventory_2") : ZIcon("report_problem"),
                     stock->back ? ZTone::success : ZTone::warning);
        card->body()->addWidget(row);
    }
    l->addWidget(card);
    l->addWidget(m_container.read(billPagesProvider).receiptPreview(receipt()), 0, Qt::AlignHCenter);
    l->addStretch(1);

    ZPageSpec spec = recordSpec(ret.returnNo, ret.createdAt, ret.deviceId);
    // A cancelled return gets neither the cancel action nor the bottom bar, so from this page it
    // cannot be cancelled a second time, printed or sent.
    if (!cancelled) {
        auto* cancel = new ZIconButton(ZIcon("block"), exchange ? QStringLiteral("Cancel exchange") : QStringLiteral("Cancel return"));
        cancel->setColor(&ZColors::danger);
        connect(cancel, &ZControl::clicked, this, &ReturnDetailScreen::voidReturn);
        spec.actions = {cancel};

        spec.bottomBar = sendBar(m_printing, [this] { print(); }, [this] { return receipt(); });
    }
    return new ZPage(body, spec);
}

void ReturnDetailScreen::print() {
    // The button shows as busy only after the rebuild on the next turn. A second press before that
    // still reaches this method, and m_printing stops it from starting another print.
    if (!m_return || m_printing) return;
    // The flag is a member because the button is replaced at each rebuild; refresh() then hands
    // the new value to sendBar().
    printReceipt(receipt(), QStringLiteral("bill and return"), QStringLiteral("Return printed"), [this](bool on) {
        m_printing = on;
        refresh();
    });
}

void ReturnDetailScreen::voidReturn() {
    // The id is checked here, before anything is asked, and that is what allows *ret.id to be read
    // without a check at the last step.
    if (!m_return || !m_return->id) return;
    // A copy, since m_return can change while the two questions are open. The number the user
    // confirms and the id that is cancelled then come from the same record.
    const SaleReturn ret = *m_return;
    const bool exchange = ret.exchangeSaleId.has_value();
    whenResult(this,
               m_container.read(ownerChecksProvider)
                   .ownerOk(this, exchange ? QStringLiteral("cancel an exchange") : QStringLiteral("cancel a return")),
               [this, ret, exchange](bool ok) {
                   // A failed owner check ends here without a message from this screen, and
                   // nothing has been changed.
                   if (!ok) return;
                   ZConfirmOptions options;
                   options.cancelLabel = QStringLiteral("Keep");
                   options.destructive = true;
                   QFuture<bool> asked =
                       exchange ? ZFeedback::confirm(this, QStringLiteral("Cancel this exchange?"),
                                                     QStringLiteral("The new bill made with it is cancelled too: its goods go "
                                                                    "back into stock, and the goods that came back leave "
                                                                    "stock again."),
                                                     QStringLiteral("Cancel exchange"), options)
                                : ZFeedback::confirm(this, QStringLiteral("Cancel return ") + ret.returnNo + u'?',
                                                     BillTexts::cancelReturnMessage(ret), QStringLiteral("Cancel return"),
                                                     options);
                   // The exchange question warns that the new bill goes too, while a plain
                   // return's text depends on its refund method. Whichever was asked, the same
                   // cancelReturn() call follows, and it gets only the id of the return.
                   whenResult(this, asked, [this, ret](bool confirmed) {
                       if (!confirmed) return;
                       const qint64 id = *ret.id;
                       finishCancel(m_container.read(saleServiceProvider).cancelReturn(id),
                                    ret.returnNo + QStringLiteral(" cancelled"));
                   });
               });
}
