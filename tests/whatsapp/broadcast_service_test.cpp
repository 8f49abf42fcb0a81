// The broadcast service against the stand-in, attachments from real image files, and
// the leads kept on this device.
#include "support/await.h"
#include "utils/futures.h"
#include "whatsapp/broadcast_service.h"

#include "standin/routes_broadcast.h"
#include "support/fake_files.h"
#include "support/qt_print.h"
#include "support/service_support.h"
#include "utils/json_read.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <gtest/gtest.h>
#include <zlib.h>

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// The service comes last because its initializer takes the storage, device, picker and client from
// the members above it. Members are built in the order they are declared, so moving it up would
// hand it objects that do not exist yet. Of the two time-outs, the first covers connecting and the
// reply, the second sending the body.
struct Broadcasting {
    StandInFixture standIn;
    ServiceDevice dev;
    FakeFilePicker picker;
    BroadcastService service{dev.storage, dev.device, picker, standIn.client(), {10s, 30s}};

    // Every call needs a shop id. Without one it fails before a request goes out, as the end of
    // FailuresAreSentencesForTheOwner checks.
    Broadcasting() { dev.setShop(); }
    QList<standin::Request> requests(const char* path) { return standIn.server().requests(QString::fromLatin1(path)); }
};

// The message of the failure of a future; "" when it did not fail that way.
template <class T>
QString broadcastFailure(QFuture<T> f) {
    // Other exception types are not caught here and go on to the test. A future that succeeds
    // gives "", so a comparison with an expected sentence fails instead of passing by accident.
    try {
        awaitFuture(f);
    } catch (const BroadcastException& e) {
        return e.message();
    }
    return QString();
}

// Three people, one without a name. Anu in the middle is the one a test opts out, so a send to all
// three reaches 3 - 1 = 2.
const QList<BroadcastPerson> kPeople{{"Ravi", "9847012345"}, {"Anu", "8089012345"}, {"", "7012345678"}};

TEST(BroadcastServiceTest, SendPostsTheBroadcastOnce) {
    Broadcasting b;
    // The service does the filtering, not the app: the request still lists all three people, and
    // the reply says how many were passed over.
    standin::broadcast::setOptedOut(b.standIn.server(), kStandInShop, {"8089012345"});
    const BroadcastSent sent =
        awaitFuture(b.service.send(BroadcastKind::newStock, "  Fresh mangoes \n", true, std::nullopt, kPeople));
    EXPECT_EQ(sent.count, 2);
    EXPECT_EQ(sent.optedOut, 1);
    // An opted-out person costs nothing, so three recipients with one opted out take two credits.
    EXPECT_EQ(sent.credits, standin::broadcast::defaultCredits - 2);

    const BroadcastMedia media{"https://media.example/1/p.jpg", "image", "p.jpg"};
    // Sent to Ravi alone, which takes one more credit. The overview below therefore shows 2 + 1 =
    // 3 spent.
    awaitFuture(b.service.send(BroadcastKind::offer, "10% off", false, media, kPeople.mid(0, 1)));
    const QList<standin::Request> posts = b.requests(BroadcastService::sendPath);
    ASSERT_EQ(posts.size(), 2);
    const Json first = posts[0].json();
    const Json second = posts[1].json();
    // The JSON type keeps members in the order they were written, so this list checks their order
    // as well as their names. It also shows that no member for media is sent when there is none.
    QStringList members;
    for (const auto& [k, v] : first.items()) members << QString::fromStdString(k);
    EXPECT_EQ(members, QStringList({"tenantId", "deviceId", "key", "template", "lang", "line", "recipients"}));
    EXPECT_EQ(first["tenantId"], kStandInShop.toStdString());
    EXPECT_EQ(first["deviceId"], b.dev.deviceId().toStdString());
    EXPECT_EQ(first["template"], "new_stock");
    EXPECT_EQ(first["lang"], "ml");
    EXPECT_EQ(first["line"], "Fresh mangoes");
    // The person without a name goes out with an empty name; the member is not left out.
    EXPECT_EQ(first["recipients"].dump(),
              R"([{"name":"Ravi","phone":"9847012345"},{"name":"Anu","phone":"8089012345"},{"name":"","phone":"7012345678"}])");
    EXPECT_FALSE(first.contains("media"));
    EXPECT_EQ(second["lang"], "en");
    // The attachment is the last member, after the recipients, and so it is read with back().
    EXPECT_EQ(second.back().dump(), R"({"url":"https://media.example/1/p.jpg","type":"image","filename":"p.jpg"})");
    const std::string key1 = first["key"].get<std::string>();
    const std::string key2 = second["key"].get<std::string>();
    // Two sends right after each other must still get different keys, each "bc-" followed by at
    // least 16 digits.
    EXPECT_NE(key1, key2);
    for (const std::string& k : {key1, key2}) EXPECT_TRUE(QRegularExpression("^bc-\\d{16,}$").match(QString::fromStdString(k)).hasMatch()) << k;

    const BroadcastOverview o = awaitFuture(b.service.overview());
    EXPECT_EQ(o.credits, standin::broadcast::defaultCredits - 3);
    ASSERT_EQ(o.broadcasts.size(), 2);
    // The broadcasts come in the order they were sent here, so the first entry is the new stock
    // one. Its kind has been read back from the code "new_stock".
    EXPECT_EQ(o.broadcasts[0].kind, BroadcastKind::newStock);
    EXPECT_EQ(o.broadcasts[0].count, 2);
    EXPECT_EQ(o.broadcasts[0].optedOut, 1);
    EXPECT_TRUE(o.broadcasts[0].done);
    EXPECT_EQ(o.broadcasts[1].mediaType, "image");
    EXPECT_EQ(b.requests(BroadcastService::overviewPath).first().json().dump(),
              Json({{"tenantId", kStandInShop.toStdString()}, {"deviceId", b.dev.deviceId().toStdString()}}).dump());
}

TEST(BroadcastServiceTest, FailuresAreSentencesForTheOwner) {
    Broadcasting b;
    // A function and not a future, because each failure below needs a request of its own, sent
    // under the conditions set just before it.
    const auto send = [&b] { return b.service.send(BroadcastKind::offer, "x", false, std::nullopt, kPeople); };

    // The status goes into the sentence, so the owner sees the 502 although the reply body says
    // nothing.
    b.standIn.server().inject(QString::fromLatin1(BroadcastService::sendPath), standin::Fault::status(502, "{}"));
    EXPECT_EQ(broadcastFailure(send()), "Could not reach zarvel (502). Try again.");

    standin::broadcast::setCredits(b.standIn.server(), kStandInShop, 2);
    // The 502 has to be gone before the next send, or that send would fail on it and not get as
    // far as the credits.
    b.standIn.server().clearFaults();
    EXPECT_EQ(broadcastFailure(send()), "Not enough broadcast credits: 2 left.");
    EXPECT_EQ(standin::broadcast::broadcasts(b.standIn.server(), kStandInShop).size(), 0u);

    // An overview without "data" reads as no credits and no broadcasts.
    b.standIn.server().inject(QString::fromLatin1(BroadcastService::overviewPath),
                              standin::Fault::status(200, R"({"isValid":true})"));
    const BroadcastOverview empty = awaitFuture(b.service.overview());
    EXPECT_EQ(empty.credits, 0);
    EXPECT_TRUE(empty.broadcasts.isEmpty());

    // Nothing listens on a closed loopback port, so connecting fails without leaving this machine.
    // The overview and the upload word that failure alike.
    BroadcastService offline(b.dev.storage, b.dev.device, b.picker,
                             ServiceClient(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedLoopbackPort()))));
    EXPECT_EQ(broadcastFailure(offline.overview()), "No internet. Connect and try again.");
    EXPECT_EQ(broadcastFailure(offline.uploadMedia({"%PDF-1.4", "a.pdf", true})), "No internet. Connect and try again.");

    // No shop id: nothing goes out.
    b.standIn.server().clearRequests();
    // The requests logged so far are cleared first, so the empty list at the end speaks for just
    // the three calls below.
    b.dev.storage.remove(QStringLiteral("tenant_id"));
    const QString notSetUp = "This shop is not set up with the zarvel service yet. Enter its Shop ID in Shop details "
        "(click the shop's name at the top of More).";
    EXPECT_EQ(broadcastFailure(send()), notSetUp);
    EXPECT_EQ(broadcastFailure(b.service.overview()), notSetUp);
    EXPECT_EQ(broadcastFailure(b.service.uploadMedia({"%PDF-1.4", "a.pdf", true})), notSetUp);
    EXPECT_TRUE(b.standIn.server().requests().isEmpty());
}

TEST(BroadcastServiceTest, UploadSendsAForm) {
    Broadcasting b;
    // The content is not looked at: 5000 letters go out as application/pdf because the last value
    // says it is a PDF. The same holds for the photo below, whose part is image/jpeg although its
    // name ends in .png.
    const BroadcastMedia pdf = awaitFuture(b.service.uploadMedia({QByteArray(5000, 'p'), "Rate list.pdf", true}));
    EXPECT_EQ(pdf.type, "document");
    EXPECT_EQ(pdf.filename, "Rate list.pdf");
    EXPECT_TRUE(pdf.url.startsWith("https://"));
    // The folders before the last backslash, the quotes and the line break must all be gone from
    // the name. A quote or a line break inside a part's header would end the file name or the
    // header early.
    const BroadcastMedia photo =
        awaitFuture(b.service.uploadMedia({QByteArray(300, 'j'), "C:\\Photos\\my \"best\"\r\nshot.png", false}));
    EXPECT_EQ(photo.type, "image");
    EXPECT_EQ(photo.filename, "my bestshot.png");

    QStringList parts;
    for (const QString& line : b.standIn.server().log())
        if (line.contains("broadcast media part")) parts << line.section("broadcast media part ", 1);
    EXPECT_EQ(parts, QStringList({
                         QStringLiteral("name=tenantId filename= type= size=%1").arg(kStandInShop.size()),
                         QStringLiteral("name=deviceId filename= type= size=%1").arg(b.dev.deviceId().size()),
                         "name=file filename=Rate list.pdf type=application/pdf size=5000",
                         QStringLiteral("name=tenantId filename= type= size=%1").arg(kStandInShop.size()),
                         QStringLiteral("name=deviceId filename= type= size=%1").arg(b.dev.deviceId().size()),
                         "name=file filename=my bestshot.png type=image/jpeg size=300",
                     }));

    // A reply without a file name keeps the picked one.
    b.standIn.server().inject(QString::fromLatin1(BroadcastService::mediaPath),
                              standin::Fault::status(200, R"({"isValid":true,"data":{"result":{"url":"u"}}})"));
    // The type has no such fallback: the reply names none, so it stays empty, while the file name
    // is filled in from the pick.
    EXPECT_EQ(awaitFuture(b.service.uploadMedia({"x", "menu.pdf", true})), (BroadcastMedia{"u", "", "menu.pdf"}));
}

// The link stalls after 64 KiB of an 8 MiB PDF: the upload ends at the short send
// time-out, long before connecting or the reply would end it, and the service keeps
// nothing of it.
TEST(BroadcastServiceTest, AStalledUploadEndsAtTheSendTimeOut) {
    // Put together by hand because Broadcasting fixes its time-outs, and this test needs its own:
    // 60 s for connecting and the reply, 300 ms for sending.
    StandInFixture standIn;
    ServiceDevice dev;
    dev.setShop();
    FakeFilePicker picker;
    BroadcastService service{dev.storage, dev.device, picker, standIn.client(), {60s, 300ms}};
    standin::Fault stall = standin::Fault::stallBody(64 * 1024);
    // One use, so that the second upload of this test meets a link that works.
    stall.times = 1;
    standIn.server().inject(QString::fromLatin1(BroadcastService::mediaPath), stall);
    // The body has to be far larger than what the system's buffers take by themselves. A small one
    // would count as sent at once, and the send time-out would have nothing to end.
    EXPECT_EQ(broadcastFailure(service.uploadMedia({QByteArray(8 * 1024 * 1024, 'p'), "Rate list.pdf", true})),
              "No internet. Connect and try again.");
    const auto log = [&standIn] { return standIn.server().log().join('\n'); };
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return log().contains("POST /api/v1/device/broadcast/media (fault: body stalls after 65536 bytes)"); }, kHungWaitMs));
    EXPECT_FALSE(log().contains("broadcast media part"));
    // An upload whose body did not arrive whole does not count as a request, and none of its parts
    // were read.
    EXPECT_TRUE(standIn.server().requests().isEmpty());
    EXPECT_TRUE(standin::broadcast::media(standIn.server(), kStandInShop).empty());

    // The next upload goes through and is the only one kept.
    awaitFuture(service.uploadMedia({QByteArray(5000, 'p'), "Menu.pdf", true}));
    const Json kept = standin::broadcast::media(standIn.server(), kStandInShop);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]["filename"], "Menu.pdf");
}

// The link reads a 24 MiB upload at a steady 8 MiB a second, so it takes 3 s or more to go
// through, three times the second that connecting and the reply may take, within the
// minutes that sending may (a limit that only ends an upload that hangs). The system's
// buffers take the last few megabytes at once, so the body counts as out while they still
// wait for the link. It goes through whole. A call before it sets up this thread's network
// manager, whose first start alone may take a second on a busy machine.
TEST(BroadcastServiceTest, ASlowUploadPassesWithinTheSendTimeOut) {
    StandInFixture standIn;
    ServiceDevice dev;
    dev.setShop();
    FakeFilePicker picker;
    ServiceRequest first;
    first.method = "GET";
    first.path = QStringLiteral("/");
    // Three minutes for both limits, so that a slow first start cannot fail this call. Its reply
    // is not looked at.
    first.timeouts = ServiceTimeouts::both(3min);
    awaitFuture(standIn.client().send(first));
    BroadcastService service{dev.storage, dev.device, picker, standIn.client(), {1s, 3min}};
    standin::Fault slow = standin::Fault::slowBody(8 * 1024 * 1024);
    // The fault is used up by the upload; the GET above ran before it was set and on another path.
    slow.times = 1;
    standIn.server().inject(QString::fromLatin1(BroadcastService::mediaPath), slow);
    const qsizetype size = 24 * 1024 * 1024;
    QElapsedTimer clock;
    clock.start();
    const BroadcastMedia media = awaitFuture(service.uploadMedia({QByteArray(size, 'p'), "Catalogue.pdf", true}));
    EXPECT_GE(clock.elapsed(), 3000) << "the link's pace holds the upload back";
    EXPECT_EQ(media, (BroadcastMedia{media.url, "document", "Catalogue.pdf"}));
    const QStringList log = standIn.server().log();
    // Exactly one line each for the request and the file part: the slow upload was not given up
    // and started again. 8 × 1024 × 1024 is the 8388608 in the log.
    EXPECT_EQ(log.filter("POST /api/v1/device/broadcast/media (fault: body read at 8388608 bytes a second)").size(), 1);
    EXPECT_EQ(log.filter(QStringLiteral("name=file filename=Catalogue.pdf type=application/pdf size=%1").arg(size)).size(), 1);
    const Json kept = standin::broadcast::media(standIn.server(), kStandInShop);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]["size"], size);
}

// ---- attachments

QByteArray broadcastEncoded(const QImage& img, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // 95 keeps JPEG colours close to the original, which the pixel checks rely on. PNG loses
    // nothing whatever the number; there it affects just the compression.
    EXPECT_TRUE(img.save(&buffer, format, 95));
    return bytes;
}

QImage broadcastDecoded(const QByteArray& bytes) {
    QImage img;
    EXPECT_TRUE(img.loadFromData(bytes, "JPG"));
    return img;
}

// A JPEG carrying an EXIF orientation tag (6: shown turned 90° clockwise).
QByteArray broadcastRotatedJpeg(const QImage& img) {
    const QByteArray jpeg = broadcastEncoded(img, "JPG");
    const QByteArray exif = QByteArray::fromHex("FFE10022" "457869660000" "4D4D002A00000008" "0001" "011200030000000100060000"
                                                "00000000");
    // The tag goes between the two bytes that open a JPEG and the rest of it, where a reader looks
    // for it. The picture data itself stays as it was, unturned.
    return jpeg.left(2) + exif + jpeg.mid(2);
}

std::optional<BroadcastFile> broadcastAttach(const QByteArray& bytes, bool pdf) {
    // Photos are named a.png even when their bytes are a JPEG, so tests using this also show that
    // a photo is read by its content and not by its name.
    return awaitFuture(BroadcastService::attach(PickedFile{bytes, pdf ? "a.pdf" : "a.png"}, pdf));
}

TEST(BroadcastAttachmentTest, PdfUpTo8MiB) {
    // 8 × 1024 × 1024 = 8388608 bytes still fit; one byte more fails with a sentence.
    const std::optional<BroadcastFile> fits = broadcastAttach(QByteArray(8388608, 'p'), true);
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->bytes.size(), 8388608);
    EXPECT_TRUE(fits->pdf);
    EXPECT_EQ(broadcastFailure(BroadcastService::attach(PickedFile{QByteArray(8388609, 'p'), "big.pdf"}, true)),
              "That PDF is too big (8 MB at most).");
    // Empty bytes, like no pick at all, give no attachment and no failure, so the caller has
    // nothing to show the owner.
    EXPECT_EQ(broadcastAttach({}, true), std::nullopt);
    EXPECT_EQ(awaitFuture(BroadcastService::attach(std::nullopt, false)), std::nullopt);
}

TEST(BroadcastAttachmentTest, PhotosAreShrunkOverWhite) {
    struct Case {
        QSize in;
        QSize out;
    };
    // The longer side comes down to 1280 and the other follows: 4000 × 3000 becomes 1280 wide and
    // 3000 × 1280 / 4000 = 960 high. A picture already within 1280, such as 1000 × 800, is not
    // enlarged.
    for (const Case& c : QList<Case>{{{4000, 3000}, {1280, 960}}, {{3000, 4000}, {960, 1280}}, {{1000, 800}, {1000, 800}},
                                    {{2000, 2000}, {1280, 1280}}}) {
        QImage img(c.in, QImage::Format_RGB32);
        img.fill(QColor(30, 120, 200));
        const std::optional<BroadcastFile> f = broadcastAttach(broadcastEncoded(img, "JPG"), false);
        ASSERT_TRUE(f) << c.in.width() << "x" << c.in.height();
        EXPECT_FALSE(f->pdf);
        // The picked name is kept as it is, although the bytes are now a JPEG.
        EXPECT_EQ(f->name, "a.png");
        EXPECT_TRUE(f->bytes.startsWith("\xFF\xD8")) << "a JPEG";
        EXPECT_EQ(broadcastDecoded(f->bytes).size(), c.out) << c.in.width() << "x" << c.in.height();
    }

    // JPEG has no transparency, and the clear pixels here are black underneath. Dropping the alpha
    // without painting over white would turn the whole picture black, so one real black square is
    // drawn to tell the two apart.
    QImage clear(400, 300, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    // The painter is a temporary that ends with this statement, so the drawing is finished before
    // the image is encoded.
    QPainter(&clear).fillRect(0, 0, 100, 100, Qt::black);
    const QImage white = broadcastDecoded(broadcastAttach(broadcastEncoded(clear, "PNG"), false).value().bytes);
    // This point lies outside the 100 × 100 square and the next one inside it. The limits leave
    // room for what JPEG compression changes.
    EXPECT_GT(qGray(white.pixel(300, 200)), 245);
    EXPECT_LT(qGray(white.pixel(50, 50)), 10);

    // Red on the left, blue on the right; turned by its tag, red ends up on top.
    QImage turned(2000, 1000, QImage::Format_RGB32);
    turned.fill(Qt::blue);
    QPainter(&turned).fillRect(0, 0, 1000, 1000, Qt::red);
    const QImage upright = broadcastDecoded(broadcastAttach(broadcastRotatedJpeg(turned), false).value().bytes);
    // Turned, 2000 × 1000 becomes 1000 × 2000, which shrinks to 640 × 1280. Without the turn it
    // would be 1280 × 640.
    EXPECT_EQ(upright.size(), QSize(640, 1280));
    EXPECT_GT(qRed(upright.pixel(320, 100)), 200);
    EXPECT_GT(qBlue(upright.pixel(320, 1180)), 200);

    EXPECT_EQ(broadcastFailure(BroadcastService::attach(PickedFile{"not a picture", "a.jpg"}, false)),
              "That photo could not be read.");
    // A header claiming a huge picture is refused before anything is allocated.
    QByteArray huge = broadcastEncoded(QImage(8, 8, QImage::Format_RGB32), "PNG");
    // In a PNG the width and height are the eight bytes from offset 16. Eight bytes replace eight,
    // so everything after them keeps its place.
    huge.replace(16, 8, QByteArray::fromHex("0000fde80000fde8"));  // 65000 × 65000
    // The header's checksum has to match the new size, or the picture could be refused as damaged
    // and not as too big. It covers 17 bytes from offset 12, the chunk's type and its 13 bytes of
    // data, and is stored right after them at 12 + 17 = 29, highest byte first.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(huge.constData() + 12), 17);
    for (int i = 0; i < 4; ++i) huge[29 + i] = char((crc >> (24 - 8 * i)) & 0xFF);
    EXPECT_EQ(Broadcasts::shrinkPhoto(huge), std::nullopt);
}

TEST(BroadcastAttachmentTest, PickFileAsksForTheRightKind) {
    Broadcasting b;
    // The picker has been given no file yet, which acts as a cancelled pick: no attachment and no
    // failure, but the title and the extensions were still asked for.
    EXPECT_EQ(awaitFuture(b.service.pickFile(true)), std::nullopt);
    EXPECT_EQ(b.picker.title, "Choose the PDF");
    EXPECT_EQ(b.picker.extensions, QStringList({"pdf"}));
    // The pixels are not filled in, so the size is all that is checked. 50 × 40 is below the limit
    // and stays.
    b.picker.next = PickedFile{broadcastEncoded(QImage(50, 40, QImage::Format_RGB32), "PNG"), "shop.png"};
    const std::optional<BroadcastFile> f = awaitFuture(b.service.pickFile(false));
    EXPECT_EQ(b.picker.title, "Choose the photo");
    EXPECT_EQ(b.picker.extensions, QStringList({"jpg", "jpeg", "png"}));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->name, "shop.png");
    EXPECT_EQ(broadcastDecoded(f->bytes).size(), QSize(50, 40));
}

// ---- leads

TEST(BroadcastLeadsStoreTest, AddsEachNumberOnce) {
    Broadcasting b;
    EXPECT_TRUE(b.service.leads().isEmpty());
    // Both entries are the same number once the +91, spaces and dash are gone, so one is added.
    // The first keeps its place, with its name trimmed to "Ravi".
    EXPECT_EQ(awaitFuture(b.service.addLeads({{"  Ravi ", "+91 98470-12345"}, {"Ravi K", "98470 12345"}})), 1);
    // The result counts the people really added: the first is known already, the second has too
    // few digits and the third is no mobile number.
    EXPECT_EQ(awaitFuture(b.service.addLeads({{"Ravi", "9847012345"}, {"Short", "98470"}, {"Landline", "0484 2345678"}})), 0);
    EXPECT_EQ(awaitFuture(b.service.addLeads({{"Anu", "8089012345"}})), 1);
    EXPECT_EQ(b.service.leads(), (QList<BroadcastPerson>{{"Ravi", "9847012345"}, {"Anu", "8089012345"}}));
    EXPECT_EQ(b.dev.storage.getString("broadcast_leads"),
              R"([{"name":"Ravi","phone":"9847012345"},{"name":"Anu","phone":"8089012345"}])");

    // A damaged list reads as empty and is overwritten by the next change.
    b.dev.storage.saveString("broadcast_leads", "{not json");
    EXPECT_TRUE(b.service.leads().isEmpty());
    EXPECT_EQ(awaitFuture(b.service.addLeads({{"Anu", "8089012345"}})), 1);
    EXPECT_EQ(b.service.leads().size(), 1);
    awaitFuture(b.service.clearLeads());
    // Clearing writes an empty list; the entry in the storage is not removed.
    EXPECT_EQ(b.dev.storage.getString("broadcast_leads"), "[]");
}

}  // namespace
