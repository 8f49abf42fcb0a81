#include "net/service_envelope.h"
#include "standin/cloud_files.h"
#include "support/cloud_support.h"
#include "support/zone_scope.h"
#include "utils/json_read.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <sys/stat.h>

using Json = nlohmann::ordered_json;

namespace {

// Waits for a call that should fail and returns its exception. If the call succeeds the test is
// marked failed, and the status -1 given back matches none of the expected ones. ADD_FAILURE is
// used because the fatal macros need a void function.
template <class T>
CloudException cloudFailure(QFuture<T> future) {
    try {
        awaitFuture(future);
    } catch (const CloudException& e) {
        return e;
    }
    ADD_FAILURE() << "the call did not fail with CloudException";
    return CloudException(-1, {});
}

// Finds the sign-in code in the server's log, as requestCode() does not return it. The loop runs
// on after a match, so the newest code wins; with no match the result is empty.
QString lastCloudCode(StandInFixture& standIn) {
    static const QRegularExpression re(QStringLiteral("cloud code (\\d+) for shop"));
    QString code;
    for (const QString& line : standIn.server().log())
        if (const auto m = re.match(line); m.hasMatch()) code = m.captured(1);
    return code;
}

struct CloudClient : ::testing::Test {
    StandInFixture standIn;
    CloudDevice a{standIn, "a1a1a1a1a1a1", 1};
};

TEST_F(CloudClient, SignsInByCodeAndSendsTheShopMachineAndTokenWithEveryFileCall) {
    EXPECT_FALSE(awaitFuture(a.cloud->joined()));
    EXPECT_EQ(awaitFuture(a.cloud->requestCode()), kStandInMobile);
    const Json codeBody = standIn.onlyBody("/api/v1/device/cloud/code");
    EXPECT_EQ(codeBody, (Json{{"tenantId", "shop-1"}, {"deviceId", a.machineId().toStdString()}, {"appVersion", "1.0.0"}}));
    EXPECT_TRUE(standIn.server().requests("/api/v1/device/cloud/code").first().header("authorization").isEmpty());

    // The added spaces and newline must be trimmed: the body checked below holds the bare code.
    awaitFuture(a.cloud->verify("  " + lastCloudCode(standIn) + "\n"));
    EXPECT_EQ(standIn.onlyBody("/api/v1/device/cloud/verify")["code"], lastCloudCode(standIn).toStdString());
    EXPECT_TRUE(awaitFuture(a.cloud->joined()));

    // Names with the query's delimiters, a plus, a percent sign and non-ASCII read back exactly.
    const QString name = QStringLiteral("img-a&b=c+d %25 #ശ.jpg");
    // The length is given because the data begins with a zero byte, where a plain C string would
    // end.
    const CloudFileInfo put = awaitFuture(a.cloud->putFile(name, QByteArray("\x00\x01zz", 4), "image/jpeg"));
    EXPECT_EQ(put.name, name);
    EXPECT_EQ(put.size, 4);
    const standin::Request upload = standIn.server().requests("/api/v1/device/cloud/files").last();
    EXPECT_EQ(upload.method, "PUT");
    // The body is labelled as plain bytes; the file's real type travels in x-zarvel-mime.
    EXPECT_EQ(upload.header("content-type"), "application/octet-stream");
    EXPECT_EQ(upload.header("x-zarvel-mime"), "image/jpeg");
    EXPECT_EQ(upload.header("x-zarvel-tenant"), "shop-1");
    EXPECT_EQ(upload.header("x-zarvel-device"), a.machineId().toUtf8());
    EXPECT_TRUE(upload.header("authorization").startsWith("Bearer "));

    const QList<CloudFileInfo> byName = awaitFuture(a.cloud->listFiles(std::nullopt, name));
    ASSERT_EQ(byName.size(), 1);
    EXPECT_EQ(byName[0].id, put.id);
    // "img-a&b" opens the stored name and finds it; "img-a+" does not and must find nothing.
    EXPECT_TRUE(awaitFuture(a.cloud->listFiles(QStringLiteral("img-a&b"))).size() == 1);
    EXPECT_TRUE(awaitFuture(a.cloud->listFiles(QStringLiteral("img-a+"))).isEmpty());
    EXPECT_EQ(awaitFuture(a.cloud->readFile(put.id)), QByteArray("\x00\x01zz", 4));

    const CloudFileInfo updated = awaitFuture(a.cloud->updateFile(put.id, "new"));
    EXPECT_EQ(updated.id, put.id);
    EXPECT_GT(updated.modifiedAt, put.modifiedAt);
    EXPECT_EQ(standIn.server().requests("/api/v1/device/cloud/files/" + put.id).last().header("x-zarvel-mime"),
              "application/gzip");
    awaitFuture(a.cloud->deleteFile(put.id));
    EXPECT_TRUE(awaitFuture(a.cloud->listFiles()).isEmpty());
    EXPECT_EQ(cloudFailure(a.cloud->readFile(put.id)).message(), "This file is not in the shop's cloud folder.");

    {
        // Sent in UTC whatever the computer's zone.
        ZoneScope zone("Asia/Kolkata");
        awaitFuture(a.cloud->putSummary(Json{{"sales", 12}}, "2.3.0"));
    }
    const Json summary = standIn.onlyBody("/api/v1/device/cloud/summary");
    const QString generatedAt = QString::fromStdString(summary["generatedAt"].get<std::string>());
    EXPECT_TRUE(generatedAt.endsWith('Z'));
    const QDateTime sentAt = QDateTime::fromString(generatedAt, Qt::ISODateWithMs);
    // Kolkata is 5 h 30 min ahead of UTC, 19800 seconds. Local time sent with a Z would miss the
    // 600-second limit by far, while a slow run still fits.
    EXPECT_LT(std::abs(sentAt.secsTo(QDateTime::currentDateTimeUtc())), 600) << generatedAt.toStdString();
    EXPECT_EQ(summary["appVersion"], "2.3.0");
    EXPECT_EQ(summary["summary"], (Json{{"sales", 12}}));
}

TEST_F(CloudClient, RefusalsCarryTheStatusAndASentence) {
    // No token: every signed call fails locally, nothing is sent.
    standIn.server().clearRequests();
    // The list runs five calls before the loop body starts, covering reads, writes and the
    // summary; the request log is checked once after them.
    for (const CloudException& e : {cloudFailure(a.cloud->listFiles()), cloudFailure(a.cloud->readFile("x")),
                                    cloudFailure(a.cloud->putFile("n", "b", "text/plain")),
                                    cloudFailure(a.cloud->deleteFile("x")), cloudFailure(a.cloud->putSummary({}, "1"))}) {
        EXPECT_EQ(e.status(), 401);
        EXPECT_EQ(e.message(), CloudService::signInMessage());
    }
    EXPECT_TRUE(standIn.server().requests().isEmpty());

    // No shop id: 400 before anything is sent, the code calls included.
    a.signIn();
    a.storage.remove("tenant_id");
    // The token is in place, so the missing shop id alone causes this: 400, not the 401 of a
    // missing token.
    EXPECT_EQ(cloudFailure(a.cloud->listFiles()).status(), 400);
    EXPECT_EQ(cloudFailure(a.cloud->requestCode()).message(), ServiceCalls::notSetUpMessage());
    EXPECT_TRUE(standIn.server().requests().isEmpty());
    a.storage.saveString("tenant_id", kStandInShop);

    const QString files = "/api/v1/device/cloud/files";
    // The service's own sentences win over a general message and are joined with a space.
    standIn.server().inject(files, standin::Fault::status(403, R"({"errorMessages":["Storage is full.","Delete old backups."]})", "application/json"));
    CloudException e = cloudFailure(a.cloud->listFiles());
    EXPECT_EQ(e.status(), 403);
    EXPECT_EQ(e.message(), "Storage is full. Delete old backups.");
    standIn.server().clearFaults();

    standIn.server().inject(files, standin::Fault::nonJson(502));
    e = cloudFailure(a.cloud->listFiles());
    EXPECT_EQ(e.status(), 502);
    EXPECT_EQ(e.message(), "zarvel Cloud did not answer (502). Please try again.");
    standIn.server().clearFaults();

    // A listing without a result is empty; an entry without time or size gets now and 0.
    standIn.server().inject(files, standin::Fault::status(200, R"({"isValid":true,"data":{}})"));
    EXPECT_TRUE(awaitFuture(a.cloud->listFiles()).isEmpty());
    standIn.server().clearFaults();
    standIn.server().inject(files, standin::Fault::status(200, R"({"isValid":true,"data":{"result":[7,{"id":"f","name":"n","size":"9"}]}})"));
    // Taken first, since the entry without a time gets the time of the call. Of the two entries,
    // the 7 is no object and is skipped; the size "9" is text, not a number, and counts as 0.
    const QDateTime before = QDateTime::currentDateTime();
    const QList<CloudFileInfo> odd = awaitFuture(a.cloud->listFiles());
    ASSERT_EQ(odd.size(), 1);
    EXPECT_EQ(odd[0].size, 0);
    EXPECT_GE(odd[0].modifiedAt, before);
    standIn.server().clearFaults();

    // A code check without a token.
    standIn.server().inject("/api/v1/device/cloud/verify", standin::Fault::status(200, R"({"isValid":true,"data":{"result":{"token":""}}})"));
    e = cloudFailure(a.cloud->verify("123456"));
    EXPECT_EQ(e.status(), 500);
    EXPECT_EQ(e.message(), CloudService::noAnswerMessage());
    standIn.server().clearFaults();

    // A refused code keeps the stand-in's sentence.
    awaitFuture(a.cloud->requestCode());
    // Picks a code that cannot equal the issued one, even if that happens to be 000000.
    const QString wrong = lastCloudCode(standIn) == "000000" ? "111111" : "000000";
    e = cloudFailure(a.cloud->verify(wrong));
    EXPECT_EQ(e.status(), 400);
    EXPECT_TRUE(e.message().startsWith("That code is not right."));
}

// A 2xx reply that is not the service's valid envelope (a proxy's page, "isValid" as a
// text, no body) is no answer for any call; an upload counts only when its reply names
// the file it stored, and a listing only when its result is a list.
TEST_F(CloudClient, A2xxThatIsNotTheEnvelopeOrNamesAnotherFileIsNoAnswer) {
    a.signIn();
    const CloudFileInfo stored = awaitFuture(a.cloud->putFile("log-a.json.gz", "abc", "application/gzip"));
    const auto expectNoAnswer = [](const CloudException& e) {
        EXPECT_EQ(e.status(), 500);
        EXPECT_EQ(e.message(), CloudService::noAnswerMessage());
    };
    for (const standin::Fault& fault : {standin::Fault::nonJson(200), standin::Fault::badEnvelope(200), standin::Fault::status(204)}) {
        SCOPED_TRACE(fault.reply.body.left(30).toStdString());
        // The empty path applies the fault to the file, summary and code calls alike, so seven
        // calls fail from one injection.
        standIn.server().inject("", fault);
        for (const CloudException& e :
             {cloudFailure(a.cloud->listFiles()), cloudFailure(a.cloud->putFile("log-b.json.gz", "b", "application/gzip")),
              cloudFailure(a.cloud->updateFile(stored.id, "c")), cloudFailure(a.cloud->deleteFile(stored.id)),
              cloudFailure(a.cloud->putSummary(Json::object(), "1")), cloudFailure(a.cloud->requestCode()),
              cloudFailure(a.cloud->verify("123456"))})
            expectNoAnswer(e);
        standIn.server().clearFaults();
    }
    EXPECT_EQ(awaitFuture(a.cloud->readFile(stored.id)), "abc");

    // Takes the server's genuine reply and changes one field of data.result. The envelope stays
    // valid, so the refusal can come only from that field.
    const auto renamed = [](const char* key, const char* value) {
        return standin::Fault::alter([key, value](standin::Reply& reply) {
            Json body = Json::parse(reply.body.toStdString());
            body["data"]["result"][key] = value;
            reply.body = QByteArray::fromStdString(body.dump());
        });
    };
    const QString files = "/api/v1/device/cloud/files";
    // The upload asked for log-b.json.gz; a reply naming another file, or one with an empty id,
    // does not confirm it.
    standIn.server().inject(files, renamed("name", "log-other.json.gz"));
    expectNoAnswer(cloudFailure(a.cloud->putFile("log-b.json.gz", "b", "application/gzip")));
    standIn.server().clearFaults();
    standIn.server().inject(files, renamed("id", ""));
    expectNoAnswer(cloudFailure(a.cloud->putFile("log-b.json.gz", "b", "application/gzip")));
    standIn.server().clearFaults();
    // An update's path ends in the file id, hence the wildcard. The reply must name the id that
    // was asked for.
    standIn.server().inject(files + "/*", renamed("id", "0123456789abcdef"));
    expectNoAnswer(cloudFailure(a.cloud->updateFile(stored.id, "c")));
    standIn.server().clearFaults();
    // An object where the list belongs is an error, unlike a reply with no result at all, which
    // counts as an empty folder.
    standIn.server().inject(files, standin::Fault::status(200, R"({"isValid":true,"data":{"result":{"files":[]}}})"));
    expectNoAnswer(cloudFailure(a.cloud->listFiles()));
    standIn.server().clearFaults();
    EXPECT_EQ(awaitFuture(a.cloud->updateFile(stored.id, "d")).id, stored.id);
}

// The sign-in's code calls wait no longer than the small-call limit, however long the
// file calls may take.
TEST_F(CloudClient, TheCodeCallsGiveUpAtTheSmallCallLimit) {
    // Replaces the fixture's client with one whose file calls may take 30 and 60 seconds but whose
    // code calls get 1 second.
    a.cloud = std::make_unique<CloudService>(a.storage, a.device, a.tokens, standIn.client(),
                                             ServiceTimeouts{std::chrono::seconds(30), std::chrono::seconds(60)},
                                             std::chrono::seconds(1));
    for (const char* path : {"/api/v1/device/cloud/code", "/api/v1/device/cloud/verify"}) {
        SCOPED_TRACE(path);
        standIn.server().inject(path, standin::Fault::silence());
        QElapsedTimer waited;
        waited.start();
        const CloudException e = QString(path).endsWith("code") ? cloudFailure(a.cloud->requestCode())
                                                                 : cloudFailure(a.cloud->verify("123456"));
        EXPECT_EQ(e.status(), 0);
        // 20 seconds leaves room for a slow machine over the 1-second limit, yet stays under the
        // 30 seconds of the file calls, so passing shows which limit applied.
        EXPECT_LT(waited.elapsed(), 20000);
        standIn.server().clearFaults();
    }
    EXPECT_EQ(CloudService::smallCallLimit, std::chrono::seconds(15));
}

TEST_F(CloudClient, A401DropsTheTokenAndTokensAreBoundToShopAndMachine) {
    a.signIn();
    CloudDevice b{standIn, "b2b2b2b2b2b2", 2};
    // b presents a's token: the stand-in refuses it for b's machine id.
    awaitFuture(b.tokens.save(awaitFuture(a.tokens.token())));
    // Same shop, other machine: the server answers 401, and the client then removes its token from
    // the keychain as well, so later calls stop locally.
    CloudException e = cloudFailure(b.cloud->listFiles());
    EXPECT_EQ(e.status(), 401);
    EXPECT_FALSE(awaitFuture(b.cloud->joined()));
    EXPECT_TRUE(b.keychain->entries.isEmpty());
    // The next call fails locally.
    standIn.server().clearRequests();
    EXPECT_EQ(cloudFailure(b.cloud->listFiles()).message(), CloudService::signInMessage());
    EXPECT_TRUE(standIn.server().requests().isEmpty());

    // Another shop's token for the same machine is refused too.
    standIn.server().addShop("shop-2", "+91 90000 00002");
    // Issued for b's own machine id, so the shop is the one thing that does not match.
    awaitFuture(b.tokens.save(standin::cloudIssueToken(standIn.server(), "shop-2", b.machineId())));
    EXPECT_EQ(cloudFailure(b.cloud->listFiles()).status(), 401);
    EXPECT_TRUE(awaitFuture(a.cloud->listFiles()).isEmpty());  // a still signed in
}

TEST(CloudClientOffline, NoServiceIsStatusZero) {
    ServiceDevice d;
    d.setShop();
    CloudTokenStore tokens(d.dir.path(), nullptr);
    // A token has to be there, or the call would stop locally with 401 before trying the network.
    // Nothing listens on the port, and a failed connection gives status 0.
    awaitFuture(tokens.save("tok"));
    QUrl url;
    url.setScheme("http");
    url.setHost("127.0.0.1");
    url.setPort(closedLoopbackPort());
    CloudService cloud(d.storage, d.device, tokens, ServiceClient(url));
    const CloudException e = cloudFailure(cloud.listFiles());
    EXPECT_EQ(e.status(), 0);
    EXPECT_EQ(e.message(), CloudService::noInternetMessage());
    EXPECT_TRUE(awaitFuture(cloud.joined()));  // only a 401 drops the token
}

// A keychain whose read answers only when the test says.
class SlowKeychain : public SecretStore {
public:
    // read() hands out this promise's future, so a token lookup hangs until the test settles it.
    // The test's shared pointer keeps it alive after the store is gone.
    std::shared_ptr<QPromise<std::optional<QString>>> reading = startedPromise<std::optional<QString>>();
    QFuture<std::optional<QString>> read(const QString&) override { return reading->future(); }
    QFuture<void> write(const QString&, const QString&) override { return readyFuture(); }
    QFuture<void> remove(const QString&) override { return readyFuture(); }
};

// The shop is closed (its container, and the service and storage with it) while a call
// waits for its token: the call ends there with a failure, never touching the closed
// shop's storage.
TEST(CloudClientOffline, ACallWhoseServiceClosedBeforeItsTokenCameEndsThere) {
    auto keychain = std::make_shared<SlowKeychain>();
    QFuture<QList<CloudFileInfo>> listing;
    {
        auto d = std::make_unique<ServiceDevice>();
        d->setShop();
        CloudTokenStore tokens(d->dir.path(), keychain);
        QUrl url;
        url.setScheme("http");
        url.setHost("127.0.0.1");
        url.setPort(closedLoopbackPort());
        CloudService cloud(d->storage, d->device, tokens, ServiceClient(url));
        listing = cloud.listFiles();
    }  // the service, the token store and the storage go
    // The token arrives when service and storage no longer exist. The waiting call must notice
    // that first; trying the closed port would give the no-internet message instead.
    settle(keychain->reading, [] { return std::optional<QString>(QStringLiteral("tok")); });
    const CloudException e = cloudFailure(listing);
    EXPECT_EQ(e.message(), "Not sent: the shop was closed.");
}

TEST(CloudTokens, KeychainFirstElseAnOwnerOnlyFileNeverThePreferences) {
    QTemporaryDir dir;
    auto keychain = std::make_shared<FakeKeychain>();
    {
        CloudTokenStore store(dir.path(), keychain);
        awaitFuture(store.save(" tok-1 "));
        EXPECT_EQ(keychain->entries.value(store.keychainKey()), "tok-1");
        EXPECT_FALSE(QFile::exists(store.filePath()));
        // A second store on the same keychain shows the token was really stored, not just
        // remembered by the first object.
        CloudTokenStore again(dir.path(), keychain);
        EXPECT_EQ(awaitFuture(again.token()), "tok-1");
        awaitFuture(again.remove());
        EXPECT_TRUE(keychain->entries.isEmpty());
        EXPECT_EQ(awaitFuture(again.token()), "");
    }
    // From here the keychain fails, so the token goes to the file.
    keychain->unavailable = true;
    CloudTokenStore store(dir.path(), keychain);
    awaitFuture(store.save("tok-2"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(store.filePath()).constData(), &st), 0);
    // Masked to the permission bits: 0600 is read and write for the owner, nothing for group or
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(awaitFuture(CloudTokenStore(dir.path(), keychain).token()), "tok-2");
    EXPECT_EQ(awaitFuture(CloudTokenStore(dir.path(), nullptr).token()), "tok-2");
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath(StorageService::fileName)));
    awaitFuture(store.remove());
    EXPECT_FALSE(QFile::exists(store.filePath()));
    // The keychain back again: a token stored there removes the older file copy.
    awaitFuture(CloudTokenStore(dir.path(), nullptr).save("tok-3"));
    keychain->unavailable = false;
    // The keychain is empty, so tok-3 comes from the file; the save of tok-4 then goes to the
    // keychain and the file must disappear, or an old token would linger.
    CloudTokenStore back(dir.path(), keychain);
    EXPECT_EQ(awaitFuture(back.token()), "tok-3");
    awaitFuture(back.save("tok-4"));
    EXPECT_FALSE(QFile::exists(back.filePath()));
}

}  // namespace
