/*
 * Runs PrintService against recording fakes, and then against a loopback network printer and a
 * private CUPS server. A job goes from a receipt, ticket or test page to rows of BillEl, then to
 * printer bytes for a link or to a PDF for the print dialog. Jobs pass through a queue one at a
 * time and report "started" followed by "succeeded" or "failed". The fake replaces just the
 * sending step, so queueing, layout and error texts are the real ones. Futures and events arrive
 * through the event loop, so the tests wait for both before comparing.
 */
#include "output/print_service.h"

#include "data/models/printer_settings.h"
#include "support/await.h"
#include "support/pdf_support.h"
#include "platform/print_dialog.h"
#include "printing/bill_layout.h"
#include "printing/bill_picture.h"
#include "printing/esc_pos_renderer.h"
#include "printing/printer_links.h"
#include "printing/receipt_builder.h"
#include "support/receipt_fixtures.h"
#include "support/loopback_printer.h"
#include "support/private_cups.h"
#include "support/qt_print.h"
#include "support/service_support.h"
#include "utils/futures.h"
#include "utils/user_error.h"

#include <QTimer>
#include <cmath>
#include <gtest/gtest.h>

namespace rf = ReceiptFixtures;

namespace {

// 5 March 2025, 9:05 PM.
QDateTime kotTime() { return QDateTime(QDate(2025, 3, 5), QTime(21, 5)); }

// Fields not set here keep the defaults of PrinterSettings, so cut, feed, drawer, code page and
// picture mode come from there unless a test changes them.
PrinterSettings printerAt(PrinterLink link, const QString& address, int paper = 58) {
    PrinterSettings s;
    s.link = link;
    s.printerAddress = address;
    s.paperWidth = paper;
    return s;
}

// The activity stream as "started", "succeeded" and "failed: <text>".
struct ActivityLog {
    QStringList seen;
    explicit ActivityLog(PrintService& service) {
        // The lambda holds this and the connection has no context object that would end it, so the
        // log must stay in place for as long as the service can emit. A failure without a message
        // is logged as "failed: ?".
        QObject::connect(&service, &PrintService::activity, [this](PrintActivity kind, const std::optional<QString>& m) {
            seen << (kind == PrintActivity::started     ? QStringLiteral("started")
                     : kind == PrintActivity::succeeded ? QStringLiteral("succeeded")
                                                        : QStringLiteral("failed: ") + m.value_or("?"));
        });
    }
    // Returns once at least n events are in, or false after the time limit. It accepts extra
    // events, so the tests compare the list itself afterwards.
    bool waitFor(int n) { return QTest::qWaitFor([&] { return seen.size() >= n; }, kHungWaitMs); }
};

// A print service whose printers are a recording fake: a send completes on a later turn
// of the event loop, and the address "off" fails like a switched-off printer.
class FakeLinkService : public PrintService {
public:
    // There is no spooler, and the clock is fixed, so printed times are the same in each run.
    FakeLinkService() : PrintService(nullptr, [] { return kotTime(); }) {}
    QStringList trace;         // "begin <address>" and "end <address>"
    QList<QByteArray> bytes;  // what each send carried, in order

protected:
    // Address and bytes are recorded before the outcome is known, so a send that fails leaves its
    // bytes in the list too.
    QFuture<void> sendLink(PrinterLink, const QString& address, const QByteArray& data) override {
        trace << "begin " + address;
        bytes << data;
        auto promise = startedPromise<void>();
        // The delay makes overlap visible: if a second job started before the first had finished,
        // the trace would show two "begin" entries in a row. With this as context, the timer is
        // dropped when the service is destroyed.
        QTimer::singleShot(0, this, [this, promise, address] {
            trace << "end " + address;
            // The "Exception: " prefix is there so that tests can see where it is kept and where
            // it is removed. finish() follows on both paths, because a future whose promise isn't
            // finished would leave the queue waiting.
            if (address == "off") promise->setException(std::make_exception_ptr(UserError("Exception: Printer off.")));
            promise->finish();
        });
        return promise->future();
    }
};

// The print dialog: records what it was given and answers as told.
class FakeDialog : public PrintDialog {
public:
    QStringList jobs;
    QByteArray lastPdf;
    // While this holds a text, print() fails with it; otherwise print() answers true.
    std::optional<QString> fail;
    QFuture<bool> print(const QByteArray& pdf, const QString& jobName) override {
        // The job is noted before the failure is decided, so refused jobs are listed as well.
        jobs << jobName;
        lastPdf = pdf;
        if (fail) return failedFuture<bool>(std::make_exception_ptr(UserError(*fail)));
        return readyFuture(true);
    }
};

// pdfinfo's "Page size" of the document, in points: "W x H".
QString pdfPageSize(const QByteArray& pdf) { return PdfFile(pdf).info("Page size").section(" pts", 0, 0); }

// The elements as describe() writes them.
QStringList textsOf(const QList<BillEl>& els) {
    QStringList out;
    for (const BillEl& el : els) out << describe(el);
    return out;
}

}  // namespace

TEST(PrintServiceJobs, ReceiptsPrintedAtOnceRunOneAfterTheOtherInOrder) {
    FakeLinkService service;
    ActivityLog log(service);
    const PrinterSettings settings = printerAt(PrinterLink::network, "10.0.0.9");
    const ReceiptData first = rf::invoice42();
    const ReceiptData second = rf::invoice42([](AppSettings&, Sale& s) { s.billNo = "INV-0043"; });
    // Neither call is awaited before the other is made, so both jobs are in the queue together.
    QFuture<bool> a = service.printReceipt(first, settings);
    QFuture<bool> b = service.printReceipt(second, settings);
    EXPECT_TRUE(log.seen.isEmpty());  // events come after the call has returned
    EXPECT_TRUE(awaitFuture(a));
    EXPECT_TRUE(awaitFuture(b));
    // Two jobs give two events each. The futures may complete before the last event is delivered,
    // hence the separate wait.
    ASSERT_TRUE(log.waitFor(4));
    EXPECT_EQ(log.seen, QStringList({"started", "succeeded", "started", "succeeded"}));
    EXPECT_EQ(service.trace, QStringList({"begin 10.0.0.9", "end 10.0.0.9", "begin 10.0.0.9", "end 10.0.0.9"}));
    // Builds the expected bytes directly from layout and renderer, without the service. The 32
    // columns are those of 58 mm paper, the default width of printerAt().
    const auto rendered = [&](const ReceiptData& r) {
        return EscPosRenderer::render(BillLayout::build(r, r.settings.billDesign, 32), settings.cut, settings.drawer,
                                      settings.feedLines, false, settings.paper(), false, settings.codePage);
    };
    EXPECT_EQ(service.bytes, (QList<QByteArray>{rendered(first), rendered(second)}));
}

TEST(PrintServiceJobs, AFailedJobIsReportedAndDoesNotBlockTheNext) {
    FakeLinkService service;
    ActivityLog log(service);
    QFuture<bool> off = service.send("bill 1", printerAt(PrinterLink::network, "off"), false);
    QFuture<bool> on = service.send("bill 2", printerAt(PrinterLink::network, "on"), false);
    // An empty address stands for no saved printer.
    QFuture<bool> none = service.send("bill 3", printerAt(PrinterLink::spooler, ""), false);
    EXPECT_EQ(failureOf(off), "Exception: Printer off.");  // the caller's error is unchanged
    EXPECT_TRUE(awaitFuture(on));
    EXPECT_EQ(failureOf(none), "No printer saved. Open Printer settings and choose your printer.");
    ASSERT_TRUE(log.waitFor(6));
    // The stream shows the message without its "Exception: " prefix, while the caller's future
    // keeps it.
    EXPECT_EQ(log.seen, QStringList({"started", "failed: Printer off.", "started", "succeeded", "started",
                                     "failed: No printer saved. Open Printer settings and choose your printer."}));
    // "bill 3" is missing because a job without a printer fails before sendLink(). "bill 1" is
    // present because the fake records before it fails.
    EXPECT_EQ(service.bytes, (QList<QByteArray>{"bill 1", "bill 2"}));
}

TEST(PrintServiceJobs, LinksWithoutATransportHere) {
    FakeLinkService service;
    // The fake would accept this address, so the error shows that the Bluetooth link is settled
    // before sendLink() is reached.
    EXPECT_EQ(failureOf(service.send("x", printerAt(PrinterLink::ble, "AA:BB"), true)),
              "Saved printer not found. Make sure it is switched on and nearby.");
    PrintService real(nullptr);
    // The system link takes a PDF through the dialog, so raw bytes sent to it are refused.
    EXPECT_EQ(failureOf(real.send("x", printerAt(PrinterLink::system, "Office"), false)),
              "This printer prints through the print dialog.");
    EXPECT_EQ(failureOf(real.send("x", printerAt(PrinterLink::usb, "USB001"), false)),
              "This printer type is not supported on this computer.");
    // The system link needs no address and counts as reachable even when it is empty.
    EXPECT_TRUE(awaitFuture(real.isReachable(printerAt(PrinterLink::system, ""))));
    EXPECT_FALSE(awaitFuture(real.isReachable(printerAt(PrinterLink::usb, "USB001"))));
    try {  // a scan finds nothing here, or cannot start without an adapter
        // Both outcomes pass, since the result depends on whether the machine running the test has
        // a Bluetooth adapter.
        EXPECT_FALSE(awaitFuture(real.isReachable(printerAt(PrinterLink::ble, "AA:BB"))));
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Bluetooth is not available on this computer");
    }
}

TEST(PrintServiceDialog, TheSystemLinkPrintsAPdfUnderTheJobsName) {
    FakeLinkService service;
    // The test keeps its own pointer to the dialog so that it can read the jobs and switch on the
    // failure later.
    auto dialog = std::make_shared<FakeDialog>();
    service.setPrintDialog(dialog);
    ActivityLog log(service);
    const PrinterSettings system = printerAt(PrinterLink::system, "");
    EXPECT_TRUE(awaitFuture(service.printReceipt(rf::invoice42(), system)));
    EXPECT_TRUE(awaitFuture(service.printReceipt(ReceiptBuilder::forReturn(rf::aReturn(), rf::shop(), std::nullopt), system)));
    EXPECT_TRUE(awaitFuture(service.printKot("Anu", {{"Tea", {}, 2, "pc"}}, false, "", 12, system, "Table 4")));
    EXPECT_TRUE(awaitFuture(service.printTest(system, "Sree Stores")));
    EXPECT_EQ(dialog->jobs, QStringList({"Bill INV-0042", "Return RET-0007", "KOT 12", "Printer test"}));
    // Nothing may go to a link as well, or the job would print twice.
    EXPECT_TRUE(service.bytes.isEmpty());

    dialog->fail = "The printer \"Office\" did not take the bill.";
    // The caller gets the reason with "Could not open the print dialog: " in front; the activity
    // stream below carries the bare reason.
    EXPECT_EQ(failureOf(service.printTest(system, "Sree Stores")),
              "Could not open the print dialog: The printer \"Office\" did not take the bill.");
    // Four good jobs make eight events and the failed one adds two, so mid(8) is the pair of the
    // last job.
    ASSERT_TRUE(log.waitFor(10));
    EXPECT_EQ(log.seen.mid(8), QStringList({"started", "failed: The printer \"Office\" did not take the bill."}));
}

TEST(PrintServiceDialog, BillPdfIsAsWideAsThePaperAndAsTallAsThePicturePlusMargins) {
    for (const int paper : {58, 80}) {
        const PrinterSettings settings = printerAt(PrinterLink::system, "", paper);
        const QList<BillEl> els = BillLayout::build(rf::invoice42(), rf::shop().billDesign, settings.paper().cols);
        const BillCanvas canvas = BillPicture::layout(els, settings.paper(), false);
        const double width = paper * 72 / 25.4;
        // The margins take 6 mm, about 17.01 points, off each direction. The picture fills the
        // remaining width and keeps its proportions, so its height is that width times canvas
        // height over canvas width, and the margins are added back. On 58 mm paper the width is 58
        // * 72 / 25.4 = 164.409 points.
        const double height = (width - 6 * 72 / 25.4) * canvas.height / canvas.width + 6 * 72 / 25.4;
        const QStringList size = pdfPageSize(PrintService::billPdf(els, settings, false)).split(" x ");
        ASSERT_EQ(size.size(), 2);
        EXPECT_NEAR(size[0].toDouble(), width, 0.01) << paper;
        EXPECT_NEAR(size[1].toDouble(), height, 0.01) << paper;
    }
    // A single short line still gets the full paper width, so the width doesn't depend on the
    // content.
    EXPECT_EQ(pdfPageSize(PrintService::billPdf({TextEl{"x"}}, printerAt(PrinterLink::system, "", 58), false))
                  .section(' ', 0, 0),
              "164.409");
}

TEST(KitchenTicket, RowsNewLinesFirstThenCancelled) {
    // The fields are name, Malayalam name, quantity and unit. A positive quantity is to be made
    // and a negative one is cancelled; zero and NaN give no row. Onion comes first here and last
    // on the ticket, which proves the regrouping.
    const QList<KotLine> lines{
        {"Onion", "ഉള്ളി", -1, "kg"},
        {"Masala dosa", "  മസാല ദോശ ", 2, "pc"},
        {"Water", {}, 0, "pc"},
        {"Rice", {}, 1.5, "kg"},
        {"Broken", {}, std::nan(""), "pc"},
    };
    // A quantity of 1.5 kg prints as "1.50kg", 2 pc as a bare "2", and -1 kg as "X1kg  CANCEL". A
    // note of blanks adds no row. In Malayalam mode an item gets a second row with its trimmed
    // Malayalam name, except Rice, which has none.
    const struct {
        const char* name;
        std::optional<QString> by;
        bool malayalam;
        const char* note;
        QStringList expected;
    } cases[] = {
        {"plain",
         std::optional<QString>("Anu"),
         false,
         "  ",
         {"text center normal bold \"KOT #12\"", "text center huge bold \"Table 4\"",
          "text center normal \"5 Mar 9:05 PM - Anu\"", "rule dashed", "text left large bold \"2  Masala dosa\"",
          "text left large bold \"1.50kg  Rice\"", "text left large bold \"X1kg  CANCEL Onion\"", "rule dashed"}},
        {"malayalam, note, no staff",
         std::nullopt,
         true,
         " Less spicy ",
         {"text center normal bold \"KOT #12\"", "text center huge bold \"Table 4\"",
          "text center normal \"5 Mar 9:05 PM\"", "rule dashed", "text left large bold \"2  Masala dosa\"",
          "text left large bold \"മസാല ദോശ\"", "text left large bold \"1.50kg  Rice\"",
          "text left large bold \"X1kg  CANCEL Onion\"", "text left large bold \"റദ്ദാക്കുക: ഉള്ളി\"", "rule dashed",
          "text left normal bold \"Note: Less spicy\""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textsOf(PrintService::kotRows(c.by, lines, c.malayalam, c.note, 12, "Table 4", kotTime())), c.expected)
            << c.name;

    // Nothing to make or cancel: the header, two rules and the note.
    EXPECT_EQ(textsOf(PrintService::kotRows({}, {{"Water", {}, 0, "pc"}}, false, "Hold", 3, "Parcel 2", kotTime())),
              QStringList({"text center normal bold \"KOT #3\"", "text center huge bold \"Parcel 2\"",
                           "text center normal \"5 Mar 9:05 PM\"", "rule dashed", "rule dashed",
                           "text left normal bold \"Note: Hold\""}));
}

TEST(KitchenTicket, OutsideTextsReachThePrinterWithoutControlCharacters) {
    // Control characters are put into each outside text: staff, item name, Malayalam name, unit,
    // note and table. The table's literal is split after \x1b because a hex escape would otherwise
    // take the digit 1 as part of itself.
    const QList<BillEl> els = PrintService::kotRows(
        "Anu\x1b@", {{"Tea\x1bi\ncut", "ചായ\x07", 1, "c\x1d"}}, true, "no\rsugar\x1bp", 7, "T\x1b" "1\n", kotTime());
    for (const BillEl& el : els) {
        // Rules and other elements without text count as empty here and pass.
        const QString text = std::holds_alternative<TextEl>(el) ? std::get<TextEl>(el).text : QString();
        for (const QChar ch : text) EXPECT_NE(ch.category(), QChar::Other_Control) << describe(el).toStdString();
    }
    // The rendered stream has escape codes of its own, so the check looks for two exact commands:
    // ESC i, which cuts, and ESC p, which opens the drawer.
    const QByteArray bytes = PrintService::bytes(els, printerAt(PrinterLink::network, "x"), false);
    EXPECT_FALSE(bytes.contains("\x1bi")) << "a cut command from a product name";
    EXPECT_FALSE(bytes.contains("\x1bp")) << "a drawer pulse from a note";
}

TEST(TestPage, RowsFollowThePaperAndPictureMode) {
    PrinterSettings s = printerAt(PrinterLink::network, "10.0.0.9", 58);
    const QList<BillEl> text58 = PrintService::testRows(s, "", kotTime());
    // Later checks use fixed row numbers, so the size is asserted first; an added row shifts them.
    ASSERT_EQ(text58.size(), 19);
    EXPECT_EQ(describe(text58[3]), "text center normal bold \"Your shop name here\"");
    EXPECT_EQ(describe(text58[4]), "text center normal \"Wi-Fi / LAN\"");
    EXPECT_EQ(describe(text58[5]), "text center normal \"Paper 58 mm: 32 letters, 384 dots\"");
    EXPECT_EQ(describe(text58[6]), "text center normal \"Mar 5, 2025 9:05 PM\"");
    // The ruler has one digit per column, so a line that wraps or falls short on paper shows a
    // wrong width setting.
    EXPECT_EQ(describe(text58[9]), "text left normal \"12345678901234567890123456789012\"");
    EXPECT_EQ(describe(text58[17]), "qr normal center \"https://zarvel.app\"");
    EXPECT_EQ(describe(text58[18]),
              "text center small \"If the QR above is blank, turn on \"Print QR as picture\" in Printer settings.\"");

    s.paperWidth = 80;
    s.pictureMode = true;
    const QList<BillEl> picture80 = PrintService::testRows(s, " Sree Stores\n", kotTime());
    // One row fewer than before: the hint about printing the QR as a picture is left out, since
    // picture mode already does that.
    ASSERT_EQ(picture80.size(), 18);
    EXPECT_EQ(describe(picture80[3]), "text center normal bold \"Sree Stores\"");
    EXPECT_EQ(describe(picture80[4]), "text center normal \"Wi-Fi / LAN, picture mode\"");
    const QString ruler = std::get<TextEl>(picture80[9]).text;
    EXPECT_EQ(ruler.size(), 48);
    // 48 columns are four full runs of ten digits and then eight more, so the ruler ends in 8.
    EXPECT_TRUE(ruler.endsWith("5678"));
    EXPECT_EQ(describe(picture80[17]).left(2), "qr");
}

TEST(PrintServiceEndToEnd, ReceiptsReachTheNetworkPrinterExactlyAsRendered) {
    LoopbackPrinter printer;
    PrintService service(nullptr);
    const ReceiptData receipt = rf::invoice42();
    for (const bool picture : {false, true}) {
        PrinterSettings s = printerAt(PrinterLink::network, printer.address(), 80);
        s.pictureMode = picture;
        s.drawer = true;
        const QList<BillEl> els = BillLayout::build(receipt, receipt.settings.billDesign, s.paper().cols);
        // The expected bytes come from the renderer that the mode calls for, with the same
        // settings as the job, so a setting the service fails to pass on shows up as a difference.
        const QByteArray expected =
            picture ? BillPicture::escpos(els, s.cut, s.drawer, s.feedLines, false, s.paper())
                    : EscPosRenderer::render(els, s.cut, s.drawer, s.feedLines, false, s.paper(), s.qrAsImage,
                                             s.codePage);
        EXPECT_TRUE(awaitFuture(service.printReceipt(receipt, s)));
        // The future says the bytes were sent, not that the printer has read them. Jobs add up
        // over the loop, so the second round waits for two and back() is the newest.
        ASSERT_TRUE(printer.waitForJobs(picture ? 2 : 1));
        EXPECT_EQ(printer.jobs().back(), expected) << "picture " << picture;
    }
}

TEST(PrintServiceEndToEnd, SpoolerJobsThroughAPrivateCupsServer) {
    PrivateCups cups;
    ASSERT_TRUE(cups.available()) << "cupsd did not start";
    LoopbackPrinter printer;
    // A raw queue passes data on without converting it, so the loopback printer can be compared
    // byte for byte.
    cups.addRawQueue("Counter", QStringLiteral("socket://127.0.0.1:%1").arg(printer.port()));
    PrintService service(std::make_shared<CupsSpooler>(cups.server()));
    const PrinterSettings counter = printerAt(PrinterLink::spooler, "Counter");

    // The list uses a second spooler object on the same private server, so it finds just the queue
    // added here and no printers of the machine.
    const QList<FoundPrinter> installed = awaitFuture(PrinterLinks::installed(std::make_shared<CupsSpooler>(cups.server())));
    EXPECT_EQ(installed.size(), 1);
    EXPECT_EQ(installed.value(0).name, "Counter");
    EXPECT_TRUE(awaitFuture(service.isReachable(counter)));

    QByteArray bill = service.buildTestBytes(counter, "Sree Stores");
    // The length is given because the data starts with a zero byte, which would otherwise end the
    // string at once.
    bill.append(QByteArray("\x00\x1b\x40\xff\x0a", 5));  // any byte passes unchanged
    EXPECT_TRUE(awaitFuture(service.send(bill, counter, false)));
    ASSERT_TRUE(printer.waitForJobs(1, kHungWaitMs)) << cups.log().toStdString();
    EXPECT_EQ(printer.jobs().front(), bill);

    // An empty document is still a document.
    EXPECT_TRUE(awaitFuture(service.send({}, counter, false)));

    EXPECT_EQ(failureOf(service.send(bill, printerAt(PrinterLink::spooler, "Nowhere"), false)),
              "This computer could not open the printer \"Nowhere\". Is it switched on and still installed?");
    // A name that looks like a path gets the same answer as an unknown printer.
    EXPECT_EQ(failureOf(service.send(bill, printerAt(PrinterLink::spooler, "../jobs"), false)),
              "This computer could not open the printer \"../jobs\". Is it switched on and still installed?");
    cups.deleteQueue("Counter");
    // The same service found this queue before, so reachability has to be asked of the server anew
    // and not remembered.
    EXPECT_FALSE(awaitFuture(service.isReachable(counter)));
}

TEST(PrintServiceJobs, TheDrawerOpensAfterABillAndACashRefundOnly) {
    // ESC p 0; the explicit length keeps the trailing zero byte.
    const QByteArray pulse("\x1b\x70\x00", 3);
    // ESC @ resets the printer and ESC t selects character table 16, in that order, because a
    // reset after the choice would undo it.
    const QByteArray table("\x1b\x40\x1b\x74\x10", 5);
    PrinterSettings s = printerAt(PrinterLink::network, "10.0.0.9");
    // The drawer switch is on for all the cases, so whether the pulse appears depends on the kind
    // of job alone.
    s.drawer = true;
    const AppSettings shop = rf::shop();
    const auto refund = [&](RefundMethod m) {
        SaleReturn r = rf::aReturn();
        r.refundMethod = m;
        return ReceiptBuilder::forReturn(r, shop, std::nullopt);
    };
    struct Case {
        const char* what;
        std::function<QFuture<bool>(PrintService&)> job;
        bool opens;
    };
    const Case cases[] = {
        {"a bill", [&](PrintService& p) { return p.printReceipt(rf::invoice42(), s); }, true},
        {"a cash refund", [&](PrintService& p) { return p.printReceipt(refund(RefundMethod::cash), s); }, true},
        {"a credit note on the khata", [&](PrintService& p) { return p.printReceipt(refund(RefundMethod::khata), s); }, false},
        {"a UPI refund", [&](PrintService& p) { return p.printReceipt(refund(RefundMethod::upi), s); }, false},
        {"a kitchen ticket",
         [&](PrintService& p) { return p.printKot({}, {{"Tea", {}, 1, "pc"}}, false, "", 1, s, "Table 1"); }, false},
        {"a test page", [&](PrintService& p) { return p.printTest(s, "Sree Stores"); }, false},
    };
    for (const Case& c : cases) {
        // A fresh service per case means its list holds the bytes of this job and no other.
        FakeLinkService service;
        EXPECT_TRUE(awaitFuture(c.job(service))) << c.what;
        // first() needs a non-empty list, so the test stops here if nothing was sent.
        ASSERT_EQ(service.bytes.size(), 1) << c.what;
        EXPECT_EQ(service.bytes.first().contains(pulse), c.opens) << c.what;
        EXPECT_TRUE(service.bytes.first().startsWith(table)) << c.what;  // every text stream names its table
    }
    // With the switch off, or in picture mode, no table is chosen.
    FakeLinkService service;
    s.codePage = PrinterSettings::noCodePage;
    EXPECT_TRUE(awaitFuture(service.printTest(s, "")));
    // The table is set back to the default, so that picture mode alone explains why none is chosen
    // in the second job.
    s.codePage = PrinterSettings::defaultCodePage;
    s.pictureMode = true;
    EXPECT_TRUE(awaitFuture(service.printTest(s, "")));
    ASSERT_EQ(service.bytes.size(), 2);
    // The table number is left off the pattern, so a choice of another table would be caught too.
    for (const QByteArray& b : service.bytes) EXPECT_FALSE(b.startsWith(QByteArray("\x1b\x40\x1b\x74", 4)));
}
