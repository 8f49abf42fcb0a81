// The sending service against the stand-in, with scripted replies and faults per message.
#include "whatsapp/wa_service.h"

#include "data/db/executor.h"
#include "data/models/sale.h"
#include "standin/routes_whatsapp.h"
#include "support/qt_print.h"
#include "support/service_support.h"
#include "support/temp_shop.h"
#include "utils/json_read.h"
#include "whatsapp/wa_outbox.h"

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

const QString kSendPath = QString::fromLatin1(WaService::sendPath);

struct Outbox {
    TempShop shop;
    StandInFixture standIn;
    ServiceDevice dev;
    // Replies come at once; a scripted delay of a minute stands for a reply that never
    // comes in time.
    WaService service{shop.db(), dev.storage, dev.device, standIn.client(), {20s, 3s}};

    Outbox() { dev.setShop(); }

    // Queues a message of the kind with the key; gives its id.
    qint64 queue(const QString& key, WaKind kind = WaKind::bill, int tries = 0) {
        WaMessage m;
        m.key = key;
        m.kind = kind;
        m.toPhone = "9847012345";
        m.name = "Ravi";
        m.tries = tries;
        WaDaySummary day;
        day.day = QDate(2025, 1, 15);
        day.sales = 1500;
        day.bills = 4;
        m.payload = kind == WaKind::sum ? WaPayload::sum(day, false) : WaPayload::due(250, false);
        if (kind == WaKind::bill)
            m.payload = WaPayload::bill(1234.5, 0, "INV-0042", 3, PaymentMethod::upi,
                                        QDateTime(QDate(2025, 1, 15), QTime(10, 30)), false);
        return shop.sync([m](Executor& ex) {
            EXPECT_TRUE(WaOutbox::add(ex, m));
            return WaOutbox::recent(ex).first().id.value();
        });
    }
    QStringList queueMany(int n) {
        QStringList keys;
        for (int i = 1; i <= n; ++i) {
            keys << QStringLiteral("m%1").arg(i);
            queue(keys.last());
        }
        return keys;
    }
    void script(const QString& key, const Json& steps) { standin::whatsapp::script(standIn.server(), key, steps); }
    WaFlushResult flush(bool quiet = false) { return awaitFuture(service.flush(quiet)); }

    // Every row, oldest first.
    QList<WaMessage> rows() {
        return shop.sync([](Executor& ex) {
            QList<WaMessage> out;
            for (const Row& r : ex.query("SELECT * FROM wa_outbox ORDER BY id")) out.append(WaMessage::fromRow(r));
            return out;
        });
    }
    WaMessage row(const QString& key) {
        for (const WaMessage& m : rows())
            if (m.key == key) return m;
        ADD_FAILURE() << "no message " << key.toStdString();
        return {};
    }
    // The keys posted to the service, in order.
    QStringList posted() {
        QStringList keys;
        for (const standin::Request& r : standIn.server().requests(kSendPath))
            keys << JsonRead::text(JsonRead::field(r.json(), "key"));
        return keys;
    }
    // The keys the service really sent, in order.
    QStringList delivered() {
        QStringList keys;
        for (const Json& m : standin::whatsapp::sent(standIn.server(), kStandInShop)) keys << JsonRead::text(m["key"]);
        return keys;
    }
};

WaFlushResult flushResult(int failed, bool offline, int sent) { return WaFlushResult{failed, offline, sent}; }

}  // namespace

void PrintTo(const WaFlushResult& r, std::ostream* os) {
    *os << "{failed " << r.failed << ", offline " << r.offline << ", sent " << r.sent << "}";
}

namespace {

void expectUntouched(const WaMessage& m) {
    EXPECT_EQ(m.status, WaStatus::waiting) << m.key.toStdString();
    EXPECT_EQ(m.tries, 0) << m.key.toStdString();
    EXPECT_EQ(m.error, std::nullopt) << m.key.toStdString();
    EXPECT_EQ(m.sentAt, std::nullopt) << m.key.toStdString();
}

TEST(WaService, AcceptedRepliesMarkSentAndKeepTheUsage) {
    Outbox o;
    o.queue("bill-INV-0042-1736933400000");
    o.queue("paid-12-1736933400000", WaKind::paid);
    o.queue("due-9847012345-2025-01-15", WaKind::due);
    EXPECT_EQ(o.flush(), flushResult(0, false, 3));
    for (const WaMessage& m : o.rows()) {
        EXPECT_EQ(m.status, WaStatus::sent);
        EXPECT_TRUE(m.sentAt);
        EXPECT_EQ(m.error, std::nullopt);
    }
    EXPECT_EQ(o.delivered(), o.posted());
    const std::optional<WaUsage> usage = o.service.cachedUsage();
    ASSERT_TRUE(usage);
    EXPECT_EQ(usage->sent, 3);
    EXPECT_EQ(usage->limit, 300);
    EXPECT_EQ(usage->left(), 297);
    EXPECT_EQ(usage->month, QDate::currentDate().toString("yyyy-MM"));

    // The body as the service got it, read from its log: who asks, the payload's
    // members, then the message; and no header beyond the transport's own.
    QString line;
    for (const QString& l : o.standIn.server().log())
        if (l.contains(kSendPath + " -> 200")) line = l;
    ASSERT_FALSE(line.isEmpty());
    const Json body = JsonRead::decode(line.mid(line.indexOf('{')));
    EXPECT_EQ(body.dump(), Json({{"tenantId", "shop-1"},
                                 {"deviceId", o.dev.deviceId().toStdString()},
                                 {"amount", 250.0},
                                 {"balance", 250.0},
                                 {"lang", "en"},
                                 {"kind", "due"},
                                 {"to", "9847012345"},
                                 {"key", "due-9847012345-2025-01-15"},
                                 {"name", "Ravi"}})
                               .dump());
    const standin::Request first = o.standIn.server().requests(kSendPath).first();
    const Json firstBody = first.json();
    std::vector<std::string> keys;
    for (const auto& [k, v] : firstBody.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"tenantId", "deviceId", "amount", "balance", "billNo", "items", "method",
                                              "at", "lang", "kind", "to", "key", "name"}));
    for (const auto& [name, value] : first.headers)
        EXPECT_TRUE(QList<QByteArray>({"host", "content-type", "content-length", "connection", "accept-encoding",
                                       "accept-language", "user-agent"})
                        .contains(name.toLower()))
            << name.toStdString();

    // Nothing waits: a second flush posts nothing.
    o.standIn.server().clearRequests();
    EXPECT_EQ(o.flush(), flushResult(0, false, 0));
    EXPECT_TRUE(o.posted().isEmpty());
}

TEST(WaService, RefusalsFailTheirMessageAndTheFlushGoesOn) {
    Outbox o;
    const QStringList k = o.queueMany(5);
    o.script(k[0], Json{{"isValid", false}, {"errorMessages", Json::array({"Number not on WhatsApp.", "Check it."})}});
    o.script(k[1], Json{{"status", 404}, {"noData", true}});
    o.script(k[2], Json{{"status", 403}, {"body", "<html>Forbidden</html>"}});
    // Accepted, with a usage whose counts are not numbers: no usage, the message is sent.
    o.script(k[4], Json{{"deliver", true}, {"result", {{"month", "2025-01"}, {"sent", "many"}}}});
    o.dev.storage.saveString("wa_usage", R"({"month":"2024-12","sent":7,"limit":300})");
    EXPECT_EQ(o.flush(), flushResult(3, false, 2));

    const QList<WaMessage> rows = o.rows();
    EXPECT_EQ(rows[0].status, WaStatus::failed);
    EXPECT_EQ(rows[0].error, "Number not on WhatsApp. Check it.");
    EXPECT_EQ(rows[1].error, "Not sent (404)");
    EXPECT_EQ(rows[2].error, "Not sent (403)");
    for (int i : {0, 1, 2}) EXPECT_EQ(rows[i].tries, 1);
    EXPECT_EQ(rows[3].status, WaStatus::sent);
    EXPECT_EQ(rows[4].status, WaStatus::sent);
    // The last accepted reply's usage did not read: the one before it is kept.
    EXPECT_EQ(o.service.cachedUsage()->sent, 1);
    EXPECT_EQ(o.delivered(), (QStringList{k[3], k[4]}));

    // The owner's retry sends them.
    EXPECT_EQ(o.shop.sync([](Executor& ex) { return WaOutbox::retryFailed(ex); }), 3);
    EXPECT_EQ(o.flush(), flushResult(0, false, 3));
    EXPECT_EQ(o.delivered(), (QStringList{k[3], k[4], k[0], k[1], k[2]}));
}

TEST(WaService, AServerErrorIsTriedAgainLaterAndStopsTheFlush) {
    Outbox o;
    const QStringList k = o.queueMany(3);
    o.script(k[1], Json{{"status", 503}, {"isValid", false}});
    EXPECT_EQ(o.flush(), flushResult(0, false, 1));
    EXPECT_EQ(o.posted(), (QStringList{k[0], k[1]}));
    const WaMessage second = o.row(k[1]);
    EXPECT_EQ(second.status, WaStatus::waiting);
    EXPECT_EQ(second.tries, 1);
    EXPECT_EQ(second.error, "Not sent (503)");
    expectUntouched(o.row(k[2]));

    EXPECT_EQ(o.flush(), flushResult(0, false, 2));
    EXPECT_EQ(o.row(k[1]).error, std::nullopt);
    EXPECT_EQ(o.row(k[1]).tries, 1);
    EXPECT_EQ(o.delivered(), k);
}

// Twenty attempts without a reply that counts fail the message, so that the ones behind
// it go at last.
TEST(WaService, TheTwentiethServerErrorFailsTheMessage) {
    Outbox o;
    o.queue("stuck", WaKind::bill, WaService::maxTries - 2);
    o.queue("next");
    o.script("stuck", Json::array({Json{{"status", 500}, {"errorMessages", Json::array({"Upstream down."})}},
                                   Json{{"status", 502}, {"body", ""}}}));
    EXPECT_EQ(o.flush(), flushResult(0, false, 0));
    EXPECT_EQ(o.row("stuck").tries, WaService::maxTries - 1);
    EXPECT_EQ(o.row("stuck").status, WaStatus::waiting);
    EXPECT_EQ(o.row("stuck").error, "Upstream down.");
    EXPECT_EQ(o.flush(), flushResult(1, false, 0));
    EXPECT_EQ(o.row("stuck").tries, WaService::maxTries);
    EXPECT_EQ(o.row("stuck").status, WaStatus::failed);
    EXPECT_EQ(o.row("stuck").error, "Not sent (502)");
    expectUntouched(o.row("next"));
    EXPECT_EQ(o.flush(), flushResult(0, false, 1));
    EXPECT_EQ(o.delivered(), QStringList{"next"});
}

// A 2xx body that is not the envelope (a proxy's page, "isValid" as text) is no answer:
// the message waits for the next flush, within the limit of tries, as after a 5xx.
TEST(WaService, A2xxThatIsNotTheEnvelopeIsTriedAgainWithinTheLimit) {
    Outbox o;
    o.queue("bill");
    o.queue("last", WaKind::bill, WaService::maxTries - 1);
    for (standin::Fault f : {standin::Fault::nonJson(200), standin::Fault::badEnvelope(200)}) {
        f.times = 1;
        o.standIn.server().inject(kSendPath, f);
        EXPECT_EQ(o.flush(), flushResult(0, false, 0));
        EXPECT_EQ(o.row("bill").status, WaStatus::waiting);
        EXPECT_EQ(o.row("bill").error, "Not sent (200)");
        EXPECT_EQ(o.row("last").tries, WaService::maxTries - 1);
        EXPECT_EQ(o.row("last").status, WaStatus::waiting);
    }
    EXPECT_EQ(o.row("bill").tries, 2);
    EXPECT_EQ(o.flush(), flushResult(0, false, 2));
    EXPECT_EQ(o.delivered(), (QStringList{"bill", "last"}));

    o.queue("stuck", WaKind::bill, WaService::maxTries - 1);
    o.standIn.server().inject(kSendPath, standin::Fault::status(204));
    EXPECT_EQ(o.flush(), flushResult(1, false, 0));
    EXPECT_EQ(o.row("stuck").status, WaStatus::failed);
    EXPECT_EQ(o.row("stuck").tries, WaService::maxTries);
}

// The month's limit: the service answers 429, and that message and every waiting one
// fail, those passed over in quiet hours included.
TEST(WaService, TooManyFailsEveryWaitingMessage) {
    Outbox o;
    o.queue("bill-1");
    o.queue("sum-2025-01-15", WaKind::sum);
    o.queue("due-1", WaKind::due);
    standin::whatsapp::setUsage(o.standIn.server(), kStandInShop, 300, 300, QDateTime::currentDateTime());
    EXPECT_EQ(o.flush(true), flushResult(3, false, 0));
    EXPECT_EQ(o.posted(), QStringList{"sum-2025-01-15"});
    for (const WaMessage& m : o.rows()) {
        EXPECT_EQ(m.status, WaStatus::failed);
        EXPECT_EQ(m.error, "This month's WhatsApp messages are used up.");
        EXPECT_EQ(m.tries, 1);
    }
    EXPECT_TRUE(o.delivered().isEmpty());
}

TEST(WaService, QuietHoursSendOnlyTheDayEndSummary) {
    Outbox o;
    o.queue("bill-1");
    o.queue("sum-2025-01-15", WaKind::sum);
    o.queue("due-1", WaKind::due);
    EXPECT_EQ(o.flush(true), flushResult(0, false, 1));
    EXPECT_EQ(o.posted(), QStringList{"sum-2025-01-15"});
    expectUntouched(o.row("bill-1"));
    expectUntouched(o.row("due-1"));
    EXPECT_EQ(o.flush(false), flushResult(0, false, 2));
}

TEST(WaService, WithoutAShopIdNothingIsPosted) {
    Outbox o;
    o.dev.storage.saveString("tenant_id", "");
    o.queue("bill-1");
    EXPECT_EQ(o.flush(), flushResult(0, false, 0));
    o.dev.storage.saveString("tenant_id", "bad id/..");  // not a valid id: not set up
    EXPECT_EQ(o.flush(), flushResult(0, false, 0));
    EXPECT_TRUE(o.standIn.server().requests().isEmpty());
    expectUntouched(o.row("bill-1"));
}

// No reply at all (a time-out, a cut connection, before or after the service sent the
// message): the flush stops offline, that message and those after it stay exactly as
// they were, and the next flush sends each message once. Qt's HTTP layer posts a request
// once more on a new connection when one closes before any reply; the message key keeps
// the service from sending it twice.
TEST(WaService, NoReplyChangesNothingAndNoMessageGoesTwice) {
    const Json cutAfterSending{{"deliver", true}, {"drop", true}};
    const Json cut{{"drop", true}};
    struct Case {
        const char* name;
        Json steps;
        int posts;  // requests of the third message in the first flush
    };
    const Case cases[] = {
        {"reply after the time-out", Json::array({{{"deliver", true}, {"delayMs", 60000}}}), 1},
        {"connection cut after sending, and again", Json::array({cutAfterSending, cut}), 2},
        {"connection cut before sending, and again", Json::array({cut, cut}), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outbox o;
        const QStringList k = o.queueMany(5);
        o.script(k[2], c.steps);
        EXPECT_EQ(o.flush(), flushResult(0, true, 2));
        EXPECT_EQ(o.posted(), k.mid(0, 2) + QStringList(c.posts, k[2]));
        for (const QString& key : k.mid(2)) expectUntouched(o.row(key));

        EXPECT_EQ(o.flush(), flushResult(0, false, 3));
        EXPECT_EQ(o.delivered(), k);
        EXPECT_EQ(o.service.cachedUsage()->sent, 5);
    }

    // Cut once after the service sent it: the repeated post gets through, and the
    // service, knowing the key, does not send it again.
    Outbox o;
    const QStringList k = o.queueMany(3);
    o.script(k[1], cutAfterSending);
    EXPECT_EQ(o.flush(), flushResult(0, false, 3));
    EXPECT_EQ(o.posted(), (QStringList{k[0], k[1], k[1], k[2]}));
    EXPECT_EQ(o.delivered(), k);

    // The service not there at all.
    TempShop shop;
    ServiceDevice dev;
    dev.setShop();
    WaService service(shop.db(), dev.storage, dev.device,
                      ServiceClient(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedLoopbackPort()))));
    shop.sync([](Executor& ex) {
        WaMessage m;
        m.key = "bill-1";
        m.toPhone = "9847012345";
        WaOutbox::add(ex, m);
    });
    EXPECT_EQ(awaitFuture(service.flush(false)), flushResult(0, true, 0));
    expectUntouched(shop.sync([](Executor& ex) { return WaOutbox::waiting(ex).first(); }));
}

// Flushes asked for while one runs wait for it and then run once, so a message queued
// meanwhile goes and none goes twice.
TEST(WaService, FlushesNeverOverlap) {
    Outbox o;
    const QStringList k = o.queueMany(3);
    QFuture<WaFlushResult> first = o.service.flush(false);
    o.queue("late");
    QFuture<WaFlushResult> second = o.service.flush(false);
    QFuture<WaFlushResult> third = o.service.flush(false);
    EXPECT_EQ(awaitFuture(first), flushResult(0, false, 3));
    EXPECT_EQ(awaitFuture(second), flushResult(0, false, 1));
    EXPECT_EQ(awaitFuture(third), flushResult(0, false, 1));
    EXPECT_EQ(o.posted(), k + QStringList{"late"});
}

TEST(WaService, UsageIsAskedForAndKept) {
    Outbox o;
    EXPECT_EQ(o.service.cachedUsage(), std::nullopt);
    standin::whatsapp::setUsage(o.standIn.server(), kStandInShop, 42, 500, QDateTime::currentDateTime());
    const std::optional<WaUsage> usage = awaitFuture(o.service.usage());
    ASSERT_TRUE(usage);
    EXPECT_EQ(usage->sent, 42);
    EXPECT_EQ(usage->limit, 500);
    EXPECT_EQ(o.dev.storage.getString("wa_usage"),
              R"({"month":")" + QDate::currentDate().toString("yyyy-MM") + R"(","sent":42,"limit":500})");
    EXPECT_EQ(o.standIn.onlyBody(QString::fromLatin1(WaService::usagePath)), Json({{"tenantId", "shop-1"}, {"deviceId", o.dev.deviceId().toStdString()}}));

    // Replies that do not count, and no reply at all, leave the kept usage.
    o.standIn.server().inject(QString::fromLatin1(WaService::usagePath),
                              standin::Fault::status(200, R"({"isValid":true,"data":{"result":{"sent":"x"}}})"));
    EXPECT_EQ(awaitFuture(o.service.usage()), usage);
    o.standIn.server().clearFaults();
    o.standIn.server().inject(QString::fromLatin1(WaService::usagePath), standin::Fault::badEnvelope());
    EXPECT_EQ(awaitFuture(o.service.usage()), usage);
    o.standIn.server().clearFaults();
    o.standIn.server().inject(QString::fromLatin1(WaService::usagePath), standin::Fault::nonJson(503));
    EXPECT_EQ(awaitFuture(o.service.usage()), usage);

    // Asked even without a shop id (the service refuses it).
    o.dev.storage.saveString("tenant_id", "");
    o.standIn.server().clearFaults();
    EXPECT_EQ(awaitFuture(o.service.usage()), usage);

    o.dev.storage.saveString("wa_usage", "not json");
    EXPECT_EQ(o.service.cachedUsage(), std::nullopt);
}

TEST(WaUsage, ReadsTolerantlyAndCountsWhatIsLeft) {
    const auto u = WaUsage::fromJson(Json{{"sent", 12}});
    ASSERT_TRUE(u);
    EXPECT_EQ(*u, (WaUsage{"", 12, 300}));
    EXPECT_EQ(u->left(), 288);
    EXPECT_EQ((WaUsage{"2025-01", 350, 300}.left()), 0);
    EXPECT_EQ((WaUsage{"2025-01", -5, 300}.left()), 300);
    EXPECT_EQ((WaUsage{"2025-01", 0, -1}.left()), 0);
    EXPECT_EQ(WaUsage::fromJson(Json{{"month", 202501}, {"sent", 3.9}, {"limit", nullptr}}), (WaUsage{"202501", 3, 300}));
    EXPECT_EQ(WaUsage::fromJson(Json::array()), std::nullopt);
    EXPECT_EQ(WaUsage::fromJson(Json("x")), std::nullopt);
    EXPECT_THROW(WaUsage::fromJson(Json{{"limit", "300"}}), JsonTypeError);
    EXPECT_EQ((WaUsage{"2025-01", 3, 300}).toJson().dump(), R"({"month":"2025-01","sent":3,"limit":300})");
}

}  // namespace
