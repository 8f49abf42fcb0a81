#pragma once

#include "backup/archive_service.h"
#include "ui/layout/z_page.h"
#include "utils/co_future.h"

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class BackupService;
class ProviderContainer;
class QVBoxLayout;
class ZButton;
class ZFilterChips;
class ZListRow;
class ZSectionHeader;
struct LocalCopy;

// What the shop takes on this computer, measured in one go.
struct StorageSizes {
    qint64 database = 0;  // the shop file with its "-wal" and "-journal" files
    qint64 photos = 0;
    int photoCount = 0;   // files directly in the photo folder
    qint64 copies = 0;
    int copyCount = 0;
    qint64 archives = 0;
    QStringList archiveFiles;  // directly in the archive folder, by full path descending
    qint64 shared = 0;         // shared PDFs and sheets

    qint64 total() const { return database + photos + copies + archives + shared; }
};

// Where the measurements look.
struct StoragePlaces {
    QString database;  // the shop file's path
    QString photos;    // the photo folder; "" when the photo store has none
    QString archives;  // the archive folder (it may not exist)
    QString shared;    // the shop's handover folder (documents made to print or pass on)
    std::function<QList<LocalCopy>()> copies;  // the safety copies
};

namespace StorageMeasure {
// Every measurement, each guarded by itself: a failing one counts 0 (or nothing). Blocks:
// run it off the UI thread.
StorageSizes measure(const StoragePlaces& places);
// How many files, of how many bytes, are under a folder, recursively (links not followed).
struct Files {
    int count = 0;
    qint64 bytes = 0;
};
Files filesIn(const QString& path);
// The bytes of every file under the folder, recursively; 0 when it does not exist.
qint64 folderSize(const QString& path);
// Deletes every file under the folder (not the folders, not through links); errors are
// passed over.
void removeFilesIn(const QString& path);
// "1023 B", "1 KB", "1.0 MB", "1.00 GB".
QString sizeText(qint64 bytes);
}  // namespace StorageMeasure

// "Storage & old bills": what the shop takes on this computer with the safe clean-ups
// (compact, keep the newest safety copy, clear shared files), the archive of past
// financial years (the file saved by the user and a safety copy kept before anything is
// deleted), and the archive files kept here. Sizes are measured on a worker at every load.
class StorageScreen : public ZPage {
    Q_OBJECT
public:
    explicit StorageScreen(ProviderContainer& container, QWidget* parent = nullptr);

    // The places of the container's shop.
    static StoragePlaces placesOf(ProviderContainer& container);
    // "1 Apr 2025 · FY 2024-25 and older"
    static QString choiceLabel(const QDateTime& cutoff);
    // The toast after compacting a database of `before` bytes to `after`.
    static QString compactedText(qint64 before, qint64 after);

    const std::optional<StorageSizes>& sizes() const { return m_sizes; }
    const QList<QDateTime>& choices() const { return m_choices; }
    const std::optional<QDateTime>& selected() const { return m_selected; }
    const std::optional<ArchiveCounts>& counts() const { return m_counts; }
    ZFilterChips* chips() const { return m_chips; }
    ZButton* archiveButton() const { return m_archive; }
    ZListRow* sizeRow(const QString& title) const;
    QWidget* archiveFilesCard() const { return m_filesCard; }
    QWidget* updateBanner() const { return m_updateBanner; }
    // Loads done so far (tests wait for the next).
    int loads() const { return m_loads; }

    QFuture<void> load();
    void choose(const QDateTime& cutoff);
    QFuture<void> compact();
    QFuture<void> trimCopies();
    QFuture<void> clearShared();
    QFuture<void> archive();
    QFuture<void> shareArchive(const QString& file);
    QFuture<void> deleteArchive(const QString& file);

private:
    CoFuture<void> doLoad();
    void count();
    CoFuture<void> doCompact();
    CoFuture<void> doTrimCopies();
    CoFuture<void> doClearShared();
    CoFuture<void> doArchive();
    CoFuture<void> doShareArchive(QString file);
    CoFuture<void> doDeleteArchive(QString file);
    // The archive file of the cut-off written to the archive folder: its path.
    QFuture<QString> makeArchiveFile(const QDateTime& cutoff);
    // The save dialog for the archive file at `path`, which is copied there; the path saved,
    // none when cancelled.
    QFuture<std::optional<QString>> keepFile(const QString& path);
    // Runs `flow` unless another action runs; nothing else starts until it ends.
    CoFuture<void> exclusive(std::function<QFuture<void>()> flow);

    void showSizes();
    void showArchive();
    void showCounts();
    void showFiles();
    void showUpdate();

    ProviderContainer& m_container;
    BackupService& m_backup;
    std::optional<StorageSizes> m_sizes;
    QList<QDateTime> m_choices;
    std::optional<QDateTime> m_selected;
    std::optional<ArchiveCounts> m_counts;
    std::optional<QDateTime> m_archivedBefore;
    bool m_busy = false;
    int m_loads = 0;

    ZSectionHeader* m_sizesHeader = nullptr;
    QVBoxLayout* m_sizesBody = nullptr;
    ZSectionHeader* m_archiveHeader = nullptr;
    QWidget* m_nothingOld = nullptr;
    QWidget* m_picker = nullptr;
    ZFilterChips* m_chips = nullptr;
    QVBoxLayout* m_countsBody = nullptr;
    QWidget* m_updateBanner = nullptr;
    QVBoxLayout* m_updateHolder = nullptr;
    ZButton* m_archive = nullptr;
    ZSectionHeader* m_filesHeader = nullptr;
    QWidget* m_filesCard = nullptr;
    QVBoxLayout* m_filesBody = nullptr;
};
