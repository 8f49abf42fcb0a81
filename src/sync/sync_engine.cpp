#include "sync/sync_engine.h"

#include "cloud/cloud_service.h"
#include "data/db/app_database.h"
#include "data/db/text_search.h"
#include "data/journal/sync_journal.h"
#include "data/journal/sync_meta_keys.h"
#include "utils/formats/gzip.h"
#include "utils/futures.h"
#include "utils/iso_time.h"
#include "utils/json_read.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

// One operation of this device's journal, as a push reads it.
struct SyncJournalRow {
    qint64 seq = 0;
    qint64 clock = 0;
    QString type;
    QString payload;
};

namespace {

using Json = nlohmann::ordered_json;

// Seqs and clocks of received operations stay below this: a bigger one is damage, and
// would carry a device's cursor or this device's clock past every real value.
constexpr qint64 syncMaxCounter = 1'000'000'000'000'000;
constexpr int syncMaxTypeChars = 64;

struct PushCycle {
    QString device;
    qint64 pushedBefore = 0;
    qint64 start = 0;
    QString partFile;
    QList<SyncJournalRow> rows;
};

QString syncDeviceOf(Executor& ex) {
    const QString device = AppDatabase::getMeta(ex, SyncMeta::device).value_or(QString());
    if (device.isEmpty()) throw SyncError(SyncEngine::noDeviceMessage());
    return device;
}

std::optional<PushCycle> readPushCycle(Executor& ex) {
    PushCycle c;
    c.device = syncDeviceOf(ex);
    c.pushedBefore = AppDatabase::getMetaInt(ex, SyncMeta::pushed);
    const SqlValue first = ex.scalar(QStringLiteral("SELECT MIN(seq) FROM sync_ops WHERE seq > ?"), {c.pushedBefore});
    if (first.isNull()) return std::nullopt;
    const qint64 partStart = AppDatabase::getMetaInt(ex, SyncMeta::partStart);
    c.partFile = AppDatabase::getMeta(ex, SyncMeta::partFile).value_or(QString());
    if (partStart != 0 && !c.partFile.isEmpty()) {
        c.start = partStart;
    } else {
        c.start = first.toInt();
        c.partFile.clear();
    }
    Cursor st = ex.prepare(QStringLiteral("SELECT seq, clock, type, payload FROM sync_ops WHERE seq >= ? ORDER BY seq LIMIT ?"));
    st.bindAll({c.start, SyncEngine::maxLogOps});
    while (st.step())
        c.rows.append({st.column(0).toInt(), st.column(1).toInt(), st.column(2).toText(), st.column(3).toText()});
    if (c.rows.isEmpty()) return std::nullopt;
    return c;
}

bool sameJournalRow(const SyncJournalRow& a, const SyncJournalRow& b) {
    return a.seq == b.seq && a.clock == b.clock && a.type == b.type && a.payload == b.payload;
}

}  // namespace

// A log as built for upload: the journal rows it holds and its text up to the end of the
// last operation. The next push of the same partial file begins with the same rows.
struct SyncWrittenLog {
    QString device;
    qint64 start = 0;
    QList<SyncJournalRow> rows;
    QByteArray head;
};

namespace {

// The log text of a push cycle, written around each payload's text as the journal holds it
// when that is one JSON object within the depth limit, else {} (decoding and writing every
// payload again on each push of a growing partial file cost more than the rest of the push).
// The rows the log built before began with, unchanged, keep its text: they are not checked
// and quoted again.
std::shared_ptr<const SyncWrittenLog> buildLog(const PushCycle& c, const std::shared_ptr<const SyncWrittenLog>& before) {
    const auto quoted = [](const QString& s) { return QByteArray::fromStdString(JsonRead::str(s).dump(-1, ' ', false, Json::error_handler_t::replace)); };
    auto out = std::make_shared<SyncWrittenLog>();
    out->device = c.device;
    out->start = c.start;
    out->rows = c.rows;
    qsizetype from = 0;
    if (before && before->device == c.device && before->start == c.start && before->rows.size() <= c.rows.size() &&
        std::equal(before->rows.cbegin(), before->rows.cend(), c.rows.cbegin(), sameJournalRow)) {
        out->head = before->head;
        from = before->rows.size();
    } else {
        out->head = "{\"format\":\"zarvel-sync-log\",\"device\":" + quoted(c.device) + ",\"start\":" + QByteArray::number(c.start) + ",\"ops\":[";
    }
    for (qsizetype i = from; i < c.rows.size(); ++i) {
        const SyncJournalRow& r = c.rows[i];
        const QByteArray payload = r.payload.toUtf8();
        if (i > 0) out->head += ',';
        out->head += "{\"s\":" + QByteArray::number(r.seq) + ",\"c\":" + QByteArray::number(r.clock) + ",\"t\":" + quoted(r.type) +
                     ",\"p\":" + (JsonRead::isObjectUtf8(payload) ? payload : QByteArrayLiteral("{}")) + '}';
    }
    return out;
}

// After an upload: the push keys move on, and a full file's operations leave the journal.
std::pair<int, bool> pushBookkeeping(Executor& ex, const PushCycle& c, const QString& fileId) {
    return ex.transaction([&](Executor& tx) {
        if (AppDatabase::getMeta(tx, SyncMeta::device).value_or(QString()) != c.device ||
            AppDatabase::getMetaInt(tx, SyncMeta::pushed) != c.pushedBefore)
            throw SyncError(QStringLiteral("Sync was set up again while it ran. The next sync carries on."));
        const qint64 last = c.rows.last().seq;
        const bool full = c.rows.size() >= SyncEngine::maxLogOps;
        AppDatabase::setMeta(tx, SyncMeta::pushed, QString::number(last));
        if (full) {
            AppDatabase::setMeta(tx, SyncMeta::partStart, QString::number(last + 1));
            AppDatabase::setMeta(tx, SyncMeta::partFile, QString());
            tx.execute(QStringLiteral("DELETE FROM sync_ops WHERE seq <= ?"), {last});
        } else {
            AppDatabase::setMeta(tx, SyncMeta::partStart, QString::number(c.start));
            AppDatabase::setMeta(tx, SyncMeta::partFile, fileId);
        }
        const int counted = int(std::count_if(c.rows.begin(), c.rows.end(),
                                              [&](const SyncJournalRow& r) { return r.seq > c.pushedBefore; }));
        return std::pair<int, bool>(counted, full);
    });
}

struct PullState {
    QString device;
    Json seen;
    Json seenSize;
    Json cursors;
    QStringList replayed;
    QList<SyncOp> pending;
    QList<SyncOp> later;
    QHash<QString, SyncSetAside> setAside;
    QHash<QString, SyncSetAside> failed;  // the logs that failed to read in the last run that read them
};

QList<SyncOp> syncOpList(const Json& list) {
    QList<SyncOp> out;
    out.reserve(qsizetype(list.size()));
    for (const Json& v : list) out.append(SyncOp::fromJson(v));
    return out;
}

Json syncOpsJson(const QList<SyncOp>& ops, qsizetype from = 0) {
    Json out = Json::array();
    for (qsizetype i = from; i < ops.size(); ++i) out.push_back(ops[i].toJson());
    return out;
}

// The entries of a meta map of SyncSetAside by device.
QList<SyncSetAside> syncAsideMap(Executor& ex, const QString& key) {
    const Json map = AppDatabase::getMetaJson(ex, key);
    QList<SyncSetAside> out;
    if (!map.is_object()) return out;
    for (const auto& [device, entry] : map.items())
        if (std::optional<SyncSetAside> a = SyncSetAside::fromJson(QString::fromStdString(device), entry)) out.append(*a);
    return out;
}

void writeAsideMap(Executor& tx, const QString& key, QList<SyncSetAside> list) {
    std::sort(list.begin(), list.end(), [](const SyncSetAside& a, const SyncSetAside& b) { return a.device < b.device; });
    Json map = Json::object();
    for (const SyncSetAside& a : list) map[a.device.toStdString()] = a.toJson();
    if (map.empty())
        AppDatabase::removeMeta(tx, key);
    else
        AppDatabase::setMeta(tx, key, JsonRead::encode(map));
}

PullState readPullState(Executor& ex) {
    PullState s;
    s.device = syncDeviceOf(ex);
    s.seen = AppDatabase::getMetaJson(ex, SyncMeta::seen);
    s.seenSize = AppDatabase::getMetaJson(ex, SyncMeta::seenSize);
    s.cursors = AppDatabase::getMetaJson(ex, SyncMeta::cursors);
    for (const Json& t : AppDatabase::getMetaList(ex, SyncMeta::replayed)) s.replayed.append(JsonRead::text(t));
    s.pending = syncOpList(AppDatabase::getMetaList(ex, SyncMeta::pending));
    s.later = syncOpList(AppDatabase::getMetaList(ex, SyncMeta::later));
    for (const SyncSetAside& a : SyncEngine::setAsideLogs(ex)) s.setAside.insert(a.device, a);
    for (const SyncSetAside& a : syncAsideMap(ex, SyncMeta::logFailed)) s.failed.insert(a.device, a);
    return s;
}

// One log file the pull reads.
struct PullRead {
    QString device;
    qint64 start = 0;
    RemoteFile file;
};

struct PullPlan {
    PullState state;
    QDateTime now;
    QStringList replayTypes;
    QHash<QString, qint64> cursors;
    QList<PullRead> reads;
    // What the reads gather.
    QList<SyncOp> newOps;
    QSet<QString> taken;
    QHash<QString, qint64> highest;
    Json newSeen;
    Json newSeenSize;
    // The devices whose logs wait, with the file set aside: read in this run, or kept
    // from an earlier one while the file is as it was then. A device's files from that
    // file's start on are not read.
    QHash<QString, SyncSetAside> setAside;
    // Every log this run could not read, by device (a device's later files are not read),
    // and the failure of the first one that had not failed as the same bytes before.
    QHash<QString, SyncSetAside> failing;
    std::exception_ptr firstFailure;
};

QString syncUtcText(const QDateTime& t) { return t.toUTC().toString(Qt::ISODateWithMs); }

qint64 syncCursorOf(const Json& cursors, const QString& device) {
    const Json& v = JsonRead::field(cursors, device.toStdString());
    if (v.is_number_integer()) return v.get<qint64>();
    if (v.is_number_float() && std::isfinite(v.get<double>())) return qint64(std::trunc(v.get<double>()));
    return 0;
}

// Which files to read: every file while types are to be replayed; otherwise a device's
// files that may hold seqs above its cursor, and its last file when it changed.
void planReads(PullPlan& plan, const QList<RemoteFile>& files) {
    QStringList order;
    QHash<QString, QList<std::pair<qint64, RemoteFile>>> byDevice;
    for (const RemoteFile& f : files) {
        const std::optional<SyncLogName> name = SyncEngine::parseLogName(f.name);
        if (!name || name->device == plan.state.device) continue;
        if (!byDevice.contains(name->device)) order.append(name->device);
        byDevice[name->device].append({name->start, f});
    }
    for (const QString& device : order) {
        auto& list = byDevice[device];
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        const qint64 cursor = syncCursorOf(plan.state.cursors, device);
        plan.cursors.insert(device, cursor);
        // A file set aside earlier and still as it was then waits until it is due again.
        std::optional<qint64> waitsFrom;
        if (const auto kept = plan.state.setAside.constFind(device); kept != plan.state.setAside.constEnd()) {
            // A file whose replies were spoilt on the way is read at every run.
            const bool due = kept->spoilt || !kept->tried.isValid() ||
                             kept->tried.secsTo(plan.now) >= SyncEngine::setAsideRetrySeconds || kept->tried > plan.now;
            for (const auto& [start, file] : list)
                if (file.name == kept->file && file.id == kept->fileId && file.size == kept->size &&
                    syncUtcText(file.modifiedAt) == syncUtcText(kept->modifiedAt) && !due) {
                    waitsFrom = start;
                    plan.setAside.insert(device, *kept);
                }
        }
        for (qsizetype i = 0; i < list.size(); ++i) {
            const auto& [start, file] = list[i];
            if (waitsFrom && start >= *waitsFrom) break;
            const bool last = i + 1 == list.size();
            const std::optional<qint64> next = last ? std::nullopt : std::optional<qint64>(list[i + 1].first);
            bool read = true;
            if (plan.replayTypes.isEmpty()) {
                if (!last) {
                    read = cursor < *next - 1;
                } else {
                    const std::string key = file.name.toStdString();
                    const Json& seenAt = JsonRead::field(plan.state.seen, key);
                    const Json& seenSize = JsonRead::field(plan.state.seenSize, key);
                    const bool unchanged = seenAt.is_string() && QString::fromStdString(seenAt.get<std::string>()) == syncUtcText(file.modifiedAt) &&
                                           seenSize.is_number_integer() && seenSize.get<qint64>() == file.size;
                    read = !(unchanged && start <= cursor);
                }
            }
            if (read) plan.reads.append({device, start, file});
        }
    }
}

std::optional<qint64> syncCounter(const Json& v, qint64 lowest) {
    double d = 0;
    if (v.is_number_integer() || v.is_number_unsigned())
        d = double(v.is_number_unsigned() ? std::min<std::uint64_t>(v.get<std::uint64_t>(), std::uint64_t(1) << 62) : v.get<qint64>());
    else if (v.is_number_float())
        d = std::trunc(v.get<double>());
    else
        return std::nullopt;
    if (!std::isfinite(d) || d < double(lowest) || d > double(syncMaxCounter)) return std::nullopt;
    return v.is_number_integer() ? v.get<qint64>() : qint64(d);
}

bool syncFiniteNumbers(const Json& v) {
    if (v.is_number_float()) return std::isfinite(v.get<double>());
    if (v.is_structured())
        for (const Json& child : v)
            if (!syncFiniteNumbers(child)) return false;
    return true;
}

bool syncPlainType(const QString& t) {
    if (t.isEmpty() || t.size() > syncMaxTypeChars) return false;
    for (const QChar c : t)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return false;
    return true;
}

// Appends the operations of a log's "ops" list, each checked before anything is taken: a
// file that is damaged in any way refuses the whole pull.
void syncCheckedOps(const PullRead& r, const Json& ops, QList<SyncOp>& out) {
    for (const Json& v : ops) {
        if (!v.is_object()) throw SyncError(SyncEngine::fileRefused(r.file.name));
        const std::optional<qint64> s = syncCounter(JsonRead::field(v, "s"), 1);
        const std::optional<qint64> c = syncCounter(JsonRead::field(v, "c"), 0);
        const Json& p = JsonRead::field(v, "p");
        const QString t = JsonRead::text(JsonRead::field(v, "t"));
        if (!s || !c || !p.is_object() || !syncPlainType(t) || !syncFiniteNumbers(p))
            throw SyncError(SyncEngine::fileRefused(r.file.name));
        out.append(SyncOp{r.device, *s, *c, t, p});
    }
}

// The operations a log's text holds past the head of its earlier version, when the text is
// that head, more operations and the closing "]}" (a partial file rewritten with more
// operations); nothing when it is anything else.
std::optional<Json> syncAddedOps(const QByteArray& text, const QByteArray& head) {
    if (head.isEmpty() || text.size() < head.size() + 2 || !text.startsWith(head) || !text.endsWith("]}"))
        return std::nullopt;
    QByteArrayView rest = QByteArrayView(text).sliced(head.size(), text.size() - head.size() - 2);
    if (rest.isEmpty()) return Json::array();
    if (!head.endsWith('[')) {
        if (!rest.startsWith(',')) return std::nullopt;
        rest = rest.sliced(1);
    }
    // Inside two lists, as deep as inside the log's object and its list: the same depth limit.
    // One inner list exactly, so the rest cannot close the operations and open something else.
    const Json wrapped = JsonRead::decodeUtf8("[[" + rest.toByteArray() + "]]");
    if (!wrapped.is_array() || wrapped.size() != 1 || !wrapped[0].is_array()) return std::nullopt;
    return wrapped[0];
}

}  // namespace

// A log file as read last: its checked operations, and for a partial file written as this
// app writes logs (its operations last) its text up to the end of its last operation.
struct SyncReadLog {
    QByteArray head;
    QList<SyncOp> ops;
};

namespace {

// One downloaded log. A file read before that only grew by operations at its end is
// parsed past what it held then (a partial file is rewritten at each push until it holds
// 400); the operations are those a whole reading gives.
std::shared_ptr<const SyncReadLog> syncReadLog(const PullRead& r, const QByteArray& bytes,
                                                const std::shared_ptr<const SyncReadLog>& before) {
    const QString& name = r.file.name;
    QByteArray text;
    try {
        text = SyncEngine::inflateFile(bytes, SyncEngine::maxLogBytes);
    } catch (const SyncFileError& e) {
        throw SyncFileError(e.tooLarge(), e.tooLarge() ? SyncEngine::fileTooLarge(name, SyncEngine::maxLogBytes) : SyncEngine::fileRefused(name));
    }
    auto out = std::make_shared<SyncReadLog>();
    if (before) {
        const std::optional<Json> added = syncAddedOps(text, before->head);
        if (added && before->ops.size() + qsizetype(added->size()) <= SyncEngine::maxLogOps) {
            out->ops = before->ops;
            syncCheckedOps(r, *added, out->ops);
            if (out->ops.size() < SyncEngine::maxLogOps) out->head = text.chopped(2);
            return out;
        }
    }
    const Json doc = JsonRead::decodeUtf8(text);
    if (!doc.is_object()) throw SyncError(SyncEngine::fileRefused(name));
    const Json& ops = JsonRead::field(doc, "ops");
    if (ops.is_null()) return out;
    if (!ops.is_array() || ops.size() > size_t(SyncEngine::maxLogOps)) throw SyncError(SyncEngine::fileRefused(name));
    out->ops.reserve(qsizetype(ops.size()));
    syncCheckedOps(r, ops, out->ops);
    // Kept for the next reading only for a partial file (a full one never grows) whose text
    // is exactly as this app writes it, the operations last: then its last "]" closes them.
    if (out->ops.size() < SyncEngine::maxLogOps && std::prev(doc.end()).key() == "ops" && text.endsWith("]}") &&
        doc.dump(-1, ' ', false, Json::error_handler_t::replace) == text.toStdString())
        out->head = text.chopped(2);
    return out;
}

// A log as its reading left it: its operations, or none and why it was refused.
struct SyncLogReading {
    std::shared_ptr<const SyncReadLog> log;
    bool tooLarge = false;
    bool whole = true;  // the bytes are the listed file's, all of them
    std::exception_ptr error;
};

// Whether a reply brought the listed file: as many bytes as the listing gives (when it
// gives a size).
bool syncWholeReply(const RemoteFile& file, const QByteArray& bytes) { return file.size <= 0 || bytes.size() == file.size; }

SyncLogReading syncReadOrRefuse(const PullRead& r, const QByteArray& bytes, const std::shared_ptr<const SyncReadLog>& before) {
    // A reply that is not the listed file whole, or not gzip as every log is, is a call that
    // failed on the way, whatever it holds.
    const bool whole = syncWholeReply(r.file, bytes);
    if (!whole || !Gzip::looksGzipped(bytes))
        return {nullptr, false, whole, std::make_exception_ptr(CloudException(500, CloudService::noAnswerMessage()))};
    try {
        return {syncReadLog(r, bytes, before), false, true, {}};
    } catch (const SyncFileError& e) {
        return {nullptr, e.tooLarge(), true, std::current_exception()};
    } catch (const SyncError&) {
        return {nullptr, false, true, std::current_exception()};
    }
}

// A log that could not be read or taken. The first time its bytes fail the run fails, as
// a call that failed, and the next run reads it again (a reply spoilt on the way clears
// so); when the same bytes (the listed size and time) failed before, the file is set
// aside: its device's operations from it on wait, and the other devices' are taken.
void refuseLog(PullPlan& plan, const PullRead& r, bool tooLarge, bool spoilt, std::exception_ptr error) {
    const SyncSetAside a{r.device, r.file.name, r.file.id, r.file.modifiedAt, r.file.size, tooLarge, plan.now, spoilt};
    plan.failing.insert(r.device, a);
    const auto failedBefore = [&a](const QHash<QString, SyncSetAside>& known) {
        const auto it = known.constFind(a.device);
        return it != known.constEnd() && it->sameBytes(a);
    };
    if (!failedBefore(plan.state.failed) && !failedBefore(plan.state.setAside)) {
        if (!plan.firstFailure) plan.firstFailure = error;
        return;
    }
    if (!failedBefore(plan.state.setAside))
        qWarning("sync: the log %s of device %s cannot be taken (%s); that device's operations wait", qPrintable(a.file),
                 qPrintable(a.device), tooLarge ? "too large" : spoilt ? "not whole" : "damaged");
    plan.setAside.insert(r.device, a);
}

void takeLogOps(PullPlan& plan, const PullRead& r, const QList<SyncOp>& ops) {
    const qint64 cursor = plan.cursors.value(r.device);
    for (const SyncOp& op : ops) {
        if (op.s <= cursor && !plan.replayTypes.contains(op.t)) continue;
        const QString key = op.key();
        if (plan.taken.contains(key)) continue;  // the same operation in two files
        plan.taken.insert(key);
        plan.newOps.append(op);
        plan.highest[r.device] = std::max(plan.highest.value(r.device, cursor), op.s);
    }
    const std::string name = r.file.name.toStdString();
    plan.newSeen[name] = syncUtcText(r.file.modifiedAt).toStdString();
    plan.newSeenSize[name] = r.file.size;
}

}  // namespace

struct SyncEngine::PullOutcome {
    int applied = 0;
    std::optional<Json> shopMap;
    std::optional<ResetScope> reset;
    QStringList imagesGone;
    int laterDropped = 0;
    QList<SyncSetAside> setAside;
    int skipped = 0;
};

namespace {

// The logs set aside, by device id.
QList<SyncSetAside> syncSetAsideList(const PullPlan& plan) {
    QList<SyncSetAside> out = plan.setAside.values();
    std::sort(out.begin(), out.end(), [](const SyncSetAside& a, const SyncSetAside& b) { return a.device < b.device; });
    return out;
}

void writePullKeys(Executor& tx, const PullPlan& plan, const Json& later) {
    AppDatabase::removeMeta(tx, SyncMeta::logFailed);  // each failed again, and is set aside now
    Json cursors = plan.state.cursors;
    for (auto it = plan.highest.cbegin(); it != plan.highest.cend(); ++it)
        if (it.value() > plan.cursors.value(it.key())) cursors[it.key().toStdString()] = it.value();
    AppDatabase::setMeta(tx, SyncMeta::cursors, JsonRead::encode(cursors));
    AppDatabase::setMeta(tx, SyncMeta::seen, JsonRead::encode(plan.newSeen));
    AppDatabase::setMeta(tx, SyncMeta::seenSize, JsonRead::encode(plan.newSeenSize));
    AppDatabase::setMeta(tx, SyncMeta::later, JsonRead::encode(later));
    writeAsideMap(tx, SyncMeta::setAside, plan.setAside.values());
    if (!plan.replayTypes.isEmpty()) {
        Json replayed = Json::array();
        for (const QString& t : plan.state.replayed + plan.replayTypes) replayed.push_back(JsonRead::str(t));
        AppDatabase::setMeta(tx, SyncMeta::replayed, JsonRead::encode(replayed));
    }
}

SyncEngine::PullOutcome applyPull(Executor& ex, const PullPlan& plan, const SyncApplierFactory& makeApplier) {
    SyncEngine::PullOutcome out;
    out.setAside = syncSetAsideList(plan);
    QList<SyncOp> later;
    QList<SyncOp> nowKnown;
    for (const SyncOp& op : plan.state.later) (SyncOp::known(op.t) ? nowKnown : later).append(op);
    QList<SyncOp> newKnown;
    for (const SyncOp& op : plan.newOps) (SyncOp::known(op.t) ? newKnown : later).append(op);

    if (newKnown.isEmpty() && plan.state.pending.isEmpty() && nowKnown.isEmpty()) {
        ex.transaction([&](Executor& tx) { writePullKeys(tx, plan, syncOpsJson(later)); });
        return out;
    }
    QList<SyncOp> list = plan.state.pending + nowKnown + newKnown;
    std::stable_sort(list.begin(), list.end(), SyncOp::before);
    // An operation that is pending and read again reaches the applier once.
    QSet<QString> once;
    list.removeIf([&once](const SyncOp& op) {
        const QString key = op.key();
        if (once.contains(key)) return true;
        once.insert(key);
        return false;
    });
    const qsizetype cut = std::max<qsizetype>(0, later.size() - SyncEngine::keptLater);
    out.laterDropped = int(cut);
    // The pull's statement journals stay in memory: once one outgrows SQLite's 64 KB it
    // turns into a file that every later statement of the transaction writes through. The
    // replay's statements touch a few pages each; a reset or an archive may touch the whole
    // file in one statement, so a pull holding one keeps the file.
    const bool journalsInMemory = std::none_of(list.begin(), list.end(), [](const SyncOp& op) {
        return op.t == QLatin1String(SyncOp::shopReset) || op.t == QLatin1String(SyncOp::shopArchive) ||
               op.t == QLatin1String(SyncOp::shopArchivePart);
    });
    const auto apply = [&](Executor& tx) {
        // After a long pull the search tables catch up once, not row by row.
        std::optional<DeferredSearch> search;
        if (list.size() >= SyncEngine::deferSearchFrom) search.emplace(tx);
        const std::unique_ptr<SyncApplier> applier = makeApplier(tx);
        QList<SyncOp> failed;
        while (true) {
            failed.clear();
            for (const SyncOp& op : list) {
                if (applier->apply(op))
                    ++out.applied;
                else
                    failed.append(op);
            }
            if (failed.isEmpty() || failed.size() == list.size()) break;
            list = failed;
        }
        if (search) search->finish();
        writePullKeys(tx, plan, syncOpsJson(later, cut));
        // Every refused operation stays pending: none is dropped.
        AppDatabase::setMeta(tx, SyncMeta::pending, JsonRead::encode(syncOpsJson(failed)));
        out.shopMap = applier->shopMap();
        if (out.shopMap) AppDatabase::setMeta(tx, SyncMeta::shopPending, JsonRead::encode(*out.shopMap));
        out.reset = applier->reset();
        out.imagesGone = applier->imagesGone();
        out.skipped = applier->skipped();
        return out;
    };
    return journalsInMemory ? ex.transactionInMemory(apply) : ex.transaction(apply);
}

}  // namespace

SyncEngine::SyncEngine(AppDatabase& db, SyncStore& store, QString shopId, SyncShopSettings& shop,
                       SyncApplierFactory applier, QString appVersion, Clock clock, QObject* parent)
    : QObject(parent),
      m_db(db),
      m_store(store),
      m_shopId(std::move(shopId)),
      m_shop(shop),
      m_applier(std::move(applier)),
      m_appVersion(std::move(appVersion)),
      m_clock(clock ? std::move(clock) : systemClock()) {}

QString SyncEngine::noDeviceMessage() {
    return QStringLiteral("This device has no sync id. Set up sync again in Sync devices.");
}

QString SyncEngine::fileRefused(const QString& name) {
    return QStringLiteral("The sync file \"%1\" from another device is damaged, so nothing new was taken in this "
                          "sync. This device reads it again on the next sync; if this stays, sync that device again.")
        .arg(name);
}

QString SyncEngine::fileTooLarge(const QString& name, qint64 maxBytes) {
    return QStringLiteral("The sync file \"%1\" from another device is larger than %2 MB, so nothing new was taken "
                          "in this sync. Check that every device runs the same version of zarvel.")
        .arg(name)
        .arg(maxBytes / (1024 * 1024));
}

QString SyncEngine::setAsideMessage(const QString& who, bool tooLarge, bool spoilt) {
    if (spoilt && !tooLarge)
        return QStringLiteral("The sync file from %1 did not arrive whole in two syncs, so that device's work waits "
                              "here; the other devices' work still arrives. It is read again at every sync.")
            .arg(who);
    if (tooLarge)
        return QStringLiteral("The sync file from %1 is larger than this device takes (%2 MB), so that device's work waits "
                              "here. Check that every device runs the same version of zarvel, or have the owner drop "
                              "that file in Sync devices.")
            .arg(who)
            .arg(maxLogBytes / (1024 * 1024));
    return QStringLiteral("The sync file from %1 is damaged, so that device's work waits here; the other devices' work "
                          "still arrives. The owner can drop that file in Sync devices.")
        .arg(who);
}

Json SyncSetAside::toJson() const {
    return Json{{"file", JsonRead::str(file)},
                {"id", JsonRead::str(fileId)},
                {"at", JsonRead::str(syncUtcText(modifiedAt))},
                {"size", size},
                {"tooLarge", tooLarge},
                {"tried", JsonRead::str(isoString(tried))},
                {"spoilt", spoilt}};
}

std::optional<SyncSetAside> SyncSetAside::fromJson(const QString& device, const Json& v) {
    if (!v.is_object()) return std::nullopt;
    SyncSetAside a;
    a.device = device;
    a.file = JsonRead::text(JsonRead::field(v, "file"));
    a.fileId = JsonRead::text(JsonRead::field(v, "id"));
    const std::optional<SyncLogName> name = SyncEngine::parseLogName(a.file);
    if (!name || name->device != device || a.fileId.isEmpty()) return std::nullopt;
    a.modifiedAt = parseIso(JsonRead::text(JsonRead::field(v, "at"))).value_or(QDateTime());
    a.size = qint64(std::clamp(JsonRead::real(JsonRead::field(v, "size"), 0), 0.0, 9e15));
    a.tooLarge = JsonRead::isTrue(JsonRead::field(v, "tooLarge"));
    a.tried = parseIso(JsonRead::text(JsonRead::field(v, "tried"))).value_or(QDateTime());
    a.spoilt = JsonRead::isTrue(JsonRead::field(v, "spoilt"));
    return a;
}

bool SyncSetAside::sameBytes(const SyncSetAside& other) const {
    return file == other.file && size == other.size && syncUtcText(modifiedAt) == syncUtcText(other.modifiedAt);
}

QList<SyncSetAside> SyncEngine::setAsideLogs(Executor& ex) { return syncAsideMap(ex, SyncMeta::setAside); }

QFuture<SyncAsideCheck> SyncEngine::checkSetAside(const QString& device) { return doCheckAside(device, false); }

QFuture<SyncAsideCheck> SyncEngine::dropSetAside(const QString& device) { return doCheckAside(device, true); }

CoFuture<SyncAsideCheck> SyncEngine::doCheckAside(QString device, bool drop) {
    struct Kept {
        std::optional<SyncSetAside> aside;
        qint64 cursor = 0;
    };
    QFuture<Kept> reading = m_db.run([device](Executor& ex) {
        Kept k;
        for (const SyncSetAside& a : setAsideLogs(ex))
            if (a.device == device) k.aside = a;
        k.cursor = syncCursorOf(AppDatabase::getMetaJson(ex, SyncMeta::cursors), device);
        return k;
    });
    const Kept kept = co_await reading;
    SyncAsideCheck out;
    if (!kept.aside) co_return out;
    const SyncSetAside a = *kept.aside;
    const qint64 start = parseLogName(a.file).value_or(SyncLogName{device, 1}).start;
    QFuture<QList<RemoteFile>> listing = listPrefix(QStringLiteral("log-%1-").arg(device));
    const QList<RemoteFile> files = co_await listing;
    std::optional<RemoteFile> file;
    std::optional<qint64> next;
    for (const RemoteFile& f : files) {
        const std::optional<SyncLogName> other = parseLogName(f.name);
        if (!other || other->device != device) continue;
        if (f.name == a.file) file = f;
        if (other->start > start && (!next || other->start < *next)) next = other->start;
    }
    // That device's operations in the file that this device has not taken: up to the next
    // file's start, or as many as a log holds when it is the device's last.
    out.exact = next.has_value();
    out.untaken = std::max<qint64>(0, next.value_or(start + maxLogOps) - std::max(start, kept.cursor + 1));
    using Found = SyncAsideCheck::Found;
    if (!file || file->id != a.fileId ||
        !SyncSetAside{device, file->name, file->id, file->modifiedAt, file->size, false, {}, false}.sameBytes(a)) {
        out.found = Found::changed;  // rewritten since, or gone: the next run reads it
    } else if (file->size > maxLogBytes) {
        out.found = Found::damaged;
    } else {
        QFuture<QByteArray> read = m_store.read(file->id);
        const QByteArray bytes = co_await read;
        QFuture<SyncLogReading> checked = inBackground([r = PullRead{device, start, *file}, bytes] {
            return syncReadOrRefuse(r, bytes, nullptr);
        });
        const SyncLogReading reading = co_await checked;
        // Bytes that are not the file whole tell nothing of it: nothing goes on them.
        if (!reading.whole) throw CloudException(500, CloudService::noAnswerMessage());
        out.found = reading.log ? Found::whole : Found::damaged;
    }
    if (out.found == Found::damaged) {
        if (!drop) co_return out;
        QFuture<void> removed = m_store.remove(file->id);
        co_await removed;
        out.dropped = true;
    }
    // Forgotten: the device's later logs are taken, and a file kept is read again.
    QFuture<void> forgotten = m_db.run([a](Executor& ex) {
        ex.transaction([&](Executor& tx) {
            for (const QString& key : {SyncMeta::setAside, SyncMeta::logFailed}) {
                QList<SyncSetAside> list = syncAsideMap(tx, key);
                list.removeIf([&a](const SyncSetAside& e) { return e.device == a.device && e.file == a.file; });
                writeAsideMap(tx, key, list);
            }
        });
    });
    co_await forgotten;
    co_return out;
}

QString SyncEngine::logName(const QString& device, qint64 start) {
    return QStringLiteral("log-%1-%2.json.gz").arg(device).arg(start, 9, 10, QLatin1Char('0'));
}

std::optional<SyncLogName> SyncEngine::parseLogName(const QString& name) {
    static const QRegularExpression re(QStringLiteral("^log-([0-9a-f]+)-([0-9]{9})\\.json\\.gz\\z"));
    const QRegularExpressionMatch m = re.match(name);
    if (!m.hasMatch()) return std::nullopt;
    return SyncLogName{m.captured(1), m.captured(2).toLongLong()};
}

QByteArray SyncEngine::inflateFile(const QByteArray& bytes, qint64 maxBytes) {
    if (Gzip::looksGzipped(bytes)) {
        try {
            return Gzip::inflate(bytes, maxBytes);
        } catch (const Gzip::Error& e) {
            if (e.kind() == Gzip::Error::Kind::tooLarge) throw SyncFileError(true, QStringLiteral("This sync file is too large."));
            throw SyncFileError(false, QStringLiteral("This sync file is damaged."));
        }
    }
    if (bytes.size() > maxBytes) throw SyncFileError(true, QStringLiteral("This sync file is too large."));
    return bytes;
}

nlohmann::ordered_json SyncEngine::decode(const QByteArray& bytes, qint64 maxBytes) {
    Json doc = JsonRead::decodeUtf8(inflateFile(bytes, maxBytes));
    if (!doc.is_object()) throw SyncFileError(false, QStringLiteral("This sync file is damaged."));
    return doc;
}

QByteArray SyncEngine::gzipJson(const nlohmann::ordered_json& doc) {
    // Straight from the UTF-8 text: a snapshot's text runs to hundreds of megabytes.
    const std::string text = doc.dump(-1, ' ', false, Json::error_handler_t::replace);
    return Gzip::compress(QByteArrayView(text.data(), qsizetype(text.size())), 6);
}

QString SyncEngine::now() const { return isoString(m_clock()); }

QFuture<QList<RemoteFile>> SyncEngine::listPrefix(const QString& prefix) {
    const auto starting = [prefix](QList<RemoteFile> files) {
        files.removeIf([&prefix](const RemoteFile& f) { return !f.name.startsWith(prefix); });
        return files;
    };
    return chainOn(this, m_store.list(prefix),
                   [this, prefix, starting](const QList<RemoteFile>& files) -> QFuture<QList<RemoteFile>> {
                       if (!files.isEmpty()) return readyFuture(starting(files));
                       return thenOn(this, m_store.list(std::nullopt), starting);
                   });
}

QFuture<SyncRunResult> SyncEngine::syncNow() {
    if (m_running && !m_running->isFinished()) return *m_running;
    m_running = run();
    return *m_running;
}

QFuture<SyncRunResult> SyncEngine::run() {
    auto result = std::make_shared<SyncRunResult>();
    const auto journalOn = m_db.run([](Executor& ex) { return SyncJournal::enabled(ex); });
    return chainOn(this, journalOn, [this, result](bool enabled) -> QFuture<SyncRunResult> {
        if (!enabled) return readyFuture(SyncRunResult{});
        QFuture<int> pushing = chainOn(this, handOverLeftoverShop(), [this, result](bool handed) {
            result->shopChanged = handed;
            return push();
        });
        QFuture<PullOutcome> pulling = chainOn(this, pushing, [this, result](int pushed) {
            result->pushed = pushed;
            return pull();
        });
        QFuture<void> received = chainOn(this, pulling, [this, result](const PullOutcome& o) {
            result->applied = o.applied;
            result->reset = o.reset;
            result->laterDropped = o.laterDropped;
            result->setAside = o.setAside;
            result->skipped = o.skipped;
            // Photos of products a received reset removed go first; their errors
            // are ignored.
            QFuture<void> images = readyFuture();
            if (!o.imagesGone.isEmpty() && m_steps.removeImages)
                images = thenOn(this, m_steps.removeImages(o.imagesGone), [](QFuture<void>) {});
            if (!o.shopMap) return images;
            const Json map = *o.shopMap;
            return chainOn(this, images, [this, map, result] {
                return thenOn(this, handOverShop(map), [result] { result->shopChanged = true; });
            });
        });
        QFuture<void> stepsDone = chainOn(this, received, [this] { return afterSteps(); });
        QFuture<void> noted = chainOn(this, stepsDone, [this] {
            const QString at = now();
            return m_db.run([at](Executor& ex) { AppDatabase::setMeta(ex, SyncMeta::lastOk, at); });
        });
        return thenOn(this, noted, [result] { return *result; });
    });
}

QFuture<void> SyncEngine::handOverShop(const nlohmann::ordered_json& map) {
    const QString text = JsonRead::encode(map);
    return chainOn(this, m_shop.write(map), [this, text] {
        // Cleared only now, and only when no newer map took its place.
        return m_db.run([text](Executor& ex) {
            if (AppDatabase::getMeta(ex, SyncMeta::shopPending) == text)
                AppDatabase::removeMeta(ex, SyncMeta::shopPending);
        });
    });
}

QFuture<bool> SyncEngine::handOverLeftoverShop() {
    const auto pending =
        m_db.run([](Executor& ex) { return JsonRead::decode(AppDatabase::getMeta(ex, SyncMeta::shopPending).value_or(QString())); });
    return chainOn(this, pending, [this](const Json& map) -> QFuture<bool> {
        if (!map.is_object()) return readyFuture(false);
        return thenOn(this, handOverShop(map), [] { return true; });
    });
}

QFuture<int> SyncEngine::push() {
    auto total = std::make_shared<int>(0);
    const QFuture<void> pushed = repeatWhile(this, [this, total]() -> QFuture<bool> {
        const auto pending = m_db.run([](Executor& ex) { return readPushCycle(ex); });
        return chainOn(this, pending, [this, total](const std::optional<PushCycle>& found) -> QFuture<bool> {
            if (!found) return readyFuture(false);
            auto cycle = std::make_shared<const PushCycle>(*found);
            const QString name = logName(cycle->device, cycle->start);
            const auto log = inBackground([cycle, before = m_writtenLog] {
                std::shared_ptr<const SyncWrittenLog> built = buildLog(*cycle, before);
                QByteArray bytes = Gzip::compress(built->head + "]}", 6);
                return std::pair(std::move(built), std::move(bytes));
            });
            using Built = std::pair<std::shared_ptr<const SyncWrittenLog>, QByteArray>;
            QFuture<RemoteFile> sent = chainOn(this, log, [this, cycle, name](const Built& built) -> QFuture<RemoteFile> {
                // Kept for the next push only while the file stays partial.
                m_writtenLog = built.first->rows.size() < maxLogOps ? built.first : nullptr;
                const QByteArray& bytes = built.second;
                const QString mime = QString::fromLatin1(logMime);
                if (cycle->partFile.isEmpty()) return m_store.put(name, bytes, mime);
                // The partial file is rewritten; when that fails for any
                // reason, the same content goes up under its name.
                return chainOn(this, m_store.update(cycle->partFile, bytes, mime),
                               [this, name, bytes, mime](QFuture<RemoteFile> f) -> QFuture<RemoteFile> {
                                   try {
                                       f.waitForFinished();
                                       if (f.resultCount() > 0) return readyFuture(f.result());
                                   } catch (...) {
                                   }
                                   return m_store.put(name, bytes, mime);
                               });
            });
            QFuture<std::pair<int, bool>> kept = chainOn(this, sent, [this, cycle](const RemoteFile& file) {
                return m_db.run([cycle, id = file.id](Executor& ex) { return pushBookkeeping(ex, *cycle, id); });
            });
            return thenOn(this, kept, [total](const std::pair<int, bool>& done) {
                *total += done.first;
                return done.second;
            });
        });
    });
    return thenOn(this, pushed, [total] { return *total; });
}

QFuture<SyncEngine::PullOutcome> SyncEngine::pull() {
    auto plan = std::make_shared<PullPlan>();
    const auto reading = m_db.run([](Executor& ex) { return readPullState(ex); });
    QFuture<QList<RemoteFile>> listed = chainOn(this, reading, [this, plan](const PullState& state) {
        plan->state = state;
        plan->now = m_clock();
        for (std::string_view t : SyncOp::replaySet) {
            const QString type = QString::fromLatin1(t.data(), qsizetype(t.size()));
            if (!state.replayed.contains(type)) plan->replayTypes.append(type);
        }
        plan->newSeen = state.seen;
        plan->newSeenSize = state.seenSize;
        return listPrefix(QStringLiteral("log-"));
    });
    QFuture<void> gathered = chainOn(this, listed, [this, plan](const QList<RemoteFile>& files) {
        planReads(*plan, files);
        QSet<QString> listed;
        for (const RemoteFile& f : files) listed.insert(f.name);
        m_readLogs.removeIf([&listed](const auto& entry) { return !listed.contains(entry.key()); });
        auto next = std::make_shared<qsizetype>(0);
        return repeatWhile(this, [this, plan, next]() -> QFuture<bool> {
            if (*next >= plan->reads.size()) return readyFuture(false);
            const PullRead r = plan->reads[(*next)++];
            // After a file that failed, the rest of its device's files wait with it.
            if (plan->setAside.contains(r.device) || plan->failing.contains(r.device)) return readyFuture(true);
            if (r.file.size > maxLogBytes) {
                refuseLog(*plan, r, true, false,
                          std::make_exception_ptr(SyncFileError(true, fileTooLarge(r.file.name, maxLogBytes))));
                return readyFuture(true);
            }
            const std::shared_ptr<const SyncReadLog> before = m_readLogs.value(r.file.name);
            QFuture<SyncLogReading> log = chainOn(this, m_store.read(r.file.id), [r, before](const QByteArray& bytes) {
                return inBackground([r, bytes, before] { return syncReadOrRefuse(r, bytes, before); });
            });
            return thenOn(this, log, [this, plan, r](const SyncLogReading& read) {
                if (!read.log) {
                    m_readLogs.remove(r.file.name);
                    refuseLog(*plan, r, read.tooLarge, !read.whole, read.error);
                    return true;
                }
                takeLogOps(*plan, r, read.log->ops);
                if (read.log->head.isEmpty())
                    m_readLogs.remove(r.file.name);
                else
                    m_readLogs.insert(r.file.name, read.log);
                return true;
            });
        });
    });
    return chainOn(this, gathered, [this, plan] {
        if (plan->firstFailure) {
            // Nothing of the pull is kept but what failed, so that the same bytes failing in
            // the next run set their file aside.
            const QFuture<void> noted = m_db.run([failing = plan->failing.values()](Executor& ex) {
                ex.transaction([&](Executor& tx) { writeAsideMap(tx, SyncMeta::logFailed, failing); });
            });
            return thenOn(this, noted, [plan]() -> PullOutcome { std::rethrow_exception(plan->firstFailure); });
        }
        return m_db.run([plan, makeApplier = m_applier](Executor& ex) { return applyPull(ex, *plan, makeApplier); });
    });
}

QFuture<void> SyncEngine::afterSteps() {
    const auto optional = [](const std::function<QFuture<void>()>& step) {
        return step ? step() : readyFuture();
    };
    QFuture<void> images = chainOn(this, optional(m_steps.pushImages), [this, optional] { return optional(m_steps.fetchImages); });
    QFuture<bool> staleRead = chainOn(this, images, [this] {
        return m_db.run([](Executor& ex) { return AppDatabase::getMeta(ex, SyncMeta::snapshotStale) == QStringLiteral("1"); });
    });
    QFuture<void> snapshot = chainOn(this, staleRead, [this](bool stale) -> QFuture<void> {
        if (!m_steps.writeSnapshot) return readyFuture();
        if (stale) return m_steps.writeSnapshot();
        if (!m_steps.snapshotDue) return readyFuture();
        return chainOn(this, m_steps.snapshotDue(), [this](bool due) { return due ? m_steps.writeSnapshot() : readyFuture(); });
    });
    return chainOn(this, snapshot, [this]() -> QFuture<void> {
        const QDateTime at = m_clock();
        const bool due = !m_deviceWrittenAt || m_deviceWrittenAt->secsTo(at) > deviceRecordSeconds;
        if (!due || !m_steps.writeDevice) return readyFuture();
        return thenOn(this, m_steps.writeDevice(), [this, at] { m_deviceWrittenAt = at; });
    });
}
