#include "backup_rig.h"

#include "standin/cloud_files.h"
#include "support/cloud_support.h"
#include "support/tool_run.h"
#include "utils/iso_time.h"

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace {

const QString kFiles = QStringLiteral("/api/v1/device/cloud/files");

// The order of the members matters: the device is built on the server and the rig on the device,
// and they are destroyed the other way round.
struct CloudBackups : ::testing::Test {
    StandInFixture standIn;
    CloudDevice device{standIn, "a1a1a1a1a1a1", 1};
    BackupRig rig{device.shop, device.storage, device.cloud.get()};

    void SetUp() override { seedBackupShop(device.shop, rig); }

    // Counts the PUT requests in the server's record, so listing files does not add to it.
    int uploads() {
        int n = 0;
        for (const standin::Request& r : standIn.server().requests(kFiles)) n += r.method == "PUT";
        return n;
    }
    // Asks the server itself, past the service's own filter, so files that are not backups show up
    // too.
    QStringList cloudNames() {
        QStringList names;
        for (const Json& f : standin::cloudFiles(standIn.server(), kStandInShop))
            names.append(QString::fromStdString(f["name"].get<std::string>()));
        names.sort();
        return names;
    }
};

TEST_F(CloudBackups, UploadsTheGzippedDocumentAndKeepsTheNewestThirtyBackups) {
    device.signIn();
    // Thirty backups from 1 to 30 January 2024 fill the limit exactly; the upload below is the
    // 31st and must push out that of 1 January.
    for (int day = 1; day <= 30; ++day)
        awaitFuture(device.cloud->putFile(QStringLiteral("backup-202401%1-0800.json.gz").arg(day, 2, 10, QLatin1Char('0')),
                                          "old", "application/gzip"));
    awaitFuture(device.cloud->putFile("log-00aa-000000001.json.gz", "sync file", "application/gzip"));

    awaitFuture(rig.service.backupToCloud());
    EXPECT_EQ(rig.service.lastCloudBackupAt(), rig.clock.now);

    const QList<CloudFileInfo> backups = awaitFuture(rig.service.listCloudBackups());
    ASSERT_EQ(backups.size(), 30);
    EXPECT_EQ(backups.first().name, "backup-20250115-1000.json.gz");
    EXPECT_EQ(backups.last().name, "backup-20240102-0800.json.gz");
    // Looked up on the server, which proves that the file was deleted and not just left out of the
    // list.
    EXPECT_FALSE(cloudNames().contains("backup-20240101-0800.json.gz"));
    EXPECT_TRUE(cloudNames().contains("log-00aa-000000001.json.gz"));  // sync files are not backups

    Json stored;
    for (const Json& f : standin::cloudFiles(standIn.server(), kStandInShop))
        if (f["name"] == "backup-20250115-1000.json.gz") stored = f;
    EXPECT_EQ(stored["mime"], "application/gzip");
    const QByteArray bytes =
        standin::cloudFileBytes(standIn.server(), kStandInShop, QString::fromStdString(stored["id"].get<std::string>()));
    // gzip itself unpacks it, and Python reads the JSON inside.
    const ToolRun gunzip = runTool("gzip", {"-dc"}, bytes);
    ASSERT_EQ(gunzip.exitCode, 0) << gunzip.err.toStdString();
    const ToolRun python = runTool(
        "python3", {"-c", "import json,sys; d=json.load(sys.stdin); print(d['format'], len(d['tables']['products']))"},
        gunzip.out);
    EXPECT_EQ(python.out.trimmed(), "zarvel-backup 2") << python.err.toStdString();

    const auto info = awaitFuture(rig.service.inspectCloud(backups.first().id));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->bills, 2);
    EXPECT_FALSE(failureOf(rig.service.inspectCloud(backups.last().id)).isEmpty());  // "old" is no backup
}

TEST_F(CloudBackups, TheBackupTimeIsStoredOnlyAfterAnUploadThatWorked) {
    device.signIn();
    // The server answers the upload with an error, so the call has to fail and leave no time
    // behind.
    standIn.server().inject(kFiles, standin::Fault::status(500));
    EXPECT_FALSE(failureOf(rig.service.backupToCloud()).isEmpty());
    EXPECT_FALSE(rig.service.lastCloudBackupAt());

    // A second rig on the same shop, with no cloud at all: both calls must report this through
    // their futures.
    BackupRig offline{device.shop, device.storage, nullptr};
    EXPECT_EQ(failureOf(offline.service.backupToCloud()), "zarvel Cloud is not set up in this build");
    EXPECT_EQ(failureOf(offline.service.listCloudBackups()), "zarvel Cloud is not set up in this build");
}

TEST_F(CloudBackups, TheScheduledCloudBackupRunsWhenJoinedAndMoreThanTwentyHoursHavePassed) {
    struct Case {
        bool joined;
        std::optional<qint64> secondsAgo;
        bool uploads;
    };
    // The limit itself is not yet due: 72,000 seconds ago uploads nothing, 72,001 does. With no
    // stored time a backup is due at once, and without a sign-in even 30 hours start none.
    const Case cases[] = {
        {true, std::nullopt, true},
        {true, 20 * 3600, false},
        {true, 20 * 3600 + 1, true},
        {false, std::nullopt, false},
        {false, 30 * 3600, false},
    };
    for (const Case& c : cases) {
        // All cases use the same device, so each sets the stored time and the sign-in anew;
        // otherwise the time saved by an earlier upload would decide the next case.
        device.storage.remove("last_cloud_backup_at");
        if (c.secondsAgo)
            device.storage.saveString("last_cloud_backup_at", isoString(rig.clock.now.addSecs(-*c.secondsAgo)));
        if (c.joined)
            device.signIn();
        else
            awaitFuture(device.tokens.remove());
        // The record grows from case to case, so only the difference counts.
        const int before = uploads();
        // False even in the cases that upload: the result does not tell of a cloud backup.
        EXPECT_FALSE(awaitFuture(rig.service.runScheduledIfDue()));
        EXPECT_EQ(uploads() - before, c.uploads ? 1 : 0) << c.joined << " " << c.secondsAgo.value_or(-1);
        if (c.uploads) {
            EXPECT_EQ(rig.service.lastCloudBackupAt(), rig.clock.now);
        }
    }

    // A failing upload at start-up is dropped and tried at the next start.
    device.signIn();
    // Without a stored time the backup is due, so the upload is really tried; the failure must not
    // come out of the future.
    device.storage.remove("last_cloud_backup_at");
    standIn.server().inject(kFiles, standin::Fault::status(503));
    EXPECT_FALSE(awaitFuture(rig.service.runScheduledIfDue()));
    EXPECT_FALSE(rig.service.lastCloudBackupAt());
}

TEST_F(CloudBackups, DriveBackupsAreNotConfiguredSoTheScheduleNeverReportsOne) {
    // A daily schedule alone is not enough: with no account stored, there is nothing to run.
    AppSettings s = rig.settings.loadSettings();
    s.backupSchedule = BackupSchedule::daily;
    rig.settings.saveSettings(s);
    EXPECT_FALSE(awaitFuture(rig.service.runScheduledIfDue()));  // no account

    device.storage.saveString("drive_account", "shop@example.com");
    device.storage.saveString("last_backup_at", isoString(rig.clock.now.addSecs(-20 * 3600)));
    EXPECT_FALSE(awaitFuture(rig.service.runScheduledIfDue()));  // due, attempted, fails in this build
    EXPECT_EQ(failureOf(rig.service.backupToDrive()), "Google Drive backup is not configured in this build");
    EXPECT_EQ(failureOf(rig.drive.signIn()), "Google Drive backup is not configured in this build");
    awaitFuture(rig.drive.prune());
    // The failed attempts left the earlier time and the account as they were.
    EXPECT_EQ(rig.service.lastBackupAt(), rig.clock.now.addSecs(-20 * 3600));
    EXPECT_EQ(rig.service.driveAccount(), "shop@example.com");
}

TEST_F(CloudBackups, ACloudBackupRestoresAndTwoMagicBytesAreNotTakenForGzip) {
    device.signIn();
    awaitFuture(rig.service.backupToCloud());
    // Taken before the second file is uploaded, so first() can only be the real backup.
    const QString id = awaitFuture(rig.service.listCloudBackups()).first().id;
    // The bytes 1f 8b open a gzip file, but its header alone takes ten bytes. The user must get
    // the plain sentence about the wrong file, not an unpacking error.
    const auto magic = awaitFuture(device.cloud->putFile("backup-20200101-0000.json.gz", QByteArray("\x1f\x8b", 2),
                                                         "application/gzip"));
    EXPECT_EQ(failureOf(rig.service.inspectCloud(magic.id)),
              "This file is not a zarvel backup. Choose a backup file that zarvel made.");

    // Emptied first, so the row found after the restore must come from the backup.
    device.shop.sync([](Executor& ex) { ex.execute("DELETE FROM sale_items"); });
    awaitFuture(rig.service.restoreFromCloud(id));
    EXPECT_EQ(backupTableDump(device.shop, "sale_items").size(), 1);
    // The restore put the shop's state aside before replacing it; the cloud backup itself made no
    // local copy.
    ASSERT_EQ(rig.service.localCopies().size(), 1);
    EXPECT_EQ(rig.service.localCopies().first().tag, "before-restore");
}

}  // namespace
