#include "net/service_client.h"
#include "net/service_envelope.h"
#include "support/await.h"
#include "support/service_support.h"
#include "utils/input_limits.h"

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// Sets no method; the first test expects such a request to go out as POST. Time-outs given in
// braces are connect, reply and, if present, send, in that order: {20s, 300ms} allows 20 seconds
// to connect but only 300 ms for the reply.
ServiceRequest postOf(const QString& path, const QByteArray& body, ServiceTimeouts t = ServiceTimeouts::both(20s)) {
    ServiceRequest r;
    r.path = path;
    r.body = body;
    r.contentType = "application/json";
    r.timeouts = t;
    return r;
}

// The reason a call failed without a reply; fails the test when it got one.
std::optional<ServiceUnreachable::Reason> unreachableReason(QFuture<ServiceReply> call) {
    // Only ServiceUnreachable is caught. Another exception leaves the helper and fails the test
    // that called it, so it cannot pass for a missing reason.
    try {
        const ServiceReply r = awaitFuture(call);
        // ADD_FAILURE does not end the function, so it goes on to return nullopt, which equals no
        // expected reason either.
        ADD_FAILURE() << "got a reply with status " << r.status;
    } catch (const ServiceUnreachable& e) {
        return e.reason();
    }
    return std::nullopt;
}

TEST(ServiceClient, SendsTheMethodPathHeadersAndBodyAsGiven) {
    StandInFixture standIn;
    // A base with a path and a trailing slash keeps its path.
    QUrl base = standIn.url();
    // The rupee sign takes three bytes in UTF-8, so the byte comparison further down shows that
    // the body is neither re-encoded nor reformatted on its way.
    ServiceRequest r = postOf("/api/v1/public/contact", R"({"message":"₹ help","a":1})");
    r.headers.append(qMakePair(QByteArray("Accept"), QByteArray("application/json")));
    const ServiceReply reply = awaitFuture(ServiceClient(base).send(r));
    EXPECT_EQ(reply.status, 200);

    const QList<standin::Request> got = standIn.server().requests();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].path, "/api/v1/public/contact");
    EXPECT_EQ(got[0].body, QByteArray(R"({"message":"₹ help","a":1})"));
    EXPECT_EQ(got[0].header("content-type"), "application/json");
    EXPECT_EQ(got[0].header("accept"), "application/json");
    // The request named none of these headers, so the client must not add them on its own.
    for (const char* none : {"Authorization", "Cookie", "X-Api-Key"}) EXPECT_TRUE(got[0].header(none).isEmpty()) << none;

    // Base and path both bring a slash at the joint, and only one may remain: "/zarvel/" and
    // "/api/v1/device/heartbeat" must not give "/zarvel//api".
    base.setPath("/zarvel/");
    awaitFuture(ServiceClient(base).send(postOf("/api/v1/device/heartbeat", "{}")));
    EXPECT_EQ(standIn.server().requests().last().path, "/zarvel/api/v1/device/heartbeat");
}

TEST(ServiceClient, EveryHttpStatusIsAReplyWithItsBody) {
    StandInFixture standIn;
    for (int status : {400, 404, 500, 502}) {
        standIn.server().inject("", standin::Fault::status(status, "body " + QByteArray::number(status)));
        const ServiceReply r = awaitFuture(standIn.client().send(postOf("/x", "{}")));
        EXPECT_EQ(r.status, status);
        EXPECT_EQ(r.body, "body " + QByteArray::number(status));
        EXPECT_FALSE(r.tooLarge);
        standIn.server().clearFaults();
    }
}

TEST(ServiceClient, NoReplyIsATransportFailureApartFromReplies) {
    StandInFixture standIn;
    // Nothing listens: refused at once.
    const ServiceClient closed(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedLoopbackPort())));
    EXPECT_EQ(unreachableReason(closed.send(postOf("/x", "{}"))), ServiceUnreachable::Reason::network);

    // Connected, then silence: the reply time-out ends it, however long connecting may take.
    standIn.server().inject("/silent", standin::Fault::silence());
    EXPECT_EQ(unreachableReason(standIn.client().send(postOf("/silent", "{}", {20s, 300ms}))),
              ServiceUnreachable::Reason::timedOut);

    // The connect time-out does not cover waiting for the reply.
    standIn.server().inject("/slow", standin::Fault::delay(2500));
    // The reply comes after 2500 ms, well past the 1000 ms connect limit. A connect timer left
    // running would end this call at one second.
    const ServiceReply slow = awaitFuture(standIn.client().send(postOf("/slow", "{}", {1000ms, 20s})));
    EXPECT_EQ(slow.status, 404);
}

// The link stalls after 64 KiB of an 8 MiB upload. Without a send time-out the silence
// ends it at the reply time-out; with one, the send time-out ends it however long the
// others are. Once the body is out, the send time-out no longer runs.
TEST(ServiceClient, UploadsEndAtTheirSendTimeOut) {
    StandInFixture standIn;
    // 128 times the 64 KiB the server reads before it stalls, so most of the body stays unsent and
    // the call is still in its sending phase when the time-out is due.
    const QByteArray big(8 * 1024 * 1024, 'u');
    struct Case {
        const char* name;
        ServiceTimeouts timeouts;
    };
    // The first case leaves 300 ms to the reply limit. The second sets connect and reply to 60
    // seconds, so only its third value, the send limit, can end the call after 300 ms.
    const Case stalled[] = {
        {"no send time-out", {60s, 300ms}},
        {"send time-out", {60s, 60s, 300ms}},
    };
    for (const Case& c : stalled) {
        SCOPED_TRACE(c.name);
        standIn.server().inject("/upload", standin::Fault::stallBody(64 * 1024));
        // A call to another path while the fault waits is answered as ever.
        EXPECT_EQ(awaitFuture(standIn.client().send(postOf("/other", QByteArray(100 * 1024, 'o')))).status, 404);
        EXPECT_EQ(unreachableReason(standIn.client().send(postOf("/upload", big, c.timeouts))),
                  ServiceUnreachable::Reason::timedOut);
        standIn.server().clearFaults();
    }
    // The client gives up without waiting for the server, so the server's log may lag behind and
    // has to be polled. Two entries are due, one for each stalled case, and 65536 is the 64 * 1024
    // injected above.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return standIn.server().log().filter("POST /upload (fault: body stalls after 65536 bytes)").size() == 2; }, kHungWaitMs));
    // An upload cut off in the middle of its body must not be recorded as a request.
    EXPECT_EQ(standIn.server().requests("/upload").size(), 0);
    const QList<standin::Request> others = standIn.server().requests("/other");
    ASSERT_EQ(others.size(), 2);
    // These bodies are larger than the 64 KiB stall point, so their full length shows that the
    // stall held back only its own path.
    for (const standin::Request& r : others) EXPECT_EQ(r.body, QByteArray(100 * 1024, 'o'));

    standIn.server().inject("/upload", standin::Fault::delay(2500));
    // The 32 KiB body is soon out, but the reply takes 2500 ms. If the send limit of 1000 ms kept
    // running after that, the call would fail instead of returning 404.
    const ServiceRequest small = postOf("/upload", QByteArray(32 * 1024, 'u'), {20s, 20s, 1000ms});
    EXPECT_EQ(awaitFuture(standIn.client().send(small)).status, 404);
}

TEST(ServiceClient, RefusesInsecureAddressesWithoutSending) {
    StandInFixture standIn;
    const QString port = QString::number(standIn.server().port());
    for (const QString& base :
         {QStringLiteral("http://example.com"), QStringLiteral("ftp://127.0.0.1:") + port,
          QStringLiteral("http://user:pw@127.0.0.1:") + port, QStringLiteral("http://127.0.0.1.example.com"),
          QStringLiteral("https://"), QString()}) {
        SCOPED_TRACE(base.toStdString());
        EXPECT_EQ(unreachableReason(ServiceClient(QUrl(base)).send(postOf("/x", "{}"))),
                  ServiceUnreachable::Reason::refusedAddress);
    }
    EXPECT_TRUE(standIn.server().requests().isEmpty());
    // Plain http passes for the loopback hosts below, while a public host needs https.
    EXPECT_TRUE(ServiceClient::allowedBase(QUrl("https://api.zarvel.app")));
    EXPECT_TRUE(ServiceClient::allowedBase(QUrl("http://localhost:8787")));
    EXPECT_TRUE(ServiceClient::allowedBase(QUrl("http://[::1]:8787")));
}

TEST(ServiceClient, OversizedReplyIsCutOffAndKeepsItsStatus) {
    StandInFixture standIn;
    standIn.server().inject("", standin::Fault::status(200, QByteArray(300 * 1024, 'x')));
    ServiceRequest r = postOf("/big", "{}");
    // The injected body of 300 KiB is well over this limit of 64 KiB.
    r.maxReplyBytes = 64 * 1024;
    const ServiceReply reply = awaitFuture(standIn.client().send(r));
    EXPECT_TRUE(reply.tooLarge);
    // The part already received is dropped rather than handed on cut short. The envelope is then
    // unreadable, and the failure message can name only the status.
    EXPECT_TRUE(reply.body.isEmpty());
    EXPECT_EQ(ServiceEnvelope::read(reply).failureMessage(), "Could not reach zarvel (200). Try again.");
}

TEST(ServiceEnvelope, ReadsTheEnvelopeStrictly) {
    struct Case {
        int status;
        const char* body;
        bool valid;
        const char* result;          // result() as JSON text
        const char* strict;          // strictResult() as JSON text, "none" for none
        const char* failure;
    };
    // Only the JSON boolean true makes an envelope valid; "true" and 1 do not. A missing data or
    // result reads as {} in both getters, but one of the wrong type gives {} from result() and
    // none from strictResult(). Error messages are joined by a space after null and blank entries
    // are dropped, so [7,null,"","Try later."] becomes "7 Try later."; with nothing left, or no
    // array, the text names the status.
    const Case cases[] = {
        {200, R"({"isValid":true,"data":{"result":{"a":1}}})", true, R"({"a":1})", R"({"a":1})", ""},
        {200, R"({"isValid":true})", true, "{}", "{}", ""},
        {200, R"({"isValid":true,"data":{}})", true, "{}", "{}", ""},
        {200, R"({"isValid":true,"data":[1]})", true, "{}", "none", ""},
        {200, R"({"isValid":true,"data":{"result":"x"}})", true, "{}", "none", ""},
        {200, R"({"isValid":"true","data":{"result":{"a":1}}})", false, R"({"a":1})", R"({"a":1})",
         "Could not reach zarvel (200). Try again."},
        {200, R"({"isValid":1})", false, "{}", "{}", "Could not reach zarvel (200). Try again."},
        {400, R"({"isValid":false,"errorMessages":["Shop blocked.","Call us."]})", false, "{}", "{}",
         "Shop blocked. Call us."},
        {400, R"({"isValid":false,"errorMessages":[]})", false, "{}", "{}", "Could not reach zarvel (400). Try again."},
        {400, R"({"isValid":false,"errorMessages":"Shop blocked."})", false, "{}", "{}",
         "Could not reach zarvel (400). Try again."},
        {422, R"({"errorMessages":[7,null,"","Try later."]})", false, "{}", "{}", "7 Try later."},
        {422, R"({"errorMessages":[null,"  "]})", false, "{}", "{}", "Could not reach zarvel (422). Try again."},
        {502, "<html>Bad gateway</html>", false, "{}", "{}", "Could not reach zarvel (502). Try again."},
        {200, "[true]", false, "{}", "{}", "Could not reach zarvel (200). Try again."},
        {200, "", false, "{}", "{}", "Could not reach zarvel (200). Try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const ServiceEnvelope e = ServiceEnvelope::read({c.status, c.body, false});
        EXPECT_EQ(e.isValid(), c.valid);
        EXPECT_EQ(e.result().dump(), c.result);
        const auto strict = e.strictResult();
        EXPECT_EQ(strict ? strict->dump() : "none", c.strict);
        // The failure text is compared for refused envelopes only; the empty strings in the valid
        // rows are not checked.
        if (!c.valid) {
            EXPECT_EQ(e.failureMessage().toStdString(), c.failure);
        }
    }
}

TEST(ServiceEnvelope, DeeplyNestedBodiesAreUnreadable) {
    // A valid envelope whose result nests `depth` arrays.
    const auto nested = [](int depth) {
        // For depth 2 the result is {"a":[[1]]}.
        return R"({"isValid":true,"data":{"result":{"a":)" + QByteArray(depth, '[') + "1" + QByteArray(depth, ']') +
               "}}}";
    };
    const int fits = InputLimits::maxJsonDepth - 3;  // the envelope's own three levels
    EXPECT_TRUE(ServiceEnvelope::read({200, nested(fits), false}).isValid());
    // One level past the limit pins the exact boundary. 100000 levels check that the reader stops
    // early instead of following the nesting all the way down.
    for (int depth : {fits + 1, 100000}) {
        const ServiceEnvelope e = ServiceEnvelope::read({200, nested(depth), false});
        EXPECT_FALSE(e.isValid()) << depth;
        EXPECT_EQ(e.failureMessage(), "Could not reach zarvel (200). Try again.") << depth;
    }
}

}  // namespace
