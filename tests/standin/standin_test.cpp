#include "net/service_envelope.h"
#include "support/service_support.h"
#include "utils/json_read.h"

#include <QFile>
#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace {

struct PinStandIn {
    ManualClock time;
    StandInFixture standIn{time.clock()};

    // Gives only the decoded body; the HTTP status is dropped, so callers judge by the envelope.
    Json post(const QString& path, const Json& body) {
        const ServiceReply r = awaitFuture(standIn.client().send(ServiceCalls::jsonPost(path, body, {})));
        return JsonRead::decodeUtf8(r.body);
    }
    // Besides issuing a code, checks that it has six characters and that the server's log names it
    // together with the shop.
    QString requestCode() {
        const Json r = post("/api/v1/device/pin/code", {{"tenantId", "shop-1"}, {"deviceId", "d"}, {"appVersion", "1"}});
        EXPECT_EQ(r["data"]["result"]["sentTo"], kStandInMobile.toStdString());
        const QString code = standIn.lastResetCode();
        EXPECT_EQ(code.size(), 6);
        EXPECT_TRUE(standIn.server().log().join('\n').contains("reset code " + code + " for shop shop-1 sent to"));
        return code;
    }
    bool verify(const QString& code) {
        const Json r = post("/api/v1/device/pin/verify", {{"tenantId", "shop-1"}, {"code", code.toStdString()}});
        // Compared with the JSON value true, so a text "true" or the number 1 would not pass as
        // verified.
        return r["data"]["result"]["ok"] == true;
    }
};

TEST(StandInPinCodes, SixDigitsOneUseTenMinutes) {
    PinStandIn s;
    QString code = s.requestCode();
    EXPECT_TRUE(s.verify(code));
    EXPECT_FALSE(s.verify(code));  // spent

    code = s.requestCode();
    // Exactly 600 seconds later, which is the boundary itself: a code is good for less than ten
    // minutes, not up to and including them.
    s.time.now = s.time.now.addSecs(10 * 60);
    EXPECT_FALSE(s.verify(code));  // expired at 10 minutes

    code = s.requestCode();
    // Picks a guess that differs from the code even if the code happens to be 000000.
    const QString wrong = code == "000000" ? "111111" : "000000";
    // Four wrong tries leave the code usable, so the right one still works as the fifth try.
    // Together with the five tries further down this fixes the limit from both sides.
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(s.verify(wrong));
    EXPECT_TRUE(s.verify(code));

    code = s.requestCode();
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(s.verify(wrong));
    EXPECT_FALSE(s.verify(code));  // five wrong tries spent it

    const Json unknown = s.post("/api/v1/device/pin/code", {{"tenantId", "other"}});
    EXPECT_EQ(unknown["isValid"], false);
}

TEST(StandInControl, FaultsCanBeSetOverHttpAndCountDown) {
    StandInFixture standIn;
    const ServiceClient client = standIn.client();
    // With times at 2 the fault answers two calls and is then gone, so three calls give 503, 503
    // and 200.
    const Json spec{{"path", "/api/v1/public/contact"}, {"kind", "status"}, {"status", 503}, {"times", 2}};
    EXPECT_EQ(awaitFuture(client.send(ServiceCalls::jsonPost("/__standin/fault", spec, {}))).status, 200);
    const Json body{{"message", "Hello"}};
    std::vector<int> statuses;
    for (int i = 0; i < 3; ++i)
        statuses.push_back(awaitFuture(client.send(ServiceCalls::jsonPost("/api/v1/public/contact", body, {}))).status);
    EXPECT_EQ(statuses, (std::vector<int>{503, 503, 200}));
    // Control calls are not in the request log; the service's calls are, in the log file too.
    EXPECT_EQ(standIn.server().requests().size(), 3);
    QFile log(standIn.server().logFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(log.readAll()).count("POST /api/v1/public/contact"), 3);
    // Three calls were logged but one contact was stored: a call answered by a fault does not
    // reach the part that saves it.
    EXPECT_EQ(standIn.server().state().read("contact_requests.json").size(), 1u);

    // A fault of an unknown kind is refused when it is set.
    ServiceRequest bad = ServiceCalls::jsonPost("/__standin/fault", {{"kind", "explode"}}, {});
    EXPECT_EQ(awaitFuture(client.send(bad)).status, 400);
    ServiceRequest unknown = ServiceCalls::jsonPost("/api/v1/nowhere", Json::object(), {});
    EXPECT_EQ(awaitFuture(client.send(unknown)).status, 404);
}

}  // namespace
