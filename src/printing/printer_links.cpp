/*
 * Carries finished print bytes to a printer and answers the settings screens' questions about
 * printers. send picks the transport by link: the spooler runs on a background thread, the network
 * goes through sendNetwork, and the other links give a failed future. A network send is a
 * NetworkSend object that moves through connecting, writing and closing on the event loop, driven
 * by socket signals and one timer, and removes itself at the end. hostPort is the one place where
 * an address is split, shared by sending, the reachability check and validation.
 */
#include "printing/printer_links.h"

#include "utils/futures.h"
#include "utils/user_error.h"

#include <QPromise>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <stdexcept>

namespace printer_links_detail {

// One network send: connect, write the chunks one at a time, close. Deletes itself once
// the promise is complete; the socket is closed on every path.
class NetworkSend : public QObject {
public:
    NetworkSend(QString host, int port, QByteArray bytes, NetworkTimeouts timeouts, std::function<void(int)> onChunk)
        : m_host(std::move(host)), m_port(port), m_bytes(std::move(bytes)), m_timeouts(timeouts),
          m_onChunk(std::move(onChunk)), m_socket(new QTcpSocket(this)) {
        // One timer serves all three steps. Each start() replaces the running limit, so the limits
        // hold per step and not for the send as a whole.
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &NetworkSend::timedOut);
        connect(m_socket, &QTcpSocket::connected, this, &NetworkSend::writeNext);
        connect(m_socket, &QTcpSocket::bytesWritten, this, &NetworkSend::written);
        connect(m_socket, &QTcpSocket::errorOccurred, this, &NetworkSend::socketError);
        connect(m_socket, &QTcpSocket::disconnected, this, &NetworkSend::disconnected);
        m_promise.start();
    }

    QFuture<void> start() {
        QFuture<void> future = m_promise.future();
        m_timer.start(m_timeouts.connectMs);
        m_socket->connectToHost(m_host, quint16(m_port));
        return future;
    }

private:
    // Gives the shared handlers their meaning: an error, a disconnect or a timeout fails the job
    // while writing but completes it while closing. Once done, late signals change nothing.
    enum class Step { connecting, writing, closing, done };

    // Runs on connection and after each chunk has left. 10000 bytes go as 4096, 4096 and 1808,
    // then m_sent equals the size and the socket is closed; an empty job closes right after
    // connecting.
    void writeNext() {
        if (m_step == Step::done) return;
        m_step = Step::writing;
        if (m_sent == m_bytes.size()) {
            close();
            return;
        }
        const qsizetype size = std::min<qsizetype>(PrinterLinks::chunkBytes, m_bytes.size() - m_sent);
        // Set before write(), so that bytesWritten is counted against this chunk.
        m_pending = size;
        m_timer.start(m_timeouts.chunkMs);
        if (m_onChunk) m_onChunk(int(size));
        if (m_socket->write(m_bytes.constData() + m_sent, size) != size)
            fail(stoppedMessage(m_socket->errorString()));
    }

    // The socket may report a chunk in several parts, so the next one starts only when nothing of
    // this one is pending.
    void written(qint64 n) {
        if (m_step != Step::writing) return;
        m_pending -= n;
        if (m_pending > 0) return;
        // The last chunk can be shorter than chunkBytes: 8192 + 4096 = 12288 is cut back to 10000.
        // The end test in writeNext compares for equality and relies on that.
        m_sent += PrinterLinks::chunkBytes;
        if (m_sent > m_bytes.size()) m_sent = m_bytes.size();
        writeNext();
    }

    void close() {
        m_step = Step::closing;
        m_timer.start(m_timeouts.closeMs);
        m_socket->disconnectFromHost();
        // With nothing left to flush the socket can be unconnected already. If the disconnected
        // signal has completed the job by then, finish returns at once.
        if (m_socket->state() == QAbstractSocket::UnconnectedState) finish();
    }

    void socketError(QAbstractSocket::SocketError) {
        switch (m_step) {
        case Step::connecting: fail(PrinterLinks::unreachable(m_host)); break;
        case Step::writing: fail(stoppedMessage(m_socket->errorString())); break;
        case Step::closing: finish(); break;  // every byte had left already
        case Step::done: break;
        }
    }

    void disconnected() {
        if (m_step == Step::writing) fail(stoppedMessage(QStringLiteral("The remote host closed the connection")));
        else if (m_step == Step::closing) finish();
    }

    void timedOut() {
        switch (m_step) {
        case Step::connecting: fail(PrinterLinks::unreachable(m_host)); break;
        // Dividing by 1000.0 keeps fractions: 20000 shows as 20, 1500 as 1.5.
        case Step::writing: fail(stoppedMessage(QStringLiteral("no reply for %1 s").arg(m_timeouts.chunkMs / 1000.0))); break;
        case Step::closing: finish(); break;
        case Step::done: break;
        }
    }

    static QString stoppedMessage(const QString& why) {
        return QStringLiteral("The printer stopped taking the bill (%1).").arg(why);
    }

    void fail(const QString& message) {
        if (m_step == Step::done) return;
        // Kept as an exception pointer, which finish rethrows inside settle so that the future
        // fails with it. The first failure wins, since finish marks the job done.
        m_failure = std::make_exception_ptr(UserError(message));
        finish();
    }

    // Closes (at once: after a failure nothing more is owed), then completes.
    void finish() {
        if (m_step == Step::done) return;
        // The step changes first and the signals are cut before abort(), because abort() can emit
        // signals that would lead back in here.
        m_step = Step::done;
        m_timer.stop();
        m_socket->disconnect(this);
        m_socket->abort();
        settle(m_promise, [this] {
            if (m_failure) std::rethrow_exception(m_failure);
        });
        // finish usually runs inside a signal of the object's own socket or timer, so deletion has
        // to wait for the event loop.
        deleteLater();
    }

    QString m_host;
    int m_port;
    QByteArray m_bytes;
    NetworkTimeouts m_timeouts;
    std::function<void(int)> m_onChunk;
    QTcpSocket* m_socket;
    QTimer m_timer;
    QPromise<void> m_promise;
    std::exception_ptr m_failure;
    Step m_step = Step::connecting;
    // Bytes of the chunks that have left completely, which is also the offset of the next chunk.
    qsizetype m_sent = 0;
    // Bytes of the current chunk not yet reported as written.
    qint64 m_pending = 0;
};

}  // namespace printer_links_detail

namespace PrinterLinks {

QString unsupported() { return QStringLiteral("This printer type is not supported on this computer."); }

QString unreachable(const QString& host) {
    return QStringLiteral("Could not reach the printer at %1. Is it on, and on the same Wi-Fi as this computer?")
        .arg(host);
}

QList<FoundPrinter> offered(QList<InstalledPrinter> printers) {
    // The sort is stable, so the printers after the default keep the order the spooler gave them.
    std::stable_sort(printers.begin(), printers.end(),
                     [](const InstalledPrinter& a, const InstalledPrinter& b) { return a.isDefault && !b.isDefault; });
    QList<FoundPrinter> out;
    for (const InstalledPrinter& p : printers) {
        if (!p.available) continue;
        // The name is also the id: once saved as the address, it is what send passes to spoolRaw.
        out.append({p.name, p.name, PrinterLink::spooler,
                    p.isDefault ? QStringLiteral("Default printer") : p.model.trimmed()});
    }
    return out;
}

QFuture<QList<FoundPrinter>> installed(std::shared_ptr<Spooler> spooler) {
    return inBackground([spooler] { return offered(spooler->printers()); });
}

QFuture<QList<FoundPrinter>> paired() { return readyFuture(QList<FoundPrinter>{}); }

QFuture<void> send(PrinterLink link, const QString& address, const QByteArray& bytes,
                   std::shared_ptr<Spooler> spooler) {
    switch (link) {
    case PrinterLink::classic:
    case PrinterLink::usb:
        return failedFuture(std::make_exception_ptr(UserError(unsupported())));
    case PrinterLink::network: return sendNetwork(address, bytes);
    case PrinterLink::spooler:
        // Captured by value, since the task can outlive the caller's arguments and must keep the
        // spooler alive.
        return inBackground([spooler, address, bytes] { spooler->spoolRaw(address, bytes); });
    case PrinterLink::system:
        return failedFuture(
            std::make_exception_ptr(UserError(QStringLiteral("This printer prints through the print dialog."))));
    case PrinterLink::ble: break;
    }
    // A logic_error and not a UserError: arriving here is a caller's mistake, not something to
    // tell the user. For ble the text is "PrinterLink.ble is not sent from here".
    return failedFuture(std::make_exception_ptr(
        std::logic_error((textForm(link) + QStringLiteral(" is not sent from here")).toStdString())));
}

QFuture<void> sendNetwork(const QString& address, const QByteArray& bytes, NetworkTimeouts timeouts,
                          std::function<void(int)> onChunk) {
    const auto [host, port] = hostPort(address);
    // Nobody holds the job after this; it lives until finish, so the calling thread needs a
    // running event loop.
    auto* job = new printer_links_detail::NetworkSend(host, port, bytes, timeouts, std::move(onChunk));
    return job->start();
}

QFuture<bool> networkReachable(const QString& address, int timeoutMs) {
    const auto [host, port] = hostPort(address);
    // Has no parent: answer frees it, and the timer goes along as its child.
    auto* socket = new QTcpSocket;
    auto* timer = new QTimer(socket);
    auto promise = startedPromise<bool>();
    // Answers once, then drops the socket.
    const auto answer = [socket, timer, promise](bool open) {
        // Connection, error and timeout can follow each other; whichever comes second finds the
        // promise finished and leaves.
        if (promise->future().isFinished()) return;
        timer->stop();
        settle(promise, [open] { return open; });
        socket->abort();
        socket->deleteLater();
    };
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, socket, [answer] { answer(false); });
    QObject::connect(socket, &QTcpSocket::connected, socket, [answer] { answer(true); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [answer] { answer(false); });
    timer->start(timeoutMs);
    socket->connectToHost(host, quint16(port));
    return promise->future();
}

std::pair<QString, int> hostPort(const QString& address) {
    const QString text = address.trimmed();
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon > 0) {
        const QString tail = text.mid(colon + 1);
        bool ok = false;
        const int port = tail.toInt(&ok);
        // toInt also accepts a sign or surrounding spaces, so the digits are checked separately
        // and "+9100" is no port.
        const bool digits = !tail.isEmpty() && std::all_of(tail.begin(), tail.end(), [](QChar c) {
            return c >= u'0' && c <= u'9';
        });
        // "printer:9101" gives ("printer", 9101). "printer:0" is out of range and falls through,
        // staying whole as the host with port 9100.
        if (ok && digits && port >= 1 && port <= 65535) return {text.left(colon), port};
    }
    return {text, defaultPort};
}

bool validAddress(const QString& address) {
    // A colon that hostPort could not split off stays in the host and fails here, so "printer:0"
    // is not valid.
    static const QRegularExpression host(QStringLiteral("\\A[A-Za-z0-9][A-Za-z0-9.\\-]*\\z"));
    return host.match(hostPort(address).first).hasMatch();
}

}  // namespace PrinterLinks
