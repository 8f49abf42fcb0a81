#include "cloud/cloud_service.h"
#include "standin/cloud_files.h"
#include "sync/sync_controller.h"
#include "support/cloud_support.h"
#include "utils/formats/gzip.h"
#include "utils/json_read.h"

#include <gtest/gtest.h>
#include <zlib.h>

using Json = nlohmann::ordered_json;

namespace {

const QString kA = QStringLiteral("a1a1a1a1a1a1");
const QString kB = QStringLiteral("b2b2b2b2b2b2");
const QString kC = QStringLiteral("c3c3c3c3c3c3");
const QString kD = QStringLiteral("d4d4d4d4d4d4");

// One gzip member (zlib level 1) holding head, then `spaces` spaces, then tail, deflated
// a piece at a time so that the whole text is never in memory.
QByteArray gzippedSpaces(const QByteArray& head, qint64 spaces, const QByteArray& tail) {
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    const QByteArray piece(1024 * 1024, ' ');
    QByteArray out;
    char buffer[64 * 1024];
    const auto feed = [&](const QByteArray& in, int flush) {
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        zs.avail_in = uInt(in.size());
        do {
            zs.next_out = reinterpret_cast<Bytef*>(buffer);
            zs.avail_out = sizeof buffer;
            deflate(&zs, flush);
            out.append(buffer, qsizetype(sizeof buffer - zs.avail_out));
        } while (zs.avail_out == 0);
    };
    feed(head, Z_NO_FLUSH);
    for (qint64 left = spaces; left > 0; left -= piece.size()) feed(piece.left(std::min<qint64>(left, piece.size())), Z_NO_FLUSH);
    feed(tail, Z_FINISH);
    deflateEnd(&zs);
    return out;
}

QStringList seqKeys(const QString& device, int from, int to) {
    QStringList out;
    for (int s = from; s <= to; ++s) out << device + ":" + QString::number(s);
    return out;
}

struct SyncRun : ::testing::Test {
    StandInFixture standIn;
    // A call that gets no answer ends after 3 s (a GET waits under the connect time-out
    // until its reply begins).
    CloudDevice a{standIn, kA, 1, ServiceTimeouts::both(std::chrono::seconds(3))};
    CloudDevice b{standIn, kB, 2};

    void SetUp() override {
        for (CloudDevice* d : {&a, &b}) {
            d->signIn();
            d->startSync();
        }
    }
    QStringList fileNames() {
        QStringList out;
        for (const Json& f : standin::cloudFiles(standIn.server(), kStandInShop)) out << QString::fromStdString(f["name"]);
        return out;
    }
    QString fileId(const QString& name) {
        for (const Json& f : standin::cloudFiles(standIn.server(), kStandInShop))
            if (f["name"] == name.toStdString()) return QString::fromStdString(f["id"]);
        return {};
    }
    // A file put in the folder as another device (or a damaged one) would.
    QString plant(const QString& name, const QByteArray& bytes) {
        return awaitFuture(b.cloud->putFile(name, bytes, "application/gzip")).id;
    }
    int reads(const QString& id) { return int(standIn.server().requests("/api/v1/device/cloud/files/" + id).size()); }
    Json metaJson(CloudDevice& d, const QString& key) { return JsonRead::decode(d.meta(key)); }
};

TEST_F(SyncRun, SyncOffMakesNoRequest) {
    CloudDevice c{standIn, kC, 3};
    c.signIn();
    standIn.server().clearRequests();
    const SyncRunResult r = c.sync();
    EXPECT_EQ(r.pushed, 0);
    EXPECT_EQ(r.applied, 0);
    EXPECT_FALSE(r.shopChanged);
    EXPECT_FALSE(r.reset);
    EXPECT_TRUE(standIn.server().requests().isEmpty());
}

TEST_F(SyncRun, APartialLogIsRewrittenInPlaceUntilItHolds400) {
    b.journal(399);
    EXPECT_EQ(b.sync().pushed, 399);
    const QString name = SyncEngine::logName(kB, 1);
    EXPECT_EQ(fileNames(), QStringList{name});
    const QString id = fileId(name);
    EXPECT_EQ(b.meta("sync_part_file"), id);
    EXPECT_EQ(b.journalCount(), 399);
    EXPECT_EQ(a.sync().applied, 399);

    b.journal(1);
    EXPECT_EQ(b.sync().pushed, 1);
    EXPECT_EQ(fileNames(), QStringList{name});
    EXPECT_EQ(fileId(name), id);
    EXPECT_EQ(b.journalCount(), 0);
    EXPECT_EQ(b.meta("sync_part_start"), "401");
    EXPECT_EQ(b.meta("sync_part_file"), "");
    const Json doc = SyncEngine::decode(standin::cloudFileBytes(standIn.server(), kStandInShop, id));
    EXPECT_EQ(doc["format"], "zarvel-sync-log");
    EXPECT_EQ(doc["start"], 1);
    EXPECT_EQ(doc["ops"].size(), 400u);
    EXPECT_EQ(doc["ops"][0], (Json{{"s", 1}, {"c", 2}, {"t", "prod.put"}, {"p", {{"n", 0}}}}));

    // The rewritten last file changed, so it is read again; then not any more.
    EXPECT_EQ(a.sync().applied, 1);
    EXPECT_EQ(a.applied(), seqKeys(kB, 1, 400));
    const int before = reads(id);
    EXPECT_EQ(a.sync().applied, 0);
    EXPECT_EQ(b.sync().pushed, 0);
    EXPECT_EQ(reads(id), before);
}

TEST_F(SyncRun, FourHundredAndOneGoUpAsAFullAndAPartialFile) {
    b.journal(401);
    EXPECT_EQ(b.sync().pushed, 401);
    EXPECT_EQ(fileNames(), (QStringList{SyncEngine::logName(kB, 1), SyncEngine::logName(kB, 401)}));
    EXPECT_EQ(b.journalCount(), 1);
    EXPECT_EQ(a.sync().applied, 401);
    EXPECT_EQ(a.applied(), seqKeys(kB, 1, 401));
    EXPECT_EQ(metaJson(a, "sync_cursors"), (Json{{kB.toStdString(), 401}}));
}

// Each payload goes into the log as the journal holds it; one that is not a JSON object
// (damaged, a list, a number, nested too deep) goes as {} and the push goes on.
TEST_F(SyncRun, TheLogCarriesEachPayloadAsJournaledAndAnUnreadableOneAsEmpty) {
    const QString deep = QString("{\"a\":").repeated(80) + "1" + QString("}").repeated(80);
    const std::vector<std::pair<QString, Json>> cases{
        {R"({"u":"x","name":"Chai \"masala\" \u00e9 മല 😀","qty":1.5,"n":null,"l":[1,{"k":true}]})",
         Json{{"u", "x"}, {"name", "Chai \"masala\" é മല 😀"}, {"qty", 1.5}, {"n", nullptr}, {"l", {1, {{"k", true}}}}}},
        {"  {\"a\" : 1 }\n", Json{{"a", 1}}},
        {"{\"a\":", Json::object()},
        {"not json", Json::object()},
        {"[1,2]", Json::object()},
        {"5", Json::object()},
        {"", Json::object()},
        {"{\"a\":1} x", Json::object()},
        {deep, Json::object()},
    };
    b.shop.sync([&](Executor& ex) {
        for (const auto& [payload, expected] : cases)
            ex.execute(QStringLiteral("INSERT INTO sync_ops (clock, type, payload, at) VALUES (1, 'prod.put', ?, '2025-01-01T10:00:00.000')"), {payload});
    });
    EXPECT_EQ(b.sync().pushed, int(cases.size()));
    const Json doc = SyncEngine::decode(standin::cloudFileBytes(standIn.server(), kStandInShop, fileId(SyncEngine::logName(kB, 1))));
    EXPECT_EQ(doc["device"], kB.toStdString());
    ASSERT_EQ(doc["ops"].size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(doc["ops"][i]["p"], cases[i].second) << cases[i].first.toStdString();
        EXPECT_EQ(doc["ops"][i]["t"], "prod.put");
    }
    EXPECT_EQ(a.sync().applied, int(cases.size()));
}

// A partial file is written again at each push: it holds the journal as it stands then,
// also where a row it held before changed in between.
TEST_F(SyncRun, APartialLogPushedAgainHoldsTheJournalAsItStands) {
    const auto journal = [&](const QString& payload) {
        b.shop.sync([&](Executor& ex) {
            ex.execute(QStringLiteral("INSERT INTO sync_ops (clock, type, payload, at) VALUES (1, 'prod.put', ?, '2025-01-01T10:00:00.000')"),
                       {payload});
        });
    };
    const auto change = [&](const QString& from, const QString& to) {
        b.shop.sync([&](Executor& ex) { ex.execute(QStringLiteral("UPDATE sync_ops SET payload = ? WHERE payload = ?"), {to, from}); });
    };
    const auto pushed = [&] {
        const Json doc = SyncEngine::decode(standin::cloudFileBytes(standIn.server(), kStandInShop, fileId(SyncEngine::logName(kB, 1))));
        Json out = Json::array();
        for (const Json& op : doc["ops"]) out.push_back(op["p"]);
        return out;
    };
    for (const char* p : {R"({"n":1})", R"({"n":2})", R"({"n":3})"}) journal(QString::fromLatin1(p));
    EXPECT_EQ(b.sync().pushed, 3);
    journal(QStringLiteral(R"({"n":4})"));
    EXPECT_EQ(b.sync().pushed, 1);
    EXPECT_EQ(pushed(), Json::parse(R"([{"n":1},{"n":2},{"n":3},{"n":4}])"));
    change(QStringLiteral(R"({"n":2})"), QStringLiteral(R"({"n":20})"));
    journal(QStringLiteral(R"({"n":5})"));
    EXPECT_EQ(b.sync().pushed, 1);
    EXPECT_EQ(pushed(), Json::parse(R"([{"n":1},{"n":20},{"n":3},{"n":4},{"n":5}])"));
    change(QStringLiteral(R"({"n":3})"), QStringLiteral("not json"));
    journal(QStringLiteral(R"({"n":6})"));
    EXPECT_EQ(b.sync().pushed, 1);
    EXPECT_EQ(pushed(), Json::parse(R"([{"n":1},{"n":20},{},{"n":4},{"n":5},{"n":6}])"));
}

TEST_F(SyncRun, OperationsApplyByClockThenDeviceThenSeq) {
    CloudDevice c{standIn, kC, 3};
    c.signIn();
    c.startSync();
    CloudDevice f{standIn, "f0f0f0f0f0f0", 4};
    f.signIn();
    f.startSync();
    c.journal(2);  // clocks 2 and 3, like b's
    b.journal(2);
    b.sync();
    c.sync();
    // Two operations of one clock and device, out of order in their file.
    plant(SyncEngine::logName(kD, 1), logBytes(kD, 1, Json::array({{{"s", 2}, {"c", 3}, {"t", "prod.put"}, {"p", Json::object()}},
                                                                    {{"s", 1}, {"c", 3}, {"t", "prod.put"}, {"p", Json::object()}}})));
    EXPECT_EQ(f.sync().applied, 6);
    EXPECT_EQ(f.applied(), (QStringList{kB + ":1", kC + ":1", kB + ":2", kC + ":2", kD + ":1", kD + ":2"}));
}

// A partial file read again is parsed only past its end then; whatever its new text, a
// device that remembers the earlier version takes what a device that forgot it (a new
// engine, as after a restart) takes, or both refuse it alike.
TEST_F(SyncRun, AGrownLogGivesWhatAWholeReadingGives) {
    const QString name = SyncEngine::logName(kD, 1);
    const auto op = [](int s, const QString& n = QString()) {
        return QString(R"({"s":%1,"c":%1,"t":"prod.put","p":{"n":"%2"}})").arg(s).arg(n.isEmpty() ? QString::number(s) : n);
    };
    const QString head = R"({"format":"zarvel-sync-log","device":"d4d4d4d4d4d4","start":1,"ops":[)";
    const QString first = head + op(1) + "," + op(2) + "]}";
    const Json deep = [] {
        Json v = Json::object();
        for (int i = 0; i < 62; ++i) v = Json{{"x", v}};
        return v;
    }();
    const struct {
        const char* what;
        QString text;
    } cases[] = {
        {"two more", head + op(1) + "," + op(2) + "," + op(3) + "," + op(4) + "]}"},
        {"one more, spaced", head + op(1) + "," + op(2) + " , " + op(3) + " ]}"},
        {"earlier operation changed", head + op(1, "new") + "," + op(2) + "," + op(3) + "]}"},
        {"list closed and a key added", head + op(1) + "," + op(2) + "," + op(3) + R"(],"x":[1]})"},
        {"list closed and opened again", head + op(1) + "," + op(2) + "," + op(3) + "],[" + op(4) + "]}"},
        {"operations named twice", head + op(1) + "," + op(2) + R"(],"ops":[)" + op(5) + "]}"},
        {"added operation damaged", head + op(1) + "," + op(2) + R"(,{"s":"x","c":1,"t":"prod.put","p":{}}]})"},
        {"added text not JSON", head + op(1) + "," + op(2) + ",{]}"},
        {"added operation nested too deep",
         head + op(1) + "," + op(2) + R"(,{"s":3,"c":3,"t":"prod.put","p":)" + QString::fromStdString(deep.dump()) + "}]}"},
        {"nothing added, shorter", head + op(1) + "]}"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh shop each time; both devices read the first version, `late` then restarts.
        StandInFixture server;
        CloudDevice planter{server, kB, 1};
        CloudDevice early{server, QStringLiteral("e%1e%1e%1e%1e%1e%1").arg(n % 10), 2};
        CloudDevice late{server, QStringLiteral("f%1f%1f%1f%1f%1f%1").arg(n % 10), 3};
        ++n;
        for (CloudDevice* d : {&planter, &early, &late}) {
            d->signIn();
            d->startSync();
        }
        awaitFuture(planter.cloud->putFile(name, Gzip::compress(first.toUtf8(), 6), "application/gzip"));
        ASSERT_EQ(early.sync().applied, 2);
        ASSERT_EQ(late.sync().applied, 2);
        late.restart();
        awaitFuture(planter.cloud->putFile(name, Gzip::compress(c.text.toUtf8(), 6), "application/gzip"));
        const QString earlyFailure = early.syncFailure();
        const QString lateFailure = late.syncFailure();
        EXPECT_EQ(earlyFailure, lateFailure);
        EXPECT_EQ(early.applied(), late.applied());
        EXPECT_EQ(early.meta("sync_cursors"), late.meta("sync_cursors"));
    }
}

// A proxy's page or a body that is not the envelope, with status 200, is no answer: the
// push fails and keeps its operations, and once the service answers again every one of
// them arrives.
TEST_F(SyncRun, APushAnsweredWithAPageOrABadEnvelopeKeepsItsOperations) {
    const QString files = "/api/v1/device/cloud/files";
    int total = 0;
    for (standin::Fault fault : {standin::Fault::nonJson(200), standin::Fault::badEnvelope(200)}) {
        SCOPED_TRACE(fault.reply.body.left(20).toStdString());
        b.journal(457);
        total += 457;
        const QString pushedBefore = b.meta("sync_pushed");
        fault.method = "PUT";
        fault.times = 5;
        standIn.server().inject(files, fault);        // an upload by name
        standIn.server().inject(files + "/*", fault);  // the rewrite of the partial file
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(b.syncFailure(), CloudService::noAnswerMessage());
            EXPECT_EQ(b.meta("sync_pushed"), pushedBefore);
        }
        standIn.server().clearFaults();
        EXPECT_EQ(b.sync().pushed, 457);
        EXPECT_EQ(a.sync().applied, 457);
    }
    EXPECT_EQ(a.applied(), seqKeys(kB, 1, total));
    EXPECT_EQ(b.journalCount(), total % SyncEngine::maxLogOps);
}

// A log of a made-up device that cannot be taken fails the run that first meets it, as a
// failed call: nothing of the pull is kept. The same bytes failing in the next run set it
// aside for that device alone: its operations wait, the other devices' work arrives, and
// the set-aside entry names the device and the file until the file goes.
TEST_F(SyncRun, ADamagedOrOversizedLogWaitsForItsDeviceAndTheOthersArrive) {
    const QString name = SyncEngine::logName(kD, 1);
    const auto op = [](Json o) { return Json::array({o}); };
    const auto prod = [](Json s, Json c) { return Json{{"s", s}, {"c", c}, {"t", "prod.put"}, {"p", Json::object()}}; };
    const QByteArray good = logBytes(kD, 1, op(prod(1, 1)));
    const QByteArray deep = QByteArray("{\"ops\":") + QByteArray("[").repeated(100000) + QByteArray("]").repeated(100000) + "}";
    Json payloadDeep = Json::object();
    for (int i = 0; i < 70; ++i) payloadDeep = Json{{"x", payloadDeep}};
    Json many = Json::array();
    for (int i = 1; i <= 25000; ++i) many.push_back(prod(i, 1));
    const struct {
        const char* what;
        QByteArray bytes;
        bool tooLarge = false;
        qint64 listedSize = 0;  // the size the listing reports, when not the file's own
    } cases[] = {
        {"garbage", "\x01\x02 not a log \xff"},
        {"gzip cut short", good.left(good.size() - 6)},
        {"broken JSON", Gzip::compress(R"({"ops":[{"s":1,"c":1,)")},
        {"an array", Gzip::compress("[1,2,3]")},
        {"ops not a list", logBytes(kD, 1, Json::object())},
        {"an op not an object", logBytes(kD, 1, Json::array({1, "two"}))},
        {"nested 100,000 deep", Gzip::compress(deep)},
        {"a number 1e999", Gzip::compress(R"({"ops":[{"s":1,"c":1,"t":"prod.put","p":{"q":1e999}}]})")},
        {"a clock of 2^63-1", logBytes(kD, 1, op(prod(1, std::numeric_limits<qint64>::max())))},
        {"a negative seq", logBytes(kD, 1, op(prod(-4, 1)))},
        {"a payload nested 70 deep", logBytes(kD, 1, op({{"s", 1}, {"c", 1}, {"t", "prod.put"}, {"p", payloadDeep}}))},
        {"25,000 operations", logBytes(kD, 1, many)},
        {"inflating past 64 MB", gzippedSpaces("{\"ops\":[", 80 * 1024 * 1024, "]}"), true},
        {"listed over 64 MB", good, true, SyncEngine::maxLogBytes + 1},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++round;
        b.journal(1);
        b.sync();
        const QString id = plant(name, c.bytes);
        if (c.listedSize > 0) {
            standin::Fault listing = standin::Fault::alter([&](standin::Reply& reply) {
                Json body = Json::parse(reply.body.toStdString());
                for (Json& f : body["data"]["result"])
                    if (f["name"] == name.toStdString()) f["size"] = c.listedSize;
                reply.body = QByteArray::fromStdString(body.dump());
            });
            listing.method = "GET";
            standIn.server().inject("/api/v1/device/cloud/files", listing);
        }
        const QStringList appliedBefore = a.applied();
        EXPECT_FALSE(a.syncFailure().isEmpty());
        EXPECT_EQ(a.applied(), appliedBefore);
        EXPECT_EQ(a.meta("sync_set_aside"), "");
        EXPECT_TRUE(metaJson(a, "sync_log_failed").contains(kD.toStdString()));
        const SyncRunResult r = a.sync();
        standIn.server().clearFaults();
        EXPECT_EQ(r.applied, 1);
        EXPECT_EQ(a.meta("sync_log_failed"), "");
        EXPECT_EQ(a.applied().last(), kB + ":" + QString::number(round));
        ASSERT_EQ(r.setAside.size(), 1);
        EXPECT_EQ(r.setAside[0].device, kD);
        EXPECT_EQ(r.setAside[0].file, name);
        EXPECT_EQ(r.setAside[0].tooLarge, c.tooLarge);
        EXPECT_TRUE(metaJson(a, "sync_set_aside").contains(kD.toStdString()));
        EXPECT_EQ(metaJson(a, "sync_cursors"), (Json{{kB.toStdString(), round}}));
        if (c.listedSize > 0) {
            EXPECT_EQ(reads(id), 0);
        }
        awaitFuture(b.cloud->deleteFile(id));
        EXPECT_TRUE(a.sync().setAside.isEmpty());
        EXPECT_EQ(a.meta("sync_set_aside"), "");
    }
    for (const QString& key : a.applied()) EXPECT_TRUE(key.startsWith(kB)) << key.toStdString();
}

// The set-aside file holds back its device's later files too; it is not read again while
// it stays as it was, until an hour has passed; once its device writes it again whole,
// everything it and the later files hold arrives in order.
TEST_F(SyncRun, ASetAsideLogHoldsItsDeviceBackUntilItIsWhole) {
    const auto ops = [](int from, int to) {
        Json out = Json::array();
        for (int s = from; s <= to; ++s) out.push_back({{"s", s}, {"c", s}, {"t", "prod.put"}, {"p", Json::object()}});
        return out;
    };
    b.journal(1);
    b.sync();
    plant(SyncEngine::logName(kD, 1), logBytes(kD, 1, ops(1, 2)));
    const QString damaged = plant(SyncEngine::logName(kD, 3), "damaged");
    plant(SyncEngine::logName(kD, 5), logBytes(kD, 5, ops(5, 6)));
    QDateTime now = QDateTime::currentDateTime();
    a.clock = [&now] { return now; };
    a.restart();
    EXPECT_EQ(a.syncFailure(), CloudService::noAnswerMessage());  // "damaged" is no gzip
    EXPECT_TRUE(a.applied().isEmpty());
    EXPECT_EQ(a.sync().applied, 3);
    QStringList first = a.applied();
    first.sort();
    EXPECT_EQ(first, (QStringList{kB + ":1", kD + ":1", kD + ":2"}));
    EXPECT_EQ(metaJson(a, "sync_cursors")[kD.toStdString()], 2);
    EXPECT_EQ(reads(damaged), 2);

    now = now.addSecs(600);
    EXPECT_EQ(a.sync().setAside.size(), 1);
    EXPECT_EQ(reads(damaged), 2);
    now = now.addSecs(SyncEngine::setAsideRetrySeconds);
    EXPECT_EQ(a.sync().setAside.size(), 1);  // the same bytes fail again: no failed run
    EXPECT_EQ(reads(damaged), 3);

    plant(SyncEngine::logName(kD, 3), logBytes(kD, 3, ops(3, 4)));
    const SyncRunResult r = a.sync();
    EXPECT_EQ(r.applied, 4);
    EXPECT_TRUE(r.setAside.isEmpty());
    EXPECT_EQ(a.applied().mid(3), seqKeys(kD, 3, 6));
}

// A reply that does not bring a healthy log whole (a page with status 200, a body cut
// short) is a failed call: the run fails with the client's sentence, nothing is set aside,
// and the next run takes the device's work.
TEST_F(SyncRun, ALogReadBadlyOnceIsTriedAgainAndItsWorkArrives) {
    const struct {
        const char* what;
        standin::Fault fault;
    } faults[] = {
        {"an HTML page with status 200", standin::Fault::nonJson(200)},
        {"a body cut short", standin::Fault::alter([](standin::Reply& r) { r.body.truncate(r.body.size() / 2); })},
    };
    int total = 0;
    for (const auto& c : faults) {
        SCOPED_TRACE(c.what);
        b.journal(457);
        total += 457;
        EXPECT_EQ(b.sync().pushed, 457);
        const QString first = SyncEngine::logName(kB, total - 457 + 1 - (total - 457) % SyncEngine::maxLogOps);
        standin::Fault once = c.fault;
        once.method = "GET";
        once.times = 1;
        standIn.server().inject("/api/v1/device/cloud/files/" + fileId(first), once);
        EXPECT_EQ(a.syncFailure(), CloudService::noAnswerMessage());
        EXPECT_EQ(a.meta("sync_set_aside"), "");
        const SyncRunResult r = a.sync();
        EXPECT_EQ(r.applied, 457);
        EXPECT_TRUE(r.setAside.isEmpty());
        EXPECT_EQ(a.meta("sync_log_failed"), "");
    }
    EXPECT_EQ(a.applied(), seqKeys(kB, 1, total));
}

// The same bytes read badly in two runs set the file aside. The owner's drop reads it
// again first: now whole, it is not deleted, and the device's work arrives.
TEST_F(SyncRun, ALogReadBadlyTwiceIsSetAsideAndADropOnceItReadsWholeDeletesNothing) {
    b.journal(457);
    b.sync();
    const QString first = SyncEngine::logName(kB, 1);
    const QString id = fileId(first);
    standin::Fault page = standin::Fault::nonJson(200);
    page.method = "GET";
    page.times = 2;
    standIn.server().inject("/api/v1/device/cloud/files/" + id, page);
    EXPECT_EQ(a.syncFailure(), CloudService::noAnswerMessage());
    SyncRunResult r = a.sync();
    ASSERT_EQ(r.setAside.size(), 1);
    EXPECT_EQ(r.setAside[0].file, first);
    EXPECT_EQ(r.applied, 0);

    const SyncAsideCheck found = awaitFuture(a.engine->dropSetAside(kB));
    EXPECT_EQ(found.found, SyncAsideCheck::Found::whole);
    EXPECT_FALSE(found.dropped);
    EXPECT_TRUE(fileNames().contains(first));
    EXPECT_EQ(a.meta("sync_set_aside"), "");
    r = a.sync();
    EXPECT_EQ(r.applied, 457);
    EXPECT_EQ(a.applied(), seqKeys(kB, 1, 457));
}

// A file set aside because its replies were spoilt twice is read again at every run, not
// after an hour, and its work arrives once a reply brings it whole; a drop never deletes it
// on a reply that is not the file whole.
TEST_F(SyncRun, AFileSetAsideOnSpoiltRepliesIsReadAtEveryRunAndNeverDroppedOnOne) {
    b.journal(3);
    b.sync();
    const QString name = SyncEngine::logName(kB, 1);
    standin::Fault cut = standin::Fault::alter([](standin::Reply& r) { r.body.chop(5); });
    cut.method = "GET";
    cut.times = 4;
    standIn.server().inject("/api/v1/device/cloud/files/" + fileId(name), cut);
    EXPECT_EQ(a.syncFailure(), CloudService::noAnswerMessage());
    SyncRunResult r = a.sync();
    ASSERT_EQ(r.setAside.size(), 1);
    EXPECT_TRUE(r.setAside[0].spoilt);
    EXPECT_EQ(SyncStatus{.setAside = r.setAside}.setAsideMessages(),
              QStringList{SyncEngine::setAsideMessage("device " + kB, false, true)});
    try {
        awaitFuture(a.engine->dropSetAside(kB));
        ADD_FAILURE() << "a drop went on a reply cut short";
    } catch (const CloudException& e) {
        EXPECT_EQ(e.message(), CloudService::noAnswerMessage());
    }
    EXPECT_TRUE(fileNames().contains(name));
    EXPECT_EQ(a.sync().setAside.size(), 1);  // read again at once, still cut: no failed run
    r = a.sync();
    EXPECT_TRUE(r.setAside.isEmpty());
    EXPECT_EQ(r.applied, 3);
    EXPECT_EQ(a.applied(), seqKeys(kB, 1, 3));
}

// The owner's drop reads the file again and deletes it only while it is damaged as it was
// set aside; the check tells how many of that device's operations in it this device has
// not taken (exactly when a later file bounds it, else at most a log's worth). A file
// rewritten since may hold good operations: it stays and is read again.
TEST_F(SyncRun, DroppingASetAsideLogDeletesItOnlyWhileItIsDamagedAsItWas) {
    EXPECT_EQ(awaitFuture(a.engine->dropSetAside(kD)).found, SyncAsideCheck::Found::nothing);
    const auto op = [](int s) { return Json{{"s", s}, {"c", s}, {"t", "prod.put"}, {"p", Json::object()}}; };
    const auto twoRuns = [&] {
        EXPECT_FALSE(a.syncFailure().isEmpty());
        return a.sync();
    };
    plant(SyncEngine::logName(kD, 1), "damaged");
    plant(SyncEngine::logName(kD, 3), logBytes(kD, 3, Json::array({op(3)})));
    EXPECT_EQ(twoRuns().setAside.size(), 1);
    const SyncAsideCheck checked = awaitFuture(a.engine->checkSetAside(kD));
    EXPECT_EQ(checked.found, SyncAsideCheck::Found::damaged);
    EXPECT_EQ(std::tuple(checked.untaken, checked.exact), std::tuple(qint64(2), true));
    EXPECT_TRUE(fileNames().contains(SyncEngine::logName(kD, 1)));
    EXPECT_NE(a.meta("sync_set_aside"), "");  // a check alone keeps it aside

    const SyncAsideCheck dropped = awaitFuture(a.engine->dropSetAside(kD));
    EXPECT_TRUE(dropped.dropped);
    EXPECT_FALSE(fileNames().contains(SyncEngine::logName(kD, 1)));
    EXPECT_EQ(a.meta("sync_set_aside"), "");
    EXPECT_EQ(a.sync().applied, 1);
    EXPECT_EQ(a.applied(), QStringList{kD + ":3"});
    EXPECT_TRUE(fileNames().contains(SyncEngine::logName(kD, 3)));

    // The device's last file: at most a log's worth past the cursor.
    plant(SyncEngine::logName(kD, 4), "damaged");
    EXPECT_EQ(twoRuns().setAside.size(), 1);
    const SyncAsideCheck last = awaitFuture(a.engine->checkSetAside(kD));
    EXPECT_EQ(std::tuple(last.untaken, last.exact), std::tuple(qint64(SyncEngine::maxLogOps), false));
    plant(SyncEngine::logName(kD, 4), logBytes(kD, 4, Json::array({op(4)})));
    const SyncAsideCheck changed = awaitFuture(a.engine->dropSetAside(kD));
    EXPECT_EQ(changed.found, SyncAsideCheck::Found::changed);
    EXPECT_FALSE(changed.dropped);
    EXPECT_EQ(a.meta("sync_set_aside"), "");
    EXPECT_TRUE(fileNames().contains(SyncEngine::logName(kD, 4)));
    EXPECT_EQ(a.sync().applied, 1);
    EXPECT_EQ(a.applied().last(), kD + ":4");
}

TEST_F(SyncRun, OwnAndMisnamedFilesAreNeverRead) {
    b.journal(1);
    b.sync();
    QStringList ids;
    for (const QString& name : {SyncEngine::logName(kA, 1), QStringLiteral("log-D4D4D4D4D4D4-000000001.json.gz"),
                                QStringLiteral("log-d4d4-00000001.json.gz"), QStringLiteral("log-d4d4-0000000001.json.gz"),
                                QStringLiteral("log-d4d4-000000001.json"), QStringLiteral("log-g4-000000001.json.gz"),
                                QStringLiteral("log-d4d4-000000001.json.gz.part")})
        ids << plant(name, "damaged");
    EXPECT_EQ(a.sync().applied, 1);
    for (const QString& id : ids) EXPECT_EQ(reads(id), 0);
}

TEST_F(SyncRun, UnknownTypesWaitInTheLaterListWhileTheCursorMovesOn) {
    b.journal(2, "table.put");
    b.journal(1);
    EXPECT_EQ(b.sync().pushed, 3);
    EXPECT_EQ(a.sync().applied, 1);
    const Json later = metaJson(a, "sync_later");
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[0], (Json{{"d", kB.toStdString()}, {"s", 1}, {"c", 2}, {"t", "table.put"}, {"p", {{"n", 0}}}}));
    EXPECT_EQ(metaJson(a, "sync_cursors"), (Json{{kB.toStdString(), 3}}));
    EXPECT_EQ(a.sync().applied, 0);
    EXPECT_EQ(metaJson(a, "sync_later").size(), 2u);

    // Past 20,000 kept, the oldest go, and the run says how many.
    Json full = Json::array();
    for (int i = 1; i <= SyncEngine::keptLater; ++i) full.push_back(SyncOp{kD, i, 1, "future.op", Json::object()}.toJson());
    a.setMeta("sync_later", JsonRead::encode(full));
    b.journal(3, "table.put");
    b.journal(1);
    b.sync();
    const SyncRunResult r = a.sync();
    EXPECT_EQ(r.applied, 1);
    EXPECT_EQ(r.laterDropped, 3);
    const Json kept = metaJson(a, "sync_later");
    ASSERT_EQ(kept.size(), size_t(SyncEngine::keptLater));
    EXPECT_EQ(kept.back()["d"], kB.toStdString());
    EXPECT_EQ(kept.back()["s"], 6);
}

TEST_F(SyncRun, RefusedOperationsAllStayPendingAndApplyOnceLater) {
    a.script.refuse = [](const SyncOp&) { return true; };
    b.journal(600);
    b.sync();
    EXPECT_EQ(a.sync().applied, 0);
    EXPECT_EQ(metaJson(a, "sync_pending").size(), 600u);
    EXPECT_EQ(metaJson(a, "sync_cursors"), (Json{{kB.toStdString(), 600}}));

    // An operation that needs a later one goes through in the second pass.
    auto seenSecond = std::make_shared<bool>(false);
    a.script.refuse = [seenSecond](const SyncOp& op) {
        if (op.s == 2) *seenSecond = true;
        return op.s == 1 && !*seenSecond;
    };
    EXPECT_EQ(a.sync().applied, 600);
    EXPECT_EQ(a.meta("sync_pending"), "[]");
    QStringList expected = seqKeys(kB, 2, 600);
    expected << kB + ":1";
    EXPECT_EQ(a.applied(), expected);
    EXPECT_EQ(a.sync().applied, 0);
}

TEST_F(SyncRun, AFailingApplierRollsThePullBack) {
    b.journal(5);
    b.sync();
    a.script.throws = true;
    EXPECT_EQ(a.syncFailure(), "applier failed");
    EXPECT_EQ(a.meta("sync_cursors"), "");
    a.script.throws = false;
    EXPECT_EQ(a.sync().applied, 5);
}

TEST_F(SyncRun, AFailedShopHandOverIsRetriedByTheNextRun) {
    b.journal(1, "shop.put");
    b.sync();
    a.settings.fails = true;
    EXPECT_EQ(a.syncFailure(), "settings not saved");
    EXPECT_EQ(a.applied(), QStringList{kB + ":1"});  // the pull itself committed
    EXPECT_EQ(metaJson(a, "sync_shop_pending"), (Json{{"n", 0}}));

    a.settings.fails = false;
    const SyncRunResult r = a.sync();
    EXPECT_TRUE(r.shopChanged);
    EXPECT_EQ(r.applied, 0);
    ASSERT_EQ(a.settings.written.size(), 1);
    EXPECT_EQ(a.settings.written[0], (Json{{"n", 0}}));
    EXPECT_EQ(a.meta("sync_shop_pending"), "");
    EXPECT_FALSE(a.sync().shopChanged);
}

TEST_F(SyncRun, TheReplaySetIsReadAgainOnceInFull) {
    b.journal(2, "sup.put");
    b.journal(2);
    b.sync();
    EXPECT_EQ(a.sync().applied, 4);
    EXPECT_EQ(metaJson(a, "sync_replayed").size(), SyncOp::replaySet.size());
    a.setMeta("sync_replayed", "[]");
    EXPECT_EQ(a.sync().applied, 2);
    EXPECT_EQ(a.applied(), (QStringList{kB + ":1", kB + ":2", kB + ":3", kB + ":4", kB + ":1", kB + ":2"}));
    EXPECT_EQ(a.sync().applied, 0);
}

TEST_F(SyncRun, CallersShareTheRunInFlight) {
    standIn.server().clearRequests();
    QFuture<SyncRunResult> first = a.engine->syncNow();
    QFuture<SyncRunResult> second = a.engine->syncNow();
    awaitFuture(first);
    awaitFuture(second);
    // One run: the prefix listing and, with no log there, the whole folder.
    EXPECT_EQ(standIn.server().requests("/api/v1/device/cloud/files").size(), 2);
    EXPECT_FALSE(a.meta("sync_last_ok").isEmpty());
}

// Time-outs, dropped connections and replies lost after the upload was stored, on both
// sides: every operation arrives exactly once.
TEST_F(SyncRun, FaultsNeverLoseOrRepeatAnOperation) {
    standin::StandIn& s = standIn.server();
    const QString files = "/api/v1/device/cloud/files";
    // Qt's HTTP layer sends a request again (twice at most) when the connection closes
    // before any reply: a dropped connection fails a call only when it stays dropped.
    const auto fault = [&](const QString& path, standin::Fault f, const QByteArray& method) {
        f.method = method;
        f.times = f.kind == standin::Fault::Kind::silence ? 1 : 3;
        s.inject(path, f);
    };
    b.journal(450);
    fault(files, standin::Fault::lostReply(), "PUT");  // the first log is stored, its reply lost
    EXPECT_EQ(b.syncFailure(), CloudService::noInternetMessage());
    s.clearFaults();
    EXPECT_EQ(b.journalCount(), 450);
    EXPECT_EQ(b.sync().pushed, 450);  // the same log again, under the same name
    EXPECT_EQ(fileNames().size(), 2);

    fault(files + "/*", standin::Fault::silence(), "GET");  // a download times out
    EXPECT_EQ(a.syncFailure(), CloudService::noInternetMessage());
    s.clearFaults();
    EXPECT_TRUE(a.applied().isEmpty());
    EXPECT_EQ(a.sync().applied, 450);

    b.journal(30);
    fault(files + "/*", standin::Fault::lostReply(), "PUT");  // the rewrite is stored, its reply lost
    fault(files, standin::Fault::drop(), "PUT");  // and the upload by name is cut off
    EXPECT_EQ(b.syncFailure(), CloudService::noInternetMessage());
    s.clearFaults();
    b.journal(5);
    EXPECT_EQ(b.sync().pushed, 35);
    fault(files, standin::Fault::drop(), "GET");  // the listing is cut off
    EXPECT_EQ(a.syncFailure(), CloudService::noInternetMessage());
    s.clearFaults();
    EXPECT_EQ(a.sync().applied, 35);

    b.journal(400);
    fault(files + "/*", standin::Fault::drop(), "PUT");  // the rewrite fails: the upload by name serves
    EXPECT_EQ(b.sync().pushed, 400);
    s.clearFaults();
    EXPECT_EQ(fileNames().size(), 3);
    EXPECT_EQ(a.sync().applied, 400);
    EXPECT_EQ(b.journalCount(), 85);
    EXPECT_EQ(a.applied(), seqKeys(kB, 1, 885));

    CloudDevice c{standIn, kC, 3};
    c.signIn();
    c.startSync();
    EXPECT_EQ(c.sync().applied, 885);
    EXPECT_EQ(c.applied(), seqKeys(kB, 1, 885));
}

TEST(SyncLogNames, ParseAndDecode) {
    EXPECT_EQ(SyncEngine::logName("3fa9c1d20b7e", 401), "log-3fa9c1d20b7e-000000401.json.gz");
    const std::optional<SyncLogName> n = SyncEngine::parseLogName("log-3fa9c1d20b7e-000000401.json.gz");
    ASSERT_TRUE(n);
    EXPECT_EQ(n->device, "3fa9c1d20b7e");
    EXPECT_EQ(n->start, 401);
    EXPECT_FALSE(SyncEngine::parseLogName("log-3fa9c1d20b7e-000000401.json.gz\n"));
    // Plain JSON is taken as it is; anything but an object is refused.
    EXPECT_EQ(SyncEngine::decode(R"({"a":1})"), (Json{{"a", 1}}));
    EXPECT_THROW(SyncEngine::decode("[1]"), SyncFileError);
    EXPECT_EQ(SyncEngine::decode(SyncEngine::gzipJson(Json{{"a", 5.0}})), (Json{{"a", 5.0}}));
    EXPECT_THROW(SyncEngine::decode(QByteArray(100, '{'), 50), SyncFileError);
}

}  // namespace
