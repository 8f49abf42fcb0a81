#pragma once

#include "printing/printer_kinds.h"
#include "printing/spooler_io.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>
#include <functional>
#include <utility>

// One printer offered by a finder.
struct FoundPrinter {
    QString id;    // saved as PrinterSettings::printerAddress
    QString name;  // saved as printerName
    PrinterLink link = PrinterLink::spooler;
    QString detail;  // "Default printer", the model, or empty
    friend bool operator==(const FoundPrinter&, const FoundPrinter&) = default;
};

// How long a network send waits: for the connection, for each chunk to leave, and for
// the close.
struct NetworkTimeouts {
    int connectMs = 6000;
    int chunkMs = 20000;
    int closeMs = 3000;
};

// The transports that carry a finished ESC/POS stream to a printer, and the finders and
// checks of the printer settings. Asynchronous operations run on the calling thread's
// event loop (spooler calls on the thread pool) and fail with UserError.
namespace PrinterLinks {

inline constexpr int defaultPort = 9100;
inline constexpr int chunkBytes = 4096;
inline constexpr int reachTimeoutMs = 3000;

// The printers installed on this computer that are available, the default first.
QFuture<QList<FoundPrinter>> installed(std::shared_ptr<Spooler> spooler = Spooler::system());
// The spooler's list as offered: default first, unavailable ones dropped.
QList<FoundPrinter> offered(QList<InstalledPrinter> printers);
// Classic Bluetooth pairing lists do not exist here: always empty.
QFuture<QList<FoundPrinter>> paired();

// Completes when the bytes have been handed over. ble and system are not sent from here.
QFuture<void> send(PrinterLink link, const QString& address, const QByteArray& bytes,
                   std::shared_ptr<Spooler> spooler = Spooler::system());
// The TCP transport: chunks of chunkBytes, each flushed before the next; onChunk (when
// set) is told each chunk's size as it is written.
QFuture<void> sendNetwork(const QString& address, const QByteArray& bytes, NetworkTimeouts timeouts = {},
                          std::function<void(int)> onChunk = {});
// True when a TCP connection opens within timeoutMs.
QFuture<bool> networkReachable(const QString& address, int timeoutMs = reachTimeoutMs);

// (host, port) of "host[:port]": the port is taken when the last colon stands after the
// first character and a whole number 1..65535 follows it; otherwise the whole trimmed
// text with defaultPort.
std::pair<QString, int> hostPort(const QString& address);
// The host part starts with a letter or digit and holds only letters, digits, dots and
// hyphens.
bool validAddress(const QString& address);

// The sentences of the transports.
QString unsupported();
QString unreachable(const QString& host);

}  // namespace PrinterLinks
