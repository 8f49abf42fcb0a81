// Starting the shop's sync on its first device, joining it from another, leaving it and
// renaming a device.
#include "sync/sync_engine.h"

#include "cloud/cloud_service.h"
#include "data/db/app_database.h"
#include "data/journal/sync_journal.h"
#include "data/journal/sync_meta_keys.h"
#include "data/repositories/sales_repository.h"
#include "sync/sync_snapshot.h"
#include "utils/futures.h"
#include "utils/json_read.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <exception>
#include <memory>

namespace {

using Json = nlohmann::ordered_json;

const QString kSnapPrefix = QStringLiteral("snap-");

void setupNewestFirst(QList<RemoteFile>& files) {
    std::stable_sort(files.begin(), files.end(),
                     [](const RemoteFile& a, const RemoteFile& b) { return a.modifiedAt > b.modifiedAt; });
}

// A failed start: sync off again, and the discarded id off the bills it was put on.
void setupUndoStart(Executor& ex, const QString& device) {
    ex.transaction([&](Executor& tx) {
        SyncJournal::clear(tx);
        tx.execute(QStringLiteral("UPDATE sales SET device_id = NULL WHERE device_id = ?"), {device});
    });
}

}  // namespace

const QStringList& SyncEngine::billLetters() {
    static const QStringList letters = [] {
        QStringList out;
        for (char c = 'B'; c <= 'Z'; ++c)
            if (c != 'I' && c != 'O') out.append(QString(QLatin1Char(c)));
        return out;
    }();
    return letters;
}

std::optional<QString> SyncEngine::snapDevice(const QString& name) {
    static const QRegularExpression re(QStringLiteral("^snap-([0-9a-f]+)\\.json\\.gz\\z"));
    const QRegularExpressionMatch m = re.match(name);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1);
}

QString SyncEngine::othersActiveMessage() {
    return QStringLiteral("Another device already started sync for this shop. Join it instead.");
}

QString SyncEngine::noShopDataMessage() { return QStringLiteral("No shop data found in zarvel Cloud yet."); }

QString SyncEngine::lettersUsedMessage() {
    return QStringLiteral("All 23 bill letters are in use. Stop sync on a device you no longer use, then join again.");
}

QString SyncEngine::secondFirstMessage() {
    return QStringLiteral("Another device started sync for this shop at the same time. Stop sync on one of the two, "
                          "then join the shop from it.");
}

QFuture<SyncRemoteInfo> SyncEngine::inspect() {
    auto snaps = std::make_shared<QList<RemoteFile>>();
    const QFuture<QList<SyncDevice>> devicesRead = chainOn(this, listPrefix(kSnapPrefix), [this, snaps](const QList<RemoteFile>& files) {
        *snaps = files;
        setupNewestFirst(*snaps);
        return readDevices();
    });
    return thenOn(this, devicesRead, [this, snaps](const QList<SyncDevice>& devices) {
        SyncRemoteInfo info;
        const QDateTime now = m_clock();
        info.devices = devices;
        info.hasSnapshot = !snaps->isEmpty();
        if (info.hasSnapshot) info.newestSnapshot = snaps->first().modifiedAt;
        info.othersActive = info.hasSnapshot || std::any_of(devices.cbegin(), devices.cend(), [&now](const SyncDevice& d) {
                                return !d.lastSeen || d.lastSeen->secsTo(now) < activeDeviceSeconds;
                            });
        return info;
    });
}

QFuture<void> SyncEngine::startAsFirst(const QString& label) { return doStart(label); }

CoFuture<void> SyncEngine::doStart(QString label) {
    QFuture<SyncRemoteInfo> inspected = inspect();
    const SyncRemoteInfo before = co_await inspected;
    if (before.othersActive) throw SyncError(othersActiveMessage());
    QFuture<QString> claimRead =
        m_db.run([](Executor& ex) { return AppDatabase::getMeta(ex, SyncMeta::claim).value_or(QString()); });
    const QString claimedBefore = co_await claimRead;
    // The new id comes from the database thread's generator, as the shop's uids do.
    QFuture<QString> started = m_db.run([label](Executor& ex) {
        const QString id = newSyncDeviceId();
        ex.transaction([&](Executor& tx) {
            SyncJournal::clear(tx);
            AppDatabase::setMeta(tx, SyncMeta::claim, id);
            AppDatabase::setMeta(tx, SyncMeta::device, id);
            AppDatabase::setMeta(tx, SyncMeta::label, label);
            AppDatabase::setMeta(tx, SyncMeta::clock, QStringLiteral("1"));
            AppDatabase::setMeta(tx, SyncMeta::enabled, QStringLiteral("1"));
            tx.execute(QStringLiteral("UPDATE sales SET device_id = ? WHERE device_id IS NULL"), {id});
        });
        return id;
    });
    const QString id = co_await started;
    std::exception_ptr failed;
    try {
        Json shop = Json::object();
        shop["format"] = "zarvel-sync";
        shop["version"] = 1;
        shop["tenantId"] = JsonRead::str(m_shopId);
        shop["createdAt"] = JsonRead::str(now());
        shop["createdBy"] = JsonRead::str(id);
        const QByteArray shopBytes = JsonRead::encode(shop).toUtf8();
        // The claim of the folder: "shop.json" is made only when none is there, so that of
        // two devices starting at once the second is told to join. One that this device's
        // own failed start left, or one older than claimStaleSeconds in a folder where no
        // device was seen (devices that all left long ago), gives way first.
        QFuture<std::optional<RemoteFile>> claimFound = m_store.find(QStringLiteral("shop.json"));
        const std::optional<RemoteFile> claim = co_await claimFound;
        if (claim) {
            QFuture<QByteArray> claimBytes = m_store.read(claim->id);
            const QByteArray claimText = co_await claimBytes;
            const QString by = JsonRead::text(JsonRead::field(JsonRead::decodeUtf8(claimText), "createdBy"));
            const bool own = !by.isEmpty() && by == claimedBefore;
            const bool stale = !claim->modifiedAt.isValid() || claim->modifiedAt.secsTo(m_clock()) > claimStaleSeconds;
            if (!own && !stale) throw SyncError(othersActiveMessage());
            QFuture<void> claimRemoved = m_store.remove(claim->id);
            co_await claimRemoved;
        }
        QFuture<RemoteFile> shopPut =
            m_store.createNew(QStringLiteral("shop.json"), shopBytes, QStringLiteral("application/json"));
        bool taken = false;
        try {
            co_await shopPut;
        } catch (const CloudException& e) {
            if (e.status() != CloudService::nameTaken) throw;
            taken = true;
        }
        if (taken) throw SyncError(othersActiveMessage());
        QFuture<void> snapshotPut = writeSnapshot();
        co_await snapshotPut;
        QFuture<void> devicePut = writeDevice();
        co_await devicePut;
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed) {
        QFuture<void> undone = m_db.run([id](Executor& ex) { setupUndoStart(ex, id); });
        co_await undone;
        std::rethrow_exception(failed);
    }
    if (m_steps.pushImages) {
        QFuture<void> photos = m_steps.pushImages();
        co_await photos;
    }
    const QString at = now();
    QFuture<void> noted = m_db.run([at](Executor& ex) { AppDatabase::setMeta(ex, SyncMeta::lastOk, at); });
    co_await noted;

    // Two devices that started at once: each sees the other's snapshot or record now.
    QFuture<QList<RemoteFile>> snapsListed = listPrefix(kSnapPrefix);
    const QList<RemoteFile> snaps = co_await snapsListed;
    QFuture<QList<SyncDevice>> devicesRead = readDevices();
    const QList<SyncDevice> devices = co_await devicesRead;
    const bool otherSnap = std::any_of(snaps.cbegin(), snaps.cend(), [&id](const RemoteFile& f) {
        const std::optional<QString> owner = snapDevice(f.name);
        return owner && *owner != id;
    });
    const bool otherFirst = std::any_of(devices.cbegin(), devices.cend(),
                                        [&id](const SyncDevice& d) { return d.id != id && d.series.isEmpty(); });
    if (otherSnap || otherFirst) throw SyncError(secondFirstMessage());
}

QFuture<void> SyncEngine::join(const QString& label, bool keepLocal) { return doJoin(label, keepLocal); }

CoFuture<void> SyncEngine::doJoin(QString label, bool keepLocal) {
    QFuture<QList<RemoteFile>> snapsListed = listPrefix(kSnapPrefix);
    QList<RemoteFile> snaps = co_await snapsListed;
    if (snaps.isEmpty()) throw SyncError(noShopDataMessage());
    setupNewestFirst(snaps);
    QFuture<QList<SyncDevice>> devicesRead = readDevices();
    QList<SyncDevice> devices = co_await devicesRead;
    QSet<QString> recorded;
    for (const SyncDevice& d : devices) recorded.insert(d.id);
    const auto fromRecorded = std::find_if(snaps.cbegin(), snaps.cend(), [&recorded](const RemoteFile& f) {
        const std::optional<QString> owner = snapDevice(f.name);
        return owner && recorded.contains(*owner);
    });
    const RemoteFile chosen = fromRecorded != snaps.cend() ? *fromRecorded : snaps.first();

    QFuture<QByteArray> downloaded = m_store.read(chosen.id);
    const QByteArray bytes = co_await downloaded;
    // Inflated off the UI thread; the import reads the text in one pass on the database thread.
    std::shared_ptr<const QByteArray> text;
    try {
        QFuture<std::shared_ptr<const QByteArray>> inflated =
            inBackground([bytes] { return std::make_shared<const QByteArray>(inflateFile(bytes, maxSnapshotBytes)); });
        text = co_await inflated;
    } catch (const SyncFileError& e) {
        throw SyncError(e.tooLarge() ? fileTooLarge(chosen.name, maxSnapshotBytes) : SyncSnapshot::damagedMessage());
    }

    // The records again, just before the letter is chosen: a device that joined meanwhile
    // holds its letter.
    QFuture<QList<SyncDevice>> devicesAgain = readDevices();
    devices = co_await devicesAgain;
    QSet<QString> used;
    for (const SyncDevice& d : devices) used.insert(d.series);
    const auto free = std::find_if(billLetters().cbegin(), billLetters().cend(),
                                   [&used](const QString& letter) { return !used.contains(letter); });
    if (free == billLetters().cend()) throw SyncError(lettersUsedMessage());
    const QString series = *free;
    // The id is drawn on the database thread, from its sources (a test's seeded ones).
    QFuture<Json> joined = m_db.run([text, label, series, keepLocal](Executor& ex) {
        return joinInTransaction(ex, *text, newSyncDeviceId(), label, series, keepLocal);
    });
    const Json head = co_await joined;
    const Json& shopField = JsonRead::field(head, "shop");
    const std::optional<Json> shop = shopField.is_object() ? std::optional<Json>(shopField) : std::nullopt;
    text.reset();  // the whole shop's text goes before the uploads

    QFuture<void> recordPut = writeDevice();
    co_await recordPut;
    if (shop) {
        QFuture<void> settingsWritten = m_shop.write(*shop);
        co_await settingsWritten;
    }
    QFuture<SyncRunResult> firstRun = syncNow();
    co_await firstRun;
}

Json SyncEngine::joinTablesText(Executor& tx, QByteArrayView snapshotText, const QString& device, const QString& label,
                                const QString& series, bool keepLocal) {
    Json own;
    if (keepLocal) own = SyncSnapshot::readTables(tx);
    const SalesRepository::Counters counters = SalesRepository::countersIn(tx);
    SyncJournal::clear(tx);
    Json head = SyncSnapshot::importSnapshotText(tx, snapshotText);
    AppDatabase::setMeta(tx, SyncMeta::device, device);
    AppDatabase::setMeta(tx, SyncMeta::label, label);
    AppDatabase::setMeta(tx, SyncMeta::enabled, QStringLiteral("1"));
    AppDatabase::setMeta(tx, SyncMeta::billSeries, series);
    SalesRepository::carryCounters(tx, counters, series);
    if (keepLocal) SyncSnapshot::graft(tx, own, device);
    return head;
}

Json SyncEngine::joinInTransaction(Executor& ex, QByteArrayView snapshotText, const QString& device,
                                   const QString& label, const QString& series, bool keepLocal) {
    // Once the import has emptied and refilled the tables, nearly every page is changed
    // within the transaction, so each later statement that may have to be undone on its
    // own (the import's rebuilt indexes and search tables, the graft's inserts whose
    // search triggers write the index) first copies every page it touches to a statement
    // journal. Kept in memory, not written out to a temporary file.
    return ex.transactionInMemory(
        [&](Executor& tx) { return joinTablesText(tx, snapshotText, device, label, series, keepLocal); });
}

QFuture<void> SyncEngine::leave() { return doLeave(); }

CoFuture<void> SyncEngine::doLeave() {
    QString id;
    try {
        QFuture<QString> stored =
            m_db.run([](Executor& ex) { return AppDatabase::getMeta(ex, SyncMeta::device).value_or(QString()); });
        id = co_await stored;
    } catch (...) {
    }
    if (!id.isEmpty()) {
        const QStringList names{SyncDevice::fileName(id), SyncSnapshot::fileName(id)};
        for (const QString& name : names) {
            try {
                QFuture<std::optional<RemoteFile>> found = m_store.find(name);
                const std::optional<RemoteFile> file = co_await found;
                if (file) {
                    QFuture<void> removed = m_store.remove(file->id);
                    co_await removed;
                }
            } catch (...) {
                // Best effort: the local state goes all the same.
            }
        }
    }
    QFuture<void> cleared = m_db.run([](Executor& ex) { SyncJournal::clear(ex); });
    co_await cleared;
}

QFuture<void> SyncEngine::rename(const QString& label) {
    return chainOn(this, m_db.run([label](Executor& ex) { AppDatabase::setMeta(ex, SyncMeta::label, label); }),
                   [this] { return writeDevice(); });
}
