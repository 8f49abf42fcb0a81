/*
 * Drives the app from boot to the main screen, the page that insists on an update, and the
 * handling of exceptions thrown by event handlers. The start tests boot the container, build an
 * AppWindow and show it; the splash then opens the shop file and hands over to MainScreen or
 * offers retry and quit. Delays of the shell run on the fixture's fake platform and pass only when
 * a test advances it, while file and network work is awaited in real time. Signal spies and stored
 * settings must therefore be in place before the window is shown or the container booted.
 */
#include "app_shell_fixture.h"
#include "screens/common/screen_routes.h"

#include "build_info.h"
#include "data/db/app_database.h"
#include "data/models/printer_settings.h"
#include "screens/shell/app_boot.h"
#include "screens/shell/app_window.h"
#include "screens/shell/safe_actions.h"
#include "screens/shell/splash_screen.h"
#include "screens/shell/update_gate_screen.h"
#include "support/await.h"
#include "support/file_size_limit.h"
#include "support/screenshots.h"
#include "theme/appearance_providers.h"
#include "theme/theme_controller.h"

#include <QDir>
#include <QFile>

namespace {

using Json = nlohmann::ordered_json;

// Collects the texts a user could read under root. isVisibleTo asks whether a text would show if
// root were shown, so folded or hidden parts are left out even when root itself is not on screen.
QStringList textsIn(QWidget* root) {
    QStringList out;
    for (ZText* t : root->findChildren<ZText*>())
        if (t->isVisibleTo(root)) out << t->text();
    return out;
}

}  // namespace

TEST(AppBootRules, TextScaleAndPortrait) {
    struct Scale {
        std::optional<double> platform;
        double shown;
    };
    // The scale is held to 0.85..1.3, and a missing one counts as 1.0. NaN needs its own case,
    // because every ordered comparison with it is false and a plain clamp would let it through.
    for (const Scale& c : {Scale{2.0, 1.3}, Scale{0.5, 0.85}, Scale{1.1, 1.1}, Scale{std::nullopt, 1.0},
                           Scale{std::numeric_limits<double>::quiet_NaN(), 1.0}})
        EXPECT_DOUBLE_EQ(AppBoot::clampTextScale(c.platform), c.shown);

    struct View {
        std::optional<QSizeF> physical;
        double ratio;
        bool portrait;
    };
    // The shorter side divided by the ratio decides, whichever way the screen is turned: 1200 / 3
    // = 400 is below 600, while 1200 / 2 = 600 is not. A missing view, a zero ratio or an empty
    // size must answer false, though 0 would also be below 600.
    for (const View& c : {View{QSizeF(1800, 1200), 3.0, true},     // 400 logical: a phone
                          View{QSizeF(1800, 1200), 2.0, false},    // exactly 600 keeps every way
                          View{QSizeF(1199, 2400), 2.0, true},     // 599.5
                          View{QSizeF(2560, 1440), 1.0, false},    // a desktop
                          View{std::nullopt, 2.0, false},          // no view
                          View{QSizeF(1080, 1920), 0.0, false},    // no usable ratio
                          View{QSizeF(0, 0), 1.0, false}}) {
        EXPECT_EQ(AppBoot::portraitOnly(c.physical, c.ratio), c.portrait);
    }
}

// Starts the app as a launch does, on a folder without a shop file. The window is owned here and
// must go before the container it was built on.
class AppStartTest : public AppShellTest {
protected:
    // Set in the constructor because googletest runs it before SetUp; a value set later would come
    // after the folder is prepared.
    AppStartTest() { emptyFolder = true; }
    // Boots the container first, since the window takes its theme and settings from it. The window
    // is left hidden, so a test can look at the state before the first frame or attach spies.
    void start(int width = 420) {
        AppBoot::bootContainer(*container, [this](const char* step) { steps << QString::fromLatin1(step); });
        window = std::make_unique<AppWindow>(*container);
        window->resize(width, 800);
    }
    // Null once the main screen has taken the splash's place, so check it before use after
    // advancing the platform's time.
    SplashScreen* splash() const { return window->splash(); }
    // "Ready" cannot slip past the polling: the step that follows it waits on the platform's time,
    // which stands still until a test advances it.
    bool waitReady() {
        return QTest::qWaitFor([&] { return splash() && splash()->stepText() == "Ready"; }, kHungWaitMs);
    }
    // The window goes while the container still exists; the base then drains the database work and
    // tears the container down.
    void TearDown() override {
        window.reset();
        AppShellTest::TearDown();
    }


    // Boot steps in the order they were reported. Nothing clears the list, so a second start in
    // the same test adds to it.
    QStringList steps;
    std::unique_ptr<AppWindow> window;
};

TEST_F(AppStartTest, AnEmptyStoreStartsWithTheDefaultsAndTheSplashOpensTheShop) {
    const QString file = QDir(dir.path()).filePath(QString::fromLatin1(AppDatabase::fileName));
    start();
    // Booting reads the settings alone. The shop file is not touched at this stage, as the check
    // that it does not exist yet confirms further down.
    EXPECT_EQ(steps, (QStringList{"appearance", "settings", "printer", "photos"}));
    EXPECT_EQ(container->read(themeControllerProvider).state(), ThemeMode::light);
    EXPECT_EQ(container->read(appThemeProvider).state(), "teal");
    EXPECT_EQ(container->read(saleViewProvider).state(), SaleView::grid);
    EXPECT_EQ(container->read(settingsProvider).state(), AppSettings{});
    EXPECT_EQ(container->read(printerSettingsProvider).state(), PrinterSettings{});
    EXPECT_TRUE(QDir(dir.path()).exists(QStringLiteral("product_images")));
    EXPECT_EQ(window->windowTitle(), "zarvel");
    EXPECT_FALSE(ZTheme::colors().isDark());

    // Nothing runs before the first frame: the splash starts up, then opens the shop.
    ASSERT_TRUE(splash());
    EXPECT_EQ(splash()->stepText(), "Starting up");
    EXPECT_DOUBLE_EQ(splash()->progress(), 0.1);
    EXPECT_FALSE(QFile::exists(file));
    // The spy has to exist before show(), because the first frame sets off the opening and an
    // earlier signal would be missed.
    QSignalSpy opened(splash(), &SplashScreen::opened);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // "Opening your shop" may be over between two polls, so the wait ends at any change and the
    // next check accepts either text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return splash()->stepText() != "Starting up"; }, kHungWaitMs));
    EXPECT_TRUE(splash()->stepText() == "Opening your shop" || splash()->stepText() == "Ready");
    ASSERT_TRUE(waitReady());
    EXPECT_DOUBLE_EQ(splash()->progress(), 1.0);
    EXPECT_EQ(opened.count(), 1);
    EXPECT_TRUE(QFile::exists(file));  // a first run creates the shop file
    EXPECT_EQ(splash()->versionText(), QStringLiteral("Version ") + QString::fromUtf8(BuildInfo::appVersion));
    splash()->grab().save(screenshotPath(QStringLiteral("splash_420_light.png")));

    // The main screen takes the splash's place 220 ms after "Ready", on Home.
    platform.advance(std::chrono::milliseconds(219));
    settle();
    EXPECT_TRUE(splash());
    platform.advance(std::chrono::milliseconds(1));
    settle();
    EXPECT_FALSE(splash());
    auto* main = qobject_cast<MainScreen*>(window->navigator()->root());
    ASSERT_TRUE(main);
    // A depth of 1 shows that the splash was replaced and not covered, so there is no page to go
    // back to.
    EXPECT_EQ(window->navigator()->depth(), 1);
    EXPECT_EQ(main->current(), 0);
}

TEST_F(AppStartTest, AStoredDarkModeMakesTheFirstFrameDark) {
    // Stored before start(), because booting the container is what reads the appearance.
    container->storage().saveString(QStringLiteral("appearance_mode"), QStringLiteral("dark"));
    start(1000);
    window->show();
    // grab() paints the widget at once, without a turn of the event loop, so this image shows what
    // the user would see first. A theme applied only after the window appears would leave it
    // light.
    const QImage first = window->grab().toImage();
    const QColor corner = first.pixelColor(2, first.height() / 2);
    // qGray runs from 0 for black to 255 for white; a limit of 80 accepts any dark shade without
    // tying the test to one colour.
    EXPECT_LT(qGray(corner.rgb()), 80) << corner.name().toStdString();
    EXPECT_TRUE(ZTheme::colors().isDark());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(waitReady());
    splash()->grab().save(screenshotPath(QStringLiteral("splash_1000_dark.png")));
}

TEST_F(AppStartTest, ARefusedShopFileOffersRetryAndQuitAndRetryAfterTheFixOpensIt) {
    const QString file = QDir(dir.path()).filePath(QString::fromLatin1(AppDatabase::fileName));
    {
        // The inner block closes the file, so all 8192 bytes are on disk before the app tries to
        // open it. A run of "x" has no SQLite header, which is what the refusal rests on.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8192, 'x'));
    }
    start();
    QSignalSpy failed(splash(), &SplashScreen::openFailed);
    window->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return splash()->failed(); }, kHungWaitMs));
    ASSERT_EQ(failed.count(), 1);
    EXPECT_TRUE(splash()->failureText().contains("is damaged or is not a zarvel shop file")) << splash()->failureText().toStdString();
    // The signal's second argument carries the database's own words; the sentence on the page
    // stays in plain language.
    EXPECT_TRUE(failed[0][1].toString().contains("file is not a database"));
    EXPECT_TRUE(splash()->retryButton()->isVisible());
    EXPECT_TRUE(splash()->quitButton()->isVisible());
    // The detail stays folded under "Details".
    EXPECT_FALSE(textsIn(splash()).join("\n").contains("file is not a database"));
    QTest::mouseClick(splash()->detailsButton(), Qt::LeftButton);
    EXPECT_TRUE(textsIn(splash()).join("\n").contains("file is not a database"));
    splash()->grab().save(screenshotPath(QStringLiteral("splash_failure_420_light.png")));
    // An unchanged size shows that the failed open neither emptied the file nor put a new shop in
    // its place, so the owner's data can still be rescued.
    EXPECT_EQ(QFile(file).size(), 8192);  // the file is left as it was

    QTest::mouseClick(splash()->quitButton(), Qt::LeftButton);
    // The fake platform only counts the request, which lets the same splash go on to the retry
    // below.
    EXPECT_EQ(platform.quits, 1);

    // The user moves the bad file away and retries: the shop opens.
    ASSERT_TRUE(QFile::rename(file, file + ".bad"));
    // The old path is free now, so the retry makes a new shop file just as a first run does.
    QTest::mouseClick(splash()->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitReady());
    platform.advance(std::chrono::milliseconds(220));
    settle();
    EXPECT_TRUE(qobject_cast<MainScreen*>(window->navigator()->root()));
}

namespace {

// Puts a widget's rectangle into root's coordinates. Widgets under different parents can only be
// compared this way, as pos() is relative to the direct parent.
QRect rectIn(const QWidget* w, const QWidget* root) { return QRect(w->mapTo(root, QPoint(0, 0)), w->size()); }

// The failure's words lie whole above its buttons, which lie above the version line, all
// inside the page; a text is given the height its lines need at its width.
void expectFailureClear(SplashScreen* splash) {
    const auto* sentence = splash->findChild<ZText*>(QStringLiteral("splashSentence"));
    const auto* detail = splash->findChild<ZText*>(QStringLiteral("splashDetail"));
    const auto* version = splash->findChild<ZText*>(QStringLiteral("splashVersion"));
    ASSERT_TRUE(sentence && detail && version);
    const QRect words = rectIn(sentence, splash);
    // A label squeezed below the height its wrapped lines need would cut off text while its
    // rectangle still looked well placed, so the height is checked apart from the position.
    EXPECT_GE(sentence->height(), sentence->heightForWidth(sentence->width()));
    EXPECT_TRUE(splash->rect().contains(words)) << words.x() << "," << words.y() << " " << words.width() << "x" << words.height();
    // QRect::bottom() is the last row inside, top + height - 1. Words at y 100 with height 10 end
    // at 109, so a button starting at 110 touches them and still passes, while one at 109 fails.
    int wordsBottom = words.bottom();
    if (detail->isVisible()) {
        const QRect detailRect = rectIn(detail, splash);
        EXPECT_GE(detail->height(), detail->heightForWidth(detail->width()));
        EXPECT_GT(detailRect.top(), words.bottom());
        // With the detail open the buttons must clear the detail, which sits below the sentence;
        // when folded, the sentence's own bottom stays the limit.
        wordsBottom = detailRect.bottom();
    }
    for (const QWidget* button : {static_cast<QWidget*>(splash->retryButton()), static_cast<QWidget*>(splash->quitButton()),
                                  static_cast<QWidget*>(splash->detailsButton())}) {
        const QRect b = rectIn(button, splash);
        EXPECT_GT(b.top(), wordsBottom) << "the words run into a button at " << b.top();
        EXPECT_LT(b.bottom(), rectIn(version, splash).top()) << "a button runs into the version line";
    }
}

}  // namespace

// A full disk when the shop file opens: the page says so in words that wrap clear of its
// buttons from a phone's width to a wide desktop, light and dark, the detail shown or not.
TEST_F(AppStartTest, AFullDiskAtOpenSaysSoInWordsClearOfTheButtonsAtEveryWidth) {
    if (!FileSizeLimit::supported()) GTEST_SKIP() << "no file-size limit on this system";
    for (const char* mode : {"light", "dark"}) {
        SCOPED_TRACE(mode);
        container->storage().saveString(QStringLiteral("appearance_mode"), QString::fromLatin1(mode));
        // Drops the light window before the same container is booted again for the dark pass; on
        // the first pass there is nothing to drop.
        window.reset();
        {
            // The limit is held for this block alone. It has to cover the wait, since the file is
            // opened after show(), and to end before the screenshots below are written, which need
            // room of their own.
            const FileSizeLimit full(8 * 1024);  // a few KB left: the shop file's log cannot grow
            start(420);
            window->show();
            ASSERT_TRUE(QTest::qWaitFor([&] { return splash()->failed(); }, kHungWaitMs));
        }
        // Only the start and the end of the message are compared, because the path between them
        // differs from run to run.
        EXPECT_TRUE(splash()->failureText().startsWith(QStringLiteral("The disk is full, so zarvel could not open the shop file ")))
            << splash()->failureText().toStdString();
        EXPECT_TRUE(splash()->failureText().endsWith(QStringLiteral("Free some space on this computer, then start zarvel again.")))
            << splash()->failureText().toStdString();
        for (const int width : {420, 1000, 1400}) {
            SCOPED_TRACE(width);
            for (const bool details : {false, true}) {
                // The fold state outlives a resize, so the button is clicked only when the state
                // is not the wanted one. At 420 the first round needs no click and the second
                // opens the detail; at 1000 the first round has to fold it again.
                if (details != (splash()->detailsButton()->label() == QStringLiteral("Hide details")))
                    QTest::mouseClick(splash()->detailsButton(), Qt::LeftButton);
                window->resize(width, 800);
                // Lets the layout settle at the new width and fold state before anything is
                // measured.
                settle();
                expectFailureClear(splash());
            }
            splash()->grab().save(screenshotPath(QStringLiteral("splash_full_disk_%1_%2.png").arg(width).arg(QLatin1String(mode))));
        }
    }
}

class UpdateGateTest : public AppShellTest {
protected:
    // Registers the gate's factory before asking for the gate, then returns the navigator's new
    // root. The result is null if something else ended up there, so assert it before use.
    UpdateGateScreen* openGate(const UpdateCheckResult& update, int width = 420) {
        routes().setUpdateGate([](ProviderContainer& c, const UpdateCheckResult& u) { return new UpdateGateScreen(c, u); });
        auto* holder = show(new QWidget, width);
        showUpdateGate(holder, *container, update);
        settle();
        return qobject_cast<UpdateGateScreen*>(navigator->root());
    }
    // Passing std::nullopt builds an update whose version is unknown; calling it without an
    // argument gives 3.0.
    static UpdateCheckResult mandatory(std::optional<QString> version = QStringLiteral("3.0")) {
        UpdateCheckResult u;
        u.status = UpdateStatus::mandatory;
        u.latestVersion = version;
        u.downloadUrl = QStringLiteral("https://zarvel.app/get/3.0");
        return u;
    }
    // Nests the update under the "update" key of the heartbeat reply. It stays in the server's
    // state, so later checks get the same answer until it is written again.
    void reply(const Json& update) { standIn.server().state().write("heartbeat.json", Json{{"update", update}}); }
    void checkAgain(UpdateGateScreen* gate) {
        QTest::mouseClick(gate->checkButton(), Qt::LeftButton);
        // The check must be under way as soon as the click returns. Otherwise the wait below would
        // end at once and the test would read an old result.
        EXPECT_TRUE(gate->checking());
        // A check that leaves deletes the gate while waiting.
        const QPointer<UpdateGateScreen> alive(gate);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !alive || !alive->checking(); }, kHungWaitMs));
        settle();
    }
};

TEST_F(UpdateGateTest, TheGateShowsTheUpdateAndOpensItsLink) {
    UpdateCheckResult update = mandatory();
    update.releaseNotes = QStringLiteral("Faster search\nGST fixes");
    UpdateGateScreen* gate = openGate(update);
    ASSERT_TRUE(gate);
    EXPECT_EQ(navigator->depth(), 1);
    const QStringList texts = textsIn(gate);
    // Both lines of the notes are matched as one text, so the line break has to survive on the
    // page.
    for (const char* expected : {"Update required", "What's new", "Faster search\nGST fixes"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
    EXPECT_TRUE(texts.contains(UpdateGateScreen::defaultMessage()));
    EXPECT_EQ(UpdateGateScreen::defaultMessage(),
              "This version of zarvel is no longer supported. Install the update to keep billing.");
    screenshots(gate, QStringLiteral("update_gate"));

    QTest::mouseClick(gate->updateButton(), Qt::LeftButton);
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened[0].toString(), "https://zarvel.app/get/3.0");
    // Makes the opener throw, to show that a link that cannot be opened ends in a toast and leaves
    // the gate in place. It is switched off again before the help button uses the same opener.
    opener.throws = true;
    QTest::mouseClick(gate->updateButton(), Qt::LeftButton);
    EXPECT_EQ(toastText(), "Could not open the store link");
    opener.throws = false;

    // Help opens a WhatsApp chat with the prepared text.
    opener.opened.clear();
    QTest::mouseClick(gate->helpButton(), Qt::LeftButton);
    // Help is waited for, unlike the update link above, because its chat link need not be opened
    // by the time the click returns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opener.opened.isEmpty(); }, kHungWaitMs));
    EXPECT_TRUE(opener.opened[0].toString().startsWith("https://wa.me/"));
    EXPECT_TRUE(opener.opened[0].toString(QUrl::FullyDecoded).contains("zarvel is asking me to update and I need help."));

    // The service's own message, and no pill or notes when the reply has none.
    navigator.reset();
    // Without a version or notes the gate must not create those widgets at all: findChild would
    // still find one that was merely hidden.
    UpdateCheckResult bare = mandatory(std::nullopt);
    bare.message = QStringLiteral("Please update now.");
    gate = openGate(bare);
    EXPECT_TRUE(textsIn(gate).contains("Please update now."));
    EXPECT_FALSE(gate->findChild<QWidget*>(QStringLiteral("gateVersion")));
    EXPECT_FALSE(gate->findChild<QWidget*>(QStringLiteral("gateNotes")));
}

TEST_F(UpdateGateTest, CheckingAgainLeavesOnlyWhenTheServiceNoLongerInsists) {
    setShop(kStandInShop);
    UpdateGateScreen* gate = openGate(mandatory());
    ASSERT_TRUE(gate);

    // No reply: the gate stays.
    standIn.server().inject(QStringLiteral("/api/v1/device/heartbeat"), standin::Fault::status(503, "down"));
    checkAgain(gate);
    EXPECT_EQ(toastText(), "Could not reach the server. Check your internet and try again.");
    // Until it is cleared, the fault would go on answering in place of the replies written below.
    standIn.server().clearFaults();

    // Still mandatory (forced: within 30 minutes of the last reply too).
    reply(Json{{"status", "mandatory"}, {"latestVersion", "3.0"}, {"downloadUrl", "https://zarvel.app/get/3.0"}});
    checkAgain(gate);
    EXPECT_EQ(toastText(), "Still on version older than 3.0. Please update.");
    // Repeats the check straight after an answer: the click must start a real check again, and the
    // gate must stay the same object and not be rebuilt.
    checkAgain(gate);
    EXPECT_EQ(navigator->root(), gate);

    // Mandatory without a link cannot be acted on: back to the main screen on Home.
    reply(Json{{"status", "mandatory"}, {"latestVersion", "3.0"}, {"downloadUrl", ""}});
    checkAgain(gate);
    // The gate has been deleted by now, so the pointer to it must not be used any more; what the
    // navigator holds is checked instead.
    auto* main = qobject_cast<MainScreen*>(navigator->root());
    ASSERT_TRUE(main);
    EXPECT_EQ(main->current(), 0);
    EXPECT_EQ(navigator->depth(), 1);
}

TEST_F(AppShellTest, AnExceptionOutOfAnEventHandlerToastsAndTheAppGoesOn) {
    auto* page = show(new QWidget, 420);
    struct Case {
        std::function<void()> thrower;
        QString toast;
    };
    // An error meant for the user shows its own text, while others share one general sentence. The
    // thrown int is no std::exception, so catching that type alone would let it out of the event
    // handler.
    const QList<Case> cases{
        {[] { throw UserError(QStringLiteral("That bill is already saved.")); }, QStringLiteral("That bill is already saved.")},
        // Any other failure in plain words: its own text goes to the log only.
        {[] { throw std::runtime_error("disk I/O error"); }, QStringLiteral("Something unexpected went wrong, so nothing was changed. Try again; if it keeps happening, tell us in More → Help & contact.")},
        {[] { throw 42; }, QStringLiteral("Something unexpected went wrong, so nothing was changed. Try again; if it keeps happening, tell us in More → Help & contact.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toast.toStdString());
        // deliver runs the handler inside its own catch. False stands for "not handled" after an
        // exception, and otherwise the handler's own result comes back.
        const bool handled = SafeActions::deliver(page, [&]() -> bool {
            c.thrower();
            return true;
        });
        EXPECT_FALSE(handled);
        settle();
        EXPECT_EQ(toastText(), c.toast);
    }
    // A handler that returns is passed through.
    EXPECT_TRUE(SafeActions::deliver(page, [] { return true; }));
    EXPECT_TRUE(page->isVisible());
}
