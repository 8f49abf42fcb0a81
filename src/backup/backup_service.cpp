/*
 * Makes, lists, checks and restores backups of a shop, as local files, as gzipped cloud files and
 * through Google Drive. An outgoing backup starts with a header taken on the calling thread, goes
 * through a repository task that reads the shop, and then into a file or an upload; its time is
 * stored only once that has succeeded. A restore goes the other way: the backup is checked, a
 * safety copy is kept unless the caller made one, the shop is replaced, and the settings follow
 * last. Steps are futures chained on m_context, with heavy reading, comparing and packing sent to
 * the background.
 */
#include "backup/backup_service.h"

#include "backup/google_drive_service.h"
#include "cloud/cloud_service.h"
#include "data/product_images.h"
#include "net/settings_service.h"
#include "net/storage_service.h"
#include "platform/file_write.h"
#include "utils/file_names.h"
#include "utils/formats/gzip.h"
#include "utils/futures.h"
#include "utils/iso_time.h"
#include "utils/user_error.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <stdexcept>
#include <nlohmann/json.hpp>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

using Json = nlohmann::ordered_json;

// Makes a folder private to this user (0700), with its parents when missing.
QString backupPrivateFolder(const QString& path) {
    // A link is tested on its own because exists() follows links: a dangling one reports false
    // there, yet must still be refused. A path where nothing exists yet passes and is made below.
    const QFileInfo info(path);
    if (info.isSymLink() || (info.exists() && !info.isDir()))
        throw UserError(QStringLiteral("The folder %1 is not a plain folder, so no backup was written there.").arg(path));
    // mkpath only returns a bool, so the reason is taken from errno. It is cleared first, or a
    // value left by an earlier call could be taken for this failure, and it is copied at once
    // because later calls may change it.
    errno = 0;
    if (!QDir().mkpath(path)) {
        const int systemError = errno;
        // When the system's error leads to a finding, the message names what stands in the way;
        // otherwise the general sentence below is used.
        if (const WriteAccess::Finding found = WriteAccess::ofFolder(path, systemError))
            throw WholeSentenceError(WriteAccess::sentence(found,
                                                           {QStringLiteral("zarvel's backups folder"),
                                                            QStringLiteral("zarvel's data folder")},
                                                  QStringLiteral("the folder %1 could not be made").arg(QDir::toNativeSeparators(path)),
                                                  QStringLiteral("try again")));
        throw UserError(QStringLiteral("Could not make the backups folder %1. Check that the disk is not full and "
                                       "that this user may write there.")
                            .arg(path));
    }
#ifdef Q_OS_UNIX
    ::chmod(QFile::encodeName(path).constData(), 0700);
#endif
    return QDir::cleanPath(path);
}

// Gives none for a key that was never stored, so callers treat "never backed up" and "no time
// known" alike.
std::optional<QDateTime> backupStoredTime(StorageService& storage, const char* key) {
    const auto text = storage.getString(QString::fromLatin1(key));
    return text ? parseIso(*text) : std::nullopt;
}

}  // namespace

QString LocalCopy::labelOf(const QString& tag) {
    // Built once, on the first call. A tag that is not listed, the empty one included, gets the
    // general label.
    static const QHash<QString, QString> labels{
        {QStringLiteral("before-reset"), QStringLiteral("Before a reset")},
        {QStringLiteral("before-sync"), QStringLiteral("Before joining sync")},
        {QStringLiteral("before-delete"), QStringLiteral("Before deleting all")},
        {QStringLiteral("before-restore"), QStringLiteral("Before restoring a copy")},
        {QStringLiteral("before-archive"), QStringLiteral("Before archiving old bills")},
    };
    return labels.value(tag, QStringLiteral("Copy of the shop"));
}

// m_context is created here, so it belongs to the constructing thread, and continuations tied to
// it run there. The repository handle and the services are held by reference and must outlive this
// object; cloud may be null, which the cloud methods check for.
BackupService::BackupService(const RepositoryHandle<BackupRepository>& repository, SettingsService& settings,
                             StorageService& storage, GoogleDriveService& drive, CloudService* cloud, Environment env)
    : m_repository(repository), m_settings(settings), m_storage(storage), m_drive(drive), m_cloud(cloud),
      m_env(std::move(env)), m_context(std::make_unique<QObject>()) {}

// Members are destroyed in reverse order of declaration, so m_context goes first, while m_env and
// the references are still there.
BackupService::~BackupService() = default;

// The callback may be unset, throw, or give none or an empty text; each of these ends in
// fallbackAppVersion, so a backup is not stopped for want of a version.
QString BackupService::appVersion() const {
    std::optional<QString> version;
    try {
        if (m_env.appVersion) version = m_env.appVersion();
    } catch (...) {
    }
    return version && !version->isEmpty() ? *version : QString::fromLatin1(fallbackAppVersion);
}

QString BackupService::cloudNotSetUpMessage() { return QStringLiteral("zarvel Cloud is not set up in this build"); }

// Reads the settings and the clock directly, so the callers build the header before their database
// task starts and hand it over by value.
BackupHeader BackupService::header() const {
    const AppSettings settings = m_settings.loadSettings();
    BackupHeader header;
    header.app = appVersion();
    // An indent of -1 gives compact text. The replace handler puts a replacement character where a
    // string holds invalid UTF-8; the default handler would throw, and one bad character in a
    // setting would stop the backup.
    header.settingsJson = QByteArray::fromStdString(settings.toJson().dump(-1, ' ', false, Json::error_handler_t::replace));
    header.printerJson =
        QByteArray::fromStdString(m_settings.loadPrinter().toJson().dump(-1, ' ', false, Json::error_handler_t::replace));
    header.tenantId = settings.profile.tenantId;
    header.createdAt = now();
    return header;
}

// The header is evaluated in the capture, on the calling thread, not in the task. The images
// pointer is dereferenced in the task, so it must be set and outlive the run.
QFuture<QByteArray> BackupService::document() {
    const ProductImages* images = m_env.images;
    return m_repository.run(
        [images, header = header()](Executor& ex) { return BackupRepository::exportJson(ex, *images, header); });
}

// The time goes down to the minute only, so two names made for the same shop within one minute are
// equal.
QString BackupService::fileName(const QString& shopId, const QDateTime& at) {
    return QStringLiteral("zarvel-%1-%2.json").arg(shopFileNamePart(shopId), at.toString(QStringLiteral("yyyyMMdd-HHmm")));
}

QString BackupService::copyName(const QString& fileName, const QString& tag) {
    QString name = fileName;
    // The 5 replaced below is the length of ".json". With the tag "before-sync", "zarvel-a.json"
    // becomes "zarvel-a-before-sync.json"; a name without ".json" comes back unchanged and carries
    // no tag.
    const qsizetype at = name.indexOf(QLatin1String(".json"));
    if (at >= 0) name.replace(at, 5, QLatin1Char('-') + fileNamePart(tag) + QLatin1String(".json"));
    return name;
}

// The digits run from year to minute at fixed width, so the order of the names is the order in
// time. listCloudBackups sorts by name and pruneCloud relies on that, so a change of format would
// change which backups are deleted.
QString BackupService::cloudName(const QDateTime& at) {
    return QStringLiteral("backup-%1.json.gz").arg(at.toString(QStringLiteral("yyyyMMdd-HHmm")));
}

QString BackupService::tagOf(const QString& fileName) {
    // Reads back what copyName wrote. Only tags that start with "before-" and go on in lower-case
    // letters and hyphens are found, so a new tag holding a digit or a capital would read as none.
    static const QRegularExpression re(QStringLiteral("-(before-[a-z-]+)\\.json$"));
    const auto m = re.match(fileName);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString BackupService::exportName() const { return fileName(m_settings.loadSettings().profile.tenantId); }

QFuture<QString> BackupService::exportTo(const QString& path) {
    const ProductImages* images = m_env.images;
    // Written into the file as it is made, so the shop is never held whole in memory.
    QFuture<QString> written = m_repository.run([path, images, header = header()](Executor& ex) {
        FileWrite::stream(path, [&](QIODevice& out) { BackupRepository::exportTo(ex, *images, header, out); },
                          {QStringLiteral("the backup")}, {.ownerOnly = true});
        return path;
    });
    // thenOn: the file is written on the database thread.
    return thenOn(m_context.get(), written, [this](const QString& file) {
        // Runs after the write has succeeded, so the stored time is that of the finished file, not
        // of the call. The three keys belong together: the place tells whether the last backup was
        // a file, and the folder is where it went.
        remember({{lastBackupKey, isoString(now())},
                  {lastBackupPlaceKey, QStringLiteral("file")},
                  {lastBackupFolderKey, QFileInfo(file).absolutePath()}});
        return file;
    });
}

void BackupService::remember(std::initializer_list<std::pair<const char*, QString>> values) {
    // The backup is made whatever happens here: a key that cannot be stored is only logged.
    try {
        // Keys are stored in the order given, and the first UserError ends the loop: those before
        // it stay stored, those after it are not tried. Another kind of exception passes on to the
        // caller.
        for (const auto& [key, value] : values) m_storage.saveString(QString::fromLatin1(key), value);
    } catch (const UserError& e) {
        qWarning().noquote() << "The time of the last backup was not kept:" << e.message();
    }
}

std::optional<QDateTime> BackupService::lastBackupAt() const { return backupStoredTime(m_storage, lastBackupKey); }

std::optional<QDateTime> BackupService::lastCloudBackupAt() const {
    return backupStoredTime(m_storage, lastCloudBackupKey);
}

BackupService::Place BackupService::lastBackupPlace() const {
    const auto place = m_storage.getString(QString::fromLatin1(lastBackupPlaceKey));
    // Only the exact text "drive" means Drive; a missing or unknown value counts as a file.
    return place && *place == QLatin1String("drive") ? Place::drive : Place::file;
}

std::optional<QString> BackupService::lastBackupFolder() const {
    const auto folder = m_storage.getString(QString::fromLatin1(lastBackupFolderKey));
    // The folder is checked on each call, since it may have been deleted or sat on a drive that is
    // no longer plugged in.
    if (!folder || folder->isEmpty() || !QFileInfo(*folder).isDir()) return std::nullopt;
    return folder;
}

std::optional<QString> BackupService::driveAccount() const {
    return m_storage.getString(QString::fromLatin1(driveAccountKey));
}

QString BackupService::backupsDir(const QString& dataDir) {
    return backupPrivateFolder(QDir(dataDir).filePath(QString::fromLatin1(backupsFolder)));
}

QString BackupService::archivesDir(const QString& dataDir) {
    // Going through backupsDir first checks the parent and makes it private too; making only the
    // inner path would create the parent without setting its permissions.
    return backupPrivateFolder(QDir(backupsDir(dataDir)).filePath(QString::fromLatin1(archivesFolder)));
}

QList<LocalCopy> BackupService::localCopies() const {
    QList<LocalCopy> copies;
    // The path is built here instead of through backupsDir, so listing neither creates the folder
    // nor throws: with no folder there are simply no copies.
    const QDir dir(QDir(m_env.dataDir).filePath(QString::fromLatin1(backupsFolder)));
    if (!dir.exists()) return copies;
    // The listing is not recursive and takes files only, so what lies in the archives folder is
    // neither shown as a safety copy nor counted when old copies are pruned.
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& info : entries) {
        if (!info.isFile() || info.isSymLink() || !info.fileName().endsWith(QLatin1String(".json"))) continue;
        copies.append({info.absoluteFilePath(), info.lastModified(), info.size(), tagOf(info.fileName())});
    }
    std::sort(copies.begin(), copies.end(), [](const LocalCopy& a, const LocalCopy& b) {
        // Copies with equal times are ordered by path, which is unique in a folder. The order is
        // therefore fixed, and keepLocalCopy can cut the list by position.
        if (a.modified != b.modified) return a.modified > b.modified;
        return a.file > b.file;
    });
    return copies;
}

QFuture<QString> BackupService::keepLocalCopy(const QString& tag) {
    // The name and the header are settled on the calling thread, before the task is queued. The
    // task itself uses this object, so the service must live until it has run.
    const QString name = copyName(fileName(m_settings.loadSettings().profile.tenantId), tag);
    const QString dataDir = m_env.dataDir;
    const ProductImages* images = m_env.images;
    // Written into the file as it is made, so the shop is never held whole in memory.
    return m_repository
        .run([this, dataDir, name, images, header = header()](Executor& ex) {
            const QString path = QDir(backupsDir(dataDir)).filePath(name);
            // Read back before anything counts on it: a copy that is not whole stops the step
            // that needed it.
            FileWrite::stream(path, [&](QIODevice& out) { BackupRepository::exportTo(ex, *images, header, out); },
                              {.what = QStringLiteral("the safety copy"),
                               .after = QStringLiteral(" and nothing was changed"),
                               .own = {QStringLiteral("the safety copy"), QStringLiteral("zarvel's backups folder")}},
                              {.ownerOnly = true, .readBack = true});
            // The oldest copies go here, in the task: a continuation attached to this future
            // could race the database thread finishing it.
            const QList<LocalCopy> copies = localCopies();
            // The list is newest first and already holds the new copy. With five copies and
            // keptCopies at 3, those at 3 and 4 are deleted; with three or fewer the loop does not
            // start. A failed write throws before this point, so old copies go only after the new
            // one was read back.
            for (qsizetype i = keptCopies; i < copies.size(); ++i) deleteLocalCopy(copies.at(i));
            return path;
        });
}

void BackupService::deleteLocalCopy(const LocalCopy& copy) const {
    const QFileInfo info(copy.file);
    // Both sides are made absolute and cleaned before they are compared, so a relative data folder
    // or a ".." in the path does not make equal folders look different.
    const QString folder = QDir::cleanPath(QDir(m_env.dataDir).filePath(QString::fromLatin1(backupsFolder)));
    // Only a file directly in the backups folder.
    if (QDir::cleanPath(info.absolutePath()) != QDir::cleanPath(QFileInfo(folder).absoluteFilePath())) return;
    // The result is ignored: a copy that cannot be removed stays, and a later pruning lists it
    // again.
    QFile::remove(info.absoluteFilePath());
}

QFuture<QString> BackupService::saveLocalCopyAs(const LocalCopy& copy, const QString& path) const {
    // Only the two paths are captured, so the copy runs without the service or the LocalCopy it
    // came from.
    return inBackground([from = copy.file, path] {
        FileWrite::copy(from, path, {QFileInfo(path).fileName()}, {.ownerOnly = true, .readBack = true});
        return path;
    });
}

QFuture<RestoreDifference> BackupService::difference(const BackupInfo& info) const {
    // Both are filled in when a backup is inspected; a BackupInfo from elsewhere without them is a
    // mistake in the program, hence a logic_error and not a sentence for the owner.
    if (!info.records || !info.head)
        return failedFuture<RestoreDifference>(std::make_exception_ptr(std::logic_error("a backup inspected without its records")));
    // The shop's records on the database thread, the two compared on the pool, the settings
    // here.
    QFuture<std::shared_ptr<const BackupRecords>> shop =
        m_repository.run([](Executor& ex) { return BackupRecords::ofShop(ex); });
    // The backup's records are captured as a shared pointer, so they stay alive during the
    // comparison even if the caller drops its BackupInfo.
    QFuture<RestoreDifference> compared =
        chainOn(m_context.get(), shop, [backup = info.records](const std::shared_ptr<const BackupRecords>& now) {
            return inBackground([now, backup] { return BackupRecords::compare(*now, *backup); });
        });
    return thenOn(m_context.get(), compared, [this, head = info.head](RestoreDifference d) {
        // Compared here and not on the pool because it reads the settings services, which the rest
        // of the class uses on its own thread.
        d.settings = settingsDiffer(*head);
        return d;
    });
}

namespace {

// The summary of a backup with its records; one with nothing to restore is refused with its
// sentence.
std::optional<BackupInfo> backupInspected(const BackupStream& stream, const QDateTime& at) {
    // One reading of the stream gives both the outline, used to recognise and check the backup,
    // and the records, kept for the later comparison.
    auto [outline, records] = BackupRecords::ofStream(stream);
    // None means the document is not a backup, and that is returned as a result, not an error. The
    // tables are dereferenced only after a summary came back.
    std::optional<BackupInfo> info = BackupDocument::inspect(*outline.head, outline.tables, at);
    if (info) {
        BackupDocument::checkContent(*outline.head, *outline.tables);
        info->records = std::move(records);
        // The question compares only the settings: the photos and the rest of the head are
        // not held while it is asked and the restore runs.
        auto head = std::make_shared<Json>(Json::object());
        for (const char* member : {"settings", "printer"})
            if (const auto it = outline.head->find(member); it != outline.head->end()) (*head)[member] = *it;
        info->head = std::move(head);
    }
    return info;
}

}  // namespace

QFuture<std::optional<BackupInfo>> BackupService::inspectFile(const QString& path) const {
    // Taken before the task starts, so the clock is read on the calling thread and the summary
    // refers to the moment of the request, however long the reading takes.
    const QDateTime at = now();
    return inBackground([path, at] { return backupInspected(*BackupStream::file(path), at); });
}

QFuture<BackupService::Restored> BackupService::restoreFromFile(const QString& path, bool copyMade) {
    // Read and checked on the pool, a row at a time, before the safety copy; the checked
    // rows are kept on a tape, so the fill reads no text again.
    return restoreStream(inBackground([path] { return BackupStream::file(path); }), copyMade);
}

QFuture<BackupService::Restored> BackupService::restoreStream(QFuture<std::shared_ptr<const BackupStream>> stream,
                                                              bool copyMade) {
    using Checked = std::pair<std::shared_ptr<const BackupStream>, std::shared_ptr<const BackupStream::Outline>>;
    // The stream and its outline travel as a pair, because the restore needs both. A stream that
    // could not be read, or a check that throws, ends the chain before a safety copy is made.
    QFuture<Checked> checked = chainOn(m_context.get(), stream, [](const std::shared_ptr<const BackupStream>& s) {
        return inBackground([s] { return Checked{s, std::make_shared<const BackupStream::Outline>(s->checkKeepingRows())}; });
    });
    // The lambda holds the pair by value and so keeps the checked rows alive while the safety copy
    // is written. The outline's head doubles as the source of the settings stored at the end.
    return chainOn(m_context.get(), checked, [this, copyMade](const Checked& c) {
        return restoreWith(
            c.second->head, [this, c] { return BackupRepository::restore(m_repository.db(), *m_env.images, c.first, c.second); },
            copyMade);
    });
}

QFuture<BackupService::Restored> BackupService::restoreDocument(std::shared_ptr<const Json> doc, bool copyMade) {
    // A document that is no backup, or holds nothing to restore, is refused before the copy.
    try {
        // The check throws, and the catch turns that into a failed future, so a caller has one way
        // of learning of a failure.
        BackupDocument::checkHead(*doc, BackupDocument::tableCounts(*doc));
    } catch (...) {
        return failedFuture<Restored>(std::current_exception());
    }
    return restoreWith(doc, [this, doc] { return BackupRepository::restore(m_repository.db(), *m_env.images, doc); },
                       copyMade);
}

QFuture<BackupService::Restored> BackupService::restoreWith(std::shared_ptr<const Json> members,
                                                            std::function<QFuture<BackupRepository::Restored>()> restore,
                                                            bool copyMade) {
    // Through chainOn: the copy and the restore finish on the database thread.
    QFuture<QString> copied = copyMade ? readyFuture(QString()) : keepLocalCopy(QStringLiteral("before-restore"));
    // The order protects the shop: restore() is called only in this continuation, once the copy
    // has its path or the caller said it made one. With copyMade the path is empty, and so is
    // safetyCopy in the result.
    return chainOn(m_context.get(), copied, [this, members, restore](const QString& copy) {
        return thenOn(m_context.get(), restore(), [this, members, copy](const BackupRepository::Restored& shop) {
            // The shop is replaced: from here on a step that fails is told, not thrown.
            Restored result{shop, copy, restoreSettings(*members)};
            return result;
        });
    });
}

namespace {

// What the owner reads when the backup's settings were not stored after its shop was put in
// place: what did not follow, why, and what to do (`which`: "settings", "printer settings").
QString backupSettingsNotRestored(const QString& which, const std::exception_ptr& error) {
    std::optional<FileWrite::Cause> why;
    WriteAccess::Finding found;
    // The exception is rethrown to be told apart by its type. A storage or file error gives a
    // cause and perhaps a finding; any other leaves both empty, which leads to the general wording
    // without a remedy.
    try {
        std::rethrow_exception(error);
    } catch (const StorageError& e) {
        why = e.cause();
        found = e.finding();
    } catch (const FileWriteError& e) {
        why = e.cause();
        found = e.finding();
    } catch (...) {
    }
    QString cause = QStringLiteral("something unexpected went wrong");
    QString remedy;
    // A finding is more exact than a cause, so it wins when both are there.
    if (found) {
        // The file or folder at fault, named with its path.
        cause = WriteAccess::cause(found, StorageService::naming());
        remedy = WriteAccess::remedy(found, StorageService::naming());
        // The remedy opens a sentence of its own in the final text, so its first letter is raised.
        remedy[0] = remedy[0].toUpper();
    } else {
        // An error with no known cause is sent to the last group as failed, where the test of why
        // keeps the general wording: blaming the disk would be a guess.
        switch (why.value_or(FileWrite::Cause::failed)) {
        case FileWrite::Cause::full:
            cause = QStringLiteral("the disk is full");
            remedy = QStringLiteral("Free some space on this computer");
            break;
        case FileWrite::Cause::refused:
            cause = QStringLiteral("zarvel may not write to its data folder");
            remedy = QStringLiteral("Check that the folder is not read-only and that this user may write to it");
            break;
        case FileWrite::Cause::missing:
        case FileWrite::Cause::failed:
        case FileWrite::Cause::unreadable:
            if (why) {
                cause = QStringLiteral("the disk could not write them");
                remedy = QStringLiteral("Check the disk");
            }
            break;
        }
    }
    // The %1 is left in place here and filled at the end. With a full disk it reads "Free some
    // space on this computer, then restore the same backup again to bring its settings back."
    const QString what = remedy.isEmpty()
                             ? QStringLiteral("Restore the same backup again to bring its %1 back.")
                             : remedy + QStringLiteral(", then restore the same backup again to bring its %1 back.");
    // Both arguments go in with one call, which replaces all markers in a single pass, so a
    // percent sign and digit inside a path in the cause is not taken for a marker.
    const QString sentence = QStringLiteral("The backup was restored, but its %1 were not saved: %2. This computer keeps "
                                            "the %1 it had before the restore. ")
                                 .arg(which, cause) +
                             what.arg(which);
    logFailure(error, sentence);  // a file's failure has logged its path and the system's error
    return sentence;
}

}  // namespace

QString BackupService::restoreSettings(const Json& doc) {
    // Turns any exception from a store into its sentence, because the shop has already been
    // replaced and the restore must not be reported as failed.
    const auto step = [](const QString& which, const std::function<void()>& store) -> QString {
        try {
            store();
            return QString();
        } catch (...) {
            return backupSettingsNotRestored(which, std::current_exception());
        }
    };
    // A backup without this member, or with something other than an object there, leaves the
    // current settings as they are and counts as no failure.
    if (const auto it = doc.find("settings"); it != doc.end() && it->is_object()) {
        const QString failed = step(QStringLiteral("settings"), [&] {
            AppSettings restored = AppSettings::fromJson(*it);
            // The shop id must stay that of this installation, so it is read from the current
            // settings and put over the backup's before saving.
            restored.profile.tenantId = m_settings.loadSettings().profile.tenantId;
            m_settings.saveSettings(restored);
        });
        // The first failure ends the work: the printer settings are then not tried, and the owner
        // reads one sentence. Restoring the same backup again does both.
        if (!failed.isEmpty()) return failed;
    }
    if (const auto it = doc.find("printer"); it != doc.end() && it->is_object())
        return step(QStringLiteral("printer settings"), [&] { m_settings.savePrinter(PrinterSettings::fromJson(*it)); });
    return QString();
}

bool BackupService::settingsDiffer(const Json& doc) const {
    if (const auto it = doc.find("settings"); it != doc.end() && it->is_object()) {
        const AppSettings current = m_settings.loadSettings();
        AppSettings restored = AppSettings::fromJson(*it);
        // Mirrors restoreSettings, which keeps this id; without it, a backup from another
        // installation would always seem to change the settings.
        restored.profile.tenantId = current.profile.tenantId;
        // Both sides are compared as toJson writes them after loading, not as the backup's raw
        // text, so a difference in spacing alone does not count.
        if (restored.toJson() != current.toJson()) return true;
    }
    if (const auto it = doc.find("printer"); it != doc.end() && it->is_object())
        return PrinterSettings::fromJson(*it).toJson() != m_settings.loadPrinter().toJson();
    return false;
}

QFuture<void> BackupService::backupToCloud() {
    // A missing client is given as a failed future and not thrown, so callers that chain or
    // recover handle it like any other cloud error.
    if (!m_cloud) return failedFuture(std::make_exception_ptr(UserError(cloudNotSetUpMessage())));
    // Through chainOn: the document is read on the database thread and compressed on the pool.
    QFuture<QByteArray> gz = chainOn(m_context.get(), document(), [](const QByteArray& text) {
        return inBackground([text] { return Gzip::compress(text, 6); });
    });
    QFuture<CloudFileInfo> put = chainOn(m_context.get(), gz, [this](const QByteArray& bytes) {
        // The name takes the time at which the upload starts, after the shop was read and packed,
        // not the time of the call.
        return m_cloud->putFile(cloudName(now()), bytes, QStringLiteral("application/gzip"));
    });
    return chainOn(m_context.get(), put, [this](const CloudFileInfo&) {
        // Stored before pruning and only after the upload succeeded, so a failed upload leaves the
        // old time and the next scheduled run tries again.
        remember({{lastCloudBackupKey, isoString(now())}});
        return pruneCloud();
    });
}

QFuture<void> BackupService::pruneCloud() {
    QObject* context = m_context.get();
    const QFuture<void> pruned = chainOn(context, listCloudBackups(), [this, context](const QList<CloudFileInfo>& files) {
        auto doomed = std::make_shared<QStringList>();
        // The list is newest first, so with 32 backups those at 30 and 31, the two oldest, are
        // marked.
        for (qsizetype i = keptCloudBackups; i < files.size(); ++i) doomed->append(files.at(i).id);
        // Files are deleted one after another: each round takes one id and answers true to ask for
        // the next, until the list is empty. The list is shared because it must keep its state
        // between rounds.
        return repeatWhile(context, [this, context, doomed]() -> QFuture<bool> {
            if (doomed->isEmpty()) return readyFuture(false);
            const QString id = doomed->takeFirst();
            // A file that will not go is left for the next backup's pruning.
            return recoverOn(context, thenOn(context, m_cloud->deleteFile(id), [] { return true; }), [] { return true; });
        });
    });
    // A failure to list the files is dropped as well: the upload is done, and pruning must not
    // turn it into a failed backup.
    return recoverOn(context, pruned, [] {});
}

QFuture<QList<CloudFileInfo>> BackupService::listCloudBackups() {
    if (!m_cloud) return failedFuture<QList<CloudFileInfo>>(std::make_exception_ptr(UserError(cloudNotSetUpMessage())));
    return thenOn(m_context.get(), m_cloud->listFiles(QStringLiteral("backup-")), [](const QList<CloudFileInfo>& files) {
        QList<CloudFileInfo> backups;
        // The prefix is tested again on the result because pruning deletes from this list: a file
        // with another name must not get into it, whatever the listing gives.
        for (const CloudFileInfo& f : files)
            if (f.name.startsWith(QLatin1String("backup-"))) backups.append(f);
        std::sort(backups.begin(), backups.end(),
                  [](const CloudFileInfo& a, const CloudFileInfo& b) { return a.name > b.name; });
        return backups;
    });
}

QFuture<std::shared_ptr<const BackupStream>> BackupService::readCloud(const QString& id) {
    // Tested before the client is used below; restoreFromCloud has no test of its own and relies
    // on this one.
    if (!m_cloud)
        return failedFuture<std::shared_ptr<const BackupStream>>(std::make_exception_ptr(UserError(cloudNotSetUpMessage())));
    // Unpacked on the pool.
    return chainOn(m_context.get(), m_cloud->readFile(id), [](const QByteArray& bytes) {
        return inBackground([bytes] { return BackupStream::bytes(bytes); });
    });
}

QFuture<std::optional<BackupInfo>> BackupService::inspectCloud(const QString& id) {
    if (!m_cloud)
        return failedFuture<std::optional<BackupInfo>>(std::make_exception_ptr(UserError(cloudNotSetUpMessage())));
    // Taken at the request, before the download, as inspectFile does.
    const QDateTime at = now();
    // Unpacked and inspected in one task on the pool.
    return chainOn(m_context.get(), m_cloud->readFile(id), [at](const QByteArray& bytes) {
        return inBackground([bytes, at] { return backupInspected(*BackupStream::bytes(bytes), at); });
    });
}

QFuture<BackupService::Restored> BackupService::restoreFromCloud(const QString& id, bool copyMade) {
    // A failed download arrives as a failed stream, so nothing is copied or replaced.
    return restoreStream(readCloud(id), copyMade);
}

QFuture<bool> BackupService::runScheduledIfDue() {
    QFuture<void> cloudPart = readyFuture();
    if (m_cloud) {
        const QFuture<void> backedUp = chainOn(m_context.get(), m_cloud->joined(), [this](bool joined) {
            if (!joined) return readyFuture();
            const auto last = lastCloudBackupAt();
            // Exactly 20 hours is not yet due here, while the Drive test below counts its exact
            // limit as due. With no stored time a backup is made at once.
            if (last && last->msecsTo(now()) <= cloudDueMsecs) return readyFuture();
            return backupToCloud();
        });
        // Any cloud failure ends here, so the Drive part still gets its turn.
        cloudPart = recoverOn(m_context.get(), backedUp, [] {});
    }
    return chainOn(m_context.get(), cloudPart, [this]() -> QFuture<bool> {
        const AppSettings settings = m_settings.loadSettings();
        if (settings.backupSchedule == BackupSchedule::manual) return readyFuture(false);
        if (!driveAccount()) return readyFuture(false);
        // The weekly limit of 164 hours is 6 days and 20 hours, and the daily one is 20 hours:
        // each is four hours short, so starting a little earlier than last time still makes the
        // backup.
        const qint64 due = settings.backupSchedule == BackupSchedule::weekly ? weeklyDueMsecs : dailyDueMsecs;
        // The time is shared with exportTo, so a file saved five hours ago also puts off a daily
        // Drive backup. A last time in the future gives a negative span and counts as not due.
        if (const auto last = lastBackupAt(); last && last->msecsTo(now()) < due) return readyFuture(false);
        const QFuture<bool> backedUp = thenOn(m_context.get(), backupToDrive(false), [] { return true; });
        // An error becomes false: this runs unasked after start-up, so the caller only learns that
        // no success is reported.
        return recoverOn(m_context.get(), backedUp, [] { return false; });
    });
}

QFuture<void> BackupService::backupToDrive(bool interactive) {
    // The name is fixed before the shop is read, so it carries the time of the call, while the
    // stored time below is that of the finished upload.
    const QString name = fileName(m_settings.loadSettings().profile.tenantId);
    // chainOn: the document is read on the database thread.
    QFuture<void> uploaded = chainOn(m_context.get(), document(), [this, name, interactive](const QByteArray& text) {
        return m_drive.upload(name, text, interactive);
    });
    return chainOn(m_context.get(), uploaded, [this] {
        // Stored before pruning, so the record of the upload stays whatever the pruning gives. The
        // folder key is left alone and still points to the last backup saved as a file.
        remember({{lastBackupKey, isoString(now())}, {lastBackupPlaceKey, QStringLiteral("drive")}});
        return m_drive.prune();
    });
}
