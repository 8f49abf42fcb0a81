#pragma once

#include "backup/backup_service.h"
#include "ui/layout/z_page.h"
#include "utils/co_future.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

class ProviderContainer;
class ZButton;
class ZListRow;

// "Backup & restore": the daily zarvel Cloud backup with "Back up now" and "Restore", the
// status of a Google Drive backup, a backup file to export or restore from, and the safety
// copies on this computer with restore, share and delete. Every action runs one at a time
// (busy disables them all), and restores are refused while this computer syncs, before
// anything is listed or read. Follows the sync status while shown.
class BackupScreen : public ZPage {
    Q_OBJECT
public:
    explicit BackupScreen(ProviderContainer& container, QWidget* parent = nullptr);

    // An error as the screen words it.
    static QString friendly(const std::exception_ptr& error);
    // Where the safety copy kept before a restore is: "What was on this computer before is
    // kept in <file>: Backup & restore → Copies on this computer → Before restoring a copy.";
    // "" for none.
    static QString copyText(const QString& safetyCopy);
    // Where the last backup went and when: "Saved to a file on this computer · 2 h ago".
    static QString lastBackupText(BackupService::Place place, const QDateTime& at, const QDateTime& now);
    // A size in whole KB, halves up: 1,536 B is "2 KB", 500 B "0 KB".
    static QString kilobytes(qint64 bytes);

    bool busy() const { return m_busy; }
    bool joined() const { return m_joined; }
    const QList<LocalCopy>& copies() const { return m_copies; }
    // Loads done so far (tests wait for the next).
    int loads() const { return m_loads; }
    ZButton* button(const QString& label) const;
    ZListRow* row(const QString& title) const;
    QList<ZListRow*> copyRows() const;

    QFuture<void> load();
    QFuture<void> exportFile();
    QFuture<void> backUpNow();
    QFuture<void> restoreFromCloud();
    QFuture<void> restoreFromFile();
    QFuture<void> openCopy(const LocalCopy& copy);
    // The save dialog for a copy's file, then the copy written where the owner chose.
    QFuture<void> saveCopy(const LocalCopy& copy);
    QFuture<void> restoreCopy(const LocalCopy& copy);
    QFuture<void> useCloud();

private:
    CoFuture<void> doLoad();
    // Shows `error` in its friendly words; true when there is one.
    bool failed(const std::exception_ptr& error);
    // Runs `work` under a blocking dialog labelled `label` with every action disabled,
    // then loads again and shows `success` (when given); an error shows its friendly text.
    CoFuture<void> runAction(QString label, std::function<QFuture<void>()> work, QString success);
    // The restore under "Restoring…" with every action disabled; then, whether it succeeded
    // or not, the settings and printer settings reloaded from what the store holds. A restore
    // that replaced the shop is told as done, with where its safety copy is, and any step
    // after it that failed as what it is ("The backup was restored, but …").
    CoFuture<void> runRestore(std::function<QFuture<BackupService::Restored>()> restore);
    // After an inspection: `notBackup` when there is no summary, else the destructive
    // question (`title`, then `lead`, the backup's time and counts, what the restore takes
    // away, and `tail`), and when confirmed the restore.
    CoFuture<void> askAndRestore(std::optional<BackupInfo> info, QString notBackup, QString title, QString lead,
                                 QString tail, std::function<QFuture<BackupService::Restored>()> restore);
    // True when restores must wait: shows why.
    bool refuseWhileSyncing();
    // The save dialog for a backup file suggesting `name`; writes nothing.
    QFuture<std::optional<QString>> askWhere(const QString& name);
    CoFuture<void> doExportFile();
    CoFuture<void> doSaveCopy(LocalCopy copy);
    CoFuture<void> doRestoreFromCloud();
    CoFuture<void> doRestoreFromFile();
    CoFuture<void> doOpenCopy(LocalCopy copy);
    CoFuture<void> doRestoreCopy(LocalCopy copy);
    CoFuture<void> doUseCloud();
    void openSync();
    void scheduleRebuild();
    void rebuild();
    QWidget* buildContent();
    // The page's sections, top to bottom.
    QList<QWidget*> cloudSection(const QDateTime& now);
    QList<QWidget*> driveSection(bool viaDrive, const QDateTime& now);
    QList<QWidget*> fileSection(const QDateTime& now);
    QList<QWidget*> copiesSection();

    ProviderContainer& m_container;
    BackupService& m_backup;
    std::optional<QString> m_driveAccount;
    std::optional<QDateTime> m_lastBackup;
    BackupService::Place m_lastBackupPlace = BackupService::Place::file;
    bool m_joined = false;
    std::optional<QDateTime> m_lastCloudBackup;
    QList<LocalCopy> m_copies;
    bool m_busy = false;
    int m_loads = 0;
    bool m_rebuildQueued = false;
    QWidget* m_holder = nullptr;
    QWidget* m_content = nullptr;
};
