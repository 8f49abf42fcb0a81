/*
 * Builds a return of goods to a supplier, either against one purchase, whose lines are read first,
 * or loose, with products added by hand. The draft holds the choices: handlers change it and then
 * call render() to update the existing widgets, or refresh() when rows must be added, removed or
 * rebuilt. Subscriptions feed it what the purchase and the supplier's account still owe. Two flags
 * guard the flow: m_asking allows one dialog at a time, and m_saving blocks a second save. save()
 * runs the owner check and the confirmation before saveReturn() writes.
 */
#include "screens/purchases/purchase_return_editor_screen.h"

#include "data/db/app_database.h"
#include "data/models/record_refused.h"
#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "purchases/purchase_providers.h"
#include "purchases/purchase_service.h"
#include "screens/billing/code_match_sheets.h"
#include "screens/common/owner_checks.h"
#include "screens/purchases/purchase_editor_state.h"
#include "screens/purchases/purchase_routes.h"
#include "screens/purchases/supplier_sheets.h"
#include "staff/staff_access.h"
#include "staff/staff_providers.h"
#include "theme/z_spacing.h"
#include "ui/components/z_avatar.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_state.h"
#include "ui/components/z_stepper.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "ui/feedback/z_prompt.h"
#include "ui/layout/z_page.h"
#include "utils/futures.h"
#include "utils/user_error.h"
#include "utils/z_format.h"
#include "widgets/product_picker_sheet.h"

#include <QHBoxLayout>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QVBoxLayout* column(QWidget* w, int spacing) {
    // Constructing the layout with the widget installs it there and gives the widget ownership, so
    // callers only add to it.
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(ZSpace::noMargins);
    l->setSpacing(spacing);
    return l;
}

// A line of the return: the name (bold, two lines at most) over its caption, and at the
// right the stepper or the pill.
QWidget* lineRow(ZText* name, QWidget* caption, QWidget* trailing) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("returnLine"));
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(ZSpace::ml, ZSpace::sm, ZSpace::m, ZSpace::sm);
    l->setSpacing(ZSpace::m);
    auto* texts = new QWidget;
    QVBoxLayout* c = column(texts, 2);
    name->setMaxLines(2);
    c->addWidget(name);
    // An aligned widget keeps its own preferred width instead of filling the column, so a tappable
    // cost caption does not react across the whole row.
    c->addWidget(caption, 0, Qt::AlignLeft);
    // The texts take the spare width through the stretch of 1; the stepper or pill keeps its own
    // size at the right.
    l->addWidget(texts, 1);
    l->addWidget(trailing, 0, Qt::AlignVCenter);
    return row;
}

QString boughtCaption(const ReturnablePurchaseLine& line) {
    QString out = ZFormat::unitPrice(line.item.cost, line.item.unit) + QStringLiteral(" · bought ") + ZFormat::number(line.item.qty) + u' ' +
                  line.item.unit;
    // Quantities are floating-point numbers, so a remainder of 0.0005 or less counts as nothing
    // sent back: 0.0004 adds no text, 0.5 does.
    if (line.returned > 0.0005) out += QStringLiteral(" · ") + ZFormat::number(line.returned) + QStringLiteral(" sent back");
    return out;
}

}  // namespace

PurchaseReturnEditorScreen::PurchaseReturnEditorScreen(ProviderContainer& container, std::optional<Purchase> purchase,
                                                       std::optional<Supplier> supplier, QWidget* parent)
    : RecordPage(container, parent), m_draft(std::move(purchase), std::move(supplier)) {
    setObjectName(QStringLiteral("purchaseReturnEditor"));
    // Only a return against a purchase has something to read first; a loose one can be edited at
    // once.
    m_read = m_draft.againstPurchase() ? Read::loading : Read::ready;
    // Key_Return is the main Enter key and Key_Enter the one on the number pad, so both are
    // listed.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_S), QKeySequence(Qt::CTRL | Qt::Key_Return),
                                     QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        // Limits the keys to when the focus is on this page or a widget inside it, so they do not
        // save from elsewhere in the window.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &PurchaseReturnEditorScreen::save);
    }
    // The first refresh puts up a page before load() starts. A figure from watchOwed() that
    // arrives before the lines is still stored in the draft; render() just returns early until the
    // read is ready.
    refresh();
    if (m_draft.againstPurchase()) load();
    watchOwed();
}

void PurchaseReturnEditorScreen::watchOwed() {
    const auto& purchase = m_draft.purchase();
    // The purchase of a draft is followed once, even though this method runs again after a
    // supplier is picked. A purchase without an id cannot be looked up.
    if (purchase && purchase->id && !m_purchaseSub.isActive())
        m_purchaseSub = m_container.watch(this, purchaseDetailProvider, *purchase->id,
                                          [this](const AsyncValue<std::optional<Purchase>>& v) {
                                              // A loading, failed or empty answer leaves the
                                              // amount due as it was last known.
                                              if (!v.hasValue() || !v.value()) return;
                                              m_draft.setPurchaseDue(v.value()->remainingDue());
                                              render();
                                          });
    // A purchase decides alone: if it has no supplier, the result is empty and the draft's own
    // supplier is not consulted.
    const std::optional<qint64> supplierId = purchase ? purchase->supplierId
                                             : m_draft.supplier() ? m_draft.supplier()->id
                                                                  : std::nullopt;
    // Dropped before the early return, so the balance of a supplier chosen earlier can no longer
    // be written into the draft.
    m_balanceSub.reset();
    if (!supplierId) return;
    m_balanceSub = m_container.watch(this, supplierBalanceProvider, *supplierId, [this](const AsyncValue<double>& v) {
        if (!v.hasValue()) return;
        m_draft.setBalance(v.value());
        render();
    });
}

void PurchaseReturnEditorScreen::load() {
    // Needs a purchase in the draft: the constructor and saveReturn() test againstPurchase()
    // before calling. The lines read are put into the draft by apply().
    const Purchase purchase = *m_draft.purchase();
    takeRead(m_container.read(purchaseServiceProvider).forReturn(purchase),
             [this](const PurchaseReturnRead& read) { m_draft.apply(read); });
}

ZPage* PurchaseReturnEditorScreen::buildPage() {
    // The list points at steppers of the page built before. It is emptied ahead of the early
    // return too, so a waiting page leaves no old entries behind.
    m_steppers.clear();
    const QString title = QStringLiteral("Return to supplier");
    if (ZPage* waiting = readStatePage(title, ZIcon("undo"), QString(), 420)) return waiting;

    auto* body = new QWidget;
    QVBoxLayout* l = column(body, 14);
    l->addWidget(supplierCard());
    l->addWidget(m_draft.againstPurchase() ? purchasePart() : loosePart());

    l->addWidget(new ZSectionHeader(QStringLiteral("Reason")));
    QList<ZChoice> reasons;
    for (const QString& r : purchaseReturnReasons()) reasons << ZChoice{r, r, {}};
    auto* chips = new ZFilterChips(reasons);
    chips->setObjectName(QStringLiteral("reasonChips"));
    chips->setWrap(true);
    // An empty QVariant stands for no reason chosen yet.
    chips->setSelected(m_draft.reason() ? QVariant(*m_draft.reason()) : QVariant());
    connect(chips, &ZFilterChips::chosen, this, [this](const QVariant& v) { setReason(v.toString()); });
    m_reasons = chips;
    l->addWidget(chips);

    l->addWidget(new ZSectionHeader(QStringLiteral("Settle")));
    auto* settle = new ZCard(ZCardTone::plain, 16);
    settle->setObjectName(QStringLiteral("settleCard"));
    settle->body()->setSpacing(ZSpace::m);
    // The value is left blank here, as are the settle text and the save label: render() at the end
    // of this method fills them all, so the figures have a single source.
    m_worth = new ZDetailRow(QStringLiteral("Worth"), QString(), true);
    m_worth->setObjectName(QStringLiteral("returnWorth"));
    settle->body()->addWidget(m_worth);
    // The segment values are the draft's own settle constants, so a choice goes to setSettle()
    // without translation.
    m_segment = new ZSegmented({{PurchaseReturnDraft::account, QStringLiteral("Owe them less"), {}},
                                {PurchaseReturnDraft::cash, QStringLiteral("They paid back"), {}}});
    m_segment->setObjectName(QStringLiteral("settleSegment"));
    connect(m_segment, &ZSegmented::chosen, this, [this](const QVariant& v) { setSettle(v.toString()); });
    settle->body()->addWidget(m_segment);
    m_settleText = new ZText(QString(), ZTextKind::small);
    m_settleText->setObjectName(QStringLiteral("settleText"));
    m_settleText->setMaxLines(3);
    settle->body()->addWidget(m_settleText);
    l->addWidget(settle);
    l->addStretch(1);

    auto* button = new ZButton(QString(), ZButtonVariant::primary, ZButtonSize::lg);
    button->setObjectName(QStringLiteral("saveReturn"));
    button->setIcon(ZIcon("check"));
    button->setExpand(true);
    button->setKeyHint(QStringLiteral("Ctrl+S"));
    connect(button, &ZControl::clicked, this, &PurchaseReturnEditorScreen::save);
    m_save = button;

    ZPageSpec spec;
    spec.title = title;
    spec.back = true;
    spec.onBack = [this] { goBack(); };
    spec.scrollable = true;
    spec.maxWidth = maxWidth;
    spec.bottomBar = button;
    // Takes the first line that can still be changed; entries are null for lines with nothing left
    // to return.
    for (ZStepper* stepper : m_steppers)
        if (stepper) {
            spec.autofocus = stepper;
            break;
        }
    auto* page = new ZPage(body, spec);
    // The page built once the purchase is read is not pushed: the focus goes to its first
    // stepper here.
    if (!m_focused && spec.autofocus) {
        // Done once per screen. Later rebuilds, such as the one after adding a product, skip this
        // step.
        m_focused = true;
        // The call waits for the next turn of the event loop, when buildPage() has returned. The
        // page may have been replaced by then, so the stepper is both the timer's context and a
        // guarded pointer, and a hidden screen takes no focus.
        QPointer<QWidget> first = spec.autofocus;
        QTimer::singleShot(0, first, [this, first] {
            if (first && isVisible()) first->setFocus(Qt::OtherFocusReason);
        });
    }
    // Until this method returns, page() does not yet give the new page. m_building points render()
    // at it so the subtitle lands there, and is cleared straight after so that later calls go back
    // to page().
    m_building = page;
    render();
    m_building = nullptr;
    return page;
}

QWidget* PurchaseReturnEditorScreen::supplierCard() {
    auto* card = new ZCard(ZCardTone::plain, 4);
    card->setObjectName(QStringLiteral("returnSupplierCard"));
    ZListRow* row = nullptr;
    // Three cases in order: a purchase shows its supplier, date and total; a chosen supplier shows
    // name and phone; with neither, the row asks for one.
    if (const auto& p = m_draft.purchase()) {
        const QString name = p->supplierName.value_or(QString()).trimmed();
        QString about = ZFormat::date(p->billDate);
        if (!p->billNo.trimmed().isEmpty()) about += QStringLiteral(" · bill ") + p->billNo.trimmed();
        about += QStringLiteral(" · ") + ZFormat::money(p->total);
        // A purchase with no supplier name is shown as a cash purchase.
        row = new ZListRow(name.isEmpty() ? QStringLiteral("Cash purchase") : name, about);
        row->setIcon(ZIcon("local_shipping"), ZTone::brand);
    } else if (const auto& s = m_draft.supplier()) {
        row = new ZListRow(s->name, s->phone.trimmed().isEmpty() ? QStringLiteral("Supplier") : s->phone);
        row->setLeading(new ZAvatar(s->name, 38));
        row->setChevron(true);
        row->setTappable(true);
    } else {
        row = new ZListRow(QStringLiteral("Choose the supplier"), QStringLiteral("Needed to take it off what you owe them"));
        row->setIcon(ZIcon("local_shipping"), ZTone::brand);
        row->setChevron(true);
        row->setTappable(true);
    }
    row->setObjectName(QStringLiteral("returnSupplierRow"));
    // A return against a purchase takes its supplier from that purchase, so only a loose return
    // can change it here.
    if (!m_draft.againstPurchase()) connect(row, &ZControl::clicked, this, &PurchaseReturnEditorScreen::pickSupplier);
    card->body()->addWidget(row);
    return card;
}

QWidget* PurchaseReturnEditorScreen::purchasePart() {
    auto* part = new QWidget;
    QVBoxLayout* l = column(part, 14);
    l->addWidget(new ZSectionHeader(QStringLiteral("What is going back")));
    auto* card = new ZCard(ZCardTone::plain, 0);
    card->setObjectName(QStringLiteral("purchaseReturnLines"));
    card->body()->setSpacing(ZSpace::none);
    bool first = true;
    for (const ReturnablePurchaseLine& line : m_draft.lines()) {
        if (!first) card->body()->addWidget(new ZDivider);
        first = false;
        const double left = line.left();
        auto* name = new ZText(line.item.name, ZTextKind::bodyStrong);
        if (!(left > 0)) name->setColor(&ZColors::textMuted);
        auto* caption = new ZText(boughtCaption(line), ZTextKind::caption);
        caption->setMaxLines(2);
        QWidget* trailing = nullptr;
        ZStepper* stepper = nullptr;
        if (left > 0) {
            // The stepper starts at the quantity already chosen in the draft, so a rebuild keeps
            // it, and line.left() is its upper limit.
            stepper = zBoundedStepper(m_draft.chosen(line.line), left, line.item.name);
            // This is the line's own number, which chosen() and choose() use as the key, not its
            // place in the loop. It is copied because the handler outlives the loop variable.
            const int position = line.line;
            connect(stepper, &ZStepper::chosen, this, [this, position](double q) { chooseQty(position, q); });
            trailing = stepper;
        } else {
            auto* pill = new ZPill(QStringLiteral("All sent back"), ZTone::neutral);
            pill->setObjectName(QStringLiteral("allSentBack"));
            trailing = pill;
        }
        // A null is added for a fully returned line so that m_steppers keeps the same positions as
        // m_draft.lines(). With lines A, B and C and B all sent back, the list is stepper, null,
        // stepper; without the null, render() would give C's stepper the quantity of B.
        m_steppers.append(stepper);
        card->body()->addWidget(lineRow(name, caption, trailing));
    }
    l->addWidget(card);
    return part;
}

QWidget* PurchaseReturnEditorScreen::loosePart() {
    auto* part = new QWidget;
    QVBoxLayout* l = column(part, 14);
    const QList<LoosePurchaseReturnLine>& lines = m_draft.looseLines();
    auto* header = new ZSectionHeader(QStringLiteral("What is going back"));
    // With no lines yet, the empty state below carries the add action instead.
    if (!lines.isEmpty()) {
        header->setAction(QStringLiteral("Add"));
        connect(header, &ZSectionHeader::actionTriggered, this, &PurchaseReturnEditorScreen::addItem);
    }
    l->addWidget(header);
    if (lines.isEmpty()) {
        auto* empty = new ZEmptyState(ZIcon("inventory_2"), QStringLiteral("Nothing added yet"),
                                      QStringLiteral("Add each item going back to the supplier."), ZTone::brand, true);
        empty->setObjectName(QStringLiteral("nothingAdded"));
        empty->setAction(QStringLiteral("Add an item"));
        connect(empty, &ZEmptyState::actionTriggered, this, &PurchaseReturnEditorScreen::addItem);
        l->addWidget(empty);
    } else {
        auto* card = new ZCard(ZCardTone::plain, 0);
        card->setObjectName(QStringLiteral("looseReturnLines"));
        card->body()->setSpacing(ZSpace::none);
        for (int i = 0; i < lines.size(); ++i) {
            if (i > 0) card->body()->addWidget(new ZDivider);
            const LoosePurchaseReturnLine& line = lines[i];
            // A cost of 0 counts as not set: the caption then asks for it in the warning colour.
            const bool priced = line.cost > 0;
            auto* cost = new ZTextAction(priced ? ZFormat::unitPrice(line.cost, line.product.unit) + QStringLiteral(" · edit")
                                                : QStringLiteral("Set the cost"),
                                         ZTextKind::caption);
            cost->setObjectName(QStringLiteral("looseCost"));
            cost->setColor(priced ? ZColorRef(&ZColors::brandDeep) : ZColorRef(&ZColors::warningDark));
            // The handlers hold the line's index, which is right only until the list changes.
            // Adding or dropping a line therefore has to go through refresh(), which builds the
            // rows again with new indexes.
            connect(cost, &ZControl::clicked, this, [this, i] { editCost(i); });
            // No purchase stands behind a loose line, so there is no bought quantity to limit it
            // by.
            auto* stepper = zBoundedStepper(line.qty, ZStepper::unlimited, line.product.name);
            connect(stepper, &ZStepper::chosen, this, [this, i](double q) { setLooseQty(i, q); });
            m_steppers.append(stepper);
            card->body()->addWidget(lineRow(new ZText(line.product.name, ZTextKind::bodyStrong), cost, stepper));
        }
        l->addWidget(card);
    }
    l->addWidget(addAndScanButtons(this, [this] { addItem(); }, [this] { scan(); }));
    return part;
}

void PurchaseReturnEditorScreen::render() {
    // Subscriptions can call this before the form exists, so it does nothing until the read is
    // ready and the save button has been built.
    if (m_read != Read::ready || !m_save) return;
    // The items are taken once and used for the total and for enabling the button, so both
    // describe the same state of the draft.
    const QList<PurchaseReturnItem> items = m_draft.items();
    const double total = m_draft.total(items);
    // Writes the draft's quantities back into the steppers, pairing the two lists by position. The
    // steppers of loose lines are left alone.
    if (m_draft.againstPurchase())
        for (qsizetype i = 0; i < m_steppers.size() && i < m_draft.lines().size(); ++i)
            if (m_steppers[i]) m_steppers[i]->setValue(m_draft.chosen(m_draft.lines()[i].line));
    if (ZPage* shown = m_building ? m_building : page()) shown->setSubtitle(m_draft.subtitle());
    m_save->setLabel(m_draft.saveLabel());
    m_save->setEnabled(!items.isEmpty() && !m_saving);
    m_save->setLoading(m_saving);
    if (m_worth) m_worth->setValue(ZFormat::money(total));
    // The selection is read from the draft rather than from the last press, so a settlement the
    // draft refused jumps back.
    if (m_segment) m_segment->setSelected(m_draft.onAccount() ? PurchaseReturnDraft::account : PurchaseReturnDraft::cash);
    if (m_settleText) m_settleText->setText(m_draft.settleText(total));
    if (m_reasons && m_draft.reason()) m_reasons->setSelected(*m_draft.reason());
}

// ---- actions ----

void PurchaseReturnEditorScreen::chooseQty(int line, double qty) {
    m_draft.choose(line, qty);
    render();
}

void PurchaseReturnEditorScreen::setLooseQty(int index, double qty) {
    // The draft may drop a line when its quantity changes, and comparing the sizes shows it. If
    // the second of three lines goes, the third becomes index 1 while its handlers still hold 2,
    // hence the rebuild. Otherwise the rows stay, along with the stepper in use.
    const qsizetype before = m_draft.looseLines().size();
    m_draft.setLooseQty(index, qty);
    if (m_draft.looseLines().size() != before)
        refresh();  // a line went
    else
        render();
}

void PurchaseReturnEditorScreen::addItem() {
    // m_asking is shared by the pickers, the scanner, the cost prompt and save(), so none of them
    // opens over another. Products are added by hand only to a loose return.
    if (m_asking || m_draft.againstPurchase()) return;
    m_asking = true;
    ProductPickerOptions options;
    options.title = QStringLiteral("What is going back?");
    options.costCaption = true;
    whenDone(this, showProductPicker(this, m_container, options), [this](const QFuture<std::optional<Product>>& f) {
        // Cleared before any return, or closing the picker without a choice would block every
        // later dialog.
        m_asking = false;
        // A future can finish without a result, so the count is tested before result() is read; an
        // empty optional means no product was picked.
        if (f.resultCount() == 0 || !f.result()) return;
        m_draft.addProduct(*f.result());
        refresh();
    });
}

void PurchaseReturnEditorScreen::scan() {
    if (m_asking || m_draft.againstPurchase()) return;
    m_asking = true;
    whenDone(this, scanProduct(this, m_container, QStringLiteral("Scan the item")),
             [this](const QFuture<std::optional<Product>>& f) {
                 m_asking = false;
                 // The value is an optional inside an optional. value_or() flattens it, so a scan
                 // that gave no result and one that found no product both end here quietly.
                 if (const auto product = valueOf(f).value_or(std::nullopt)) {
                     m_draft.addProduct(*product);
                     refresh();
                 }
             });
}

void PurchaseReturnEditorScreen::editCost(int index) {
    if (m_asking || index < 0 || index >= m_draft.looseLines().size()) return;
    const LoosePurchaseReturnLine& line = m_draft.looseLines()[index];
    ZPromptTextOptions options;
    options.subtitle = QStringLiteral("What the supplier charged for one");
    // A cost of 0 opens the prompt empty instead of with a 0 to delete.
    options.initial = line.cost > 0 ? ZFormat::input(line.cost) : QString();
    options.amount = true;
    options.submitLabel = QStringLiteral("Update");
    options.label = QStringLiteral("Cost (₹)");
    // Kept by value to recognise the line again when the prompt closes; the reference to the line
    // is not used after that point. A product without an id counts as 0 on both sides of the
    // comparison.
    const qint64 productId = line.product.id.value_or(0);
    m_asking = true;
    whenDone(this, zPromptText(this, QStringLiteral("Cost of ") + line.product.name, options),
             [this, index, productId](const QFuture<std::optional<QString>>& f) {
                 m_asking = false;
                 if (f.resultCount() == 0 || !f.result()) return;
                 // The line may have moved while the prompt was open.
                 if (index >= m_draft.looseLines().size() || m_draft.looseLines()[index].product.id.value_or(0) != productId)
                     return;
                 // The page is rebuilt only if the draft took the typed cost, as the caption and
                 // its colour are set while the row is built.
                 if (m_draft.setLooseCost(index, *f.result())) refresh();
             });
}

void PurchaseReturnEditorScreen::pickSupplier() {
    if (m_asking || m_draft.againstPurchase()) return;
    m_asking = true;
    whenDone(this, showSupplierPicker(this, m_container), [this](const QFuture<std::optional<Supplier>>& f) {
        m_asking = false;
        if (f.resultCount() == 0 || !f.result()) return;
        // The draft has to hold the new supplier before watchOwed() runs, since that is where it
        // reads the id to follow. The refresh then rebuilds the supplier card.
        m_draft.chooseSupplier(*f.result());
        watchOwed();
        refresh();
    });
}

void PurchaseReturnEditorScreen::setSettle(const QString& settle) {
    // A refusal comes back as a sentence to show. render() follows in both cases, because after a
    // refusal the segment must return to the settlement the draft still holds.
    if (const auto refused = m_draft.setSettle(settle)) ZFeedback::warn(this, *refused);
    render();
}

void PurchaseReturnEditorScreen::setReason(const QString& reason) {
    m_draft.setReason(reason);
    render();
}

void PurchaseReturnEditorScreen::save() {
    // The shortcuts call this directly, even while the button is disabled, so the state is tested
    // here as well.
    if (m_saving || m_asking || m_read != Read::ready) return;
    const QList<PurchaseReturnItem> items = m_draft.items();
    if (items.isEmpty()) {
        ZFeedback::warn(this, QStringLiteral("Choose what is going back"));
        return;
    }
    // Held across the owner check and the confirmation. Every way out below has to clear it, or
    // the page would accept no further action.
    m_asking = true;
    whenDone(this, m_container.read(ownerChecksProvider).ownerOk(this, QStringLiteral("return goods to a supplier")),
             [this](const QFuture<bool>& ok) {
                 if (ok.resultCount() == 0 || !ok.result()) {
                     m_asking = false;
                     return;
                 }
                 // The return as it stands once the owner said yes.
                 const PurchaseReturn draft = m_draft.draft(staffConditions(m_container).billedBy, m_container.now());
                 // Tested again because this draft was built after the owner check, not from the
                 // items counted above.
                 if (draft.items.isEmpty()) {
                     m_asking = false;
                     return;
                 }
                 ZConfirmOptions options;
                 options.icon = ZIcon("undo");
                 whenDone(this,
                          ZFeedback::confirm(this, m_draft.confirmTitle(draft.total),
                                             m_draft.confirmMessage(int(draft.items.size()), m_draft.advance(draft.total)),
                                             QStringLiteral("Save return"),
                                             options),
                          [this, draft](const QFuture<bool>& confirmed) {
                              // Cleared before saveReturn(), which sets m_saving at once, so a new
                              // save stays blocked while this one is written.
                              m_asking = false;
                              // The draft was captured by value, so what is written is exactly
                              // what the question showed, even if a subscription has updated
                              // m_draft meanwhile.
                              if (confirmed.resultCount() > 0 && confirmed.result()) saveReturn(draft);
                          });
             });
}

void PurchaseReturnEditorScreen::saveReturn(const PurchaseReturn& draft) {
    m_saving = true;
    // Shows the loading state and disables the button before the write starts.
    render();
    whenDone(this,
             m_container.read(purchaseServiceProvider).createReturn(draft),
             [this](const QFuture<PurchaseReturn>& f) {
                 // Noted separately because failedOrRefused() answers yes to both kinds of
                 // failure, and only a refusal calls for reading the purchase again.
                 const bool refused = bool(ZFailure::sentenceOf(errorOf(f)));
                 if (ZFailure::failedOrRefused(this, f, QStringLiteral("Could not save: "))) {
                     // The draft is untouched by a failed save, so unlocking the button is enough
                     // to let the user try again with the same choices.
                     m_saving = false;
                     render();
                     if (refused && m_draft.againstPurchase()) load();  // what is left now, and the choices that still fit
                     return;
                 }
                 // Reached only when the write neither failed nor was refused, so the future holds
                 // the stored return with its number.
                 const PurchaseReturn saved = f.result();
                 ZFeedback::success(this, saved.returnNo + QStringLiteral(" saved"));
                 // The page stays saving while it goes: a second press writes nothing.
                 replaceWith(PurchasePages::returnDetail(m_container, saved.id.value_or(0)));
             });
}
