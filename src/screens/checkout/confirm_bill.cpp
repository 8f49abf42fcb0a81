/*
 * Builds the last look at a bill before it is saved and gives the answer back as a future of bool.
 * The constructor turns the cart and the spec into rows once, so the sheet does not follow later
 * changes to either. Both buttons and the Enter keys end in ZFeedback::closeSheet with true or
 * false, and ask() turns that, or a sheet closed without an answer, into a plain bool. Nothing is
 * saved here: the caller acts on the answer.
 */
#include "screens/checkout/confirm_bill.h"

#include "data/sale_calculator.h"
#include "screens/common/bill_totals_rows.h"
#include "theme/z_spacing.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_small.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "utils/enum_names.h"
#include "utils/futures.h"
#include "utils/money.h"
#include "utils/z_format.h"

#include <QHBoxLayout>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Longer bills are cut: with 9 lines the card shows the first 6 and a caption made for the other
// 3.
constexpr int confirmLines = 6;

// With no color given, the row keeps its own value color.
ZDetailRow* detail(QVBoxLayout* column, const QString& label, const QString& value, bool strong = false,
                   ZColors::Slot color = nullptr) {
    auto* row = new ZDetailRow(label, value, strong);
    if (color) row->setValueColor(color);
    column->addWidget(row);
    return row;
}

}  // namespace

ConfirmBill::ConfirmBill(const CartState& cart, const ConfirmBillSpec& spec, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ConfirmBill"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::xs);
    auto* lines = new ZCard(ZCardTone::muted, 14);
    for (const CartLine& line : cart.lines.mid(0, confirmLines)) {
        auto* row = new ZDetailRow(CheckoutTexts::lineText(line), ZFormat::money(line.lineTotal()));
        lines->add(row);
    }
    if (cart.lines.size() > confirmLines) lines->add(new ZText(CheckoutTexts::moreItems(cart.lines.size() - confirmLines), ZTextKind::caption));
    column->addWidget(lines);
    column->addSpacing(ZSpace::xs);

    const SaleTotals& t = spec.totals;
    const CheckoutFigures& f = spec.figures;
    if (cart.priceList != PriceList::retail) detail(column, QStringLiteral("Rates"), toLabel(cart.priceList));
    for (const TotalsRow& row : totalsRows(t, spec.pricesIncludeTax, TotalsRowsSpec{.items = {}}))
        column->addWidget(totalsRowWidget(row));
    column->addWidget(new ZDivider(8));
    if (shownAmount(f.credit))
        detail(column, QStringLiteral("Goods returned"), QStringLiteral("-") + ZFormat::money(f.credit), false,
               &ZColors::success);
    if (f.before.any()) detail(column, QStringLiteral("Paid before"), ZFormat::money(f.before.paid));
    // The sign of collect is turned for display: a collect of -50 reads as 50 to give back. Such a
    // bill also fails the test for "Paid by" below, so the method is named once.
    if (f.giveBack)
        detail(column, QStringLiteral("Give back (") + toLabel(spec.method) + QLatin1Char(')'), ZFormat::money(-f.collect),
               true, &ZColors::success);
    // The margin of 0.004 is under half a paisa, so a remainder left by floating-point sums does
    // not bring up the row.
    if (f.collect > 0.004) detail(column, QStringLiteral("Paid by"), toLabel(spec.method));
    if (spec.cashReceived && *spec.cashReceived > 0) {
        detail(column, QStringLiteral("Cash received"), ZFormat::money(*spec.cashReceived));
        // Cash of 500 against 430 to collect shows 70 as change; exact cash leaves nothing to
        // show.
        if (owedAmount(*spec.cashReceived - f.collect))
            detail(column, QStringLiteral("Change to return"), ZFormat::money(*spec.cashReceived - f.collect), false,
                   &ZColors::success);
    }
    // spec.paid also counts the returned goods and what the earlier bill took, which have rows of
    // their own. Paid 500 with a credit of 100 and 150 paid before leaves 250 as paid now.
    const double paidNow = r2(spec.paid - f.credit - f.before.paid);
    if (spec.method == PaymentMethod::credit && paidNow > 0) detail(column, QStringLiteral("Paid now"), ZFormat::money(paidNow));
    // What the bill puts on the khata as it is saved: the same figure the entry is written with.
    if (const KhataFigures khata = SaleCalculator::khata(f.total, spec.paid); khata.owed())
        detail(column, QStringLiteral("On khata"), ZFormat::money(khata.due), false, &ZColors::warning);
    if (cart.customer) detail(column, QStringLiteral("Customer"), cart.customer->name);

    column->addSpacing(ZSpace::m);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(ZSpace::sm);
    auto* back = new ZButton(QStringLiteral("Go back"), ZButtonVariant::outline, ZButtonSize::lg);
    back->setExpand(true);
    connect(back, &ZControl::clicked, this, [this] { ZFeedback::closeSheet(this, false); });
    auto* save = new ZButton(QStringLiteral("Save bill"), ZButtonVariant::primary, ZButtonSize::lg);
    save->setIcon(ZIcon("check"));
    save->setExpand(true);
    connect(save, &ZControl::clicked, this, [this] { ZFeedback::closeSheet(this, true); });
    m_save = save;
    buttons->addWidget(back, 1);
    buttons->addWidget(save, 1);
    column->addLayout(buttons);

    // Qt reports the main Enter key and the one on the keypad as different keys, so each gets a
    // shortcut.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(key, this);
        // The shortcut works only while the focus is in this widget or a child of it, which is why
        // showEvent() puts the focus on the save button.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { ZFeedback::closeSheet(this, true); });
    }
}

void ConfirmBill::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The zero timer sets the focus once control is back in the event loop, after the show event
    // has been handled. With the button as context, the call is dropped if the button is destroyed
    // first.
    QTimer::singleShot(0, m_save, [save = m_save] { save->setFocus(Qt::OtherFocusReason); });
}

QFuture<bool> ConfirmBill::ask(QWidget* context, const CartState& cart, const ConfirmBillSpec& spec) {
    const bool editing = cart.editing.has_value();
    ZSheetOptions options;
    options.scrollable = true;
    options.subtitle = editing ? QStringLiteral("The bill keeps its number; the earlier version stays in its history")
                               : QStringLiteral("Check it once — a saved bill can still be edited or cancelled, and keeps its history");
    const QString title = editing ? QStringLiteral("Save changes to ") + cart.editing->billNo + QLatin1Char('?')
                                  : QStringLiteral("Save this bill?");
    // A sheet closed without either button has no answer and counts as false, so the bill is saved
    // only on a clear yes.
    return thenHere(ZFeedback::sheet<bool>(context, new ConfirmBill(cart, spec), title, options),
                    [](const std::optional<bool>& answer) { return answer.value_or(false); });
}
