/*
 * Shows one customer's khata with its balance, ledger and bills, and runs the actions on it.
 * watchAll subscribes to the data; its callbacks store what arrives in members and call refresh,
 * and buildPage lays out the widgets from those members. Collecting and adding credit write
 * through the customer service and leave the members alone, so a changed balance comes back by way
 * of the subscriptions. Actions run as nested callbacks tied to this screen, in the order of owner
 * check where one is asked, prompt, write and toast.
 */
#include "screens/customers/customer_detail_screen.h"

#include "customers/customer_providers.h"
#include "customers/customer_service.h"
#include "net/whatsapp_service.h"
#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "providers/settings_providers.h"
#include "screens/bills/sale_detail_screen.h"
#include "screens/bills/sale_rows.h"
#include "screens/bills/sales_history_screen.h"
#include "screens/common/khata_words.h"
#include "screens/common/owner_checks.h"
#include "screens/common/share_providers.h"
#include "screens/common/upi_qr_sheet.h"
#include "screens/customers/customer_rows.h"
#include "screens/customers/customer_sheets.h"
#include "screens/customers/statement_sheet.h"
#include "settings/settings_controller.h"
#include "theme/z_spacing.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_stat.h"
#include "ui/components/z_state.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "ui/feedback/z_prompt.h"
#include "ui/layout/z_page.h"
#include "utils/futures.h"
#include "utils/money.h"
#include "utils/user_error.h"
#include "utils/z_format.h"
#include "whatsapp/wa_controller.h"
#include "whatsapp/wa_providers.h"
#include "widgets/phone_call.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

// ---- KhataTexts ----

QString KhataTexts::balanceLabel(double balance) {
    // The band comes from balanceBand, which also enables the Reminder and UPI QR buttons, so the
    // label and the buttons agree on what counts as owed. The settled band leaves the switch for
    // the plain label below; with no default case, a compiler can warn about a band added later.
    switch (balanceBand(balance)) {
    case BalanceBand::owed: return QStringLiteral("Balance due");
    case BalanceBand::ahead: return QStringLiteral("Advance with you");
    case BalanceBand::settled: break;
    }
    return QStringLiteral("Balance");
}

QString KhataTexts::balanceCaption(double balance) {
    // Must follow the same bands as balanceLabel: the card shows the amount without its sign, so
    // these two texts are what tell a debt from an advance.
    switch (balanceBand(balance)) {
    case BalanceBand::owed: return QStringLiteral("Customer owes the shop");
    case BalanceBand::ahead: return QStringLiteral("Customer paid ahead");
    case BalanceBand::settled: break;
    }
    return QStringLiteral("All settled");
}

QString KhataTexts::entryTitle(const CreditEntry& entry) {
    const QString note = entry.note.value_or(QString()).trimmed();
    // A credit is titled by its note, so "2kg rice" becomes the title and a blank note gives
    // "Credit". Returns have a fixed title, and a type that is neither credit nor return reads as
    // a payment.
    if (entry.type == QLatin1String("credit")) return note.isEmpty() ? QStringLiteral("Credit") : note;
    if (entry.type == QLatin1String("return")) return QStringLiteral("Goods returned");
    return QStringLiteral("Payment received");
}

QString KhataTexts::entrySubtitle(const CreditEntry& entry) {
    QString out = ZFormat::date(entry.createdAt) + QStringLiteral(" · ") + ZFormat::time(entry.createdAt);
    const QString note = entry.note.value_or(QString()).trimmed();
    // A credit's note is already the title, so it is left out here. For a payment with the note
    // "Cash" the subtitle ends in " · Cash".
    if (entry.type != QLatin1String("credit") && !note.isEmpty()) out += QStringLiteral(" · ") + note;
    return out;
}

QString KhataTexts::entryAmount(const CreditEntry& entry) {
    // The sign is taken from the type, not from the number: a credit raises what is owed, other
    // entries lower it. The stored amount is therefore expected to be positive.
    return (entry.type == QLatin1String("credit") ? QStringLiteral("+") : QStringLiteral("-")) + ZFormat::money(entry.amount);
}

QString KhataTexts::olderEntries(int beyond) {
    // Expects the number of entries beyond those on show, not the total; ledgerBlock does the
    // subtraction.
    return ZFormat::number(beyond) + QStringLiteral(" older entries are in the statement (top right).");
}

QString KhataTexts::reminder(const Customer& customer, const AppSettings& settings, double balance) {
    // A blank business name is replaced by "our shop" further down, so the sentence stays whole.
    const QString shop = settings.profile.businessName.trimmed();
    QString text = QStringLiteral("Hello ") + customer.name + QStringLiteral(",\n");
    // WhatsApp shows text between asterisks in bold. The balance is written as it is passed in, so
    // the wording fits only an amount that is due; the Reminder button is enabled in that case
    // alone.
    text += QStringLiteral("This is a gentle reminder from *") + (shop.isEmpty() ? QStringLiteral("our shop") : shop) +
            QStringLiteral("*. Your pending balance is *") + ZFormat::money(balance) + QStringLiteral("*.\n");
    // Left out when the shop has no working UPI setup, the same test that decides whether the UPI
    // QR button exists.
    if (settings.upiReady()) text += QStringLiteral("You can pay by UPI to ") + settings.upiId + QStringLiteral(".\n");
    text += QStringLiteral("Thank you!\n");
    return text;
}

// ---- CustomerDetailScreen ----

CustomerDetailScreen::CustomerDetailScreen(ProviderContainer& container, const Customer& customer, QWidget* parent)
    : RecordPage(container, parent), m_customer(customer), m_id(customer.id.value_or(0)) {
    setObjectName(QStringLiteral("customerDetail"));
    // The settings decide whether the UPI QR button is there, so a change has to draw the page
    // again.
    connect(&m_container.read(settingsProvider), &SettingsController::changed, this, [this] { refresh(); });
    // Whether Delete is offered depends on staffOnly(), which pageSpec reads while the page is
    // built.
    m_checksConn = connect(&m_container.read(ownerChecksProvider), &OwnerChecks::changed, this, [this] { refresh(); });
    watchAll();
    // The customer was handed to the constructor, so there is no record to wait for: the page
    // counts as ready at once, and balance, ledger and bills show their own placeholders until
    // their providers answer.
    m_read = Read::ready;
    refresh();
}

void CustomerDetailScreen::watchAll() {
    // On an error the assignment is skipped, so the last good balance stays in place and the
    // failure is noted beside it. The other callbacks here keep their old value in the same way.
    m_balanceSub = m_container.watch(this, customerBalanceProvider, m_id, [this](const AsyncValue<double>& v) {
        m_balanceFailed = v.hasError();
        if (const double* b = v.latest(); b && !v.hasError()) m_balance = *b;
        refresh();
    });
    m_ledgerSub = m_container.watch(this, customerLedgerProvider, m_id, [this](const AsyncValue<QList<CreditEntry>>& v) {
        // The text doubles as the failure flag: an answer without an error empties it, and
        // ledgerBlock looks at it just while no rows have been read.
        m_ledgerError = v.hasError() ? v.errorMessage() : QString();
        if (const auto* rows = v.latest(); rows && !v.hasError()) m_ledger = *rows;
        refresh();
    });
    // The total is read apart from the rows, so that ledgerBlock can tell how many entries lie
    // beyond ledgerShown. A failed count keeps the old number and is not reported.
    m_countSub = m_container.watch(this, customerLedgerCountProvider, m_id, [this](const AsyncValue<int>& v) {
        if (const int* n = v.latest(); n && !v.hasError()) m_ledgerCount = *n;
        refresh();
    });
    // One query feeds both the rows and the count below, so "Newest … of …" in the Bills header
    // speaks of the same set of bills.
    SalesQuery q;
    q.customerId = m_id;
    // Page 0 is the one page watched; bills beyond it are reached through seeAllBills.
    m_billsSub = m_container.watch(this, salesPageProvider, PageKey<SalesQuery>{0, q}, [this](const AsyncValue<QList<Sale>>& v) {
        m_billsError = v.hasError() ? v.errorMessage() : QString();
        if (const auto* rows = v.latest(); rows && !v.hasError()) m_bills = *rows;
        refresh();
    });
    m_totalsSub = m_container.watch(this, salesCountProvider, q, [this](const AsyncValue<int>& v) {
        if (const int* n = v.latest(); n && !v.hasError()) m_billRows = *n;
        refresh();
    });
}

QWidget* CustomerDetailScreen::balanceCard() {
    // There are three outcomes: a failure with no earlier value gives null, no answer yet gives a
    // grey placeholder, and a known balance gives the card even if a later read has failed. The
    // caller has to test for null.
    if (m_balanceFailed && !m_balance) return nullptr;
    if (!m_balance) return new ZSkeleton(std::nullopt, 110, 16);
    ZHeroMetric::Spec spec;
    spec.label = KhataTexts::balanceLabel(*m_balance);
    // The sign is dropped for display: -500 is shown as 500, and the label and caption carry the
    // direction.
    spec.value = ZFormat::money(std::abs(*m_balance));
    spec.caption = KhataTexts::balanceCaption(*m_balance);
    spec.icon = ZIcon("account_balance_wallet");
    auto* card = new ZHeroMetric(spec);
    card->setObjectName(QStringLiteral("khataBalance"));
    card->setAccessibleDescription(spec.caption);
    return card;
}

QWidget* CustomerDetailScreen::ledgerBlock() {
    // Rows already read win over an error, so a later failure leaves the list on show. With no
    // rows, an error text means that the first read failed, and no text means that it is still
    // under way.
    if (!m_ledger) {
        if (!m_ledgerError.isEmpty()) return new ZErrorState(m_ledgerError, true);
        return new ZSkeletonRow;
    }
    // An empty list is an answer and not a wait, which is why it is kept apart from the case
    // without a value above.
    if (m_ledger->isEmpty()) {
        auto* empty = new ZEmptyState(ZIcon("account_balance_wallet"), QStringLiteral("No entries yet"), {}, ZTone::brand, true);
        empty->setObjectName(QStringLiteral("ledgerEmpty"));
        return empty;
    }
    auto* column = new QWidget;
    auto* l = new QVBoxLayout(column);
    l->setContentsMargins(ZSpace::noMargins);
    l->setSpacing(ZSpace::s);
    auto* card = new ZCard(ZCardTone::plain, 4);
    card->setObjectName(QStringLiteral("khataLedger"));
    for (int i = 0; i < m_ledger->size(); ++i) {
        const CreditEntry& e = m_ledger->at(i);
        // Dividers go between the rows, so three entries get two and a single entry gets none.
        if (i > 0) card->body()->addWidget(new ZDivider);
        auto* row = new ZListRow(KhataTexts::entryTitle(e), KhataTexts::entrySubtitle(e));
        row->setCompact(true);
        // Sets icon, tone and colour together: a credit adds to the debt and is marked as a
        // warning, while returns and payments reduce it and are marked as a success.
        const bool credit = e.type == QLatin1String("credit");
        row->setIcon(credit ? ZIcon("arrow_upward") : e.type == QLatin1String("return") ? ZIcon("undo") : ZIcon("arrow_downward"),
                     credit ? ZTone::warning : ZTone::success);
        auto* amount = new ZText(KhataTexts::entryAmount(e), ZTextKind::bodyStrong);
        amount->setColor(credit ? &ZColors::danger : &ZColors::success);
        row->setTrailing(amount);
        card->body()->addWidget(row);
    }
    l->addWidget(card);
    // Compares the full count with the display limit. With a limit of 50 and 63 entries, for
    // example, the line speaks of 13 older ones; at 50 or fewer it is not added.
    if (m_ledgerCount > ledgerShown) {
        auto* older = new ZText(KhataTexts::olderEntries(m_ledgerCount - ledgerShown), ZTextKind::caption);
        older->setObjectName(QStringLiteral("olderEntries"));
        older->setAlignment(Qt::AlignHCenter);
        l->addWidget(older);
    }
    return column;
}

QWidget* CustomerDetailScreen::billsBlock() {
    // Decides between error, placeholder, empty state and rows in the same order as ledgerBlock,
    // so bills already read also outlast a failed read.
    if (!m_bills) {
        if (!m_billsError.isEmpty()) return new ZErrorState(m_billsError, true);
        return new ZSkeletonRow;
    }
    if (m_bills->isEmpty()) {
        auto* empty = new ZEmptyState(ZIcon("receipt_long"), QStringLiteral("No bills yet"), {}, ZTone::brand, true);
        empty->setObjectName(QStringLiteral("billsEmpty"));
        return empty;
    }
    // Each bill row draws its own card.
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("customerBills"));
    auto* l = new QVBoxLayout(column);
    l->setContentsMargins(ZSpace::noMargins);
    l->setSpacing(ZSpace::none);
    for (const Sale& sale : *m_bills) {
        // The click handler gets a copy of the id, because the loop's reference to the sale would
        // dangle once a new answer replaces m_bills.
        const qint64 id = sale.id.value_or(0);
        l->addWidget(new SaleRowView(sale, [this, id] { push(new SaleDetailScreen(m_container, id)); },
                                     [this] { return m_container.now(); }));
    }
    return column;
}

ZPage* CustomerDetailScreen::buildPage() {
    auto* body = new QWidget;
    auto* l = new QVBoxLayout(body);
    l->setContentsMargins(ZSpace::noMargins);
    l->setSpacing(ZSpace::ml);
    // balanceCard gives null when the balance could not be read at all; the page then starts with
    // the buttons.
    if (QWidget* card = balanceCard()) l->addWidget(card);
    addMoneyButtons(l);
    addReachButtons(l);

    l->addWidget(new ZSectionHeader(QStringLiteral("Khata ledger")));
    l->addWidget(ledgerBlock());

    auto* bills = new ZSectionHeader(QStringLiteral("Bills"));
    bills->setObjectName(QStringLiteral("billsHeader"));
    // The subtitle and "See all" appear only when there are more bills than one page holds. If a
    // page held 20, then 20 bills would all be on show and the header would stay plain, while 21
    // would read "Newest 20 of 21".
    if (m_billRows > PageKey<SalesQuery>::size) {
        bills->setSubtitle(QStringLiteral("Newest ") + QString::number(PageKey<SalesQuery>::size) + QStringLiteral(" of ") +
                           ZFormat::number(m_billRows));
        bills->setAction(QStringLiteral("See all"));
        connect(bills, &ZSectionHeader::actionTriggered, this, &CustomerDetailScreen::seeAllBills);
    }
    l->addWidget(bills);
    l->addWidget(billsBlock());
    // Takes up the spare height, so a short page keeps its blocks at the top.
    l->addStretch(1);
    return new ZPage(body, pageSpec());
}

// Collect and Add to khata.
void CustomerDetailScreen::addMoneyButtons(QVBoxLayout* l) {
    auto* money = new QHBoxLayout;
    money->setSpacing(ZSpace::sm);
    auto* collectButton = new ZButton(QStringLiteral("Collect"), ZButtonVariant::success);
    collectButton->setObjectName(QStringLiteral("collect"));
    collectButton->setIcon(ZIcon("payments"));
    collectButton->setExpand(true);
    connect(collectButton, &ZControl::clicked, this, &CustomerDetailScreen::collect);
    auto* credit = new ZButton(QStringLiteral("Add to khata"), ZButtonVariant::outline);
    credit->setObjectName(QStringLiteral("addCredit"));
    credit->setIcon(ZIcon("add"));
    credit->setExpand(true);
    connect(credit, &ZControl::clicked, this, &CustomerDetailScreen::addCredit);
    // Equal stretch factors let the two buttons share the width evenly.
    money->addWidget(collectButton, 1);
    money->addWidget(credit, 1);
    l->addLayout(money);
}

// Reminder and the UPI QR (when the shop takes UPI), both while something is due, and Call
// for a customer with a phone.
void CustomerDetailScreen::addReachButtons(QVBoxLayout* l) {
    // Judged while the page is built; a new balance reaches the buttons because its callback calls
    // refresh. With nothing due, the buttons stay in place but disabled, and their tooltip gives
    // the reason.
    const bool owes = balanceBand(balance()) == BalanceBand::owed;
    auto* reach = new QHBoxLayout;
    reach->setSpacing(ZSpace::sm);
    auto* remindButton = new ZButton(QStringLiteral("Reminder"), ZButtonVariant::tonal);
    remindButton->setObjectName(QStringLiteral("remind"));
    remindButton->setIcon(ZIcon("chat"));
    remindButton->setExpand(true);
    remindButton->setEnabled(owes);
    if (!owes) remindButton->setToolTip(QStringLiteral("Nothing is due"));
    connect(remindButton, &ZControl::clicked, this, &CustomerDetailScreen::remind);
    reach->addWidget(remindButton, 1);
    // Unlike a balance that is not due, a shop without UPI gets no button at all.
    if (m_container.read(settingsProvider).state().upiReady()) {
        auto* qr = new ZButton(QStringLiteral("UPI QR"), ZButtonVariant::outline);
        qr->setObjectName(QStringLiteral("upiQr"));
        qr->setIcon(ZIcon("qr_code"));
        qr->setEnabled(owes);
        if (!owes) qr->setToolTip(QStringLiteral("Nothing is due"));
        connect(qr, &ZControl::clicked, this, &CustomerDetailScreen::showQr);
        reach->addWidget(qr);
    }
    // A phone of blanks counts as none, as it does in remind().
    if (!m_customer.phone.trimmed().isEmpty()) {
        auto* phone = new ZIconButton(ZIcon("call"), QStringLiteral("Call"));
        phone->setObjectName(QStringLiteral("call"));
        phone->setFilled(true);
        connect(phone, &ZControl::clicked, this, &CustomerDetailScreen::call);
        reach->addWidget(phone);
    }
    l->addLayout(reach);
}

// The name and phone, a pull that reads the khata and bills again, and Statement, Edit and
// (for the owner) Delete.
ZPageSpec CustomerDetailScreen::pageSpec() {
    ZPageSpec spec;
    spec.title = m_customer.name;
    spec.subtitle = CustomerTexts::phone(m_customer);
    spec.back = true;
    spec.onBack = [this] { goBack(); };
    spec.scrollable = true;
    spec.maxWidth = maxWidth;
    // These are the five providers that watchAll subscribes to. One added there has to be added
    // here too, or a pull would leave its data as it was.
    spec.onRefresh = [this] {
        m_container.invalidate(customerBalanceProvider);
        m_container.invalidate(customerLedgerProvider);
        m_container.invalidate(customerLedgerCountProvider);
        m_container.invalidate(salesPageProvider);
        m_container.invalidate(salesCountProvider);
        // The future is already finished, so it says nothing about when the new values arrive;
        // they come through the subscriptions.
        return readyFuture();
    };
    auto* statement = new ZIconButton(ZIcon("summarize"), QStringLiteral("Statement (PDF, picture or text)"));
    statement->setObjectName(QStringLiteral("statement"));
    connect(statement, &ZControl::clicked, this, &CustomerDetailScreen::openStatement);
    auto* editButton = new ZIconButton(ZIcon("edit"), QStringLiteral("Edit"));
    editButton->setObjectName(QStringLiteral("editCustomer"));
    connect(editButton, &ZControl::clicked, this, &CustomerDetailScreen::edit);
    spec.actions = {statement, editButton};
    // This decides just what is shown. remove() asks for the owner by itself, so the action does
    // not depend on the button being hidden.
    if (!m_container.read(ownerChecksProvider).staffOnly()) {
        auto* del = new ZIconButton(ZIcon("delete"), QStringLiteral("Delete"));
        del->setObjectName(QStringLiteral("deleteCustomer"));
        del->setColor(&ZColors::danger);
        connect(del, &ZControl::clicked, this, &CustomerDetailScreen::remove);
        spec.actions << del;
    }
    return spec;
}

void CustomerDetailScreen::collect() {
    // Read once as the prompt opens: the suggested amount and the subtitle both use this value,
    // even if the balance changes while the prompt is open. Collecting starts without an owner
    // check, unlike addCredit, edit and remove.
    const double due = balance();
    ZPromptField amount;
    amount.key = QStringLiteral("amount");
    amount.label = QStringLiteral("Amount received (₹)");
    amount.amount = true;
    amount.numeric = true;
    amount.required = true;
    // The whole debt is suggested, so a full payment needs no typing. With an advance or nothing
    // due there is no amount to suggest, and none is set.
    if (due > 0) amount.initial = ZFormat::input(due);
    ZPromptField note;
    note.key = QStringLiteral("note");
    note.label = QStringLiteral("Note (optional)");
    note.hint = QStringLiteral("Cash / UPI / GPay…");
    ZPromptOptions options;
    // Only a balance owed reads "owes"; an advance or nothing is named as every page names it.
    options.subtitle = owedAmount(due) ? m_customer.name + QStringLiteral(" owes ") + ZFormat::money(due)
                                       : m_customer.name + QStringLiteral(" · ") + khataBalanceWords(due);
    options.submitLabel = QStringLiteral("Record payment");
    options.validate = [](const ZPromptValues& v) -> std::optional<QString> {
        bool ok = false;
        const double value = v.value(QStringLiteral("amount")).toDouble(&ok);
        // Written as !(value > 0) so that NaN is refused as well, which value <= 0 would let
        // through. An amount above the debt passes this test, for example 700 against 500 owed.
        if (!ok || !(value > 0)) return QStringLiteral("Enter the amount received");
        return std::nullopt;
    };
    whenResult(this, zPrompt(this, {amount, note}, QStringLiteral("Collect payment"), options),
               [this](const std::optional<ZPromptValues>& values) {
        // No values means that the prompt was closed without being submitted, so nothing is
        // written.
        if (!values) return;
        const double paid = values->value(QStringLiteral("amount")).toDouble();
        if (!(paid > 0)) return;
        const QString typed = values->value(QStringLiteral("note"));
        // An empty note is passed on as no note at all, so it is told apart from one that was
        // typed.
        const std::optional<QString> text = typed.isEmpty() ? std::nullopt : std::optional<QString>(typed);
        // A copy, because edit() can replace m_customer while the write is under way; the message
        // and the toast then still name the customer as it was when the payment was entered.
        const Customer customer = m_customer;
        const qint64 id = m_id;
        // The callback receives the finished future itself rather than its value, so a failed
        // write arrives here too and can be reported. Thanks and toast both come after that test.
        whenDone(this, m_container.read(customerServiceProvider).addPayment(id, text, paid),
                 [this, customer, paid](QFuture<qint64> done) {
            if (ZFailure::failed(this, done, QStringLiteral("Could not save: "))) return;
            // Written: now the thanks may go.
            m_container.read(waControllerProvider).payment(*customer.id, customer.name, customer.phone, paid);
            ZFeedback::success(this, QStringLiteral("Recorded ") + ZFormat::money(paid) + QStringLiteral(" from ") + customer.name);
        });
    });
}

void CustomerDetailScreen::addCredit() {
    // The owner is asked before the form opens, so a refusal costs no typing and leads to no
    // write.
    whenResult(this, m_container.read(ownerChecksProvider).ownerOk(this, QStringLiteral("add to khata without a bill")),
               [this](bool ok) {
        if (!ok) return;
        ZPromptField amount;
        amount.key = QStringLiteral("amount");
        amount.label = QStringLiteral("Amount (₹)");
        amount.amount = true;
        amount.numeric = true;
        amount.required = true;
        ZPromptField note;
        note.key = QStringLiteral("note");
        note.label = QStringLiteral("What for");
        note.hint = QStringLiteral("e.g. 2kg rice");
        note.capitalization = ZCapitalization::sentences;
        ZPromptOptions options;
        options.subtitle = QStringLiteral("Without a bill — e.g. goods given earlier");
        options.submitLabel = QStringLiteral("Add");
        options.validate = [](const ZPromptValues& v) -> std::optional<QString> {
            bool ok = false;
            const double value = v.value(QStringLiteral("amount")).toDouble(&ok);
            // The same test as in collect, which refuses zero, negative numbers, NaN and text that
            // is no number.
            if (!ok || !(value > 0)) return QStringLiteral("Enter an amount");
            return std::nullopt;
        };
        whenResult(this, zPrompt(this, {amount, note}, QStringLiteral("Add to khata"), options),
                   [this](const std::optional<ZPromptValues>& values) {
            if (!values) return;
            const double added = values->value(QStringLiteral("amount")).toDouble();
            // Repeats the prompt's test on the value that is really written, as collect does.
            if (!(added > 0)) return;
            const QString typed = values->value(QStringLiteral("note"));
            const std::optional<QString> text = typed.isEmpty() ? std::nullopt : std::optional<QString>(typed);
            // Copied before the write starts, so the toast names the customer the amount was
            // entered for, even after an edit in the meantime.
            const QString name = m_customer.name;
            const qint64 id = m_id;
            whenDone(this, m_container.read(customerServiceProvider).addCredit(id, text, added),
                     [this, name, added](QFuture<qint64> done) {
                // After a failure the toast below is skipped. Unlike collect, this path hands
                // nothing to waControllerProvider; a success ends with the toast.
                if (ZFailure::failed(this, done, QStringLiteral("Could not save: "))) return;
                ZFeedback::success(this, QStringLiteral("Added ") + ZFormat::money(added) + QStringLiteral(" to ") +
                                             ZFormat::possessive(name) + QStringLiteral(" khata"));
            });
        });
    });
}

void CustomerDetailScreen::remind() {
    // Settings and balance are read at the click, so the message carries the values of that moment
    // and not those of the last drawing.
    const QString text = KhataTexts::reminder(m_customer, m_container.read(settingsProvider).state(), balance());
    const QString phone = m_customer.phone.trimmed();
    // A blank phone is passed as no number instead of as an empty string. The bool that comes back
    // tells whether WhatsApp opened, not whether the message was sent.
    whenResult(this,
               m_container.read(whatsAppServiceProvider).send(phone.isEmpty() ? std::nullopt : std::optional<QString>(phone), text),
               [this](bool opened) {
                   if (!opened) ZFeedback::error(this, QStringLiteral("Could not open WhatsApp"));
               });
}

void CustomerDetailScreen::showQr() {
    // The customer's name goes into the payment note. The sheet records nothing, so the money
    // still has to be entered through collect once it has come in.
    showUpiQrSheet(this, QStringLiteral("Khata ") + m_customer.name, m_container.read(settingsProvider).state(), balance());
}

// Passes the phone as stored, without trimming; the button that leads here exists only for a phone
// that is not blank.
void CustomerDetailScreen::call() { callPhone(this, m_container, m_customer.phone); }

void CustomerDetailScreen::edit() {
    // The owner check stands before the editor, so a refusal leaves the record as it is.
    whenResult(this, m_container.read(ownerChecksProvider).ownerOk(this, QStringLiteral("edit customers")), [this](bool ok) {
        if (!ok) return;
        whenResult(this, showCustomerEditor(this, m_container, m_customer), [this](const std::optional<Customer>& saved) {
            if (!saved) return;
            // No subscription in watchAll delivers the customer record, so the saved one is put in
            // by hand. Without this the title, the phone and the Call button would go on showing
            // the old details.
            m_customer = *saved;
            refresh();
        });
    });
}

void CustomerDetailScreen::remove() {
    // Two gates stand before the delete: the owner check, then a question that says what goes and
    // what stays. A no at either ends the action with nothing changed.
    whenResult(this, m_container.read(ownerChecksProvider).ownerOk(this, QStringLiteral("delete customers")), [this](bool ok) {
        if (!ok) return;
        ZConfirmOptions options;
        options.destructive = true;
        whenResult(this,
                   ZFeedback::confirm(this, QStringLiteral("Delete ") + m_customer.name + u'?',
                                      QStringLiteral("Their khata entries are removed too. Bills stay."), QStringLiteral("Delete"),
                                      options),
                   [this](bool confirmed) {
            if (!confirmed) return;
            // The id is all the delete needs, and it does not change with an edit.
            const qint64 id = m_id;
            whenDone(this, m_container.read(customerServiceProvider).remove(id),
                     [this](QFuture<int> done) {
                if (ZFailure::failed(this, done, QStringLiteral("Could not delete: "))) return;
                // The page leaves only after the delete has succeeded, since its customer is then
                // gone. After a failure it stays open under the error message.
                goBack();
            });
        });
    });
}

void CustomerDetailScreen::openStatement() { showStatementSheet(this, m_container, m_customer); }

// Opens the history with the customer as last edited; it is reached from the Bills header when one
// page does not hold all the bills.
void CustomerDetailScreen::seeAllBills() { push(new SalesHistoryScreen(m_container, m_customer)); }
