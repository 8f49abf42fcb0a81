#include "net/service_envelope.h"
#include "standin/routes_whatsapp.h"
#include "support/service_support.h"
#include "utils/json_read.h"

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace {

struct WhatsAppStandIn {
    ManualClock time;
    StandInFixture standIn{time.clock()};

    // Gives status and body together, as a refusal is told by both.
    std::pair<int, Json> post(const char* path, const Json& body) {
        const ServiceReply r = awaitFuture(standIn.client().send(ServiceCalls::jsonPost(path, body, {})));
        return {r.status, JsonRead::decodeUtf8(r.body)};
    }
    std::pair<int, Json> send(const std::string& key, const Json& changes = Json::object()) {
        Json body{{"tenantId", "shop-1"}, {"deviceId", "d1"}, {"amount", 250.0}, {"kind", "due"},
                  {"to", "9847012345"},   {"key", key},       {"name", "Ravi"}};
        // Overwrites a default field or adds a new one, so a case names only what differs: {"to":
        // "5847012345"} leaves the rest valid.
        for (const auto& [k, v] : changes.items()) body[k] = v;
        return post(standin::whatsapp::sendPath, body);
    }
    Json usage() { return post(standin::whatsapp::usagePath, {{"tenantId", "shop-1"}, {"deviceId", "d1"}}).second; }
};

TEST(StandInWhatsApp, SendsEachKeyOnceWithinTheMonthsLimit) {
    WhatsAppStandIn s;
    // Nothing sent yet and a limit of 2, for the month of the manual clock.
    standin::whatsapp::setUsage(s.standIn.server(), kStandInShop, 0, 2, s.time.now);
    EXPECT_EQ(s.send("a").second["data"]["result"], Json({{"month", "2025-01"}, {"sent", 1}, {"limit", 2}}));
    EXPECT_EQ(s.send("a").first, 200);  // known key: accepted, not sent again
    EXPECT_EQ(s.send("b").first, 200);
    // The limit counts messages and not calls: a, a again and b make three calls but two messages,
    // so c is the first one over it.
    const auto [status, body] = s.send("c");
    EXPECT_EQ(status, 429);
    EXPECT_EQ(body["errorMessages"], Json::array({"This month's WhatsApp messages are used up."}));
    const Json sent = standin::whatsapp::sent(s.standIn.server(), kStandInShop);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["key"], "a");
    EXPECT_EQ(sent[0]["sentAt"], "2025-01-15T10:00:00.000");
    EXPECT_EQ(s.usage()["data"]["result"]["sent"], 2);

    // A new month starts the count again and keeps the limit.
    s.time.now = QDateTime(QDate(2025, 2, 1), QTime(9, 0));
    EXPECT_EQ(s.usage()["data"]["result"], Json({{"month", "2025-02"}, {"sent", 0}, {"limit", 2}}));
    // The key c was refused in January. That did not make it a known key, so it is sent now as the
    // third message.
    EXPECT_EQ(s.send("c").first, 200);

    // Requests the service refuses.
    const std::pair<Json, const char*> bad[] = {
        {{{"kind", "sms"}}, "Unknown message kind."},
        {{{"to", "98470 12345"}}, "Enter a 10-digit mobile number."},
        {{{"to", "5847012345"}}, "Enter a 10-digit mobile number."},
        {{{"key", ""}}, "A message needs a key."},
        {{{"tenantId", "other"}}, "This Shop ID is not registered with zarvel."},
    };
    // The key d is new each time, so a refusal comes from the changed field and not from a
    // repeated key. The limit is no cause either, as February has had one message of two.
    for (const auto& [changes, message] : bad) {
        const auto [code, reply] = s.send("d", changes);
        EXPECT_EQ(code, 400) << changes.dump();
        EXPECT_EQ(reply["errorMessages"], Json::array({message})) << changes.dump();
    }
    // Still a, b and c: the list keeps January's messages after the month has changed, and none of
    // the refused ones was added.
    EXPECT_EQ(standin::whatsapp::sent(s.standIn.server(), kStandInShop).size(), 3u);
}

TEST(StandInWhatsApp, RepliesAreScriptedPerMessageOverHttp) {
    WhatsAppStandIn s;
    // Each step answers one send of the key k1, in order. The first refuses with a 503; the second
    // delivers the message but leaves the data out of the reply.
    const Json spec{{"key", "k1"},
                    {"steps", {{{"status", 503}, {"errorMessages", Json::array({"Busy."})}}, {{"deliver", true}, {"noData", true}}}}};
    EXPECT_EQ(s.post("/__standin/whatsapp/script", spec).first, 200);
    // Steps have to be a list, so a number is refused.
    EXPECT_EQ(s.post("/__standin/whatsapp/script", {{"steps", 1}}).first, 400);

    const auto [first, refused] = s.send("k1");
    EXPECT_EQ(first, 503);
    // A refusal can carry the usage too. It still shows 0 sent, and the limit is 300 because this
    // case never set one.
    EXPECT_EQ(refused, Json({{"isValid", false}, {"data", {{"result", {{"month", "2025-01"}, {"sent", 0}, {"limit", 300}}}}},
                             {"errorMessages", Json::array({"Busy."})}}));
    EXPECT_EQ(s.send("k1").second, Json({{"isValid", true}, {"errorMessages", Json::array()}}));
    // The message was delivered although its reply had no data, and the refused first try did not
    // count.
    EXPECT_EQ(standin::whatsapp::sent(s.standIn.server(), kStandInShop).size(), 1u);
    EXPECT_EQ(s.send("k1").second["data"]["result"]["sent"], 1);  // script used up: known key
}

}  // namespace
