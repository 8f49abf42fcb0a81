// The run steps of the sync engine beyond push and pull: product photos, snapshots and
// the device record.
#include "sync/sync_engine.h"

#include "data/db/app_database.h"
#include "data/journal/sync_meta_keys.h"
#include "data/product_images.h"
#include "sync/sync_snapshot.h"
#include "utils/futures.h"
#include "utils/iso_time.h"
#include "utils/json_read.h"

#include <QBuffer>
#include <QImageReader>
#include <QSet>

#include <algorithm>
#include <memory>

namespace {

using Json = nlohmann::ordered_json;

// The largest device record read; a real one is a few hundred bytes.
constexpr qint64 kDeviceRecordBytes = 64 * 1024;
// A photo's name in the store is this prefix plus the product's image_path: "a1.jpg" is kept as
// "img-a1.jpg". pushImages cuts the prefix off by its length when it reads a listing, so both
// directions must go on using this one constant.
const QString kImagePrefix = QStringLiteral("img-");
const QString kImageMime = QStringLiteral("image/jpeg");

// A missing id and an empty one are treated alike: both throw, so no file is ever named after an
// empty device id.
QString stepsDeviceOf(Executor& ex) {
    const QString device = AppDatabase::getMeta(ex, SyncMeta::device).value_or(QString());
    if (device.isEmpty()) throw SyncError(SyncEngine::noDeviceMessage());
    return device;
}

// The photo names already known to be in the store. pushImages skips these, and both image steps
// add to them.
QStringList stepsMarked(Executor& ex) {
    QStringList out;
    for (const Json& v : AppDatabase::getMetaList(ex, SyncMeta::imagesUp)) out.append(JsonRead::text(v));
    return out;
}

// Replaces the whole stored list, so a caller has to start from what stepsMarked returned and add
// to it; otherwise earlier marks are lost and those photos are considered for upload again.
void stepsWriteMarked(Executor& ex, const QStringList& marked) {
    Json list = Json::array();
    for (const QString& name : marked) list.push_back(JsonRead::str(name));
    AppDatabase::setMeta(ex, SyncMeta::imagesUp, JsonRead::encode(list));
}

// True when the bytes are a picture in a format Qt reads (the header only is looked at).
bool stepsLooksLikePicture(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return false;
    QImageReader reader(&buffer);
    return reader.canRead();
}

// State shared by the asynchronous steps of one image run, held by shared_ptr because the
// callbacks outlive the call that made it. The marks start as the stored list and grow as photos
// are dealt with; next is the index of the first name not yet started.
struct ImagesPlan {
    QStringList marked;
    QStringList names;  // what the step works through, in order
    qsizetype next = 0;
};

// Works through the plan's names one at a time, then stores its marks.
QFuture<void> stepsEachImage(QObject* context, AppDatabase& db, const std::shared_ptr<ImagesPlan>& plan,
                             std::function<QFuture<void>(const QString&)> step) {
    // Returning true asks for another round and false ends the loop. The index moves on before the
    // step has finished, so each name is started once: with two names, rounds one and two run
    // steps 0 and 1, and round three finds next == 2 and stops.
    QFuture<void> done = repeatWhile(context, [context, plan, step]() -> QFuture<bool> {
        if (plan->next >= plan->names.size()) return readyFuture(false);
        return thenOn(context, step(plan->names[plan->next++]), [] { return true; });
    });
    // The marks are copied here, after the loop, so that they include what the steps appended; the
    // database task then works on its own copy and not on the shared plan.
    return chainOn(context, done, [&db, plan] {
        return db.run([marked = plan->marked](Executor& ex) { stepsWriteMarked(ex, marked); });
    });
}

}  // namespace

// Fills in the engine's replaceable steps. The photo folder must be set first, because
// removeImages copies m_photos when its lambda is built; the copy lets the removal run in the
// background without touching the engine. The other steps go through this and use the member as it
// is when they run.
void SyncEngine::useStandardSteps(const ProductImages* photos) {
    m_photos = SyncProductPhotos(photos);
    Steps steps;
    steps.pushImages = [this] { return pushImages(); };
    steps.fetchImages = [this] { return fetchImages(); };
    steps.snapshotDue = [this] { return snapshotDue(); };
    steps.writeSnapshot = [this] { return writeSnapshot(); };
    steps.writeDevice = [this] { return writeDevice(); };
    steps.removeImages = [photos = m_photos](const QStringList& names) {
        return inBackground([photos, names] {
            for (const QString& name : names) photos.remove(name);
        });
    };
    setSteps(std::move(steps));
}

// Reads the device's details from the database, then puts them in the store under a name made from
// the id. The time is taken before the database task is queued, so lastSeen is the moment the step
// began.
QFuture<void> SyncEngine::writeDevice() {
    const QString at = now();
    QFuture<SyncDevice> read = m_db.run([app = m_appVersion, at](Executor& ex) {
        SyncDevice d;
        d.id = stepsDeviceOf(ex);
        d.label = AppDatabase::getMeta(ex, SyncMeta::label).value_or(QStringLiteral("Device"));
        d.series = AppDatabase::getMeta(ex, SyncMeta::billSeries).value_or(QString());
        d.lastSeen = parseIso(at);
        d.app = app;
        return d;
    });
    QFuture<RemoteFile> put = chainOn(this, read, [this](const SyncDevice& d) {
        return m_store.put(SyncDevice::fileName(d.id), JsonRead::encode(d.toJson()).toUtf8(),
                           QStringLiteral("application/json"));
    });
    // Set only once the store has accepted the record, and from a fresh clock reading, so it can
    // be later than the lastSeen inside the record.
    return thenOn(this, put, [this](const RemoteFile&) { m_deviceWrittenAt = m_clock(); });
}

// Lists the device records, reads them one after the other, sorts them, keeps the result in the
// database and only then hands it to the caller. The three shared values live on the heap since
// the callbacks run after this method has returned.
QFuture<QList<SyncDevice>> SyncEngine::readDevices() {
    // Through chainOn and thenOn: the list is kept on the database thread.
    auto found = std::make_shared<QList<SyncDevice>>();
    auto files = std::make_shared<QList<RemoteFile>>();
    auto next = std::make_shared<qsizetype>(0);
    QFuture<QList<RemoteFile>> listed = listPrefix(QStringLiteral("device-"));
    QFuture<void> read = chainOn(this, listed, [this, found, files, next](const QList<RemoteFile>& records) {
        *files = records;
        return repeatWhile(this, [this, found, files, next]() -> QFuture<bool> {
            if (*next >= files->size()) return readyFuture(false);
            // The file is copied and the index moved on before the read starts, so a record that
            // fails is passed over and not tried again in this run.
            const RemoteFile file = (*files)[(*next)++];
            // A record that cannot be read or decoded is left out.
            return thenOn(this, m_store.read(file.id), [found](QFuture<QByteArray> bytes) {
                // The callback takes the future itself, not its value, so result() rethrows a
                // failed read inside this try. Failed reads and undecodable records thus end in
                // the same place, and the loop carries on with the next file.
                try {
                    found->append(SyncDevice::fromJson(SyncEngine::decode(bytes.result(), kDeviceRecordBytes)));
                } catch (...) {
                }
                return true;
            });
        });
    });
    QFuture<void> kept = chainOn(this, read, [this, found] {
        // The sort is stable, so devices with the same series keep the order of the store's
        // listing.
        std::stable_sort(found->begin(), found->end(),
                         [](const SyncDevice& a, const SyncDevice& b) { return a.series < b.series; });
        Json list = Json::array();
        for (const SyncDevice& d : *found) list.push_back(d.toJson());
        // The stored list is replaced as a whole; when no record could be read it becomes an empty
        // array.
        return m_db.run(
            [text = JsonRead::encode(list)](Executor& ex) { AppDatabase::setMeta(ex, SyncMeta::devices, text); });
    });
    return thenOn(this, kept, [found] { return *found; });
}

// Several products may share one picture, and DISTINCT gives its name once, so it is handled once
// per run. The query sets no order.
QStringList SyncEngine::productImages(Executor& ex) {
    QStringList out;
    Cursor c = ex.prepare(QStringLiteral(
        "SELECT DISTINCT image_path FROM products WHERE image_path IS NOT NULL AND image_path != ''"));
    while (c.step()) out.append(c.column(0).toText());
    return out;
}

// Picks the photos that products use, that are not marked and that exist here, then uploads those
// the store lacks. The marks save work: when nothing is left to pick, the store is not asked at
// all.
QFuture<void> SyncEngine::pushImages() {
    // Each step through chainOn or thenOn: the database and the photo reads finish on other threads.
    auto plan = std::make_shared<ImagesPlan>();
    QFuture<std::pair<QStringList, QStringList>> read =
        m_db.run([](Executor& ex) { return std::make_pair(stepsMarked(ex), productImages(ex)); });
    QFuture<void> chosen = chainOn(this, read, [this, plan](const std::pair<QStringList, QStringList>& marks) {
        plan->marked = marks.first;
        // The file checks run in the background, which fills plan->names; the next step reads that
        // list only after this future has finished.
        return inBackground([plan, names = marks.second, photos = m_photos] {
            const QSet<QString> marked(plan->marked.cbegin(), plan->marked.cend());
            for (const QString& name : names)
                if (!marked.contains(name) && photos.exists(name)) plan->names.append(name);
        });
    });
    return chainOn(this, chosen, [this, plan]() -> QFuture<void> {
        if (plan->names.isEmpty()) return readyFuture();  // nothing listed or written
        return chainOn(this, listPrefix(kImagePrefix), [this, plan](const QList<RemoteFile>& files) {
            auto inStore = std::make_shared<QSet<QString>>();
            for (const RemoteFile& f : files) inStore->insert(f.name.mid(kImagePrefix.size()));
            return stepsEachImage(this, m_db, plan, [this, plan, inStore](const QString& name) -> QFuture<void> {
                // Already in the store, for example sent by another device or by a run that ended
                // before its marks were saved: it is marked without reading or sending the file.
                if (inStore->contains(name)) {
                    plan->marked.append(name);
                    return readyFuture();
                }
                QFuture<std::optional<QByteArray>> bytes =
                    inBackground([photos = m_photos, name] { return photos.read(name); });
                return chainOn(this, bytes, [this, plan, name](const std::optional<QByteArray>& photo) {
                    if (!photo) return readyFuture();  // gone: not marked
                    QFuture<RemoteFile> created = m_store.create(kImagePrefix + name, *photo, kImageMime);
                    // The mark follows a finished upload, so a photo whose upload failed stays
                    // unmarked and is picked again later.
                    return thenOn(this, created, [plan, name](const RemoteFile&) { plan->marked.append(name); });
                });
            });
        });
    });
}

// The reverse of pushImages: takes product photos that have no file here, looks each one up in the
// store, checks the bytes, writes the file and marks the name.
QFuture<void> SyncEngine::fetchImages() {
    // Each step through chainOn or thenOn: the database and the photo writes finish on other threads.
    auto plan = std::make_shared<ImagesPlan>();
    QFuture<void> chosen = chainOn(this, m_db.run([](Executor& ex) { return productImages(ex); }),
                                   [this, plan](const QStringList& names) {
                                       return inBackground([plan, names, photos = m_photos] {
                                           for (const QString& name : names) {
                                               // The limit counts names picked, not names looked
                                               // at, so photos already on this device use up none
                                               // of it.
                                               if (plan->names.size() >= fetchImagesPerRun) break;
                                               // The name comes from a product row and is about to
                                               // be used as a file name, so plainName is tested
                                               // before exists sees it.
                                               if (SyncProductPhotos::plainName(name) && !photos.exists(name))
                                                   plan->names.append(name);
                                           }
                                       });
                                   });
    return chainOn(this, chosen, [this, plan]() -> QFuture<void> {
        if (plan->names.isEmpty()) return readyFuture();
        QFuture<QStringList> marks = m_db.run([](Executor& ex) { return stepsMarked(ex); });
        return chainOn(this, marks, [this, plan](const QStringList& marked) {
            // stepsEachImage writes the whole list back, so the plan has to begin with the stored
            // marks even though the choice of names did not need them.
            plan->marked = marked;
            return stepsEachImage(this, m_db, plan, [this, plan](const QString& name) {
                return chainOn(this, m_store.find(kImagePrefix + name),
                               [this, plan, name](const std::optional<RemoteFile>& file) -> QFuture<void> {
                                   if (!file) return readyFuture();  // the next run looks again
                                   QFuture<bool> written = chainOn(this, m_store.read(file->id),
                                                                   [name, photos = m_photos](const QByteArray& bytes) {
                                                                       return inBackground([bytes, name, photos] {
                                                                           // The order matters: bytes that are not a picture
                                                                           // give false before write is reached, so they never
                                                                           // become a file here.
                                                                           return stepsLooksLikePicture(bytes) &&
                                                                                  photos.write(name, bytes);
                                                                       });
                                                                   });
                                   return thenOn(this, written, [plan, name](bool done) {
                                       // A photo that came from the store need not be sent back,
                                       // hence the mark. The name may be marked already, when the
                                       // file was uploaded earlier and has since gone from this
                                       // device; the test keeps it from being listed twice.
                                       if (done && !plan->marked.contains(name)) plan->marked.append(name);
                                   });
                               });
            });
        });
    });
}

// Due only when neither this device nor the store has a recent snapshot. The device's own time is
// checked first because it needs no request to the store.
QFuture<bool> SyncEngine::snapshotDue() {
    const QDateTime at = m_clock();
    QFuture<QString> own =
        m_db.run([](Executor& ex) { return AppDatabase::getMeta(ex, SyncMeta::snapshotAt).value_or(QString()); });
    return chainOn(this, own, [this, at](const QString& ownAt) -> QFuture<bool> {
        const std::optional<QDateTime> last = parseIso(ownAt);
        if (last && last->secsTo(at) < snapshotSeconds) return readyFuture(false);
        return thenOn(this, listPrefix(QStringLiteral("snap-")), [at](const QList<RemoteFile>& files) {
            // A recent snapshot from any device is enough to wait. Files without a valid time are
            // ignored, and an empty listing gives true, so the first snapshot of a shop is due.
            return std::none_of(files.cbegin(), files.cend(), [&at](const RemoteFile& f) {
                return f.modifiedAt.isValid() && f.modifiedAt.secsTo(at) < snapshotSeconds;
            });
        });
    });
}

// Gathers the device id, then the shop's map, exports both with the tables as compressed bytes,
// uploads them and finally notes the time. Without a device id it fails at the first step, before
// the shop is read.
QFuture<void> SyncEngine::writeSnapshot() {
    // Each step through chainOn: the database, its reading connection and the store finish
    // their futures on other threads.
    auto device = std::make_shared<QString>();
    QFuture<Json> shop = chainOn(this, m_db.run([](Executor& ex) { return stepsDeviceOf(ex); }),
                                 [this, device](const QString& id) {
                                     *device = id;
                                     return m_shop.read();
                                 });
    QFuture<QByteArray> bytes = chainOn(this, shop, [this, device](const Json& shopMap) {
        // On the reading connection: bills go on being saved while it reads and compresses.
        return m_db.read([id = *device, shopMap, at = now()](Executor& ex) {
            return SyncSnapshot::exportGzip(ex, id, shopMap, at);
        });
    });
    QFuture<RemoteFile> put = chainOn(this, bytes, [this, device](const QByteArray& gz) {
        return m_store.put(SyncSnapshot::fileName(*device), gz, QString::fromLatin1(SyncSnapshot::mime));
    });
    // Written only after the upload, so a failed one leaves snapshotAt as it was and snapshotDue
    // can answer true again.
    return chainOn(this, put, [this](const RemoteFile&) {
        return m_db.run([at = now()](Executor& ex) {
            AppDatabase::setMeta(ex, SyncMeta::snapshotAt, at);
            AppDatabase::setMeta(ex, SyncMeta::snapshotStale, QString());
        });
    });
}
