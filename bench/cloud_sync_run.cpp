// A sync run through the stand-in of the cloud service on 127.0.0.1: one device pushes
// 4,000 journaled operations (10 gzip logs), another pulls and applies them in one
// transaction (an applier that takes every operation). Prints the milliseconds per
// 1,000 operations of each side; the goal is under 1,000 ms.
//
// The raw baseline does the same work without the sync engine: SQLite's C API, the same
// JSON logs gzipped with zlib, uploaded, listed and downloaded through the same stand-in
// with one plain QNetworkAccessManager; the pull inflates and checks the same
// operations, sorts them and writes the same bookkeeping in one transaction.

#include "bench_main.h"
#include "bench_platform.h"
#include "bench_wait.h"
#include "cloud/cloud_service.h"
#include "cloud/cloud_token_store.h"
#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/journal/sync_journal.h"
#include "net/device_service.h"
#include "net/storage_service.h"
#include "platform/app_platform.h"
#include "raw_sqlite.h"
#include "standin/cloud_files.h"
#include "standin/standin.h"
#include "sync/sync_engine.h"
#include "utils/futures.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

namespace bench_cloud_sync_run {

using json = nlohmann::ordered_json;

// Times a push and a pull of a sync journal, through SyncEngine and through hand-written
// equivalents. Each timed pass builds a Shop of its own: a local server, a device with a full
// journal and a device with an empty one. The engine side calls syncNow(); rawPush and rawPull
// instead open a second connection to the same device's database file and borrow its token and
// identity. Before a pull is timed, the engine pushes the journal, for the raw pull too, so both
// pulls read logs written by the same code. Each side returns how many operations it moved, which
// has to equal kOps.
const int kOps = zarvel_bench::sized(4000, 200);
const QString kShop = QStringLiteral("bench-shop");

// Accepts each operation and writes nothing to the shop's tables, so a pull's time is that of the
// transfer, the checks and the engine's bookkeeping. The empty answers say that there is no shop
// map, no reset and no image to remove.
class TakeAll : public SyncApplier {
public:
    bool apply(const SyncOp&) override { return true; }
    std::optional<json> shopMap() const override { return std::nullopt; }
    std::optional<ResetScope> reset() const override { return std::nullopt; }
    QStringList imagesGone() const override { return {}; }
};

// Both calls give futures that are already finished: reading yields an empty object and writing
// drops its value, so settings add no work to a run.
class NoSettings : public SyncShopSettings {
public:
    QFuture<json> read() override { return readyFuture(json::object()); }
    QFuture<void> write(const json&) override { return readyFuture(); }
};

// The members stand in order of dependence, since C++ constructs them in that order and destroys
// them in reverse: the folder before the files in it, storage and platform before the device
// service, the cloud before its store, and the engine last because it uses db, store and settings.
struct BenchDevice {
    QTemporaryDir dir;
    AppDatabase db{QDir(dir.path()).filePath("zarvel.db")};
    StorageService storage{dir.path()};
    BenchPlatform platform;
    DeviceService device{storage, platform};
    CloudTokenStore tokens{dir.path(), nullptr};
    CloudService cloud;
    CloudSyncStore store{cloud};
    NoSettings settings;
    SyncEngine engine;

    QString token;

    // The tenant and the device's identity are in place before the token is issued for them, and
    // the token is saved before any sync. syncId becomes part of the log file names, and rawPull
    // accepts only lowercase hexadecimal there, so it must be made of those digits.
    BenchDevice(standin::StandIn& server, const QString& syncId, const QString& machine)
        : platform(machine),
          cloud(storage, device, tokens, ServiceClient(server.url())),
          engine(db, store, kShop, settings, [](Executor&) { return std::make_unique<TakeAll>(); }, "1.0.0") {
        storage.saveString("tenant_id", kShop);
        token = standin::cloudIssueToken(server, kShop, device.identity().deviceId);
        benchWait(tokens.save(token));
        benchWait(db.run([syncId](Executor& ex) {
            // Starts from an empty journal, so that the operations recorded by journal() are
            // exactly those a push has to move.
            SyncJournal::clear(ex);
            AppDatabase::setMeta(ex, "sync_device", syncId);
            AppDatabase::setMeta(ex, "sync_clock", "1");
            AppDatabase::setMeta(ex, "sync_enabled", "1");
        }));
    }
    // The same file that db has open; the raw baseline opens its own connection to it.
    QString dbPath() const { return QDir(dir.path()).filePath("zarvel.db"); }
    void journal() {
        benchWait(db.run([](Executor& ex) {
            // Writes a transaction per hundred operations, 40 of them for 4,000. The inner loop
            // always writes a full hundred, so kOps must be a multiple of 100: with 250 the
            // journal would hold 300 and the count check would fail.
            for (int b = 0; b < kOps; b += 100)
                ex.transaction([&](Executor& tx) {
                    for (int i = b; i < b + 100; ++i)
                        SyncJournal::record(tx, *SyncJournal::stamp(tx), "prod.put",
                                            json{{"u", newSyncUid().toStdString()},
                                                 {"n", "Product " + std::to_string(i)},
                                                 {"b", std::to_string(8900000000000LL + i)},
                                                 {"p", 10.0 + i % 500},
                                                 {"c", 7.5},
                                                 {"s", i % 40},
                                                 {"g", 18.0}});
                });
        }));
    }
};

// On destruction the devices go first, then the server they talk to, then the folder that holds
// the server's state.
struct Shop {
    QTemporaryDir state;
    std::unique_ptr<standin::StandIn> server;
    std::unique_ptr<BenchDevice> pusher;
    std::unique_ptr<BenchDevice> puller;

    // The shop is added and the server started before the devices are made, because a device's
    // constructor takes the server's address and a token from it. Only the pusher fills its
    // journal, so whatever the puller applies has come through the cloud.
    Shop() {
        standin::StandIn::Options o;
        o.stateDir = state.path();
        server = std::make_unique<standin::StandIn>(o);
        server->addShop(kShop, "+91 90000 00000");
        if (!server->start()) throw std::runtime_error("stand-in did not start");
        pusher = std::make_unique<BenchDevice>(*server, "b2b2b2b2b2b2", "{00000000-0000-4000-8000-000000000002}");
        puller = std::make_unique<BenchDevice>(*server, "a1a1a1a1a1a1", "{00000000-0000-4000-8000-000000000001}");
        pusher->journal();
    }
};


// ---- the raw baseline

// The cloud calls with one plain QNetworkAccessManager.
class RawCloud {
public:
    RawCloud(standin::StandIn& server, BenchDevice& dev)
        : m_base(server.url().toString() + "/api/v1/device/cloud"),
          m_machine(dev.device.identity().deviceId.toUtf8()),
          m_token("Bearer " + dev.token.toUtf8()) {}

    // The reply's "data"."result".
    json call(const QByteArray& method, const QString& path, const QByteArray& body = {}) {
        const QByteArray bytes = fetch(method, path, body);
        return json::parse(bytes.constBegin(), bytes.constEnd())["data"]["result"];
    }
    // Sends one request and runs the event loop until it is finished, because
    // QNetworkAccessManager delivers its replies through that loop and a plain blocking wait would
    // never see the end. Gives the body as it came, which for a log is gzip data; call() is the
    // variant that parses it.
    QByteArray fetch(const QByteArray& method, const QString& path, const QByteArray& body = {}) {
        QNetworkRequest req(QUrl(m_base + path));
        req.setTransferTimeout(benchWaitLimitMs());  // a stand-in that stops answering fails the call
        req.setRawHeader("x-zarvel-tenant", kShop.toUtf8());
        req.setRawHeader("x-zarvel-device", m_machine);
        req.setRawHeader("authorization", m_token);
        // A request without a body, such as a listing or a download, goes out without the upload
        // headers.
        if (!body.isEmpty()) {
            req.setRawHeader("Content-Type", "application/octet-stream");
            req.setRawHeader("x-zarvel-mime", "application/gzip");
        }
        QNetworkReply* reply = m_net.sendCustomRequest(req, method, body);
        while (!reply->isFinished()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // Without an HTTP answer, as after a timeout, the attribute is missing and becomes 0, so
        // the test for 200 below covers lost connections as well.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray out = reply->readAll();
        // deleteLater leaves the object alive until control is back in the event loop, so
        // errorString() can still be read below.
        reply->deleteLater();
        if (status != 200)
            throw std::runtime_error("raw cloud call failed: " + reply->errorString().toStdString());
        return out;
    }

private:
    QNetworkAccessManager m_net;
    QString m_base;
    QByteArray m_machine;
    QByteArray m_token;
};

QByteArray rawGzip(const std::string& text) {
    z_stream z{};
    // 15 is the largest window and the added 16 asks zlib for a gzip header and trailer instead of
    // its own wrapper.
    deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // The bound depends on the settings of the stream, so it is asked for after deflateInit2. With
    // that much room a single call with Z_FINISH can take all the input, and no output loop is
    // needed.
    QByteArray out(qsizetype(deflateBound(&z, uLong(text.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = uInt(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    // Anything but Z_STREAM_END means the stream is incomplete, and a cut file must not be
    // uploaded.
    if (rc != Z_STREAM_END) throw std::runtime_error("raw gzip failed");
    return out;
}

// Inflated in pieces, refused past maxBytes.
std::string rawGunzip(const QByteArray& bytes, size_t maxBytes) {
    z_stream z{};
    inflateInit2(&z, 15 + 16);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    z.avail_in = uInt(bytes.size());
    std::string out;
    std::vector<char> piece(256 * 1024);
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        // The same piece is filled again on each pass, so the output pointer and the room left go
        // back to the start.
        z.next_out = reinterpret_cast<Bytef*>(piece.data());
        z.avail_out = uInt(piece.size());
        rc = inflate(&z, Z_NO_FLUSH);
        // This also ends the loop on a cut file: once the input is used up, inflate makes no
        // progress and returns Z_BUF_ERROR, which the check after the loop turns into a refusal.
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        // avail_out is the room that was not used, so the difference is the number of bytes
        // written in this pass.
        out.append(piece.data(), piece.size() - z.avail_out);
        // Tested after each piece, so the text can pass the limit by at most one piece of 256 KiB
        // before the work stops.
        if (out.size() > maxBytes) break;
    }
    inflateEnd(&z);
    // The size is tested again because the last piece can cross the limit in the same pass that
    // reaches Z_STREAM_END.
    if (rc != Z_STREAM_END || out.size() > maxBytes) throw std::runtime_error("raw log refused");
    return out;
}

// A connection of its own beside the one the device's AppDatabase holds on the file. Failures go
// through rawCheck, and the handle is closed with the object, which is why copying is forbidden:
// two copies would close it twice.
struct RawDb {
    sqlite3* db = nullptr;
    explicit RawDb(const QString& path) {
        // Opened without SQLITE_OPEN_CREATE, so a wrong path is an error and not a new, empty
        // database.
        rawCheck(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
        useShopPageCache(db);
        // The busy timeout lets a statement wait up to 5 seconds for a lock held by the device's
        // other connection instead of failing at once.
        exec("PRAGMA synchronous = FULL; PRAGMA busy_timeout = 5000");
    }
    ~RawDb() { sqlite3_close(db); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;
    void exec(const char* sql) { rawCheck(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db); }
    // The fallback is given when the key has no row. The value is copied into a string before the
    // statement, which owns the text, goes out of scope.
    std::string meta(const std::string& key, const std::string& fallback = {}) {
        RawStatement st(db, "SELECT value FROM meta WHERE key = ?");
        st.text(1, key);
        const bool found = sqlite3_step(st.st) == SQLITE_ROW;
        return found ? std::string(reinterpret_cast<const char*>(sqlite3_column_text(st.st, 0))) : fallback;
    }
    void setMeta(const std::string& key, const std::string& value) {
        RawStatement st(db, "INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)");
        st.text(1, key);
        st.text(2, value);
        st.run();
    }
};

std::string rawNow() { return QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toStdString(); }

// The types replayed from every log on a device's first pull.
std::string rawReplayed() {
    json list = json::array();
    for (std::string_view t : SyncOp::replaySet) list.push_back(std::string(t));
    return list.dump();
}

// Uploads the journal as gzip logs of at most 400 operations, moving the push keys and
// dropping each full log's operations from the journal; then the run's listing and keys.
int rawPush(standin::StandIn& server, BenchDevice& dev) {
    RawDb db(dev.dbPath());
    RawCloud cloud(server, dev);
    const std::string device = db.meta("sync_device");
    // A device that has never pushed starts at 0, which selects the whole journal, because the
    // query takes sequence numbers above this one.
    qint64 done = std::stoll(db.meta("sync_pushed", "0"));
    int pushed = 0;
    RawStatement rows(db.db, "SELECT seq, clock, type, payload FROM sync_ops WHERE seq > ? ORDER BY seq LIMIT 400");
    while (true) {
        sqlite3_bind_int64(rows.st, 1, done);
        json ops = json::array();
        // 0 can mean "no row yet" because each row read has a sequence number above done, which is
        // at least 0.
        qint64 start = 0, last = 0;
        while (sqlite3_step(rows.st) == SQLITE_ROW) {
            last = sqlite3_column_int64(rows.st, 0);
            if (start == 0) start = last;
            // The payload is stored as JSON text; parsing it nests it in the log as an object
            // rather than as a quoted string.
            ops.push_back({{"s", last},
                           {"c", sqlite3_column_int64(rows.st, 1)},
                           {"t", reinterpret_cast<const char*>(sqlite3_column_text(rows.st, 2))},
                           {"p", json::parse(reinterpret_cast<const char*>(sqlite3_column_text(rows.st, 3)))}});
        }
        // SQLite refuses new bindings on a statement that has been stepped and not reset. The
        // reset also ends the read before the write transaction below begins.
        sqlite3_reset(rows.st);
        // The normal way out: 4,000 operations make ten full logs, and the eleventh query finds
        // nothing.
        if (ops.empty()) break;
        // The size is read here and on the next line because ops is moved into the document after
        // that.
        const bool full = ops.size() >= 400;
        const int count = int(ops.size());
        const json doc{{"format", "zarvel-sync-log"}, {"device", device}, {"start", start}, {"ops", std::move(ops)}};
        // The first sequence number is padded to nine digits, the form that rawPull's pattern
        // demands: a log starting at 401 is named "log-b2b2b2b2b2b2-000000401.json.gz".
        const QString name = QStringLiteral("log-%1-%2.json.gz").arg(QString::fromStdString(device)).arg(start, 9, 10, QLatin1Char('0'));
        // The upload comes before any local change. If it throws, the keys and the journal are as
        // they were, and the next push starts from the same operation under the same name.
        const json file = cloud.call("PUT", "/files?name=" + QString::fromLatin1(QUrl::toPercentEncoding(name)), rawGzip(doc.dump()));
        // The push keys and the removal from the journal are committed together, so the journal
        // never loses operations that sync_pushed does not cover.
        db.exec("BEGIN IMMEDIATE");
        db.setMeta("sync_pushed", std::to_string(last));
        // After a full log of 1 to 400 the next part starts at 401 with no file yet. After a short
        // one of 1 to 250 the part still starts at 1 and the file's id is kept, and its operations
        // stay in the journal.
        db.setMeta("sync_part_start", std::to_string(full ? last + 1 : start));
        db.setMeta("sync_part_file", full ? std::string() : file["id"].get<std::string>());
        if (full) {
            RawStatement drop(db.db, "DELETE FROM sync_ops WHERE seq <= ?");
            sqlite3_bind_int64(drop.st, 1, last);
            drop.run();
        }
        db.exec("COMMIT");
        pushed += count;
        done = last;
    }
    cloud.call("GET", "/files?prefix=log-");
    db.exec("BEGIN IMMEDIATE");
    // Empty objects, because a push takes in no other device's logs; rawPull reads these same keys
    // as JSON objects.
    for (const char* key : {"sync_cursors", "sync_seen", "sync_seen_size"}) db.setMeta(key, "{}");
    db.setMeta("sync_later", "[]");
    db.setMeta("sync_replayed", rawReplayed());
    db.exec("COMMIT");
    db.setMeta("sync_last_ok", rawNow());
    return pushed;
}

// An operation that has passed the checks: d is the device, s the sequence number, c the clock, t
// the type and p the payload. The device is not in the operation's own JSON; it comes from the
// name of the log.
struct RawOp {
    std::string d;
    qint64 s = 0;
    qint64 c = 0;
    std::string t;
    json p;
};

// Walks arrays and objects to the bottom and stops at the first infinity or NaN. Integers,
// strings, booleans and null pass.
bool rawFinite(const json& v) {
    if (v.is_number_float()) return std::isfinite(v.get<double>());
    if (v.is_structured())
        for (const json& child : v)
            if (!rawFinite(child)) return false;
    return true;
}

// Lists the other devices' logs, downloads, inflates and checks each, sorts the
// operations in clock order and writes the pull's keys in one transaction. Gives the
// operations an applier would be handed.
int rawPull(standin::StandIn& server, BenchDevice& dev) {
    RawDb db(dev.dbPath());
    RawCloud cloud(server, dev);
    const std::string self = db.meta("sync_device");
    // On a first pull the keys may be missing, so each starts as an empty object and grows by what
    // this run reads.
    json cursors = json::parse(db.meta("sync_cursors", "{}"));
    json seen = json::parse(db.meta("sync_seen", "{}"));
    json seenSize = json::parse(db.meta("sync_seen_size", "{}"));
    // Captures the device and the first sequence number. The \z matches at the very end of the
    // name, whereas a $ would also accept a line break after it.
    static const QRegularExpression logName(QStringLiteral("^log-([0-9a-f]+)-([0-9]{9})\\.json\\.gz\\z"));
    struct Log {
        std::string device;
        qint64 start;
        json file;
    };
    std::vector<Log> logs;
    for (const json& f : cloud.call("GET", "/files?prefix=log-")) {
        const QRegularExpressionMatch m = logName.match(QString::fromStdString(f["name"].get<std::string>()));
        // Skips files that are not logs, and this device's own logs, whose operations it already
        // has.
        if (!m.hasMatch() || m.captured(1).toStdString() == self) continue;
        logs.push_back({m.captured(1).toStdString(), m.captured(2).toLongLong(), f});
    }
    // A fixed order of downloading, by device and then by start, that does not depend on how the
    // server lists the files.
    std::stable_sort(logs.begin(), logs.end(), [](const Log& a, const Log& b) {
        return a.device != b.device ? a.device < b.device : a.start < b.start;
    });
    std::vector<RawOp> ops;
    // Holds keys such as "b2b2b2b2b2b2:17", the device and its sequence number, which together
    // identify an operation.
    std::unordered_set<std::string> taken;
    for (const Log& log : logs) {
        const QString id = QString::fromStdString(log.file["id"].get<std::string>());
        // The limit is 64 << 20, or 67,108,864 bytes of inflated text.
        const std::string text = rawGunzip(cloud.fetch("GET", "/files/" + QString::fromLatin1(QUrl::toPercentEncoding(id))), 64 << 20);
        const json doc = json::parse(text);
        const json& list = doc.at("ops");
        // 400 is also the most that rawPush puts into one log; a longer list is refused as a
        // whole.
        if (!list.is_array() || list.size() > 400) throw std::runtime_error("raw log refused");
        for (const json& v : list) {
            // at() throws when a key is missing. That matters for the plain v["s"] and v["c"]
            // below, since operator[] on a const object requires that the key exists.
            const json& t = v.at("t");
            const json& p = v.at("p");
            if (!v.at("s").is_number_integer() || !v.at("c").is_number_integer() || !t.is_string() || !p.is_object() || !rawFinite(p))
                throw std::runtime_error("raw operation refused");
            RawOp op{log.device, v["s"].get<qint64>(), v["c"].get<qint64>(), t.get<std::string>(), p};
            // Sequence numbers start at 1, the clock cannot be negative, and a type has 1 to 64
            // bytes. One operation outside these ranges stops the whole pull before anything is
            // written.
            if (op.s < 1 || op.c < 0 || op.t.empty() || op.t.size() > 64) throw std::runtime_error("raw operation refused");
            // An operation met a second time, in the same log or in another, is dropped, so it is
            // neither counted nor handed on twice.
            if (!taken.insert(op.d + ':' + std::to_string(op.s)).second) continue;
            // The cursor is the highest sequence number read from that device. The qint64(0) sets
            // the type that value() returns, so that std::max gets two arguments of one type.
            cursors[op.d] = std::max(cursors.value(op.d, qint64(0)), op.s);
            ops.push_back(std::move(op));
        }
        const std::string name = log.file["name"].get<std::string>();
        seen[name] = log.file["modifiedAt"];
        seenSize[name] = log.file["size"];
    }
    // Clock first, then device, then sequence number. As duplicates are gone, no two operations
    // compare equal, and the order is the same whichever log was read first.
    std::stable_sort(ops.begin(), ops.end(), [](const RawOp& a, const RawOp& b) {
        if (a.c != b.c) return a.c < b.c;
        if (a.d != b.d) return a.d < b.d;
        return a.s < b.s;
    });
    // The first write of the pull. All downloads and checks are done by now, so an exception in
    // them leaves the database as it was, and no lock is held while waiting for the network.
    db.exec("BEGIN IMMEDIATE");
    db.setMeta("sync_cursors", cursors.dump());
    db.setMeta("sync_seen", seen.dump());
    db.setMeta("sync_seen_size", seenSize.dump());
    db.setMeta("sync_later", "[]");
    db.setMeta("sync_replayed", rawReplayed());
    db.setMeta("sync_pending", "[]");
    db.exec("COMMIT");
    db.setMeta("sync_last_ok", rawNow());
    return int(ops.size());
}

// Times `run` on a new shop whose pusher has journaled the operations (and, for a pull,
// pushed them first); `run` gives how many operations it moved.
template <class Run>
void timeSyncSide(benchmark::State& state, bool pushFirst, Run run) {
    for (auto _ : state) {
        state.PauseTiming();
        // A new shop for each pass, because a run uses up its input: after a push the journal has
        // nothing left to send, and after a pull the cursors stand at the end.
        Shop shop;
        if (pushFirst) benchWait(shop.pusher->engine.syncNow());
        state.ResumeTiming();
        const int moved = run(shop);
        state.PauseTiming();
        if (moved != kOps) state.SkipWithError("not every operation went through");
        state.ResumeTiming();
    }
}

void BM_SyncPush4000(benchmark::State& state) {
    timeSyncSide(state, false, [](Shop& shop) { return benchWait(shop.pusher->engine.syncNow()).pushed; });
}

// The push is set up by the other device; the result counts the operations that TakeAll accepted.
void BM_SyncPull4000(benchmark::State& state) {
    timeSyncSide(state, true, [](Shop& shop) { return benchWait(shop.puller->engine.syncNow()).applied; });
}

void BM_SyncPush4000Raw(benchmark::State& state) {
    timeSyncSide(state, false, [](Shop& shop) { return rawPush(*shop.server, *shop.pusher); });
}

void BM_SyncPull4000Raw(benchmark::State& state) {
    timeSyncSide(state, true, [](Shop& shop) { return rawPull(*shop.server, *shop.puller); });
}

// A fixed three passes, as each one needs a whole new shop. Wall time is used because much of the
// work is waiting for the network and for the database, which the calling thread's processor time
// would leave out.
ZARVEL_BENCHMARK(cloud_sync_run, BM_SyncPush4000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
ZARVEL_BENCHMARK(cloud_sync_run, BM_SyncPush4000Raw)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
ZARVEL_BENCHMARK(cloud_sync_run, BM_SyncPull4000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
ZARVEL_BENCHMARK(cloud_sync_run, BM_SyncPull4000Raw)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The summary lines.
void summary(const RatioReporter& reporter) {
    // The times are for a whole run, so this scales them to 1,000 operations: with 4,000 it is
    // 0.25, and a run of 1,200 ms is printed as 300.
    const double per = 1000.0 / kOps;
    // The raw partner is found by adding "Raw" to the name, so each pair of benchmarks has to keep
    // to that naming.
    for (const auto& [label, name] : {std::pair{"push", "BM_SyncPush4000"}, std::pair{"pull and apply", "BM_SyncPull4000"}}) {
        double ours = 0, raw = 0;
        if (reporter.ratio(name, std::string(name) + "Raw", ours, raw))
            std::printf("%s: %.0f ms per 1,000 operations (raw %.0f ms, ratio %.2f); goal under 1,000 ms\n", label,
                        ours * per, raw * per, ours / raw);
    }
}


// There is nothing to prepare beforehand, since each timed pass makes its own shop.
ZARVEL_BENCH_PROGRAM(cloud_sync_run, {.after = summary});

}  // namespace bench_cloud_sync_run
