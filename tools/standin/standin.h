#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

// A stand-in of the maker's HTTP service, so that every feature that calls it runs end
// to end on this machine. It answers the service's routes from the JSON files of a state
// folder, records every request, and can be told to misbehave (fault injection).
// Routes live in one file per feature (routes_*.cpp) and are listed in routes.cpp.

namespace standin {

using Json = nlohmann::ordered_json;

struct Request {
    QByteArray method;  // "GET", "POST", ...
    QString path;
    QString query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QDateTime at;

    // The value of a header (case-insensitive name); empty when absent.
    QByteArray header(const QByteArray& name) const;
    // The body as JSON; null when it is not JSON.
    Json json() const;
};

struct Reply {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    // How a route's reply goes out: after this many milliseconds, or not at all (the
    // connection is cut).
    int delayMs = 0;
    bool drop = false;

    // {"isValid": true, "data": {"result": result}, "errorMessages": []}
    static Reply ok(const Json& result = Json::object());
    // {"isValid": false, "data": null, "errorMessages": messages}
    static Reply refuse(const QStringList& messages, int status = 400);
    static Reply json(int status, const Json& body);
    static Reply raw(int status, QByteArray body, QByteArray contentType = "text/plain");
};

// How to misbehave on the next calls of a path.
struct Fault {
    enum class Kind { delay, silence, reply, drop, lostReply, stallBody, slowBody, twice, alter };
    Kind kind = Kind::reply;
    int delayMs = 0;         // delay: answer normally after this long
    int bodyBytes = 0;       // stallBody: body bytes read before reading stops
    int bytesPerSecond = 0;  // slowBody: the pace the body is read at
    Reply reply;             // reply: sent in place of the route's answer (the route does not run)
    int times = -1;          // how many calls it applies to; -1 for every call
    int skip = 0;            // matching calls that pass untouched before it applies
    std::function<void(Reply&)> change;  // alter: what it does to the route's reply
    QByteArray method;       // only calls of this method ("PUT"...); empty for every method

    static Fault delay(int ms);
    // Accepts the request and never answers.
    static Fault silence();
    // Closes the connection without an answer; the route does not run.
    static Fault drop();
    // The route runs (an upload is stored), then the connection closes without an answer.
    static Fault lostReply();
    // The route runs twice, as a request the network delivered twice; the second
    // answer goes out.
    static Fault twice();
    // The route runs and `change` rewrites its reply before it goes out (a listing that
    // lags behind, a stale body).
    static Fault alter(std::function<void(Reply&)> change);
    // Reads the request head and the first bodyBytes of its body, then reads nothing more
    // and never answers, as a stalled upload link: the sender's buffers fill and its
    // upload stops mid-body. The request is never whole, so it is not recorded and the
    // route does not run. Acts on connections accepted while it is pending.
    static Fault stallBody(int bodyBytes = 0);
    // Reads the request body at bytesPerSecond, steadily, then answers as ever, as a slow
    // upload link: the sender's upload takes as long as the body takes at that pace. Acts
    // on connections accepted while it is pending, and only on bodies with a
    // Content-Length.
    static Fault slowBody(int bytesPerSecond);
    // Whether it acts on the request as it arrives rather than on the whole request.
    bool actsOnBody() const { return kind == Kind::stallBody || kind == Kind::slowBody; }
    static Fault status(int code, const QByteArray& body = {}, QByteArray contentType = "application/json");
    // An HTML error page, as a proxy in front of the service would send.
    static Fault nonJson(int code = 502);
    // Valid JSON that is not the envelope ("isValid" as the text "true").
    static Fault badEnvelope(int code = 200);

    static std::optional<Fault> fromJson(const Json& spec);
};

// The state folder: one JSON file per kind of record, written atomically.
class State {
public:
    explicit State(QString dir);
    const QString& dir() const { return m_dir; }
    // A file's JSON, or the fallback when it is missing or not JSON. What was read last is
    // kept and given again while the file keeps its size and time.
    Json read(const QString& name, const Json& fallback = Json()) const;
    void write(const QString& name, const Json& value);

private:
    struct Kept {
        qint64 size = -1;
        QDateTime modified;
        Json value;
    };
    QString m_dir;
    mutable QMutex m_keptMutex;
    mutable QHash<QString, Kept> m_kept;
};

class StandIn;

// What a route handler is given.
struct Context {
    StandIn& standIn;
    State& state;
    QDateTime now;
    // One line in the stand-in's log.
    void log(const QString& line) const;
};

using Handler = std::function<Reply(Context&, const Request&)>;

class Routes {
public:
    // A path ending in "/*" matches every path under it.
    void add(const QByteArray& method, const QString& path, Handler handler);
    const Handler* find(const QByteArray& method, const QString& path) const;

private:
    struct Route {
        QByteArray method;
        QString path;
        Handler handler;
    };
    QList<Route> m_routes;
};

class Server;
class Gate;

class StandIn : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString stateDir;  // required
        QHostAddress address = QHostAddress::LocalHost;
        quint16 port = 0;  // 0: a free port
        std::function<QDateTime()> clock;  // the local clock when empty
        bool echo = false;  // also print the log lines on stdout
    };

    explicit StandIn(Options options, QObject* parent = nullptr);
    ~StandIn() override;

    // Starts listening; false (with the reason in *error) when the port is taken.
    bool start(QString* error = nullptr);
    quint16 port() const { return m_port; }
    QUrl url() const;

    // Faults for a path ("" for every path of the service; one ending in "/*" for every
    // path under it), applied in order.
    void inject(const QString& path, Fault fault);
    void clearFaults();

    QList<Request> requests() const;
    QList<Request> requests(const QString& path) const;
    void clearRequests();
    // The log lines so far (requests and events such as a reset code sent).
    QStringList log() const;
    QString logFile() const;

    State& state() { return m_state; }

    // A registered shop, whose reset codes go to the mobile number.
    void addShop(const QString& tenantId, const QString& mobile);

    void writeLog(const QString& line);

private:
    friend class Server;
    friend class Gate;
    void handle(const Request& request, std::function<void(const Reply&)> respond);
    // The first pending fault for the call; atHead: only those that act on the body as it
    // arrives (stallBody, slowBody), otherwise only the others.
    std::optional<Fault> takeFault(const QByteArray& method, const QString& path, bool atHead = false);
    bool hasHeadFaults() const;

    Options m_options;
    State m_state;
    Routes m_routes;
    std::unique_ptr<Server> m_server;
    quint16 m_port = 0;
    mutable QMutex m_mutex;
    QList<Request> m_requests;
    QStringList m_log;
    QList<QPair<QString, Fault>> m_faults;
};

// The routes of every feature (routes.cpp).
void addRoutes(Routes& routes);

}  // namespace standin
