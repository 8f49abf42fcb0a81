/*
 * Shows one saved bill and starts what can be done with it: collecting, printing, editing,
 * cancelling and taking goods back. The bill is read first, since its customer, its exchange and
 * whether it was replaced decide which further reads are started. The watched reads put their
 * values in members and call refresh(), and buildPage() puts the page together from whatever has
 * arrived by then. Cancelling, editing and collecting run as a chain of asynchronous steps, each
 * started from the result of the one before, and work on a copy of the bill taken at the start, so
 * a read that lands in between cannot change what they act on.
 */
#include "screens/bills/sale_detail_screen.h"

#include "billing/billing_providers.h"
#include "billing/cart_controller.h"
#include "billing/sale_service.h"
#include "printing/receipt_builder.h"
#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "providers/settings_providers.h"
#include "screens/bills/bill_pages.h"
#include "screens/bills/return_detail_screen.h"
#include "screens/bills/sale_rows.h"
#include "screens/common/khata_words.h"
#include "screens/common/owner_checks.h"
#include "settings/settings_controller.h"
#include "theme/z_spacing.h"
#include "ui/components/z_avatar.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_state.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_page.h"
#include "utils/futures.h"
#include "utils/z_format.h"
#include "whatsapp/wa_controller.h"
#include "whatsapp/wa_providers.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

SaleDetailScreen::SaleDetailScreen(ProviderContainer& container, qint64 saleId, QWidget* parent)
    : RecordPage(container, parent), m_saleId(saleId) {
    setObjectName(QStringLiteral("saleDetail"));
    m_billSub = m_container.watch(this, saleDetailProvider, saleId,
                                  [this](const AsyncValue<std::optional<Sale>>& v) { billChanged(v); });
    // The receipt preview and the UPI QR button are built from the settings, so a settings change
    // has to redraw the page even when the bill stays the same.
    connect(&m_container.read(settingsProvider), &SettingsController::changed, this, [this] { refresh(); });
    refresh();
}

// Turns the state of the bill read into m_read, which tells apart an error, a bill that does not
// exist and a bill that is ready. On an error m_bill keeps its last value; on a successful read
// without a bill it becomes empty.
void SaleDetailScreen::billChanged(const AsyncValue<std::optional<Sale>>& v) {
    if (v.hasError()) {
        m_read = Read::error;
        m_error = v.errorMessage();
    } else if (v.hasValue()) {
        m_bill = v.value();
        m_read = m_bill ? Read::ready : Read::missing;
        // Runs again for every bill value that arrives, not just the first, so watchBillParts()
        // has to cope with being called repeatedly.
        if (m_bill) watchBillParts(*m_bill);
    } else if (!m_bill) {
        // Loading counts only while no bill is held. A later re-read of a bill already on the page
        // leaves m_read as it was, so the page does not fall back to the waiting state.
        m_read = Read::loading;
    }
    refresh();
}

// Starts the reads that depend on the bill. Each has its own rule for repeated calls: the returns,
// the exchange and the replacement are started once, the khata line is watched anew every time,
// and the customer's reads change only when the customer does.
void SaleDetailScreen::watchBillParts(const Sale& bill) {
    // The returns are looked up by m_saleId, which stays the same for the life of the page, so one
    // watch is enough.
    if (!m_partsWatched) {
        m_partsWatched = true;
        m_returnsSub = m_container.watch(this, saleReturnsProvider, m_saleId, [this](const AsyncValue<QList<SaleReturn>>& v) {
            // When latest() gives nothing, the list already held stays, so the returns do not drop
            // off the page and out of figures().
            if (const auto* list = v.latest()) m_returns = *list;
            refresh();
        });
    }
    // The watch starts with the first bill value that is an exchange; once it is active, later
    // values leave it alone.
    if (bill.isExchange() && !m_exchangeSub.isActive()) {
        m_exchangeSub = m_container.watch(this, exchangeOfSaleProvider, m_saleId,
                                          [this](const AsyncValue<std::optional<SaleReturn>>& v) {
                                              // Unlike the returns, the exchange is cleared when a
                                              // read has no value, and addExchange() then leaves
                                              // its row out until one arrives.
                                              m_exchange = v.hasValue() ? v.value() : std::nullopt;
                                              refresh();
                                          });
    }
    // The flag is set before the answer comes, so a second bill value arriving meanwhile does not
    // ask again. It is not reset, so the lookup happens once for the page. Reading
    // *bill.replacedBy relies on isEarlierVersion() being true only when replacedBy is set.
    if (bill.isEarlierVersion() && !m_replacementAsked) {
        m_replacementAsked = true;
        whenResult(this, m_container.read(saleServiceProvider).byUid(*bill.replacedBy),
                   [this](const std::optional<Sale>& current) {
                       m_replacement = current;
                       refresh();
                   });
    }
    // The bill itself is an input here, so a changed bill needs a new watch; the assignment
    // replaces the subscription held for the previous value.
    m_khataSub = watchKhataBefore(m_container, this, bill, [this](std::optional<double> before) {
        m_khataBefore = before;
        refresh();
    });
    // Both sides are optionals, and two empty ones are equal. A bill without a customer therefore
    // never enters this block at first, while a change from customer 5 to customer 7, or from 5 to
    // none, does.
    if (bill.customerId != m_watchedCustomer) {
        m_watchedCustomer = bill.customerId;
        // The old customer's record, balance and subscriptions go before the new ones start.
        // Otherwise the card would show the previous customer's name or balance beside the new
        // bill until the new reads answered.
        m_customer.reset();
        m_balance.reset();
        m_customerRead = false;
        m_customerSub.reset();
        m_balanceSub.reset();
        if (bill.customerId) {
            m_customerSub = m_container.watch(this, customerProvider, *bill.customerId,
                                              [this](const AsyncValue<std::optional<Customer>>& v) {
                                                  // Without a value the record already held is kept,
                                                  // so the name and phone stay on the card.
                                                  if (v.hasValue()) {
                                                      m_customer = v.value();
                                                      m_customerRead = true;
                                                  }
                                                  refresh();
                                              });
            m_balanceSub = m_container.watch(this, customerBalanceProvider, *bill.customerId,
                                             [this](const AsyncValue<double>& v) {
                                                 // The balance is dropped instead of kept when there
                                                 // is no value: the card shows no amount rather than
                                                 // one that may be out of date.
                                                 m_balance = v.hasValue() ? std::optional<double>(v.value()) : std::nullopt;
                                                 refresh();
                                             });
        }
    }
}

// Worked out afresh on each call from the bill and the returns held now. Until the returns have
// arrived m_returns is empty, and the figures are those of a bill from which nothing came back.
// Without a bill the result is a default BillFigures.
BillFigures SaleDetailScreen::figures() const { return m_bill ? BillFigures::of(*m_bill, m_returns) : BillFigures{}; }

// Reads *m_bill without a check, so it may be called only while a bill is held. The khata line
// comes from the watched value; print() reads its own instead.
ReceiptData SaleDetailScreen::receipt() const {
    return ReceiptBuilder::build(*m_bill, m_container.read(settingsProvider).state(), m_khataBefore);
}

ZPage* SaleDetailScreen::buildPage() {
    // A page returned here stands in for the whole bill page. Everything below relies on m_bill
    // being set, so this has to stay first.
    if (ZPage* waiting = readStatePage(QStringLiteral("Bill"), ZIcon("receipt_long"), QStringLiteral("Bill not found"), 400)) return waiting;
    const Sale& bill = *m_bill;
    const BillFigures f = figures();
    const bool live = !bill.isVoid();

    auto* body = new QWidget;
    auto* l = new QVBoxLayout(body);
    l->setContentsMargins(ZSpace::noMargins);
    l->setSpacing(ZSpace::ml);
    addBanner(l, bill);
    // The figures alone do not decide this: a cancelled bill gets no due card even if f still has
    // an amount due.
    if (live && f.hasDue()) addDueCard(l, bill, f);

    // 3. The customer.
    if (bill.customerId) l->addWidget(customerCard(bill));
    addExchange(l, bill);
    addReturns(l);

    // 6. The receipt, 7. the note.
    l->addWidget(m_container.read(billPagesProvider).receiptPreview(receipt()), 0, Qt::AlignHCenter);
    // A missing note and one of blanks only both end up empty here, and neither gets a card.
    const QString note = bill.note.value_or(QString()).trimmed();
    if (!note.isEmpty()) {
        auto* card = new ZCard(ZCardTone::muted, 14);
        card->body()->addWidget(new ZText(QStringLiteral("Note: ") + note, ZTextKind::body));
        l->addWidget(card);
    }

    // 8. Returns and exchanges.
    if (live) {
        // Once everything came back the button stays visible but is disabled and not connected, so
        // its label explains why no further return can be started.
        auto* back = new ZButton(f.everythingBack ? QStringLiteral("Everything on this bill came back")
                                                  : QStringLiteral("Return or exchange items"),
                                 ZButtonVariant::outline);
        back->setObjectName(QStringLiteral("returnButton"));
        back->setIcon(ZIcon("undo"));
        back->setExpand(true);
        if (f.everythingBack)
            back->setEnabled(false);
        else
            connect(back, &ZControl::clicked, this, &SaleDetailScreen::startReturn);
        l->addWidget(back);
    }
    // Takes up the spare height at the bottom, so a short bill keeps its parts together at the
    // top.
    l->addStretch(1);
    return new ZPage(body, pageSpec(bill));
}

// 1. The one banner that applies: an earlier version, cancelled, or edited. The first two
// owe nothing, and say so.
void SaleDetailScreen::addBanner(QVBoxLayout* l, const Sale& bill) {
    ZBanner* banner = nullptr;
    // The order of the tests picks the banner when several apply: a bill that is both replaced and
    // cancelled is shown as an earlier version, and one both cancelled and edited is shown as
    // cancelled.
    if (bill.isEarlierVersion()) {
        // The time of the edit is stored on the replacing bill, not on this one. Until that bill
        // has been read, or if it has no edit time, the shorter wording is used; the refresh after
        // the lookup fills in the date and time.
        const std::optional<QDateTime> editedAt = m_replacement ? m_replacement->editedAt : std::nullopt;
        const QString replaced = editedAt ? QStringLiteral("Replaced by the edit of ") + ZFormat::date(*editedAt) +
                                                QStringLiteral(" at ") + ZFormat::time(*editedAt)
                                          : QStringLiteral("Replaced by an edit");
        // The current bill is named by this version's own number, so the sentence holds only as
        // long as an edit keeps the bill number.
        banner = new ZBanner(replaced + QStringLiteral(", so this version owes nothing. Only bill ") + bill.billNo +
                                 QStringLiteral(" as it is now counts in stock, khata and reports."),
                             ZTone::neutral, QStringLiteral("Earlier version"));
        banner->setAction(QStringLiteral("Open the bill now"));
        connect(banner, &ZBanner::actionTriggered, this, &SaleDetailScreen::openCurrent);
    } else if (bill.isVoid()) {
        banner = new ZBanner(QStringLiteral("This bill was cancelled, so it owes nothing. Stock and khata were reversed."),
                             ZTone::danger, QStringLiteral("Cancelled"));
    } else if (bill.editedAt) {
        banner = new ZBanner(QStringLiteral("Changed on ") + ZFormat::date(bill.editedAt) + QStringLiteral(" at ") +
                                 ZFormat::time(*bill.editedAt) +
                                 QStringLiteral(". Stock, khata and reports follow the bill as it is now."),
                             ZTone::brand, QStringLiteral("Edited"));
        banner->setAction(QStringLiteral("Earlier version"));
        connect(banner, &ZBanner::actionTriggered, this, &SaleDetailScreen::openEarlier);
    }
    if (banner) {
        banner->setObjectName(QStringLiteral("billBanner"));
        l->addWidget(banner);
    }
}

// 2. The due card: what is pending on khata, Record payment, and the UPI QR when the
// shop takes UPI.
void SaleDetailScreen::addDueCard(QVBoxLayout* l, const Sale& bill, const BillFigures& f) {
    const AppSettings& settings = m_container.read(settingsProvider).state();
    auto* card = new ZCard(ZCardTone::accent, 16);
    card->setObjectName(QStringLiteral("dueCard"));
    auto* due = new ZText(ZFormat::money(f.due) + QStringLiteral(" pending on khata"), ZTextKind::bodyStrong);
    due->setObjectName(QStringLiteral("dueText"));
    card->body()->addWidget(due);
    auto* detail = new ZText(f.dueDetail(bill), ZTextKind::small);
    detail->setObjectName(QStringLiteral("dueDetail"));
    card->body()->addWidget(detail);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(ZSpace::s);
    auto* collected = new ZButton(QStringLiteral("Record payment"), ZButtonVariant::success, ZButtonSize::sm);
    // The click handlers run after this method has returned, when f no longer exists, so they
    // capture the amount by value. The payment asked for is then the one shown on the card.
    const double amount = f.due;
    connect(collected, &ZControl::clicked, this, [this, amount] { collect(amount); });
    buttons->addWidget(collected);
    if (settings.upiReady()) {
        auto* qr = new ZButton(QStringLiteral("UPI QR"), ZButtonVariant::outline, ZButtonSize::sm);
        connect(qr, &ZControl::clicked, this, [this, amount] {
            // The number is taken from m_bill at the time of the click, and a later read may have
            // emptied it since the card was built.
            if (!m_bill) return;
            m_container.read(billPagesProvider)
                .showUpiQr(this, m_container.read(settingsProvider).state(), amount,
                           QStringLiteral("Bill ") + m_bill->billNo, m_bill->billNo);
        });
        buttons->addWidget(qr);
    }
    buttons->addStretch(1);
    card->body()->addSpacing(ZSpace::xs);
    card->body()->addLayout(buttons);
    l->addWidget(card);
}

// 4. The exchange this bill came from.
void SaleDetailScreen::addExchange(QVBoxLayout* l, const Sale& bill) {
    // The exchange comes from a separate read and may arrive after the bill. The row is left out
    // until then and appears with the refresh that read triggers.
    if (!bill.isExchange() || !m_exchange) return;
    const SaleReturn ret = *m_exchange;
    // A bill number that is missing and one that is empty are treated alike, as goods returned
    // without a bill. *ret.billNo is therefore reached only when it holds a value.
    auto* row = new ZListRow(QStringLiteral("Exchange · ") + ZFormat::money(bill.exchangeCredit) + QStringLiteral(" from ") +
                                 ret.returnNo,
                             ret.billNo.value_or(QString()).isEmpty()
                                 ? QStringLiteral("Goods returned without a bill")
                                 : QStringLiteral("Goods returned from bill ") + *ret.billNo);
    row->setObjectName(QStringLiteral("exchangeRow"));
    row->setIcon(ZIcon("currency_exchange"), ZTone::accent);
    row->setTappable(true);
    row->setChevron(true);
    // The handler keeps just the id, because ret is a local that is gone by the time the row is
    // tapped.
    const qint64 id = ret.id.value_or(0);
    connect(row, &ZControl::clicked, this, [this, id] { push(new ReturnDetailScreen(m_container, id)); });
    auto* card = new ZCard(ZCardTone::plain, 4);
    card->body()->addWidget(row);
    l->addWidget(card);
}

// 5. Its returns, cancelled ones too.
void SaleDetailScreen::addReturns(QVBoxLayout* l) {
    if (m_returns.isEmpty()) return;
    l->addWidget(new ZText(QStringLiteral("Returns from this bill"), ZTextKind::h3));
    auto* card = new ZCard(ZCardTone::plain, 4);
    card->setObjectName(QStringLiteral("billReturns"));
    bool first = true;
    // A divider goes before every row but the first, so three returns get two dividers and a
    // single return gets none.
    for (const SaleReturn& ret : m_returns) {
        if (!first) card->body()->addWidget(new ZDivider);
        first = false;
        const qint64 id = ret.id.value_or(0);
        card->body()->addWidget(new ReturnRow(ret, [this, id] { push(new ReturnDetailScreen(m_container, id)); }));
    }
    l->addWidget(card);
}

// The bill number, time and device; a bill not cancelled has Edit and Cancel, and the
// print and send bar.
ZPageSpec SaleDetailScreen::pageSpec(const Sale& bill) {
    ZPageSpec spec = recordSpec(bill.billNo, bill.createdAt, bill.deviceId);
    // A cancelled bill keeps its heading but gets neither the actions nor the bottom bar, which
    // leaves the page read-only.
    if (!bill.isVoid()) {
        auto* editButton = new ZIconButton(ZIcon("edit"), QStringLiteral("Edit bill"));
        connect(editButton, &ZControl::clicked, this, &SaleDetailScreen::edit);
        auto* cancelButton = new ZIconButton(ZIcon("block"), QStringLiteral("Cancel bill"));
        cancelButton->setColor(&ZColors::danger);
        connect(cancelButton, &ZControl::clicked, this, &SaleDetailScreen::voidBill);
        spec.actions = {editButton, cancelButton};

        // The two arguments behave differently: m_printing is passed as it is now, so the bar
        // follows it only through a refresh, while the receipt is a callback and is built from the
        // bill, settings and khata line held when it is called.
        spec.bottomBar = sendBar(m_printing, [this] { print(); }, [this] { return receipt(); });
    }
    return spec;
}

// Prefers the customer's own record and falls back to what was saved on the bill, so the card has
// a name before the record is read or when it cannot be. A blank name in the record counts as
// missing, and the last resort is the word "Customer".
QWidget* SaleDetailScreen::customerCard(const Sale& bill) {
    QString name = m_customer ? m_customer->name.trimmed() : QString();
    if (name.isEmpty()) name = bill.customerName.value_or(QString()).trimmed();
    if (name.isEmpty()) name = QStringLiteral("Customer");
    QString phone = m_customer && !m_customer->phone.trimmed().isEmpty() ? m_customer->phone
                                                                         : bill.customerPhone.value_or(QString());
    phone = phone.trimmed();
    const QString balance = m_balance ? khataBalanceWords(*m_balance) : QString();
    // Only the parts that have text are joined, so a customer with a phone but no balance yet
    // shows the phone alone, without a trailing separator.
    QStringList parts;
    if (!phone.isEmpty()) parts << phone;
    if (!balance.isEmpty()) parts << balance;
    auto* row = new ZListRow(name, parts.join(QStringLiteral(" · ")));
    row->setObjectName(QStringLiteral("customerCard"));
    row->setLeading(new ZAvatar(name, 38));
    // Opening the customer's page takes a full Customer, so the row can be tapped only once the
    // record has been read.
    if (m_customer) {
        row->setTappable(true);
        row->setChevron(true);
        // The handler gets its own copy, since m_customer is reset when the bill moves to another
        // customer.
        const Customer customer = *m_customer;
        connect(row, &ZControl::clicked, this,
                [this, customer] { push(m_container.read(billPagesProvider).customerDetail(customer)); });
    }
    auto* card = new ZCard(ZCardTone::plain, 4);
    card->body()->addWidget(row);
    return card;
}

void SaleDetailScreen::print() {
    if (!m_bill || m_printing) return;
    const Sale bill = *m_bill;
    // Handed to printReceipt() to report its progress. The refresh is needed because the send bar
    // takes m_printing as a plain value when the page is built.
    auto busy = [this](bool on) {
        m_printing = on;
        refresh();
    };
    // The khata line is read once more at print time, so it is never stale on paper.
    whenDone(this, readKhataBefore(m_container, bill), [this, bill, busy](const QFuture<std::optional<double>>& f) {
        // The receipt is printed without the khata line when it cannot be read.
        const std::optional<double> before = valueOf(f).value_or(std::nullopt);
        // Builds the receipt directly instead of through receipt(), which would use the khata
        // value the page holds rather than the one just read. A failed read and a bill that has no
        // khata line both arrive here as an empty value.
        printReceipt(ReceiptBuilder::build(bill, m_container.read(settingsProvider).state(), before), QStringLiteral("bill"),
                     QStringLiteral("Receipt printed"), busy);
    });
}

// Goes through three gates in order: no live returns, the owner's approval, then the confirmation.
// Nothing is cancelled before all three have passed.
void SaleDetailScreen::voidBill() {
    if (!m_bill) return;
    const Sale bill = *m_bill;
    // Looks at the live returns, not at m_returns as a whole, so a bill whose returns were all
    // cancelled can itself be cancelled although they are still listed on the page.
    if (!figures().liveReturns.isEmpty()) {
        ZFeedback::warn(this, QStringLiteral("Goods from this bill came back. Cancel those returns first, then the bill."));
        return;
    }
    whenResult(this, m_container.read(ownerChecksProvider).ownerOk(this, QStringLiteral("cancel a bill")), [this, bill](bool ok) {
        if (!ok) return;
        ZConfirmOptions options;
        options.cancelLabel = QStringLiteral("Keep");
        options.destructive = true;
        // Cancelling an exchange undoes two records, the new bill and its return, so it gets its
        // own question that names the return. Both branches lead to the same cancel call below.
        QFuture<bool> asked =
            bill.isExchange()
                ? ZFeedback::confirm(this, QStringLiteral("Cancel this exchange?"),
                                     QStringLiteral("Its return (") + bill.exchangeRef.value_or(QString()) +
                                         QStringLiteral(") is cancelled too: the new goods go back into stock and the goods "
                                                        "that came back leave stock again."),
                                     QStringLiteral("Cancel exchange"), options)
                : ZFeedback::confirm(this, QStringLiteral("Cancel bill ") + bill.billNo + u'?',
                                     QStringLiteral("Stock goes back, any khata credit from this bill is reversed. The bill "
                                                    "stays in history marked as cancelled."),
                                     QStringLiteral("Cancel bill"), options);
        whenResult(this, asked, [this, bill](bool confirmed) {
            if (!confirmed) return;
            // Relies on the bill having an id, as a saved one does; *bill.id is not checked.
            const qint64 id = *bill.id;
            finishCancel(m_container.read(saleServiceProvider).cancel(id),
                         QStringLiteral("Bill ") + bill.billNo + QStringLiteral(" cancelled"));
        });
    });
}

// Loads the bill into the cart, opens the sale screen and, once that is done, moves on to the
// version that replaced this one. The refusals that need no answer come first, so the owner is not
// asked to approve an edit that would be turned down anyway.
void SaleDetailScreen::edit() {
    if (!m_bill) return;
    const Sale bill = *m_bill;
    if (!figures().liveReturns.isEmpty()) {
        ZFeedback::warn(this, QStringLiteral("Goods from this bill came back. Cancel those returns first, then edit the bill."));
        return;
    }
    if (bill.isExchange()) {
        ZFeedback::warn(this, QStringLiteral("A bill from an exchange cannot be edited. Cancel it and bill again."));
        return;
    }
    whenResult(this, m_container.read(ownerChecksProvider).ownerOk(this, QStringLiteral("edit bills")), [this, bill](bool ok) {
        if (!ok) return;
        // Kept as a lambda because it is started from two places: at once when the cart is empty,
        // or after the user agrees to lose what is in it. It holds its own copy of the bill for
        // the later case.
        auto begin = [this, bill] {
            CartController& cart = m_container.read(cartProvider);
            // The sale screen works on the shared cart, so it is opened only after startEdit() has
            // finished without a failure.
            whenDone(this, cart.startEdit(bill), [this, bill](QFuture<void> started) {
                if (ZFailure::failed(this, started, {})) return;
                // Waits for the sale screen's result but ignores its value; whether an edit was
                // saved is found out by asking for a replacement of this bill. If there is none,
                // the page stays as it is. If there is one, this page now shows an earlier version
                // and gives way to the new bill.
                whenDone(this, push(m_container.read(billPagesProvider).saleScreen()), [this, bill](const QFuture<QVariant>&) {
                    const qint64 id = *bill.id;
                    whenResult(this, m_container.read(saleServiceProvider).replacementOf(id),
                               [this](const std::optional<Sale>& current) {
                                   if (current && current->id) replaceWith(new SaleDetailScreen(m_container, *current->id));
                               });
                });
            });
        };
        const CartState& state = m_container.read(cartProvider).state();
        // A cart can hold an exchange without any lines yet. That also counts as an open bill, so
        // both must be absent before the edit starts without asking.
        if (state.lines.isEmpty() && !state.exchange) {
            begin();
            return;
        }
        ZConfirmOptions options;
        options.cancelLabel = QStringLiteral("Keep");
        options.destructive = true;
        whenResult(this,
                   ZFeedback::confirm(this, QStringLiteral("Set the open bill aside?"),
                                      BillTexts::setAsideMessage(state.lines.size(), bill.billNo),
                                      QStringLiteral("Remove and edit"), options),
                   [begin](bool confirmed) {
                       if (confirmed) begin();
                   });
    });
}

// Takes the amount from the caller rather than working it out again, so the question, the recorded
// payment and the WhatsApp note all carry the same figure.
void SaleDetailScreen::collect(double amount) {
    if (!m_bill) return;
    const Sale bill = *m_bill;
    const QString name = bill.customerName.value_or(QString()).trimmed();
    ZConfirmOptions options;
    options.icon = ZIcon("payments");
    whenResult(this,
               ZFeedback::confirm(this, QStringLiteral("Collect ") + ZFormat::money(amount) + u'?',
                                  QStringLiteral("Marks this bill as paid and records the payment in ") +
                                      ZFormat::possessive(name.isEmpty() ? QStringLiteral("the customer") : name) + QStringLiteral(" khata."),
                                  QStringLiteral("Collected"), options),
               [this, bill, amount](bool confirmed) {
                   if (!confirmed) return;
                   const qint64 id = *bill.id;
                   whenDone(this,
                            m_container.read(saleServiceProvider).collectPayment(id, amount),
                            [this, bill, amount](QFuture<void> f) {
                                if (ZFailure::failed(this, f, {})) return;
                                // The WhatsApp note only for a payment that was written.
                                if (bill.customerId)
                                    m_container.read(waControllerProvider)
                                        .payment(*bill.customerId, bill.customerName.value_or(QString()),
                                                 bill.customerPhone.value_or(QString()), amount);
                            });
               });
}

void SaleDetailScreen::startReturn() {
    if (m_bill) push(m_container.read(billPagesProvider).returnEditor(m_bill));
}

// Pushed on top of this page, so going back returns to the bill the user came from.
void SaleDetailScreen::openEarlier() {
    if (!m_bill) return;
    const Sale bill = *m_bill;
    whenResult(this,
               m_container.read(saleServiceProvider).earlierVersionOf(bill),
               [this](const std::optional<Sale>& earlier) {
                   if (earlier && earlier->id) push(new SaleDetailScreen(m_container, *earlier->id));
               });
}

// Looks the bill up again by its uid instead of using m_replacement, so the button also works
// before that earlier lookup has answered. The current bill takes this page's place, whereas
// openEarlier() keeps the page underneath.
void SaleDetailScreen::openCurrent() {
    if (!m_bill || !m_bill->replacedBy) return;
    const QString uid = *m_bill->replacedBy;
    whenResult(this, m_container.read(saleServiceProvider).byUid(uid),
               [this](const std::optional<Sale>& current) {
                   if (current && current->id) replaceWith(new SaleDetailScreen(m_container, *current->id));
               });
}
