#include "printing/spooler_io.h"

#include "utils/user_error.h"

#ifndef Q_OS_WIN
#include <cups/cups.h>
#endif

QString Spooler::cannotOpen(const QString& printer) {
#ifdef Q_OS_WIN
    return QStringLiteral("Windows could not open the printer \"%1\". Is it switched on and still installed?").arg(printer);
#else
    return QStringLiteral("This computer could not open the printer \"%1\". Is it switched on and still installed?")
        .arg(printer);
#endif
}

QString Spooler::refused(const QString& printer) {
    return QStringLiteral("The printer \"%1\" did not take the bill.").arg(printer);
}

QString Spooler::stopped(const QString& printer) {
    return QStringLiteral("The printer \"%1\" stopped taking the bill.").arg(printer);
}

#ifndef Q_OS_WIN

std::shared_ptr<Spooler> Spooler::system() { return std::make_shared<CupsSpooler>(); }

namespace cups_io {

// One connection to the server, closed on every path.
struct Connection {
    http_t* http = nullptr;
    explicit Connection(const QString& server) {
        QByteArray host;
        int port = ippPort();
        if (server.isEmpty()) {
            host = cupsServer();
        } else if (server.startsWith(u'/')) {
            host = server.toUtf8();
        } else {
            const qsizetype colon = server.lastIndexOf(u':');
            bool ok = false;
            const int p = colon > 0 ? server.mid(colon + 1).toInt(&ok) : 0;
            if (ok && p > 0 && p < 65536) {
                host = server.left(colon).toUtf8();
                port = p;
            } else {
                host = server.toUtf8();
            }
        }
        http = httpConnect2(host.constData(), port, nullptr, AF_UNSPEC, cupsEncryption(), 1, 10000, nullptr);
        if (http) httpSetTimeout(http, 30.0, nullptr, nullptr);
    }
    ~Connection() {
        if (http) httpClose(http);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};

QString option(const cups_dest_t& dest, const char* name) {
    return QString::fromUtf8(cupsGetOption(name, dest.num_options, dest.options));
}

}  // namespace cups_io

QList<InstalledPrinter> CupsSpooler::printers() {
    cups_io::Connection conn(m_server);
    if (!conn.http) return {};
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(conn.http, &dests);
    QList<InstalledPrinter> out;
    for (int i = 0; i < count; ++i) {
        const cups_dest_t& d = dests[i];
        if (d.instance) continue;  // an instance is the same queue with other options
        InstalledPrinter p;
        p.name = QString::fromUtf8(d.name);
        p.model = cups_io::option(d, "printer-make-and-model");
        p.isDefault = d.is_default != 0;
        // A stopped queue (state 5) or one refusing jobs is offline.
        p.available = cups_io::option(d, "printer-state") != QLatin1String("5") &&
                      cups_io::option(d, "printer-is-accepting-jobs") != QLatin1String("false");
        out.append(p);
    }
    cupsFreeDests(count, dests);
    return out;
}

void CupsSpooler::spoolRaw(const QString& printer, const QByteArray& bytes) {
    spool(printer, QString::fromLatin1(rawTitle), CUPS_FORMAT_RAW, bytes, 1);
}

void CupsSpooler::spoolPdf(const QString& printer, const QString& title, const QByteArray& pdf, int copies) {
    spool(printer, title, CUPS_FORMAT_PDF, pdf, copies);
}

void CupsSpooler::spool(const QString& printer, const QString& title, const char* format, const QByteArray& bytes,
                        int copies) {
    // A queue name never holds a path separator, "#", a space or a control character:
    // such a saved name cannot name a queue, nor reach another resource of the server.
    const bool plainName = !printer.isEmpty() && std::none_of(printer.begin(), printer.end(), [](QChar c) {
        return c == u'/' || c == u'\\' || c == u'#' || c.isSpace() || c.category() == QChar::Other_Control;
    });
    if (!plainName) throw UserError(cannotOpen(printer));
    cups_io::Connection conn(m_server);
    if (!conn.http) throw UserError(cannotOpen(printer));
    const QByteArray name = printer.toUtf8();
    const QByteArray doc = title.toUtf8();
    // Create-Job names the queue by its URI on the server. (cupsCreateJob would ask the
    // queue's device instead when it has a network device URI.)
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     name.constData());
    ipp_t* request = ippNewRequest(IPP_OP_CREATE_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, doc.constData());
    if (copies > 1) ippAddInteger(request, IPP_TAG_JOB, IPP_TAG_INTEGER, "copies", copies);
    ipp_t* response = cupsDoRequest(conn.http, request, "/");
    ipp_attribute_t* id = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER);
    const int job = id ? ippGetInteger(id, 0) : 0;
    ippDelete(response);
    if (job == 0) {
        const ipp_status_t status = cupsLastError();
        throw UserError(status == IPP_STATUS_ERROR_NOT_FOUND || status >= IPP_STATUS_ERROR_INTERNAL
                            ? cannotOpen(printer)
                            : refused(printer));
    }
    // From here a failure cancels the job, so no half document prints.
    const auto cancel = [&](const QString& message) {
        cupsCancelJob2(conn.http, name.constData(), job, 0);
        throw UserError(message);
    };
    if (bytes.isEmpty()) {
        // CUPS refuses a document of 0 bytes; the queue took the job, and nothing is owed.
        cupsCancelJob2(conn.http, name.constData(), job, 0);
        return;
    }
    if (cupsStartDocument(conn.http, name.constData(), job, doc.constData(), format, 1) != HTTP_STATUS_CONTINUE)
        cancel(refused(printer));
    if (cupsWriteRequestData(conn.http, bytes.constData(), size_t(bytes.size())) != HTTP_STATUS_CONTINUE)
        cancel(stopped(printer));
    if (cupsFinishDocument(conn.http, name.constData()) != IPP_STATUS_OK) cancel(stopped(printer));
}

#endif
