/*
 * Turns receipts, KOTs, test pages and ready PDFs into print jobs and runs them one at a time.
 * Content is first built as a list of BillEl rows, which leaves either as printer bytes over the
 * saved link or, for the system link, as a one-page PDF for the print dialog. Both ways go through
 * tracked(), which announces the start and the outcome, and it sits on exclusive(), which keeps
 * the queue in m_waiting and m_busy. That state has no lock here, so results from pool threads
 * come back through thenOn or chainOn before they touch the service. A job must not wait for
 * another queued job, which could not begin until the first one ends.
 */
#include "output/print_service.h"

#include "build_info.h"
#include "data/models/printer_settings.h"
#include "output/pdf_service.h"
#include "platform/print_dialog.h"
#include "printing/bill_layout.h"
#include "printing/bill_picture.h"
#include "printing/esc_pos_renderer.h"
#include "printing/printer_links.h"
#include "printing/printer_text.h"
#include "printing/receipt_builder.h"
#include "utils/futures.h"
#include "utils/user_error.h"
#include "utils/z_format.h"

#include <QDebug>
#include <QImage>
#include <QPainter>
#include <cmath>

namespace print_service_detail {

// 72 points to the inch over 25.4 mm to the inch.
constexpr double pointsPerMm = 2.834645669291339;
// 6 times pointsPerMm: the two side margins of a bill page together, 3 mm each.
constexpr double sixMm = 17.007874015748033;

// work() when it throws at once becomes a failed future.
template <class T>
QFuture<T> started(const std::function<QFuture<T>()>& work) {
    try {
        return work();
    } catch (...) {
        return failedFuture<T>();
    }
}

// The failure with the message the caller shows.
std::exception_ptr asUserError(std::exception_ptr error, const QString& message) {
    // A UserError with no replacement message comes back as the same exception. Any other case
    // yields a new UserError, holding the message if there is one, else the text of failureText.
    try {
        std::rethrow_exception(error);
    } catch (const UserError&) {
        if (message.isEmpty()) return error;
    } catch (...) {
    }
    return std::make_exception_ptr(UserError(message.isEmpty() ? PrintService::failureText(error) : message));
}

QString kotQuantity(double qty, const QString& unit) {
    // The sign is dropped because kotRows marks a cancelled line with its own words. The unit
    // follows the number without a space, and "pc" is left out, so -2 pc reads "2".
    return ZFormat::number(std::abs(qty)) + (unit == QLatin1String("pc") ? QString() : unit);
}

}  // namespace print_service_detail

// A null spooler means the system's own, so m_spooler can be handed to jobs without a check at
// each use.
PrintService::PrintService(std::shared_ptr<Spooler> spooler, Clock clock, QObject* parent)
    : QObject(parent), m_spooler(spooler ? std::move(spooler) : Spooler::system()), m_clock(std::move(clock)) {}

// QObject's own destructor would also delete the children, but only after this class's members are
// gone. Each deleted child leaves the list, so the loop ends, and reading the list afresh copes
// with a child that took others with it.
PrintService::~PrintService() {
    // Bluetooth steps still waiting end now, while the members their scopes use live.
    while (!children().isEmpty()) delete children().first();
}

void PrintService::publish(PrintActivity kind, const std::optional<QString>& message) {
    // Queued, so listeners run from the event loop and not in the middle of a queue step, where
    // they could start another print. Messages still waiting when the service is destroyed are
    // dropped by Qt.
    QMetaObject::invokeMethod(
        this, [this, kind, message] { emit activity(kind, message); }, Qt::QueuedConnection);
}

QString PrintService::failureText(std::exception_ptr error) {
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const UserError& e) {
        text = e.message();
    } catch (...) {  // not a sentence for a person: told in plain words, its detail logged
        text = describeError(error, Undone{QStringLiteral("nothing was printed"), QStringLiteral("try again")});
    }
    // Removes the first such prefix wherever it stands, 11 characters with its space: "Exception:
    // No paper" becomes "No paper".
    const qsizetype at = text.indexOf(QLatin1String("Exception: "));
    if (at >= 0) text.remove(at, 11);
    return text;
}

template <class T>
QFuture<T> PrintService::exclusive(std::function<QFuture<T>()> job) {
    // The caller gets the promise's future at once, while the job itself may wait behind others.
    // The shared promise lives in the queued step until the job has settled it.
    auto promise = startedPromise<T>();
    QFuture<T> result = promise->future();
    m_waiting.push_back([this, promise, job = std::move(job)] {
        // A job that throws at once must still arrive as a failed future: an escaping exception
        // would skip the whenDone below, leave m_busy set and hold up every later job.
        QFuture<T> running = print_service_detail::started<T>(job);
        whenDone(this, running, [this, promise](QFuture<T> done) {
            // Settled while m_busy is still true, so a print asked for in answer to this result
            // joins the end of the queue instead of overtaking the jobs already waiting.
            settleAs(*promise, done);
            m_busy = false;
            runNext();
        });
    });
    // On an idle service the job starts inside this call, before the caller has its future.
    if (!m_busy) runNext();
    return result;
}

void PrintService::runNext() {
    if (m_busy || m_waiting.empty()) return;
    // Set before the step runs, so that a job added from inside it only queues.
    m_busy = true;
    // Moved out and removed first, since running the step may change m_waiting.
    auto next = std::move(m_waiting.front());
    m_waiting.pop_front();
    next();
}

template <class T>
QFuture<T> PrintService::tracked(std::function<QFuture<T>()> work) {
    return exclusive<T>([this, work = std::move(work)] {
        // Announced when the job's turn comes, not when it was asked for.
        publish(PrintActivity::started);
        return chainOn(this, print_service_detail::started<T>(work), [this](QFuture<T> done) {
            try {
                // The future is already finished, so this does not block; it only rethrows the
                // job's exception, which selects the failed branch.
                done.waitForFinished();
                publish(PrintActivity::succeeded);
            } catch (...) {
                publish(PrintActivity::failed, failureText(std::current_exception()));
            }
            // The same future goes on, so the caller still sees the original result or exception
            // after the activity was published.
            return done;
        });
    });
}

QFuture<bool> PrintService::send(const QByteArray& bytes, const PrinterSettings& settings, bool pictureMode) {
    // Bytes and settings are captured by value because the job may run long after this call
    // returns.
    return tracked<bool>([this, bytes, settings, pictureMode] { return sendNow(bytes, settings, pictureMode); });
}

QFuture<bool> PrintService::sendNow(const QByteArray& bytes, const PrinterSettings& settings, bool pictureMode) {
    // No address and an empty one count alike. The throw happens inside a tracked job, so it
    // reaches the caller as a failed future and listeners as a failed activity.
    const QString address = settings.printerAddress.value_or(QString());
    if (address.isEmpty())
        throw UserError(QStringLiteral("No printer saved. Open Printer settings and choose your printer."));
    QFuture<void> sent;
    if (settings.link == PrinterLink::ble) {
        // Only this link is told about picture mode; the others get the bytes alone.
        sent = sendBle(bytes, address, pictureMode);
    } else {
        qDebug().noquote() << "Printing" << bytes.size() << "bytes to" << toName(settings.link) << address;
        sent = sendLink(settings.link, address, bytes);
    }
    // thenOn: a spooler job finishes on a pool thread.
    return thenOn(this, sent, [] { return true; });
}

QFuture<bool> PrintService::renderAndSend(std::function<QByteArray()> render, const PrinterSettings& settings) {
    // Rendering starts right away, outside the queue, so a bill can be prepared while an earlier
    // one still prints. Only the sending waits for its turn.
    QFuture<QByteArray> rendered = inBackground(std::move(render));
    return tracked<bool>([this, rendered, settings] {
        // Calls sendNow and not send: send would queue a second job that waits for this one, and
        // neither would finish.
        return chainOn(this, rendered,
                       [this, settings](const QByteArray& bytes) { return sendNow(bytes, settings, settings.pictureMode); });
    });
}

QFuture<void> PrintService::sendLink(PrinterLink link, const QString& address, const QByteArray& bytes) {
    return PrinterLinks::send(link, address, bytes, m_spooler);
}

QByteArray PrintService::bytes(const QList<BillEl>& elements, const PrinterSettings& settings, bool malayalam,
                               bool drawer) {
    const PaperSize paper = settings.paper();
    // The pulse needs both the caller's wish and the printer's setting.
    const bool pulse = drawer && settings.drawer;
    // Here the whole bill is one picture, so the code page and the QR setting play no part; they
    // matter only to the text renderer below.
    if (settings.pictureMode)
        return BillPicture::escpos(elements, settings.cut, pulse, settings.feedLines, malayalam, paper);
    return EscPosRenderer::render(elements, settings.cut, pulse, settings.feedLines, malayalam, paper,
                                  settings.qrAsImage, settings.codePage);
}

bool PrintService::opensDrawer(const ReceiptData& receipt) {
    // A sale without a return passes here whatever way it was paid; a return passes only when the
    // refund is handed out in cash.
    return !receipt.saleReturn || receipt.saleReturn->refundMethod == RefundMethod::cash;
}

QFuture<bool> PrintService::printReceipt(const ReceiptData& receipt, const PrinterSettings& settings) {
    // The clamped copy serves the layout, the rendering and the sending, so that the column count
    // the rows were built for matches the paper they are rendered on.
    const PrinterSettings s = settings.clamped();
    const QList<BillEl> elements = BillLayout::build(receipt, receipt.settings.billDesign, s.paper().cols);
    // Every bill language other than English, a mixed one included, turns Malayalam on.
    const bool malayalam = receipt.language != BillLanguage::english;
    if (s.link == PrinterLink::system)
        return printSystem(elements, s, receipt.docLabel() + u' ' + receipt.sale.billNo, malayalam);
    const bool drawer = opensDrawer(receipt);
    return renderAndSend([elements, s, malayalam, drawer] { return bytes(elements, s, malayalam, drawer); }, s);
}

QFuture<bool> PrintService::printSystem(const QList<BillEl>& elements, const PrinterSettings& settings,
                                        const QString& jobName, bool malayalam) {
    // The PDF is made inside the job, so a picture that fails is published as a failed activity
    // too. showDialog is called directly because printPdf would queue behind this very job.
    const QFuture<bool> shown = tracked<bool>([this, elements, settings, jobName, malayalam] {
        return showDialog(billPdf(elements, settings, malayalam), jobName);
    });
    // The prefix is added after tracked has published, so listeners get the bare reason and only
    // the returned future carries the longer sentence.
    return thenOn(this, shown, [](QFuture<bool> done) {
        try {
            return done.result();
        } catch (...) {
            throw UserError(QStringLiteral("Could not open the print dialog: ") + failureText(std::current_exception()));
        }
    });
}

QByteArray PrintService::billPdf(const QList<BillEl>& elements, const PrinterSettings& settings, bool malayalam) {
    const PrinterSettings s = settings.clamped();
    const BillCanvas canvas = BillPicture::layout(elements, s.paper(), malayalam);
    // The canvas hands over its picture as PNG data; a failed decode leaves the image null, which
    // the next check turns into an error.
    QImage picture;
    picture.loadFromData(canvas.png(), "PNG");
    if (picture.isNull()) throw UserError(QStringLiteral("The bill picture could not be made."));
    const double pageWidth = s.paperWidth * print_service_detail::pointsPerMm;
    const double pictureWidth = pageWidth - print_service_detail::sixMm;
    // Keeps the picture's proportions and lets the page grow with it. On 80 mm paper the page is
    // 226.77 pt wide and the picture 209.76 pt; a canvas of 576 by 1152 then gives a picture
    // 419.53 pt high on a page of 436.54 pt.
    const double pictureHeight = pictureWidth * canvas.height / canvas.width;
    const double pageHeight = pictureHeight + print_service_detail::sixMm;
    const double margin = print_service_detail::sixMm / 2;
    return PdfService::onePage(QSizeF(pageWidth, pageHeight), PdfInfo{{}, {}, QStringLiteral("zarvel")},
                               [&](QPainter& painter) {
                                   painter.setRenderHint(QPainter::SmoothPixmapTransform);
                                   painter.drawImage(QRectF(margin, margin, pictureWidth, pictureHeight), picture);
                               });
}

QFuture<void> PrintService::printPdfTo(const QString& printer, const QByteArray& pdf) {
    return tracked<void>([this, printer, pdf] {
        // The spooler pointer is copied into the task, which then does not reach into the service
        // from the pool thread and keeps the spooler alive until it ends.
        return inBackground([spooler = m_spooler, printer, pdf] {
            try {
                spooler->spoolPdf(printer, QStringLiteral("Labels"), pdf);
            } catch (...) {
                // Whatever the spooler threw is replaced by this one sentence with the printer's
                // name.
                throw UserError(QStringLiteral("The printer \"%1\" did not take the labels.").arg(printer));
            }
        });
    });
}

QFuture<bool> PrintService::printPdf(const QByteArray& pdf, const QString& jobName) {
    return tracked<bool>([this, pdf, jobName] { return showDialog(pdf, jobName); });
}

QFuture<bool> PrintService::showDialog(const QByteArray& pdf, const QString& jobName) {
    // Called from within tracked jobs, so this too ends as a failed future and a failed activity.
    if (!m_dialog) throw UserError(QStringLiteral("This computer has no print dialog."));
    return m_dialog->print(pdf, jobName);
}

QFuture<bool> PrintService::isReachable(const PrinterSettings& settings) {
    const QString address = settings.printerAddress.value_or(QString());
    switch (settings.link) {
    case PrinterLink::ble:
        // Takes its turn in the queue, so the check does not run during a print, but uses
        // exclusive and not tracked, so no activity is published. The other links are checked
        // without waiting.
        return exclusive<bool>([this, address] { return bleReachable(address); });
    case PrinterLink::classic:
    case PrinterLink::usb:
        // For these links the saved address is compared with the printer's name, as for installed
        // printers below.
        return thenOn(this, PrinterLinks::paired(), [address](const QList<FoundPrinter>& found) {
            return std::any_of(found.begin(), found.end(), [&](const FoundPrinter& p) { return p.name == address; });
        });
    case PrinterLink::network: return PrinterLinks::networkReachable(address);
    case PrinterLink::system: return readyFuture(true);
    // Leaves the switch for the lookup among installed printers after it.
    case PrinterLink::spooler: break;
    }
    // thenOn: the spooler is asked on a pool thread.
    return thenOn(this, PrinterLinks::installed(m_spooler), [address](const QList<FoundPrinter>& found) {
        return std::any_of(found.begin(), found.end(), [&](const FoundPrinter& p) { return p.name == address; });
    });
}

QList<BillEl> PrintService::kotRows(const std::optional<QString>& by, const QList<KotLine>& lines, bool malayalam,
                                    const QString& note, int kotNumber, const QString& tableLabel,
                                    const QDateTime& now) {
    QList<BillEl> out;
    out.append(TextEl{QStringLiteral("KOT #") + QString::number(kotNumber), PartAlign::center, PartSize::normal, true});
    out.append(TextEl{PrinterText::oneLine(tableLabel), PartAlign::center, PartSize::huge, true});
    QString when = ZFormat::dateShort(now) + u' ' + ZFormat::time(now);
    const QString staff = PrinterText::oneLine(by.value_or(QString())).trimmed();
    if (!staff.isEmpty()) when += QStringLiteral(" - ") + staff;
    out.append(TextEl{when, PartAlign::center, PartSize::normal, false});
    out.append(RuleEl{RuleStyle::dashed});
    // Two passes over the same lines: everything to make comes first, then the cancellations, each
    // in the order given. A quantity of 0 is skipped in both passes.
    for (const bool making : {true, false}) {
        for (const KotLine& line : lines) {
            // NaN and infinities are neither to make nor to cancel.
            if (!std::isfinite(line.qty) || (making ? line.qty <= 0 : line.qty >= 0)) continue;
            const QString qty = print_service_detail::kotQuantity(line.qty, PrinterText::oneLine(line.unit));
            const QString name = PrinterText::oneLine(line.name);
            // 2 pc of Tea prints as "2  Tea" and -2 pc as "X2  CANCEL Tea".
            out.append(TextEl{making ? qty + QStringLiteral("  ") + name
                                     : QStringLiteral("X") + qty + QStringLiteral("  CANCEL ") + name,
                              PartAlign::left, PartSize::large, true});
            // The Malayalam name is an extra row under the first one and never replaces it; a
            // missing or blank name adds nothing.
            const QString ml = PrinterText::oneLine(line.nameMl.value_or(QString())).trimmed();
            if (malayalam && !ml.isEmpty())
                out.append(TextEl{making ? ml : QStringLiteral("റദ്ദാക്കുക: ") + ml, PartAlign::left, PartSize::large,
                                  true});
        }
    }
    out.append(RuleEl{RuleStyle::dashed});
    const QString trimmedNote = PrinterText::oneLine(note).trimmed();
    if (!trimmedNote.isEmpty())
        out.append(TextEl{QStringLiteral("Note: ") + trimmedNote, PartAlign::left, PartSize::normal, true});
    return out;
}

QFuture<bool> PrintService::printKot(const std::optional<QString>& by, const QList<KotLine>& lines, bool malayalam,
                                     const QString& note, int kotNumber, const PrinterSettings& settings,
                                     const QString& tableLabel) {
    const PrinterSettings s = settings.clamped();
    // The clock is read here, so the slip shows when it was ordered to print, even if it then
    // waits in the queue.
    const QList<BillEl> elements = kotRows(by, lines, malayalam, note, kotNumber, tableLabel, m_clock());
    if (s.link == PrinterLink::system)
        return printSystem(elements, s, QStringLiteral("KOT ") + QString::number(kotNumber), malayalam);
    return renderAndSend([elements, s, malayalam] { return bytes(elements, s, malayalam); }, s);
}

QList<BillEl> PrintService::testRows(const PrinterSettings& settings, const QString& shopName, const QDateTime& now) {
    // Clamps for itself, so the paper figures printed on the page hold even for raw settings, as
    // buildTestBytes passes them.
    const PrinterSettings s = settings.clamped();
    const PaperSize paper = s.paper();
    const QString shop = PrinterText::oneLine(shopName).trimmed();
    QString ruler;
    // One digit per column, counting 1 to 9, then 0 and again from 1: at 32 columns the row ends
    // in 2. A row that wraps or stops short shows that the paper setting does not match the
    // printer.
    for (int i = 1; i <= paper.cols; ++i) ruler += QChar(u'0' + i % 10);
    const QString amount = QStringLiteral("₹100.00");
    QList<BillEl> out{
        TextEl{QStringLiteral("zarvel"), PartAlign::center, PartSize::huge, true},
        TextEl{QStringLiteral("Printer test"), PartAlign::center},
        RuleEl{RuleStyle::dashed},
        TextEl{shop.isEmpty() ? QStringLiteral("Your shop name here") : shop, PartAlign::center, PartSize::normal, true},
        TextEl{shownLabel(s.link) + (s.pictureMode ? QStringLiteral(", picture mode") : QString()), PartAlign::center},
        TextEl{QStringLiteral("Paper %1 mm: %2 letters, %3 dots").arg(s.paperWidth).arg(paper.cols).arg(paper.dots),
               PartAlign::center},
        TextEl{ZFormat::date(now) + u' ' + ZFormat::time(now), PartAlign::center},
        RuleEl{RuleStyle::dashed},
        TextEl{QStringLiteral("This line should fill the paper:"), PartAlign::left, PartSize::small},
        TextEl{ruler, PartAlign::left},
        ColsEl{{{QStringLiteral("Item"), 6, PartAlign::left},
                {QStringLiteral("Qty"), 2, PartAlign::right},
                {QStringLiteral("Amount"), 4, PartAlign::right}},
               PartSize::normal,
               true},
        ColsEl{{{QStringLiteral("Sample item"), 6, PartAlign::left},
                {QStringLiteral("2"), 2, PartAlign::right},
                {amount, 4, PartAlign::right}}},
        RuleEl{RuleStyle::double_},
        ColsEl{{{QStringLiteral("TOTAL"), 1, PartAlign::left}, {amount, 1, PartAlign::right}}, PartSize::large, true},
        RuleEl{RuleStyle::double_},
        GapEl{1},
        TextEl{QStringLiteral("QR check:"), PartAlign::center},
        QrEl{QString::fromUtf8(BuildInfo::testPageQrUrl), PartSize::normal, PartAlign::center},
    };
    // In picture mode the QR code is already part of the picture, so the hint would point to a
    // setting without effect.
    if (!s.pictureMode)
        out.append(TextEl{QStringLiteral("If the QR above is blank, turn on \"Print QR as picture\" in Printer settings."),
                          PartAlign::center, PartSize::small});
    return out;
}

QByteArray PrintService::buildTestBytes(const PrinterSettings& settings, const QString& shopName) const {
    // bytes() does not clamp, so the settings are clamped here to agree with the rows.
    return bytes(testRows(settings, shopName, m_clock()), settings.clamped(), false);
}

QFuture<bool> PrintService::printTest(const PrinterSettings& settings, const QString& shopName) {
    const PrinterSettings s = settings.clamped();
    const QList<BillEl> elements = testRows(s, shopName, m_clock());
    // The test page takes the same two ways as a real bill, so it tries the link and the rendering
    // that bills will use.
    if (s.link == PrinterLink::system) return printSystem(elements, s, QStringLiteral("Printer test"), false);
    return renderAndSend([elements, s] { return bytes(elements, s, false); }, s);
}
