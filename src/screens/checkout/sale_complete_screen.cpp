/*
 * Builds the page that confirms a saved sale and keeps its receipt and khata pills current while
 * further data arrives. The constructor lays the page out from m_outcome, then starts the reads of
 * the khata before the bill, the customer's balance and the settled due; their callbacks, like a
 * settings change, end in refreshReceipt, which rebuilds m_receiptData and the pills. The receipt
 * widget waits for the first paint: event queues fillReceipt, which makes it from the latest data.
 * Printing and sending do not use that preview data but have a fresh receipt worked out through
 * saleReceipt or printSale.
 */
#include "screens/checkout/sale_complete_screen.h"

#include "data/models/printer_settings.h"
#include "net/whatsapp_service.h"
#include "output/print_service.h"
#include "providers/data_providers.h"
#include "providers/settings_providers.h"
#include "printing/receipt_builder.h"
#include "screens/checkout/sale_print.h"
#include "screens/checkout/sale_share.h"
#include "screens/common/printer_chip.h"
#include "screens/common/route_names.h"
#include "screens/common/screen_blocks.h"
#include "screens/common/screen_routes.h"
#include "settings/settings_controller.h"
#include "theme/z_spacing.h"
#include "ui/components/z_button.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_decor.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "utils/enum_names.h"
#include "utils/futures.h"
#include "utils/money.h"
#include "utils/z_format.h"
#include "widgets/bill_view.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kSendRowMaxWidth = 520;

// The success tile: a check in a green rounded square over accent rings, with room above
// them (the page has no app bar) so that the rings are drawn whole.
class SavedMark : public QWidget {
public:
    static constexpr int room = 20;
    static constexpr int markWidth = 150;
    static constexpr int ring = 130;
    SavedMark() {
        // The fixed offsets centre both parts and depend on the constants above: the rings start
        // at (150 - 130) / 2 = 10 across, the tile at (150 - 72) / 2 = 39 across and (130 - 72) /
        // 2 = 29 below the top of the rings. Changing a size means working out its offset again.
        setFixedSize(markWidth, ring + room);
        auto* ripple = new ZRipple(ring, 3, 0.16, this);
        ripple->setGeometry(10, room, ring, ring);
        auto* tile = new ZIconTile(ZIcon("check"), ZTone::success, 72, this);
        tile->setSolid(true);
        tile->setGeometry(39, room + 29, 72, 72);
    }
};

// Equal stretches on both sides keep the children together in the middle at their own widths. The
// row has no parent when returned, so the caller must put it in a layout; the children become the
// row's own through addWidget.
QWidget* centredRow(const QList<QWidget*>& children, int spacing = ZSpace::s) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(ZSpace::noMargins);
    layout->setSpacing(spacing);
    layout->addStretch(1);
    for (QWidget* child : children) layout->addWidget(child);
    layout->addStretch(1);
    return row;
}

ZPill* tonePill(const QString& text, ZTone tone, ZIcon icon) {
    auto* pill = new ZPill(text, tone);
    pill->setIcon(icon);
    return pill;
}

}  // namespace

SaleCompleteScreen::SaleCompleteScreen(ProviderContainer& container, SaleOutcome outcome, QWidget* parent)
    : ZPage(Deferred{}, parent), m_container(container), m_outcome(std::move(outcome)) {
    setObjectName(QStringLiteral("SaleCompleteScreen"));
    ZPageSpec spec;
    spec.back = false;
    spec.actions << printerChip(container, true);
    spec.scrollable = true;
    spec.entrance = true;
    spec.maxWidth = 720;
    auto* bar = new QWidget;
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(ZSpace::noMargins);
    barRow->setSpacing(ZSpace::sm);
    m_print = new ZButton(m_outcome.printed ? QStringLiteral("Print again") : QStringLiteral("Print"),
                          ZButtonVariant::tonal, ZButtonSize::lg);
    m_print->setIcon(ZIcon("print"));
    m_print->setExpand(true);
    connect(m_print, &ZControl::clicked, this, [this] {
        // Clicks during a running print are dropped here, so one bill is not sent twice by a
        // double tap; setPrinting raises and clears the flag.
        if (!m_printing) print();
    });
    auto* next = new ZButton(QStringLiteral("New sale"), ZButtonVariant::primary, ZButtonSize::lg);
    next->setObjectName(QStringLiteral("newSale"));
    next->setIcon(ZIcon("add"));
    next->setExpand(true);
    connect(next, &ZControl::clicked, this, [this] {
        // Pops only while this page is on top, so a second click after the page has left the top
        // cannot close the page beneath it.
        if (ZNavigator* nav = ZNavigator::of(this); nav && nav->top() == this) nav->pop();
    });
    barRow->addWidget(m_print, 1);
    barRow->addWidget(next, 1);
    spec.bottomBar = bar;
    spec.autofocus = next;
    build(buildBody(), spec);

    // The watches come after build because refreshReceipt writes into m_khataPills, which
    // buildBody creates. Until this value arrives m_khataBefore is empty and the receipt is built
    // without it.
    m_khataWatch = watchKhataBefore(container, this, m_outcome.sale, [this](std::optional<double> before) {
        m_khataBefore = before;
        refreshReceipt();
    });
    // A bill without a customer gets no watch, so m_balance stays empty and the "in all" pill
    // never shows.
    if (const std::optional<qint64> customer = m_outcome.sale.customerId)
        m_balanceWatch = container.watch(this, customerBalanceProvider, *customer, [this](const AsyncValue<double>& v) {
            // Loading or failed states clear the balance, which removes the pill rather than
            // leaving an old figure on screen.
            m_balance = v.hasValue() ? std::optional<double>(v.value()) : std::nullopt;
            refreshReceipt();
        });
    connect(&container.read(settingsProvider), &SettingsController::changed, this, &SaleCompleteScreen::refreshReceipt);
    refreshReceipt();
    // The customer's advance may settle some of the new bill's due: the receipt says so once read.
    whenResult(this, settledSale(this, container, m_outcome.sale), [this](const Sale& settled) {
        // Only the settled amount is taken over; the rest of the sale stays as it was handed to
        // the page. Later prints and shares start from this updated sale too.
        m_outcome.sale.khataSettled = settled.khataSettled;
        refreshReceipt();
    });
}

QString SaleCompleteScreen::headline(const Sale& sale) {
    // The exchange test comes first, so an edited bill that carries exchange credit reads
    // "Exchange saved", not "Changes saved".
    if (shownAmount(sale.exchangeCredit)) return QStringLiteral("Exchange saved");
    if (sale.editedAt) return QStringLiteral("Changes saved");
    return QStringLiteral("Bill saved");
}

QString SaleCompleteScreen::summaryLine(const Sale& sale, bool printed) {
    QString line = sale.billNo + QStringLiteral(" · ") + ZFormat::money(sale.total) + QStringLiteral(" · ") +
                   toLabel(sale.paymentMethod);
    if (printed) line += QStringLiteral(" · printed");
    return line;
}

QWidget* SaleCompleteScreen::buildBody() {
    const Sale& sale = m_outcome.sale;
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::sm);
    column->addWidget(new SavedMark, 0, Qt::AlignHCenter);
    auto* title = new ZText(headline(sale), ZTextKind::h1);
    title->setObjectName(QStringLiteral("saleHeadline"));
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    auto* line = new ZText(summaryLine(sale, m_outcome.printed), ZTextKind::bodyMuted);
    line->setObjectName(QStringLiteral("saleLine"));
    line->setAlignment(Qt::AlignHCenter);
    column->addWidget(line);

    if (shownAmount(sale.exchangeCredit)) {
        QList<QWidget*> pills{tonePill(ZFormat::money(sale.exchangeCredit) + QStringLiteral(" from ") +
                                           sale.exchangeRef.value_or(QStringLiteral("the return")),
                                       ZTone::brand, ZIcon("currency_exchange"))};
        // Credit that the bill did not use up goes back to the customer: a credit of 500.00 with
        // 347.50 as the paid amount leaves 152.50 to give back.
        if (shownAmount(sale.exchangeCredit - sale.paidAmount))
            pills << tonePill(QStringLiteral("Give back ") + ZFormat::money(sale.exchangeCredit - sale.paidAmount),
                              ZTone::success, ZIcon("undo"));
        column->addWidget(centredRow(pills));
    }
    // An empty holder keeps the place of the khata pills in the column, between the exchange pills
    // and the warnings. refreshReceipt fills it and refills it whenever the figures change.
    auto* khataHolder = new QWidget;
    khataHolder->setObjectName(QStringLiteral("khataPills"));
    auto* khataLayout = new QVBoxLayout(khataHolder);
    khataLayout->setContentsMargins(ZSpace::noMargins);
    column->addWidget(khataHolder);
    m_khataPills = khataHolder;

    for (const QString& warning : m_outcome.warnings) {
        auto* banner = new ZBanner(warning, ZTone::warning);
        banner->setObjectName(QStringLiteral("saleWarning"));
        column->addWidget(banner);
    }

    addSendButtons(column, sale);
    column->addWidget(new ZSectionHeader(QStringLiteral("Receipt")));
    // The preview is laid out after the page's first frame (fillReceipt): a long bill's rows
    // would otherwise hold that frame back.
    m_receiptHolder = new QWidget;
    auto* holderLayout = new QVBoxLayout(m_receiptHolder);
    holderLayout->setContentsMargins(ZSpace::noMargins);
    column->addWidget(m_receiptHolder);
    return body;
}

// "WhatsApp PDF bill" and "More", and a note when the bill has no customer phone.
void SaleCompleteScreen::addSendButtons(QVBoxLayout* column, const Sale& sale) {
    // Whether the phone can be normalised for WhatsApp decides the button's label and the caption
    // below. It is tested once, while the page is built.
    const bool chat = WhatsAppService::normalise(sale.customerPhone).has_value();
    auto* send = new ZButton(chat ? QStringLiteral("WhatsApp PDF bill") : QStringLiteral("WhatsApp PDF"),
                             ZButtonVariant::success, ZButtonSize::md);
    send->setIcon(ZIcon("description"));
    send->setExpand(true);
    // The receipt is worked out at the click, with the settings of that moment, so it does not
    // depend on how far the page's own reads have come. That takes time, hence the second look at
    // isVisible: a share must not open over another page once this one is hidden.
    connect(send, &ZControl::clicked, this, [this] {
        whenResult(this, saleReceipt(this, m_container, m_outcome.sale, m_container.read(settingsProvider).state()),
                   [this](const ReceiptData& receipt) {
                       if (isVisible()) m_container.read(saleShareProvider).whatsappPdf(this, receipt);
                   });
    });
    auto* more = new ZButton(QStringLiteral("More"), ZButtonVariant::outline, ZButtonSize::md);
    more->setIcon(ZIcon("share"));
    more->setExpand(true);
    connect(more, &ZControl::clicked, this, [this] {
        whenResult(this, saleReceipt(this, m_container, m_outcome.sale, m_container.read(settingsProvider).state()),
                   [this](const ReceiptData& receipt) {
                       if (isVisible()) m_container.read(saleShareProvider).moreOptions(this, receipt);
                   });
    });
    auto* sendRow = new QWidget;
    sendRow->setMaximumWidth(kSendRowMaxWidth);
    auto* sendLayout = new QHBoxLayout(sendRow);
    sendLayout->setContentsMargins(ZSpace::none, ZSpace::xs, ZSpace::none, ZSpace::none);
    sendLayout->setSpacing(ZSpace::sm);
    sendLayout->addWidget(send, 3);
    sendLayout->addWidget(more, 2);
    // The 100 to 1 stretch gives the row nearly all the width until it reaches kSendRowMaxWidth;
    // beyond that the side stretches share the rest. In a column 720 wide, the row stops at 520
    // and about 100 stays free on each side.
    auto* sendLine = new QHBoxLayout;
    sendLine->addStretch(1);
    sendLine->addWidget(sendRow, 100);
    sendLine->addStretch(1);
    column->addLayout(sendLine);
    if (!chat) {
        auto* caption = new ZText(QStringLiteral("No customer phone on this bill — WhatsApp asks which chat to send it to."),
                                  ZTextKind::caption);
        caption->setAlignment(Qt::AlignHCenter);
        column->addWidget(caption);
    }
}

void SaleCompleteScreen::fillReceipt() {
    // Makes the preview at most once; later changes reach it through setReceipt in refreshReceipt.
    // Without receipt data there is nothing to show yet, and the call does nothing.
    if (m_receipt || !m_receiptData) return;
    m_receipt = new ReceiptPreview(m_container, *m_receiptData);
    m_receiptHolder->layout()->addWidget(m_receipt);
}

bool SaleCompleteScreen::event(QEvent* event) {
    const bool done = ZPage::event(event);
    // The base class handles the paint first, then the zero timer runs fillReceipt from the event
    // loop, outside the paint. m_fillQueued keeps further paints that arrive before the timer from
    // queuing it again.
    if (event->type() == QEvent::Paint && !m_receipt && !m_fillQueued) {
        m_fillQueued = true;
        QTimer::singleShot(0, this, &SaleCompleteScreen::fillReceipt);
    }
    return done;
}

void SaleCompleteScreen::refreshReceipt() {
    // Builds the whole receipt anew from the current sale, settings and earlier khata, so callers
    // may come in any order and as often as they like. Before the first paint m_receipt is null
    // and only the data is replaced; fillReceipt then picks up the newest.
    m_receiptData = ReceiptBuilder::build(m_outcome.sale, m_container.read(settingsProvider).state(), m_khataBefore);
    const ReceiptData& receipt = *m_receiptData;
    if (m_receipt) m_receipt->setReceipt(receipt);

    // What the bill still asks for: its due less what the customer's advance settled of it.
    QList<QWidget*> pills;
    if (const double due = receipt.dueNow(); owedAmount(due))
        pills << tonePill(ZFormat::money(due) + QStringLiteral(" on khata"), ZTone::warning, ZIcon("receipt_long"));
    // What the customer owes in all is their balance now: the receipt's khata block is the
    // khata at the bill's time, which for an edit leaves out what came after the bill.
    if (receipt.showsKhata() && m_balance && owedAmount(*m_balance))
        pills << tonePill(m_outcome.sale.customerName.value_or(QStringLiteral("Customer")) + QStringLiteral(" owes ") +
                              ZFormat::money(*m_balance) + QStringLiteral(" in all"),
                          ZTone::danger, ZIcon("account_balance_wallet"));
    auto* layout = m_khataPills->layout();
    // takeAt gives back the layout item but leaves its widget a child of the holder. The old row
    // is hidden at once so that it cannot overlap the new one, and deleted later because this may
    // run inside a signal; the item itself belongs to this loop and is deleted here.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // Hiding the empty holder also takes its spacing out of the column, so a fully paid bill shows
    // no gap there.
    m_khataPills->setVisible(!pills.isEmpty());
    if (!pills.isEmpty()) layout->addWidget(centredRow(pills));
}

void SaleCompleteScreen::showEvent(QShowEvent* event) {
    ZPage::showEvent(event);
    // Qt sends a show event each time the page comes back, for example from the printer settings,
    // but the error or question belongs to the first showing only.
    if (m_opened) return;
    m_opened = true;
    // Deferred so that the toast or dialog opens after the show event has been handled. A failed
    // automatic print takes precedence: its warning appears and the question is not asked, even if
    // both are set.
    QTimer::singleShot(0, this, [this] {
        if (m_outcome.printError)
            ZFeedback::warn(this, QStringLiteral("Auto print failed: ") + *m_outcome.printError);
        else if (m_outcome.ask)
            askToPrint();
    });
}

void SaleCompleteScreen::askToPrint() {
    // This runs from a timer, and the page may have been hidden in the meantime.
    if (!isVisible()) return;
    const PrinterSettings& printer = m_container.read(printerSettingsProvider).state();
    const QString name = printer.printerName && !printer.printerName->trimmed().isEmpty() ? *printer.printerName
                                                                                          : QStringLiteral("your printer");
    ZConfirmOptions options;
    options.cancelLabel = QStringLiteral("Skip");
    options.icon = ZIcon("print");
    whenResult(this,
               ZFeedback::confirm(this, QStringLiteral("Print this bill?"),
                                  m_outcome.sale.billNo + QStringLiteral(" · ") + ZFormat::money(m_outcome.sale.total) +
                                      QStringLiteral(" on ") + name + QStringLiteral("."),
                                  QStringLiteral("Print"), options),
               [this](bool yes) {
                   // print makes its own check for a printer, so a yes without one leads on to the
                   // printer setup question.
                   if (yes && isVisible()) print();
               });
}

void SaleCompleteScreen::print() {
    // Without a printer the method returns before setPrinting, so the button does not stay busy.
    // Setting one up does not resume the print: the user comes back and presses Print again.
    if (!m_container.read(printerSettingsProvider).state().hasPrinter()) {
        ZConfirmOptions options;
        options.icon = ZIcon("print");
        whenResult(this,
                   ZFeedback::confirm(this, QStringLiteral("No printer set up"),
                                      QStringLiteral("Choose your printer once and every bill can print from here."),
                                      QStringLiteral("Set up printer"), options),
                   [this](bool yes) {
                       if (!yes || !isVisible()) return;
                       if (ZNavigator* nav = ZNavigator::of(this))
                           nav->push(m_container.read(screenRoutesProvider)
                                         .page(m_container, Route::printerSettingsScreen, QStringLiteral("Printer")));
                   });
        return;
    }
    // Set before the work starts, because the button must refuse clicks while the receipt is still
    // being read as well as while it prints.
    setPrinting(true);
    whenDone(this, printSale(this, m_container, m_outcome.sale, m_container.read(settingsProvider).state()),
             [this](const QFuture<bool>& done) {
                 // There are three endings: an error shows its text, true confirms the print, and
                 // false, a cancelled print dialog, passes without a message. Messages need a
                 // visible page, but setPrinting(false) runs in every case, or the button would
                 // stay busy.
                 if (const std::exception_ptr error = errorOf(done)) {
                     if (isVisible()) ZFeedback::error(this, PrintService::failureText(error));
                 } else if (valueOf(done).value_or(false) && isVisible()) {
                     ZFeedback::success(this, QStringLiteral("Receipt printed"));
                 }
                 setPrinting(false);
             });
}

// Keeps the flag, the spinner and the label in step, so change the printing state through here and
// not through m_printing alone. The resting label depends on m_outcome.printed.
void SaleCompleteScreen::setPrinting(bool printing) {
    m_printing = printing;
    m_print->setLoading(printing);
    m_print->setLabel(printing ? QStringLiteral("Printing…")
                               : (m_outcome.printed ? QStringLiteral("Print again") : QStringLiteral("Print")));
}
