#include "data/product_images.h"
#include "library/library_service.h"
#include "net/service_envelope.h"
#include "support/await.h"
#include "support/service_support.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

const QString kSearch = QString::fromLatin1(LibraryService::searchPath);
const QString kPack = QString::fromLatin1(LibraryService::packPath);
const QString kUsed = QString::fromLatin1(LibraryService::usedPath);

// Makes a small but real PNG, so the picture checks work on bytes that decode.
QByteArray pngBytes() {
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Waits for the call and returns the sentence it failed with. A call that succeeds gives a marker
// text instead, so a missing failure shows up as a plain mismatch. Exceptions of other types pass
// through and fail the test.
QString libraryMessage(auto future) {
    try {
        awaitFuture(future);
    } catch (const LibraryException& e) {
        return e.message();
    }
    return QStringLiteral("(no failure)");
}

class LibraryServiceTest : public ::testing::Test {
protected:
    StandInFixture standIn;
    ServiceDevice device;
    QTemporaryDir data;
    ProductImages photos{data.path()};
    LibraryService library{device.storage, device.device, photos, standIn.client()};

    void SetUp() override {
        // Gives the device its shop; with an empty tenant_id, calls end with the "not set up"
        // message before any request is sent.
        device.setShop();
        // The rows cover a complete item, one with a numeric id and few fields, one without a
        // name, and an entry that is not an object. Both the second and third are in the bakery
        // kind, so a bakery pack shows the nameless one being dropped.
        standIn.server().state().write(
            QStringLiteral("library_items.json"),
            Json::array({
                {{"id", "L1"}, {"name", "Aashirvaad Atta 5kg"}, {"nameMl", "ആട്ട"}, {"brand", "Aashirvaad"},
                 {"category", "Flour"}, {"unit", "kg"}, {"barcode", "8901725181109"}, {"hsn", 1101},
                 {"gstRate", 5}, {"mrp", 289.5}, {"imageUrl", "https://img.example/atta.jpg"},
                 {"shopTypes", {"grocery"}}},
                {{"id", 17}, {"name", "Atta biscuits"}, {"shopTypes", {"grocery", "bakery"}}},
                {{"id", "L3"}, {"name", ""}, {"shopTypes", {"bakery"}}},
                "not an item",
            }));
    }
};

TEST_F(LibraryServiceTest, CallsSendTheirKeysOverTheCredentialAndReadItems) {
    // The blanks around the text must be gone from the request body, where q is "atta".
    const QList<LibraryItem> items = awaitFuture(library.search(QStringLiteral("  atta ")));
    const Json body = standIn.onlyBody(kSearch);
    // The whole body is compared, so an extra key fails as well as a missing one.
    EXPECT_EQ(body, (Json{{"tenantId", "shop-1"},
                          {"deviceId", device.deviceId().toStdString()},
                          {"appVersion", "2.3.0"},
                          {"q", "atta"}}));
    const standin::Request request = standIn.server().requests(kSearch).first();
    EXPECT_EQ(request.header("content-type"), "application/json");
    // Names outside this list fail, which keeps the shop and device ids in the body and out of the
    // headers. Names are compared in lower case because header names ignore case.
    for (const auto& [name, value] : request.headers)
        EXPECT_TRUE(QList<QByteArray>({"host", "content-type", "content-length", "connection", "accept-encoding",
                                       "accept-language", "user-agent"})
                        .contains(name.toLower()))
            << name.toStdString();

    // Nameless items and non-objects are left out; numbers read as text.
    ASSERT_EQ(items.size(), 2);
    LibraryItem atta;
    atta.id = "L1";
    atta.name = "Aashirvaad Atta 5kg";
    atta.nameMl = "ആട്ട";
    atta.brand = "Aashirvaad";
    atta.category = "Flour";
    atta.unit = "kg";
    atta.barcode = "8901725181109";
    atta.hsn = "1101";
    atta.gstRate = 5;
    atta.mrp = 289.5;
    atta.imageUrl = "https://img.example/atta.jpg";
    EXPECT_EQ(items[0], atta);
    EXPECT_EQ(items[1].id, "17");
    // The second item has no unit, so it gets "pc", while a missing tax rate stays unset instead
    // of turning into zero.
    EXPECT_EQ(items[1].unit, "pc");
    EXPECT_EQ(items[1].gstRate, std::nullopt);

    EXPECT_EQ(awaitFuture(library.byBarcode(QStringLiteral(" 8901725181109 "))), atta);
    // A barcode lookup uses the same path as a search, so the latest request is the one to look
    // at. The code arrives trimmed.
    EXPECT_EQ(standIn.server().requests(kSearch).last().json()["barcode"], "8901725181109");
    EXPECT_EQ(awaitFuture(library.byBarcode(QStringLiteral("000"))), std::nullopt);

    const auto bakery = awaitFuture(library.pack(QStringLiteral("bakery")));
    EXPECT_EQ(bakery.first, "bakery");
    ASSERT_EQ(bakery.second.size(), 1);
    EXPECT_EQ(bakery.second[0].name, "Atta biscuits");
    // Without a kind the request leaves out shopType altogether, and the kind returned is
    // "grocery". Both named items belong to it.
    const auto plain = awaitFuture(library.pack());
    EXPECT_EQ(plain.first, "grocery");
    EXPECT_EQ(plain.second.size(), 2);
    EXPECT_FALSE(standIn.server().requests(kPack).last().json().contains("shopType"));
}

TEST_F(LibraryServiceTest, FailuresBecomeOneSentence) {
    // Short time-outs, so that a case which hangs fails in seconds.
    LibraryService quick{device.storage, device.device, photos, standIn.client(), {2s, 2s}};
    // Silence only ends at the reply time-out: a short one keeps the case quick.
    LibraryService brief{device.storage, device.device, photos, standIn.client(), {2s, 300ms}};
    const QString noInternet = LibraryService::noInternetMessage();
    const struct {
        const char* what;
        standin::Fault fault;
        QString message;
        // Left null, the case runs on the quick service; only the silent one needs its own.
        LibraryService* service = nullptr;
    } cases[] = {
        {"refused", standin::Fault::status(403, R"({"isValid":false,"errorMessages":["Plan","expired."]})"),
         "Plan expired."},
        {"no messages", standin::Fault::status(500, R"({"isValid":false,"errorMessages":[]})"),
         "The library is not available right now (500)."},
        {"html page", standin::Fault::nonJson(502), "The library is not available right now (502)."},
        {"isValid as text", standin::Fault::badEnvelope(200), "The library is not available right now (200)."},
        {"silent", standin::Fault::silence(), noInternet, &brief},
        {"cut", standin::Fault::drop(), noInternet},
    };
    for (const auto& c : cases) {
        LibraryService& service = c.service ? *c.service : quick;
        // Removes the previous case's fault first, so that only the one under test is active.
        standIn.server().clearFaults();
        standIn.server().inject(QString(), c.fault);
        // The server's messages are joined with a blank, so "Plan" and "expired." read "Plan
        // expired." When the reply has none, or is not a proper envelope, the sentence carries the
        // HTTP status instead, even if that is 200.
        EXPECT_EQ(libraryMessage(service.search(QStringLiteral("atta"))), c.message) << c.what;
        EXPECT_EQ(libraryMessage(service.pack(QStringLiteral("bakery"))), c.message) << c.what;
        awaitFuture(service.used({QStringLiteral("L1")}));  // swallowed
    }

    // A valid reply without a result: nothing found, the kind asked for.
    standIn.server().clearFaults();
    standIn.server().inject(QString(), standin::Fault::status(200, R"({"isValid":true,"data":{"result":null}})"));
    EXPECT_TRUE(awaitFuture(quick.search(QStringLiteral("x"))).isEmpty());
    // The reply names no kind, so the caller gets back the one it asked for, or "grocery" when it
    // asked for none.
    EXPECT_EQ(awaitFuture(quick.pack(QStringLiteral("bakery"))).first, "bakery");
    EXPECT_EQ(awaitFuture(quick.pack()).first, "grocery");
    EXPECT_TRUE(awaitFuture(quick.pack()).second.isEmpty());

    // A reply far past what a library answer can be (the stand-in is busy sending it for a
    // while, so it is the last call here).
    standIn.server().clearFaults();
    standIn.server().inject(QString(), standin::Fault::status(200, QByteArray(50 * 1024 * 1024, ' ')));
    // The stand-in takes a while to start so long a reply: the default time-outs wait for it.
    EXPECT_EQ(libraryMessage(library.search(QStringLiteral("atta"))), LibraryService::notUnderstoodMessage());
}

TEST_F(LibraryServiceTest, UsedReportsNamedItemsOnlyAndNothingWithoutAShop) {
    awaitFuture(library.used({}));
    // A list with nothing but empty or blank ids counts as empty, and no request goes out.
    awaitFuture(library.used({QString(), QStringLiteral("  ")}));
    EXPECT_TRUE(standIn.server().requests(kUsed).isEmpty());
    awaitFuture(library.used({QStringLiteral("L1"), QString(), QStringLiteral("17")}));
    // Empty ids are dropped from a mixed list and the others keep their order.
    EXPECT_EQ(standIn.onlyBody(kUsed)["ids"], Json::array({"L1", "17"}));

    // Forgets the earlier report, so that the last check sees only calls made without a shop.
    standIn.server().clearRequests();
    device.storage.saveString(QStringLiteral("tenant_id"), QString());
    const QString notSetUp = ServiceCalls::notSetUpMessage();
    EXPECT_EQ(libraryMessage(library.search(QStringLiteral("atta"))), notSetUp);
    EXPECT_EQ(libraryMessage(library.byBarcode(QStringLiteral("1"))), notSetUp);
    EXPECT_EQ(libraryMessage(library.pack()), notSetUp);
    // Even without a shop this must finish without an exception; reporting usage never disturbs
    // the caller.
    awaitFuture(library.used({QStringLiteral("L1")}));
    EXPECT_TRUE(standIn.server().requests().isEmpty());
}

TEST_F(LibraryServiceTest, DownloadKeepsOnlyPicturesFromSafeAddresses) {
    const QString pictures = standIn.server().state().dir() + QStringLiteral("/library_pictures");
    QDir().mkpath(pictures);
    const QByteArray png = pngBytes();
    const auto put = [&](const QString& name, const QByteArray& bytes) {
        QFile f(pictures + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    put(QStringLiteral("atta.png"), png);
    put(QStringLiteral("noext"), png);
    put(QStringLiteral("text.jpg"), "this is not a picture");
    put(QStringLiteral("empty.jpg"), QByteArray());
    // Starts as a valid picture and is larger than the limit by the length of the PNG, so it is
    // the size that rules it out and not the content.
    put(QStringLiteral("huge.png"), png + QByteArray(LibraryService::maxPictureBytes, 'x'));
    const QString base = standIn.url().toString() + QStringLiteral("/library/pictures/");
    const struct {
        QString address;
        QString ending;  // empty: nothing stored
    } cases[] = {
        {base + "atta.png?w=200#top", ".png"},
        {base + "noext", ".jpg"},
        {base + "text.jpg", ""},
        {base + "empty.jpg", ""},
        {base + "huge.png", ""},
        {base + "missing.png", ""},
        {QString(base).replace("http://", "httpx://") + "atta.png", ""},
        {QString(base).replace("http://", "ftp://") + "atta.png", ""},
        {"http://example.com/atta.png", ""},  // plain http beyond this machine
        {"not an address", ""},
    };
    for (const auto& c : cases) {
        const auto name = awaitFuture(library.downloadImage(c.address));
        if (c.ending.isEmpty()) {
            EXPECT_EQ(name, std::nullopt) << c.address.toStdString();
            continue;
        }
        // Stops the test here on failure, because the name is dereferenced just below.
        ASSERT_TRUE(name) << c.address.toStdString();
        EXPECT_TRUE(name->startsWith("p_") && name->endsWith(c.ending)) << name->toStdString();
        QFile stored(*photos.file(name));
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        // The stored file must match the served bytes exactly, so a picture is not encoded again
        // on the way.
        EXPECT_EQ(stored.readAll(), png);
    }
    // Picture requests must tell the host nothing about the shop: no tenantId header and no body.
    for (const standin::Request& r : standIn.server().requests()) {
        EXPECT_TRUE(r.header("tenantId").isEmpty());
        EXPECT_TRUE(r.body.isEmpty());
    }
    // Only the two accepted addresses may leave a file; a refused download leaves no partial one
    // behind.
    EXPECT_EQ(QDir(*photos.init()).entryList(QDir::Files).size(), 2);
}

TEST_F(LibraryServiceTest, AnEndlessPictureIsCutOffEarly) {
    // A host that streams without a length until the client goes away.
    QTcpServer host;
    ASSERT_TRUE(host.listen(QHostAddress::LocalHost));
    qint64 sent = 0;
    bool closed = false;
    // An upper bound of 256 MiB, so the host stops sending even if the download is not cut off.
    constexpr qint64 kEndless = qint64(256) * 1024 * 1024;
    QObject::connect(&host, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = host.nextPendingConnection();
        const QByteArray chunk(64 * 1024, 'x');
        // Keeps at most about 256 KiB (four chunks of 64 KiB) waiting in the socket. The count in
        // sent therefore stays close to what the client has really taken, which the limit below
        // relies on.
        const auto more = [socket, chunk, &sent] {
            while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 * chunk.size() &&
                   sent < kEndless)
                sent += socket->write(chunk);
        };
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, more] {
            if (!socket->readAll().contains("\r\n\r\n")) return;
            // The header gives no Content-Length, so the client cannot refuse the picture up front
            // and has to count the bytes as they arrive.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nConnection: close\r\n\r\n");
            more();
        });
        // Refills the queue each time some of it has gone out, which keeps the stream going until
        // the client leaves.
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [&closed, socket] {
            closed = true;
            socket->deleteLater();
        });
    });
    const QString address = QStringLiteral("http://127.0.0.1:%1/endless.jpg").arg(host.serverPort());
    EXPECT_EQ(awaitFuture(library.downloadImage(address)), std::nullopt);
    // The host may see the disconnect a little after the download has finished, so the event loop
    // has to run until it does.
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed; }, kHungWaitMs));
    // A quarter is 64 MiB: well below the full stream, with room for data already buffered when
    // the client closed.
    EXPECT_LT(sent, kEndless / 4);
    EXPECT_TRUE(QDir(*photos.init()).entryList(QDir::Files).isEmpty());
}

}  // namespace
