/*
 * Takes goods back, against a bill or as loose items without one, and turns them into a refund or
 * a credit for a new bill. m_state holds what has been chosen; buildPage() lays out the widgets
 * and render() fills in what follows from the state. Bill rows are updated in place by render(),
 * while loose rows are built again through refresh(). Saving goes from save() through the owner
 * check to a draft of the return, then either through confirmSave() to saveReturn() or through
 * exchange() to the cart.
 */
#include "screens/returns/return_editor_screen.h"

#include "billing/billing_providers.h"
#include "billing/cart_controller.h"
#include "billing/sale_service.h"
#include "data/models/app_settings.h"
#include "data/models/record_refused.h"
#include "data/sale_calculator.h"
#include "platform/haptics.h"
#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "providers/settings_providers.h"
#include "screens/billing/code_match_sheets.h"
#include "screens/bills/bill_pages.h"
#include "screens/bills/return_detail_screen.h"
#include "screens/common/owner_checks.h"
#include "screens/customers/customer_sheets.h"
#include "screens/returns/return_lines.h"
#include "settings/settings_controller.h"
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
#include "ui/layout/z_page.h"
#include "utils/futures.h"
#include "utils/money.h"
#include "utils/z_format.h"

#include <QHBoxLayout>
#include <QShortcut>
#include <QVBoxLayout>

namespace return_editor {

// Each chip carries the method as an int, which the chosen handler in buildPage() casts back to
// RefundMethod. The chips keep the order of the list given.
QList<ZChoice> refundChoices(const QList<RefundMethod>& methods) {
    QList<ZChoice> out;
    for (RefundMethod m : methods) {
        switch (m) {
        case RefundMethod::cash: out << ZChoice{int(m), QStringLiteral("Cash"), ZIcon("payments")}; break;
        case RefundMethod::upi: out << ZChoice{int(m), QStringLiteral("UPI"), ZIcon("qr_code_2")}; break;
        case RefundMethod::khata: out << ZChoice{int(m), QStringLiteral("Khata"), ZIcon("receipt_long")}; break;
        case RefundMethod::exchange:
            out << ZChoice{int(m), QStringLiteral("Exchange"), ZIcon("currency_exchange")};
            break;
        }
    }
    return out;
}

QVBoxLayout* column(QWidget* w, int spacing) {
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(ZSpace::noMargins);
    l->setSpacing(spacing);
    return l;
}

// Hides each widget at once, because deleteLater() leaves it in place until the event loop runs.
// The delay is needed: the "No customer" button sits in the row that its own click replaces, and
// it must outlive its signal. takeAt() hands over the layout item, so that is deleted here.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

}  // namespace return_editor

ReturnEditorScreen::ReturnEditorScreen(ProviderContainer& container, std::optional<Sale> bill, QWidget* parent)
    : RecordPage(container, parent), m_state(std::move(bill)) {
    setObjectName(QStringLiteral("returnEditor"));
    // Without a bill there is nothing to read, so the editor starts ready. In any other read state
    // render() and save() return at once.
    m_read = m_state.withBill() ? Read::loading : Read::ready;
    connect(&m_container.read(settingsProvider), &SettingsController::changed, this, [this] { render(); });
    // Return and the keypad's Enter are different keys in Qt, hence two shortcuts. They call
    // save() without going through the button, so the handler checks for itself that the button is
    // enabled and no save is running.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (m_button && m_button->isEnabled() && !m_state.saving) save();
        });
    }
    refresh();
    if (m_state.withBill()) load();
}

void ReturnEditorScreen::load() {
    const Sale bill = *m_state.bill();
    takeRead(m_container.read(saleServiceProvider).forReturn(bill), [this](const ReturnEditorRead& read) { m_state.apply(read); });
}

// Lays out the page with the amounts, refund chips, hint, customer and button label still empty;
// render() at the end fills them. While the bill is not ready, readStatePage() supplies the page
// instead and the rest is skipped.
ZPage* ReturnEditorScreen::buildPage() {
    // These lists and the flag describe the previous page's widgets. Emptying them makes
    // renderMoney() and renderCustomer() fill the new holders, which they would otherwise take for
    // already up to date.
    m_billLines.clear();
    m_moneyRows.clear();
    m_moneyLabels.clear();
    m_moneyValues.clear();
    m_customerShown = false;
    if (ZPage* waiting = readStatePage(m_state.title(), ZIcon("undo"), QString(), 420)) return waiting;

    auto* body = new QWidget;
    QVBoxLayout* l = return_editor::column(body, 14);
    l->addWidget(m_state.withBill() ? billPart() : loosePart());

    // The reason.
    l->addWidget(new ZSectionHeader(QStringLiteral("Reason")));
    QList<ZChoice> reasons;
    for (const QString& r : returnReasons()) reasons << ZChoice{r, r, {}};
    auto* reasonChips = new ZFilterChips(reasons);
    reasonChips->setObjectName(QStringLiteral("reasonChips"));
    reasonChips->setWrap(true);
    // A page built again, as after each change to the loose items, shows the reason chosen before.
    if (m_state.reason()) reasonChips->setSelected(*m_state.reason());
    connect(reasonChips, &ZFilterChips::chosen, this, [this](const QVariant& v) { setReason(v.toString()); });
    m_reasonChips = reasonChips;
    l->addWidget(reasonChips);

    // The money.
    l->addWidget(new ZSectionHeader(QStringLiteral("Money back")));
    auto* moneyCard = new ZCard(ZCardTone::plain, 16);
    moneyCard->setObjectName(QStringLiteral("moneyCard"));
    m_money = new QWidget;
    return_editor::column(m_money, 6);
    moneyCard->body()->addWidget(m_money);
    moneyCard->body()->addSpacing(ZSpace::sm);
    auto* refundChips = new ZFilterChips;
    refundChips->setObjectName(QStringLiteral("refundChips"));
    refundChips->setWrap(true);
    connect(refundChips, &ZFilterChips::chosen, this,
            [this](const QVariant& v) { setRefund(static_cast<RefundMethod>(v.toInt())); });
    m_refundChips = refundChips;
    moneyCard->body()->addWidget(refundChips);
    moneyCard->body()->addSpacing(ZSpace::s);
    m_hint = new ZText(QString(), ZTextKind::small);
    m_hint->setObjectName(QStringLiteral("methodHint"));
    moneyCard->body()->addWidget(m_hint);
    l->addWidget(moneyCard);

    // The customer.
    m_customerBox = new QWidget;
    return_editor::column(m_customerBox, 0);
    l->addWidget(m_customerBox);
    l->addStretch(1);

    auto* button = new ZButton(QString(), ZButtonVariant::primary, ZButtonSize::lg);
    button->setObjectName(QStringLiteral("returnSave"));
    button->setExpand(true);
    connect(button, &ZControl::clicked, this, &ReturnEditorScreen::save);
    m_button = button;

    ZPageSpec spec;
    spec.title = m_state.title();
    spec.back = true;
    spec.onBack = [this] { goBack(); };
    spec.scrollable = true;
    spec.maxWidth = maxWidth;
    spec.bottomBar = button;
    // The focus goes to the first bill line that has a stepper; lines without one are passed over.
    // A loose return adds nothing to m_billLines, so no widget is named for the focus.
    for (ReturnBillLine* line : m_billLines)
        if (line->stepper()) {
            spec.autofocus = line->stepper();
            break;
        }
    auto* page = new ZPage(body, spec);
    // What follows from the state, filled in before the page is first laid out.
    m_building = page;
    // render() prefers m_building to page(), so the subtitle lands on the page being built here.
    // The pointer is cleared right after, and later renders go to page() again.
    render();
    m_building = nullptr;
    return page;
}

// Builds one row for each line of the bill and keeps the rows in m_billLines, so that render() can
// update them without building the page again.
QWidget* ReturnEditorScreen::billPart() {
    const Sale& bill = *m_state.bill();
    auto* part = new QWidget;
    QVBoxLayout* l = return_editor::column(part, 14);

    QString about = ZFormat::date(bill.createdAt) + QStringLiteral(" · ") + ZFormat::money(bill.total);
    // A missing name and one of blanks alone are treated the same: the row then ends with the
    // bill's total.
    const QString name = bill.customerName.value_or(QString()).trimmed();
    if (!name.isEmpty()) about += QStringLiteral(" · ") + name;
    auto* billRow = new ZListRow(QStringLiteral("Bill ") + bill.billNo, about);
    billRow->setObjectName(QStringLiteral("billRow"));
    billRow->setIcon(ZIcon("receipt_long"));
    auto* billCard = new ZCard(ZCardTone::plain, 4);
    billCard->body()->addWidget(billRow);
    l->addWidget(billCard);

    auto* header = new ZSectionHeader(QStringLiteral("What is coming back"));
    // "All" needs at least two open lines. With one, its own row is enough.
    if (m_state.openLines() >= 2) {
        header->setAction(QStringLiteral("All"));
        connect(header, &ZSectionHeader::actionTriggered, this, &ReturnEditorScreen::all);
    }
    l->addWidget(header);

    auto* card = new ZCard(ZCardTone::plain, 0);
    card->setObjectName(QStringLiteral("billLines"));
    bool first = true;
    for (const ReturnableLine& line : m_state.lines()) {
        auto* row = new ReturnBillLine(line, m_state.qtyOf(line.line), m_state.keepsStock(line.item.productId),
                                       m_state.isNotBack(line.line), !first);
        first = false;
        // The handlers keep line.line, the key that qtyOf(), setQty() and toggleStock() work with,
        // and not the row's place in the list.
        const int position = line.line;
        connect(row, &ReturnBillLine::qtyChosen, this, [this, position](double q) { setQty(position, q); });
        connect(row, &ReturnBillLine::stockTapped, this, [this, position] { toggleStock(position); });
        // Rows are added in the order of m_state.lines(), because render() pairs the two lists by
        // index.
        m_billLines.append(row);
        card->body()->addWidget(row);
    }
    l->addWidget(card);
    return part;
}

// The handlers of each row hold its index in the list, so the rows are valid only for the list
// they were built from. Changes to loose items therefore call refresh(), as render() does not
// touch these rows.
QWidget* ReturnEditorScreen::loosePart() {
    auto* part = new QWidget;
    QVBoxLayout* l = return_editor::column(part, 14);
    auto* banner =
        new ZBanner(QStringLiteral("Without the bill, today's prices are used. Click a price to change it to what the customer paid."),
                    ZTone::brand);
    banner->setIcon(ZIcon("info"));
    l->addWidget(banner);

    const QList<LooseReturnItem>& items = m_state.looseItems();
    auto* header = new ZSectionHeader(QStringLiteral("What is coming back"));
    // With an empty list the header has no "Add", since the empty state below brings its own
    // button for it.
    if (!items.isEmpty()) {
        header->setAction(QStringLiteral("Add"));
        connect(header, &ZSectionHeader::actionTriggered, this, &ReturnEditorScreen::addLoose);
    }
    l->addWidget(header);

    if (items.isEmpty()) {
        auto* empty = new ZEmptyState(ZIcon("inventory_2"), QStringLiteral("Nothing added yet"),
                                      QStringLiteral("Add each item the customer brought back."));
        empty->setObjectName(QStringLiteral("nothingAdded"));
        empty->setAction(QStringLiteral("Add an item"));
        connect(empty, &ZEmptyState::actionTriggered, this, &ReturnEditorScreen::addLoose);
        l->addWidget(empty);
    } else {
        auto* card = new ZCard(ZCardTone::plain, 0);
        card->setObjectName(QStringLiteral("looseLines"));
        for (int i = 0; i < items.size(); ++i) {
            if (i > 0) card->body()->addWidget(new ZDivider);
            auto* row = new ReturnLooseLine(items[i]);
            connect(row, &ReturnLooseLine::qtyChosen, this, [this, i](double q) { setLooseQty(i, q); });
            connect(row, &ReturnLooseLine::priceTapped, this, [this, i] { editPrice(i); });
            connect(row, &ReturnLooseLine::stockTapped, this, [this, i] { toggleLooseStock(i); });
            card->body()->addWidget(row);
        }
        l->addWidget(card);
    }

    l->addWidget(addAndScanButtons(this, [this] { addLoose(); }, [this] { scan(); }));
    return part;
}

// Brings the shown page in line with m_state. Items, totals and method are worked out once at the
// top, so the subtitle, button and money card agree with each other. It can be called at any time:
// before the page is ready it does nothing.
void ReturnEditorScreen::render() {
    if (m_read != Read::ready || !m_button) return;
    const AppSettings& settings = m_container.read(settingsProvider).state();
    const QList<SaleReturnItem> items = m_state.items();
    const SaleTotals totals = m_state.totals(settings);
    const RefundMethod method = m_state.method(settings);

    // The loop stops at the shorter of the two lists, so neither index can run past its end.
    for (qsizetype i = 0; i < m_billLines.size() && i < m_state.lines().size(); ++i) {
        const int position = m_state.lines()[i].line;
        m_billLines[i]->display(m_state.qtyOf(position), m_state.isNotBack(position));
    }
    if (ZPage* shown = m_building ? m_building : page()) shown->setSubtitle(m_state.subtitle(items, totals));
    m_button->setLabel(m_state.bottomLabel(int(items.size()), method, totals.total));
    // The arrow stands for going on to the new bill, and appears only for an exchange that has at
    // least one item. An empty exchange keeps the check mark.
    const ZIcon icon = method == RefundMethod::exchange && !items.isEmpty() ? ZIcon("arrow_forward") : ZIcon("check");
    if (m_button->icon().name() != icon.name()) m_button->setIcon(icon);
    // With nothing coming back the button stays disabled, which also blocks the keyboard
    // shortcuts.
    m_button->setEnabled(!items.isEmpty() && !m_state.saving);
    m_button->setLoading(m_state.saving);
    renderMoney(totals, method);
    renderCustomer();
    followCustomer();
}

// Keeps one balance watch, for the customer now chosen. Renders with the same customer stop at the
// id check, and a customer without an id counts as none.
void ReturnEditorScreen::followCustomer() {
    const std::optional<Customer>& customer = m_state.customer();
    const std::optional<qint64> id = customer ? customer->id : std::nullopt;
    if (id == m_followed) return;
    // Set before the watch starts, because the watch's callback calls render(), which comes back
    // here. The id then matches and the call returns, where it would otherwise start watch after
    // watch.
    m_followed = id;
    // The old balance goes first, so that the previous customer's figure is not used while the new
    // one is being read.
    m_state.setBalance(std::nullopt);
    m_balanceWatch.reset();
    if (!id) return;
    m_balanceWatch = m_container.watch(this, customerBalanceProvider, *id, [this](const AsyncValue<double>& v) {
        // A balance that cannot be read leaves the advance unsaid.
        m_state.setBalance(v.hasValue() ? std::optional<double>(v.value()) : std::nullopt);
        render();
    });
}

// Shows how the amount comes about, then the refund chips and the hint. With a subtotal of 100,
// CGST and SGST of 2.50 each, tax on top and no discount or rounding, the rows are "Items" 100,
// "GST" 5 and the total.
void ReturnEditorScreen::renderMoney(const SaleTotals& totals, RefundMethod method) {
    if (!m_money) return;
    const AppSettings& settings = m_container.read(settingsProvider).state();
    const std::optional<Sale>& bill = m_state.bill();
    // A return against a bill follows the tax flags stored with that bill, even if the settings
    // have changed since. Only a loose return uses the settings of now.
    const bool gst = bill ? bill->gstApplied : settings.gstEnabled;
    const bool inclusive = bill ? bill->pricesIncludeTax : settings.pricesIncludeTax;
    const double tax = r2(totals.cgst + totals.sgst);
    const bool showDiscount = shownAmount(totals.discount);
    const bool showTax = gst && shownAmount(tax);
    // The round off can have either sign, so its size is tested: -0.40 counts as 0.40.
    const bool showRound = shownAmount(std::fabs(totals.roundOff));
    QList<std::pair<QString, QString>> rows;
    // "Items" appears only if a discount, tax or rounding row follows it. Without those, the total
    // stands alone.
    if (showDiscount || showTax || showRound) rows.append({QStringLiteral("Items"), ZFormat::money(totals.subtotal)});
    if (showDiscount) rows.append({QStringLiteral("Their share of the discount"), u'-' + ZFormat::money(totals.discount)});
    if (showTax) rows.append({inclusive ? QStringLiteral("GST included") : QStringLiteral("GST"), ZFormat::money(tax)});
    if (showRound) rows.append({QStringLiteral("Round off"), ZFormat::money(totals.roundOff, true, true)});
    rows.append({method == RefundMethod::exchange ? QStringLiteral("Credit for the new bill") : QStringLiteral("To give back"),
                 ZFormat::money(totals.total)});

    QStringList labels;
    for (const auto& row : rows) labels << row.first;
    // The total row is always present, so the label list here is never empty and cannot match the
    // lists cleared by buildPage(): a new page gets its rows built. Switching to an exchange also
    // builds them again, as the last label changes from "To give back" to "Credit for the new
    // bill".
    if (labels != m_moneyLabels || m_moneyRows.size() != rows.size()) {
        // Another set of rows: built again. The same rows only take their new values.
        return_editor::clearLayout(m_money->layout());
        m_moneyRows.clear();
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const bool total = i == rows.size() - 1;
            auto* row = new ZDetailRow(rows[i].first, rows[i].second, total);
            if (total) row->setObjectName(QStringLiteral("returnTotal"));
            if (rows[i].first == QLatin1String("Their share of the discount")) row->setValueColor(&ZColors::success);
            m_money->layout()->addWidget(row);
            m_moneyRows.append(row);
        }
        m_moneyLabels = labels;
        m_moneyValues.clear();
        for (const auto& row : rows) m_moneyValues << row.second;
    } else {
        // Labels and row count match here, so index i means the same row in all three lists. Only
        // a text that differs is written to its widget.
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (m_moneyValues[i] != rows[i].second) {
                m_moneyRows[i]->setValue(rows[i].second);
                m_moneyValues[i] = rows[i].second;
            }
    }

    if (m_refundChips) {
        const QList<ZChoice> choices = return_editor::refundChoices(m_state.offered(settings));
        QList<QVariant> now;
        for (const ZChoice& c : m_refundChips->options()) now << c.value;
        QList<QVariant> next;
        for (const ZChoice& c : choices) next << c.value;
        // The options are replaced only when their values or order differ. The selection is set
        // every time, since the method can change while the choices stay the same.
        if (now != next) m_refundChips->setOptions(choices);
        m_refundChips->setSelected(int(method));
    }
    if (m_hint) {
        bool warning = false;
        m_hint->setText(m_state.methodHint(method, totals.total, &warning));
        m_hint->setColor(warning ? ZColorRef(&ZColors::warningDark) : ZColorRef(&ZColors::textMuted));
    }
}

// The whole customer is compared, not just the id, so a changed name or phone draws the row again.
// m_customerShown is needed because "no customer" is a state to show as well: on a new page an
// empty m_shownCustomer would equal it and the box would stay blank.
void ReturnEditorScreen::renderCustomer() {
    if (!m_customerBox) return;
    const std::optional<Customer>& c = m_state.customer();
    if (m_customerShown && m_shownCustomer == c) return;
    m_customerShown = true;
    m_shownCustomer = c;
    return_editor::clearLayout(m_customerBox->layout());
    const QString title = c ? c->name : QStringLiteral("Add customer");
    const QString subtitle = !c ? QStringLiteral("Optional — needed for khata")
                                : (c->phone.trimmed().isEmpty() ? QStringLiteral("Customer") : c->phone);
    auto* row = new ZListRow(title, subtitle);
    row->setObjectName(QStringLiteral("customerRow"));
    if (c)
        row->setLeading(new ZAvatar(c->name, 38));
    else
        row->setIcon(ZIcon("person_add"));
    if (c) {
        auto* clear = new ZButton(QStringLiteral("No customer"), ZButtonVariant::ghost, ZButtonSize::sm);
        clear->setObjectName(QStringLiteral("noCustomer"));
        connect(clear, &ZControl::clicked, this, &ReturnEditorScreen::clearCustomer);
        row->setTrailing(clear);
    }
    row->setTappable(true);
    connect(row, &ZControl::clicked, this, &ReturnEditorScreen::pickCustomer);
    auto* card = new ZCard(ZCardTone::plain, 4);
    card->body()->addWidget(row);
    m_customerBox->layout()->addWidget(card);
}

// ---- actions ----

void ReturnEditorScreen::setQty(int line, double qty) {
    m_state.setQty(line, qty);
    render();
}

void ReturnEditorScreen::all() {
    m_state.all();
    render();
}

void ReturnEditorScreen::toggleStock(int line) {
    m_state.toggleStock(line);
    render();
}

// With a bill, render() passes each row its new mark through display(). Loose rows get theirs only
// when they are constructed.
void ReturnEditorScreen::setReason(const QString& reason) {
    m_state.setReason(reason);
    if (m_state.withBill())
        render();
    else
        refresh();  // the loose rows show their marks
}

void ReturnEditorScreen::setRefund(RefundMethod method) {
    m_state.setRefund(method);
    render();
}

void ReturnEditorScreen::setLooseQty(int index, double qty) {
    m_state.setLooseQty(index, qty);
    refresh();
}

void ReturnEditorScreen::toggleLooseStock(int index) {
    m_state.toggleLooseStock(index);
    refresh();
}

// A pick brings a product or a typed item; the product is looked at first. A product is added with
// the default GST rate as set when the pick arrives. Closing the picker changes nothing.
void ReturnEditorScreen::addLoose() {
    whenResult(this, pickReturnItem(this, m_container), [this](const std::optional<ReturnPick>& pick) {
        if (!pick) return;
        if (pick->product)
            m_state.addProduct(*pick->product, m_container.read(settingsProvider).state().defaultGstRate);
        else if (pick->typed)
            m_state.addTyped(*pick->typed);
        refresh();
    });
}

void ReturnEditorScreen::scan() {
    whenResult(this, scanProduct(this, m_container, QStringLiteral("Scan the item")), [this](const std::optional<Product>& product) {
        if (!product) return;
        m_state.addProduct(*product, m_container.read(settingsProvider).state().defaultGstRate);
        ZFeedback::toast(this, product->name + QStringLiteral(" added"));
        refresh();
    });
}

// The index comes from the row's handler and is checked before the item is read. A closed prompt,
// or a text for which setLoosePrice() returns false, leaves the page as it is.
void ReturnEditorScreen::editPrice(int index) {
    if (index < 0 || index >= m_state.looseItems().size()) return;
    whenResult(this, askLoosePrice(this, m_state.looseItems()[index]), [this, index](const std::optional<QString>& typed) {
        if (typed && m_state.setLoosePrice(index, *typed)) refresh();
    });
}

// Closing the picker keeps the customer already chosen; removing one goes through clearCustomer().
void ReturnEditorScreen::pickCustomer() {
    whenResult(this, showCustomerPicker(this, m_container), [this](const std::optional<Customer>& chosen) {
        if (!chosen) return;
        m_state.setCustomer(chosen);
        render();
    });
}

void ReturnEditorScreen::clearCustomer() {
    m_state.setCustomer(std::nullopt);
    render();
}

// Checks what can be refused straight away, then asks for the owner's consent. Nothing is written
// here: the draft goes on to exchange() or confirmSave().
void ReturnEditorScreen::save() {
    if (m_state.saving || m_read != Read::ready) return;
    const AppSettings settings = m_container.read(settingsProvider).state();
    const QList<SaleReturnItem> items = m_state.items();
    const RefundMethod method = m_state.method(settings);
    // Runs before the owner check, so the owner is not asked about a return that would be turned
    // down anyway. The sentence is shown and the editor stays open.
    if (const auto refused = m_state.refusal(items, method)) {
        ZFeedback::warn(this, *refused);
        return;
    }
    whenResult(this, m_container.read(ownerChecksProvider).ownerOk(this, QStringLiteral("take goods back")),
               [this, method](bool ok) {
                   if (!ok) return;
                   // The return as it stands once the owner said yes.
                   const AppSettings now = m_container.read(settingsProvider).state();
                   // Built from m_state and the settings only now, because both can change while
                   // the owner check is open. For the same reason the items are tested again
                   // below.
                   const SaleReturn draft =
                       m_state.draft(now, staffConditions(m_container).billedBy, m_container.now());
                   if (draft.items.isEmpty()) return;
                   // An exchange counts if it was the method at the tap or is the one in the
                   // draft, so a change in between still leads to the cart and not to a refund.
                   // exchange() then sets the method on its copy.
                   if (method == RefundMethod::exchange || draft.refundMethod == RefundMethod::exchange) {
                       exchange(draft);
                       return;
                   }
                   // A refund to the khata asks with the customer's balance read now, so that
                   // it can say what goes beyond what they owe.
                   if (draft.refundMethod == RefundMethod::khata && draft.customerId) {
                       whenDone(this, m_container.read(customerBalanceProvider, *draft.customerId),
                                [this, draft](const QFuture<double>& balance) {
                                    // A balance that cannot be read leaves the advance unsaid.
                                    const std::optional<double> owed = valueOf(balance);
                                    // Without a balance the advance is passed as 0, the same as
                                    // for a refund that does not go to the khata.
                                    confirmSave(draft, owed ? SaleCalculator::advanceFrom(draft.total, *owed) : 0.0);
                                });
                       return;
                   }
                   confirmSave(draft, 0);
               });
}

// The question and the save use the same draft, held by value, so what is confirmed is what gets
// saved, even if m_state changes while the dialog is open.
void ReturnEditorScreen::confirmSave(const SaleReturn& draft, double advance) {
    ZConfirmOptions options;
    options.icon = ZIcon("undo");
    whenResult(this,
               ZFeedback::confirm(this, m_state.confirmTitle(draft.refundMethod, draft.total),
                                  m_state.confirmMessage(draft.items, advance), QStringLiteral("Save return"), options),
               [this, draft](bool confirmed) {
                   if (confirmed) saveReturn(draft);
               });
}

void ReturnEditorScreen::saveReturn(const SaleReturn& draft) {
    // Set before render(), which then disables the button and shows it loading. Until the result
    // arrives, save() and the shortcuts refuse a second run, so one return is not stored twice.
    m_state.saving = true;
    render();
    const AppSettings settings = m_container.read(settingsProvider).state();
    whenDone(this,
             m_container.read(saleServiceProvider).createReturn(draft, settings),
             [this](const QFuture<SaleReturn>& f) {
                 // Cleared before the outcome is looked at, so that the render() on either failure
                 // path enables the button again.
                 m_state.saving = false;
                 // A refusal is looked for first, since it brings its own sentence and is shown as
                 // a warning. Other errors fall through to the general failure message below.
                 if (const std::optional<QString> refused = ZFailure::sentenceOf<RecordRefused>(errorOf(f))) {
                     ZFeedback::warn(this, *refused);
                     render();
                     load();
                     return;
                 }
                 if (ZFailure::failed(this, f, QStringLiteral("Could not save the return: "))) {
                     render();
                     return;
                 }
                 // Read only after both error checks, because result() throws the stored exception
                 // if the future failed.
                 const SaleReturn saved = f.result();
                 ZFeedback::success(this, saved.returnNo + QStringLiteral(" saved"));
                 replaceWith(new ReturnDetailScreen(m_container, saved.id.value_or(0)));
             });
}

// Hands the return to the cart and opens the sale screen. createReturn() is not called on this
// path, and an open bill at the counter is cleared only after a confirmation.
void ReturnEditorScreen::exchange(const SaleReturn& draft) {
    SaleReturn ret = draft;
    ret.refundMethod = RefundMethod::exchange;
    const std::optional<Customer> customer = m_state.customer();
    // Holds copies of the return and the customer, because after a confirmation it runs when this
    // method has long returned.
    auto begin = [this, ret, customer] {
        m_container.read(cartProvider).startExchange(ret, customer);
        Haptics::selectionClick();
        replaceWith(m_container.read(billPagesProvider).saleScreen());
    };
    const CartState& cart = m_container.read(cartProvider).state();
    // An exchange already begun counts as an open bill even without lines. The question then says
    // "0 items"; one line gives "1 item" and two give "2 items".
    if (cart.lines.isEmpty() && !cart.exchange) {
        begin();
        return;
    }
    const qsizetype n = cart.lines.size();
    ZConfirmOptions options;
    options.destructive = true;
    whenResult(this,
               ZFeedback::confirm(this, QStringLiteral("Clear the open bill?"),
                                  QStringLiteral("The counter has a bill in progress (") + QString::number(n) +
                                      (n == 1 ? QStringLiteral(" item") : QStringLiteral(" items")) +
                                      QStringLiteral("). Starting the exchange clears it."),
                                  QStringLiteral("Clear and continue"), options),
               [begin](bool confirmed) {
                   if (confirmed) begin();
               });
}
