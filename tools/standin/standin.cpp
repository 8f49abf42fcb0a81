/*
 * Plays an HTTP service on a local port: handlers looked up by method and path answer requests and
 * keep their records as JSON files in a folder. A connection enters through Gate, which passes it
 * to Server or, for a fault that acts on the arriving body, reads it itself. Both ways a whole
 * request reaches StandIn::handle(), which records it, takes at most one further fault, runs the
 * handler and passes the reply to a callback that writes to the socket. Faults, recorded requests
 * and log lines share one non-recursive mutex, so it must be free when takeFault() or writeLog()
 * is called.
 */
#include "standin/standin.h"

#include <QAbstractHttpServer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QPointer>
#include <QSaveFile>
#include <QTcpServer>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace standin {

namespace {

// The texts must match those given to Routes::add() and Fault::method, as both are compared byte
// for byte, case included.
QByteArray methodName(QHttpServerRequest::Method m) {
    switch (m) {
        case QHttpServerRequest::Method::Get: return "GET";
        case QHttpServerRequest::Method::Put: return "PUT";
        case QHttpServerRequest::Method::Delete: return "DELETE";
        case QHttpServerRequest::Method::Post: return "POST";
        case QHttpServerRequest::Method::Head: return "HEAD";
        case QHttpServerRequest::Method::Options: return "OPTIONS";
        case QHttpServerRequest::Method::Patch: return "PATCH";
        default: return "UNKNOWN";
    }
}

// A status outside the list still gets a word, so the status line keeps its usual three parts.
QByteArray reasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 204: return "No Content";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        default: return "Status";
    }
}

// By default dump() throws on text that is not UTF-8; the replace handler puts U+FFFD there
// instead, so a reply can carry whatever a request brought in.
QByteArray dumpJson(const Json& v) { return QByteArray::fromStdString(v.dump(-1, ' ', false, Json::error_handler_t::replace)); }

// Writes the whole reply on the connection and closes it.
void writeReply(QTcpSocket* socket, const Reply& r) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reasonPhrase(r.status) + "\r\n";
    if (!r.contentType.isEmpty()) out += "Content-Type: " + r.contentType + "\r\n";
    // The connection serves one reply only. disconnectFromHost() closes it after the written bytes
    // have gone out, so the body is not cut short.
    out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\nConnection: close\r\n\r\n" + r.body;
    socket->write(out);
    socket->disconnectFromHost();
}

bool isControlPath(const QString& path) { return path.startsWith(QLatin1String("/__standin/")); }

// The request line and headers of a request head (its blank line left off); no body.
Request parsedHead(const QByteArray& head) {
    // Splitting at '\n' leaves a '\r' on each line, which trimmed() removes. value() gives an
    // empty text for a missing word, so a malformed request line yields an empty method or path
    // rather than an out-of-range access.
    Request r;
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> words = lines.value(0).trimmed().split(' ');
    r.method = words.value(0);
    const QUrl target(QString::fromLatin1(words.value(1)));
    r.path = target.path();
    r.query = target.query(QUrl::FullyEncoded);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // Only the first colon separates: "Host: localhost:80" gives "Host" and "localhost:80".
        // Lines without a colon, or with nothing before it, are skipped.
        if (colon > 0) r.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    return r;
}

}  // namespace

// The first header of that name wins when it is repeated. An empty result can also mean a header
// that is present without a value.
QByteArray Request::header(const QByteArray& name) const {
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

Json Request::json() const {
    // With exceptions turned off, a parse failure comes back as a "discarded" value, which is
    // turned into null here so that callers can test it like any other JSON.
    Json v = Json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    return v.is_discarded() ? Json() : v;
}

Reply Reply::ok(const Json& result) {
    return json(200, Json{{"isValid", true}, {"data", {{"result", result}}}, {"errorMessages", Json::array()}});
}

Reply Reply::refuse(const QStringList& messages, int status) {
    Json list = Json::array();
    for (const QString& m : messages) list.push_back(m.toStdString());
    return json(status, Json{{"isValid", false}, {"data", nullptr}, {"errorMessages", list}});
}

Reply Reply::json(int status, const Json& body) { return Reply{status, "application/json", dumpJson(body)}; }

Reply Reply::raw(int status, QByteArray body, QByteArray contentType) {
    return Reply{status, std::move(contentType), std::move(body)};
}

Fault Fault::delay(int ms) {
    Fault f;
    f.kind = Kind::delay;
    f.delayMs = ms;
    return f;
}

Fault Fault::silence() {
    Fault f;
    f.kind = Kind::silence;
    return f;
}

Fault Fault::drop() {
    Fault f;
    f.kind = Kind::drop;
    return f;
}

Fault Fault::lostReply() {
    Fault f;
    f.kind = Kind::lostReply;
    return f;
}

Fault Fault::twice() {
    Fault f;
    f.kind = Kind::twice;
    return f;
}

Fault Fault::alter(std::function<void(Reply&)> change) {
    Fault f;
    f.kind = Kind::alter;
    f.change = std::move(change);
    return f;
}

Fault Fault::stallBody(int bodyBytes) {
    Fault f;
    f.kind = Kind::stallBody;
    f.bodyBytes = bodyBytes;
    return f;
}

Fault Fault::slowBody(int bytesPerSecond) {
    Fault f;
    f.kind = Kind::slowBody;
    // At least 1, because at 0 the amount due in Gate::pace() would stay 0 and a body would never
    // be complete.
    f.bytesPerSecond = std::max(bytesPerSecond, 1);
    return f;
}

// The kind is left at its default, Kind::reply, which makes handle() send this reply without
// running the handler. nonJson() and badEnvelope() are built on it.
Fault Fault::status(int code, const QByteArray& body, QByteArray contentType) {
    Fault f;
    f.reply = Reply::raw(code, body, std::move(contentType));
    return f;
}

Fault Fault::nonJson(int code) {
    return status(code, "<html><head><title>" + QByteArray::number(code) + " " + reasonPhrase(code) +
                            "</title></head><body>Upstream error</body></html>",
                  "text/html");
}

Fault Fault::badEnvelope(int code) {
    return status(code, R"({"isValid":"true","data":{"result":{}}})");
}

// Builds a fault from its JSON description; an unknown or missing "kind" gives nullopt. A member
// of the wrong type, such as a text for "ms", makes value() throw, and that passes to the caller.
// There is no "alter" here, since its change is a function and cannot be written in JSON.
std::optional<Fault> Fault::fromJson(const Json& spec) {
    if (!spec.is_object()) return std::nullopt;
    const std::string kind = spec.value("kind", std::string());
    // The default for "status" only; nonJson and badEnvelope read the same member with defaults of
    // their own, 502 and 200.
    const int code = spec.value("status", 500);
    std::optional<Fault> f;
    if (kind == "delay") f = delay(spec.value("ms", 1000));
    if (kind == "silence") f = silence();
    if (kind == "status") f = status(code, QByteArray::fromStdString(spec.value("body", std::string())));
    if (kind == "nonJson") f = nonJson(spec.value("status", 502));
    if (kind == "badEnvelope") f = badEnvelope(spec.value("status", 200));
    if (kind == "drop") f = drop();
    if (kind == "lostReply") f = lostReply();
    if (kind == "twice") f = twice();
    if (kind == "stallBody") f = stallBody(spec.value("bytes", 0));
    if (kind == "slowBody") f = slowBody(spec.value("bytesPerSecond", 65536));
    if (f) f->times = spec.value("times", -1);
    if (f) f->method = QByteArray::fromStdString(spec.value("method", std::string()));
    if (f) f->skip = spec.value("skip", 0);
    return f;
}

// Creates the folder and its parents, since writing a file does not create them. The path comes
// from m_dir because dir has been moved from by then.
State::State(QString dir) : m_dir(std::move(dir)) { QDir().mkpath(m_dir); }

// Parses a file only when its size or modification time differs from the kept copy. The mutex
// covers just the kept copies, not the file access, so two threads may both parse the same file;
// the later one's result stays.
Json State::read(const QString& name, const Json& fallback) const {
    const QString path = QDir(m_dir).filePath(name);
    const QFileInfo info(path);
    if (!info.exists()) return fallback;
    {
        QMutexLocker lock(&m_keptMutex);
        const auto kept = m_kept.constFind(name);
        // A file that failed to parse is kept as discarded rather than as the fallback, because
        // each caller may pass a different fallback.
        if (kept != m_kept.cend() && kept->size == info.size() && kept->modified == info.lastModified())
            return kept->value.is_discarded() ? fallback : kept->value;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return fallback;
    const QByteArray bytes = file.readAll();
    Json v = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    {
        QMutexLocker lock(&m_keptMutex);
        // The time was taken before the file was read. If the file is replaced in between, the
        // older time is kept with the newer content, and the next call sees a difference and reads
        // again.
        m_kept.insert(name, Kept{bytes.size(), info.lastModified(), v});
    }
    return v.is_discarded() ? fallback : v;
}

// QSaveFile writes to a temporary file and commit() puts it in place, so a reader finds the old
// content or the new, not half of it. If the file cannot be opened, the old content stays and the
// caller is not told.
void State::write(const QString& name, const Json& value) {
    const QString path = QDir(m_dir).filePath(name);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(QByteArray::fromStdString(value.dump(2, ' ', false, Json::error_handler_t::replace)) + '\n');
    file.commit();
    // Size and time alone could miss this write: a count going from 3 to 4 keeps the size, and two
    // quick writes can share a timestamp.
    QMutexLocker lock(&m_keptMutex);
    m_kept.remove(name);  // read again as written (texts that were not UTF-8 come back replaced)
}

void Context::log(const QString& line) const { standIn.writeLog(line); }

void Routes::add(const QByteArray& method, const QString& path, Handler handler) {
    m_routes.append({method, path, std::move(handler)});
}

// The pointer refers into m_routes, so it holds only until the next add().
const Handler* Routes::find(const QByteArray& method, const QString& path) const {
    for (const Route& r : m_routes) {
        if (r.method != method) continue;
        if (r.path == path) return &r.handler;
        if (r.path.endsWith(QLatin1String("/*")) && path.startsWith(r.path.chopped(1))) return &r.handler;
    }
    return nullptr;
}

// The HTTP side: hands each parsed request to the stand-in and writes the reply on the
// connection itself, so that a reply can come late or never.
class Server : public QAbstractHttpServer {
public:
    explicit Server(StandIn& owner) : m_owner(owner) {}

    // Hands a whole request to the stand-in and writes its reply on the connection when
    // it comes, unless the connection has gone by then.
    static void answer(StandIn& owner, const Request& request, QTcpSocket* socket) {
        QPointer<QTcpSocket> connection(socket);
        owner.handle(request, [connection](const Reply& reply) {
            // The reply may come from a timer long after the request, so the socket is checked
            // when the reply is due, not when the request came.
            if (!connection || connection->state() != QAbstractSocket::ConnectedState) return;
            if (reply.drop)
                connection->abort();
            else
                writeReply(connection, reply);
        });
    }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        Request r;
        r.method = methodName(request.method());
        r.path = request.url().path();
        r.query = request.url().query(QUrl::FullyEncoded);
        r.headers = request.headers();
        r.body = request.body();
        answer(m_owner, r, socket);
        // True tells the base class that the request is taken care of, even if the reply comes
        // later or never.
        return true;
    }

    void missingHandler(const QHttpServerRequest&, QTcpSocket* socket) override {
        writeReply(socket, Reply::refuse({QStringLiteral("Not found.")}, 404));
    }

private:
    StandIn& m_owner;
};

// Accepts the connections for the HTTP side. While a fault that acts on the body as it
// arrives is pending, it reads each new connection's request head first (without taking
// it) and either hands the connection on or, for such a fault, reads the body itself:
// stalling, or slowly and then answering.
class Gate : public QTcpServer {
public:
    explicit Gate(StandIn& owner) : m_owner(owner) {}

protected:
    // The choice is made once, when the connection is accepted: one passed to the base class here
    // is not looked at again by Gate, whatever faults are added later.
    void incomingConnection(qintptr handle) override {
        if (!m_owner.hasHeadFaults()) {
            QTcpServer::incomingConnection(handle);
            return;
        }
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(handle)) {
            delete socket;
            return;
        }
        // Keeps a large body from being pulled into memory before the fault is known; what does
        // not fit waits in the system's buffer.
        socket->setReadBufferSize(kHeadBytes);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readHead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [socket] { socket->deleteLater(); });
    }

private:
    static constexpr qint64 kHeadBytes = 16 * 1024;

    // Runs on each readyRead until the blank line after the headers has arrived. It only peeks, so
    // a connection that is handed on still has all its bytes for the HTTP side to parse.
    void readHead(QTcpSocket* socket) {
        const QByteArray head = socket->peek(kHeadBytes);
        const qsizetype end = head.indexOf("\r\n\r\n");
        if (end < 0) {
            if (head.size() >= kHeadBytes) handOver(socket);  // the HTTP side refuses it
            return;
        }
        Request request = parsedHead(head.left(end));
        // Takes only a stallBody or slowBody fault. Other kinds stay in the list for handle(), so
        // a slowly read request can still meet one of them once it is whole.
        const std::optional<Fault> fault = m_owner.takeFault(request.method, request.path, true);
        bool sized = false;
        const qint64 length = request.header("Content-Length").toLongLong(&sized);
        // slowBody needs a usable length to know when the body is complete; stallBody never
        // finishes and does without one.
        if (!fault || (fault->kind == Fault::Kind::slowBody && (!sized || length < 0))) {
            handOver(socket);
            return;
        }
        // Now the head is taken, with the four bytes of its blank line, so that the next byte read
        // is the first of the body.
        socket->read(end + 4);
        const QString call = QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path;
        if (fault->kind == Fault::Kind::slowBody)
            pace(socket, std::move(request), length, fault->bytesPerSecond);
        else
            stall(socket, call, fault->bodyBytes);
    }

    void handOver(QTcpSocket* socket) {
        // Removes Gate's handlers, including the one that deletes the socket on disconnect, as the
        // HTTP side looks after it from here on. The buffer limit goes too, or it would still hold
        // back large bodies.
        disconnect(socket, nullptr, this, nullptr);
        socket->setReadBufferSize(0);
        addPendingConnection(socket);
        emit newConnection();
        // What came already is read on the next signal; send it, as no more may come.
        if (socket->bytesAvailable() > 0)
            QMetaObject::invokeMethod(socket, [socket] { emit socket->readyRead(); }, Qt::QueuedConnection);
    }

    // Reads bodyBytes of the body, then stops: the socket's own buffer and the system's
    // fill, and the sender's upload stops.
    void stall(QTcpSocket* socket, const QString& call, qint64 bodyBytes) {
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        socket->setReadBufferSize(4096);
        socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
        m_owner.writeLog(QStringLiteral("%1 (fault: body stalls after %2 bytes)").arg(call).arg(bodyBytes));
        // Shared, because the lambda is copied into the connection and both copies must count down
        // the same number. With 10000 bytes arriving 4096 at a time it goes 5904, 1808, 0, and
        // after that nothing is read.
        auto left = std::make_shared<qint64>(bodyBytes);
        const auto drain = [socket, left] {
            if (*left > 0) *left -= socket->read(std::min(*left, socket->bytesAvailable())).size();
        };
        connect(socket, &QTcpSocket::readyRead, this, drain);
        drain();
    }

    // Reads the body at bytesPerSecond, then hands the whole request to the stand-in. The
    // socket's buffer and the system's stay small, so the sender's upload keeps that pace.
    void pace(QTcpSocket* socket, Request request, qint64 length, qint64 bytesPerSecond) {
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        // About a fiftieth of a second's worth, within 4 KiB and 256 KiB: at 1000000 bytes a
        // second it is 20000, at 65536 the 1310 is raised to 4096.
        const qint64 buffer = std::clamp<qint64>(bytesPerSecond / 50, 4096, 256 * 1024);
        socket->setReadBufferSize(buffer);
        socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, int(buffer));
        m_owner.writeLog(QStringLiteral("%1 %2 (fault: body read at %3 bytes a second)")
                             .arg(QString::fromLatin1(request.method), request.path)
                             .arg(bytesPerSecond));
        auto whole = std::make_shared<Request>(std::move(request));
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        // A child of the socket, so the ticking ends with it if the sender disconnects midway.
        auto* ticker = new QTimer(socket);
        const auto pump = [this, socket, ticker, whole, clock, length, bytesPerSecond] {
            if (!ticker->isActive()) return;  // handed on already
            // The amount due counts from the start, not from the last tick, so late ticks do not
            // slow the pace: at 65536 bytes a second, 655 bytes are due after 10 ms and 65536
            // after 1000 ms. The cap at length leaves anything after the body unread.
            const qint64 due = std::min(length, bytesPerSecond * clock->elapsed() / 1000);
            const qint64 wanted = due - whole->body.size();
            if (wanted > 0) whole->body += socket->read(std::min(wanted, socket->bytesAvailable()));
            if (whole->body.size() < length) return;
            ticker->stop();
            Server::answer(m_owner, *whole, socket);
        };
        // New data alone is not enough to drive the reading: bytes already waiting become due as
        // time passes, without another readyRead, so the ticker calls pump too.
        connect(socket, &QTcpSocket::readyRead, this, pump);
        connect(ticker, &QTimer::timeout, this, pump);
        // Must start before the first pump(), which returns at once while the ticker is inactive.
        // That first call also answers a request with an empty body right away.
        ticker->start(10);
        pump();
    }

    StandIn& m_owner;
};

// m_state is built from m_options, so m_options must stay declared before it. The clock is filled
// in because handle() and writeLog() call it unchecked, and calling an empty std::function throws.
StandIn::StandIn(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_state(m_options.stateDir) {
    if (!m_options.clock) m_options.clock = [] { return QDateTime::currentDateTime(); };
    addRoutes(m_routes);
}

// Defined here, where Server is a complete type, as the unique_ptr needs that to delete it; the
// header only declares the name.
StandIn::~StandIn() = default;

bool StandIn::start(QString* error) {
    m_server = std::make_unique<Server>(*this);
    auto gate = std::make_unique<Gate>(*this);
    // serverPort() gives the port really in use, which differs from the option when that is 0. A
    // port of 0 afterwards means that listening failed.
    m_port = gate->listen(m_options.address, m_options.port) ? gate->serverPort() : 0;
    if (m_port == 0) {
        if (error) *error = QStringLiteral("cannot listen on %1:%2").arg(m_options.address.toString()).arg(m_options.port);
        m_server.reset();
        return false;
    }
    m_server->bind(gate.release());  // the server owns it
    writeLog(QStringLiteral("listening on %1 (state %2)").arg(url().toString(), m_state.dir()));
    return true;
}

QUrl StandIn::url() const {
    QUrl u;
    u.setScheme(QStringLiteral("http"));
    u.setHost(m_options.address.toString());
    u.setPort(m_port);
    return u;
}

void StandIn::inject(const QString& path, Fault fault) {
    QMutexLocker lock(&m_mutex);
    m_faults.append({path, std::move(fault)});
}

void StandIn::clearFaults() {
    QMutexLocker lock(&m_mutex);
    m_faults.clear();
}

bool StandIn::hasHeadFaults() const {
    QMutexLocker lock(&m_mutex);
    return std::any_of(m_faults.begin(), m_faults.end(),
                       [](const auto& f) { return f.second.actsOnBody(); });
}

// The first fault that fits wins, in the order of injection. With skip 2 and times 1, the first
// two matching calls lower skip to 0, the third takes the fault and removes it, and the fourth
// passes untouched.
std::optional<Fault> StandIn::takeFault(const QByteArray& method, const QString& path, bool atHead) {
    QMutexLocker lock(&m_mutex);
    for (qsizetype i = 0; i < m_faults.size(); ++i) {
        auto& [p, fault] = m_faults[i];
        if (fault.actsOnBody() != atHead) continue;
        const bool under = p.endsWith(QLatin1String("/*")) && path.startsWith(p.chopped(1));
        if (!p.isEmpty() && p != path && !under) continue;
        if (!fault.method.isEmpty() && fault.method != method) continue;
        if (fault.skip > 0) {
            // The search goes on after a skip, so a later fault in the list can still apply to
            // this same call.
            --fault.skip;
            continue;
        }
        // Copied before the count changes, since removeAt() ends the life of the element that
        // fault refers to. A times of -1 is not counted down, so such a fault stays until
        // clearFaults().
        Fault out = fault;
        if (fault.times > 0 && --fault.times == 0) m_faults.removeAt(i);
        return out;
    }
    return std::nullopt;
}

QList<Request> StandIn::requests() const {
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

QList<Request> StandIn::requests(const QString& path) const {
    QList<Request> out;
    // Goes through a copy made under the lock, so this method must not lock the mutex itself.
    for (const Request& r : requests())
        if (r.path == path) out.append(r);
    return out;
}

void StandIn::clearRequests() {
    QMutexLocker lock(&m_mutex);
    m_requests.clear();
}

QStringList StandIn::log() const {
    QMutexLocker lock(&m_mutex);
    return m_log;
}

QString StandIn::logFile() const { return QDir(m_state.dir()).filePath(QStringLiteral("standin.log")); }

// The mutex covers only the list in memory; the file is opened and closed for each line, so a line
// can be read there as soon as it is logged. If the file cannot be opened, the line is still in
// log().
void StandIn::writeLog(const QString& line) {
    const QString stamped = m_options.clock().toString(Qt::ISODateWithMs) + QLatin1Char(' ') + line;
    {
        QMutexLocker lock(&m_mutex);
        m_log.append(stamped);
    }
    QFile file(logFile());
    if (file.open(QIODevice::Append | QIODevice::Text)) file.write(stamped.toUtf8() + '\n');
    if (m_options.echo) {
        std::fprintf(stdout, "%s\n", stamped.toUtf8().constData());
        std::fflush(stdout);
    }
}

// Adding a known tenantId replaces its whole entry. Content that is not an object is started
// afresh, as indexing it by name would throw.
void StandIn::addShop(const QString& tenantId, const QString& mobile) {
    Json shops = m_state.read(QStringLiteral("shops.json"), Json::object());
    if (!shops.is_object()) shops = Json::object();
    shops[tenantId.toStdString()] = Json{{"mobile", mobile.toStdString()}};
    m_state.write(QStringLiteral("shops.json"), shops);
}

// Calls respond once, at once or later from a timer, except under a silence fault, when it is not
// called at all. Faults that replace the reply return before the handler runs; the others work on
// the reply it gave.
void StandIn::handle(const Request& incoming, std::function<void(const Reply&)> respond) {
    Request request = incoming;
    // The same time is recorded with the request and given to the handler as Context::now, so both
    // agree even if the clock moves on.
    request.at = m_options.clock();
    const bool control = isControlPath(request.path);
    std::optional<Fault> fault;
    if (!control) {
        // The lock ends with this block, because takeFault() locks the same mutex and would
        // otherwise wait forever.
        QMutexLocker lock(&m_mutex);
        m_requests.append(request);
    }
    if (!control) fault = takeFault(request.method, request.path);

    // Only logs, then returns the reply unchanged so that it can wrap the argument of respond().
    // The body is cut to 2000 bytes to keep log lines short.
    auto answer = [this, request](const Reply& reply, const QString& note) {
        if (!isControlPath(request.path)) {
            QString body = QString::fromUtf8(request.body.left(2000));
            writeLog(QStringLiteral("%1 %2 -> %3%4 %5")
                         .arg(QString::fromLatin1(request.method), request.path)
                         .arg(reply.status)
                         .arg(note, body));
        }
        return reply;
    };
    if (fault && fault->kind == Fault::Kind::silence) {
        answer(Reply{0, {}, {}}, QStringLiteral(" (fault: never answered)"));
        return;
    }
    if (fault && fault->kind == Fault::Kind::drop) {
        Reply cut{0, {}, {}};
        cut.drop = true;
        respond(answer(cut, QStringLiteral(" (fault: connection dropped)")));
        return;
    }
    if (fault && fault->kind == Fault::Kind::reply) {
        respond(answer(fault->reply, QStringLiteral(" (fault)")));
        return;
    }
    Reply reply;
    const int runs = fault && fault->kind == Fault::Kind::twice ? 2 : 1;
    // Under a twice fault both runs leave their effects in the state, and the second reply
    // overwrites the first.
    for (int run = 0; run < runs; ++run) {
        if (const Handler* h = m_routes.find(request.method, request.path)) {
            Context ctx{*this, m_state, request.at};
            try {
                reply = (*h)(ctx, request);
            } catch (const std::exception& e) {
                // An exception from a handler becomes a 500 with its text, so one failing route
                // does not end the program. The faults below still apply to that reply.
                reply = Reply::refuse({QStringLiteral("Stand-in error: %1").arg(QString::fromUtf8(e.what()))}, 500);
            }
        } else {
            reply = Reply::refuse({QStringLiteral("Not found.")}, 404);
        }
    }
    if (fault && fault->kind == Fault::Kind::alter && fault->change) fault->change(reply);
    if (fault && fault->kind == Fault::Kind::lostReply) reply.drop = true;
    // Added to the handler's own delay: 200 ms from the route and 1000 ms from the fault make 1200
    // ms.
    if (fault && fault->kind == Fault::Kind::delay) reply.delayMs += fault->delayMs;
    // Tested before the delay, so a reply marked as dropped cuts the connection at once even if it
    // also has a delayMs.
    if (reply.drop) {
        respond(answer(reply, QStringLiteral(" (connection cut)")));
    } else if (reply.delayMs > 0) {
        const Reply late = answer(reply, QStringLiteral(" (after %1 ms)").arg(reply.delayMs));
        QTimer::singleShot(reply.delayMs, this, [respond, late] { respond(late); });
    } else {
        respond(answer(reply, QString()));
    }
}

}  // namespace standin
