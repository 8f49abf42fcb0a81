// The sync screen over a real shop and the real sync controller, its cloud client talking
// to the stand-in; another device of the shop is a CloudDevice of the same stand-in.
#include "screens/sync/sync_screen.h"
#include "screens/sync/sync_texts.h"
#include "support/await.h"
#include "widgets/sync_status_chip.h"

#include "backup/backup_service.h"
#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/journal/sync_journal.h"
#include "data/journal/sync_meta_keys.h"
#include "data/product_images.h"
#include "data/repositories/product_repository.h"
#include "screens/home/dashboard_screen.h"
#include "screens/more/more_texts.h"
#include "providers/shell_providers.h"
#include "screens/sync/sync_screen_fixture.h"
#include "support/cloud_support.h"
#include "support/sync_support.h"
#include "sync/sync_controller.h"
#include "sync/sync_engine.h"
#include "sync/sync_providers.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_small.h"
#include "utils/json_read.h"
#include "utils/z_format.h"
#include "screens/page_reading.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// Given to CloudDevice when the other device is built. Its rows on the page are found through
// otherId() instead, the id its own sync set-up stored.
const QString kOther = QStringLiteral("a1a1a1a1a1a1");

class SyncScreenTest : public SyncPagesTest {
protected:
    void SetUp() override {
        // The base SetUp copies this pointer into the container's clock and timer overrides.
        // Replaced after that call, the container would keep the old timers and advance() in a
        // test would move nothing the controller sees. The new timers start at the current date
        // and time.
        timers = std::make_shared<ManualTimers>(QDateTime::currentDateTime());
        SyncPagesTest::SetUp();
    }
    void TearDown() override {
        navigator.reset();
        other.reset();
        SyncPagesTest::TearDown();
    }

    // Runs the work on the shop's database and waits for its result, so a check on the next line
    // sees what was written.
    template <class F>
    auto onDb(F&& f) {
        return awaitFuture(container->database().run(std::forward<F>(f)));
    }
    SyncController& sync() { return container->read(syncControllerProvider); }
    const SyncStatus& status() { return sync().state(); }
    // A missing key reads as an empty string, the same as a key stored empty. That is why tests
    // for sync being off compare the enabled key with "not 1" and not with a particular value.
    QString meta(const QString& key) {
        return onDb([key](Executor& ex) { return AppDatabase::getMeta(ex, key).value_or(QString()); });
    }
    void addProduct(const QString& name) {
        onDb([name](Executor& ex) {
            Product p;
            p.name = name;
            p.price = 40;
            return ProductRepository::save(ex, p, ProductImages(QString()));
        });
    }
    // Sync on through the cloud as a set-up leaves it, and the controller loaded.
    void enableCloud(const QString& id = QStringLiteral("c3c3c3c3c3c3"), const QString& label = {}) {
        // The rows are written before sync() first reads the controller, so that it loads with
        // sync already on. The wait then covers the loading: until it ends the phase is still off,
        // and a test would go on too early. An empty label is not written at all.
        onDb([id, label](Executor& ex) {
            startSync(ex, id);
            AppDatabase::setMeta(ex, QStringLiteral("sync_provider"), QStringLiteral("cloud"));
            if (!label.isEmpty()) AppDatabase::setMeta(ex, SyncMeta::label, label);
        });
        sync();
        ASSERT_TRUE(eventually([&] { return status().phase != SyncPhase::off; }));
    }
    // Lets the run under way (and its follow-ups) end.
    void finishRuns() {
        // When no run is under way, settle() gives the page time to take in the last status before
        // a test reads its widgets.
        ASSERT_TRUE(eventually([&] { return !sync().running(); }));
        settle();
    }
    // The shop's first device, started from its own data, signed in to the stand-in.
    CloudDevice& startOther(int products) {
        // The order matters: the device signs in before it talks to the cloud, and its products
        // are inserted before startAsFirst(), so they belong to the data the shop is started from.
        // A second call would replace the device, and the reference returned by the first would no
        // longer be valid.
        other = std::make_unique<CloudDevice>(standIn, kOther, 1);
        other->signIn();
        other->useStandardSteps();
        for (int i = 0; i < products; ++i)
            other->shop.sync([i](Executor& ex) {
                // The number is padded with zeros to 30 digits, so i = 1 gives a uid of "pr-", 29
                // zeros and a 1, with the name "Item 1". The uids are therefore distinct and the
                // same in each test run.
                ex.execute(QStringLiteral("INSERT INTO products (uid, name, unit, price, created_at, updated_at) VALUES (?, ?, 'pc', 10, "
                                          "'2025-02-01T09:00:00.000', '2025-02-01T09:00:00.000')"),
                           {QStringLiteral("pr-%1").arg(i, 30, 10, QLatin1Char('0')), QStringLiteral("Item %1").arg(i)});
            });
        awaitFuture(other->engine->startAsFirst(QStringLiteral("Counter A")));
        return *other;
    }
    // The other device's sync id, made when it started the shop.
    QString otherId() { return other ? other->meta(SyncMeta::device) : QString(); }
    // This computer joins the shop the other device started, as its set-up does.
    void joinShop(const QString& label) {
        // The token is stored directly, so connecting needs no code form. The folder is opened
        // first and joined second, the order the page's own flow follows through its sheets.
        signIn();
        const QFuture<SyncRemoteInfo> opened = sync().connectCloud();
        awaitFuture(opened);
        awaitFuture(sync().join(label, false));
        ASSERT_NE(status().phase, SyncPhase::off);
    }
    // A device record in the shop's folder seen `days` ago, with no snapshot.
    void plantDevice(int days) {
        SyncDevice d;
        d.id = QStringLiteral("d4d4d4d4d4d4");
        d.label = QStringLiteral("Front desk");
        // Days are counted back from the test's clock, which is also the container's clock, so the
        // age the page works out is the one asked for here.
        d.lastSeen = timers->now().addDays(-days);
        awaitFuture(cloud().putFile(SyncDevice::fileName(d.id), JsonRead::encode(d.toJson()).toUtf8(),
                                    QStringLiteral("application/json")));
    }
    SyncScreen* open(int width = 420) {
        // Each call pushes a new page and points page at it, so button(), row() and textOf() look
        // at the newest one. The default width gives a narrow page; tests of the wide layout pass
        // 1400.
        page = push(new SyncScreen(*container), width);
        settle();
        return page;
    }
    // Null when the page shows no child of that name. Tests use this both to wait for a widget and
    // to check that one is absent.
    ZButton* button(const QString& name) { return shownChild<ZButton>(page, name); }
    ZListRow* row(const QString& name) { return shownChild<ZListRow>(page, name); }
    // A text that is not shown gives an empty string, so a comparison fails with a readable
    // message where a null pointer would end the test run.
    QString textOf(const QString& name) {
        auto* t = shownChild<ZText>(page, name);
        return t ? t->text() : QString();
    }
    // The overlay's button of that label.
    ZButton* overlayButton(const QString& label) { return buttonLabelled(overlay(), label); }
    // Sheets open after cloud calls have answered, so this waits for the text. The match is
    // against one whole entry of the list, not a part of it: a title has to be given in full.
    bool overlayShows(const QString& text) {
        return eventually([&] { return overlay() && overlayTexts().contains(text); });
    }
    // Adds the titles of the sheet's options to its plain texts, so a test can look for either in
    // one list. With no overlay open the list is empty, which lets overlayShows() keep asking
    // until a sheet is there.
    QStringList overlayTexts() const {
        QStringList out;
        if (!overlay()) return out;
        for (ZText* t : overlay()->findChildren<ZText*>()) out << t->text();
        for (ZSheetOption* o : overlay()->findChildren<ZSheetOption*>()) out << o->title();
        return out;
    }
    // Local backups are told apart by their tag, so copies made for other reasons do not change
    // the count.
    int beforeSyncCopies() {
        int n = 0;
        for (const LocalCopy& c : container->read(backupServiceProvider).localCopies())
            if (c.tag == QLatin1String("before-sync")) ++n;
        return n;
    }
    // Waits with the event loop running, which the flow needs to go on after a click. False means
    // the flow was still open when the time ran out, most likely because a sheet is waiting for an
    // answer.
    bool flowEnds(const QFuture<void>& flow) {
        return QTest::qWaitFor([&] { return flow.isFinished(); }, kHungWaitMs);
    }

    std::unique_ptr<CloudDevice> other;
    SyncScreen* page = nullptr;
};

// ---- Texts -----------------------------------------------------------------------------

TEST(SyncTexts, AgoCountsWholeUnitsFromTheClock) {
    const QDateTime now(QDate(2025, 3, 14), QTime(11, 0));
    // The pairs sit on both sides of each step: 59 s is still "just now" and 60 s is a minute;
    // 3599 s is 59 minutes and 3600 s an hour; 23 h 59 min is cut to 23 h, and at 24 h the date
    // takes over. A time five minutes ahead, as from a device whose clock runs fast, reads "just
    // now".
    const struct {
        std::optional<QDateTime> at;
        QString text;
    } cases[] = {
        {now.addSecs(-59), "just now"},
        {now.addSecs(-60), "1 min ago"},
        {now.addSecs(-(59 * 60 + 59)), "59 min ago"},
        {now.addSecs(-60 * 60), "1 h ago"},
        {now.addSecs(-(23 * 3600 + 59 * 60)), "23 h ago"},
        {now.addSecs(-24 * 3600), ZFormat::date(now.addSecs(-24 * 3600))},
        {std::nullopt, "never"},
        {now.addSecs(300), "just now"},
    };
    for (const auto& c : cases) EXPECT_EQ(SyncTexts::ago(c.at, now), c.text) << c.text.toStdString();
}

TEST(SyncTexts, CaptionsSubtitlesAndFailures) {
    SyncStatus s;
    EXPECT_EQ(SyncTexts::statusCaption(s), "All changes are shared");
    s.waiting = 1;
    EXPECT_EQ(SyncTexts::statusCaption(s), "1 change waiting to upload");
    s.waiting = 2;
    EXPECT_EQ(SyncTexts::statusCaption(s), "2 changes waiting to upload");
    const auto aside = [](const char* device) {
        SyncSetAside a;
        a.device = QString::fromLatin1(device);
        return a;
    };
    // Only b1 is in the device list. It is named by its label, while c2 and d3, which have no
    // record here, can only be called by their ids. Up to two devices are named; from the third
    // on, the caption gives just their number.
    s.devices = {SyncDevice{QStringLiteral("b1"), QStringLiteral("Counter 2"), {}, {}, {}}};
    s.setAside = {aside("b1")};
    EXPECT_EQ(SyncTexts::statusCaption(s), "Changes from Counter 2 are waiting · 2 changes waiting to upload");
    // With nothing waiting to upload, the second half of the caption and its separating dot go
    // away.
    s.waiting = 0;
    s.setAside << aside("c2");
    EXPECT_EQ(SyncTexts::statusCaption(s), "Changes from Counter 2 and device c2 are waiting");
    s.setAside << aside("d3");
    EXPECT_EQ(SyncTexts::statusCaption(s), "Changes from 3 devices are waiting");
    // A message takes the place of the whole caption, though three devices are still set aside at
    // this point.
    s.message = QStringLiteral("No internet.");
    EXPECT_EQ(SyncTexts::statusCaption(s), "No internet.");

    const QDateTime now(QDate(2025, 3, 14), QTime(11, 0));
    SyncDevice d;
    d.label = QStringLiteral("Counter 2");
    // The series stands between the bill prefix and the number with its own dash: "INV-" and "B"
    // give "INV-B-…". Cleared below, it takes that dash with it and leaves "INV-…".
    d.series = QStringLiteral("B");
    d.lastSeen = now.addSecs(-300);
    EXPECT_EQ(SyncTexts::deviceSubtitle(d, "INV-", now), "Bills INV-B-… · seen 5 min ago");
    d.series.clear();
    d.lastSeen.reset();
    EXPECT_EQ(SyncTexts::deviceSubtitle(d, "INV-", now), "Bills INV-… · seen never");

    EXPECT_EQ(SyncTexts::nextBillSubtitle(QStringLiteral("INV-B-0007"), "INV-", "B"), "Next bill INV-B-0007");
    // With no next bill number known, an example is built from prefix and series, starting at
    // 0001.
    EXPECT_EQ(SyncTexts::nextBillSubtitle(std::nullopt, "INV-", "B"), "Next bill INV-B-0001, …");
    EXPECT_EQ(SyncTexts::nextBillSubtitle(std::nullopt, "INV-", ""), "Next bill INV-0001, …");

    EXPECT_EQ(SyncTexts::alreadySyncing(1), "1 device already syncing");
    EXPECT_EQ(SyncTexts::alreadySyncing(2), "2 devices already syncing");
    // The argument is how many devices the shop already has, so two devices make the suggestion
    // "Counter 3".
    EXPECT_EQ(SyncTexts::nextCounter(2), "Counter 3");
    EXPECT_EQ(SyncTexts::alreadyHas(1, 0), "This computer already has 1 product and 0 bills.");

    // Leading error prefixes are taken off, also when two are stacked as in the next case. Text
    // without such a prefix comes through unchanged.
    EXPECT_EQ(SyncTexts::failureText("Bad state: the shop is already started"), "the shop is already started");
    EXPECT_EQ(SyncTexts::failureText("Exception: Bad state: gone"), "gone");
    EXPECT_EQ(SyncTexts::failureText("No internet."), "No internet.");
}

// The question before a damaged sync file is dropped says how many of that device's
// changes in it this computer lacks, and that the other devices lose them too.
TEST(SyncTexts, TheDropQuestionCountsTheChangesLost) {
    using Found = SyncAsideCheck::Found;
    // The second field is the count, and the third says whether it is exact: false turns 57 into
    // "up to 57". A count of 1 changes both the noun and the later "them" to "it", and 0 replaces
    // the sentence, as only other devices can then lose anything.
    const struct {
        SyncAsideCheck found;
        const char* counted;
    } cases[] = {
        {{Found::damaged, 400, true, false}, "This computer has not taken 400 changes from Counter 2 in this file. Dropping the file loses them "},
        {{Found::damaged, 1, true, false}, "This computer has not taken 1 change from Counter 2 in this file. Dropping the file loses it "},
        {{Found::damaged, 57, false, false}, "This computer has not taken up to 57 changes from Counter 2 in this file. Dropping the file "
                                              "loses them "},
        {{Found::damaged, 0, true, false}, "This computer already has the changes in it, but the other devices that have not "
                                    "taken them from Counter 2 lose them."},
    };
    for (const auto& c : cases) {
        const QString text = SyncTexts::dropQuestion(QStringLiteral("Counter 2"), c.found);
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.counted))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("other device"))) << text.toStdString();  // they lose them too
        EXPECT_TRUE(text.endsWith(QStringLiteral("Do this only when Counter 2 cannot send them again."))) << text.toStdString();
    }
    // A file that is still damaged has no "kept" text, because that case leads to the question. A
    // whole file and a changed one are both kept, each with its own sentence.
    EXPECT_EQ(SyncTexts::fileKept(QStringLiteral("Counter 2"), {Found::damaged, 0, true, false}), QString());
    EXPECT_NE(SyncTexts::fileKept(QStringLiteral("Counter 2"), {Found::whole, 0, true, false}), SyncTexts::fileKept(QStringLiteral("Counter 2"), {Found::changed, 0, true, false}));
}

// ---- Set-up ----------------------------------------------------------------------------

TEST_F(SyncScreenTest, AnEmptyComputerFacingAnEmptyFolderAsksFirstAndDecliningChangesNothing) {
    // Signed in beforehand, so setUpCloud() goes on to the folder without the code form in
    // between.
    signIn();
    open();
    EXPECT_TRUE(shownChild<QWidget>(page, "syncSetUp"));
    EXPECT_EQ(textOf("driveUnavailable"), "Not available in this build.");
    screenshots(page, "sync_setup");

    const QFuture<void> flow = page->setUpCloud();
    ASSERT_TRUE(overlayShows("No shop data in zarvel Cloud yet"));
    click(overlayButton("I will start on the other device"));
    ASSERT_TRUE(flowEnds(flow));
    // Declining must leave nothing behind on either side: sync stays off here, and no file was put
    // in the shop's folder that another device could take for a started shop.
    EXPECT_EQ(status().phase, SyncPhase::off);
    EXPECT_NE(meta(SyncMeta::enabled), "1");
    EXPECT_TRUE(standin::cloudFiles(standIn.server(), kStandInShop).empty());
}

TEST_F(SyncScreenTest, TheCloudChoiceSaysWhetherThisComputerIsSignedIn) {
    // Gives an empty string while the card or its pill is missing, so the first wait below ends
    // once some text is there. settle() then lets a later answer replace that text before it is
    // compared.
    const auto pill = [&] {
        auto* card = shownChild<QWidget>(page, "cloudChoice");
        auto* p = card ? card->findChild<ZPill*>() : nullptr;
        return p ? p->accessibleText() : QString();
    };
    open();
    ASSERT_TRUE(eventually([&] { return !pill().isEmpty(); }));
    settle();
    EXPECT_EQ(pill(), "Not set up");
    screenshots(page, "sync_setup_not_set_up");
    signIn();
    // The token was stored behind the page's back, so a new page is opened to read the sign-in
    // state afresh.
    open();
    EXPECT_TRUE(eventually([&] { return pill() == "Signed in"; })) << pill().toStdString();
}

TEST_F(SyncScreenTest, ABlankStartNameGivesCounterOneAndTheOnView) {
    open();
    // The flow ends only after its sheets are answered, so the future is kept and the steps are
    // played while it is pending. Waiting for it here would hang.
    const QFuture<void> flow = page->setUpCloud();
    // Not signed in: the code first.
    ASSERT_TRUE(codeFormOpens());
    enterCode(lastCloudCode());
    ASSERT_TRUE(overlayShows("No shop data in zarvel Cloud yet"));
    click(overlayButton("Start with an empty shop"));
    ASSERT_TRUE(overlayShows("Start sync on this computer"));
    overlayShots("sync_start_sheet");
    auto* name = inOverlay<ZTextField>();
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), "Counter 1");
    // Spaces alone count as no name, and the suggested "Counter 1" is used in its place.
    type(name, "   ");
    click(overlayButton("Start sync"));
    ASSERT_TRUE(flowEnds(flow));
    EXPECT_TRUE(toastShows("Sync is on. On your other devices: More → Sync devices → zarvel Cloud."));
    EXPECT_EQ(status().label, "Counter 1");
    EXPECT_EQ(meta(SyncMeta::enabled), "1");
    EXPECT_TRUE(shownChild<QWidget>(page, "syncOn"));
}

TEST_F(SyncScreenTest, ASecondComputerWithDataJoinsFreshAndKeepsOneSafetyCopy) {
    // The shop has two products and this computer one of its own, "Tea". Starting fresh must end
    // with the shop's 2 products and no Tea, so the totals in the toast tell the result apart from
    // a merge, which would count 3.
    startOther(2);
    signIn();
    addProduct("Tea");
    open();
    const QFuture<void> flow = page->setUpCloud();
    ASSERT_TRUE(overlayShows("Join your shop"));
    EXPECT_TRUE(overlayTexts().contains("1 device already syncing"));
    EXPECT_TRUE(overlayTexts().contains("Already syncing: Counter A"));
    EXPECT_TRUE(overlayTexts().contains("This computer already has 1 product and 0 bills."));
    EXPECT_EQ(inOverlay<ZTextField>()->text(), "Counter 2");
    auto* keep = overlay()->findChild<ZSheetOption*>("syncKeepLocal");
    auto* fresh = overlay()->findChild<ZSheetOption*>("syncStartFresh");
    ASSERT_TRUE(keep && fresh);
    // Keeping the local data is chosen beforehand, so nothing is replaced unless the user picks
    // the other option. The two options exclude each other.
    EXPECT_TRUE(keep->isSelected());
    overlayShots("sync_join_sheet");
    click(fresh);
    EXPECT_TRUE(fresh->isSelected());
    EXPECT_FALSE(keep->isSelected());
    click(overlayButton("Join"));
    ASSERT_TRUE(flowEnds(flow));
    EXPECT_TRUE(toastShows("This computer is now part of your shop: 2 products, 0 bills."));
    // Local data was about to be replaced, so exactly one copy tagged for it must exist
    // afterwards.
    EXPECT_EQ(beforeSyncCopies(), 1);
    EXPECT_EQ(status().label, "Counter 2");
    // The shop's first device writes bills without a series; the second one gets B, which keeps
    // their bill numbers apart.
    EXPECT_EQ(status().series, "B");
    EXPECT_EQ(onDb([](Executor& ex) { return ex.scalar("SELECT COUNT(*) FROM products WHERE name = 'Tea'").toInt(); }),
              0);
}

TEST_F(SyncScreenTest, AnEmptyShopAfterJoiningShowsTheNotice) {
    startOther(0);
    // The other device's folder holds its snapshot and record, though it has no data.
    signIn();
    open();
    const QFuture<void> flow = page->setUpCloud();
    ASSERT_TRUE(overlayShows("Join your shop"));
    EXPECT_EQ(overlay()->findChild<ZSheetOption*>("syncKeepLocal"), nullptr);  // nothing here to keep
    click(overlayButton("Join"));
    // The notice takes the place of the success toast, and the flow stays open until it is
    // answered. Sync is on by then all the same, as the last check shows.
    ASSERT_TRUE(overlayShows("The shop in zarvel Cloud is empty"));
    EXPECT_EQ(toastText(), "");
    // This computer had no data to lose, so no safety copy is made.
    EXPECT_EQ(beforeSyncCopies(), 0);
    click(overlayButton("OK"));
    ASSERT_TRUE(flowEnds(flow));
    EXPECT_EQ(meta(SyncMeta::enabled), "1");
}

TEST_F(SyncScreenTest, ARecordSeenThirteenDaysAgoWithoutASnapshotMeansStillUploading) {
    signIn();
    open();
    // The record is planted before the flow starts, since the flow decides from what it finds in
    // the folder. A record without a snapshot counts as an upload under way at 13 days and no
    // longer does at 15, so the limit lies between the two.
    plantDevice(13);
    QFuture<void> flow = page->setUpCloud();
    ASSERT_TRUE(overlayShows("Your other device is still uploading"));
    EXPECT_TRUE(overlayTexts().contains(SyncTexts::stillUploading({"Front desk"})));
    click(overlayButton("OK"));
    ASSERT_TRUE(flowEnds(flow));
    EXPECT_EQ(status().phase, SyncPhase::off);

    // Fifteen days: nobody is uploading, so this computer may start the shop.
    const QString id = standin::cloudFiles(standIn.server(), kStandInShop)[0]["id"].get<std::string>().c_str();
    // The file is deleted by the id the service gave it, not by its name. It is the first in the
    // list because the flow above ended without writing anything to the folder.
    awaitFuture(cloud().deleteFile(id));
    plantDevice(15);
    flow = page->setUpCloud();
    ASSERT_TRUE(overlayShows("No shop data in zarvel Cloud yet"));
    click(overlayButton("I will start on the other device"));
    ASSERT_TRUE(flowEnds(flow));
}

TEST_F(SyncScreenTest, AShopStartedElsewhereMeanwhileFailsTheStartWithItsReason) {
    signIn();
    // With a product here, the flow skips the question about an empty shop and goes straight to
    // the start sheet.
    addProduct("Tea");
    open();
    const QFuture<void> flow = page->setUpCloud();
    ASSERT_TRUE(overlayShows("Start sync on this computer"));
    startOther(0);  // another device started the shop while the sheet was open
    click(overlayButton("Start sync"));
    ASSERT_TRUE(flowEnds(flow));
    // The reason follows the fixed opening words with its "Bad state: " prefix removed, the same
    // trimming the SyncTexts test checks on failureText().
    EXPECT_TRUE(eventually([&] { return toastText().startsWith("Could not start sync: "); })) << toastText().toStdString();
    EXPECT_FALSE(toastText().contains("Bad state: "));
    EXPECT_EQ(status().phase, SyncPhase::off);
}

// ---- On view ---------------------------------------------------------------------------

TEST_F(SyncScreenTest, TheOnViewShowsThisComputerAndTheShopsDevices) {
    startOther(1);
    joinShop(QStringLiteral("Back office"));
    open(1400);
    // The device list arrives with a run, so the rows are read only after both devices are in the
    // status.
    ASSERT_TRUE(eventually([&] { return status().devices.size() == 2; }));
    settle();
    EXPECT_EQ(row("renameComputer")->spec().title, "Back office");
    EXPECT_TRUE(row("billNumbers")->spec().subtitle.startsWith("Next bill INV-B-")) << row("billNumbers")->spec().subtitle.toStdString();
    EXPECT_TRUE(row("cloudRow"));
    // Rows are named after the sync id, which for this computer comes from the status and for the
    // other device from its own database.
    ZListRow* mine = row("device-" + status().device);
    ZListRow* theirs = row("device-" + otherId());
    ASSERT_TRUE(mine && theirs);
    EXPECT_TRUE(theirs->spec().subtitle.startsWith("Bills INV-… · seen ")) << theirs->spec().subtitle.toStdString();
    EXPECT_TRUE(mine->spec().subtitle.startsWith("Bills INV-B-… · seen ")) << mine->spec().subtitle.toStdString();
    ASSERT_TRUE(mine->trailing());
    EXPECT_EQ(mine->trailing()->findChild<ZPill*>()->accessibleText(), "This computer");
    // Owner lock off: the rows take no clicks, and the footer says how a staff device comes.
    EXPECT_FALSE(theirs->isInteractive());
    // The texts are joined into one string so that a sentence can be found inside a longer text; a
    // plain list lookup would need the whole entry.
    EXPECT_TRUE(shownTexts(page).join('\n').contains(
        "With Staff logins and an owner PIN, a device can be made a staff device."));
    screenshots(page, "sync_on_synced");
}

// A shop of one: its one device is counted "1 device", and it is seen at its own runs.
TEST_F(SyncScreenTest, WithOneDeviceItIsOneDeviceSeenAtEachRun) {
    signIn();
    awaitFuture(sync().connectCloud(), 60000);
    awaitFuture(sync().startAsFirst(QStringLiteral("Counter 1")), 60000);
    finishRuns();
    open();
    ASSERT_TRUE(eventually([&] { return status().devices.size() == 1; }));
    EXPECT_EQ(MoreTexts::syncSubtitle(container->read(shopStatusProvider).sync()), "1 device · zarvel Cloud");

    // Its record in the folder is five minutes old (records go up every ten minutes), but a
    // good run is a sighting: "Synced just now" stands over "seen just now".
    SyncDevice record = status().devices.first();
    // Taken from the record alone, 300 seconds would read "seen 5 min ago". The row must say "just
    // now", so the time of the good run has to win over the older one in the folder.
    record.lastSeen = timers->now().addSecs(-300);
    awaitFuture(cloud().putFile(SyncDevice::fileName(record.id), JsonRead::encode(record.toJson()).toUtf8(),
                                QStringLiteral("application/json")));
    click(button("syncNow"));
    finishRuns();
    EXPECT_EQ(textOf("syncStatusTitle"), "Synced just now");
    ZListRow* mine = row("device-" + status().device);
    ASSERT_TRUE(mine);
    EXPECT_TRUE(mine->spec().subtitle.endsWith("seen just now")) << mine->spec().subtitle.toStdString();
}

// A device that joins while this page is open is listed after the next "Sync now", and More
// counts the devices with their plural.
TEST_F(SyncScreenTest, ADeviceThatJoinsShowsAfterTheNextRun) {
    startOther(1);
    joinShop(QStringLiteral("Back office"));
    open(1400);
    ASSERT_TRUE(eventually([&] { return status().devices.size() == 2; }));
    EXPECT_EQ(MoreTexts::syncSubtitle(container->read(shopStatusProvider).sync()), "2 devices · zarvel Cloud");

    CloudDevice third(standIn, QStringLiteral("b2b2b2b2b2b2"), 3);
    third.signIn();
    third.useStandardSteps();
    awaitFuture(third.engine->join(QStringLiteral("Counter 3"), false), 60000);
    const QString thirdId = third.meta(SyncMeta::device);
    // The third device has joined the shop in the cloud, but no run has happened here since, so
    // the page cannot know about it yet.
    EXPECT_FALSE(row("device-" + thirdId));

    click(button("syncNow"));
    finishRuns();
    ASSERT_TRUE(eventually([&] { return row("device-" + thirdId) != nullptr; }));
    EXPECT_EQ(row("device-" + thirdId)->spec().title, "Counter 3");
    EXPECT_EQ(status().devices.size(), 3);
    EXPECT_EQ(MoreTexts::syncSubtitle(container->read(shopStatusProvider).sync()), "3 devices · zarvel Cloud");
    screenshots(page, "sync_after_join");
}

// A run that sets another device's damaged log aside is a good run, but the card, the chip and
// More say that device's work waits instead of "All changes are shared".
TEST_F(SyncScreenTest, AfterADamagedLogTheStatusSaysAnotherDevicesWorkWaits) {
    signIn();
    enableCloud();
    const QString device = QStringLiteral("d4d4d4d4d4d4");
    // These bytes cannot be read as a log. No record exists for this device either, which is why
    // the caption further down calls it by its id.
    awaitFuture(cloud().putFile(SyncEngine::logName(device, 1), "damaged", QStringLiteral("application/gzip")));
    awaitFuture(sync().run(true), 60000);
    awaitFuture(sync().run(true), 60000);  // the same bytes fail again: set aside
    finishRuns();
    // Both hold at once: the run itself succeeded and one device is set aside. A test on the phase
    // alone would miss the second part, and so would a look at the page that stops at the title
    // "Synced just now".
    ASSERT_EQ(status().setAside.size(), 1);
    ASSERT_EQ(status().phase, SyncPhase::synced);
    open();
    EXPECT_EQ(textOf("syncStatusTitle"), "Synced just now");
    EXPECT_EQ(textOf("syncStatusCaption"), "Changes from device " + device + " are waiting");
    auto* tile = shownChild<ZIconTile>(page, "syncStatusIcon");
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->tone(), ZTone::warning);
    EXPECT_TRUE(shownChild<ZBanner>(page, "setAside-" + device));
    EXPECT_FALSE(container->read(shopStatusProvider).sync().synced);  // More's pill asks for a look
    // The chip gets the set-aside state as a separate argument, since phase and waiting count are
    // the same as when everything is shared.
    const SyncChipLook chip = syncChipLook(status().phase, status().waiting, !status().setAside.isEmpty());
    EXPECT_EQ(chip.tone, ZTone::warning);
    EXPECT_EQ(chip.tooltip, "Another device's changes are waiting");
    screenshots(page, "sync_waiting_device");
}

TEST_F(SyncScreenTest, WithoutDevicesYetTheListIsLoadingAndErrorsShowTheirMessage) {
    signIn();
    enableCloud();
    // The fault is in place before the clock moves, because the first run starts only when the
    // test advances the timers.
    standIn.server().inject("", standin::Fault::status(500, "{}"));
    timers->advance(3s);
    finishRuns();
    open();
    EXPECT_EQ(status().phase, SyncPhase::error);
    // No run has succeeded, so there is no device list to show and the loading row stands in its
    // place. The caption is the run's own message, which statusCaption() puts before anything
    // else.
    EXPECT_TRUE(row("devicesLoading"));
    EXPECT_EQ(textOf("syncStatusTitle"), "Sync problem");
    EXPECT_EQ(textOf("syncStatusCaption"), *status().message);
    screenshots(page, "sync_on_error");
}

TEST_F(SyncScreenTest, SignInNeededAsksTheCodeBeforeRunningAndAClosedSheetStartsNoRun) {
    enableCloud();  // no token: the first run asks for a sign-in
    timers->advance(3s);
    finishRuns();
    ASSERT_EQ(status().phase, SyncPhase::signIn);
    open();
    ZButton* now = button("syncNow");
    ASSERT_TRUE(now);
    EXPECT_EQ(now->label(), "Sign in to zarvel Cloud");
    screenshots(page, "sync_on_signin");
    int runs = 0;
    // Counts status changes seen while the phase is syncing, so one run may add more than one.
    // Only zero is compared, which proves that closing the sheet started nothing.
    QObject::connect(&sync(), &SyncController::changed, page, [&] {
        if (status().phase == SyncPhase::syncing) ++runs;
    });
    click(now);
    ASSERT_TRUE(codeFormOpens());
    escape();
    settle();
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(status().phase, SyncPhase::signIn);

    click(button("syncNow"));
    ASSERT_TRUE(codeFormOpens());
    // The right code is enough: the run follows without a second click, and the button goes back
    // to its usual label once the phase is synced.
    enterCode(lastCloudCode());
    finishRuns();
    EXPECT_EQ(status().phase, SyncPhase::synced);
    EXPECT_EQ(button("syncNow")->label(), "Sync now");
}

TEST_F(SyncScreenTest, TheRoleSheetMakesAStaffDeviceOnlyWithTheOwnersPin) {
    startOther(0);
    joinShop(QStringLiteral("Counter 2"));
    // The owner lock is on and no staff member is signed in, which makes the device rows
    // clickable, as the footer text checked below says.
    checks.set(true, std::nullopt, false);
    open();
    ASSERT_TRUE(eventually([&] { return row("device-" + otherId()) != nullptr; }));
    EXPECT_TRUE(shownTexts(page).join('\n').contains("Click a device to make it a staff device."));
    auto journaled = [&] {
        return onDb([](Executor& ex) { return ex.scalar("SELECT COUNT(*) FROM sync_ops WHERE type = 'shop.put'").toInt(); });
    };
    // Joining may already have journaled some shop.put entries, so the count is taken now and
    // compared by difference later.
    const qint64 puts = journaled();

    // The same role: nothing, and no PIN.
    QFuture<void> flow = page->role(otherId());
    ASSERT_TRUE(overlayShows("Who uses this device?"));
    EXPECT_TRUE(overlayTexts().contains("Add your staff first (More → Staff & PINs), so they can sign in on a staff device."));
    overlayShots("sync_role_sheet");
    // The other device is an owner device already. Choosing that again ends the flow before the
    // PIN is asked for.
    click(overlay()->findChild<ZSheetOption*>("ownerDevice"));
    ASSERT_TRUE(flowEnds(flow));
    EXPECT_TRUE(checks.asked.isEmpty());

    // A refused PIN changes nothing.
    checks.answer = false;
    flow = page->role(otherId());
    ASSERT_TRUE(overlayShows("Who uses this device?"));
    click(overlay()->findChild<ZSheetOption*>("staffDevice"));
    ASSERT_TRUE(flowEnds(flow));
    EXPECT_EQ(checks.asked, QStringList{"set up staff devices"});
    // The PIN was asked for and refused, so the choice of "staff device" must not have reached the
    // settings.
    EXPECT_TRUE(settings().state().staffPhones.empty());

    checks.answer = true;
    // This time the sheet is opened by a click on the row, which covers the way a user gets there
    // as well as role() itself.
    click(row("device-" + otherId()));
    ASSERT_TRUE(overlayShows("Who uses this device?"));
    click(overlay()->findChild<ZSheetOption*>("staffDevice"));
    EXPECT_TRUE(toastShows("Counter A is a staff device now"));
    EXPECT_EQ(settings().state().staffPhones, std::set<QString>{otherId()});
    // Exactly one entry since the baseline: the accepted change is journaled for the other devices
    // once, and the unchanged and the refused attempts added nothing.
    EXPECT_EQ(journaled(), puts + 1);
    EXPECT_TRUE(eventually([&] {
        ZListRow* r = row("device-" + otherId());
        return r && r->trailing() && r->trailing()->findChild<ZPill*>();
    }));
}

TEST_F(SyncScreenTest, RenameTrimsAndABlankNameIsIgnored) {
    signIn();
    enableCloud(QStringLiteral("c3c3c3c3c3c3"), QStringLiteral("Counter 1"));
    open();
    QFuture<void> flow = page->rename();
    // The spaces on both sides are trimmed, and the new name must reach the status, the stored
    // meta row and the page's own row.
    answer("  Billing desk  ");
    ASSERT_TRUE(flowEnds(flow));
    EXPECT_EQ(status().label, "Billing desk");
    EXPECT_EQ(meta(SyncMeta::label), "Billing desk");
    EXPECT_TRUE(eventually([&] { return row("renameComputer")->spec().title == "Billing desk"; }));

    flow = page->rename();
    answer("   ");
    // The blank answer is followed by Escape, so the flow ends without a new name and the label
    // stays as it was.
    escape();
    ASSERT_TRUE(flowEnds(flow));
    EXPECT_EQ(status().label, "Billing desk");
}

TEST_F(SyncScreenTest, StopSyncWithTheServiceUnreachableEndsOffWithTheToast) {
    signIn();
    enableCloud();
    open();
    // Connections are dropped from here on, after sync was set up and before the user leaves.
    // Turning sync off must therefore work from local state and may not depend on an answer from
    // the service.
    standIn.server().inject("", standin::Fault::drop());
    const QFuture<void> flow = page->leave();
    ASSERT_TRUE(overlayShows("Stop sync on this computer?"));
    click(overlayButton("Stop sync"));
    ASSERT_TRUE(flowEnds(flow));
    EXPECT_TRUE(toastShows("Sync is off on this computer"));
    EXPECT_EQ(status().phase, SyncPhase::off);
    EXPECT_NE(meta(SyncMeta::enabled), "1");
    // The page changes back to the set-up view by itself once sync is off.
    EXPECT_TRUE(shownChild<QWidget>(page, "syncSetUp"));
}

// "Drop the file" reads the file set aside again first. Still damaged, it goes only after
// a question that counts the changes lost here and elsewhere, and the owner's PIN.
TEST_F(SyncScreenTest, DroppingADamagedFileAsksWithTheChangesItLoses) {
    signIn();
    enableCloud();
    const QString device = QStringLiteral("d4d4d4d4d4d4");
    const QString damaged = SyncEngine::logName(device, 1);
    // This change has number 3 and goes into a second, readable log that starts at 3. The damaged
    // log starts at 1, so it must hold numbers 1 and 2: two changes, counted exactly though the
    // file cannot be read. The question below expects that 2.
    const Json later = Json::array({{{"s", 3}, {"c", 3}, {"t", "prod.put"}, {"p", Json::object()}}});
    awaitFuture(cloud().putFile(damaged, "damaged", QStringLiteral("application/gzip")));
    awaitFuture(cloud().putFile(SyncEngine::logName(device, 3), logBytes(device, 3, later), QStringLiteral("application/gzip")));
    awaitFuture(sync().run(true));  // a first failure is tried again
    EXPECT_EQ(status().phase, SyncPhase::error);
    // One failure is reported as an error and tried again. Only a second failure on the same bytes
    // sets the file aside, so both runs are needed before the banner can appear.
    awaitFuture(sync().run(true));  // the same bytes fail again: set aside
    finishRuns();
    ASSERT_EQ(status().setAside.size(), 1);
    open();
    auto* banner = shownChild<ZBanner>(page, "setAside-" + device);
    ASSERT_TRUE(banner && banner->actionButton());
    EXPECT_TRUE(shownTexts(page).contains(SyncEngine::setAsideMessage("device " + device, false)));
    screenshots(page, "sync_set_aside");

    checks.answer = true;
    banner = shownChild<ZBanner>(page, "setAside-" + device);  // the page is built again on a theme change
    ASSERT_TRUE(banner && banner->actionButton());
    click(banner->actionButton());
    ASSERT_TRUE(overlayShows("Drop the file from the shop's folder?"));
    // Built with the values worked out above and then compared with the sheet, while the next line
    // checks the count in plain words, so a mistake in the shared text function would still show.
    const QString question = SyncTexts::dropQuestion("device " + device, {SyncAsideCheck::Found::damaged, 2, true, false});
    EXPECT_TRUE(question.startsWith("This computer has not taken 2 changes from device " + device)) << question.toStdString();
    EXPECT_TRUE(overlayTexts().contains(question));
    EXPECT_TRUE(checks.asked.isEmpty());  // nothing is asked of the owner before the question
    overlayShots("sync_drop_question");
    click(overlayButton("Drop the file"));
    EXPECT_TRUE(toastShows("The file was dropped"));
    // The owner is asked once, after the question was accepted, with the reason the controller
    // supplies.
    EXPECT_EQ(checks.asked, QStringList{SyncController::dropReason()});
    EXPECT_TRUE(eventually([&] { return !shownChild<ZBanner>(page, "setAside-" + device); }));
    QStringList names;
    for (const CloudFileInfo& f : awaitFuture(cloud().listFiles(QStringLiteral("log-")))) names << f.name;
    // Only the damaged log leaves the folder. The later one from the same device stays, so its
    // change can still be taken.
    EXPECT_FALSE(names.contains(damaged));
    EXPECT_TRUE(names.contains(SyncEngine::logName(device, 3)));
}

// A file set aside after replies that did not bring it whole reads whole once they clear:
// "Drop the file" keeps it without a question, and its changes arrive.
TEST_F(SyncScreenTest, AFileThatReadsWholeNowIsKeptWithoutAQuestion) {
    signIn();
    enableCloud();
    const QString device = QStringLiteral("d4d4d4d4d4d4");
    const QString name = SyncEngine::logName(device, 1);
    const Json ops = Json::array({{{"s", 1}, {"c", 1}, {"t", "prod.put"}, {"p", Json::object()}}});
    const CloudFileInfo file = awaitFuture(cloud().putFile(name, logBytes(device, 1, ops), QStringLiteral("application/gzip")));
    // The service answers with status 200 but a body that is not JSON. The fault covers GET
    // requests and lasts for two of them, one for each run below; the read that "Drop the file"
    // makes is the third and gets the real file.
    standin::Fault page200 = standin::Fault::nonJson(200);
    page200.method = "GET";
    page200.times = 2;
    // The path ends in the file's id, so the upload has to come first to learn it, and the listing
    // of the folder is not disturbed.
    standIn.server().inject("/api/v1/device/cloud/files/" + file.id, page200);
    awaitFuture(sync().run(true));
    awaitFuture(sync().run(true));
    finishRuns();
    ASSERT_EQ(status().setAside.size(), 1);
    open();
    auto* banner = shownChild<ZBanner>(page, "setAside-" + device);
    ASSERT_TRUE(banner && banner->actionButton());
    click(banner->actionButton());
    EXPECT_TRUE(toastShows(SyncTexts::fileKept("device " + device, {SyncAsideCheck::Found::whole, 0, true, false})));
    EXPECT_TRUE(checks.asked.isEmpty());
    EXPECT_FALSE(overlayTexts().contains("Drop the file from the shop's folder?"));
    // Keeping the file also takes the device off the set-aside list, which lets the next run read
    // the file like any other.
    EXPECT_TRUE(eventually([&] { return status().setAside.isEmpty(); }));
    // The controller resumes after this delay, so the clock is moved by exactly that much to start
    // the run that brings the change in.
    timers->advance(SyncController::resumeDelay);
    finishRuns();
    EXPECT_EQ(awaitFuture(cloud().listFiles(QStringLiteral("log-"))).size(), 1);
    // The cursor holds the number of the last change taken from that device. The file has a single
    // change with number 1, so 1 means it was read to its end.
    EXPECT_EQ(JsonRead::decode(meta(SyncMeta::cursors))[device.toStdString()], 1);  // its change arrived
}

// ---- Chip ------------------------------------------------------------------------------

TEST(SyncStatusChipLook, EachPhaseAndWaitingCount) {
    // A number appears when changes wait and no run is busy with them: 3 waiting shows 3 when
    // synced but nothing while syncing, and 0 waiting shows nothing. With changes waiting, the
    // synced icon turns to an upload while the tooltip stays the same. For a hidden chip the
    // number is not compared.
    const struct {
        SyncPhase phase;
        qint64 waiting;
        bool shown;
        ZIcon icon;
        const char* tooltip;
        std::optional<qint64> number;
    } cases[] = {
        {SyncPhase::off, 3, false, {}, "", {}},
        {SyncPhase::unavailable, 0, false, {}, "", {}},
        {SyncPhase::synced, 0, true, ZIcon("cloud_done"), "Devices in sync", std::nullopt},
        {SyncPhase::synced, 3, true, ZIcon("cloud_upload"), "Devices in sync", 3},
        {SyncPhase::syncing, 3, true, ZIcon("sync"), "Syncing…", std::nullopt},
        {SyncPhase::offline, 2, true, ZIcon("cloud_off"), "Offline — will sync later", 2},
        {SyncPhase::signIn, 2, true, ZIcon("account_circle"), "Sign in to keep syncing", 2},
        {SyncPhase::error, 2, true, ZIcon("sync_problem"), "Sync problem", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tooltip);
        const SyncChipLook look = syncChipLook(c.phase, c.waiting);
        EXPECT_EQ(look.shown, c.shown);
        EXPECT_TRUE(look.icon == c.icon);
        EXPECT_EQ(look.tooltip, QString::fromUtf8(c.tooltip));
        if (c.shown) {
            EXPECT_EQ(syncChipNumber(c.phase, c.waiting), c.number);
        }
    }
}

TEST_F(SyncScreenTest, TheDashboardChipTakesNoRoomWhileOffAndAsksStaffForThePin) {
    auto* dash = push(new DashboardScreen(*container), 1400);
    settle();
    auto* chip = shownChild<SyncStatusChip>(dash, "syncStatus");
    ASSERT_TRUE(chip);
    EXPECT_FALSE(chip->isVisible());
    QWidget* printer = shownChild<QWidget>(dash->headerChips(), "printerStatus");
    ASSERT_TRUE(printer);
    // The hidden chip may leave neither its width nor the gap beside it, so the header must be
    // exactly as wide as the printer chip alone.
    EXPECT_EQ(dash->headerChips()->sizeHint().width(), printer->sizeHint().width());

    signIn();
    const QFuture<SyncRemoteInfo> opened = sync().connectCloud();
    awaitFuture(opened);
    awaitFuture(sync().startAsFirst(QStringLiteral("Counter 1")));
    ASSERT_TRUE(eventually([&] { return chip->isVisible(); }));
    EXPECT_EQ(chip->toolTip(), "Devices in sync");
    EXPECT_FALSE(chip->number());
    // Offline with three changes waiting: the number follows the icon.
    standIn.server().inject("", standin::Fault::drop());
    onDb([](Executor& ex) {
        // The three entries are written in one transaction, so a run sees either none of them or
        // the full count the chip is to show.
        ex.transaction([](Executor& tx) {
            for (int i = 0; i < 3; ++i)
                SyncJournal::record(tx, *SyncJournal::stamp(tx), QStringLiteral("test.op"), Json{{"n", i}});
        });
    });
    // Moves the clock far enough for a run to start. It fails on the dropped connections, which
    // leaves the phase offline with the three changes still waiting.
    timers->advance(5s);
    finishRuns();
    ASSERT_TRUE(eventually([&] { return chip->number() == 3; }));
    EXPECT_EQ(chip->toolTip(), "Offline — will sync later");
    EXPECT_EQ(chip->height(), 34);
    // Now visible, the chip adds its own width and a gap of 4 to the printer chip, the counterpart
    // of the check made while it was hidden.
    EXPECT_EQ(dash->headerChips()->sizeHint().width(), chip->sizeHint().width() + 4 + printer->sizeHint().width());
    for (const bool isDark : {false, true}) {
        dark(isDark);
        chip->grab().save(screenshotPath(QStringLiteral("sync_chip_waiting_%1.png").arg(isDark ? "dark" : "light")));
    }
    // Back to the light theme, so the rest of the test does not run under the last one of the
    // loop.
    dark(false);

    // A staff member under the owner lock is asked for the PIN; the owner's answer opens the page.
    checks.set(true, BillingUser{QStringLiteral("s1"), QStringLiteral("Ravi")}, false);
    // The refusal goes through the keyboard and the acceptance through the mouse, so both ways of
    // using the chip lead to the same PIN question. After the refusal the dashboard must still be
    // the top page.
    checks.answer = false;
    chip->setFocus(Qt::TabFocusReason);
    QTest::keyClick(chip, Qt::Key_Return);
    settle();
    EXPECT_EQ(checks.asked, QStringList{"change device sync"});
    EXPECT_EQ(navigator->top(), dash);
    checks.answer = true;
    click(chip);
    ASSERT_TRUE(eventually([&] { return qobject_cast<SyncScreen*>(navigator->top()) != nullptr; }));
    EXPECT_EQ(topTitle(), "Sync devices");
}

}  // namespace
