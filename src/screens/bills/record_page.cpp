/*
 * Holds what the pages of a saved record share: swapping in a freshly built ZPage when data
 * changes, moving between pages, printing, sending and reporting a cancellation. A subclass
 * changes its state and calls refresh(), which leads through rebuild() to its buildPage(); there
 * readStatePage() supplies the page until the record is ready, and recordSpec() and sendBar()
 * supply the parts of the finished one. Widgets on a page live only until the next rebuild, so
 * lasting state belongs in the RecordPage and not in them.
 */
#include "screens/bills/record_page.h"

#include "data/models/printer_settings.h"
#include "data/models/record_refused.h"
#include "output/print_service.h"
#include "printing/receipt_builder.h"
#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "providers/settings_providers.h"
#include "screens/bills/bill_pages.h"
#include "settings/settings_controller.h"
#include "theme/z_spacing.h"
#include "ui/components/z_button.h"
#include "ui/components/z_state.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_page.h"
#include "utils/futures.h"
#include "utils/user_error.h"
#include "utils/z_format.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

RecordPage::RecordPage(ProviderContainer& container, QWidget* parent) : QWidget(parent), m_container(container) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(ZSpace::noMargins);
    // A single shot of 0 ms fires once control is back in the event loop. Further calls to
    // refresh() before that restart the same timer, so five changed values in one turn cost one
    // rebuild.
    m_rebuild.setSingleShot(true);
    m_rebuild.setInterval(0);
    connect(&m_rebuild, &QTimer::timeout, this, &RecordPage::rebuild);
}

QFuture<bool> RecordPage::mayPop() { return readyFuture(true); }

void RecordPage::refresh() {
    // This path calls the virtual buildPage() directly, so a subclass must make its first
    // refresh() from its own constructor or later, once its members exist.
    if (!m_page) {
        rebuild();  // the first page at once: the screen never shows blank
        return;
    }
    m_rebuild.start();
}

void RecordPage::rebuild() {
    // Drops a rebuild still waiting, since this one already shows the present state.
    m_rebuild.stop();
    ZPage* next = buildPage();
    // The new page is built before the old one is touched, so a null from buildPage() leaves the
    // old page in place.
    if (!next) return;
    if (m_page) {
        layout()->removeWidget(m_page);
        // Out of the layout the old page is still a visible child, so it is hidden at once.
        // deleteLater() keeps it alive until the event loop runs again, in case one of its own
        // handlers is still on the stack.
        m_page->hide();
        m_page->deleteLater();
    }
    m_page = next;
    layout()->addWidget(m_page);
    // Shown and laid out at once: the layout would show it only on the next turn, leaving
    // a frame with no page between the old one and this.
    if (isVisible()) {
        m_page->show();
        layout()->activate();
    }
}

// Takes over `page` in either case: with no navigator around this widget it is deleted and the
// future is already done with an empty value. Callers must not use the pointer afterwards.
QFuture<QVariant> RecordPage::push(QWidget* page) {
    if (ZNavigator* nav = ZNavigator::of(this)) return nav->push(page);
    delete page;
    return readyFuture(QVariant());
}

void RecordPage::replaceWith(QWidget* page) {
    ZNavigator* nav = ZNavigator::of(this);
    if (!nav) {
        delete page;
        return;
    }
    // This page is popped only when it is on top; otherwise popping would remove some other page,
    // and the new one simply goes above. The navigator is held in a local because this page may no
    // longer be inside it after the pop.
    if (nav->top() == this) nav->pop();
    nav->push(page);
}

void RecordPage::goBack() {
    if (ZNavigator* nav = ZNavigator::of(this)) nav->maybePop();
}

void RecordPage::printReceipt(const ReceiptData& receipt, const QString& what, const QString& done,
                              const std::function<void(bool)>& busy) {
    const PrinterSettings printer = m_container.read(printerSettingsProvider).state();
    // Without a printer `busy` is not called at all, so the caller's flag stays as it was.
    if (!printer.hasPrinter()) {
        ZConfirmOptions options;
        options.icon = ZIcon("print");
        whenResult(this,
                   ZFeedback::confirm(this, QStringLiteral("No printer set up"),
                                      QStringLiteral("Choose your printer once and every ") + what +
                                          QStringLiteral(" can print from here."),
                                      QStringLiteral("Set up printer"), options),
                   [this](bool ok) {
                       if (ok) push(m_container.read(billPagesProvider).printerSettings());
                   });
        return;
    }
    busy(true);
    // A print that cannot start ends as a failed one; the step below shows it.
    PrintService& printing = m_container.read(printServiceProvider);
    QFuture<bool> job = futureFrom([&] { return printing.printReceipt(receipt, printer); });
    // There are three ends: an error shows its text, true shows `done`, and false shows nothing.
    // busy(false) follows each of them; without it a caller that refuses to print while busy would
    // stay locked.
    whenDone(this, job, [this, done, busy](const QFuture<bool>& f) {
        if (const std::exception_ptr error = errorOf(f))
            ZFeedback::error(this, PrintService::failureText(error));
        else if (valueOf(f).value_or(false))
            ZFeedback::success(this, done);
        busy(false);
    });
}

QWidget* RecordPage::sendBar(bool printing, std::function<void()> print, std::function<ReceiptData()> receipt) {
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(ZSpace::noMargins);
    row->setSpacing(ZSpace::sm);
    auto* printButton = new ZButton(QStringLiteral("Print"), ZButtonVariant::tonal, ZButtonSize::lg);
    printButton->setObjectName(QStringLiteral("printButton"));
    printButton->setIcon(ZIcon("print"));
    printButton->setLoading(printing);
    printButton->setExpand(true);
    // `receipt` is a function and not a finished receipt, so data that arrived after the bar was
    // built is still in what gets sent.
    connect(printButton, &ZControl::clicked, this, std::move(print));
    // A failure to make or hand over the file is said; the sheet itself reports nothing.
    auto send = [this](QFuture<void> sent) {
        whenDone(this, sent, [this](QFuture<void> f) {
            ZFailure::failed(this, f, {});
        });
    };
    auto* pdf = new ZButton(QStringLiteral("WhatsApp PDF"), ZButtonVariant::success, ZButtonSize::lg);
    pdf->setObjectName(QStringLiteral("whatsappPdf"));
    // The width is read while the bar is built, so resizing the window changes the icon only at
    // the next rebuild.
    if (width() >= 600) pdf->setIcon(ZIcon("description"));  // the label needs the room on narrow windows
    pdf->setExpand(true);
    connect(pdf, &ZControl::clicked, this,
            [this, send, receipt] { send(m_container.read(billPagesProvider).whatsappPdf(this, receipt())); });
    auto* more = new ZIconButton(ZIcon("share"), QStringLiteral("More ways to send"));
    connect(more, &ZControl::clicked, this,
            [this, send, receipt] { send(m_container.read(billPagesProvider).moreWaysToSend(this, receipt())); });
    row->addWidget(printButton, 1);
    row->addWidget(pdf, 1);
    row->addWidget(more);
    return bar;
}

ZPageSpec RecordPage::recordSpec(const QString& title, const QDateTime& createdAt, const std::optional<QString>& deviceId) {
    ZPageSpec spec;
    spec.title = title;
    spec.subtitle = ZFormat::dateTime(createdAt);
    if (const auto device = m_container.read(billPagesProvider).deviceLabel(deviceId))
        spec.subtitle += QStringLiteral(" · ") + *device;
    spec.back = true;
    spec.onBack = [this] { goBack(); };
    spec.scrollable = true;
    spec.maxWidth = maxWidth;
    return spec;
}

void RecordPage::readFailed(std::exception_ptr error) {
    // Until a record is ready the error takes the whole page. Afterwards the record on screen is
    // worth keeping, so m_read stays at ready and the failure is only a toast.
    if (m_read != Read::ready) {
        m_read = Read::error;
        m_error = describeError(error);
    } else {
        ZFailure::show(this, {}, error);
    }
}

// A null result tells buildPage() to go on with the record itself. Any other result is a complete
// page with a way back, so a record that cannot be read does not trap the user.
ZPage* RecordPage::readStatePage(const QString& title, ZIcon icon, const QString& missing, double loadingHeight) {
    QWidget* block = nullptr;
    switch (m_read) {
    case Read::loading: block = new ZSkeleton(std::nullopt, loadingHeight, 16); break;
    case Read::error: block = new ZErrorState(m_error); break;
    case Read::missing: block = new ZEmptyState(icon, missing, {}, ZTone::brand); break;
    case Read::ready: return nullptr;
    }
    auto* body = new QWidget;
    auto* l = new QVBoxLayout(body);
    l->setContentsMargins(ZSpace::noMargins);
    l->addWidget(block);
    l->addStretch(1);
    ZPageSpec spec;
    spec.title = title;
    spec.back = true;
    spec.onBack = [this] { goBack(); };
    spec.maxWidth = maxWidth;
    return new ZPage(body, spec);
}

void RecordPage::finishCancel(QFuture<void> work, const QString& done, const QString& failed) {
    whenDone(this, work, [this, done, failed](QFuture<void> f) {
        // A refusal has to be looked for first: it is also a failed future, and the general check
        // below would report it as an error instead of a warning.
        if (const std::optional<QString> refused = ZFailure::sentenceOf<RecordRefused>(errorOf(f))) {
            ZFeedback::warn(this, *refused);
            return;
        }
        if (ZFailure::failed(this, f, failed)) return;
        ZFeedback::toast(this, done);
    });
}
