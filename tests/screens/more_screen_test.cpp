/*
 * Drives the More screen with simulated clicks and keys and checks what it then shows, asks, opens
 * or stores. A test changes the inputs (owner checks, settings, shop status, server replies), lets
 * the event loop run, then looks up tiles and rows by their title. Refusals, opened links and
 * shared texts are read back from recording objects, so no real browser or share sheet is needed.
 * The screen has to be opened before the lookup helpers are used, since they all read it through
 * one shared pointer. One test leaves the screen aside and runs the session-based owner checks
 * against the staff session, the device id and the PIN pad.
 */
#include "providers/core_providers.h"
#include "screens/more/more_screen.h"

#include "screens/more/more_texts.h"
#include "staff/pin_hash.h"
#include "support/await.h"
#include "sync/sync_device.h"
#include "widgets/pin_pad.h"
#include "shell_fixture.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_list.h"
#include "ui/layout/z_layout.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace {

const QString kHeartbeat = QStringLiteral("/api/v1/device/heartbeat");

// The lookup helpers go through `screen`, which is null until open() has run.
class MoreTest : public ShellTest {
protected:
    // Stores the new screen as well as returning it, so the helpers read the one opened last. A
    // second call, for instance with another width, moves them all to the new screen.
    MoreScreen* open(int width = 420) { return screen = show(new MoreScreen(*container), width); }
    QStringList toolLabels() const {
        QStringList out;
        for (ToolTile* t : screen->tools()) out << t->label();
        return out;
    }
    // The texts of a row's trailing pill; "" without one.
    QString pillOf(const QString& row) const {
        // A missing row, a row with nothing trailing and a row whose trailing widget is not a pill
        // all give "". An expected "" therefore does not prove that the row exists; subtitleOf()
        // does tell the two apart.
        ZListRow* r = screen->row(row);
        auto* pill = r ? qobject_cast<ZPill*>(r->trailing()) : nullptr;
        return pill ? pill->accessibleText() : QString();
    }
    QString subtitleOf(const QString& row) const {
        ZListRow* r = screen->row(row);
        // The marker differs from an empty subtitle, so a row that is gone fails the comparison
        // instead of passing as blank.
        return r ? r->spec().subtitle : QStringLiteral("<no row>");
    }
    // Runs the event loop briefly so that queued updates reach the widgets. It waits for no
    // condition, so steps that depend on a server reply or on changed settings use qWaitFor with a
    // time limit instead.
    void settle() {
        QTest::qWait(5);
        QCoreApplication::processEvents();
    }

    MoreScreen* screen = nullptr;
};

// In this table the tools and sections depend on `staffOnly` alone, while the caption depends on
// the lock and the biller together.
TEST_F(MoreTest, WhatEachDeviceAndBillerSees) {
    const QStringList all{"Bills",          "Customers & khata", "Purchases", "Expenses & profit", "Online orders",
                          "QR menu",        "Loyalty & offers",  "Tables & KOT", "WhatsApp",        "Broadcast",
                          "Expiry dates",   "GST reports",       "Import & export"};
    const QStringList staffTools{"Bills", "Customers & khata", "Expiry dates"};
    const QStringList fullSections{"Bill settings", "Shop setup", "App & help", "Account"};
    const QStringList staffSections{"Printer", "App & help", "This is a staff device"};
    const BillingUser owner{"owner", "Anand"};
    const BillingUser cashier{"a1b2c3d4", "Ravi"};
    // The three inputs go to the owner checks as they are; `staffOnly` also picks which expected
    // lists apply, and `caption` is the one result spelled out per case.
    struct Case {
        const char* name;
        bool lock;
        std::optional<BillingUser> biller;
        bool staffOnly;
        QString caption;
    };
    // The caption is empty when the lock is off, even with someone signed in, and when nobody is
    // signed in. The same cashier gets "Billing now" on both kinds of device; the suffix "· owner"
    // comes with the user whose id is "owner".
    const Case cases[] = {
        {"lock off", false, std::nullopt, false, ""},
        {"lock off, someone signed in", false, owner, false, ""},
        {"owner signed in", true, owner, false, "Billing now · owner"},
        {"staff signed in", true, cashier, false, "Billing now"},
        {"staff device", true, cashier, true, "Billing now"},
        {"staff device, nobody signed in", true, std::nullopt, true, ""},
    };
    // Opened once, before the loop, so each case has to change a live screen. That also covers
    // going from one state to the next, such as the full lists shrinking to the staff ones.
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        checks.set(c.lock, c.biller, c.staffOnly);
        settle();
        // Whole lists are compared, so a wrong order or an extra tile fails as much as a missing
        // one.
        EXPECT_EQ(toolLabels(), c.staffOnly ? staffTools : all);
        EXPECT_EQ(screen->sectionTitles(), c.staffOnly ? staffSections : fullSections);
        EXPECT_EQ(screen->billerCaption(), c.caption);
        EXPECT_EQ(screen->shopCard()->isInteractive(), !c.staffOnly);
        EXPECT_EQ(screen->row(QStringLiteral("Printer")) != nullptr, true);
        EXPECT_EQ(screen->row(QStringLiteral("Backup & restore")) != nullptr, !c.staffOnly);
    }
    // The switch button signs the biller out through the owner checks.
    checks.set(true, owner, false);
    // The button is looked up after this wait because the case before it had nobody signed in.
    settle();
    QTest::mouseClick(screen->findChild<ZButton*>(QStringLiteral("switchUser")), Qt::LeftButton);
    EXPECT_EQ(checks.switches, 1);
}

// Each entry is clicked twice, first with the owner refusing and then agreeing. An entry without a
// reason must open both times and ask nothing.
TEST_F(MoreTest, GuardedEntriesAskTheOwnerAndARefusalOpensNothing) {
    // `tile` says whether the entry is looked up among the tiles or the rows. `reason` is the
    // exact text handed to the owner checks, and `opens` is the title of the page that should end
    // up on top.
    struct Case {
        const char* entry;
        bool tile;
        const char* reason;  // "" for none
        const char* opens;
    };
    const Case cases[] = {
        {"Bills", true, "", "Bills"},
        {"GST reports", true, "see reports", "GST reports"},
        {"GST invoice", false, "change settings", "GST invoice"},
        {"UPI QR on bills", false, "change settings", "UPI QR on bills"},
        {"Receipt & sale options", false, "change settings", "Receipt & sale options"},
        {"Bill design", false, "change settings", "Bill design"},
        {"Printer", false, "", "Printer"},
        {"Backup & restore", false, "open backups", "Backup & restore"},
        {"Storage & old bills", false, "archive old bills", "Storage & old bills"},
        {"Sync devices", false, "change device sync", "Sync devices"},
        {"Staff & PINs", false, "manage staff", "Staff & PINs"},
        {"Weighing scale", false, "change settings", "Weighing scale"},
        {"Reset shop data", false, "reset the shop", "Reset shop data"},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const QString entry = QString::fromUtf8(c.entry);
        // The target is looked up again on every click. The assertion leaves only this lambda, so
        // a missing entry is reported and the loop goes on to the checks after it.
        auto click = [&] {
            // The cast gives both branches a common pointer type; a tile and a row are different
            // classes and would not combine without it.
            QWidget* target = c.tile ? static_cast<QWidget*>(screen->tool(entry)) : screen->row(entry);
            ASSERT_TRUE(target);
            QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(target->width() / 2, target->height() / 2));
        };
        // Refusal comes first because it must leave the navigator at depth 1, ready for the second
        // click. For "GST reports", false gives one question and depth 1; true gives the same
        // question, depth 2 and the page of that title.
        for (const bool answer : {false, true}) {
            // Emptied before each click so that the list holds this click's questions alone;
            // asking twice would make it longer and fail the comparison.
            checks.asked.clear();
            checks.answer = answer;
            click();
            settle();
            EXPECT_EQ(checks.asked, QString::fromUtf8(c.reason).isEmpty() ? QStringList() : QStringList{c.reason});
            const bool opened = navigator->depth() == 2;
            EXPECT_EQ(opened, answer || QString::fromUtf8(c.reason).isEmpty());
            if (opened) {
                EXPECT_EQ(topTitle(), QString::fromUtf8(c.opens));
                // Back to depth 1, or the next click would land on a covered screen and the depth
                // check would no longer mean "opened".
                navigator->pop();
                settle();
            }
        }
    }
    // The shop card asks too.
    checks.asked.clear();
    checks.answer = false;
    QTest::mouseClick(screen->shopCard(), Qt::LeftButton, {}, QPoint(20, 20));
    settle();
    EXPECT_EQ(checks.asked, QStringList{"change shop details"});
    EXPECT_EQ(navigator->depth(), 1);
}

TEST_F(MoreTest, SubtitlesAndPillsFollowTheSettings) {
    // The first block reads the texts of a shop whose settings this test has not touched; the
    // later blocks build on each other's changes, so their order matters.
    open();
    EXPECT_EQ(subtitleOf("GST invoice"), "Off · plain retail bill");
    EXPECT_EQ(pillOf("GST invoice"), "Off");
    EXPECT_EQ(subtitleOf("UPI QR on bills"), "Off · scan-to-pay QR on every receipt");
    EXPECT_EQ(subtitleOf("Staff & PINs"), "Set the owner PIN and add your staff");
    EXPECT_EQ(subtitleOf("Printer"), "Bluetooth, USB, Wi-Fi or the print dialog");
    EXPECT_EQ(pillOf("Printer"), "");
    EXPECT_EQ(subtitleOf("Sync devices"), "Use more than one device for your shop");
    EXPECT_EQ(pillOf("Sync devices"), "");
    EXPECT_EQ(subtitleOf("Backup & restore"), "Google Drive — your own account. Manual");

    // The UPI id here has no "@", so although UPI is switched on the row still asks for an id and
    // its pill stays "Off". The two staff members give the "2 staff" of the subtitle.
    update([](AppSettings& s) {
        s.gstEnabled = true;
        s.pricesIncludeTax = false;
        s.upiEnabled = true;
        s.upiId = QStringLiteral("anandstores");
        s.ownerPin = QStringLiteral("hash");
        s.staff = {StaffMember{"a1b2c3d4", "Ravi", "h1"}, StaffMember{"b1b2c3d4", "Meena", "h2"}};
        s.backupSchedule = BackupSchedule::weekly;
    });
    checks.set(true, BillingUser{"owner", "Anand"}, false);
    container->read(shopStatusProvider).setNewOnlineOrders(2);
    settle();
    EXPECT_EQ(subtitleOf("GST invoice"), "On · GST added on top");
    EXPECT_EQ(pillOf("GST invoice"), "On");
    EXPECT_EQ(subtitleOf("UPI QR on bills"), "Add your UPI ID");
    EXPECT_EQ(pillOf("UPI QR on bills"), "Off");
    EXPECT_EQ(subtitleOf("Staff & PINs"), "On · 2 staff");
    EXPECT_EQ(pillOf("Staff & PINs"), "On");
    EXPECT_EQ(subtitleOf("Backup & restore"), "Google Drive — your own account. Weekly");
    EXPECT_TRUE(subtitleOf("Weighing scale").startsWith("Labels go straight into the bill · "));
    EXPECT_EQ(subtitleOf("Weighing scale"), "Labels go straight into the bill · " + settings().state().scale.summary());
    EXPECT_EQ(screen->tool("Online orders")->badge(), "2");

    // The blanks around the id are deliberate: the id now counts as usable, and the row shows it
    // trimmed as "anand@upi".
    update([](AppSettings& s) { s.upiId = QStringLiteral(" anand@upi "); });
    container->read(shopStatusProvider).setNewOnlineOrders(0);
    settle();
    EXPECT_EQ(subtitleOf("UPI QR on bills"), "anand@upi");
    EXPECT_EQ(pillOf("UPI QR on bills"), "On");
    // A count of zero clears the badge rather than showing "0".
    EXPECT_EQ(screen->tool("Online orders")->badge(), "");

    // The printer: its subtitle and the status pill in each state.
    container->read(printerSettingsProvider).update([](const PrinterSettings& p) {
        PrinterSettings next = p;
        next.printerName = QStringLiteral("TVS RP3160");
        next.printerAddress = QStringLiteral("192.168.1.50");
        next.link = PrinterLink::network;
        next.paperWidth = 80;
        next.printMode = PrintMode::auto_;
        return next;
    });
    settle();
    // Stops here if the settings do not amount to a printer, because without one the row's pill
    // was empty above and the loop below would have nothing to read.
    ASSERT_TRUE(container->read(printerSettingsProvider).state().hasPrinter());
    EXPECT_EQ(subtitleOf("Printer"), "TVS RP3160 · 80mm · auto print");
    struct PillCase {
        PrinterState state;
        const char* text;
        ZTone tone;
    };
    // The pill follows the reported state and not the saved settings: `notSetUp` gives "Add
    // printer" even though a printer is saved at this point.
    const PillCase pills[] = {
        {PrinterState::notSetUp, "Add printer", ZTone::neutral},  {PrinterState::unsupported, "Printer", ZTone::neutral},
        {PrinterState::checking, "Checking…", ZTone::neutral},    {PrinterState::ready, "Printer ready", ZTone::success},
        {PrinterState::notFound, "Printer off", ZTone::danger},   {PrinterState::bluetoothOff, "Bluetooth off", ZTone::danger},
        {PrinterState::printing, "Printing…", ZTone::neutral},    {PrinterState::failed, "Print failed", ZTone::danger},
    };
    for (const PillCase& c : pills) {
        container->read(shopStatusProvider).setPrinter(c.state);
        settle();
        EXPECT_EQ(pillOf("Printer"), QString::fromUtf8(c.text));
        // The text is read off the row, but the tone comes from the function that maps a state to
        // its pill.
        EXPECT_EQ(MoreTexts::printerPill(c.state).tone, c.tone) << c.text;
    }

    // Sync through the maker's cloud shows the owner dashboard, which opens only https.
    EXPECT_EQ(screen->tool("Owner dashboard"), nullptr);
    // With the cloud as the route and two devices, the subtitle gives the count. The Drive case
    // below has a count of 0 and starts with "On" instead, and its last flag, false, turns the
    // pill to "Check". A count of 1 takes the singular "1 device".
    container->read(shopStatusProvider).setSync(SyncView{true, true, "cloud", 2, {}, true});
    settle();
    EXPECT_EQ(subtitleOf("Sync devices"), "2 devices · zarvel Cloud");
    EXPECT_EQ(pillOf("Sync devices"), "On");
    ASSERT_NE(screen->tool("Owner dashboard"), nullptr);
    QTest::mouseClick(screen->tool("Owner dashboard"), Qt::LeftButton);
    // An assertion rather than an expectation, since the next lines index the first opened link.
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened[0].scheme(), "https");
    EXPECT_EQ(opener.opened[0].path(), "/owner");
    container->read(shopStatusProvider).setSync(SyncView{true, true, "drive", 0, {}, false});
    settle();
    EXPECT_EQ(subtitleOf("Sync devices"), "On · Google Drive");
    EXPECT_EQ(pillOf("Sync devices"), "Check");
    container->read(shopStatusProvider).setSync(SyncView{true, true, "cloud", 1, {}, true});
    settle();
    EXPECT_EQ(subtitleOf("Sync devices"), "1 device · zarvel Cloud");
}

TEST_F(MoreTest, TheKhataSwitchAsksThePinThenStoresTheChoice) {
    open();
    ASSERT_TRUE(settings().state().khataEnabled);
    // Fetched anew for every check, so none of them reads a row kept from before a settings
    // change.
    auto khata = [&] { return qobject_cast<ZToggleRow*>(screen->row(QStringLiteral("Customer khata"))); };
    ASSERT_TRUE(khata());
    EXPECT_EQ(khata()->spec().subtitle, "On · credit book and reminders");

    checks.answer = false;
    QTest::mouseClick(khata(), Qt::LeftButton);
    settle();
    EXPECT_EQ(checks.asked, QStringList{"change settings"});
    // After a refusal both the stored setting and the switch itself must still be on; a switch
    // that moved on the click and stayed there would show a choice that was never made.
    EXPECT_TRUE(settings().state().khataEnabled);
    EXPECT_TRUE(khata()->value());

    checks.answer = true;
    QTest::mouseClick(khata(), Qt::LeftButton);
    // The new value arrives some time after the click, so the setting is awaited first and the row
    // is read only after that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !settings().state().khataEnabled; }, kHungWaitMs));
    settle();
    EXPECT_FALSE(khata()->value());
    EXPECT_EQ(khata()->spec().subtitle, "Off");
    // Read back through the settings service and not from the provider's state, to show that the
    // choice was stored as well as displayed.
    EXPECT_FALSE(container->read(settingsServiceProvider).loadSettings().khataEnabled);
}

TEST_F(MoreTest, GridColumnsSectionColumnsAndFooter) {
    struct Case {
        double width;
        double scale;
        bool desktop;
        bool compact;
        int columns;
    };
    // The non-compact results fit one column per 84 px of width divided by text scale, kept
    // between 3 and 6, or 12 on desktop: 420 gives 5, 200 is raised to 3, and 680 at scale 1.3 is
    // about 523 and gives 6. Compact knows just 3 and 6 and switches at 504 scaled px: 503 gives
    // 3, while 700 at 1.3 is about 538 and gives 6.
    const Case cases[] = {
        {200, 1, false, false, 3}, {420, 1, false, false, 5},  {504, 1, false, false, 6},   {900, 1, false, false, 6},
        {900, 1, true, false, 10}, {1400, 1, true, false, 12}, {420, 1.3, false, false, 3}, {680, 1.3, true, false, 6},
        {420, 1, false, true, 3},  {503, 1, false, true, 3},   {504, 1, false, true, 6},    {700, 1.3, false, true, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToolGrid::columnsFor(c.width, c.scale, c.desktop, c.compact), c.columns)
            << c.width << " " << c.scale << " " << c.desktop << " " << c.compact;

    setShop(QStringLiteral("ABC12"));
    open(1400);
    // The two widths sit on either side of the switch to two section columns: 860 already has two,
    // one pixel less has one.
    EXPECT_EQ(screen->sections()->columnsAt(860), 2);
    EXPECT_EQ(screen->sections()->columnsAt(859), 1);
    // The version reaches the footer after the screen is shown, so the exact text is compared only
    // once it is there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->footerText().contains("v1.0.0"); }, kHungWaitMs));
    EXPECT_EQ(screen->footerText(), "zarvel v1.0.0 (" + QString::fromUtf8(BuildInfo::buildNumber) + ") · Shop ID ABC12");
    EXPECT_EQ(MoreTexts::footer({}, "ABC12"), "zarvel  · Shop ID ABC12");
    EXPECT_EQ(MoreTexts::footer(MoreTexts::versionText({"1.4.2", "57"}), "ABC12"), "zarvel v1.4.2 (57) · Shop ID ABC12");

    // Tiles take Tab and Enter.
    navigator->activateWindow();
    // Without an active window Qt reports no focus widget, and the Tab check below would fail
    // whatever the tab order is.
    ASSERT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
    ToolTile* bills = screen->tool("Bills");
    bills->setFocus(Qt::TabFocusReason);
    QTest::keyClick(bills, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), screen->tool("Customers & khata"));
    // Sent to whichever widget has the focus, so it proves that the tile reached by Tab is also
    // the one that Return opens.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    EXPECT_EQ(topTitle(), "Customers & khata");
}

// No shop name has been set, so the shared text must end at the register address with no
// signature.
TEST_F(MoreTest, ShareTextWithAndWithoutAShopName) {
    open();
    QTest::mouseClick(screen->tool("Share zarvel"), Qt::LeftButton);
    ASSERT_EQ(sheet.shared.size(), 1);
    EXPECT_EQ(sheet.shared[0].subject, "zarvel billing app");
    EXPECT_EQ(sheet.shared[0].text,
              "I bill my shop with zarvel: quick bills, khata and UPI QR, even without internet.\n\nGet it: " +
                  QString::fromUtf8(BuildInfo::storeUrl) + "\nRegister: " + QString::fromUtf8(BuildInfo::siteUrl) +
                  "/register");
    // The name is trimmed and signed after a blank line.
    EXPECT_TRUE(MoreTexts::shareText(" Anand Stores ").endsWith("/register\n\n— Anand Stores"));
    // "Rate zarvel" opens the store page.
    QTest::mouseClick(screen->tool("Rate zarvel"), Qt::LeftButton);
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened[0].toString(), QString::fromUtf8(BuildInfo::storeUrl));
    // A link that opened leaves no message; the toast belongs to the failure below.
    EXPECT_TRUE(toastText().isEmpty());
    // Nothing opens it: the address is shown and copied.
    opener.result = false;
    QTest::mouseClick(screen->tool("Rate zarvel"), Qt::LeftButton);
    settle();
    EXPECT_EQ(toastText(), "The store page did not open. Its address is copied: " + QString::fromUtf8(BuildInfo::storeUrl));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(BuildInfo::storeUrl));
}

// Without a Shop ID no status call is sent, and the owner is told what is missing and where
// to put it.
TEST_F(MoreTest, CheckingForUpdatesWithoutAShopIdSaysSo) {
    // No Shop ID is set before opening, which is the whole precondition of this test.
    open();
    QTest::mouseClick(screen->tool(QStringLiteral("Check for updates")), Qt::LeftButton);
    settle();
    // The check must end at once and not leave the screen marked as checking, since no reply will
    // ever come to clear it.
    EXPECT_FALSE(screen->checkingUpdate());
    EXPECT_EQ(toastText(), "Updates are checked under the shop's Shop ID, and this shop has none yet. Enter it in Shop "
                           "details (click the shop's name at the top of More).");
    EXPECT_TRUE(standIn.server().requests(kHeartbeat).isEmpty());
}

// The steps share one server and one screen: no update, an optional one, a failing server, and
// last a mandatory one, which has to come last because it replaces the screen.
TEST_F(MoreTest, CheckingForUpdatesAgainstTheService) {
    setShop(kStandInShop);
    open();
    auto checkTile = [&] { return screen->tool(QStringLiteral("Check for updates")); };
    // Sets what the server answers from now on, wrapped as the "update" part of a heartbeat reply.
    // It has to be called before the click that should get it.
    auto reply = [&](const Json& update) { standIn.server().state().write("heartbeat.json", Json{{"update", update}}); };
    // Counts every heartbeat since the server started, not just those after the last click.
    auto calls = [&] { return int(standIn.server().requests(kHeartbeat).size()); };

    // Two quick clicks make one request; no update says so.
    EXPECT_EQ(awaitFuture(container->read(supportContactsProvider)).whatsapp, SupportContacts::builtIn().whatsapp);
    standIn.server().state().write("heartbeat.json",
                                   Json{{"update", {{"status", "none"}}}, {"support", {{"whatsapp", "918888888888"}}}});
    // The second click follows with no wait between, while the first check is still running, and
    // must be ignored: the count below is 1, not 2.
    QTest::mouseClick(checkTile(), Qt::LeftButton);
    QTest::mouseClick(checkTile(), Qt::LeftButton);
    // Checked before waiting for the reply, because the tile is busy only while the request is
    // under way.
    EXPECT_TRUE(checkTile()->tool().busy);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->checkingUpdate(); }, kHungWaitMs));
    EXPECT_EQ(calls(), 1);
    EXPECT_EQ(toastText(), "You are on the latest version");
    // Support contacts the reply carries reach the help screens.
    EXPECT_EQ(awaitFuture(container->read(supportContactsProvider)).whatsapp, "918888888888");
    EXPECT_FALSE(checkTile()->tool().busy);

    // An optional update: "Update" opens an https link; a file: link is never opened.
    for (const char* link : {"https://zarvel.app/get/2.0", "file:///tmp/zarvel.exe"}) {
        SCOPED_TRACE(link);
        // The https pass leaves one opened link behind; without clearing it the file: pass could
        // not expect an empty list.
        opener.opened.clear();
        reply(Json{{"status", "optional"}, {"latestVersion", "2.0"}, {"downloadUrl", link}, {"message", "Faster bills"},
                   {"releaseNotes", "Printer fixes"}});
        QTest::mouseClick(checkTile(), Qt::LeftButton);
        // The dialog appears once the reply is in, so the overlay is awaited rather than read
        // straight after the click.
        ASSERT_TRUE(QTest::qWaitFor([&] { return ZFeedback::topOverlay(navigator.get()) != nullptr; }, kHungWaitMs));
        QWidget* dialog = ZFeedback::topOverlay(navigator.get());
        bool titled = false;
        // All texts of the dialog are searched for the title. The message and the release notes
        // share one text, joined by a blank line.
        for (ZText* t : dialog->findChildren<ZText*>()) {
            titled = titled || t->text() == "Version 2.0 available";
            if (t->text().startsWith("Faster")) {
                EXPECT_EQ(t->text(), "Faster bills\n\nPrinter fixes");
            }
        }
        EXPECT_TRUE(titled);
        // "Update" is clicked for both links: the dialog is offered either way, and the scheme
        // matters only when the link is to be opened.
        QTest::mouseClick(buttonLabelled(dialog, "Update"), Qt::LeftButton);
        settle();
        if (QString::fromLatin1(link).startsWith("https")) {
            ASSERT_EQ(opener.opened.size(), 1);
            EXPECT_EQ(opener.opened[0].toString(), QString::fromLatin1(link));
        } else {
            EXPECT_TRUE(opener.opened.isEmpty());
        }
    }

    // A server that has stopped: the warning, and the tile is free again.
    standIn.server().inject(kHeartbeat, standin::Fault::status(503, "down"));
    QTest::mouseClick(checkTile(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->checkingUpdate(); }, kHungWaitMs));
    EXPECT_EQ(toastText(), "Could not reach the server. Check your internet and try again.");
    // The fault is taken away so that the mandatory reply below can get through.
    standIn.server().clearFaults();

    // A mandatory update with a link replaces every page with the gate.
    reply(Json{{"status", "mandatory"}, {"latestVersion", "3.0"}, {"downloadUrl", "https://zarvel.app/get/3.0"}});
    QTest::mouseClick(checkTile(), Qt::LeftButton);
    // Waits on the navigator's root and not on checkingUpdate(), as this page is being replaced.
    // From here on `screen` serves only as an address to compare and is not called.
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->root() != screen; }, kHungWaitMs));
    EXPECT_EQ(navigator->depth(), 1);
    auto* gate = qobject_cast<ZPage*>(navigator->root());
    ASSERT_TRUE(gate);
    EXPECT_EQ(gate->spec().title, "Update required");
}

// Here nothing listens on the port, so the connection itself fails, unlike the 503 reply in the
// test above; the owner must see the same message for both.
TEST_F(MoreTest, StoppedServerWarns) {
    setShop(kStandInShop);
    // Set before the screen is opened, so the check goes to the closed port.
    serviceUrl = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedLoopbackPort()));
    open();
    QTest::mouseClick(screen->tool(QStringLiteral("Check for updates")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->checkingUpdate(); }, kHungWaitMs));
    EXPECT_EQ(toastText(), "Could not reach the server. Check your internet and try again.");
}

// Runs the real checks directly, with the session, the device id and the settings as inputs. The
// steps build on one another: lock off, lock on, a wrong and a right PIN, a dismissed pad, then
// the staff-only rule.
TEST_F(MoreTest, TheSessionOwnerChecksFollowTheStaffSession) {
    StaffSession& session = container->read(staffSessionProvider);
    SyncDeviceId& device = container->read(syncDeviceProvider);
    SessionOwnerChecks real(*container);
    QSignalSpy changed(&real, &OwnerChecks::changed);
    auto* page = show(new ZPage(new QWidget, ZPageSpec{}));
    const BillingUser owner{"owner", "Anand"};
    const BillingUser ravi{"a1b2c3d4", "Ravi"};
    // Null when no overlay is up or when the top one holds no PIN pad, so it doubles as the check
    // that nobody was asked.
    auto pad = [&]() -> PinPad* {
        QWidget* overlay = ZFeedback::topOverlay(navigator.get());
        return overlay ? overlay->findChild<PinPad*>() : nullptr;
    };
    auto type = [&](const QString& digits) {
        // A right PIN closes the pad, which may be destroyed while this waits. The guarded pointer
        // then turns null and ends the wait; after a wrong PIN the pad lives on and the wait ends
        // when it is no longer busy.
        QPointer<PinPad> alive(pad());
        for (QChar d : digits) QTest::mouseClick(alive->key(QStringLiteral("pin-") + d), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !alive || !alive->isBusy(); }, kHungWaitMs));
    };

    // Lock off: everyone passes at once and nobody is staff-only.
    session.set(ravi);
    EXPECT_FALSE(real.lockOn());
    QFuture<bool> open = real.ownerOk(page, "see reports");
    EXPECT_TRUE(open.isFinished() && open.result());
    EXPECT_EQ(pad(), nullptr);

    // Lock on: the signed-in owner passes at once; staff are asked for the owner PIN.
    update([](AppSettings& s) {
        // The hash is made from the user id together with the PIN. Listing "dev-7" has no effect
        // yet, as this device takes that id only further down.
        s.ownerPin = PinHash::of(QStringLiteral("owner"), QStringLiteral("4821"));
        s.staffPhones = {QStringLiteral("dev-7")};
    });
    EXPECT_TRUE(real.lockOn());
    session.set(owner);
    QFuture<bool> asOwner = real.ownerOk(page, "see reports");
    EXPECT_TRUE(asOwner.isFinished() && asOwner.result());
    EXPECT_EQ(pad(), nullptr);

    session.set(ravi);
    QFuture<bool> asked = real.ownerOk(page, "see reports");
    ASSERT_TRUE(pad());
    EXPECT_FALSE(asked.isFinished());
    // A wrong PIN neither closes the pad nor settles the future: the same pad shows the error and
    // takes the next four digits.
    type(QStringLiteral("1111"));
    EXPECT_EQ(pad()->error(), "Wrong PIN — try again");
    type(QStringLiteral("4821"));
    EXPECT_TRUE(awaitFuture(asked));
    EXPECT_EQ(session.state(), ravi);  // the owner's PIN signs nobody in or out
    // The old overlay has to be gone before the next request, or pad() could find it instead of
    // the new one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ZFeedback::topOverlay(navigator.get()) == nullptr; }, kHungWaitMs));

    QFuture<bool> dismissed = real.ownerOk(page, "see reports");
    ASSERT_TRUE(pad());
    // Escape must finish the future with false; a caller waiting on it would otherwise hang.
    QTest::keyClick(ZFeedback::topOverlay(navigator.get()), Qt::Key_Escape);
    EXPECT_FALSE(awaitFuture(dismissed));

    // Staff-only: this device is one of the staff phones and a non-owner bills.
    EXPECT_FALSE(real.staffOnly());
    // Drops the signals of the earlier settings and session changes, so the count covers the
    // device id alone.
    changed.clear();
    device.set(QStringLiteral("dev-7"));
    EXPECT_GE(changed.count(), 1);
    EXPECT_TRUE(real.staffOnly());
    // The owner signing in on a staff phone lifts the restriction, though the device stays listed.
    session.set(owner);
    EXPECT_FALSE(real.staffOnly());
    EXPECT_EQ(real.biller(), owner);

    real.switchUser(page);
    EXPECT_EQ(session.state(), std::nullopt);
    EXPECT_EQ(real.biller(), std::nullopt);
}

TEST_F(MoreTest, Screenshots) {
    setShop(QStringLiteral("ABC12"));
    // The PIN text is no real hash and is never checked here; the fixture's own owner checks
    // decide who is signed in.
    update([](AppSettings& s) {
        s.profile.businessName = QStringLiteral("Anand Stores");
        s.profile.ownerName = QStringLiteral("Anand");
        s.profile.mobile = QStringLiteral("98470 12345");
        s.gstEnabled = true;
        s.ownerPin = QStringLiteral("hash");
    });
    container->read(shopStatusProvider).setNewOnlineOrders(2);
    open();
    // Both rounds use the same screen; `staff` picks the biller and the staff-only flag together,
    // so the two always agree.
    for (const bool staff : {false, true}) {
        checks.set(true, staff ? BillingUser{"a1b2c3d4", "Ravi"} : BillingUser{"owner", "Anand"}, staff);
        settle();
        // The callback gets every shot and reads the current theme to know whether it should be
        // dark or light, so it relies on the shot's theme still being in force.
        screenshots(screen, staff ? "more_staff" : "more_owner", [&](const QImage& image, const QString& name) {
            Drawn::expectBrightness(image, ZTheme::colors().isDark(), name);
            Drawn::expectPainted(image, screen->row(QStringLiteral("Printer")), name + QStringLiteral(": Printer"));
            // The owner's shop card and backup row; a staff device shows neither.
            if (staff) {
                EXPECT_EQ(screen->row(QStringLiteral("Backup & restore")), nullptr) << qPrintable(name);
            } else {
                Drawn::expectPainted(image, screen->row(QStringLiteral("Backup & restore")), name + QStringLiteral(": Backup"));
                Drawn::expectText(image, screen, QStringLiteral("Anand Stores"));
            }
        });
    }
}

}  // namespace
