// Printing a 60-line bill on 80 mm paper (48 columns, 576 dots) through the print service
// to a network printer on 127.0.0.1, timed until its last byte has arrived and the
// connection closed: as ESC/POS text and as one raster picture. The raw baseline does the
// same work in one straight line: lay out, render, write the bytes on a plain socket,
// close. Goals: text under 50 ms, picture under 300 ms.
#include "output/print_service.h"
#include "printing/bill_layout.h"
#include "printing/bill_picture.h"
#include "printing/esc_pos_renderer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <benchmark/benchmark.h>

#include "bench_main.h"
#include "bench_wait.h"
#include "big_bill.h"

namespace bench_print_receipt {

const ReceiptData& printBenchBill() {
    static const ReceiptData r = [] {
        ReceiptData d = benchBigBill();
        d.sale.items.resize(60);
        return d;
    }();
    return r;
}

// A network printer that counts what each connection brought until it closed.
class CountingPrinter : public QObject {
public:
    CountingPrinter() {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                auto count = std::make_shared<qint64>(0);
                connect(s, &QTcpSocket::readyRead, s, [s, count] { *count += s->readAll().size(); });
                connect(s, &QTcpSocket::disconnected, s, [this, s, count] {
                    *count += s->readAll().size();
                    m_last = *count;
                    ++m_jobs;
                    s->deleteLater();
                });
            }
        });
    }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort()); }
    // Runs the event loop until one more job has ended; its size.
    qint64 awaitJob() {
        const int want = m_jobs + 1;
        QDeadlineTimer deadline(60000);
        while (m_jobs < want && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        return m_jobs >= want ? m_last : -1;
    }

private:
    QTcpServer m_server;
    int m_jobs = 0;
    qint64 m_last = 0;
};

CountingPrinter& benchPrinter() {
    static CountingPrinter p;
    return p;
}

PrinterSettings benchSettings(bool picture) {
    PrinterSettings s;
    s.link = PrinterLink::network;
    s.printerAddress = benchPrinter().address();
    s.paperWidth = 80;
    s.pictureMode = picture;
    return s;
}

void BM_PrintReceipt(benchmark::State& state) {
    PrintService service(nullptr);
    const PrinterSettings s = benchSettings(state.range(0) != 0);
    qint64 bytes = 0;
    for (auto _ : state) {
        QFuture<bool> done = service.printReceipt(printBenchBill(), s);
        bytes = benchPrinter().awaitJob();
        // The service's steps, and so its future, settle on this thread's event loop: a
        // blocking wait here could wait for ever (the printer may see the connection close
        // before the service has taken its end).
        benchWait(done);
        if (bytes <= 0) state.SkipWithError("the printer got nothing");
    }
    state.counters["bytes"] = double(bytes);
}

void BM_PrintReceiptRaw(benchmark::State& state) {
    const PrinterSettings s = benchSettings(state.range(0) != 0);
    const ReceiptData& r = printBenchBill();
    qint64 bytes = 0;
    for (auto _ : state) {
        const QList<BillEl> els = BillLayout::build(r, r.settings.billDesign, s.paper().cols);
        const bool malayalam = r.language != BillLanguage::english;
        const QByteArray out =
            s.pictureMode ? BillPicture::escpos(els, s.cut, s.drawer, s.feedLines, malayalam, s.paper())
                          : EscPosRenderer::render(els, s.cut, s.drawer, s.feedLines, malayalam, s.paper(), s.qrAsImage);
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), benchPrinter().address().section(':', 1).toUShort());
        socket.write(out);
        socket.disconnectFromHost();
        bytes = benchPrinter().awaitJob();
        if (bytes != out.size()) state.SkipWithError("the printer got a short job");
    }
    state.counters["bytes"] = double(bytes);
}

// The summary lines.
void summary(const RatioReporter& reporter) {
    for (const auto& [arg, goal, label] : {std::tuple{"picture:0", 50.0, "text"}, std::tuple{"picture:1", 300.0, "picture"}}) {
        double ours = 0, raw = 0;
        if (reporter.ratio(std::string("BM_PrintReceipt/") + arg,
                           std::string("BM_PrintReceiptRaw/") + arg, ours, raw))
            std::printf("A 60-line bill on 80 mm as %s, to the last byte at the printer: %.1f ms (raw %.1f ms, ratio "
                        "%.2f); goal under %.0f ms: %s\n",
                        label, ours, raw, ours / raw, goal, ours < goal ? "met" : "MISSED");
    }
}


ZARVEL_BENCHMARK(print_receipt, BM_PrintReceipt)
    ->ArgName("picture")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
ZARVEL_BENCHMARK(print_receipt, BM_PrintReceiptRaw)
    ->ArgName("picture")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

ZARVEL_BENCH_PROGRAM(print_receipt, {.after = summary});

}  // namespace bench_print_receipt
