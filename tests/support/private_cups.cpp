/*
 * Starts a cupsd process on configuration and folders written to a temporary directory, then
 * manages its queues over IPP. The constructor prepares the files, starts the process and waits
 * until the port answers; only then is the server marked running. Adding and deleting a queue both
 * go through request(), which opens a connection for each call and throws when the server refuses.
 * On Windows the same methods are stubs that do nothing.
 */
#include "private_cups.h"

#include "loopback_printer.h"

#include <QtGlobal>

#ifndef Q_OS_WIN

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTest>
#include <cups/cups.h>
#include <stdexcept>

namespace private_cups_files {

// Throws on a short write as well as on a failed open. Permissions are set last, once the content
// is complete.
void write(const QString& path, const QByteArray& text, QFile::Permissions perms) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        throw std::runtime_error("could not write " + path.toStdString());
    f.close();
    f.setPermissions(perms);
}

// Backends run as root when only the owner may run them.
constexpr const char* socketBackend = R"(#!/bin/bash
if [ $# -eq 0 ]; then echo 'network socket "Unknown" "Loopback socket"'; exit 0; fi
uri="${DEVICE_URI#socket://}"; hostport="${uri%%/*}"
exec 3<>"/dev/tcp/${hostport%:*}/${hostport##*:}" || exit 1
if [ -n "$6" ]; then cat "$6" >&3; else cat >&3; fi
exec 3>&-
)";

}  // namespace private_cups_files

// Each early return leaves m_running false, which is how a missing cupsd or a failed start reaches
// the caller; a file that can't be written throws instead.
PrivateCups::PrivateCups() {
    const QString cupsd = QStringLiteral("/usr/sbin/cupsd");
    if (!QFile::exists(cupsd) || !m_dir.isValid()) return;
    const QString d = m_dir.path();
    // QTemporaryDir creates its folder for the owner alone; processes that cupsd runs as another
    // user must be able to enter it.
    QFile::setPermissions(d, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                 QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    for (const char* sub : {"etc/ppd", "spool", "tmp", "cache", "state", "log", "serverbin/backend"})
        QDir().mkpath(d + u'/' + QLatin1String(sub));
    // ServerBin points at the temporary folder, so the system's helper programs are linked in,
    // while the backend folder holds just the one written below.
    QFile::link(QStringLiteral("/usr/lib/cups/daemon"), d + QStringLiteral("/serverbin/daemon"));
    QFile::link(QStringLiteral("/usr/lib/cups/notifier"), d + QStringLiteral("/serverbin/notifier"));
    private_cups_files::write(d + QStringLiteral("/serverbin/backend/socket"), private_cups_files::socketBackend,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_port = LoopbackPrinter::closedPort();
    const QFile::Permissions readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    // With abort-job a job that fails is dropped, so it neither stops the queue nor is retried.
    private_cups_files::write(d + QStringLiteral("/etc/cupsd.conf"),
                              QStringLiteral("Listen 127.0.0.1:%1\nLogLevel debug\nBrowsing No\nWebInterface No\n"
                                             "DefaultAuthType None\nErrorPolicy abort-job\n"
                                             "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                             "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                                             "</Policy>\n")
                                  .arg(m_port)
                                  .toUtf8(),
                              readable);
    private_cups_files::write(
        d + QStringLiteral("/etc/cups-files.conf"),
        QStringLiteral("ServerRoot %1/etc\nRequestRoot %1/spool\nTempDir %1/tmp\nCacheDir %1/cache\n"
                       "StateDir %1/state\nDataDir /usr/share/cups\nServerBin %1/serverbin\n"
                       "AccessLog %1/log/access_log\nErrorLog %1/log/error_log\nPageLog %1/log/page_log\n"
                       "SystemGroup root\nFileDevice No\n")
            .arg(d)
            .toUtf8(),
        readable);
    m_cupsd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // -f keeps cupsd in the foreground; otherwise it would detach and m_cupsd would lose track of
    // the server.
    m_cupsd.start(cupsd, {QStringLiteral("-f"), QStringLiteral("-c"), d + QStringLiteral("/etc/cupsd.conf"),
                          QStringLiteral("-s"), d + QStringLiteral("/etc/cups-files.conf")});
    if (!m_cupsd.waitForStarted(10000)) return;
    // The wait ends when the port accepts a connection or the process has exited, so the state is
    // checked again afterwards to tell the two apart.
    m_running = QTest::qWaitFor(
        [&] {
            if (m_cupsd.state() != QProcess::Running) return true;
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), m_port);
            return probe.waitForConnected(200);
        },
        kHungWaitMs) && m_cupsd.state() == QProcess::Running;
}

// Asks the server to stop and kills it only after ten seconds. This happens before the members are
// destroyed, so the folder is removed once the server has had its chance to end.
PrivateCups::~PrivateCups() {
    if (m_cupsd.state() == QProcess::NotRunning) return;
    m_cupsd.terminate();
    if (!m_cupsd.waitForFinished(10000)) {
        m_cupsd.kill();
        m_cupsd.waitForFinished(5000);
    }
}

// An empty deviceUri leaves out the printer attributes, which is what a delete needs.
void PrivateCups::request(const QString& name, int operation, const QString& deviceUri) {
    http_t* http = httpConnect2("127.0.0.1", m_port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
    if (!http) throw std::runtime_error("the private CUPS server does not answer");
    char uri[HTTP_MAX_URI];
    // The URI only names the queue, with special characters in the name encoded; the connection
    // above decides which server is asked.
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     name.toUtf8().constData());
    ipp_t* req = ippNewRequest(ipp_op_t(operation));
    ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    if (!deviceUri.isEmpty()) {
        ippAddString(req, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, deviceUri.toUtf8().constData());
        // CUPS creates a new queue stopped and rejecting jobs unless these two attributes say
        // otherwise.
        ippAddInteger(req, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
        ippAddBoolean(req, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
    }
    // cupsDoRequest frees the request itself, so only the response is deleted here.
    ippDelete(cupsDoRequest(http, req, "/admin/"));
    const ipp_status_t status = cupsLastError();
    const std::string message = cupsLastErrorString() ? cupsLastErrorString() : "";
    httpClose(http);
    // The successful statuses run from 0 to IPP_STATUS_OK_CONFLICTING; anything above, such as
    // not-found, throws.
    if (status > IPP_STATUS_OK_CONFLICTING) throw std::runtime_error("CUPS refused: " + message);
}

// The operation also modifies: an existing queue of that name gets the new device URI.
void PrivateCups::addRawQueue(const QString& name, const QString& deviceUri) {
    request(name, IPP_OP_CUPS_ADD_MODIFY_PRINTER, deviceUri);
}

void PrivateCups::deleteQueue(const QString& name) { request(name, IPP_OP_CUPS_DELETE_PRINTER, {}); }

// Keeps the last 20000 bytes, the part nearest a failure; empty when the log can't be opened.
QString PrivateCups::log() const {
    QFile f(m_dir.path() + QStringLiteral("/log/error_log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll().right(20000)) : QString();
}

#else

// Windows has no cupsd: the server is never available.
PrivateCups::PrivateCups() = default;
PrivateCups::~PrivateCups() = default;
// Returns without throwing, so a caller must look at available() and not wait for an error.
void PrivateCups::addRawQueue(const QString&, const QString&) {}
void PrivateCups::deleteQueue(const QString&) {}
void PrivateCups::request(const QString&, int, const QString&) {}
QString PrivateCups::log() const { return {}; }

#endif
