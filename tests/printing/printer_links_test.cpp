/*
 * Checks how a typed printer address is split and judged, which installed printers are offered,
 * and how a bill travels over a socket. Sending gives back a future, so an outcome is read through
 * awaitFuture, which rethrows a failure, or through failureOf, which gives it as text. The network
 * tests run against a printer played on this same machine and compare the bytes it received, the
 * chunk sizes reported on the way and the sentences a failure produces.
 */
#include "printing/printer_links.h"

#include "support/loopback_printer.h"
#include "support/service_support.h"
#include "support/qt_print.h"
#include "utils/user_error.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <stdexcept>

#ifndef Q_OS_WIN
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

// The i / 251 term keeps the pattern from repeating every 256 bytes. Without it 4096-byte chunks
// would look alike, since 7 * 4096 is a multiple of 256, and a swapped or repeated chunk would go
// unseen. With it byte 0 is 0 and byte 4096 is 16.
QByteArray patterned(int size) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

}  // namespace

TEST(PrinterLinks, HostAndPortOfAnAddress) {
    const struct {
        const char* address;
        const char* host;
        int port;
    } cases[] = {
        {"192.168.1.50", "192.168.1.50", 9100},
        {" printer.local:9101 ", "printer.local", 9101},
        {"10.0.0.5:0", "10.0.0.5:0", 9100},
        {"10.0.0.5:70000", "10.0.0.5:70000", 9100},
        {"10.0.0.5:abc", "10.0.0.5:abc", 9100},
        {"10.0.0.5:+80", "10.0.0.5:+80", 9100},
        {":9100", ":9100", 9100},
        {"10.0.0.5:65535", "10.0.0.5", 65535},
        {"", "", 9100},
    };
    for (const auto& c : cases) {
        const auto [host, port] = PrinterLinks::hostPort(QString::fromUtf8(c.address));
        EXPECT_EQ(host, QString::fromUtf8(c.host)) << c.address;
        EXPECT_EQ(port, c.port) << c.address;
    }
}

TEST(PrinterLinks, ValidAddresses) {
    const struct {
        const char* address;
        bool valid;
    } cases[] = {
        {"192.168.1.50:9100", true}, {"my-printer.lan", true}, {"", false},         {"-printer", false},
        {"192.168.1.50:abc", false}, {"printer lan", false},   {"host\n", true},    {"a\nb", false},
        {"printer/../x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(PrinterLinks::validAddress(QString::fromUtf8(c.address)), c.valid) << c.address;
}

TEST(PrinterLinks, InstalledPrintersOfferedDefaultFirstAvailableOnly) {
    using P = InstalledPrinter;
    EXPECT_TRUE(PrinterLinks::offered({}).isEmpty());
    EXPECT_TRUE(PrinterLinks::offered({P{"Off", "TM-T82", false, false}, P{"Off2", "", true, false}}).isEmpty());
    // The default moves to the front and the others keep their order. Its note reads "Default
    // printer" in place of the model, and a model of spaces becomes an empty note.
    const QList<FoundPrinter> found = PrinterLinks::offered({P{"Office", "HP LaserJet", false, true},
                                                             P{"Gone", "X", false, false},
                                                             P{"Counter", "TM-T82", true, true},
                                                             P{"Bare", " ", false, true}});
    EXPECT_EQ(found, (QList<FoundPrinter>{{"Counter", "Counter", PrinterLink::spooler, "Default printer"},
                                          {"Office", "Office", PrinterLink::spooler, "HP LaserJet"},
                                          {"Bare", "Bare", PrinterLink::spooler, ""}}));
}

TEST(PrinterLinks, LinksThatDoNotSendFromHere) {
    const QByteArray bytes("\x1b@", 2);
    EXPECT_EQ(failureOf(PrinterLinks::send(PrinterLink::usb, "x", bytes)),
              "This printer type is not supported on this computer.");
    EXPECT_EQ(failureOf(PrinterLinks::send(PrinterLink::classic, "x", bytes)),
              "This printer type is not supported on this computer.");
    EXPECT_EQ(failureOf(PrinterLinks::send(PrinterLink::system, "x", bytes)),
              "This printer prints through the print dialog.");
    // Bluetooth LE is the print service's own: reaching this is a programming error.
    EXPECT_THROW(awaitFuture(PrinterLinks::send(PrinterLink::ble, "x", bytes)), std::logic_error);
    EXPECT_TRUE(awaitFuture(PrinterLinks::paired()).isEmpty());
}

TEST(PrinterLinksNetwork, ABillArrivesIntactInFlushedChunksAndTheConnectionCloses) {
    LoopbackPrinter printer;
    const QByteArray bill = patterned(10000);
    QList<int> chunks;
    // The callback reports the size of each chunk: 10000 bytes go as 4096 + 4096 + 1808. It holds
    // chunks by reference, so chunks must outlive the send.
    QFuture<void> sent = PrinterLinks::sendNetwork(printer.address(), bill, {}, [&](int n) { chunks << n; });
    awaitFuture(sent);
    ASSERT_TRUE(printer.waitForJobs(1));  // the printer saw the connection end
    EXPECT_EQ(printer.jobs().front(), bill);
    EXPECT_EQ(chunks, (QList<int>{4096, 4096, 1808}));

    // An empty bill connects and closes without a write.
    chunks.clear();
    awaitFuture(PrinterLinks::sendNetwork(printer.address(), {}, {}, [&](int n) { chunks << n; }));
    ASSERT_TRUE(printer.waitForJobs(2));
    EXPECT_TRUE(printer.jobs().back().isEmpty());
    EXPECT_TRUE(chunks.isEmpty());
}

TEST(PrinterLinksNetwork, FailuresAreSentencesForTheCashier) {
    // Nothing listens on this port, so the connection is refused. The sentence names the host
    // without its port.
    const quint16 closed = LoopbackPrinter::closedPort();
    EXPECT_EQ(failureOf(PrinterLinks::sendNetwork(QStringLiteral("127.0.0.1:%1").arg(closed), "bill")),
              "Could not reach the printer at 127.0.0.1. Is it on, and on the same Wi-Fi as this computer?");

    // Switched off mid-bill: the printer resets the connection after 1,000 bytes.
    LoopbackPrinter dying;
    dying.closeAfter = 1000;
    // 16 MiB is meant to be far more than the socket buffers hold, so the sender is still writing
    // when the reset comes. A short bill could be handed over whole before the failure shows.
    const QString midBill = failureOf(PrinterLinks::sendNetwork(dying.address(), patterned(16 << 20)));
    EXPECT_TRUE(midBill.startsWith("The printer stopped taking the bill (") && midBill.endsWith(").")) << midBill.toStdString();

#ifndef Q_OS_WIN
    // A printer that takes the connection but never reads (paper jam) times out. Its
    // receive buffer is fixed and small, so the stream stops for good.
    const int jammed = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(jammed, 0);
    const int small = 4096;
    ::setsockopt(jammed, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // The port stays 0, so the system picks a free one at bind and getsockname reads it back for
    // the address below.
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    ASSERT_EQ(::bind(jammed, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    // The system completes connections for a listening socket by itself, so the sender gets
    // connected although accept is never called.
    ASSERT_EQ(::listen(jammed, 1), 0);
    ::getsockname(jammed, reinterpret_cast<sockaddr*>(&at), &length);
    NetworkTimeouts quick;
    quick.chunkMs = 500;
    QFuture<void> jam =
        PrinterLinks::sendNetwork(QStringLiteral("127.0.0.1:%1").arg(ntohs(at.sin_port)), patterned(8 << 20), quick);
    // Every chunk needs a turn of the event loop: turn it without awaitFuture's naps.
    const QDeadlineTimer deadline(60000);
    // The jammed socket has to stay open until the future ends, or the sender would meet a closed
    // connection instead of a stall.
    while (!jam.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    const QString stalled = failureOf(jam);
    ::close(jammed);
    EXPECT_TRUE(stalled.startsWith("The printer stopped taking the bill (")) << stalled.toStdString();
#endif
}

TEST(PrinterLinksNetwork, Reachability) {
    LoopbackPrinter printer;
    EXPECT_TRUE(awaitFuture(PrinterLinks::networkReachable(printer.address())));
    // A refused connection and a host name with a space both come back as false, not as a failed
    // future.
    EXPECT_FALSE(awaitFuture(PrinterLinks::networkReachable(QStringLiteral("127.0.0.1:%1").arg(LoopbackPrinter::closedPort()))));
    EXPECT_FALSE(awaitFuture(PrinterLinks::networkReachable(QStringLiteral("no host.invalid"))));
}
