/*
 * Builds the page on which goods bought are entered line by line and saved as a purchase. The
 * draft holds the supplier, lines, payment and cost choice; handlers change it first and then
 * redraw from it with rebuildSupplier(), rebuildLines() and updateFigures(). The bill number and
 * note stay in their fields, and the date in m_billDate, until save() gathers them. Pickers, scans
 * and prompts answer later through futures, with m_asking raised while one is open. Picking,
 * scanning and editing all end in askLine(), which writes the line. save() hands the purchase to
 * the service and closes the page with the saved record.
 */
#include "screens/purchases/purchase_editor_screen.h"

#include "data/models/expiry_dates.h"
#include "products/product_providers.h"
#include "products/product_service.h"
#include "providers/core_providers.h"
#include "purchases/purchase_providers.h"
#include "purchases/purchase_service.h"
#include "screens/billing/code_match_sheets.h"
#include "screens/common/scanner_screen.h"
#include "screens/common/screen_blocks.h"
#include "screens/products/product_editor.h"
#include "screens/purchases/supplier_sheets.h"
#include "theme/z_spacing.h"
#include "ui/components/z_avatar.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_state.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "ui/feedback/z_prompt.h"
#include "ui/layout/z_navigator.h"
#include "utils/futures.h"
#include "utils/user_error.h"
#include "utils/z_format.h"
#include "widgets/date_picker.h"
#include "widgets/product_picker_sheet.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

constexpr double kEditorWidth = 720;

// A bare column that keeps its place in the page while replaceBlock() swaps the block inside it.
// Zero margins and spacing let the block line up with its neighbours. It has no parent until the
// caller adds it to a layout.
QWidget* holder() {
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(ZSpace::noMargins);
    l->setSpacing(ZSpace::none);
    return w;
}

// The end of a line row: its total and the remove button.
QWidget* lineTrail(double total, std::function<void()> remove) {
    auto* w = new QWidget;
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(ZSpace::noMargins);
    l->setSpacing(ZSpace::xxs);
    auto* amount = new ZText(ZFormat::money(total), ZTextKind::bodyStrong);
    amount->setObjectName(QStringLiteral("lineTotal"));
    l->addWidget(amount);
    auto* button = new ZIconButton(ZIcon("remove_circle"), QStringLiteral("Remove"));
    button->setObjectName(QStringLiteral("removeLine"));
    // The button is also the context object, so the connection goes when the button does. Running
    // the callback takes this very row off the page, because removeLine() rebuilds all rows.
    QObject::connect(button, &ZControl::clicked, button, std::move(remove));
    l->addWidget(button);
    return w;
}

}  // namespace

// Order matters here: the add functions create the widgets, build() puts them in the page, and
// only then do the three refresh calls fill them from the draft. The supplier argument is moved
// into the draft, so from here on it must be read through m_draft.
PurchaseEditorScreen::PurchaseEditorScreen(ProviderContainer& container, std::optional<Supplier> supplier, QWidget* parent)
    : ZPage(Deferred{}, parent), m_container(container), m_draft(std::move(supplier)), m_billDate(container.now()) {
    setObjectName(QStringLiteral("purchaseEditor"));
    auto* body = new QWidget;
    auto* l = new QVBoxLayout(body);
    l->setContentsMargins(ZSpace::noMargins);
    l->setSpacing(ZSpace::ml);

    // 1. The supplier.
    m_supplierHolder = holder();
    l->addWidget(m_supplierHolder);
    addBillFields(l);
    addItems(l);
    addPayment(l);
    addCostAndNote(l);
    l->addStretch(1);

    ZPageSpec spec;
    spec.keepsTypedInput = true;
    spec.title = QStringLiteral("New purchase");
    spec.subtitle = m_draft.subtitle();
    spec.scrollable = true;
    spec.maxWidth = kEditorWidth;
    spec.bottomBar = saveBar();
    // Needs addBillFields() to have run, since that is what sets m_billNo.
    spec.autofocus = m_billNo;
    build(body, spec);

    // Qt treats Return on the main keys and Enter on the keypad as different keys, so both are
    // bound besides Ctrl+S. The context limits them to times when the focus is on this page or a
    // widget inside it.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_S), QKeySequence(Qt::CTRL | Qt::Key_Return),
                                     QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &PurchaseEditorScreen::save);
    }
    // Enter in the bill number goes on to the items.
    connect(m_billNo, &ZTextField::submitted, this, [this] {
        // With lines already entered, Enter does nothing here, so it can't open the picker over a
        // bill that is under way.
        if (m_draft.lines().isEmpty()) addItem();
    });
    // The order starts from the field's inner input, not from the ZTextField around it, so that
    // Tab leaves the bill number for the date.
    setTabOrder(m_billNo->input(), m_dateButton);

    // updateFigures() writes to the paid field, the notes, the chips and the save button, so it
    // may only run once all of them exist. The supplier card and the line block are first created
    // here; until then their holders are empty.
    rebuildSupplier();
    rebuildLines();
    updateFigures();
}

// 2. The supplier's bill number and the bill date.
void PurchaseEditorScreen::addBillFields(QVBoxLayout* l) {
    m_billNo = new ZTextField;
    m_billNo->setObjectName(QStringLiteral("billNo"));
    m_billNo->setLabel(QStringLiteral("Supplier's bill no."));
    m_billNo->setHint(QStringLiteral("Optional"));
    m_billNo->setMaxLength(40);
    auto* dateBlock = new QWidget;
    auto* dateColumn = new QVBoxLayout(dateBlock);
    dateColumn->setContentsMargins(ZSpace::noMargins);
    dateColumn->setSpacing(ZSpace::xs);
    dateColumn->addWidget(new ZText(QStringLiteral("Bill date"), ZTextKind::label));
    m_dateButton = new ZButton(ZFormat::dateShort(m_billDate), ZButtonVariant::outline);
    m_dateButton->setObjectName(QStringLiteral("billDate"));
    m_dateButton->setIcon(ZIcon("calendar_today"));
    m_dateButton->setExpand(true);
    connect(m_dateButton, &ZControl::clicked, this, &PurchaseEditorScreen::pickBillDate);
    dateColumn->addWidget(m_dateButton);
    dateColumn->addStretch(1);
    l->addWidget(new ZFormRow({m_billNo, dateBlock}));
}

// 3-5. The lines, under "Items" with its Add, and the add and scan buttons.
void PurchaseEditorScreen::addItems(QVBoxLayout* l) {
    auto* items = new ZSectionHeader(QStringLiteral("Items"));
    items->setAction(QStringLiteral("Add"));
    connect(items, &ZSectionHeader::actionTriggered, this, &PurchaseEditorScreen::addItem);
    // Kept so that rebuildLines() can hide the header's Add while the empty state offers its own.
    m_itemsHeader = items;
    l->addWidget(items);
    m_linesHolder = holder();
    l->addWidget(m_linesHolder);
    l->addWidget(addAndScanButtons(this, [this] { addItem(); }, [this] { scan(); }));
}

// 6. Payment: the bill total, what was paid now and how.
void PurchaseEditorScreen::addPayment(QVBoxLayout* l) {
    l->addWidget(new ZSectionHeader(QStringLiteral("Payment")));
    auto* pay = new ZCard(ZCardTone::plain, 16);
    pay->setObjectName(QStringLiteral("paymentCard"));
    pay->body()->setSpacing(ZSpace::sm);
    auto* totalRow = new QWidget;
    auto* totalLayout = new QHBoxLayout(totalRow);
    totalLayout->setContentsMargins(ZSpace::noMargins);
    totalLayout->addWidget(new ZText(QStringLiteral("Bill total"), ZTextKind::bodyStrong), 1);
    // The zero is only a starting text; updateFigures() replaces it with the draft's total before
    // the constructor ends.
    m_totalValue = new ZText(ZFormat::money(0), ZTextKind::h3);
    m_totalValue->setObjectName(QStringLiteral("billTotal"));
    totalLayout->addWidget(m_totalValue);
    pay->body()->addWidget(totalRow);
    m_noSupplier = new ZText(QStringLiteral("Without a supplier the purchase is taken as paid in full."), ZTextKind::caption);
    m_noSupplier->setObjectName(QStringLiteral("noSupplierNote"));
    m_noSupplier->setMaxLines(3);
    pay->body()->addWidget(m_noSupplier);
    pay->body()->addWidget(paidBlock());
    // Each chip carries the enum's number as its value, which the handler below casts back to a
    // PaymentMethod. A new chip must therefore use the enum value and not its position. Choosing a
    // method changes no figure, so nothing is redrawn.
    m_methods = new ZFilterChips({{int(PaymentMethod::cash), QStringLiteral("Cash"), {}},
                                  {int(PaymentMethod::upi), QStringLiteral("UPI"), {}},
                                  {int(PaymentMethod::card), QStringLiteral("Card"), {}},
                                  {int(PaymentMethod::other), QStringLiteral("Bank"), {}}});
    m_methods->setObjectName(QStringLiteral("paymentMethods"));
    m_methods->setSelected(int(m_draft.method));
    connect(m_methods, &ZFilterChips::chosen, this, [this](const QVariant& v) { m_draft.method = PaymentMethod(v.toInt()); });
    pay->body()->addWidget(m_methods);
    l->addWidget(pay);
}

// "Paid now", its two quick answers and what goes on the supplier's account.
QWidget* PurchaseEditorScreen::paidBlock() {
    // The block is kept as a member because updateFigures() hides it whole when there is no
    // supplier: with nobody to owe, there is no part payment to enter.
    m_paidBlock = new QWidget;
    auto* paidColumn = new QVBoxLayout(m_paidBlock);
    paidColumn->setContentsMargins(ZSpace::noMargins);
    paidColumn->setSpacing(ZSpace::s);
    m_paid = new ZTextField;
    m_paid->setObjectName(QStringLiteral("paidNow"));
    m_paid->setLabel(QStringLiteral("Paid now (₹)"));
    m_paid->setHint(QStringLiteral("0"));
    m_paid->setNumeric(true);
    m_paid->setFilters({[](const QString& t) { return PurchaseDraft::acceptsPaidText(t); }});
    connect(m_paid, &ZTextField::changed, this, [this](const QString& text) {
        // The draft is always changed before updateFigures() writes its text into the field, so a
        // change that matches the draft is an echo of that write. Without this return, an amount
        // set by "Paid in full" would be recorded as if the user had typed it.
        if (text == m_draft.paidText()) return;  // set by the paid rule
        m_draft.typePaid(text);
        updateFigures();
    });
    paidColumn->addWidget(m_paid);
    auto* quick = new QWidget;
    auto* quickRow = new QHBoxLayout(quick);
    quickRow->setContentsMargins(ZSpace::noMargins);
    quickRow->setSpacing(ZSpace::s);
    auto* full = new ZButton(QStringLiteral("Paid in full"), ZButtonVariant::outline, ZButtonSize::sm);
    full->setObjectName(QStringLiteral("paidInFull"));
    // The button touches only the draft; the amount reaches the field through updateFigures(),
    // which also refreshes the account note and the save label.
    connect(full, &ZControl::clicked, this, [this] {
        m_draft.paidInFull();
        updateFigures();
    });
    auto* credit = new ZButton(QStringLiteral("All on credit"), ZButtonVariant::outline, ZButtonSize::sm);
    credit->setObjectName(QStringLiteral("allOnCredit"));
    connect(credit, &ZControl::clicked, this, [this] {
        m_draft.allOnCredit();
        updateFigures();
    });
    quickRow->addWidget(full);
    quickRow->addWidget(credit);
    quickRow->addStretch(1);
    paidColumn->addWidget(quick);
    m_onAccount = new ZText({}, ZTextKind::caption);
    m_onAccount->setObjectName(QStringLiteral("onAccount"));
    m_onAccount->setMaxLines(3);
    m_onAccount->setColor(&ZColors::warning);
    paidColumn->addWidget(m_onAccount);
    return m_paidBlock;
}

// 7. Cost prices, 8. the note.
void PurchaseEditorScreen::addCostAndNote(QVBoxLayout* l) {
    m_updateCost = new ZToggleRow(QStringLiteral("Update cost prices"),
                                  QStringLiteral("Each product's cost price becomes its cost on this bill — for your profit figures"));
    m_updateCost->setObjectName(QStringLiteral("updateCost"));
    m_updateCost->setIcon(ZIcon("price_change"), ZTone::brand);
    m_updateCost->setValue(m_draft.updateCost);
    // The switch is mirrored into the draft at once, and save() reads it from there and passes it
    // to the service beside the purchase.
    connect(m_updateCost, &ZToggleRow::toggled, this, [this](bool on) { m_draft.updateCost = on; });
    auto* costCard = new ZCard(ZCardTone::plain, 4);
    costCard->body()->addWidget(m_updateCost);
    l->addWidget(costCard);

    m_note = new ZTextField;
    m_note->setObjectName(QStringLiteral("purchaseNote"));
    m_note->setLabel(QStringLiteral("Note (optional)"));
    m_note->setHint(QStringLiteral("e.g. 2 boxes damaged"));
    m_note->setMaxLength(500);
    l->addWidget(m_note);
}

// "Save purchase" (Ctrl+S), the page's bottom bar.
QWidget* PurchaseEditorScreen::saveBar() {
    m_save = new ZButton(QStringLiteral("Save purchase"), ZButtonVariant::primary, ZButtonSize::lg);
    m_save->setObjectName(QStringLiteral("savePurchase"));
    m_save->setIcon(ZIcon("check"));
    m_save->setExpand(true);
    m_save->setKeyHint(QStringLiteral("Ctrl+S"));
    connect(m_save, &ZControl::clicked, this, &PurchaseEditorScreen::save);
    auto* bar = new QWidget;
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(ZSpace::noMargins);
    barLayout->addWidget(m_save);
    return bar;
}

// ---- the parts ----

void PurchaseEditorScreen::rebuildSupplier() {
    // Builds the whole card anew for either state, since the two differ in icon, trailing button
    // and chevron. It leaves the payment part alone, so callers follow it with updateFigures().
    auto* card = new ZCard(ZCardTone::plain, 4);
    card->setObjectName(QStringLiteral("supplierCard"));
    ZListRow* row = nullptr;
    if (const auto& s = m_draft.supplier()) {
        // A phone of spaces only counts as missing and gives the subtitle "Supplier". Trimming
        // serves only this test; a real number is shown as it was stored.
        row = new ZListRow(s->name, s->phone.trimmed().isEmpty() ? QStringLiteral("Supplier") : s->phone);
        row->setLeading(new ZAvatar(s->name, 38));
        auto* clear = new ZIconButton(ZIcon("close"), QStringLiteral("No supplier"));
        clear->setObjectName(QStringLiteral("noSupplier"));
        // Sits inside a row that is itself tappable: this button drops the supplier, while the
        // rest of the row opens the picker to change it.
        connect(clear, &ZControl::clicked, this, &PurchaseEditorScreen::removeSupplier);
        row->setTrailing(clear);
    } else {
        row = new ZListRow(QStringLiteral("Choose the supplier"), QStringLiteral("Optional — needed to buy on credit"));
        row->setIcon(ZIcon("local_shipping"), ZTone::brand);
        row->setChevron(true);
    }
    row->setObjectName(QStringLiteral("supplierRow"));
    row->setTappable(true);
    connect(row, &ZControl::clicked, this, &PurchaseEditorScreen::chooseSupplier);
    card->body()->addWidget(row);
    replaceBlock(m_supplierHolder, m_supplierBlock, card);
}

// Redraws the full list from the draft after each change to the lines. Totals live elsewhere, so
// updateFigures() has to be called as well.
void PurchaseEditorScreen::rebuildLines() {
    QWidget* next = nullptr;
    const QList<PurchaseItem>& lines = m_draft.lines();
    if (lines.isEmpty()) {
        auto* empty = new ZEmptyState(ZIcon("inventory_2"), QStringLiteral("No items yet"),
                                      QStringLiteral("Add each product on the bill with its quantity and cost."), ZTone::brand,
                                      true);
        empty->setAction(QStringLiteral("Add an item"));
        connect(empty, &ZEmptyState::actionTriggered, this, &PurchaseEditorScreen::addItem);
        next = empty;
    } else {
        auto* card = new ZCard(ZCardTone::plain, 4);
        // The handlers capture the position by value, which holds only because each change
        // rebuilds all rows. With three lines, removing position 0 makes the old position 1 the
        // new 0, and its fresh row captures 0. A row kept from before would act on the wrong line.
        for (int i = 0; i < lines.size(); ++i) {
            if (i > 0) card->body()->addWidget(new ZDivider);
            const PurchaseItem& line = lines[i];
            auto* row = new ZListRow(line.name, PurchaseLine::subtitle(line));
            row->setObjectName(QStringLiteral("purchaseLine"));
            row->setTrailing(lineTrail(line.lineTotal(), [this, i] { removeLine(i); }));
            row->setTappable(true);
            connect(row, &ZControl::clicked, this, [this, i] { editLine(i); });
            card->body()->addWidget(row);
        }
        next = card;
    }
    // Names the block only if it has no name yet, so one that the empty state may have set for
    // itself is kept.
    next->setObjectName(next->objectName().isEmpty() ? QStringLiteral("purchaseLines") : next->objectName());
    replaceBlock(m_linesHolder, m_linesBlock, next);
    // The member has a wider type than ZSectionHeader, hence the cast. Add is hidden while the
    // list is empty, because the empty state then has its own "Add an item".
    if (auto* header = qobject_cast<ZSectionHeader*>(m_itemsHeader))
        if (header->actionButton()) header->actionButton()->setVisible(!lines.isEmpty());
}

// Brings everything that depends on the draft's supplier, total or payment into line with it. It
// only reads the draft, so it can be called after any change and as often as needed.
void PurchaseEditorScreen::updateFigures() {
    const bool supplier = m_draft.supplier().has_value();
    // Compared first, so that a field already showing the draft's text is not written to while the
    // user types in it.
    if (m_paid->text() != m_draft.paidText()) m_paid->setText(m_draft.paidText());
    m_noSupplier->setVisible(!supplier);
    m_paidBlock->setVisible(supplier);
    m_onAccount->setText(m_draft.onAccountText());
    m_onAccount->setVisible(!m_draft.onAccountText().isEmpty());
    // The draft decides whether a method is needed at all; the chosen one stays in the draft while
    // the chips are hidden.
    m_methods->setVisible(m_draft.showsMethods());
    m_totalValue->setText(ZFormat::money(m_draft.total()));
    setSubtitle(m_draft.subtitle());
    m_save->setLabel(m_draft.saveLabel());
}

void PurchaseEditorScreen::rebuildPayment() { updateFigures(); }

// ---- actions ----

void PurchaseEditorScreen::chooseSupplier() {
    // One question at a time: a second click while a sheet is open is dropped. The callback lowers
    // the flag before anything else, so closing the sheet without a choice frees the page too.
    if (m_asking) return;
    m_asking = true;
    whenDone(this, showSupplierPicker(this, m_container), [this](const QFuture<std::optional<Supplier>>& f) {
        m_asking = false;
        // No result and an empty optional both mean that nothing was chosen, and the draft stays
        // as it was. The count is tested first because result() must not be called on a future
        // that holds none.
        if (f.resultCount() == 0 || !f.result()) return;
        m_draft.chooseSupplier(*f.result());
        rebuildSupplier();
        // The supplier also decides whether the paid block or the "paid in full" note shows, so
        // redrawing the card is not enough.
        updateFigures();
    });
}

void PurchaseEditorScreen::removeSupplier() {
    m_draft.removeSupplier();
    rebuildSupplier();
    updateFigures();
}

void PurchaseEditorScreen::pickBillDate() {
    if (m_asking) return;
    m_asking = true;
    const QDateTime now = m_container.now();
    // The earliest day is 31,536,000 seconds back, which is 365 days of 86,400 seconds. The latest
    // is today, so a bill can't be dated ahead. Both ends come from the one reading of the clock
    // above.
    const QDate first = now.addSecs(-31536000).date();
    whenDone(this, m_container.read(datePickerProvider).pickDate(this, first, now.date(), m_billDate.date()),
             [this](const QFuture<std::optional<QDate>>& f) {
                 m_asking = false;
                 if (f.resultCount() == 0 || !f.result()) return;
                 const QTime was = m_billDate.time();
                 // Only the day changes; hour and minute carry over and the seconds become zero. A
                 // page opened at 14:35:48 gives the picked day at 14:35:00.
                 m_billDate = QDateTime(*f.result(), QTime(was.hour(), was.minute()));
                 m_dateButton->setLabel(ZFormat::dateShort(m_billDate));
             });
}

void PurchaseEditorScreen::addItem() {
    if (m_asking) return;
    m_asking = true;
    ProductPickerOptions options;
    options.title = QStringLiteral("Add an item");
    options.costCaption = true;
    options.newProduct = newProductEditor(m_container);
    whenDone(this, showProductPicker(this, m_container, options), [this](const QFuture<std::optional<Product>>& f) {
        m_asking = false;
        if (f.resultCount() == 0 || !f.result()) return;
        // The flag is already down here, and askLine() raises it again for its own prompt.
        askLine(*f.result());
    });
}

// Chains up to four steps: scan, match, offer a new product, then edit it. m_asking has to be
// lowered on each way out, or the page would ignore later clicks on Add and Scan.
void PurchaseEditorScreen::scan() {
    if (m_asking) return;
    m_asking = true;
    whenDone(this, scanOnce(this, QStringLiteral("Scan the product")), [this](const QFuture<std::optional<QString>>& f) {
        // A scan that fails reads as no code; the scanner has shown why.
        const std::optional<QString> code = valueOf(f).value_or(std::nullopt);
        // A scan closed without a code ends here silently. Spaces around a code are cut, and a
        // code of spaces only counts as none.
        if (!code || code->trimmed().isEmpty()) {
            m_asking = false;
            return;
        }
        const QString scanned = code->trimmed();
        whenDone(this, matchBarcode(this, m_container, scanned), [this, scanned](const QFuture<CodeMatch>& m) {
            m_asking = false;
            if (ZFailure::failed(this, m, {})) return;
            const CodeMatch match = m.result();
            // The code is known, so no new product is offered. If the match still brings no
            // product, nothing is added and the user can scan again.
            if (match.count > 0) {
                if (match.product) askLine(*match.product);
                return;
            }
            ZConfirmOptions options;
            options.icon = ZIcon("qr_code_scanner");
            // Raised again because the confirmation is a new question. After "Add product" it
            // stays up through the product editor and is lowered only when that closes.
            m_asking = true;
            whenResult(this,
                       ZFeedback::confirm(this, QStringLiteral("Not in your products"),
                                          QStringLiteral("Add a new product with barcode ") + scanned + u'?',
                                          QStringLiteral("Add product"), options),
                       [this, scanned](bool add) {
                           if (!add) {
                               m_asking = false;
                               return;
                           }
                           ProductEditorArgs args;
                           args.barcode = scanned;
                           whenDone(this, showProductEditor(this, m_container, args),
                                    [this](const QFuture<std::optional<Product>>& saved) {
                                        m_asking = false;
                                        // The product just created goes straight on to the
                                        // quantity and cost prompt, so the scan still ends in a
                                        // line. Leaving the editor without saving adds nothing.
                                        if (saved.resultCount() > 0 && saved.result()) askLine(*saved.result());
                                    });
                       });
        });
    });
}

// Asks for one line's figures and writes it to the draft: added at the end without an index,
// replaced in place with one. It doesn't test m_asking itself, so callers must have lowered the
// flag, and it raises it for the prompt.
void PurchaseEditorScreen::askLine(const Product& product, std::optional<int> index) {
    const bool editing = index.has_value();
    // Points into the draft's own list, so it may serve only to prefill the fields below. The
    // callback must not use it, as the list can change while the prompt is open.
    const PurchaseItem* line = editing && *index < m_draft.lines().size() ? &m_draft.lines()[*index] : nullptr;
    QList<ZPromptField> fields;
    ZPromptField qty;
    // The keys "qty", "cost", "exp" and "batch" link the fields to the validator and to the
    // callback that builds the line. A key changed here must be changed there too.
    qty.key = QStringLiteral("qty");
    qty.label = QStringLiteral("Quantity (") + product.unit + u')';
    qty.initial = line ? ZFormat::input(line->qty) : QString();
    qty.numeric = true;
    qty.required = true;
    fields << qty;
    ZPromptField cost;
    cost.key = QStringLiteral("cost");
    cost.label = QStringLiteral("Cost per ") + product.unit + QStringLiteral(" (₹)");
    if (product.price > 0) cost.hint = QStringLiteral("You sell at ") + ZFormat::number(product.price);
    // An edited line starts from its own cost, a new one from the product's cost when that is
    // above zero. An unset or zero cost leaves the field blank, so the user has to enter one
    // instead of accepting 0.
    cost.initial = line ? ZFormat::input(line->cost)
                        : (product.cost.value_or(0) > 0 ? ZFormat::input(*product.cost) : QString());
    cost.amount = true;
    cost.required = true;
    fields << cost;
    // Only products that track expiry get these two fields; for the others the prompt is just
    // quantity and cost.
    if (product.trackExpiry) {
        ZPromptField exp;
        exp.key = QStringLiteral("exp");
        exp.label = QStringLiteral("Expiry date");
        exp.hint = QStringLiteral("As on the packet: 08/27 or 15/08/27");
        // Prefilled with a four-digit year, such as 15/08/2027, although the hint shows shorter
        // forms. Left untouched, this text goes back through PurchaseLine::problem() and
        // PurchaseLine::of(), so both have to accept it.
        if (line && line->expiry) exp.initial = line->expiry->date().toString(QStringLiteral("dd/MM/yyyy"));
        fields << exp;
        ZPromptField batch;
        batch.key = QStringLiteral("batch");
        batch.label = QStringLiteral("Batch no. (optional)");
        batch.initial = line ? line->batchNo.value_or(QString()) : QString();
        batch.capitalization = ZCapitalization::characters;
        batch.maxLength = 40;
        fields << batch;
    }
    ZPromptOptions options;
    // A product that keeps stock but has no figure yet is shown as 0.
    options.subtitle = product.trackStock ? QStringLiteral("In stock now: ") + ZFormat::number(product.stockQty.value_or(0)) +
                                                u' ' + product.unit
                                          : QStringLiteral("Stock is not kept for this product");
    options.submitLabel = editing ? QStringLiteral("Update") : QStringLiteral("Add to purchase");
    options.validate = [](const ZPromptValues& v) {
        return PurchaseLine::problem(v.value(QStringLiteral("qty")), v.value(QStringLiteral("cost")),
                                     v.value(QStringLiteral("exp")));
    };
    m_asking = true;
    // Product and index are captured by value. Callers pass a product taken from a future's
    // temporary result, and a reference to it would be dead by the time the prompt is answered.
    whenDone(this, zPrompt(this, fields, product.name, options), [this, product, index](const QFuture<std::optional<ZPromptValues>>& f) {
        m_asking = false;
        if (f.resultCount() == 0) return;
        const std::optional<ZPromptValues> values = f.result();  // result() gives a copy: keep it alive
        if (!values) return;
        const ZPromptValues& v = *values;
        const PurchaseItem line = PurchaseLine::of(product, v.value(QStringLiteral("qty")), v.value(QStringLiteral("cost")),
                                                   v.value(QStringLiteral("exp")), v.value(QStringLiteral("batch")));
        if (index)
            m_draft.replaceLine(*index, line);
        else
            m_draft.addLine(line);
        // Row texts and positions may have changed, and so has the total, hence both refreshes.
        rebuildLines();
        updateFigures();
    });
}

// Opens the prompt for an existing line. The product is read afresh because the prompt needs its
// unit, price, stock and expiry setting as they are now. A line without a product id can't be
// looked up, so tapping it does nothing.
void PurchaseEditorScreen::editLine(int index) {
    if (m_asking || index < 0 || index >= m_draft.lines().size()) return;
    const std::optional<qint64> productId = m_draft.lines()[index].productId;
    if (!productId) return;
    m_asking = true;
    const qint64 id = *productId;
    whenDone(this, m_container.read(productServiceProvider).byId(id),
             [this, index](const QFuture<std::optional<Product>>& f) {
                 m_asking = false;
                 if (ZFailure::failed(this, f, {})) return;
                 const std::optional<Product> product = f.result();
                 // If the product is no longer found, no prompt opens and the line stays as it is.
                 if (product) askLine(*product, index);
             });
}

// Takes effect at once, without a question. The index comes from the row's handler and is right
// because the rows are rebuilt after each change.
void PurchaseEditorScreen::removeLine(int index) {
    m_draft.removeLine(index);
    rebuildLines();
    updateFigures();
}

void PurchaseEditorScreen::save() {
    // Button and shortcuts both lead here, so the flag, not the button's loading state, is what
    // keeps a second press from creating the purchase twice.
    if (m_saving) return;
    if (m_draft.lines().isEmpty()) {
        ZFeedback::warn(this, QStringLiteral("Add the items on the bill first"));
        return;
    }
    // Bill number and note are read only now, as the draft doesn't follow them while they are
    // typed. The purchase is a finished value before the service is called.
    const Purchase purchase = m_draft.purchase(m_billNo->text(), m_billDate, m_note->text(), m_container.now());
    const bool updateCost = m_draft.updateCost;
    m_saving = true;
    m_save->setLoading(true);
    whenDone(this, m_container.read(purchaseServiceProvider).create(purchase, updateCost),
             [this](const QFuture<Purchase>& done) {
                 // A refusal shows its own sentence.
                 if (ZFailure::failedOrRefused(this, done, QStringLiteral("Could not save: "))) {
                     // Both are undone so that the user can correct the bill and save again; the
                     // draft and the fields keep what was entered.
                     m_saving = false;
                     m_save->setLoading(false);
                     return;
                 }
                 const Purchase saved = done.result();
                 // Counts lines, not units, from the record the service returned: 10 kg of one
                 // product with stock and 3 of another without give 1. With no stocked line the
                 // message leaves the stock part out.
                 int stocked = 0;
                 for (const PurchaseItem& line : saved.items)
                     if (line.stockDelta != 0) ++stocked;
                 ZFeedback::success(this, stocked == 0 ? QStringLiteral("Purchase saved")
                                                       : QStringLiteral("Purchase saved · stock added for ") +
                                                             PurchaseTexts::count(stocked, QStringLiteral("item")));
                 // The page stays saving while it leaves: a second press writes nothing.
                 if (ZNavigator* nav = ZNavigator::of(this); nav && nav->top() == this) nav->pop(QVariant::fromValue(saved));
             });
}
