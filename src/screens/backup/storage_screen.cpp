/*
 * Shows how much room the shop's files take on this computer and runs the actions that free some
 * of it. StorageMeasure does the file work without touching a widget, so doLoad can run it on a
 * worker; the screen keeps the results in m_sizes, m_choices, m_selected and m_counts, and the
 * show methods redraw from these. User actions pass through exclusive, which lets one run at a
 * time, and those that delete or archive something load again afterwards. Archiving has the
 * strictest order: bills leave the database only after the file is made, the user has saved it and
 * a safety copy exists.
 */
#include "screens/backup/storage_screen.h"

#include "backup/backup_service.h"
#include "data/db/app_database.h"
#include "data/models/app_settings.h"
#include "data/product_images.h"
#include "output/document_share.h"
#include "platform/file_saver.h"
#include "platform/file_write.h"
#include "providers/core_providers.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "screens/backup/shop_wide.h"
#include "providers/shell_providers.h"
#include "screens/common/danger_confirm.h"
#include "screens/common/file_handover.h"
#include "screens/common/screen_blocks.h"
#include "screens/common/share_providers.h"
#include "settings/settings_controller.h"
#include "sync/sync_providers.h"
#include "theme/z_spacing.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_state.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_layout.h"
#include "utils/futures.h"
#include "utils/user_error.h"
#include "utils/z_format.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The measurement's value, or `fallback` when it throws.
template <class T, class F>
T storageSafe(F&& measure, T fallback) {
    // T is taken from the fallback alone, which is why callers write qint64(0): a plain 0 would
    // make T an int and cut large sizes short.
    try {
        return measure();
    } catch (...) {
        // A measurement that fails shows the fallback; the page stays usable.
        return fallback;
    }
}

qint64 storageFileSize(const QString& path) {
    const QFileInfo info(path);
    // A missing file, or a folder at that path, counts as 0 and is not an error.
    return info.isFile() ? info.size() : 0;
}

// A plain card whose rows go into `body`, `spacing` apart.
ZCard* storageCard(double padding, int spacing, QVBoxLayout*& body) {
    auto* card = new ZCard(ZCardTone::plain, padding);
    auto* box = new QWidget;
    // Handed back through the reference. The layout belongs to the box inside the card, so the
    // pointer is good for as long as the card lives.
    body = new QVBoxLayout(box);
    body->setContentsMargins(ZSpace::noMargins);
    body->setSpacing(spacing);
    card->add(box);
    return card;
}

QString plural(int n, const QString& word, const QString& many = {}) {
    // Only 1 takes the singular: 0 gives "0 photos", 1 gives "1 photo". `many` replaces the added
    // s for irregular words.
    return ZFormat::number(n) + u' ' + (n == 1 ? word : many.isEmpty() ? word + u's' : many);
}

// An icon and a text, one fact of the archive's counts.
QWidget* storageFact(ZIcon icon, const QString& text, const ZColorRef& colour = &ZColors::brand) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(ZSpace::noMargins);
    line->setSpacing(ZSpace::sm);
    line->addWidget(new ZIconView(icon, 18, colour), 0, Qt::AlignTop);
    line->addWidget(new ZText(text, ZTextKind::body), 1);
    return row;
}

}  // namespace

// ---- StorageMeasure ----

StorageMeasure::Files StorageMeasure::filesIn(const QString& path) {
    Files found;
    // An empty path or a missing folder gives no files and 0 bytes, so a folder that has not been
    // made yet needs no special care from the caller.
    if (path.isEmpty() || !QFileInfo(path).isDir()) return found;
    // Hidden and system files are included because they take room too. Links are left out, as what
    // they point to lies elsewhere and would be counted wrongly.
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // The link is tested for separately because isFile is also true for a link that points to
        // a file.
        if (!info.isFile() || info.isSymLink()) continue;
        ++found.count;
        found.bytes += info.size();
    }
    return found;
}

qint64 StorageMeasure::folderSize(const QString& path) { return filesIn(path).bytes; }

void StorageMeasure::removeFilesIn(const QString& path) {
    // Stricter than filesIn: a folder that is itself a link is refused too, since the files
    // deleted would be those of the folder it points to.
    if (path.isEmpty() || !QFileInfo(path).isDir() || QFileInfo(path).isSymLink()) return;
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // Removes files only, so emptied subfolders stay. The result of remove is not looked at: a
        // file that is in use stays behind and the others still go.
        if (info.isFile() && !info.isSymLink()) QFile::remove(info.absoluteFilePath());
    }
}

QString StorageMeasure::sizeText(qint64 n) {
    // Units step by 1024, with more decimals as they grow: 1600 bytes give "2 KB", 1572864 give
    // "1.5 MB", 1610612736 give "1.50 GB". Just under a limit the rounding can reach it, so
    // 1048575 gives "1024 KB".
    if (n < 1024) return QString::number(n) + QStringLiteral(" B");
    if (n < 1048576) return QString::number(double(n) / 1024, 'f', 0) + QStringLiteral(" KB");
    if (n < 1073741824) return QString::number(double(n) / 1048576, 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(n) / 1073741824, 'f', 2) + QStringLiteral(" GB");
}

StorageSizes StorageMeasure::measure(const StoragePlaces& places) {
    StorageSizes s;
    // Each figure is measured in its own storageSafe, so that one unreadable folder costs only its
    // own figure and the others still show.
    s.database = storageSafe(
        [&] {
            // SQLite keeps recent writes or rollback data in these files beside the database, so
            // they belong to its size. Those that do not exist add 0.
            return storageFileSize(places.database) + storageFileSize(places.database + QStringLiteral("-wal")) +
                   storageFileSize(places.database + QStringLiteral("-journal"));
        },
        qint64(0));
    s.photoCount = storageSafe(
        [&] {
            // Needed because QDir takes an empty path as the current folder, whose files would
            // then be counted as photos.
            if (places.photos.isEmpty()) return 0;
            return int(QDir(places.photos).entryList(QDir::Files | QDir::Hidden | QDir::System).size());
        },
        0);
    // `copies` is a function that may be unset; that gives an empty list, and so 0 copies of 0
    // bytes.
    const QList<LocalCopy> copies =
        storageSafe([&] { return places.copies ? places.copies() : QList<LocalCopy>(); }, QList<LocalCopy>());
    for (const LocalCopy& c : copies) s.copies += c.size;
    s.copyCount = int(copies.size());
    // Stays empty while there is no archive folder. The list of files and the size below are then
    // skipped and keep their starting values.
    const std::optional<QString> archiveDir = storageSafe(
        [&]() -> std::optional<QString> {
            if (places.archives.isEmpty() || !QFileInfo(places.archives).isDir()) return std::nullopt;
            return places.archives;
        },
        std::optional<QString>());
    if (archiveDir) {
        s.archiveFiles = storageSafe(
            [&] {
                QStringList files;
                const QDir dir(*archiveDir);
                for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
                    files << f.absoluteFilePath();
                // Sorted downwards by full path. The files share one folder, so it is the name
                // that decides, and the highest name comes first.
                std::sort(files.begin(), files.end(), std::greater<QString>());
                return files;
            },
            QStringList());
    }
    s.photos = storageSafe([&] { return folderSize(places.photos); }, qint64(0));
    if (archiveDir) s.archives = storageSafe([&] { return folderSize(*archiveDir); }, qint64(0));
    s.shared = storageSafe([&] { return folderSize(places.shared); }, qint64(0));
    return s;
}

// ---- StorageScreen ----

StoragePlaces StorageScreen::placesOf(ProviderContainer& container) {
    StoragePlaces places;
    places.database = container.database().path();
    // Finds the photo folder by asking where a photo of a made-up name would be and taking the
    // folder of that path. Without an answer places.photos stays empty, which measures as nothing.
    if (const auto probe = container.read(productImagesProvider).file(QStringLiteral("probe")))
        places.photos = QFileInfo(*probe).absolutePath();
    places.archives = QDir(QDir(container.dataDir()).filePath(QString::fromLatin1(BackupService::backupsFolder)))
                          .filePath(QString::fromLatin1(BackupService::archivesFolder));
    places.shared = DocumentShare::folderFor(container.dataDir());
    const BackupService* backup = &container.read(backupServiceProvider);
    // Called later, from inside measure and so on the worker. The pointer means that the backup
    // service must outlive the measurement.
    places.copies = [backup] { return backup->localCopies(); };
    return places;
}

QString StorageScreen::choiceLabel(const QDateTime& cutoff) {
    // The label names the last financial year that would go. For a cut-off of 1 Apr 2023,
    // addYears(-1) gives 1 Apr 2022, the start of the year that ends the day before the cut-off.
    // The words "1 Apr" are fixed, so a cut-off has to fall on that day.
    return QStringLiteral("1 Apr %1 · FY %2 and older").arg(cutoff.date().year()).arg(ShopArchive::fyLabel(cutoff.addYears(-1)));
}

// Lays out all sections with empty bodies and keeps pointers to the parts that change. The show
// methods use those pointers, so they are first called after everything is built, and load comes
// last to fetch the real figures.
StorageScreen::StorageScreen(ProviderContainer& container, QWidget* parent)
    : ZPage(Deferred{}, parent), m_container(container), m_backup(container.read(backupServiceProvider)) {
    QList<QWidget*> blocks;

    // On this computer.
    m_sizesHeader = new ZSectionHeader(QStringLiteral("On this computer"));
    blocks << m_sizesHeader;
    blocks << storageCard(8, 0, m_sizesBody);
    blocks << screenGap(8)
           << new ZText(QStringLiteral("A bill takes about 1–2 KB: 1 lakh bills is about 150 MB. Photos take the most room; "
                                       "products deleted 30 days ago lose theirs by themselves."),
                        ZTextKind::caption)
           << screenGap(24);

    // Archive old bills.
    m_archiveHeader = new ZSectionHeader(QStringLiteral("Archive old bills"));
    blocks << m_archiveHeader;
    blocks << new ZText(QStringLiteral("Take the bills of past years off this computer — after saving them to a file you "
                                       "keep. GST asks for about six years of records, so keep the file safe (Google Drive, "
                                       "a pen drive). This year and last year always stay."),
                        ZTextKind::small);
    blocks << screenGap(12);
    auto* nothing = new ZEmptyState(ZIcon("inventory_2"), QStringLiteral("Nothing old enough yet"),
                                    QStringLiteral("Bills from before last financial year can be archived. Yours are all newer."),
                                    ZTone::brand, true);
    // Takes turns with m_picker: showArchive shows one of the two, depending on whether there is a
    // cut-off to choose.
    m_nothingOld = nothing;
    blocks << nothing;

    m_picker = screenColumn(12);
    auto* pickerColumn = static_cast<QVBoxLayout*>(m_picker->layout());
    pickerColumn->addWidget(new ZText(QStringLiteral("Archive everything before"), ZTextKind::label));
    m_chips = new ZFilterChips;
    // The variant carries the QDateTime that showArchive put into the option, so no label has to
    // be read back into a date.
    connect(m_chips, &ZFilterChips::chosen, this, [this](const QVariant& v) { choose(v.toDateTime()); });
    pickerColumn->addWidget(m_chips);
    pickerColumn->addWidget(storageCard(16, 10, m_countsBody));
    m_chips->setObjectName(QStringLiteral("cutoffs"));
    m_updateBanner = screenColumn(0);
    // The widget is there to be shown or hidden as a whole, its layout to be emptied and refilled
    // by showUpdate.
    m_updateHolder = static_cast<QVBoxLayout*>(m_updateBanner->layout());
    pickerColumn->addWidget(m_updateBanner);
    m_archive = new ZButton(QStringLiteral("Save the file and archive…"), ZButtonVariant::danger, ZButtonSize::lg);
    m_archive->setIcon(ZIcon("inventory_2"));
    m_archive->setExpand(true);
    connect(m_archive, &ZControl::clicked, this, [this] { archive(); });
    pickerColumn->addWidget(m_archive);
    blocks << m_picker << screenGap(24);

    // Archive files.
    m_filesHeader = new ZSectionHeader(QStringLiteral("Archive files"));
    blocks << m_filesHeader;
    m_filesCard = storageCard(8, 0, m_filesBody);
    blocks << m_filesCard;

    ZPageSpec spec;
    spec.title = QStringLiteral("Storage & old bills");
    spec.scrollable = true;
    spec.maxWidth = 1100;
    spec.onRefresh = [this] { return load(); };
    build(new ZSectionedColumn(blocks), spec);

    // Of the show methods only showUpdate reads the sync status, so a sync change need not redraw
    // the rest.
    connect(&container.read(syncControllerProvider), &SyncController::changed, this, &StorageScreen::showUpdate);
    showSizes();
    showArchive();
    showFiles();
    load();
}

ZListRow* StorageScreen::sizeRow(const QString& title) const {
    // Searches by title among the rows that are not hidden. Rows taken out by emptyLayout remain
    // children until they are deleted, so without the visibility test an outdated row could be
    // returned.
    for (ZListRow* r : findChildren<ZListRow*>())
        if (r->spec().title == title && r->isVisibleTo(this)) return r;
    // Null is a normal answer: the row of archive files, for one, is missing while they take no
    // room.
    return nullptr;
}

QFuture<void> StorageScreen::load() { return doLoad(); }

CoFuture<void> StorageScreen::doLoad() {
    // The folders are walked on a worker while the database reads the cut-offs and counts.
    QFuture<StorageSizes> measuring = inBackground([places = placesOf(m_container)] { return StorageMeasure::measure(places); });
    const QDateTime now = m_container.now();
    QFuture<ArchiveService::Choices> reading = ArchiveService::choices(m_container.database(), now);
    // Awaits the end and leaves a failure in `reading` for ZFailure::failed to show; awaiting
    // `reading` itself would throw. The other flows of this screen do the same.
    const QFuture<void> read = settledOf(reading);
    co_await read;
    // A failed read leaves the skeleton rows; the reason is shown.
    if (!ZFailure::failed(this, reading, {})) {
        m_choices = reading.result().choices;
        m_archivedBefore = reading.result().archivedBefore;
        // A reload keeps the user's choice while it is still offered. Otherwise the last choice of
        // the list is taken, or none if the list is empty, and the counts are dropped because they
        // belong to the former cut-off.
        if (!m_selected || !m_choices.contains(*m_selected)) {
            m_selected = m_choices.isEmpty() ? std::nullopt : std::optional<QDateTime>(m_choices.last());
            m_counts.reset();
        }
        showArchive();
        // Counted again even when the choice is unchanged, as the load may follow an action that
        // altered the bills. Until the answer arrives the former counts stay on show.
        count();
    }
    // Awaited last, so that the archive section need not wait for the folders to be walked, which
    // can take long with many photos.
    m_sizes = co_await measuring;
    ++m_loads;
    showSizes();
    // Has to follow the new m_sizes, since the list of archive files is part of it.
    showFiles();
}

void StorageScreen::choose(const QDateTime& cutoff) {
    // Choosing the same cut-off again would only throw away valid counts and read them anew.
    if (m_selected == cutoff) return;
    m_selected = cutoff;
    // Dropped before drawing, so that the figures of the former cut-off never stand under the new
    // one. Until the new counts arrive showCounts keeps the archive button off.
    m_counts.reset();
    showArchive();
    count();
}

void StorageScreen::count() {
    if (!m_selected) {
        m_counts.reset();
        showCounts();
        return;
    }
    // Copied, so that the answer can be held against the choice it was made for. If one date is
    // picked and then another, the first answer finds m_selected changed and is dropped.
    const QDateTime cutoff = *m_selected;
    QFuture<ArchiveCounts> counting =
        ArchiveService::counts(m_container.database(), cutoff);
    whenDone(this, counting, [this, cutoff](QFuture<ArchiveCounts> done) {
        if (m_selected != cutoff) return;  // a late answer for an earlier choice
        // After a failure m_counts stays as it was; for a freshly chosen date that is empty, so
        // the button stays off.
        if (ZFailure::failed(this, done, {})) return;
        m_counts = done.result();
        showCounts();
    });
}

void StorageScreen::showSizes() {
    ShopWide::emptyLayout(m_sizesBody);
    // Before the first measurement ends there is nothing to add up, so the header carries no total
    // and two skeleton rows hold the place.
    if (!m_sizes) {
        m_sizesHeader->setSubtitle({});
        m_sizesBody->addWidget(new ZSkeletonRow);
        m_sizesBody->addWidget(new ZSkeletonRow);
        return;
    }
    const StorageSizes& s = *m_sizes;
    m_sizesHeader->setSubtitle(StorageMeasure::sizeText(s.total()) + QStringLiteral(" in all"));
    // Builds one row with its size and, if given, a button behind it. A null button means that
    // nothing can be done about that figure from here.
    auto row = [this](const QString& title, const QString& subtitle, ZIcon icon, qint64 size, ZButton* button) {
        auto* r = new ZListRow(title, subtitle);
        r->setIcon(icon, ZTone::brand);
        auto* trailing = new QWidget;
        auto* line = new QHBoxLayout(trailing);
        line->setContentsMargins(ZSpace::noMargins);
        line->setSpacing(ZSpace::sm);
        auto* figure = new ZText(StorageMeasure::sizeText(size), ZTextKind::bodyStrong);
        figure->setObjectName(QStringLiteral("size"));
        line->addWidget(figure, 0, Qt::AlignVCenter);
        if (button) line->addWidget(button, 0, Qt::AlignVCenter);
        r->setTrailing(trailing);
        m_sizesBody->addWidget(r);
    };
    auto* compactButton = new ZButton(QStringLiteral("Compact"), ZButtonVariant::tonal, ZButtonSize::sm);
    connect(compactButton, &ZControl::clicked, this, [this] { compact(); });
    row(QStringLiteral("Bills, products & khata"), {}, ZIcon("receipt_long"), s.database, compactButton);
    row(QStringLiteral("Product photos"), plural(s.photoCount, QStringLiteral("photo")), ZIcon("image"), s.photos, nullptr);
    ZButton* keep = nullptr;
    // Offered from two copies on, since the newest one is kept. doTrimCopies tests the same limit
    // again.
    if (s.copyCount >= 2) {
        keep = new ZButton(QStringLiteral("Keep newest"), ZButtonVariant::outline, ZButtonSize::sm);
        connect(keep, &ZControl::clicked, this, [this] { trimCopies(); });
    }
    row(QStringLiteral("Safety copies"), ZFormat::number(s.copyCount) + QStringLiteral(" kept from before resets and deletes"),
        ZIcon("history"), s.copies, keep);
    // Unlike the other rows, this one is left out while it would show 0.
    if (s.archives > 0)
        row(QStringLiteral("Archive files"), ZFormat::number(s.archiveFiles.size()) + QStringLiteral(" kept here too"),
            ZIcon("folder"), s.archives, nullptr);
    ZButton* clear = nullptr;
    // With nothing shared there is nothing to delete, so the row shows its size without a button.
    if (s.shared >= 1) {
        clear = new ZButton(QStringLiteral("Clear"), ZButtonVariant::outline, ZButtonSize::sm);
        connect(clear, &ZControl::clicked, this, [this] { clearShared(); });
    }
    row(QStringLiteral("Shared files"), QStringLiteral("PDFs and sheets already sent"), ZIcon("share"), s.shared, clear);
}

// Redraws the whole archive section from the members. It ends in showCounts and showUpdate, so
// callers that changed the choice need no further call to bring the section up to date.
void StorageScreen::showArchive() {
    m_archiveHeader->setSubtitle(m_archivedBefore ? QStringLiteral("Archived before ") + ZFormat::date(*m_archivedBefore)
                                                  : QString());
    const bool any = !m_choices.isEmpty();
    m_nothingOld->setVisible(!any);
    m_picker->setVisible(any);
    QList<ZChoice> options;
    for (const QDateTime& c : m_choices) options.append({c, choiceLabel(c), {}});
    // The options go in before the selection, as the selected date has to be one of them. doLoad
    // sees to that by replacing a choice that is no longer offered.
    m_chips->setOptions(options);
    if (m_selected) m_chips->setSelected(*m_selected);
    showCounts();
    showUpdate();
}

void StorageScreen::showCounts() {
    ShopWide::emptyLayout(m_countsBody);
    const bool ready = m_counts.has_value();
    // No counts means that they are being read or that the read failed; the skeleton rows stand
    // for both.
    if (!ready) {
        m_countsBody->addWidget(new ZSkeletonRow);
        m_countsBody->addWidget(new ZSkeletonRow);
    } else {
        const ArchiveCounts& c = *m_counts;
        QString bills = plural(c.bills, QStringLiteral("bill"));
        if (c.returns >= 1) bills += QStringLiteral(" · ") + plural(c.returns, QStringLiteral("return"));
        m_countsBody->addWidget(storageFact(ZIcon("receipt_long"), bills));
        if (c.purchases >= 1) m_countsBody->addWidget(storageFact(ZIcon("local_shipping"), plural(c.purchases, QStringLiteral("purchase"))));
        if (c.expenses > 0) m_countsBody->addWidget(storageFact(ZIcon("savings"), plural(c.expenses, QStringLiteral("expense"))));
        if (c.khataCustomers > 0)
            m_countsBody->addWidget(storageFact(ZIcon("account_balance_wallet"),
                                                QStringLiteral("Khata of ") + plural(c.khataCustomers, QStringLiteral("customer")) +
                                                    QStringLiteral(" → one line each, same balance")));
        // Sales and purchases that stay behind are told in one figure: 3 sales and 2 purchases
        // give "5 still owed or with a later return stay".
        const int kept = c.keptSales + c.keptPurchases;
        if (kept > 0)
            m_countsBody->addWidget(storageFact(ZIcon("bookmark"),
                                                ZFormat::number(kept) + QStringLiteral(" still owed or with a later return stay"),
                                                &ZColors::warning));
    }
    // `ready` comes first because it guards the reads of m_counts. Khata is judged by its entries
    // and not by its customers, and doArchive tests the same sum, so the two must be changed
    // together.
    const bool something =
        ready && m_counts->bills + m_counts->returns + m_counts->purchases + m_counts->expenses + m_counts->khataEntries > 0;
    // Depends on m_busy as well, which is why exclusive calls this method whenever it changes that
    // flag.
    m_archive->setEnabled(something && !m_busy);
    m_archive->setToolTip(!ready ? QStringLiteral("Counting what would be archived…")
                          : !something ? QStringLiteral("Nothing from before this date to archive")
                                       : QString());
}

void StorageScreen::showUpdate() {
    ShopWide::emptyLayout(m_updateHolder);
    const SyncStatus& status = m_container.read(syncControllerProvider).state();
    // With sync off no device is named, whatever the status still lists, and the block is hidden.
    const QStringList old = ShopWide::syncOn(status) ? ShopWide::devicesToUpdate(status) : QStringList();
    m_updateBanner->setVisible(!old.isEmpty());
    if (!old.isEmpty())
        m_updateHolder->addWidget(ShopWide::updateBanner(
            old, QStringLiteral("Older versions keep the old bills until they are updated to 1.0.0 or later."), ZTone::warning));
}

void StorageScreen::showFiles() {
    ShopWide::emptyLayout(m_filesBody);
    // Tests m_sizes first, so the loop below may read it freely. Header and card are hidden
    // together when there is no file, or no measurement yet.
    const bool any = m_sizes && !m_sizes->archiveFiles.isEmpty();
    m_filesHeader->setVisible(any);
    m_filesCard->setVisible(any);
    if (!any) return;
    for (const QString& file : m_sizes->archiveFiles) {
        const QFileInfo info(file);
        auto* r = new ZListRow(info.fileName(), StorageMeasure::sizeText(info.size()));
        r->setIcon(ZIcon("folder"), ZTone::brand);
        auto* actions = new QWidget;
        auto* line = new QHBoxLayout(actions);
        line->setContentsMargins(ZSpace::noMargins);
        line->setSpacing(ZSpace::xxs);
        auto* save = new ZIconButton(ZIcon("save"), QStringLiteral("Save a copy"));
        // The path is captured by value, because the list it comes from is replaced by the next
        // load while this button may still exist.
        connect(save, &ZControl::clicked, this, [this, file] { shareArchive(file); });
        auto* remove = new ZIconButton(ZIcon("delete"), QStringLiteral("Delete"));
        connect(remove, &ZControl::clicked, this, [this, file] { deleteArchive(file); });
        line->addWidget(save);
        line->addWidget(remove);
        r->setTrailing(actions);
        m_filesBody->addWidget(r);
    }
}

CoFuture<void> StorageScreen::exclusive(std::function<QFuture<void>()> flow) {
    // An action asked for while another one runs is dropped without a message, and the caller gets
    // a finished future.
    if (m_busy) co_return;
    // The flow is passed as a function and not as a running future, so that it starts only after
    // this flag is set.
    m_busy = true;
    showCounts();
    // The flow shows its own failures; however it ends, the page is free again.
    QFuture<void> ended = thenHere(flow(), [](const QFuture<void>&) {});
    // Awaits a follow-up of the flow and not the flow itself, so a failure cannot skip the lines
    // that free the page.
    co_await ended;
    m_busy = false;
    showCounts();
}

QFuture<void> StorageScreen::compact() {
    return exclusive([this] { return doCompact(); });
}

CoFuture<void> StorageScreen::doCompact() {
    // Remembered now because the reload below replaces m_sizes; the difference of the two is what
    // the message reports.
    const qint64 before = m_sizes ? m_sizes->database : 0;
    AppDatabase& db = m_container.database();
    QFuture<void> vacuum = ZFeedback::withBlocking<void>(this, QStringLiteral("Compacting the database…"),
                                                         [&db] { return ArchiveService::compact(db); });
    const QFuture<void> vacuumed = settledOf(vacuum);
    co_await vacuumed;
    if (ZFailure::failed(this, vacuum, QStringLiteral("Could not compact: "))) co_return;
    // Must finish before the message is made, since the new size of the database comes from this
    // measurement.
    QFuture<void> loaded = load();
    co_await loaded;
    ZFeedback::success(this, compactedText(before, m_sizes ? m_sizes->database : before));
}

QString StorageScreen::compactedText(qint64 before, qint64 after) {
    const qint64 freed = before - after;
    // Gains of up to 1 KB, and a file that has grown, count as no gain. From 5242880 to 3145728
    // bytes the text is "Freed 2.0 MB".
    return freed <= 1024 ? QStringLiteral("The database was already compact")
                         : QStringLiteral("Freed ") + StorageMeasure::sizeText(freed);
}

QFuture<void> StorageScreen::trimCopies() {
    return exclusive([this] { return doTrimCopies(); });
}

CoFuture<void> StorageScreen::doTrimCopies() {
    // Read afresh and then held through the question, so the copies deleted are those that were
    // counted in it; one made meanwhile is not touched.
    const QList<LocalCopy> copies = m_backup.localCopies();
    if (copies.size() < 2) co_return;
    const qsizetype older = copies.size() - 1;
    ZConfirmOptions options;
    options.destructive = true;
    QFuture<bool> asked = ZFeedback::confirm(
        this, older == 1 ? QStringLiteral("Delete 1 older copy?") : QStringLiteral("Delete %1 older copies?").arg(older),
        QStringLiteral("The newest copy of your shop stays. Google Drive backups are not touched."), QStringLiteral("Delete"),
        options);
    if (!co_await asked) co_return;
    // Starts at 1 because the copy at index 0 is the one to keep, so localCopies must give the
    // newest first. Of 4 copies, those at 1, 2 and 3 go, as the question said.
    for (qsizetype i = 1; i < copies.size(); ++i) m_backup.deleteLocalCopy(copies.at(i));
    QFuture<void> loaded = load();
    co_await loaded;
}

QFuture<void> StorageScreen::clearShared() {
    return exclusive([this] { return doClearShared(); });
}

CoFuture<void> StorageScreen::doClearShared() {
    const QString folder = DocumentShare::folderFor(m_container.dataDir());
    // Counted again on a worker, so that the question gives the present number and size and not
    // those of the last load.
    QFuture<StorageMeasure::Files> counting = inBackground([folder] { return StorageMeasure::filesIn(folder); });
    const StorageMeasure::Files found = co_await counting;
    // The files may have gone since the page was drawn. The reload then corrects the row, and
    // nothing is asked.
    if (found.count == 0) {
        QFuture<void> loaded = load();
        co_await loaded;
        co_return;
    }
    ZConfirmOptions options;
    options.destructive = true;
    QFuture<bool> asked = ZFeedback::confirm(
        this,
        QStringLiteral("Delete ") + plural(found.count, QStringLiteral("file")) + QStringLiteral(", ") +
            StorageMeasure::sizeText(found.bytes) + u'?',
        QStringLiteral("Backups are not in it."), QStringLiteral("Delete"), options);
    if (!co_await asked) co_return;
    // What a failure leaves shows after the load.
    QFuture<void> cleared = recoverHere(inBackground([folder] { StorageMeasure::removeFilesIn(folder); }), [] {});
    // The failure has been swallowed by recoverHere, so the flow always gets to the reload, which
    // measures what is really left.
    co_await cleared;
    QFuture<void> loaded = load();
    co_await loaded;
    ZFeedback::success(this, QStringLiteral("Cleared"));
}

QFuture<std::optional<QString>> StorageScreen::keepFile(const QString& path) {
    // Copied a piece at a time: an archive of a big shop is hundreds of megabytes.
    return m_container.read(fileSaverProvider)
        .saveCopy(QStringLiteral("Save the archive — keep it safe"), QFileInfo(path).fileName(), {QStringLiteral("zip")},
                  path);
}

QFuture<void> StorageScreen::shareArchive(const QString& file) {
    return exclusive([this, file] { return doShareArchive(file); });
}

// Takes the path by value: the coroutine goes on after shareArchive has returned, when the
// caller's string may be gone.
CoFuture<void> StorageScreen::doShareArchive(QString file) {
    QFuture<std::optional<QString>> saving = keepFile(file);
    const QFuture<void> kept = settledOf(saving);
    co_await kept;
    if (ZFailure::failed(this, saving, {})) co_return;
    if (const std::optional<QString> saved = saving.result()) showSavedFile(this, m_container.read(urlOpenerProvider), *saved);
}

QFuture<void> StorageScreen::deleteArchive(const QString& file) {
    return exclusive([this, file] { return doDeleteArchive(file); });
}

CoFuture<void> StorageScreen::doDeleteArchive(QString file) {
    ZConfirmOptions options;
    options.destructive = true;
    QFuture<bool> asked = ZFeedback::confirm(
        this, QStringLiteral("Delete this archive file?"),
        QStringLiteral("Only if you have kept it somewhere else (Google Drive, a pen drive). It is the only record of those "
                       "old bills."),
        QStringLiteral("Delete"), options);
    if (!co_await asked) co_return;
    // The result is not tested, but the reload lists the folder again, so a file that could not be
    // removed is still shown.
    QFile::remove(file);
    QFuture<void> loaded = load();
    co_await loaded;
}

QFuture<QString> StorageScreen::makeArchiveFile(const QDateTime& cutoff) {
    // Read when the file is made, so it carries the business name as the settings have it at that
    // moment. The fields are copied into `shop` before makeFile is called.
    const BusinessProfile& profile = m_container.read(settingsProvider).state().profile;
    ArchiveService::ArchiveFileFor shop;
    shop.dataDir = m_container.dataDir();
    shop.shopId = profile.tenantId;
    shop.businessName = profile.businessName;
    // Taken from the container's clock, the same one that doLoad gives to ArchiveService::choices.
    shop.today = m_container.now().date();
    return ArchiveService::makeFile(m_container.database(), m_backup, cutoff, shop);
}

QFuture<void> StorageScreen::archive() {
    return exclusive([this] { return doArchive(); });
}

CoFuture<void> StorageScreen::doArchive() {
    if (!m_selected || !m_counts) co_return;
    // Cut-off and counts are copied, as the chips can still be used while the flow waits. The date
    // that was confirmed must be the one used for the file and for the archive.
    const QDateTime cutoff = *m_selected;
    const ArchiveCounts c = *m_counts;
    const QString date = ZFormat::date(cutoff);
    // The same sum that showCounts uses for the button. At 0 the flow stops before any question
    // and makes no file.
    if (c.bills + c.returns + c.purchases + c.expenses + c.khataEntries == 0) {
        ZFeedback::toast(this, QStringLiteral("Nothing from before ") + date + QStringLiteral(" to archive"));
        co_return;
    }
    SyncController& sync = m_container.read(syncControllerProvider);
    const bool syncing = ShopWide::syncOn(sync.state());

    DangerAsk ask;
    // Bills are named even at 0, the others only when there are some: "0 bills, 3 purchases" is a
    // possible start of the line.
    QString what = plural(c.bills, QStringLiteral("bill"));
    if (c.returns >= 1) what += QStringLiteral(", ") + plural(c.returns, QStringLiteral("return"));
    if (c.purchases >= 1) what += QStringLiteral(", ") + plural(c.purchases, QStringLiteral("purchase"));
    if (c.expenses >= 1) what += QStringLiteral(", ") + plural(c.expenses, QStringLiteral("expense"));
    ask.lines << what + QStringLiteral(" are saved to a file, then taken off this computer.");
    if (c.khataCustomers > 0)
        ask.lines << QStringLiteral("Khata of ") + plural(c.khataCustomers, QStringLiteral("customer")) +
                         QStringLiteral(" becomes one \"brought forward\" line each — every balance stays the same.");
    if (c.keptSales + c.keptPurchases > 0)
        ask.lines << ZFormat::number(c.keptSales + c.keptPurchases) + QStringLiteral(" still owed, or with a later return, stay.");
    ask.lines << QStringLiteral("Stock, products and customers do not change. Reports before ") + date +
                     QStringLiteral(" will be empty — the file has them.");
    if (syncing) ask.lines << QStringLiteral("On every device of the shop.");
    ask.title = QStringLiteral("Archive everything before ") + date + u'?';
    ask.confirmLabel = QStringLiteral("Save the file and archive");
    ask.note = QStringLiteral("A copy of your shop is also kept on this computer first.");
    ask.reason = QStringLiteral("archive old bills");
    ask.word = QStringLiteral("ARCHIVE");
    // The sync comes before the file is made, so bills that the other devices had not yet sent can
    // be part of it.
    QFuture<bool> confirmed = ShopWide::confirmFirst(
        this, m_container, ask, syncing,
        [](const SyncStatus&) {
            return QStringLiteral("Archive anyway? The other devices archive the same when this computer syncs again.");
        },
        QStringLiteral("Archive anyway"));
    if (!co_await confirmed) co_return;

    // The file first: made, kept in the archive folder and saved by the user.
    const QString notMade = QStringLiteral("Could not make the archive file, so nothing was archived. ");
    QFuture<QString> making = ZFeedback::withBlocking<QString>(this, QStringLiteral("Making the archive file…"),
                                                               [this, cutoff] { return makeArchiveFile(cutoff); });
    const QFuture<void> made = settledOf(making);
    co_await made;
    // Stops here because the archive takes the bills off this computer, and without the file there
    // would be nothing to look them up in.
    if (ZFailure::failed(this, making, notMade)) co_return;
    QFuture<std::optional<QString>> kept = keepFile(making.result());
    const QFuture<void> keptSettled = settledOf(kept);
    co_await keptSettled;
    // The copy's own sentence names the file; what it stopped is said first.
    if (const std::optional<QString> notKept = ZFailure::sentenceOf<FileWriteError>(errorOf(kept))) {
        ZFeedback::error(this, QStringLiteral("Nothing was archived. ") + *notKept);
        co_return;
    }
    // Takes the failures that are not a FileWriteError; those have been told above in their own
    // words.
    if (ZFailure::failed(this, kept, notMade)) co_return;
    // The user saved no copy. The file made above stays in the archive folder, so the reload is
    // needed for it to appear in the list.
    if (!kept.result()) {
        ZFeedback::warn(this, QStringLiteral("Not saved, so nothing was archived. The file is also in Storage → Archive files."));
        QFuture<void> loaded = load();
        co_await loaded;
        co_return;
    }

    // Made after the file is safely with the user and before the first bill is removed. Without
    // this copy the flow ends and the database is left as it was.
    QFuture<bool> copied = saveCopyFirst(this, m_container, QStringLiteral("before-archive"));
    if (!co_await copied) co_return;

    // The archive, then the space given back; a compaction that fails leaves the archive done.
    AppDatabase& db = m_container.database();
    QFuture<QString> archiving = ZFeedback::withBlocking<QString>(this, QStringLiteral("Archiving…"),
                                                                  [&db, cutoff] { return ArchiveService::archive(db, cutoff); });
    const QFuture<void> archived = settledOf(archiving);
    co_await archived;
    if (ZFailure::failed(this, archiving, QStringLiteral("Could not archive: "))) co_return;
    // The future fails when the archive fails, but a failed compaction comes back as its text. An
    // empty text means that both went well.
    const QString compactError = archiving.result();
    // Not awaited, so the page does not wait for the other devices. It runs only after the archive
    // has succeeded, as it is what passes the archive on to them.
    if (syncing) sync.run();
    QFuture<void> loaded = load();
    co_await loaded;
    // The bills are archived in either case, so a failed compaction is told as a warning and not
    // as an error.
    if (!compactError.isEmpty())
        ZFeedback::warn(this, compactError);
    else
        ZFeedback::success(this, QStringLiteral("Archived everything before ") + date + QStringLiteral(". Keep the file safe."));
}
