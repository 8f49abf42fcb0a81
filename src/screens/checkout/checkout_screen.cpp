/*
 * Builds and drives the payment page, from the discount, customer and payment inputs to the saved
 * bill and the page that follows it. The cart holds the bill itself, while the page keeps what
 * concerns payment, such as the method, the part payment, an edited bill's earlier payment and the
 * watched balances. Handlers change the cart or a member, and refresh() then derives the figures
 * anew and shows the cards from them. Several blocks keep a key of their content and are rebuilt
 * only when it differs. complete() plans the payment and may ask first; save() and finish() then
 * run asynchronously behind flags that block a second start.
 */
#include "screens/checkout/checkout_screen.h"

#include "billing/billing_providers.h"
#include "billing/cart_controller.h"
#include "billing/sale_service.h"
#include "data/models/printer_settings.h"
#include "data/models/record_refused.h"
#include "net/storage_service.h"
#include "output/print_service.h"
#include "providers/data_providers.h"
#include "providers/settings_providers.h"
#include "screens/checkout/confirm_bill.h"
#include "screens/checkout/sale_complete_screen.h"
#include "screens/checkout/sale_print.h"
#include "screens/common/bill_totals_rows.h"
#include "screens/common/khata_words.h"
#include "screens/common/printer_chip.h"
#include "screens/common/screen_blocks.h"
#include "screens/common/upi_qr_sheet.h"
#include "screens/customers/customer_sheets.h"
#include "settings/settings_controller.h"
#include "theme/z_spacing.h"
#include "ui/components/z_avatar.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_stat.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_layout.h"
#include "utils/enum_names.h"
#include "utils/futures.h"
#include "utils/money.h"
#include "utils/z_format.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kDiscountUnitWidth = 104;  // the ₹ / % switch

// Gives a block a fixed place in the page: the named holder stays in its layout while
// replaceBlock() swaps the content inside it.
QWidget* checkoutHolder(const char* name) {
    auto* holder = new QWidget;
    holder->setObjectName(QLatin1String(name));
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(ZSpace::noMargins);
    return holder;
}

ZIcon methodIcon(PaymentMethod method) {
    switch (method) {
        case PaymentMethod::cash: return ZIcon("payments");
        case PaymentMethod::upi: return ZIcon("qr_code_2");
        case PaymentMethod::card: return ZIcon("credit_card");
        case PaymentMethod::credit: return ZIcon("receipt_long");
        // A method without its own case still gets an icon, so its chip can be drawn like the
        // others.
        default: return ZIcon("more_horiz");
    }
}

// The quick-cash chips in rows that wrap, 8 px apart.
class QuickCashBox : public ZArrangedBox {
public:
    explicit QuickCashBox(const QList<QWidget*>& chips) {
        for (QWidget* chip : chips) adopt(chip);
    }

protected:
    // Walks the chips from left to right and returns the height they need; geometry is written
    // only when apply is true, so one pass serves measuring and placing. At width 200 with chips
    // 90 wide and 30 high, the first sits at x 0 and the second at 98, ending at 188. The third
    // would end at 286, so it opens a row at y 4 + 30 + 8 = 42, and the result is 72.
    int arrange(int width, bool apply) const override {
        constexpr int gap = ZSpace::s;
        int x = 0, y = 4, rowHeight = 0;
        for (QWidget* chip : shown()) {
            const QSize size = chip->sizeHint();
            // Only the first chip is met at x 0. When it is wider than the box it stays there;
            // without the x > 0 test it would move down by a gap below an empty row.
            if (x > 0 && x + size.width() > width) {
                x = 0;
                y += rowHeight + gap;
                rowHeight = 0;
            }
            if (apply) chip->setGeometry(x, y, size.width(), size.height());
            x += size.width() + gap;
            rowHeight = std::max(rowHeight, size.height());
        }
        return y + rowHeight;
    }
};

// The rupees or percent a discount text stands for; 0 when it is no number.
double checkoutNumber(const QString& text) { return readAmount(text).value_or(0); }

}  // namespace

// The base is set up as deferred so that the form and the summary holder can be made first;
// build() then hands them to the page together with the spec.
CheckoutScreen::CheckoutScreen(ProviderContainer& container, QWidget* parent)
    : ZPage(Deferred{}, parent),
      m_container(container),
      m_cart(container.read(cartProvider)),
      m_settings(container.read(settingsProvider)) {
    setObjectName(QStringLiteral("CheckoutScreen"));
    const CartState& cart = m_cart.state();
    ZPageSpec spec;
    // The title is chosen once, from the exchange total at opening; refreshNow() later renews the
    // subtitle but not the title.
    spec.title = shownAmount(cart.exchange ? cart.exchange->total : 0) ? QStringLiteral("Exchange") : QStringLiteral("Payment");
    spec.subtitle = CheckoutTexts::subtitle(cart.count(), cart.priceList);
    spec.actions << printerChip(container, true);
    spec.scrollable = true;
    spec.entrance = true;
    spec.maxWidth = 720;
    m_complete = new ZButton(QString(), ZButtonVariant::primary, ZButtonSize::lg);
    m_complete->setObjectName(QStringLiteral("completeButton"));
    m_complete->setIcon(ZIcon("check"));
    m_complete->setExpand(true);
    m_complete->setKeyHint(QStringLiteral("Ctrl+Enter"));
    connect(m_complete, &ZControl::clicked, this, &CheckoutScreen::complete);
    spec.bottomBar = m_complete;
    // Ctrl+Enter completes, as it charges on the sale screen.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        // Qt tells the main Return key from the keypad's Enter, so each gets its own shortcut.
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // A shortcut does not go through the button, so the button's disabled state has to be
            // tested here; complete() adds the checks for a save or a question under way.
            if (m_complete->isEnabled()) complete();
        });
    }

    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(ZSpace::noMargins);
    row->setSpacing(ZSpace::xxl);
    row->addWidget(buildForm(), 3, Qt::AlignTop);
    m_summaryBox = checkoutHolder("billSummary");
    row->addWidget(m_summaryBox, 2, Qt::AlignTop);
    build(body, spec);
    // The subtitle's label is found by its text, which works only while it still shows
    // spec.subtitle, so the search comes before the first refresh. refreshNow() tests the pointer
    // before using it.
    for (ZText* t : appBar()->findChildren<ZText*>())
        if (t->text() == spec.subtitle) m_subtitle = t;

    connect(&m_cart, &CartController::changed, this, [this] {
        // While a bill is being saved the page is about to give way to the sale-complete page
        // (the save empties the cart): it catches up only if it stays.
        if (m_busy) {
            // However many changes arrive during the save, setBusy(false) answers this flag with a
            // single catch-up.
            m_cartStale = true;
            return;
        }
        refreshSummary();
        refresh();
    });
    connect(&m_settings, &SettingsController::changed, this, &CheckoutScreen::refresh);
    // The fields must exist by now, because this fills in the discount, the method and the loading
    // state that the first refresh() shows.
    openPage();
    refreshSummary();
    refresh();
}

// Builds the column once. The cards of the methods not in use are hidden later and not removed, so
// a typed cash amount survives a change of method and back.
QWidget* CheckoutScreen::buildForm() {
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::l);
    m_heroBox = checkoutHolder("heroMetric");
    column->addWidget(m_heroBox);

    // Discount, offer, customer and points.
    auto* card = new ZCard(ZCardTone::plain, 16);
    auto* discountRow = new QWidget;
    auto* discountLayout = new QHBoxLayout(discountRow);
    discountLayout->setContentsMargins(ZSpace::noMargins);
    discountLayout->setSpacing(ZSpace::sm);
    m_discount = new ZTextField;
    m_discount->setObjectName(QStringLiteral("discountField"));
    m_discount->setHint(QStringLiteral("0"));
    connect(m_discount, &ZTextField::changed, this, &CheckoutScreen::discountTyped);
    // The choices carry booleans, false for rupees and true for percent, which reach discountIn()
    // unchanged as its percent argument.
    m_unit = new ZSegmented({ZChoice{false, QStringLiteral("₹"), {}}, ZChoice{true, QStringLiteral("%"), {}}});
    m_unit->setObjectName(QStringLiteral("discountUnit"));
    m_unit->setFixedWidth(kDiscountUnitWidth);
    // The second argument marks a choice made by the user, which clears the discount and remembers
    // the unit; openPage() and takeOffer() pass false.
    connect(m_unit, &ZSegmented::chosen, this, [this](const QVariant& v) { discountIn(v.toBool(), true); });
    discountLayout->addWidget(m_discount, 1);
    discountLayout->addWidget(m_unit, 0, Qt::AlignBottom);
    card->add(discountRow);
    m_pctCaption = new ZText(QString(), ZTextKind::caption);
    m_pctCaption->setObjectName(QStringLiteral("percentCaption"));
    card->add(m_pctCaption);
    m_offer = new ZButton(QString(), ZButtonVariant::tonal, ZButtonSize::sm);
    m_offer->setObjectName(QStringLiteral("offerButton"));
    m_offer->setIcon(ZIcon("local_offer"));
    connect(m_offer, &ZControl::clicked, this, &CheckoutScreen::takeOffer);
    auto* offerRow = new QHBoxLayout;
    offerRow->addWidget(m_offer);
    offerRow->addStretch(1);
    card->body()->addLayout(offerRow);
    m_customerBox = checkoutHolder("customerBox");
    card->add(m_customerBox);
    m_pointsRow = new ZToggleRow(QStringLiteral("Pay with points"));
    m_pointsRow->setObjectName(QStringLiteral("pointsRow"));
    m_pointsRow->setIcon(ZIcon("loyalty"), ZTone::accent);
    connect(m_pointsRow, &ZToggleRow::toggled, this, &CheckoutScreen::usePoints);
    card->add(m_pointsRow);
    column->addWidget(card);

    // How it is paid.
    m_methodHead = new QWidget;
    auto* head = new QVBoxLayout(m_methodHead);
    head->setContentsMargins(ZSpace::noMargins);
    head->setSpacing(ZSpace::s);
    m_methodTitle = new ZText(QString(), ZTextKind::h3);
    head->addWidget(m_methodTitle);
    m_chips = new ZFilterChips;
    m_chips->setObjectName(QStringLiteral("methodChips"));
    m_chips->setWrap(true);
    // The chips carry the method as an int, put there by showMethods(); this cast is the way back.
    connect(m_chips, &ZFilterChips::chosen, this, [this](const QVariant& v) { setMethod(PaymentMethod(v.toInt())); });
    head->addWidget(m_chips);
    column->addWidget(m_methodHead);

    m_exchangeBox = checkoutHolder("exchangeBanner");
    column->addWidget(m_exchangeBox);
    column->addWidget(buildCashCard());
    m_upiBox = checkoutHolder("upiCard");
    column->addWidget(m_upiBox);
    column->addWidget(buildKhataCard());

    m_note = new ZTextField(2);
    m_note->setObjectName(QStringLiteral("noteField"));
    m_note->setLabel(QStringLiteral("Note (optional)"));
    m_note->setHint(QStringLiteral("Printed on the bill"));
    // The note goes into the cart at each change, which is why save() passes no note to
    // checkout().
    connect(m_note, &ZTextField::changed, this, [this](const QString& text) { m_cart.setNote(text); });
    column->addWidget(m_note);
    return form;
}

QWidget* CheckoutScreen::buildCashCard() {
    m_cashCard = new ZCard(ZCardTone::plain, 16);
    m_cashCard->setObjectName(QStringLiteral("cashCard"));
    m_cash = new ZTextField;
    m_cash->setObjectName(QStringLiteral("cashField"));
    m_cash->setLabel(QStringLiteral("Cash received (₹)"));
    m_cash->setNumeric(true);
    // A text that is no amount empties the field.
    connect(m_cash->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        // textEdited comes only from the user's typing, so emptying the field here does not call
        // this handler again.
        if (!cashTextOk(text)) m_cash->setText(QString());
    });
    // Unlike textEdited, textChanged also fires for text set by code, so a tap on a quick-cash
    // chip renews the change row just as typing does.
    connect(m_cash->lineEdit(), &QLineEdit::textChanged, this, &CheckoutScreen::refresh);
    connect(m_cash, &ZTextField::submitted, this, &CheckoutScreen::complete);
    m_cashCard->add(m_cash);
    m_quickBox = checkoutHolder("quickCash");
    m_cashCard->add(m_quickBox);
    m_changeBox = checkoutHolder("changeRow");
    m_cashCard->add(m_changeBox);
    return m_cashCard;
}

// The warning and the balance sentence share this card, and showKhata() shows one or the other
// depending on whether the cart has a customer.
QWidget* CheckoutScreen::buildKhataCard() {
    m_khataCard = new ZCard(ZCardTone::plain, 16);
    m_khataCard->setObjectName(QStringLiteral("khataCard"));
    auto* warning = new ZBanner(QStringLiteral("Choose a customer above. Khata needs a name to record the dues against."),
                                ZTone::warning);
    m_khataWarning = warning;
    m_khataCard->add(warning);
    m_khataText = new ZText(QString(), ZTextKind::body);
    m_khataText->setObjectName(QStringLiteral("khataText"));
    m_khataCard->add(m_khataText);
    m_partPayRow = new ZToggleRow(QStringLiteral("Customer is paying part now"));
    m_partPayRow->setObjectName(QStringLiteral("partPay"));
    m_partPayRow->setIcon(ZIcon("pie_chart"), ZTone::brand);
    connect(m_partPayRow, &ZToggleRow::toggled, this, [this](bool on) {
        // The member is what counts: paymentInput() hands it to the payment plan, and showKhata()
        // writes it back to the switch and shows the amount field by it.
        m_partPay = on;
        refresh();
    });
    m_khataCard->add(m_partPayRow);
    m_paidNow = new ZTextField;
    m_paidNow->setObjectName(QStringLiteral("paidNowField"));
    m_paidNow->setLabel(QStringLiteral("Paid now (₹)"));
    m_paidNow->setNumeric(true);
    connect(m_paidNow->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!cashTextOk(text)) m_paidNow->setText(QString());
    });
    connect(m_paidNow->lineEdit(), &QLineEdit::textChanged, this, &CheckoutScreen::refresh);
    connect(m_paidNow, &ZTextField::submitted, this, &CheckoutScreen::complete);
    m_khataCard->add(m_paidNow);
    return m_khataCard;
}

// Fills the page from the cart. A discount already on the bill decides the unit, and the
// remembered unit counts only when there is none: a cart with ₹50 off opens in rupees even if
// percent was chosen last. For a bill being edited it also takes over the method and starts
// reading what was paid earlier.
void CheckoutScreen::openPage() {
    const CartState& cart = m_cart.state();
    if (cart.discountPct) {
        // The unit is set before the text because discountTyped() goes by m_inPercent when it
        // reads a number.
        m_inPercent = true;
        m_discount->setText(ZFormat::input(*cart.discountPct));
    } else if (cart.discount > 0) {
        m_discount->setText(ZFormat::input(cart.discount));
    } else if (m_container.storage().getBool(QLatin1String(discountInPercentKey)).value_or(false)) {
        m_inPercent = true;
    }
    // With store false the controls take on the unit and nothing else happens; true could empty
    // the discount just filled in.
    discountIn(m_inPercent, false);

    if (!cart.editing) {
        // The zero timer lets the constructor return first, so the picker does not open over a
        // half-built page. By the time it fires the page may be hidden or a customer chosen, hence
        // the second test.
        if (m_settings.state().askCustomerOnSale && !cart.customer)
            QTimer::singleShot(0, this, [this] {
                if (isVisible() && !m_cart.state().customer) pickCustomer();
            });
        // A new sale is done here; the rest reads what an edited bill already has on khata and
        // what was paid on it.
        return;
    }
    const Sale bill = *cart.editing;
    if (bill.id && bill.customerId) {
        // Unset means not read yet, which customerKhata() treats differently from 0: it gives no
        // balance figures until the answer is in. A bill without a credit entry then counts as 0.
        m_replacedCredit.reset();
        whenResult(this, m_container.read(saleServiceProvider).creditEntryOf(*bill.id),
                   [this](std::optional<double> credit) {
                       m_replacedCredit = credit.value_or(0);
                       refresh();
                   });
    }
    switch (bill.paymentMethod) {
        case PaymentMethod::upi:
        case PaymentMethod::card:
        case PaymentMethod::credit: m_method = bill.paymentMethod; break;
        // An edited bill paid by some other method than the three above opens as cash.
        default: m_method = PaymentMethod::cash;
    }
    // What the earlier version took at the counter is "Paid before": the page collects
    // only the difference, and nothing is saved until it is known.
    setBeforeLoading(true);
    whenDone(this, m_container.read(saleServiceProvider).paidAtCounter(bill),
             [this, bill](const QFuture<double>& done) {
                 // A failed read leaves the button unusable: a save could take the money twice.
                 if (ZFailure::failed(this, done, QStringLiteral("Could not read what this bill was paid: "))) return;
                 // From here figures() takes the earlier payment into account, and only then is
                 // the button released and the page shown anew.
                 m_before = EarlierPayment::of(bill, done.result());
                 setBeforeLoading(false);
                 refresh();
             });
}

// The button's spinner stands for two waits, so it goes off only when neither runs. The flag is
// kept as well because complete() tests it: Enter in an amount field gets there without the
// button.
void CheckoutScreen::setBeforeLoading(bool loading) {
    m_beforeLoading = loading;
    m_complete->setLoading(m_busy || loading);
}

// Passes the amounts as typed text and leaves reading them to planPayment(), so the khata card and
// the final plan start from the same input.
PaymentInput CheckoutScreen::paymentInput() const {
    return PaymentInput{m_cash->text(), m_paidNow->text(), m_partPay, m_cart.state().customer.has_value()};
}

// Worked out at each call and not kept, so a refresh, a tap on the offer and the QR sheet each see
// the cart, settings and method of that moment.
CheckoutFigures CheckoutScreen::figures() const {
    return checkoutFigures(m_cart.state(), m_cart.totals(), m_settings.state(), m_method, m_before);
}

// Runs refreshNow() until no further request came in during a pass. A nested call only leaves a
// mark and returns before its change is shown; two callbacks within one pass lead to one more
// pass, not two.
void CheckoutScreen::refresh() {
    // A watched balance may call back while the page is being refreshed.
    if (m_refreshing) {
        m_again = true;
        return;
    }
    m_refreshing = true;
    do {
        // Cleared before the pass and not after it, or a request made during the pass would be
        // lost.
        m_again = false;
        refreshNow();
    } while (m_again);
    m_refreshing = false;
}

void CheckoutScreen::refreshNow() {
    // Comes first because it drops the balance and points of a former customer; the cards below
    // would otherwise show them beside the new name.
    followCustomer();
    const CartState& cart = m_cart.state();
    const AppSettings& settings = m_settings.state();
    // One set of figures feeds all the cards of this pass, so the headline, the banner and the
    // button label cannot disagree about the amount.
    const CheckoutFigures f = figures();
    // True while there is money to collect. The cash, UPI and khata cards need it, and the
    // exchange banner shows when it is false.
    const bool settle = !f.giveBack && !f.exact;

    if (m_subtitle) m_subtitle->setText(CheckoutTexts::subtitle(cart.count(), cart.priceList));
    showHero(f, m_cart.totals());
    showDiscount(cart, settings, f);
    showCustomer(cart, settings, f);
    showMethods(f);
    showExchange(f, settle);
    showCash(f, settle);
    showUpi(f, settle, settings);
    showKhata(f, settle, cart);

    // The complete button.
    m_complete->setLabel(CheckoutTexts::completeLabel(f, cart.editing.has_value()));
    m_complete->setLoading(m_busy || m_beforeLoading);

    // The bill summary shows only at desktop width; resizeEvent() repeats this test when the
    // window changes.
    m_summaryBox->setVisible(ZLayout::desktop(this));
}

// The headline figure: to collect or to give back.
void CheckoutScreen::showHero(const CheckoutFigures& f, const SaleTotals& totals) {
    const double d = f.collect;
    ZHeroMetric::Spec hero;
    hero.label = f.giveBack ? QStringLiteral("To give back") : QStringLiteral("Amount to collect");
    // The amount to collect is negative when money goes back, so -120 is shown as 120 under its
    // own label. When it is not to be given back, a value below zero is shown as 0.
    hero.value = ZFormat::money(f.giveBack ? -d : std::max(d, 0.0));
    hero.caption = CheckoutTexts::heroCaption(f, totals.discount);
    hero.icon = f.giveBack ? ZIcon("undo") : ZIcon("payments");
    // The block is replaced only when one of its texts differs. Typing the cash received changes
    // none of them, so the headline stays in place. The icon needs no part in the key, as it
    // follows from the label.
    if (const QString key = hero.label + hero.value + hero.caption; key != m_heroKey) {
        m_heroKey = key;
        auto* metric = new ZHeroMetric(hero);
        metric->setObjectName(QStringLiteral("checkoutHero"));
        replaceBlock(m_heroBox, m_hero, metric);
    }
}

// The discount's caption and the best offer.
void CheckoutScreen::showDiscount(const CartState& cart, const AppSettings& settings, const CheckoutFigures& f) {
    const double discountAmount = cart.discountAmount();
    // The caption needs a percentage above 0, which also guarantees that discountPct holds a value
    // where it is read below.
    m_pctCaption->setVisible(m_inPercent && cart.discountPct.value_or(0) > 0);
    // isVisibleTo() tells whether the caption would show along with the page. isVisible() would be
    // false during the constructor's refresh, before the page is on screen, and the text would
    // stay empty.
    if (m_pctCaption->isVisibleTo(this)) {
        double lines = 0;
        // Adds up the base that the caption names: lines of 300 and 200 give 500. The amount off
        // is taken from the cart and not worked out again here.
        for (const CartLine& line : cart.lines) lines += line.lineTotal();
        m_pctCaption->setText(ZFormat::number(*cart.discountPct) + QStringLiteral("% of ") + ZFormat::money(r2(lines)) +
                              QStringLiteral(" = ") + ZFormat::money(discountAmount) + QStringLiteral(" off"));
    }
    const std::optional<Offer> offer = settings.loyalty.bestOffer(f.beforeDiscounts);
    // The offer shows only while the bill has no discount. Amounts below 0.004 count as none, so a
    // rounding remainder does not hide the button.
    m_offer->setVisible(offer && discountAmount < 0.004);
    if (offer)
        m_offer->setLabel(QStringLiteral("Offer: ") + offer->name + QStringLiteral(" · \u2212") +
                          ZFormat::money(offer->discountFor(f.beforeDiscounts)));
}

// The customer row and the points switch.
void CheckoutScreen::showCustomer(const CartState& cart, const AppSettings& settings, const CheckoutFigures& f) {
    m_customerBox->setVisible(settings.khataEnabled);
    const std::optional<Customer>& customer = cart.customer;
    QString subtitle = QStringLiteral("Optional — needed for khata or WhatsApp receipt");
    if (customer) {
        subtitle = customer->phone.trimmed().isEmpty() ? QStringLiteral("No phone") : customer->phone;
        if (cart.editing) {
            // The balance now, as the bill's page names it; the khata card says what the
            // edit takes off it and adds.
            if (m_balance) subtitle += QStringLiteral(" · ") + khataBalanceWords(*m_balance);
        } else if (m_balance && owedAmount(*m_balance)) {
            // The sign of the balance gives its direction. Above zero the customer owes it; below
            // zero they paid ahead, so -200 is turned round and reads as 200 paid ahead. A balance
            // that passes neither owedAmount() test adds nothing to the row.
            subtitle += QStringLiteral(" · Old balance ") + ZFormat::money(*m_balance);
        } else if (m_balance && owedAmount(-*m_balance)) {
            subtitle += QStringLiteral(" · ") + ZFormat::money(-*m_balance) + QStringLiteral(" paid ahead");
        }
    }
    const QString title = customer ? customer->name : QStringLiteral("Add customer");
    // The line break keeps title and subtitle apart in the key. The row's handlers capture no
    // customer and go by the cart, so a row kept for another customer with the same texts still
    // acts on the right one.
    if (const QString key = title + QLatin1Char('\n') + subtitle; key != m_customerKey) {
        m_customerKey = key;
        auto* box = new QWidget;
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(ZSpace::noMargins);
        layout->addWidget(new ZDivider(8));
        auto* row = new ZListRow(title, subtitle);
        row->setObjectName(QStringLiteral("customerRow"));
        row->setTappable(true);
        if (customer) {
            row->setLeading(new ZAvatar(customer->name, 38));
            auto* clear = new ZIconButton(ZIcon("close"), QStringLiteral("Remove customer"));
            clear->setObjectName(QStringLiteral("clearCustomer"));
            connect(clear, &ZControl::clicked, this, &CheckoutScreen::clearCustomer);
            row->setTrailing(clear);
        } else {
            row->setIcon(ZIcon("person_add"), ZTone::brand);
        }
        connect(row, &ZControl::clicked, this, &CheckoutScreen::pickCustomer);
        layout->addWidget(row);
        QWidget* old = m_customerRow;
        replaceBlock(m_customerBox, m_customerRow, box);
        Q_UNUSED(old);
    }
    // Points need a customer with an id, since followCustomer() has no points balance to watch
    // without one.
    const bool points = settings.khataEnabled && customer && customer->id;
    m_pointsRow->setVisible(points);
    if (points) {
        // usePoints() asks pointsRow() again when the switch moves, so what is applied comes from
        // the cart and balance of that moment and not from this row.
        const PointsRow p = pointsRow(settings.loyalty, m_points, cart, f.total);
        m_pointsRow->setTitle(p.title);
        m_pointsRow->setSubtitle(p.subtitle);
        m_pointsRow->setValue(p.on);
        m_pointsRow->setEnabled(p.enabled);
    }
}

// The payment methods offered.
void CheckoutScreen::showMethods(const CheckoutFigures& f) {
    // With no method to offer, the heading goes together with the chips.
    m_methodHead->setVisible(!f.methods.isEmpty());
    m_methodTitle->setText(f.giveBack ? QStringLiteral("Give back by") : QStringLiteral("Paid by"));
    QList<ZChoice> choices;
    for (const PaymentMethod m : f.methods) choices << ZChoice{int(m), toLabel(m), methodIcon(m)};
    m_chips->setOptions(choices);
    // Marks the method the figures settled on, not m_method directly; the cards for cash, UPI and
    // khata go by the same value, so chip and card match.
    m_chips->setSelected(int(f.method));
}

// An exchange's banner: nothing to pay, or what to give back.
void CheckoutScreen::showExchange(const CheckoutFigures& f, bool settle) {
    const double d = f.collect;
    QString exchangeKey;
    // An empty key stands for money still to collect, when no banner is needed.
    if (!settle) exchangeKey = QString::number(f.exact) + ZFormat::money(-d) + QString::number(int(f.method));
    if (exchangeKey != m_exchangeKey) {
        m_exchangeKey = exchangeKey;
        QWidget* banner = nullptr;
        if (!settle) {
            // A credit from the exchange means returned goods cover the bill; without one it is
            // the earlier payment of an edited bill.
            const QString covered = f.credit > 0 ? QStringLiteral("The goods returned") : QStringLiteral("What was paid before");
            auto* b = f.exact ? new ZBanner(covered + QStringLiteral(" cover this bill exactly."), ZTone::success,
                                            QStringLiteral("Nothing to pay"))
                              : new ZBanner(covered + (f.credit > 0 ? QStringLiteral(" are") : QStringLiteral(" is")) +
                                                QStringLiteral(" worth more than this bill. Give the rest back ") +
                                                (f.method == PaymentMethod::upi ? QStringLiteral("by UPI") : QStringLiteral("in cash")) +
                                                QLatin1Char('.'),
                                            ZTone::success, QStringLiteral("Give ") + ZFormat::money(-d) + QStringLiteral(" back"));
            b->setObjectName(QStringLiteral("settledBanner"));
            b->setIcon(ZIcon("currency_exchange"));
            banner = b;
        } else {
            // When a change to the bill makes money due again, an empty widget takes the old
            // banner's place in the holder.
            banner = new QWidget;
        }
        replaceBlock(m_exchangeBox, m_exchangeBanner, banner);
    }
    m_exchangeBox->setVisible(!settle);
}

// Cash: quick amounts and the change.
void CheckoutScreen::showCash(const CheckoutFigures& f, bool settle) {
    const double d = f.collect;
    const bool cash = settle && f.method == PaymentMethod::cash;
    m_cashCard->setVisible(cash);
    if (cash) {
        m_cash->setHint(ZFormat::number(d));
        // The chips depend on the amount due alone, so typing in the cash field leaves them in
        // place.
        if (d != m_quickFor) {
            m_quickFor = d;
            QList<QWidget*> chips;
            for (const double amount : quickCash(d)) {
                auto* chip = new ZButton(ZFormat::moneyShort(amount), ZButtonVariant::outline, ZButtonSize::sm);
                // The tap only fills in the field; the field's textChanged then brings the refresh
                // that shows the change.
                connect(chip, &ZControl::clicked, this, [this, amount] { m_cash->setText(ZFormat::input(amount)); });
                chips << chip;
            }
            replaceBlock(m_quickBox, m_quick, new QuickCashBox(chips));
        }
        // An empty field and a text that is no number both read as 0, which shows no change row.
        const double received = checkoutNumber(m_cash->text());
        QString changeKey;
        // The sign is part of the key: with 430 due, 500 received gives 70 and 400 gives -30, so
        // going from change to short always rebuilds the row.
        if (received > 0) changeKey = ZFormat::money(received - d);
        if (changeKey != m_changeKey) {
            m_changeKey = changeKey;
            auto* box = new QWidget;
            auto* layout = new QVBoxLayout(box);
            layout->setContentsMargins(ZSpace::noMargins);
            if (received > 0) {
                layout->addWidget(new ZDivider(8));
                // The small margin absorbs floating-point error, so exact cash counts as a change
                // of zero and not as short.
                const bool change = received - d >= -1e-9;
                auto* row = new ZDetailRow(change ? QStringLiteral("Change to return") : QStringLiteral("Short (goes on khata)"),
                                           ZFormat::money(change ? received - d : d - received), true);
                row->setObjectName(QStringLiteral("changeDetail"));
                row->setValueColor(change ? &ZColors::success : &ZColors::danger);
                layout->addWidget(row);
            }
            replaceBlock(m_changeBox, m_change, box);
        }
    }
}

// UPI: the QR button, or the note that UPI is not set up.
void CheckoutScreen::showUpi(const CheckoutFigures& f, bool settle, const AppSettings& settings) {
    const double d = f.collect;
    const bool upi = settle && f.method == PaymentMethod::upi;
    m_upiBox->setVisible(upi);
    if (upi) {
        const bool ready = settings.upiReady();
        // The content depends on whether UPI is set up and on the amount in the button label, so
        // these two make the key.
        if (const QString key = QString::number(ready) + ZFormat::money(d); key != m_upiKey) {
            m_upiKey = key;
            QWidget* content = nullptr;
            if (ready) {
                auto* card = new ZCard(ZCardTone::plain, 16);
                auto* bold = new ZText(QStringLiteral("Show the QR to the customer"), ZTextKind::bodyStrong);
                card->add(bold);
                card->add(new ZText(QStringLiteral("It carries the exact amount, so they only confirm in their UPI app. "
                                                   "Complete the bill once you see the payment."),
                                    ZTextKind::bodyMuted));
                auto* show = new ZButton(QStringLiteral("Show UPI QR · ") + ZFormat::money(d), ZButtonVariant::tonal);
                show->setObjectName(QStringLiteral("showUpiQr"));
                show->setIcon(ZIcon("qr_code_2"));
                show->setExpand(true);
                connect(show, &ZControl::clicked, this, [this] {
                    // The amount is worked out at the tap and not captured with the button, so the
                    // QR carries what is due at that moment.
                    showUpiQrSheet(this, QStringLiteral("Bill"), m_settings.state(), figures().collect);
                });
                card->add(show);
                content = card;
            } else {
                auto* banner = new ZBanner(QStringLiteral("Add your UPI ID in More → UPI QR to show a scan-to-pay code here. "
                                                          "You can still record this as a UPI payment."),
                                           ZTone::warning, QStringLiteral("UPI QR is not set up"));
                banner->setObjectName(QStringLiteral("upiNotSetUp"));
                content = banner;
            }
            replaceBlock(m_upiBox, m_upi, content);
        }
    }
}

// Khata: the customer needed, the balance sentence and part payment.
void CheckoutScreen::showKhata(const CheckoutFigures& f, bool settle, const CartState& cart) {
    const std::optional<Customer>& customer = cart.customer;
    const bool khata = settle && f.method == PaymentMethod::credit;
    m_khataCard->setVisible(khata);
    if (khata) {
        m_khataWarning->setVisible(!customer);
        m_khataText->setVisible(customer.has_value());
        if (customer) {
            const std::optional<KhataFigures> k = customerKhata(f, cart);
            // While the balance is unknown the sentence rests on this bill's own due. The flag
            // passed below tells khataSentence() which of the two kinds of figures it was given.
            const KhataFigures due = k ? *k : SaleCalculator::khata(f.total, planPayment(f, paymentInput()).paid);
            m_khataText->setText(CheckoutTexts::khataSentence(customer->name, due, k.has_value()));
        }
        m_partPayRow->setValue(m_partPay);
        m_paidNow->setVisible(m_partPay);
    }
}

// Returns nothing as long as a figure it needs is missing, so that a balance is never worked out
// from a guess; showKhata() then falls back to the bill alone.
std::optional<KhataFigures> CheckoutScreen::customerKhata(const CheckoutFigures& f, const CartState& cart) const {
    const std::optional<Customer>& customer = cart.customer;
    if (!customer || !m_balance) return std::nullopt;
    // The figures the bill will be saved with: the part paid now is off, and an edit's
    // earlier version gives back its own due.
    const bool sameCustomer = cart.editing && customer->id && cart.editing->customerId == customer->id;
    // The balance still contains the earlier version's due. Passing 0 before that due is known
    // would count it a second time beside the new one.
    if (sameCustomer && !m_replacedCredit) return std::nullopt;
    return SaleCalculator::khata(f.total, planPayment(f, paymentInput()).paid, *m_balance,
                                 sameCustomer ? *m_replacedCredit : 0);
}

// Rebuilds the summary whole, without a key, when the cart changes. refresh() does not call it, so
// typing an amount leaves it alone. It is filled even while hidden, and widening the window only
// has to show it.
void CheckoutScreen::refreshSummary() {
    const CartState& cart = m_cart.state();
    const SaleTotals t = m_cart.totals();
    auto* card = new ZCard(ZCardTone::plain, 16);
    card->add(new ZText(QStringLiteral("Bill · ") + QString::number(cart.count()) +
                            (cart.count() == 1 ? QStringLiteral(" item") : QStringLiteral(" items")),
                        ZTextKind::h3));
    if (cart.customer) card->add(new ZText(cart.customer->name, ZTextKind::caption));
    for (const CartLine& line : cart.lines) card->add(new ZDetailRow(CheckoutTexts::lineText(line), ZFormat::money(line.lineTotal())));
    card->add(new ZDivider(8));
    for (const TotalsRow& row : totalsRows(t, m_cart.taxRules().pricesIncludeTax, TotalsRowsSpec{.items = QStringLiteral("Items")}))
        card->add(totalsRowWidget(row));
    replaceBlock(m_summaryBox, m_summary, card);
}

void CheckoutScreen::resizeEvent(QResizeEvent* event) {
    ZPage::resizeEvent(event);
    // The holder may not be there yet when a resize arrives, hence the test.
    if (m_summaryBox) m_summaryBox->setVisible(ZLayout::desktop(this));
}

// Keeps the balance and points watches on the cart's customer. It runs in each refresh pass, so it
// returns at once while the id is the same; otherwise every pass would start the watches again.
void CheckoutScreen::followCustomer() {
    const std::optional<Customer>& customer = m_cart.state().customer;
    const std::optional<qint64> id = customer ? customer->id : std::nullopt;
    if (id == m_followed) return;
    m_followed = id;
    // Figures and watches go together, before the new ones start: the old callbacks write to the
    // same two members and belong to the former customer.
    m_balance.reset();
    m_points = 0;
    m_balanceWatch.reset();
    m_pointsWatch.reset();
    // No customer, or one without an id, leaves the balance unset and the points at 0.
    if (!id) return;
    m_balanceWatch = m_container.watch(this, customerBalanceProvider, *id, [this](const AsyncValue<double>& v) {
        // Loading or failed reads leave the balance unset and not 0, because 0 would claim that
        // the customer owes nothing.
        m_balance = v.hasValue() ? std::optional<double>(v.value()) : std::nullopt;
        refresh();
    });
    m_pointsWatch = m_container.watch(this, loyaltyBalanceProvider, *id, [this](const AsyncValue<double>& v) {
        m_points = v.hasValue() ? v.value() : 0;
        refresh();
    });
}

void CheckoutScreen::setMethod(PaymentMethod method) {
    m_method = method;
    refresh();
}

// Sets the switch, label and input filter to a unit. With store true it also handles a real change
// by the user: it empties the discount and saves the unit for later bills.
void CheckoutScreen::discountIn(bool percent, bool store) {
    m_unit->setSelected(percent);
    m_discount->setLabel(percent ? QStringLiteral("Discount (%)") : QStringLiteral("Discount (₹)"));
    // The filter captures the unit, so it has to be replaced whenever the unit changes.
    m_discount->setFilters({[percent](const QString& text) { return discountTextOk(text, percent); }});
    if (!store) return;
    // Tapping the unit already in use leaves the typed discount as it is.
    if (percent == m_inPercent) return;
    m_inPercent = percent;
    // A number is not carried over to the other unit, or ₹50 off would turn into 50 percent.
    m_discount->setText(QString());
    m_cart.setDiscount(0);
    try {
        m_container.storage().saveBool(QLatin1String(discountInPercentKey), percent);
    } catch (const UserError& e) {  // a synchronous store: the choice holds for this bill only
        ZFeedback::error(this, e.message());
    }
    refresh();
}

// An empty text reads as 0, so clearing the field takes the discount off the bill. The cart's
// changed signal brings the page up to date, which is why no refresh is called here.
void CheckoutScreen::discountTyped(const QString& text) {
    const double value = checkoutNumber(text);
    if (m_inPercent)
        m_cart.setDiscountPercent(value);
    else
        m_cart.setDiscount(value);
}

// Looks the offer up again at the tap, as the bill or the settings may have changed since the
// label was written, and does nothing if none applies any more.
void CheckoutScreen::takeOffer() {
    const CheckoutFigures f = figures();
    const std::optional<Offer> offer = m_settings.state().loyalty.bestOffer(f.beforeDiscounts);
    if (!offer) return;
    const double off = offer->discountFor(f.beforeDiscounts);
    // An offer is entered in rupees, so a page in percent is switched first; an offer worth 75
    // then reads as 75 under the rupee label. Passing store as false keeps the user's remembered
    // unit.
    m_inPercent = false;
    discountIn(false, false);
    m_discount->setText(ZFormat::input(off));
    m_cart.setDiscount(off);
}

void CheckoutScreen::pickCustomer() {
    whenResult(this, showCustomerPicker(this, m_container), [this](const std::optional<Customer>& chosen) {
        // Closing the picker without a choice keeps the customer the cart already has.
        if (!chosen) return;
        // setCustomer() stands first in the test so that the choice counts even if the page is
        // hidden by now; only the toast is left out then.
        if (m_cart.setCustomer(chosen) && isVisible())
            ZFeedback::toast(this, chosen->name + QStringLiteral(" buys at ") + toLabel(m_cart.state().priceList).toLower() +
                                       QStringLiteral(" rates — prices updated"));
    });
}

void CheckoutScreen::clearCustomer() {
    // The order matters here too: the customer is removed whether or not the page can show the
    // toast.
    if (m_cart.setCustomer(std::nullopt) && isVisible())
        ZFeedback::toast(this, QStringLiteral("Back to retail rates — prices updated"));
}

void CheckoutScreen::usePoints(bool on) {
    const PointsRow p = pointsRow(m_settings.state().loyalty, m_points, m_cart.state(), m_cart.totals().total);
    // Switching on with nothing usable lands in the other branch and clears the points, the same
    // as switching off.
    if (on && p.usable > 0)
        m_cart.usePoints(p.usable, p.value);
    else
        m_cart.usePoints(0, 0);
}

// The button, the shortcuts and Enter in either amount field all end here, so the checks belong
// here and not in the callers. It makes one plan, asks at most one question about it and passes
// that same plan to save().
void CheckoutScreen::complete() {
    // m_asking stops a repeated key press from opening a second question over the first, and
    // m_beforeLoading holds an edit back until its earlier payment is known.
    if (m_busy || m_asking || m_beforeLoading) return;
    // Cart, totals and settings are copied so that the plan and the question's wording come from
    // the same state.
    const CartState cart = m_cart.state();
    const SaleTotals totals = m_cart.totals();
    const AppSettings settings = m_settings.state();
    const CheckoutFigures f = checkoutFigures(cart, totals, settings, m_method, m_before);
    const PaymentPlan plan = planPayment(f, paymentInput());
    if (plan.step == PaymentPlan::Step::refuse) {
        ZFeedback::warn(this, plan.refusal);
        return;
    }
    // The plan is captured by value because the answer comes after complete() has returned.
    auto answered = [this, plan](bool yes) {
        // Cleared on either answer, or a "no" would leave the page unable to complete.
        m_asking = false;
        if (yes && isVisible()) save(plan);
    };
    if (plan.step == PaymentPlan::Step::askKhata) {
        m_asking = true;
        ZConfirmOptions options;
        options.cancelLabel = QStringLiteral("Cancel");
        // A question closed without an answer leaves a future that may hold no result, and
        // result() must not be called on that. Testing resultCount() first makes it count as "no".
        whenDone(this,
                 ZFeedback::confirm(this, QStringLiteral("Put ") + ZFormat::money(SaleCalculator::khata(f.total, plan.paid).due) + QStringLiteral(" on khata?"),
                                    cart.customer->name + QStringLiteral(" paid ") + ZFormat::money(plan.received) + QStringLiteral(" of ") +
                                        ZFormat::money(f.collect) + QStringLiteral(". The balance will be added to their khata."),
                                    QStringLiteral("Yes, khata"), options),
                 [answered](const QFuture<bool>& done) { answered(done.resultCount() > 0 && done.result()); });
        // The khata question already serves as the confirmation, so confirmBeforeSave does not add
        // another.
        return;
    }
    if (settings.confirmBeforeSave) {
        m_asking = true;
        ConfirmBillSpec spec{totals, f, plan.method, plan.paid, std::nullopt, m_cart.taxRules().pricesIncludeTax};
        // The cash received is shown only when cash is really being collected; for other methods
        // and for money given back it stays unset.
        if (plan.method == PaymentMethod::cash && f.collect > 0.004) spec.cashReceived = readAmount(m_cash->text());
        whenDone(this, ConfirmBill::ask(this, cart, spec),
                 [answered](const QFuture<bool>& done) { answered(done.resultCount() > 0 && done.result()); });
        return;
    }
    save(plan);
}

// Runs in stages: checkout, then the print if it is automatic, then finish(). The page stays busy
// through all of them, and a failed checkout gives it back for another try.
void CheckoutScreen::save(const PaymentPlan& plan) {
    if (m_busy) return;
    // Must come before checkout(), because the save empties the cart and the changed handler has
    // to find m_busy set then.
    setBusy(true);
    // A copy taken before the save, so the receipt is printed with the settings the bill was saved
    // under.
    const AppSettings settings = m_settings.state();
    whenDone(this, m_cart.checkout(plan.saveAs, plan.cash, plan.paid, plan.upi),
             [this, settings](const QFuture<CheckoutResult>& done) {
                 // A refusal is picked out before the general failure test, so its own sentence is
                 // shown as a warning, without the prefix of a failed save.
                 if (const std::optional<QString> refused = ZFailure::sentenceOf<RecordRefused>(errorOf(done))) {
                     setBusy(false);
                     ZFeedback::warn(this, *refused);
                     return;
                 }
                 if (ZFailure::failed(this, done, QStringLiteral("Could not save the bill: "))) {
                     setBusy(false);
                     return;
                 }
                 const CheckoutResult result = done.result();
                 const PrinterSettings printer = m_container.read(printerSettingsProvider).state();
                 // Only automatic mode with a printer set up prints here; in other cases the
                 // completion page opens at once with the bill marked as not printed.
                 if (printer.printMode != PrintMode::auto_ || !printer.hasPrinter()) {
                     finish(result.sale, result.warnings, false, std::nullopt);
                     return;
                 }
                 const Sale sale = result.sale;
                 const QStringList warnings = result.warnings;
                 whenDone(this,
                          ZFeedback::withBlocking<bool>(this, QStringLiteral("Printing receipt…"),
                                                        [this, sale, settings] { return printSale(this, m_container, sale, settings); }),
                          [this, sale, warnings](const QFuture<bool>& printed) {
                              // The sale is saved; a failed print is told on the completion page.
                              if (const std::exception_ptr error = errorOf(printed))
                                  finish(sale, warnings, false, PrintService::failureText(error));
                              else
                                  finish(sale, warnings, valueOf(printed).value_or(false), std::nullopt);
                          });
             });
}

void CheckoutScreen::finish(const Sale& sale, const QStringList& warnings, bool printed, std::optional<QString> printError) {
    const PrinterSettings printer = m_container.read(printerSettingsProvider).state();
    // The fourth value is true only when the print mode is to ask and there is a printer to ask
    // about.
    SaleOutcome outcome{sale, printed, std::move(printError), printer.printMode == PrintMode::ask && printer.hasPrinter(), warnings};
    ZNavigator* nav = ZNavigator::of(this);
    // The page may have been left while saving or printing. The bill is saved by then, so no
    // completion page is pushed; lifting the busy state also lets this page catch up with the
    // emptied cart.
    if (!nav || !isVisible()) {
        setBusy(false);
        return;
    }
    // Made before the pop because it reads m_container; once this page is popped, only the local
    // variables are used.
    auto* page = new SaleCompleteScreen(m_container, std::move(outcome));
    // Popping first puts the completion page in this page's place, so going back leads to what lay
    // beneath. If this page is not on top or is the last one, the new page simply goes over it.
    // m_busy stays set on this path, so the same page cannot save again.
    if (nav->top() == this && nav->canPop()) nav->pop();
    nav->push(page);
}

void CheckoutScreen::setBusy(bool busy) {
    // Changed before the catch-up below, since refreshNow() sets the button's spinner from this
    // member.
    m_busy = busy;
    m_complete->setLoading(busy || m_beforeLoading);
    if (!busy && m_cartStale) {
        // Reset before refreshing, so each stretch of missed cart changes is caught up with once.
        m_cartStale = false;
        refreshSummary();
        refresh();
    }
}
