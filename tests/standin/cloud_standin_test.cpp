#include "net/service_envelope.h"
#include "standin/cloud_files.h"
#include "support/service_support.h"
#include "utils/json_read.h"

#include <QTcpSocket>
#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace {

struct CloudStandIn : ::testing::Test {
    ManualClock time;  // frozen: the stand-in must still give rising times
    StandInFixture standIn{time.clock()};
    // Issued from standIn, which in turn takes its clock from time, so the three members have to
    // stay in this order.
    QString token = standin::cloudIssueToken(standIn.server(), kStandInShop, "machine-1");

    // The machine changes only the device header, while the token stays the one of machine-1.
    // Passing "machine-2" therefore sends a token that belongs to another machine.
    ServiceReply call(const QByteArray& method, const QString& path, const QByteArray& body = {},
                      const QString& machine = "machine-1") {
        ServiceRequest r;
        r.method = method;
        r.path = "/api/v1/device/cloud" + path;
        r.body = body;
        r.contentType = "application/octet-stream";
        r.headers = {{"x-zarvel-tenant", kStandInShop.toUtf8()}, {"x-zarvel-device", machine.toUtf8()},
                     {"authorization", "Bearer " + token.toUtf8()}};
        return awaitFuture(standIn.client().send(r));
    }
    Json result(const ServiceReply& r) { return ServiceEnvelope::read(r).rawResult(); }
};

TEST_F(CloudStandIn, OneFilePerNameWithRisingTimesForItsTokenOnly) {
    const Json first = result(call("PUT", "/files?name=log-a.json.gz", "one"));
    const Json again = result(call("PUT", "/files?name=log-a.json.gz", "two"));
    EXPECT_EQ(first["id"], again["id"]);
    EXPECT_LT(first["modifiedAt"].get<std::string>(), again["modifiedAt"].get<std::string>());
    EXPECT_TRUE(QString::fromStdString(again["modifiedAt"]).endsWith('Z'));
    EXPECT_EQ(standin::cloudFiles(standIn.server(), kStandInShop).size(), 1u);
    // The second upload replaced the content under the id that the first one was given.
    EXPECT_EQ(call("GET", "/files/" + QString::fromStdString(first["id"])).body, "two");

    EXPECT_EQ(call("GET", "/files", {}, "machine-2").status, 401);  // another machine
    // %2F is an encoded slash, so the name arrives as a/b once decoded.
    EXPECT_EQ(call("PUT", "/files?name=a%2Fb", "x").status, 400);  // a name that is a path
    EXPECT_EQ(call("PUT", "/files?name=..", "x").status, 400);
    EXPECT_EQ(call("GET", "/files/..%2Findex.json").status, 404);  // an id that is a path
    EXPECT_EQ(call("DELETE", "/files/" + QString::fromStdString(first["id"])).status, 200);
    // An empty list shows two things: the file is gone, and the refused uploads above left nothing
    // behind.
    EXPECT_TRUE(result(call("GET", "/files")).empty());
}

TEST_F(CloudStandIn, KeepsTheShopsLastSummary) {
    EXPECT_TRUE(standin::cloudLastSummary(standIn.server(), kStandInShop).is_null());
    const Json first{{"generatedAt", "2025-03-01T04:00:00.000Z"}, {"appVersion", "1.0"}, {"summary", {{"today", "a"}}}};
    const Json second{{"generatedAt", "2025-03-01T05:00:00.000Z"}, {"appVersion", "1.0"}, {"summary", {{"today", "b"}}}};
    EXPECT_EQ(call("PUT", "/summary", QByteArray::fromStdString(first.dump())).status, 200);
    EXPECT_EQ(call("PUT", "/summary", QByteArray::fromStdString(second.dump())).status, 200);
    // A body without a summary object is refused and changes nothing.
    EXPECT_EQ(call("PUT", "/summary", R"({"summary":[1]})").status, 400);
    // The body equals the one already kept, so only the deviceId checked below can show whether
    // this refused call was stored.
    EXPECT_EQ(call("PUT", "/summary", QByteArray::fromStdString(second.dump()), "machine-2").status, 401);
    const Json kept = standin::cloudLastSummary(standIn.server(), kStandInShop);
    EXPECT_EQ(kept["body"], second);
    EXPECT_EQ(kept["deviceId"], "machine-1");
    // A shop id that climbs out of its folder finds nothing, even though the rest of it names a
    // shop with a summary.
    EXPECT_TRUE(standin::cloudLastSummary(standIn.server(), "../" + kStandInShop).is_null());
}

TEST_F(CloudStandIn, AnUploadCutShortStoresNothing) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, standIn.server().port());
    ASSERT_TRUE(socket.waitForConnected(kHungWaitMs));
    // The header promises 1000 bytes and only 400 follow, so the server is still waiting for 600
    // when the connection breaks.
    socket.write("PUT /api/v1/device/cloud/files?name=log-x.json.gz HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                 "x-zarvel-tenant: " + kStandInShop.toUtf8() + "\r\nx-zarvel-device: machine-1\r\n"
                 "authorization: Bearer " + token.toUtf8() + "\r\nContent-Length: 1000\r\n\r\n" + QByteArray(400, 'x'));
    // Lets data go out before abort(), which drops whatever is still in the socket's buffer.
    ASSERT_TRUE(socket.waitForBytesWritten(kHungWaitMs));
    socket.abort();
    // A whole call after it is answered, and only the cut upload is missing.
    EXPECT_EQ(call("PUT", "/files?name=log-y.json.gz", "y").status, 200);
    const Json files = standin::cloudFiles(standIn.server(), kStandInShop);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]["name"], "log-y.json.gz");
}

}  // namespace
