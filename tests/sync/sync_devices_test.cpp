#include "standin/cloud_files.h"
#include "support/cloud_support.h"
#include "sync/sync_device.h"
#include "utils/iso_time.h"
#include "utils/json_read.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace sync_share_test {

const QString kA = QStringLiteral("a1a1a1a1a1a1");
const QString kB = QStringLiteral("b2b2b2b2b2b2");

// Each shade gives a different picture, so comparing bytes later shows which photo arrived, not
// just that one did. The shade is a colour channel and has to stay within 0 to 255; the tests go
// up to 69.
QByteArray pngOf(int shade) {
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(QColor(shade, 40, 90));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

TEST(SyncDeviceRecord, ReadsToleratesAndWritesInOrder) {
    const struct {
        const char* what;
        Json json;
        SyncDevice want;
    } cases[] = {
        {"empty", Json::object(), SyncDevice{}},
        {"label missing", Json{{"id", "c3c3c3c3c3c3"}, {"series", "C"}}, SyncDevice{"c3c3c3c3c3c3", "Device", "C", {}, ""}},
        {"any kind as text", Json{{"id", 12}, {"label", true}, {"series", nullptr}, {"app", 2.5}},
         SyncDevice{"12", "true", "", {}, "2.5"}},
        {"unreadable lastSeen", Json{{"label", "Counter"}, {"lastSeen", "yesterday"}}, SyncDevice{"", "Counter", "", {}, ""}},
        {"lastSeen not text", Json{{"lastSeen", 5}}, SyncDevice{}},
        {"lastSeen", Json{{"lastSeen", "2025-01-15T10:00:00.000"}},
         SyncDevice{"", "Device", "", QDateTime(QDate(2025, 1, 15), QTime(10, 0)), ""}},
    };
    // The fields are compared one by one, with the case's name in the trace, so a failure shows
    // both the case and the field.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SyncDevice got = SyncDevice::fromJson(c.json);
        EXPECT_EQ(got.id, c.want.id);
        EXPECT_EQ(got.label, c.want.label);
        EXPECT_EQ(got.series, c.want.series);
        EXPECT_EQ(got.app, c.want.app);
        EXPECT_EQ(got.lastSeen.has_value(), c.want.lastSeen.has_value());
        // The line above already reports a time present on one side only; this guard keeps an
        // empty optional from being dereferenced.
        if (got.lastSeen && c.want.lastSeen) {
            EXPECT_EQ(*got.lastSeen, *c.want.lastSeen);
        }
    }
    const SyncDevice d{"c3c3c3c3c3c3", "Counter 2", "C", QDateTime(QDate(2025, 1, 15), QTime(10, 0)), "2.3.0"};
    // Comparing the encoded text, not the parsed value, also pins the order of the keys, which
    // ordered_json keeps as they were inserted.
    EXPECT_EQ(JsonRead::encode(d.toJson()),
              R"({"id":"c3c3c3c3c3c3","label":"Counter 2","series":"C","lastSeen":"2025-01-15T10:00:00.000","app":"2.3.0"})");
    // A record without a time still writes the lastSeen key, with null as its value.
    EXPECT_EQ(SyncDevice{}.toJson()["lastSeen"], Json());
}

struct SyncShare : ::testing::Test, CloudPair {
    SyncShare() : CloudPair(kA, kB) {}

    // Stores a file without going through the sync engine, and waits until the upload is done.
    // Planting a name again replaces its content, which lets a test repair a bad file later.
    void plant(const QString& name, const QByteArray& bytes, const QString& mime = "application/octet-stream") {
        awaitFuture(a.cloud->putFile(name, bytes, mime));
    }
    // Products named by the photos, on a device's database.
    static void addProducts(CloudDevice& d, const QStringList& photos) {
        // Each name serves as both the product's name and its image_path, so one list describes
        // all the rows.
        d.shop.sync([photos](Executor& ex) {
            for (const QString& p : photos)
                ex.execute("INSERT INTO products (name, image_path, created_at, updated_at) VALUES (?, ?, "
                           "'2025-01-01T00:00:00.000', '2025-01-01T00:00:00.000')",
                           {p, p});
        });
    }
    // ASSERT_TRUE needs a void function and leaves only this helper, so the calling test runs on
    // after a failed open. The file is flushed and closed when f goes out of scope, before the
    // caller pushes.
    static void writePhoto(CloudDevice& d, const QString& name, const QByteArray& bytes) {
        QFile f(QDir(d.photoFolder()).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QStringList photosOn(CloudDevice& d) {
        return QDir(d.photoFolder()).entryList(QDir::Files, QDir::Name);
    }
    // Photo names the device has noted as being in the store, in the order they were noted. Both
    // pushing and fetching add to this list.
    QStringList marked(CloudDevice& d) {
        QStringList out;
        for (const Json& v : JsonRead::decode(d.meta("sync_images_up"))) out << JsonRead::text(v);
        return out;
    }
};

TEST_F(SyncShare, DeviceRecordsAreWrittenAtMostEveryTenMinutesAndReadSorted) {
    b.setMeta("bill_series", "B");
    a.sync();
    b.sync();
    const std::optional<Json> first = storedFile(SyncDevice::fileName(kA));
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)["mime"], "application/json");
    const SyncDevice written = SyncDevice::fromJson(JsonRead::decodeUtf8(storedBytes(SyncDevice::fileName(kA))));
    EXPECT_EQ(written.label, "Counter a1a1");
    EXPECT_EQ(written.series, "");
    EXPECT_EQ(written.app, "2.3.0");
    ASSERT_TRUE(written.lastSeen);
    EXPECT_LT(std::abs(written.lastSeen->secsTo(QDateTime::currentDateTime())), 120);
    a.sync();  // within ten minutes: not written again
    // The whole listing entry is compared, including its modifiedAt, not just the content.
    EXPECT_EQ(storedFile(SyncDevice::fileName(kA)), first);

    plant("device-c3c3c3c3c3c3.json", R"({"id":"c3c3c3c3c3c3","series":"C","lastSeen":"soon"})");
    plant("device-d4d4d4d4d4d4.json", "not a record");
    plant("device-e5e5e5e5e5e5.json", "[1, 2]");
    // The text that is not JSON and the list are left out, while the record with an unreadable
    // time stays, with the default label "Device". Three of the five device files therefore
    // remain, sorted by id.
    const QList<SyncDevice> devices = awaitFuture(b.engine->readDevices());
    QStringList order;
    for (const SyncDevice& d : devices) order << d.id + "/" + d.series + "/" + d.label;
    EXPECT_EQ(order, (QStringList{kA + "//Counter a1a1", kB + "/B/Counter b2b2", "c3c3c3c3c3c3/C/Device"}));
    EXPECT_FALSE(devices[2].lastSeen);
    // Reading the devices also saves the list in b's metadata, in the same order and in the form
    // toJson gives.
    const Json kept = JsonRead::decode(b.meta("sync_devices"));
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[2], devices[2].toJson());
}

TEST_F(SyncShare, WritingARecordNeedsADeviceId) {
    a.setMeta("sync_device", "");
    EXPECT_EQ(failureOf(a.engine->writeDevice()), SyncEngine::noDeviceMessage());
    // This is the name a record would get if the empty id were put into it.
    EXPECT_FALSE(storedFile("device-.json"));
}

TEST_F(SyncShare, PhotosGoUpOnceAndArriveThirtyARun) {
    QStringList photos;
    // The number is padded to two digits, so 5 gives p_05.png and sorting by name matches sorting
    // by number. The comparison of photosOn(b) with this list below depends on that.
    for (int i = 0; i < 70; ++i) photos << QStringLiteral("p_%1.png").arg(i, 2, 10, QLatin1Char('0'));
    addProducts(a, photos);
    addProducts(b, photos);
    for (int i = 0; i < 70; ++i) writePhoto(a, photos[i], pngOf(i));
    // One photo is in the store already (uploaded by a device that left): marked, not sent.
    plant("img-p_05.png", pngOf(5), "image/jpeg");
    // An upload would replace the stored file, so an unchanged time after the push shows that this
    // photo was not sent again.
    const QString plantedAt = QString::fromStdString((*storedFile("img-p_05.png"))["modifiedAt"]);

    awaitFuture(a.engine->pushImages());
    EXPECT_EQ(marked(a).size(), 70);
    EXPECT_EQ(QString::fromStdString((*storedFile("img-p_05.png"))["modifiedAt"]), plantedAt);
    EXPECT_EQ((*storedFile("img-p_00.png"))["mime"], "image/jpeg");
    const qsizetype uploads = standIn.server().requests("/api/v1/device/cloud/files").size();
    awaitFuture(a.engine->pushImages());  // every photo marked: the store is not even listed
    EXPECT_EQ(standIn.server().requests("/api/v1/device/cloud/files").size(), uploads);

    // Each run brings at most 30 photos, so 70 take three runs: 30, 30 and the last 10.
    for (const int expected : {30, 60, 70}) {
        awaitFuture(b.engine->fetchImages());
        EXPECT_EQ(photosOn(b).size(), expected);
    }
    EXPECT_EQ(photosOn(b), photos);
    QFile arrived(QDir(b.photoFolder()).filePath("p_42.png"));
    ASSERT_TRUE(arrived.open(QIODevice::ReadOnly));
    EXPECT_EQ(arrived.readAll(), pngOf(42));
    // Fetched photos are marked as well, so b has no reason to send them back.
    EXPECT_EQ(marked(b).size(), 70);
}

TEST_F(SyncShare, PhotosMissingFromTheStoreAreLookedForAgainNextRun) {
    addProducts(b, {"p_1.png", "p_2.png"});
    plant("img-p_2.png", pngOf(2));
    plant("img-p_1.png", "not a picture");
    // Bytes that are not a picture are neither written nor marked. The name stays wanted, and the
    // next run picks it up once the store holds a real image.
    awaitFuture(b.engine->fetchImages());
    EXPECT_EQ(photosOn(b), QStringList{"p_2.png"});
    EXPECT_EQ(marked(b), QStringList{"p_2.png"});
    plant("img-p_1.png", pngOf(1));
    awaitFuture(b.engine->fetchImages());
    EXPECT_EQ(photosOn(b), (QStringList{"p_1.png", "p_2.png"}));
}

TEST_F(SyncShare, PhotoNamesWithFolderPartsAreNeitherFetchedNorWritten) {
    // Covers a step to the parent folder, a subfolder, the bare parent, a colon and an absolute
    // path.
    const QStringList names{"../x", "a/b.jpg", "..", "c:d.png", "/etc/passwd"};
    addProducts(b, names);
    // What a name cut to its last part would find.
    plant("img-x", pngOf(1));
    plant("img-b.jpg", pngOf(2));
    plant("img-passwd", pngOf(3));
    const qsizetype before = standIn.server().requests().size();
    b.sync();
    for (const standin::Request& r : standIn.server().requests().mid(before)) {
        // The query is decoded first, so an escaped file name cannot slip past the search for
        // "img-".
        const QString q = QUrl::fromPercentEncoding(r.query.toUtf8());
        EXPECT_FALSE(q.contains("img-")) << q.toStdString();
    }
    EXPECT_TRUE(photosOn(b).isEmpty());
    // The search starts one level above the data folder, so it also finds a file written outside
    // the photo folder.
    QDirIterator it(QDir(b.shop.dataDir()).absoluteFilePath(".."), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString name = QFileInfo(it.next()).fileName();
        EXPECT_TRUE(name != "x" && name != "b.jpg" && name != "passwd") << it.filePath().toStdString();
    }
    // The skipped names are not marked as done either; the list was never written.
    EXPECT_EQ(b.meta("sync_images_up"), "");

    // Pushing skips them as well, and a photo of a plain name still goes up.
    addProducts(b, {"ok.png"});
    writePhoto(b, "ok.png", pngOf(9));
    awaitFuture(b.engine->pushImages());
    EXPECT_EQ(marked(b), QStringList{"ok.png"});
    EXPECT_EQ(storedBytes("img-ok.png"), pngOf(9));
}

}  // namespace sync_share_test
