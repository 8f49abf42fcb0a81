/*
 * Accepts connections on the local machine and collects what each one sends as one job. Bytes
 * gather in m_open while a connection lasts and move to m_jobs when it ends, whether the sender
 * closes it or closeAfter cuts it off. All of this runs on signals, so the event loop must turn
 * for anything to arrive.
 */
#include "loopback_printer.h"


#include <QTcpSocket>
#include <QTest>
#include <stdexcept>

LoopbackPrinter::LoopbackPrinter() {
    if (!m_server.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("the loopback printer could not listen");
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackPrinter::accept);
}

LoopbackPrinter::~LoopbackPrinter() = default;

void LoopbackPrinter::accept() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        m_open.append(std::pair<QTcpSocket*, QByteArray>(socket, QByteArray()));
        const auto slot = [this, socket]() -> QByteArray* {
            for (auto& [s, bytes] : m_open)
                if (s == socket) return &bytes;
            return nullptr;
        };
        // Can be reached twice for one socket, through the disconnected signal and directly after
        // abort(). The first call removes the entry, so the second finds none and adds no second
        // job.
        const auto end = [this, socket, slot] {
            QByteArray* bytes = slot();
            if (!bytes) return;
            bytes->append(socket->readAll());
            const QByteArray done = *bytes;
            m_open.removeIf([socket](const auto& open) { return open.first == socket; });
            m_jobs.append(done);
            socket->deleteLater();
            emit jobEnded(done);
        };
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, slot, end] {
            QByteArray* bytes = slot();
            if (!bytes) return;
            if (closeAfter) {
                // Takes no more than the rest of the allowance: with closeAfter 10 and 6 bytes
                // held, at most 4 are read.
                bytes->append(socket->read(std::max<qint64>(0, *closeAfter - bytes->size())));
                if (bytes->size() >= *closeAfter) {
                    socket->abort();  // unread data makes this a reset
                    end();
                }
                return;
            }
            bytes->append(socket->readAll());
        });
        connect(socket, &QTcpSocket::disconnected, this, end);
    }
}

QByteArray LoopbackPrinter::received() const {
    QByteArray all;
    for (const QByteArray& job : m_jobs) all += job;
    for (const auto& open : m_open) all += open.second;
    return all;
}

bool LoopbackPrinter::waitForJobs(int n, int timeoutMs) const {
    // Counts all jobs since the start, not just new ones.
    return QTest::qWaitFor([&] { return m_jobs.size() >= n; }, timeoutMs);
}

quint16 LoopbackPrinter::closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}
