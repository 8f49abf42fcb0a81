#pragma once

#include "support/await.h"

#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <optional>

class QTcpSocket;

// A network receipt printer on 127.0.0.1: it accepts connections and records what each
// one sent until it closed. With closeAfter set, it cuts a connection off (a reset) once
// it has read that many bytes, like a printer switched off mid-bill.
class LoopbackPrinter : public QObject {
    Q_OBJECT
public:
    LoopbackPrinter();
    ~LoopbackPrinter() override;

    quint16 port() const { return m_server.serverPort(); }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }

    // The bytes of every connection that has ended, in the order they ended.
    const QList<QByteArray>& jobs() const { return m_jobs; }
    // Every byte received so far, ended connections first.
    QByteArray received() const;
    std::optional<qint64> closeAfter;

    // Runs the event loop until n connections have ended; false on the time-out.
    bool waitForJobs(int n, int timeoutMs = kHungWaitMs) const;

    // A port on 127.0.0.1 where nothing listens (a printer that is off).
    static quint16 closedPort();

signals:
    void jobEnded(const QByteArray& bytes);

private:
    void accept();

    QTcpServer m_server;
    QList<QByteArray> m_jobs;
    QList<std::pair<QTcpSocket*, QByteArray>> m_open;
};
