/*
 * Shows the backup page and runs its flows: backing up to the cloud, exporting a file, restoring,
 * and keeping the safety copies on this computer. load() reads the state into members, and
 * rebuild() makes the whole content anew from them instead of changing widgets in place. The flows
 * are coroutines; runAction() and runRestore() hold m_busy while they work, which disables the
 * controls and turns a second start away. Restores from the cloud, a file or a copy inspect the
 * backup first, then meet in askAndRestore(), which compares, asks and hands over to runRestore().
 */
#include "screens/backup/backup_screen.h"

#include "backup/backup_document.h"
#include "cloud/cloud_service.h"
#include "net/storage_service.h"
#include "platform/file_picker.h"
#include "platform/file_saver.h"
#include "platform/file_write.h"
#include "providers/core_providers.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "providers/shell_providers.h"
#include "screens/backup/shop_wide.h"
#include "screens/common/route_names.h"
#include "screens/common/screen_blocks.h"
#include "screens/common/file_handover.h"
#include "screens/common/screen_routes.h"
#include "screens/common/share_providers.h"
#include "screens/sync/join_cloud.h"
#include "settings/settings_controller.h"
#include "sync/sync_providers.h"
#include "theme/z_spacing.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_layout.h"
#include "ui/layout/z_navigator.h"
#include "utils/futures.h"
#include "utils/user_error.h"
#include "utils/z_format.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QTemporaryFile>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Long enough to read a safety copy's file name, or what did not follow a restore.
constexpr int kRestoredToastMs = 10000;

const QString kSyncingWarning = QStringLiteral(
    "This computer syncs with your other devices. Stop sync on it first (More → Sync devices), then restore.");

// The enabled state is fixed when the row is made. Callers pass the inverse of m_busy, and the row
// changes state only by being built again.
ZListRow* backupRow(const QString& title, const QString& subtitle, ZIcon icon, ZTone tone, bool enabled) {
    auto* row = new ZListRow(title, subtitle);
    row->setIcon(icon, tone);
    row->setTappable(true);
    row->setChevron(true);
    row->setEnabled(enabled);
    return row;
}

// Ends with a full stop because askAndRestore() sets it in the middle of its question and joins a
// tail that starts with a space.
QString backupCounts(const BackupInfo& info) {
    return ZFormat::count(info.products, QStringLiteral("product")) + QStringLiteral(", ") +
           ZFormat::count(info.customers, QStringLiteral("customer")) + QStringLiteral(", ") +
           ZFormat::count(info.bills, QStringLiteral("bill")) + u'.';
}

QString backupWhen(const QDateTime& at) { return ZFormat::date(at) + u' ' + ZFormat::time(at); }

}  // namespace

// The tests run from the most telling to the most general: connection trouble, the cloud's own
// sentence, a missing sign-in, then a general description. An earlier match hides the later ones,
// so the order matters.
QString BackupScreen::friendly(const std::exception_ptr& error) {
    const QString detail = failureDetail(error);
    // Tested before the cloud's sentence, so a cloud failure whose detail mentions the network
    // also reads as no connection. The match is case-sensitive.
    if (detail.contains(QLatin1String("network")) || detail.contains(QLatin1String("SocketException")) ||
        detail.contains(QLatin1String("Failed host lookup")))
        return QStringLiteral("No internet connection.");
    if (const std::optional<QString> cloud = ZFailure::sentenceOf<CloudException>(error)) return *cloud;
    // Other failures are matched by their text.
    if (detail.contains(QLatin1String("sign_in")) || detail.contains(QLatin1String("Not signed in")))
        return QStringLiteral("Sign in to Google first.");
    QString text = describeError(error);  // a library's or SQLite's own text stays in the log
    // The prefix is 11 characters long with its space, so "Exception: Disk full" becomes "Disk
    // full".
    if (text.startsWith(QLatin1String("Exception: "))) text.remove(0, 11);
    return text;
}

// Gives an empty text for an empty path, which runRestore() takes as no copy to mention. The last
// step of the path it tells is the label that belongs to the tag in the file's name, not the name
// itself.
QString BackupScreen::copyText(const QString& safetyCopy) {
    if (safetyCopy.isEmpty()) return QString();
    const QString name = QFileInfo(safetyCopy).fileName();
    return QStringLiteral("What was on this computer before is kept in ") + name +
           QStringLiteral(": Backup & restore → Copies on this computer → ") + LocalCopy::labelOf(BackupService::tagOf(name)) +
           u'.';
}

// Any place other than Drive is worded as a file on this computer, so callers must pass the place
// that goes with the date.
QString BackupScreen::lastBackupText(BackupService::Place place, const QDateTime& at, const QDateTime& now) {
    const QString where = place == BackupService::Place::drive ? QStringLiteral("Google Drive")
                                                                : QStringLiteral("Saved to a file on this computer");
    return where + QStringLiteral(" · ") + ZFormat::timeAgo(at, now);
}

QString BackupScreen::kilobytes(qint64 bytes) {
    // Rounds to the nearest whole kilobyte, halves up: 1536 bytes give 2 KB and 500 bytes give 0
    // KB.
    return QString::number(qint64(std::floor(double(bytes) / 1024 + 0.5))) + QStringLiteral(" KB");
}

BackupScreen::BackupScreen(ProviderContainer& container, QWidget* parent)
    : ZPage(Deferred{}, parent), m_container(container), m_backup(container.read(backupServiceProvider)) {
    // The holder is given to the page once and stays; rebuild() only exchanges the content inside
    // it.
    m_holder = new QWidget;
    auto* column = new QVBoxLayout(m_holder);
    column->setContentsMargins(ZSpace::noMargins);
    ZPageSpec spec;
    spec.title = QStringLiteral("Backup & restore");
    spec.subtitle = QStringLiteral("Your data, kept safe");
    spec.scrollable = true;
    spec.maxWidth = 1100;
    build(m_holder, spec);
    // The first build uses the members' starting values, so the page has content before load() has
    // its answers and builds it again.
    rebuild();
    // Goes through scheduleRebuild() because the signal may come several times in a row.
    connect(&container.read(syncControllerProvider), &SyncController::changed, this, &BackupScreen::scheduleRebuild);
    load();
}

// Finds a button by its visible label, so a changed label must change at the callers too. The
// result is null before the first build or when none matches, and should not be held past the next
// rebuild, which replaces the content.
ZButton* BackupScreen::button(const QString& label) const {
    if (!m_content) return nullptr;
    for (ZButton* b : m_content->findChildren<ZButton*>())
        if (b->label() == label) return b;
    return nullptr;
}

ZListRow* BackupScreen::row(const QString& title) const {
    if (!m_content) return nullptr;
    for (ZListRow* r : m_content->findChildren<ZListRow*>())
        if (r->spec().title == title) return r;
    return nullptr;
}

// Relies on the object name that copiesSection() gives its rows; the other rows of the page do not
// carry it.
QList<ZListRow*> BackupScreen::copyRows() const {
    return m_content ? m_content->findChildren<ZListRow*>(QStringLiteral("copy")) : QList<ZListRow*>();
}

void BackupScreen::scheduleRebuild() {
    // Several changes before the event loop turns lead to one rebuild, as the first has already
    // queued it.
    if (m_rebuildQueued) return;
    m_rebuildQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so that a change arriving during it can queue another one.
        m_rebuildQueued = false;
        rebuild();
    });
}

void BackupScreen::rebuild() { replaceBlock(m_holder, m_content, buildContent()); }

QWidget* BackupScreen::buildContent() {
    const SyncStatus& sync = m_container.read(syncControllerProvider).state();
    const bool syncs = ShopWide::syncOn(sync);
    // True only when sync is on and does not run through zarvel Cloud; driveSection() then says
    // that sync uses the same account.
    const bool viaDrive = syncs && !sync.viaCloud();
    // One time for all sections, so their "ago" texts are measured from the same moment.
    const QDateTime now = m_container.now();
    QList<QWidget*> blocks;

    // A computer that already syncs does not need to be pointed to sync, so the banner is left
    // out.
    if (!syncs) {
        auto* banner = new ZBanner(QStringLiteral("A backup is a copy of this computer only; it does not reach your other "
                                                  "devices. For the same products, stock and bills on every device, use Sync "
                                                  "devices."),
                                   ZTone::brand, QStringLiteral("Using zarvel on more than one device?"));
        banner->setIcon(ZIcon("cloud_sync"));
        banner->setAction(QStringLiteral("Open Sync devices"));
        banner->setObjectName(QStringLiteral("syncBanner"));
        connect(banner, &ZBanner::actionTriggered, this, &BackupScreen::openSync);
        blocks << banner << screenGap(12);
    }
    // A section returns a list of blocks, so one with nothing to show, as copiesSection() without
    // copies, takes no space and needs no test here.
    blocks << cloudSection(now) << driveSection(viaDrive, now) << fileSection(now) << copiesSection();

    auto* privacy = new ZBanner(QStringLiteral("zarvel Cloud keeps your backups for your shop only, and they travel over a "
                                               "secure connection. A backup file stays with you, wherever you keep it."),
                                ZTone::neutral, QStringLiteral("Private by design"));
    privacy->setIcon(ZIcon("lock"));
    blocks << privacy;
    return new ZSectionedColumn(blocks);
}

// zarvel Cloud: when it last backed up, and Back up now and Restore (or the way to use it).
QList<QWidget*> BackupScreen::cloudSection(const QDateTime& now) {
    auto* card = new ZCard(ZCardTone::plain, 16);
    auto* line = new QHBoxLayout;
    line->setSpacing(ZSpace::ml);
    line->addWidget(new ZIconTile(ZIcon("cloud"), ZTone::brand, 44), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(ZSpace::xxxs);
    texts->addWidget(new ZText(QStringLiteral("zarvel Cloud"), ZTextKind::bodyStrong));
    // Three cases: not set up on this computer, set up with a known last backup, and set up
    // without one. The date is looked at only once the computer has joined.
    const QString caption =
        !m_joined ? QStringLiteral("A backup every day; the newest 30 kept. Set it up on this computer once.")
        : m_lastCloudBackup ? QStringLiteral("Last cloud backup ") + ZFormat::timeAgo(m_lastCloudBackup, now)
                            : QStringLiteral("A backup every day when the app opens; the newest 30 kept");
    auto* captionText = new ZText(caption, ZTextKind::bodyMuted);
    captionText->setObjectName(QStringLiteral("cloudCaption"));
    texts->addWidget(captionText);
    line->addLayout(texts, 1);
    card->body()->addLayout(line);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(ZSpace::sm);
    // Makes one button of the row, each with an equal share of the width. The page is the context
    // of the connection, so the action cannot run after the page is gone.
    const auto button = [this, buttons](const QString& text, ZButtonVariant variant, ZIcon icon, std::function<void()> run) {
        auto* b = new ZButton(text, variant);
        b->setIcon(icon);
        b->setExpand(true);
        // A busy page shows its buttons disabled, since runAction() and runRestore() rebuild it as
        // they start and again as they end.
        b->setEnabled(!m_busy);
        connect(b, &ZControl::clicked, this, std::move(run));
        buttons->addWidget(b, 1);
    };
    if (m_joined) {
        button(QStringLiteral("Back up now"), ZButtonVariant::tonal, ZIcon("cloud_upload"), [this] { backUpNow(); });
        button(QStringLiteral("Restore"), ZButtonVariant::outline, ZIcon("restore"), [this] { restoreFromCloud(); });
    } else {
        button(QStringLiteral("Use zarvel Cloud on this computer"), ZButtonVariant::tonal, ZIcon("cloud"),
               [this] { useCloud(); });
    }
    card->body()->addSpacing(ZSpace::m);
    card->body()->addLayout(buttons);
    return {card, screenGap(24)};
}

// Google Drive: the account connected (or none), the last backup that went there, and
// that this build keeps no backups on Drive.
QList<QWidget*> BackupScreen::driveSection(bool viaDrive, const QDateTime& now) {
    auto* header = new ZSectionHeader(QStringLiteral("Google Drive"));
    auto* card = new ZCard(ZCardTone::plain, 16);
    auto* line = new QHBoxLayout;
    line->setSpacing(ZSpace::ml);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(ZSpace::xxxs);
    // The account may come from the backup service or, as doLoad() arranges, from a sync that runs
    // through Drive.
    if (m_driveAccount) {
        line->addWidget(new ZIconTile(ZIcon("cloud_done"), ZTone::success, 44), 0, Qt::AlignTop);
        texts->addWidget(new ZText(QStringLiteral("Google Drive connected"), ZTextKind::bodyStrong));
        auto* account = new ZText(*m_driveAccount, ZTextKind::bodyMuted);
        account->setMaxLines(2);
        texts->addWidget(account);
        if (viaDrive) texts->addWidget(new ZText(QStringLiteral("Sync devices uses this account too"), ZTextKind::caption));
    } else {
        line->addWidget(new ZIconTile(ZIcon("cloud"), ZTone::brand, 44), 0, Qt::AlignTop);
        texts->addWidget(new ZText(QStringLiteral("Google Drive not connected"), ZTextKind::bodyStrong));
        texts->addWidget(new ZText(QStringLiteral("Backups go to a folder called \"zarvel Backups\" in your Drive"),
                                   ZTextKind::bodyMuted));
    }
    // Only a backup that went to Drive is told under its heading.
    if (m_lastBackup && m_lastBackupPlace == BackupService::Place::drive)
        texts->addWidget(new ZText(QStringLiteral("Last backup ") + ZFormat::timeAgo(m_lastBackup, now), ZTextKind::caption));
    line->addLayout(texts, 1);
    card->body()->addLayout(line);
    auto* cardGap = screenGap(12);
    auto* here = new ZBanner(QStringLiteral("Google Drive backups are not available in this build. Here, zarvel Cloud keeps "
                                            "the shop safe every day, and you can save a backup file below."),
                             ZTone::brand, QStringLiteral("Backups on this computer"));
    return {header, card, cardGap, here, screenGap(24)};
}

// Without Google: export a backup file, restore from one, and where the last one went.
QList<QWidget*> BackupScreen::fileSection(const QDateTime& now) {
    // Both rows are built disabled while an action runs; the flows behind them test m_busy again
    // when they start.
    auto* exportRow = backupRow(QStringLiteral("Export backup file"),
                                QStringLiteral("Save a .json file to a folder, a pen drive or email"), ZIcon("download"),
                                ZTone::brand, !m_busy);
    connect(exportRow, &ZControl::clicked, this, [this] { exportFile(); });
    auto* fromFile = backupRow(QStringLiteral("Restore from a file"),
                               QStringLiteral("Bring back the shop from a backup file saved earlier"),
                               ZIcon("upload_file"), ZTone::warning, !m_busy);
    connect(fromFile, &ZControl::clicked, this, [this] { restoreFromFile(); });
    QList<QWidget*> blocks;
    blocks << new ZSectionHeader(QStringLiteral("Without Google")) << new ZListGroup({exportRow, fromFile});
    // The last backup is one date with one place, so it is told either here or under Google Drive,
    // not under both.
    if (m_lastBackup && m_lastBackupPlace == BackupService::Place::file) {
        auto* where = new ZText(lastBackupText(BackupService::Place::file, *m_lastBackup, now), ZTextKind::caption);
        where->setObjectName(QStringLiteral("lastFileBackup"));
        blocks << screenGap(8) << where;
    }
    blocks << screenGap(24);
    return blocks;
}

namespace {

// What the copies listed were saved before, each kind named once, and how many are kept.
QString copiesSubtitle(const QList<LocalCopy>& copies) {
    // Pairs the tag of a copy with the words for its occasion. The order of this table is the
    // order in the sentence, and a tag missing from it is counted as put in by hand.
    static constexpr std::pair<const char*, const char*> occasions[] = {
        {"before-restore", "a restore"},        {"before-reset", "a reset"},     {"before-delete", "a \"delete all\""},
        {"before-archive", "archiving old bills"}, {"before-sync", "joining sync"}};
    QStringList named;
    int byHand = int(copies.size());  // copies with no tag of ours: put in the folder by hand
    for (const auto& [tag, occasion] : occasions) {
        const QLatin1String kind(tag);
        const auto ofTag = [kind](const LocalCopy& c) { return c.tag == kind; };
        if (const int n = int(std::count_if(copies.begin(), copies.end(), ofTag)); n > 0) {
            named << QString::fromUtf8(occasion);
            // What remains after all tags is the number put there by hand: of five copies, two
            // from before a restore and one from before a reset leave 2.
            byHand -= n;
        }
    }
    QString saved;
    if (!named.isEmpty()) {
        // The last occasion is taken off so that "or" can stand before it: three of them read "a
        // restore, a reset or joining sync", and a single one stands alone.
        const QString last = named.takeLast();
        saved = QStringLiteral("Saved before ") + (named.isEmpty() ? last : named.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last);
    }
    // The wording depends on whether a sentence has begun: it either opens the subtitle or
    // continues it after a comma.
    if (byHand > 0)
        saved += saved.isEmpty() ? QStringLiteral("Put in the folder by hand") : QStringLiteral(", or put in the folder by hand");
    return saved + QStringLiteral(" · the newest %1 kept").arg(BackupService::keptCopies);
}

}  // namespace

// The safety copies on this computer; none when there are none.
QList<QWidget*> BackupScreen::copiesSection() {
    if (m_copies.isEmpty()) return {};
    QList<QWidget*> blocks;
    auto* header = new ZSectionHeader(QStringLiteral("Copies on this computer"), copiesSubtitle(m_copies));
    header->setObjectName(QStringLiteral("copiesHeader"));
    blocks << header;
    QList<QWidget*> rows;
    for (const LocalCopy& copy : m_copies) {
        auto* r = backupRow(copy.label(),
                            ZFormat::date(copy.modified) + QStringLiteral(" · ") + ZFormat::time(copy.modified) +
                                QStringLiteral(" · ") + kilobytes(copy.size),
                            ZIcon("history"), ZTone::neutral, !m_busy);
        r->setObjectName(QStringLiteral("copy"));
        // The copy is captured by value, so the row still opens the right one after a later load
        // has replaced m_copies.
        connect(r, &ZControl::clicked, this, [this, copy] { openCopy(copy); });
        rows << r;
    }
    blocks << new ZListGroup(rows) << screenGap(24);
    return blocks;
}

void BackupScreen::openSync() {
    // The page is made by its route name, so this screen needs no knowledge of the sync page's
    // class. The title is the one for a placeholder, should the name have no page.
    QWidget* page = m_container.read(screenRoutesProvider)
                        .page(m_container, Route::syncScreen, QStringLiteral("Sync devices"));
    // The new page has no owner until it is pushed; without a navigator it has to be deleted here
    // or it would leak.
    if (ZNavigator* nav = ZNavigator::of(this))
        nav->push(page);
    else
        delete page;
}

// Hands the coroutine out as a QFuture. The other methods with a twin whose name begins with "do"
// work the same way.
QFuture<void> BackupScreen::load() { return doLoad(); }

CoFuture<void> BackupScreen::doLoad() {
    // This reference is used only before the first wait, so a sync state that changes later does
    // not mix into this load.
    const SyncStatus& sync = m_container.read(syncControllerProvider).state();
    std::optional<QString> drive = m_backup.driveAccount();
    // With no Drive account stored, the account of a sync through Drive is taken over and saved.
    // The provider is invalidated so that its readers do not keep the old answer.
    if (!drive && ShopWide::syncOn(sync) && !sync.viaCloud() && sync.account && !sync.account->isEmpty()) {
        drive = sync.account;
        m_container.storage().saveString(QString::fromLatin1(BackupService::driveAccountKey), *drive);
        m_container.invalidate(googleAccountProvider);
    }
    bool joined = false;
    // Without a cloud service the computer counts as not joined, and nothing is asked.
    if (CloudService* cloud = m_backup.cloud()) {
        // An unanswered question reads as not joined; the page offers to join.
        QFuture<bool> asking = recoverHere(cloud->joined(), [] { return false; });
        joined = co_await asking;
    }
    // The members change only after the cloud has answered, so a rebuild during that wait still
    // shows the earlier values together.
    m_driveAccount = drive;
    m_lastBackup = m_backup.lastBackupAt();
    m_lastBackupPlace = m_backup.lastBackupPlace();
    m_joined = joined;
    m_lastCloudBackup = m_backup.lastCloudBackupAt();
    const BackupService* backup = &m_backup;
    // Listing reads the disk, so it runs in the background. The work captures the service and not
    // this page.
    QFuture<QList<LocalCopy>> listing = inBackground([backup] { return backup->localCopies(); });
    // Waiting on the settled future lets the code go on after a failure as well; the outcome is
    // then taken from the original future. The flows below use the same pair of steps.
    const QFuture<void> listed = settledOf(listing);
    co_await listed;
    if (std::optional<QList<LocalCopy>> copies = valueOf(listing)) m_copies = std::move(*copies);  // else the old list stays
    ++m_loads;
    rebuild();
}

// Tells the user about an error and answers whether there was one, so that callers can use it as a
// condition. Each call with an error shows a message, so it is asked once for each future.
bool BackupScreen::failed(const std::exception_ptr& error) {
    if (error) ZFeedback::error(this, friendly(error));
    return bool(error);
}

// The arguments are taken by value because the coroutine goes on after its caller's own variables
// may be gone. The work runs under a blocking message, then the page reloads, and only then is
// success told.
CoFuture<void> BackupScreen::runAction(QString label, std::function<QFuture<void>()> work, QString success) {
    // A second start ends quietly, without a message and without running its work.
    if (m_busy) co_return;
    m_busy = true;
    rebuild();
    QFuture<void> running = ZFeedback::withBlocking<void>(this, label, work);
    const QFuture<void> ran = settledOf(running);
    co_await ran;
    if (!failed(errorOf(running))) {
        // The reload brings the dates and the copies the work has changed onto the page.
        QFuture<void> loaded = load();
        const QFuture<void> reloaded = settledOf(loaded);
        co_await reloaded;
        // An empty text means the caller reports success itself, as the export does with the saved
        // file's name.
        if (!failed(errorOf(loaded)) && !success.isEmpty()) ZFeedback::success(this, success);
    }
    // Reached after a failure too, because errors are read from the settled futures and not thrown
    // through here. Without it the controls would stay disabled.
    m_busy = false;
    rebuild();
}

CoFuture<void> BackupScreen::runRestore(std::function<QFuture<BackupService::Restored>()> restore) {
    if (m_busy) co_return;
    m_busy = true;
    rebuild();
    // A restore that cannot start ends as a failed one.
    QFuture<BackupService::Restored> running = ZFeedback::withBlocking<BackupService::Restored>(
        this, QStringLiteral("Restoring…"), [restore] { return futureFrom(restore); });
    const QFuture<void> ran = settledOf(running);
    co_await ran;
    // Whatever became of the restore, the app shows what the store holds now. The
    // controllers read the store as they are called, not through a future.
    std::exception_ptr after;
    // Settings and printer settings are held by controllers that must read the store again after
    // its content was replaced. An exception is caught so that the result is still told and m_busy
    // is still cleared.
    try {
        m_container.read(settingsProvider).restore();
        m_container.read(printerSettingsProvider).restore();
    } catch (...) {
        after = std::current_exception();
    }
    // A failed restore has already shown its own message, so no further toast follows and the page
    // is rebuilt from the members it had.
    if (!failed(errorOf(running))) {
        const BackupService::Restored restored = running.result();
        QFuture<void> loaded = load();
        const QFuture<void> reloaded = settledOf(loaded);
        co_await reloaded;
        // The first failure is kept: one from the controllers is not overwritten by one from the
        // reload.
        if (!after) after = errorOf(loaded);
        const QString copy = copyText(restored.safetyCopy);
        // Adds where the safety copy lies to a sentence, or leaves the sentence as it is when no
        // copy was made.
        const auto withCopy = [&copy](const QString& sentence) { return copy.isEmpty() ? sentence : sentence + u' ' + copy; };
        // The shop is replaced: what did not follow is a warning, never the restore's failure.
        if (!restored.notFollowed.isEmpty()) {
            ZFeedback::toast(this, withCopy(restored.notFollowed), {{}, ZTone::warning, {}, kRestoredToastMs});
        } else if (after) {
            const QString shown = QStringLiteral("The backup was restored, but this page could not show all of it. Open "
                                                 "Backup & restore again to see it.");
            logFailure(after, shown);
            ZFeedback::toast(this, withCopy(shown), {{}, ZTone::warning, {}, kRestoredToastMs});
        } else if (copy.isEmpty()) {
            // With nothing to explain, a short message is enough; the longer toast is for texts
            // that have to be read.
            ZFeedback::success(this, QStringLiteral("Restored"));
        } else {
            ZFeedback::toast(this, copy, {QStringLiteral("Restored"), ZTone::success, {}, kRestoredToastMs});
        }
    }
    m_busy = false;
    rebuild();
}

// Returns true when the flow must stop, with the warning already shown. Callers test m_busy before
// it, so a busy page gives no warning.
bool BackupScreen::refuseWhileSyncing() {
    if (!ShopWide::syncOn(m_container.read(syncControllerProvider).state())) return false;
    ZFeedback::warn(this, kSyncingWarning);
    return true;
}

// The result is empty when no place was chosen, which the callers treat as a quiet end and not as
// an error.
QFuture<std::optional<QString>> BackupScreen::askWhere(const QString& name) {
    return m_container.read(fileSaverProvider).choose(QStringLiteral("Save the backup file"), name, {QStringLiteral("json")});
}

QFuture<void> BackupScreen::exportFile() { return doExportFile(); }

CoFuture<void> BackupScreen::doExportFile() {
    // The flag is not set while the save dialog is open; runAction() tests it again before the
    // export starts.
    if (m_busy) co_return;
    std::optional<QString> path;
    QFuture<std::optional<QString>> asking = askWhere(m_backup.exportName());
    const QFuture<void> asked = settledOf(asking);
    co_await asked;
    if (failed(errorOf(asking))) co_return;
    path = asking.result();
    if (!path) co_return;
    BackupService& backup = m_backup;
    // runAction() passes on no result, so the file name travels through this shared value. It
    // outlives both the work and this wait, and stays empty when the export fails or is turned
    // away.
    auto saved = std::make_shared<std::optional<QString>>();
    QFuture<void> ran = runAction(
        QStringLiteral("Preparing file…"),
        [&backup, target = *path, saved] {
            // The name reported by the export is kept, rather than the chosen target, since that
            // is the file the user is shown.
            return thenHere(backup.exportTo(target), [saved](const QString& file) { *saved = file; });
        },
        QString());
    co_await ran;
    if (*saved) showSavedFile(this, m_container.read(urlOpenerProvider), **saved);
}

// The reload inside runAction() picks up the new date, so the cloud caption follows without a step
// here.
QFuture<void> BackupScreen::backUpNow() {
    BackupService& backup = m_backup;
    return runAction(QStringLiteral("Backing up to zarvel Cloud…"), [&backup] { return backup.backupToCloud(); },
                     QStringLiteral("Backed up to zarvel Cloud"));
}

QFuture<void> BackupScreen::restoreFromCloud() { return doRestoreFromCloud(); }

CoFuture<void> BackupScreen::doRestoreFromCloud() {
    if (m_busy || refuseWhileSyncing()) co_return;
    BackupService& backup = m_backup;
    QFuture<QList<CloudFileInfo>> listing = ZFeedback::withBlocking<QList<CloudFileInfo>>(
        this, QStringLiteral("Loading backups…"), [&backup] { return backup.listCloudBackups(); });
    const QFuture<void> listed = settledOf(listing);
    co_await listed;
    if (failed(errorOf(listing))) co_return;
    const QList<CloudFileInfo> backups = listing.result();
    // An empty list is no failure, so it gets a warning, and the flow ends before an empty sheet
    // is shown.
    if (backups.isEmpty()) {
        ZFeedback::warn(this, QStringLiteral("No backups in zarvel Cloud yet"));
        co_return;
    }
    auto* content = new QWidget;
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(ZSpace::noMargins);
    list->setSpacing(ZSpace::none);
    for (qsizetype i = 0; i < backups.size(); ++i) {
        const CloudFileInfo& f = backups.at(i);
        auto* r = backupRow(ZFormat::date(f.modifiedAt), ZFormat::time(f.modifiedAt) + QStringLiteral(" · ") + kilobytes(f.size),
                            ZIcon("cloud_download"), ZTone::brand, true);
        r->setObjectName(QStringLiteral("cloudBackup"));
        // The sheet answers with the row's index in the list, which stays unchanged while the
        // sheet is open.
        connect(r, &ZControl::clicked, r, [r, i] { ZFeedback::closeSheet(r, int(i)); });
        list->addWidget(r);
    }
    QFuture<std::optional<int>> chosen = ZFeedback::sheet<int>(this, content, QStringLiteral("Restore from zarvel Cloud"),
                                                               {QStringLiteral("Choose a backup"), true});
    const std::optional<int> picked = co_await chosen;
    // A sheet closed without a choice gives no value, and the range is tested before the index is
    // used.
    if (!picked || *picked < 0 || *picked >= backups.size()) co_return;
    const CloudFileInfo file = backups.at(*picked);

    QFuture<std::optional<BackupInfo>> reading = ZFeedback::withBlocking<std::optional<BackupInfo>>(
        this, QStringLiteral("Reading backup…"), [&backup, id = file.id] { return backup.inspectCloud(id); });
    const QFuture<void> read = settledOf(reading);
    co_await read;
    if (failed(errorOf(reading))) co_return;
    // No details means the file was read but is not a backup; askAndRestore() refuses it with the
    // text given to it.
    const std::optional<BackupInfo> info = reading.result();
    QFuture<void> restored = askAndRestore(
        info, QStringLiteral("That file is not a zarvel backup"), QStringLiteral("Replace everything on this computer?"),
        QStringLiteral("Backup from "),
        QStringLiteral(" Current data on this computer will be replaced. A copy of it is saved on this computer first."),
        [this, id = file.id] { return m_backup.restoreFromCloud(id); });
    co_await restored;
}

QFuture<void> BackupScreen::openCopy(const LocalCopy& copy) { return doOpenCopy(copy); }

// The copy is taken by value because the coroutine waits on the sheet, while the caller's
// reference may belong to a row that a rebuild has removed.
CoFuture<void> BackupScreen::doOpenCopy(LocalCopy copy) {
    if (m_busy) co_return;
    // These numbers are the sheet's answers. They start at 1 and are matched below, so a new row
    // needs its own value and its own branch.
    enum Choice { restore = 1, share = 2, remove = 3 };
    auto* content = new QWidget;
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(ZSpace::noMargins);
    list->setSpacing(ZSpace::none);
    // Makes a row close the sheet with its value; the action itself runs after the sheet is gone.
    auto add = [list](ZListRow* r, int value) {
        r->setTappable(true);
        QObject::connect(r, &ZControl::clicked, r, [r, value] { ZFeedback::closeSheet(r, value); });
        list->addWidget(r);
    };
    auto* restoreRow = new ZListRow(QStringLiteral("Restore this copy"),
                                    QStringLiteral("Everything on this computer goes back to how it was then"));
    restoreRow->setIcon(ZIcon("restore"), ZTone::warning);
    add(restoreRow, restore);
    auto* shareRow = new ZListRow(QStringLiteral("Save the file"),
                                  QStringLiteral("Keep it somewhere safe: a pen drive, email, Drive"));
    shareRow->setIcon(ZIcon("save"), ZTone::brand);
    add(shareRow, share);
    auto* deleteRow = new ZListRow(QStringLiteral("Delete this copy"));
    deleteRow->setIcon(ZIcon("delete"), ZTone::danger);
    deleteRow->setDanger(true);
    add(deleteRow, remove);
    QFuture<std::optional<int>> chosen = ZFeedback::sheet<int>(
        this, content, copy.label(),
        {ZFormat::date(copy.modified) + QStringLiteral(" · ") + ZFormat::time(copy.modified), true});
    const std::optional<int> picked = co_await chosen;
    if (!picked) co_return;
    if (*picked == restore) {
        QFuture<void> restored = restoreCopy(copy);
        co_await restored;
    } else if (*picked == share) {
        QFuture<void> saving = saveCopy(copy);
        co_await saving;
    } else if (*picked == remove) {
        // Only the file of the copy is concerned, not the shop's data. The load afterwards lists
        // the folder again, so the row and the heading's words follow.
        m_backup.deleteLocalCopy(copy);
        QFuture<void> loaded = load();
        co_await loaded;
    }
}

QFuture<void> BackupScreen::saveCopy(const LocalCopy& copy) { return doSaveCopy(copy); }

CoFuture<void> BackupScreen::doSaveCopy(LocalCopy copy) {
    // Offers the copy's own file name, which keeps its tag. The tag is what the copies list uses
    // to tell the occasion.
    QFuture<std::optional<QString>> asking = askWhere(QFileInfo(copy.file).fileName());
    const QFuture<void> asked = settledOf(asking);
    co_await asked;
    if (failed(errorOf(asking))) co_return;
    const std::optional<QString> path = asking.result();
    if (!path) co_return;
    // Runs without runAction(): the page is not locked and not reloaded, as saving a file
    // elsewhere changes nothing it shows.
    QFuture<QString> saving = m_backup.saveLocalCopyAs(copy, *path);
    const QFuture<void> saved = settledOf(saving);
    co_await saved;
    if (failed(errorOf(saving))) co_return;
    showSavedFile(this, m_container.read(urlOpenerProvider), saving.result());
}

QFuture<void> BackupScreen::restoreCopy(const LocalCopy& copy) { return doRestoreCopy(copy); }

CoFuture<void> BackupScreen::doRestoreCopy(LocalCopy copy) {
    if (m_busy || refuseWhileSyncing()) co_return;
    BackupService& backup = m_backup;
    QFuture<std::optional<BackupInfo>> reading = ZFeedback::withBlocking<std::optional<BackupInfo>>(
        this, QStringLiteral("Reading backup…"), [&backup, file = copy.file] { return backup.inspectFile(file); });
    // Unlike the other two restore flows, this one shows no separate message for a failed read;
    // failure and missing details both end in "That copy cannot be read".
    const QFuture<void> read = settledOf(reading);
    co_await read;
    // An unreadable copy is refused below as one without details.
    const std::optional<BackupInfo> info = valueOf(reading).value_or(std::nullopt);
    // The copy is read before the new safety copy is kept, so pruning cannot take it first.
    QFuture<void> restored = askAndRestore(
        info, QStringLiteral("That copy cannot be read"), QStringLiteral("Restore this copy?"), QStringLiteral("From "),
        QStringLiteral(" What is on this computer now is saved as another copy first."),
        [this, file = copy.file] { return m_backup.restoreFromFile(file); });
    co_await restored;
}

QFuture<void> BackupScreen::restoreFromFile() { return doRestoreFromFile(); }

CoFuture<void> BackupScreen::doRestoreFromFile() {
    if (m_busy || refuseWhileSyncing()) co_return;
    std::optional<PickedFile> picked;
    QFuture<std::optional<PickedFile>> picking =
        m_container.read(filePickerProvider)
            .pick(QStringLiteral("Choose a zarvel backup file"), {QStringLiteral("json")}, BackupDocument::maxBytes,
                  m_backup.lastBackupFolder().value_or(QString()));
    const QFuture<void> pickedSettled = settledOf(picking);
    co_await pickedSettled;
    // Tested before the general check, which would show the error in other words. The sentence
    // found serves only as a sign of the error's type.
    if (ZFailure::sentenceOf<FileTooLarge>(errorOf(picking))) {
        ZFeedback::error(this, BackupDocument::tooLargeMessage());
        co_return;
    }
    if (failed(errorOf(picking))) co_return;
    picked = picking.result();
    // The picker was closed without a file, which ends the flow quietly.
    if (!picked) co_return;
    // The service reads backups from files: the picked bytes go to a private temporary
    // file for the inspection and the restore, removed when the flow ends.
    auto file = std::make_shared<QTemporaryFile>(QDir(QDir::tempPath()).filePath(QStringLiteral("zarvel-restore-XXXXXX.json")));
    // Opening creates the file and settles its unique name, which is why the path is read only
    // after this.
    if (!file->open()) {
        ZFeedback::error(this, QStringLiteral("The file could not be read: ") + file->errorString());
        co_return;
    }
    // Closed so that the write and the service can open it by path. The object keeps the file and
    // removes it once its last holder lets go.
    file->close();
    const QString path = file->fileName();
    try {
        FileWrite::bytes(path, picked->bytes,
                         {QStringLiteral("the backup"), false, QStringLiteral(" and nothing was changed"),
                          QStringLiteral("restored")},
                         {.ownerOnly = true});
    } catch (const FileWriteError& e) {  // a synchronous write, not a future
        ZFeedback::error(this, e.message());
        co_return;
    }
    BackupService& backup = m_backup;
    QFuture<std::optional<BackupInfo>> reading = ZFeedback::withBlocking<std::optional<BackupInfo>>(
        this, QStringLiteral("Reading backup…"), [&backup, path] { return backup.inspectFile(path); });
    const QFuture<void> read = settledOf(reading);
    co_await read;
    // Ending here also releases the temporary file, since no restore holds it yet.
    if (failed(errorOf(reading))) co_return;
    const std::optional<BackupInfo> info = reading.result();
    QFuture<void> restored = askAndRestore(
        info, QStringLiteral("That file is not a zarvel backup"), QStringLiteral("Restore this file?"),
        QStringLiteral("From "), QStringLiteral(" What is on this computer now is saved as a copy first."),
        // The temporary file stays until the restore has read it.
        [this, path, file] { return m_backup.restoreFromFile(path); });
    co_await restored;
}

// The common end of the restore flows. The texts differ by source and are taken by value, as the
// coroutine outlives the call and changes the tail. The question reads: lead, date, counts, what
// would change, and the caller's tail.
CoFuture<void> BackupScreen::askAndRestore(std::optional<BackupInfo> info, QString notBackup, QString title, QString lead,
                                           QString tail, std::function<QFuture<BackupService::Restored>()> restore) {
    if (!info) {
        ZFeedback::error(this, notBackup);
        co_return;
    }
    // What the restore takes away, brings back and changes: the shop against the backup,
    // record by record.
    QFuture<RestoreDifference> comparing = m_backup.difference(*info);
    const QFuture<void> compared = settledOf(comparing);
    co_await compared;
    if (const std::optional<RestoreDifference> difference = valueOf(comparing)) {
        // Put before the caller's tail, so the changes are read before the note about the saved
        // copy.
        tail = u' ' + difference->told() + tail;
    } else {
        // Uncompared, the question says so rather than naming nothing.
        const QString unknown = QStringLiteral("What it changes on this computer could not be worked out.");
        // A failed comparison is logged but does not stop the flow; the user can still decide,
        // knowing that the changes are not known.
        logFailure(errorOf(comparing), unknown);
        tail = u' ' + unknown + tail;
    }
    ZConfirmOptions options;
    options.destructive = true;
    options.icon = ZIcon("restore");
    QFuture<bool> asked = ZFeedback::confirm(
        this, title, lead + backupWhen(info->createdAt) + QStringLiteral(": ") + backupCounts(*info) + tail,
        QStringLiteral("Restore"), options);
    // Up to this point the flow has only read and compared, so declining leaves the shop as it
    // was.
    if (!co_await asked) co_return;
    // The flag m_busy is taken inside, after the question, so an action started meanwhile makes
    // runRestore() return without restoring.
    QFuture<void> ran = runRestore(std::move(restore));
    co_await ran;
}

QFuture<void> BackupScreen::useCloud() { return doUseCloud(); }

CoFuture<void> BackupScreen::doUseCloud() {
    if (m_busy) co_return;
    QFuture<bool> joining = joinCloud(this, m_container);
    const bool joined = co_await joining;
    // Not joining ends the flow without a message from here. After joining, the load switches the
    // caption and puts the backup and restore buttons in place of this one.
    if (!joined) co_return;
    QFuture<void> loaded = load();
    co_await loaded;
}
