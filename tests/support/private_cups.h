#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A CUPS server of the test's own: its folders in a temporary folder, listening on a free
// port of 127.0.0.1, every operation open to anyone, and a "socket" backend of its own
// that copies a job's bytes to the host and port of its socket:// device URI. Not
// available (available() false) where cupsd is not installed.
class PrivateCups {
public:
    PrivateCups();
    ~PrivateCups();  // stops the server it started

    bool available() const { return m_running; }
    QString server() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    // A raw queue (no driver) on the device URI, enabled and taking jobs.
    void addRawQueue(const QString& name, const QString& deviceUri);
    void deleteQueue(const QString& name);
    // The server's error log, for failure messages.
    QString log() const;

private:
    void request(const QString& name, int operation, const QString& deviceUri);

    QTemporaryDir m_dir;
    QProcess m_cupsd;
    quint16 m_port = 0;
    bool m_running = false;
};
