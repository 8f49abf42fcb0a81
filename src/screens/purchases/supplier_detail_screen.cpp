/*
 * Shows one supplier's account: the balance, the ledger, the purchases and the goods sent back,
 * with the actions that belong to them. The constructor subscribes to providers under the
 * supplier's id; their callbacks store what arrives in members and call refresh(), and buildPage()
 * makes the widgets from those members. Wording, signs and payment checks sit in the
 * SupplierDetail functions, which depend on nothing but their arguments. Paying and deleting run
 * as a chain of asynchronous steps, owner check, dialog, service call, and stop at the first step
 * that is refused. buildPage() may read the supplier only after readStatePage() has returned no
 * page.
 */
#include "screens/purchases/supplier_detail_screen.h"

#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "purchases/purchase_providers.h"
#include "purchases/purchase_service.h"
#include "screens/common/owner_checks.h"
#include "screens/purchases/purchase_editor_state.h"
#include "screens/purchases/purchase_routes.h"
#include "screens/purchases/supplier_sheets.h"
#include "theme/z_spacing.h"
#include "theme/z_theme.h"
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
#include "ui/layout/z_navigator.h"
#include "ui/layout/z_page.h"
#include "utils/futures.h"
#include "utils/money.h"
#include "utils/user_error.h"
#include "utils/z_format.h"
#include "widgets/phone_call.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

// ---- SupplierDetail ----

SupplierDetail::BalanceLook SupplierDetail::balance(double balance, const QString& name) {
    // The band, not a bare sign test, picks the wording, so this card, the pay dialog and the
    // delete warning agree on what counts as owed. Paid-ahead amounts are negated for display: if
    // -250 falls in that band, the card shows 250 under "Paid ahead".
    switch (balanceBand(balance)) {
    case BalanceBand::owed:
        return {QStringLiteral("You owe"), ZFormat::money(balance), QStringLiteral("What the shop still has to pay ") + name};
    case BalanceBand::ahead:
        return {QStringLiteral("Paid ahead"), ZFormat::money(-balance), QStringLiteral("Goes against the next purchase")};
    case BalanceBand::settled: break;
    }
    // A remainder of either sign that still counts as settled is shown without a minus.
    return {QStringLiteral("Balance"), ZFormat::money(std::fabs(balance)), QStringLiteral("All settled")};
}

// Joins the parts that are filled in, phone first. With neither a phone nor a GSTIN the line falls
// back to "Supplier", so it is never blank.
QString SupplierDetail::subtitle(const Supplier& supplier) {
    QStringList parts;
    if (!supplier.phone.trimmed().isEmpty()) parts << supplier.phone.trimmed();
    // A missing GSTIN and one of only spaces are treated alike.
    if (const QString gstin = supplier.gstin.value_or(QString()).trimmed(); !gstin.isEmpty())
        parts << QStringLiteral("GSTIN ") + gstin;
    return parts.isEmpty() ? QStringLiteral("Supplier") : parts.join(QStringLiteral(" · "));
}

// The entry's type decides the sign, colour and icon; the sign of the amount is not looked at. A
// purchase of 500 raises the debt and reads "+" before the formatted 500, while a payment or
// return of 500 reads "-". A type other than "purchase" and "return" is shown as a payment.
RecordRowLook SupplierDetail::ledgerLook(const SupplierEntry& entry) {
    RecordRowLook look;
    const QString date = ZFormat::date(entry.createdAt);
    const QString note = entry.note.value_or(QString()).trimmed();
    // The raw amount goes along without the sign that amountText adds, whichever type the entry
    // has.
    look.amount = entry.amount;
    look.chevron = false;
    if (entry.type == QLatin1String("purchase")) {
        // A purchase uses its note as the title, so the subtitle is the date alone. Payments and
        // returns keep a fixed title and carry the note after the date instead.
        look.title = note.isEmpty() ? QStringLiteral("Purchase") : note;
        look.subtitle = date;
        look.icon = ZIcon("local_shipping");
        look.tone = ZTone::warning;
        look.amountText = u'+' + ZFormat::money(entry.amount);
        look.amountColor = &ZColors::danger;
        return look;
    }
    look.title = entry.type == QLatin1String("return") ? QStringLiteral("Goods returned") : QStringLiteral("Paid");
    look.subtitle = note.isEmpty() ? date : date + QStringLiteral(" · ") + note;
    look.icon = entry.type == QLatin1String("return") ? ZIcon("undo") : ZIcon("arrow_upward");
    look.tone = ZTone::success;
    look.amountText = u'-' + ZFormat::money(entry.amount);
    look.amountColor = &ZColors::successDark;
    return look;
}

// Settled and paid-ahead balances share one sentence, because in both cases a new payment is money
// paid in advance.
QString SupplierDetail::paySubtitle(double balance) {
    if (balanceBand(balance) == BalanceBand::owed) return QStringLiteral("You owe ") + ZFormat::money(balance);
    return QStringLiteral("Nothing is owed — this is paid ahead");
}

// Suggests the whole debt as the payment. Without a debt the field starts empty, so an amount has
// to be typed.
QString SupplierDetail::payPrefill(double balance) {
    return balanceBand(balance) == BalanceBand::owed ? ZFormat::input(balance) : QString();
}

// Returns the message to show, or nothing when the amount can be taken. There is no upper limit:
// 750 against a debt of 500 passes, since paying ahead is allowed.
std::optional<QString> SupplierDetail::payProblem(const QString& amount) {
    const double v = PurchaseDraft::readNumber(amount, 0);
    // Written as a negated comparison so that NaN is refused along with zero and negative amounts;
    // v <= 0 would let NaN through.
    if (!(v > 0)) return QStringLiteral("Enter an amount");
    return std::nullopt;
}

// A debt does not block deletion here; it only puts an extra sentence in front of the message.
QString SupplierDetail::deleteMessage(double balance) {
    QString out;
    if (balanceBand(balance) == BalanceBand::owed)
        out = QStringLiteral("You still owe them ") + ZFormat::money(balance) + QStringLiteral(". ");
    return out + QStringLiteral("Their account goes; their purchases stay in the list.");
}

// ---- SupplierDetailScreen ----

namespace {

// The supplier's ledger, newest first, read a page at a time as the page shows it.
PagedRowModel<SupplierEntry>* ledgerModel(ProviderContainer& container, qint64 supplierId, QObject* parent) {
    // The two callbacks below are handed to the model and run later. The guarded pointer turns
    // null when the container is destroyed, and they then return an empty subscription instead of
    // using a dangling reference.
    QPointer<ProviderContainer> shop(&container);
    auto count = [shop, supplierId](QObject* receiver, std::function<void(const AsyncValue<int>&)> onChange) {
        return shop ? shop->watch(receiver, supplierLedgerCountProvider, supplierId, std::move(onChange))
                    : ProviderSubscription();
    };
    auto page = [shop, supplierId](QObject* receiver, int page,
                                   std::function<void(const AsyncValue<QList<SupplierEntry>>&)> onChange) {
        // The key pairs the page number with the supplier, so page 0 of one supplier is a
        // different entry from page 0 of another.
        return shop ? shop->watch(receiver, supplierLedgerPageProvider, PageKey<qint64>{page, supplierId}, std::move(onChange))
                    : ProviderSubscription();
    };
    // Gives the model plain text for display and accessibility only. The amount, icon and colours
    // come from the look callback passed to RecordRow::pageList in ledgerPart().
    auto roles = [](const SupplierEntry& entry, int role) -> QVariant {
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return SupplierDetail::ledgerLook(entry).title;
        return {};
    };
    return new PagedRowModel<SupplierEntry>(count, page, roles, parent);
}

// The rows of a list read whole (a supplier's purchases, its returns) as a list of the page.
template <class T>
PagedPageList* wholeList(const QString& objectName, const QList<T>& rows, std::function<RecordRowLook(const T&)> look,
                         std::function<bool(const T&)> openable) {
    // Both callbacks below hold this raw pointer, so the model has to live as long as the list
    // that calls them.
    auto* model = new RecordListModel<T>([look](const T& record) { return look(record).title; });
    model->setRows(rows);
    return RecordRow::pageList(
        objectName, model,
        [model, look](int row) -> std::optional<RecordRowLook> {
            const T* record = model->at(row);
            // A row the model has no record for gets no look, rather than a null dereference.
            if (!record) return std::nullopt;
            return look(*record);
        },
        [model, openable](int row) {
            const T* record = model->at(row);
            return record && openable(*record);
        });
}

}  // namespace

// The ledger model is made once here with the screen as its parent, and ledgerPart() uses that
// same model again whenever the page is rebuilt. The purchase and return lists differ: they get a
// new model on each build.
SupplierDetailScreen::SupplierDetailScreen(ProviderContainer& container, qint64 supplierId, QWidget* parent)
    : RecordPage(container, parent), m_id(supplierId), m_ledger(ledgerModel(container, supplierId, this)) {
    setObjectName(QStringLiteral("supplierDetail"));
    // The count decides which state ledgerPart() shows, so a change of count rebuilds the page.
    connect(m_ledger, &PagedListModel::countChanged, this, [this] { refresh(); });
    // Three outcomes are kept apart: a failed read, a read that found no supplier (an empty
    // optional), and a supplier. While a value is still loading m_read stays as it was. An error
    // leaves m_supplier untouched, so the last one read remains there.
    m_supplierSub = m_container.watch(this, supplierProvider, supplierId, [this](const AsyncValue<std::optional<Supplier>>& v) {
        if (v.hasError()) {
            m_read = Read::error;
            m_error = v.errorMessage();
        } else if (v.hasValue()) {
            m_supplier = v.value();
            m_read = m_supplier ? Read::ready : Read::missing;
        }
        refresh();
    });
    m_balanceSub = m_container.watch(this, supplierBalanceProvider, supplierId, [this](const AsyncValue<double>& v) {
        // Loading and error states are passed over, so the last balance read stays on the page
        // during a reload.
        if (v.hasValue()) {
            m_balance = v.value();
            refresh();
        }
    });
    m_purchasesSub = m_container.watch(this, purchasesProvider, std::optional<qint64>(supplierId),
                                       [this](const AsyncValue<QList<Purchase>>& v) {
                                           // The whole AsyncValue is stored, not just its rows,
                                           // because purchasesPart() tells loading, failed and
                                           // empty apart.
                                           m_purchases = v;
                                           refresh();
                                       });
    // The first field of the query is left empty and only the supplier is set. reload() must build
    // the same key, or it would invalidate a different query from the one watched here.
    m_returnsSub = m_container.watch(this, purchaseReturnsProvider, PurchaseReturnsQuery{std::nullopt, supplierId},
                                     [this](const AsyncValue<QList<PurchaseReturn>>& v) {
                                         if (v.hasValue()) {
                                             m_returns = v.value();
                                             refresh();
                                         }
                                     });
    // Builds the first page without waiting for a value to arrive.
    refresh();
}

// Invalidates what the constructor and the ledger model watch, under the same keys. A new
// subscription needs its line here too, or a refresh would leave its part of the page old.
QFuture<void> SupplierDetailScreen::reload() {
    m_container.invalidate(supplierBalanceProvider, m_id);
    m_container.invalidate(supplierLedgerCountProvider, m_id);
    // No key is given, unlike the other calls: the ledger is spread over many page keys, and it is
    // not known here which of them have been read.
    m_container.invalidate(supplierLedgerPageProvider);
    m_container.invalidate(purchasesProvider, std::optional<qint64>(m_id));
    m_container.invalidate(purchaseReturnsProvider, PurchaseReturnsQuery{std::nullopt, m_id});
    m_container.invalidate(supplierProvider, m_id);
    // The returned future follows the ledger count alone, so it can finish before the other values
    // are in. Those reach the page through their subscriptions.
    return thenOn(this, m_container.read(supplierLedgerCountProvider, m_id), [](int) {});
}

ZPage* SupplierDetailScreen::buildPage() {
    // While there is no supplier to show, this gives the page to use instead, and the build ends
    // here. The dereference below depends on that.
    if (ZPage* waiting = readStatePage(QStringLiteral("Supplier"), ZIcon("store"), QStringLiteral("Supplier not found"), 320))
        return waiting;
    const Supplier& s = *m_supplier;
    auto* body = new QWidget;
    auto* l = new QVBoxLayout(body);
    l->setContentsMargins(ZSpace::noMargins);
    l->setSpacing(ZSpace::ml);

    const SupplierDetail::BalanceLook look = SupplierDetail::balance(m_balance, s.name);
    ZHeroMetric::Spec hero;
    hero.label = look.label;
    hero.value = look.value;
    hero.caption = look.caption;
    hero.icon = ZIcon("account_balance_wallet");
    auto* metric = new ZHeroMetric(hero);
    metric->setObjectName(QStringLiteral("supplierBalance"));
    l->addWidget(metric);

    addActions(l, s);
    l->addWidget(new ZSectionHeader(QStringLiteral("Account")));
    l->addWidget(ledgerPart());
    l->addWidget(new ZSectionHeader(QStringLiteral("Purchases")));
    l->addWidget(purchasesPart());
    // This section is left out when there are no returns, and also until they are first read. The
    // account and purchases sections stay and show their own loading, error or empty state.
    if (!m_returns.isEmpty()) {
        l->addWidget(new ZSectionHeader(QStringLiteral("Goods sent back")));
        l->addWidget(returnsPart());
    }
    l->addStretch(1);
    return new ZPage(body, pageSpec(s));
}

// Pay, New purchase, Call (with a phone) and "Return goods to <supplier>".
void SupplierDetailScreen::addActions(QVBoxLayout* l, const Supplier& s) {
    auto* buttons = new QWidget;
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(ZSpace::noMargins);
    row->setSpacing(ZSpace::sm);
    auto* payButton = new ZButton(QStringLiteral("Pay"), ZButtonVariant::success);
    payButton->setObjectName(QStringLiteral("paySupplier"));
    payButton->setIcon(ZIcon("payments"));
    payButton->setExpand(true);
    connect(payButton, &ZControl::clicked, this, &SupplierDetailScreen::pay);
    auto* purchaseButton = new ZButton(QStringLiteral("New purchase"), ZButtonVariant::outline);
    purchaseButton->setObjectName(QStringLiteral("newPurchase"));
    purchaseButton->setIcon(ZIcon("shopping_cart"));
    purchaseButton->setExpand(true);
    connect(purchaseButton, &ZControl::clicked, this, &SupplierDetailScreen::newPurchase);
    row->addWidget(payButton, 1);
    row->addWidget(purchaseButton, 1);
    // A phone of only spaces counts as none, the same test as in subtitle() and call().
    if (!s.phone.trimmed().isEmpty()) {
        auto* callButton = new ZIconButton(ZIcon("call"), QStringLiteral("Call"));
        callButton->setObjectName(QStringLiteral("callSupplier"));
        callButton->setFilled(true);
        connect(callButton, &ZControl::clicked, this, &SupplierDetailScreen::call);
        row->addWidget(callButton);
    }
    l->addWidget(buttons);
    auto* returnButton = new ZButton(QStringLiteral("Return goods to ") + s.name, ZButtonVariant::tonal);
    returnButton->setObjectName(QStringLiteral("returnGoods"));
    returnButton->setIcon(ZIcon("undo"));
    returnButton->setExpand(true);
    connect(returnButton, &ZControl::clicked, this, &SupplierDetailScreen::returnGoods);
    auto* returnRow = new QHBoxLayout;
    returnRow->addWidget(returnButton, 1);
    l->addLayout(returnRow);
}

// The goods sent back, newest first; each opens its return.
QWidget* SupplierDetailScreen::returnsPart() {
    auto* card = new ZCard(ZCardTone::plain, 4);
    card->setObjectName(QStringLiteral("supplierReturns"));
    // Only a return that has an id can be opened, as the detail page is found by it.
    auto* list = wholeList<PurchaseReturn>(QStringLiteral("returnList"), m_returns,
                                           [](const PurchaseReturn& r) { return PurchaseReturnRow::look(r); },
                                           [](const PurchaseReturn& r) { return r.id.has_value(); });
    connect(list, &PagedListView::opened, this, [this](int row) {
        // The row is checked against m_returns again at the moment of opening, because a later
        // delivery may have replaced the list with a shorter one.
        if (row < m_returns.size() && m_returns[row].id) push(PurchasePages::returnDetail(m_container, *m_returns[row].id));
    });
    m_returnList = list;
    card->body()->addWidget(list);
    return card;
}

// The supplier's name and phone, refresh, and Edit and Delete.
ZPageSpec SupplierDetailScreen::pageSpec(const Supplier& s) {
    ZPageSpec spec;
    spec.title = s.name;
    spec.subtitle = SupplierDetail::subtitle(s);
    spec.back = true;
    spec.onBack = [this] { goBack(); };
    spec.scrollable = true;
    spec.maxWidth = maxWidth;
    // Hands the reload future to the page, so it can tell when the refresh is over.
    spec.onRefresh = [this] { return reload(); };
    auto* editButton = new ZIconButton(ZIcon("edit"), QStringLiteral("Edit"));
    editButton->setObjectName(QStringLiteral("editSupplier"));
    connect(editButton, &ZControl::clicked, this, &SupplierDetailScreen::edit);
    auto* deleteButton = new ZIconButton(ZIcon("delete"), QStringLiteral("Delete"));
    deleteButton->setObjectName(QStringLiteral("deleteSupplier"));
    deleteButton->setColor(&ZColors::danger);
    connect(deleteButton, &ZControl::clicked, this, &SupplierDetailScreen::deleteSupplier);
    spec.actions = {editButton, deleteButton};
    return spec;
}

QWidget* SupplierDetailScreen::ledgerPart() {
    const AsyncValue<int>& count = m_ledger->countValue();
    const int* entries = count.latest();
    // An error takes the place of the ledger only if no count was ever read. With an earlier
    // count, say 12, the list stays up after a failed refresh.
    if (count.hasError() && !entries) return new ZErrorState(count.errorMessage(), true);
    if (!entries) {
        auto* skeleton = new QWidget;
        auto* l = new QVBoxLayout(skeleton);
        l->setContentsMargins(ZSpace::noMargins);
        for (int i = 0; i < 3; ++i) l->addWidget(new ZSkeletonRow);
        return skeleton;
    }
    if (*entries <= 0) {
        auto* empty = new ZEmptyState(ZIcon("receipt_long"), QStringLiteral("No entries yet"), {}, ZTone::brand, true);
        empty->setObjectName(QStringLiteral("noEntries"));
        return empty;
    }
    auto* card = new ZCard(ZCardTone::plain, 4);
    card->setObjectName(QStringLiteral("ledgerCard"));
    auto* list = RecordRow::pageList(
        QStringLiteral("supplierLedger"), m_ledger,
        [this](int row) -> std::optional<RecordRowLook> {
            const SupplierEntry* entry = m_ledger->item(row);
            if (!entry) return std::nullopt;  // its page is not read yet
            return SupplierDetail::ledgerLook(*entry);
        },
        [this](int row) {
            const SupplierEntry* entry = m_ledger->item(row);
            // Entries without a purchase id are shown but cannot be opened.
            return entry && entry->purchaseId.has_value();
        });
    connect(list, &PagedListView::opened, this, [this](int row) {
        // The entry is looked up afresh, since its ledger page may not be loaded at that moment;
        // then nothing opens.
        if (const SupplierEntry* entry = m_ledger->item(row); entry && entry->purchaseId)
            push(PurchasePages::detail(m_container, *entry->purchaseId));
    });
    m_ledgerList = list;
    card->body()->addWidget(list);
    return card;
}

QWidget* SupplierDetailScreen::purchasesPart() {
    const QList<Purchase>* purchases = m_purchases.latest();
    // Same order as in ledgerPart(): rows already read win over a later error, and the skeleton
    // shows only before the first result.
    if (m_purchases.hasError() && !purchases) return new ZErrorState(m_purchases.errorMessage(), true);
    if (!purchases) {
        auto* skeleton = new QWidget;
        auto* l = new QVBoxLayout(skeleton);
        l->setContentsMargins(ZSpace::noMargins);
        for (int i = 0; i < 3; ++i) l->addWidget(new ZSkeletonRow);
        return skeleton;
    }
    if (purchases->isEmpty()) {
        auto* empty = new ZEmptyState(ZIcon("local_shipping"), QStringLiteral("No purchases yet"), {}, ZTone::brand, true);
        empty->setObjectName(QStringLiteral("noPurchases"));
        return empty;
    }
    // A copy is kept so that the open handler indexes the rows this list was built from.
    // m_purchases may have been replaced by then, and its latest() can be null.
    m_purchaseRows = *purchases;
    auto* card = new ZCard(ZCardTone::plain, 4);
    card->setObjectName(QStringLiteral("supplierPurchases"));
    auto* list = wholeList<Purchase>(QStringLiteral("purchaseList"), m_purchaseRows,
                                     [](const Purchase& p) { return PurchaseRow::look(p); },
                                     [](const Purchase& p) { return p.id.has_value(); });
    connect(list, &PagedListView::opened, this, [this](int row) {
        if (row < m_purchaseRows.size() && m_purchaseRows[row].id) push(PurchasePages::detail(m_container, *m_purchaseRows[row].id));
    });
    m_purchaseList = list;
    card->body()->addWidget(list);
    return card;
}

// ---- actions ----

void SupplierDetailScreen::pay() {
    // Runs in steps: owner check, prompt, service call, message. Each step starts in the callback
    // of the one before, and a refusal or a cancelled prompt ends the chain with nothing saved.
    if (!m_supplier) return;
    const double balance = m_balance;  // the one the page showed
    // Copied because m_supplier can be replaced by a new delivery while the dialogs are open; the
    // prompt title and the final message then still name the same supplier.
    const QString name = m_supplier->name;
    whenResult(this, m_container.read(ownerChecksProvider).ownerOk(this, QStringLiteral("pay a supplier")),
               [this, balance, name](bool ok) {
                   if (!ok) return;
                   ZPromptField amount;
                   // The keys "amount" and "note" are how the values are found again, in the
                   // validator and after the prompt, so they have to change together.
                   amount.key = QStringLiteral("amount");
                   amount.label = QStringLiteral("Amount (₹)");
                   amount.amount = true;
                   amount.required = true;
                   amount.initial = SupplierDetail::payPrefill(balance);
                   ZPromptField note;
                   note.key = QStringLiteral("note");
                   note.label = QStringLiteral("Note (optional)");
                   note.hint = QStringLiteral("e.g. Cash, or UPI ref");
                   note.capitalization = ZCapitalization::sentences;
                   ZPromptOptions options;
                   options.subtitle = SupplierDetail::paySubtitle(balance);
                   options.submitLabel = QStringLiteral("Record payment");
                   options.validate = [](const ZPromptValues& v) {
                       return SupplierDetail::payProblem(v.value(QStringLiteral("amount")));
                   };
                   whenResult(this, zPrompt(this, {amount, note}, QStringLiteral("Pay ") + name, options),
                              [this, name](const std::optional<ZPromptValues>& values) {
                                  if (!values) return;
                                  // The text is parsed the same way as in payProblem(), so the
                                  // number saved is the number that was checked.
                                  const double paid = PurchaseDraft::readNumber(values->value(QStringLiteral("amount")), 0);
                                  // Repeats the validator's rule, so that no zero or negative
                                  // payment reaches the service whatever the prompt returns.
                                  if (!(paid > 0)) return;
                                  const QString typed = values->value(QStringLiteral("note")).trimmed();
                                  // A blank note is passed as no note at all, not as an empty
                                  // string.
                                  const std::optional<QString> noteText =
                                      typed.isEmpty() ? std::nullopt : std::optional<QString>(typed);
                                  const qint64 id = m_id;
                                  whenDone(this,
                                           m_container.read(purchaseServiceProvider).pay(id, noteText, paid),
                                           [this, name, paid](const QFuture<void>& f) {
                                               // Ends here when the payment failed or was refused,
                                               // so the success message appears only for one that
                                               // went through.
                                               if (ZFailure::failedOrRefused(this, f, QStringLiteral("Could not save: "))) return;
                                               ZFeedback::success(this, QStringLiteral("Paid ") + ZFormat::money(paid) +
                                                                            QStringLiteral(" to ") + name);
                                           });
                              });
               });
}

// Asks twice before anything is removed: the owner check first, then a confirmation that names the
// supplier and any debt.
void SupplierDetailScreen::deleteSupplier() {
    if (!m_supplier) return;
    // Taken before the dialogs, so the debt in the warning is the one on the page when Delete was
    // pressed.
    const double balance = m_balance;
    const QString name = m_supplier->name;
    whenResult(this, m_container.read(ownerChecksProvider).ownerOk(this, QStringLiteral("delete suppliers")),
               [this, balance, name](bool ok) {
                   if (!ok) return;
                   ZConfirmOptions options;
                   options.destructive = true;
                   options.icon = ZIcon("warning");
                   whenResult(this,
                              ZFeedback::confirm(this, QStringLiteral("Delete ") + name + u'?',
                                                 SupplierDetail::deleteMessage(balance), QStringLiteral("Delete"), options),
                              [this](bool confirmed) {
                                  if (!confirmed) return;
                                  const qint64 id = m_id;
                                  whenDone(this,
                                           m_container.read(purchaseServiceProvider).removeSupplier(id),
                                           [this](const QFuture<int>& f) {
                                               if (ZFailure::failedOrRefused(this, f, QStringLiteral("Could not delete: "))) return;
                                               // Set only after the service has succeeded, and
                                               // before leaving the page.
                                               m_deleted = true;
                                               // Pops only while this screen is on top. If another
                                               // page was opened over it during the deletion, a pop
                                               // would close that page instead.
                                               if (ZNavigator* nav = ZNavigator::of(this); nav && nav->top() == this) nav->pop();
                                           });
                              });
               });
}

// The editor's result is ignored on purpose, whether it was saved or cancelled.
void SupplierDetailScreen::edit() {
    if (!m_supplier) return;
    // The saved supplier reaches the page through its provider.
    whenResult(this, showSupplierEditor(this, m_container, {}, m_supplier), [](const std::optional<Supplier>&) {});
}

void SupplierDetailScreen::call() {
    // The spaces are trimmed for the test only; the number is passed on as stored.
    if (m_supplier && !m_supplier->phone.trimmed().isEmpty()) callPhone(this, m_container, m_supplier->phone);
}

void SupplierDetailScreen::newPurchase() {
    // The supplier goes along, so the editor receives the one this page shows.
    if (m_supplier) push(PurchasePages::editor(m_container, m_supplier));
}

void SupplierDetailScreen::returnGoods() {
    if (!m_supplier) return;
    // Only the supplier is filled in; the other fields of the start keep their defaults.
    PurchaseReturnStart start;
    start.supplier = m_supplier;
    push(PurchasePages::returnEditor(m_container, start));
}
