#include "screens/help/about_screen.h"
#include "screens/help/help_support_screen.h"
#include "screens/help/help_videos_screen.h"
#include "screens/help/video_player_screen.h"

#include "content/content_controllers.h"
#include "shell_fixture.h"
#include "support/await.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_media.h"
#include "ui/components/z_small.h"

#include <QClipboard>
#include <QGuiApplication>
#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace {

// Used both to plant a fault and to read back the request body, so it has to be the path the form
// posts to.
const QString kContact = QStringLiteral("/api/v1/public/contact");

class HelpTest : public ShellTest {
protected:
    void settle() {
        QTest::qWait(5);
        QCoreApplication::processEvents();
    }
    // Clicks the middle of the widget but no lower than 20 px: an open question 200 px tall is hit
    // at y = 20, near its top, not down in its answer. The ASSERT leaves this helper only; the
    // calling test goes on after a null widget.
    void click(QWidget* w) {
        ASSERT_TRUE(w);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, std::min(w->height() / 2, 20)));
    }
};

// ---- Help and support ----

TEST_F(HelpTest, ContactRowsOpenOnlySanitisedLinks) {
    setShop(QStringLiteral("ABC12"));
    // A number with a plus, a space and a dash, a phone with a query string attached, and a plain
    // address: the links below show what is kept of each.
    container->read(settingsServiceProvider)
        .saveSupportContacts(Json{{"whatsapp", "+91 90000-11111"}, {"phone", "123?x=1"}, {"email", "help@zarvel.app"}});
    auto* screen = show(new HelpSupportScreen(*container));
    settle();

    click(screen->contactRow("WhatsApp"));
    click(screen->contactRow("Call us"));
    click(screen->contactRow("Email"));
    // An ASSERT, since the lines below index three links in the order of the clicks.
    ASSERT_EQ(opener.opened.size(), 3);
    EXPECT_EQ(opener.opened[0].host(), "wa.me");
    // "+91 90000-11111" is reduced to its digits, 919000011111.
    EXPECT_EQ(opener.opened[0].path(), "/919000011111");
    EXPECT_TRUE(opener.opened[0].query(QUrl::FullyDecoded).contains("Hello, I need help with zarvel. Shop ID: ABC12"));
    EXPECT_EQ(opener.opened[1].toString(), "tel:1231");  // digits only: "?x=1" never reaches the dialler
    EXPECT_EQ(opener.opened[2].scheme(), "mailto");
    EXPECT_EQ(opener.opened[2].path(), "help@zarvel.app");
    // Compared in encoded form, so the spaces are known to go out as %20 and not as a plus sign.
    EXPECT_EQ(opener.opened[2].query(QUrl::FullyEncoded), "subject=zarvel%20support%20ABC12");

    // A contact that makes no link disables its row.
    container->read(settingsServiceProvider).saveSupportContacts(Json{{"phone", "call us"}, {"email", "not an address"}});
    // The save goes to the service directly, so the provider is invalidated to make the page that
    // is already open read the contacts again.
    container->invalidate(supportContactsProvider);
    settle();
    EXPECT_FALSE(screen->contactRow("Call us")->isEnabled());
    EXPECT_FALSE(screen->contactRow("Email")->isEnabled());
    // The second save names no WhatsApp number, yet this row stays enabled.
    EXPECT_TRUE(screen->contactRow("WhatsApp")->isEnabled());

    // Copying the shop id.
    click(screen->copyButton());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "ABC12");
    EXPECT_EQ(toastText(), "Shop ID ABC12 copied");
}

TEST_F(HelpTest, OneQuestionOpenAtATime) {
    auto* screen = show(new HelpSupportScreen(*container));
    const QList<FaqRow*> rows = screen->faqRows();
    ASSERT_EQ(rows.size(), 7);
    // Lists the open rows by index at the moment of the call, so a check catches a second open
    // question as well as a missing one.
    auto open = [&] {
        QList<int> out;
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i]->isOpen()) out << i;
        return out;
    };
    // Measured before the first click, to compare with the same row at the same width once it is
    // open.
    const int closedHeight = rows[0]->heightForWidth(400);
    click(rows[0]);
    EXPECT_EQ(open(), QList<int>{0});
    EXPECT_GT(rows[0]->heightForWidth(400), closedHeight);
    click(rows[2]);
    EXPECT_EQ(open(), QList<int>{2});
    // A click on the question that is already open closes it and opens no other.
    click(rows[2]);
    EXPECT_EQ(open(), QList<int>{});
    // Keyboard: Enter on a focused question opens it.
    rows[4]->setFocus();
    QTest::keyClick(rows[4], Qt::Key_Return);
    EXPECT_EQ(open(), QList<int>{4});
}

TEST_F(HelpTest, TheRequestSheetChecksSendsAndFallsBackToWhatsApp) {
    setShop(QStringLiteral("ABC12"));
    // The form has no name or mobile typed into it here: both come from this profile, and the sent
    // body and the sheet's subtitle are checked against it.
    update([](AppSettings& s) {
        s.profile.businessName = QStringLiteral("Anand Stores");
        s.profile.ownerName = QStringLiteral("Anand");
        s.profile.mobile = QStringLiteral("98470 12345");
    });
    container->read(settingsServiceProvider).saveSupportContacts(Json{{"whatsapp", "919000011111"}});
    auto* screen = show(new HelpSupportScreen(*container));

    // Taps the row and returns the form in the top overlay, or null when there is no overlay or it
    // holds no form; both callers assert on the result.
    auto openForm = [&]() -> SupportRequestForm* {
        click(screen->contactRow("Send a request from the app"));
        settle();
        QWidget* overlay = ZFeedback::topOverlay(navigator.get());
        return overlay ? overlay->findChild<SupportRequestForm*>() : nullptr;
    };
    SupportRequestForm* form = openForm();
    ASSERT_TRUE(form);
    bool subtitled = false;
    for (ZText* t : ZFeedback::topOverlay(navigator.get())->findChildren<ZText*>())
        subtitled = subtitled || t->text() == "We reply on WhatsApp to 98470 12345";
    EXPECT_TRUE(subtitled);
    // The topic that is selected before the user picks one.
    EXPECT_EQ(form->topics()->selected().toString(), "guide");

    // Too short, then any change clears the error.
    for (const char* text : {"ab", "   ab"}) {
        form->messageField()->setText(QString::fromLatin1(text));
        click(form->findChild<ZButton*>("send"));
        EXPECT_EQ(form->messageField()->error(), "Write a short message") << text;
    }
    form->messageField()->setText(QStringLiteral("  ab"));
    // End puts the cursor behind the text, so the C is appended: "  ab" becomes "  abc", and the
    // body below carries the trimmed "abc", just long enough.
    QTest::keyClick(form->messageField()->input(), Qt::Key_End);
    QTest::keyClick(form->messageField()->input(), Qt::Key_C);
    EXPECT_EQ(form->messageField()->error(), "");
    // The second chip is the printer topic, which the body must carry in place of the initial
    // "guide".
    QTest::mouseClick(form->topics(), Qt::LeftButton, {}, form->topics()->chipRects()[1].center().toPoint());
    click(form->findChild<ZButton*>("send"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText() == "Sent. We will get back to you soon."; }, kHungWaitMs));
    // The dump is compared as text, so the order of the fields counts as well as their values.
    EXPECT_EQ(standIn.onlyBody(kContact).dump(),
              R"({"name":"Anand","mobile":"98470 12345","message":"abc","topic":"printer",)"
              R"("tenantId":"ABC12","businessName":"Anand Stores","source":"app"})");
    // A delivered request must not open WhatsApp as well. It also means that the link found after
    // the next send is the first one in the list.
    EXPECT_TRUE(opener.opened.isEmpty());

    // 201 with a valid envelope is not delivery: the same text goes to WhatsApp.
    standIn.server().inject(kContact, standin::Fault::status(201, R"({"isValid":true})"));
    form = openForm();
    ASSERT_TRUE(form);
    form->messageField()->setText(QStringLiteral("Printer stopped"));
    click(form->findChild<ZButton*>("send"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opener.opened.isEmpty(); }, kHungWaitMs));
    EXPECT_EQ(opener.opened[0].path(), "/919000011111");
    // The fallback puts the app name and shop ID before the message, so support can tell who is
    // writing although the form's fields are not sent.
    EXPECT_EQ(QUrlQuery(opener.opened[0]).queryItemValue("text", QUrl::FullyDecoded), "[zarvel ABC12] Printer stopped");
}

TEST_F(HelpTest, HelpScreenshots) {
    setShop(QStringLiteral("ABC12"));
    auto* screen = show(new HelpSupportScreen(*container));
    FaqRow* open = screen->faqRows()[2];
    click(open);
    // The check runs on the images taken and compares their brightness with the theme in force at
    // that moment, so light and dark pictures are held to different limits.
    screenshots(screen, "help", [&](const QImage& image, const QString& name) {
        Drawn::expectBrightness(image, ZTheme::colors().isDark(), name);
        // The open question is drawn taller than a closed one, its answer below it.
        EXPECT_TRUE(open->isOpen()) << qPrintable(name);
        EXPECT_GT(open->height(), screen->faqRows()[1]->height()) << qPrintable(name);
        Drawn::expectPainted(image, open, name + QStringLiteral(": the open question"));
        Drawn::expectPainted(image, screen->contactRow("Send a request from the app"), name + QStringLiteral(": request row"));
    });
    // Sets the size again for the picture below, whose name says 420, whatever size the page was
    // left at.
    navigator->resize(420, 900);
    click(screen->contactRow("Send a request from the app"));
    settle();
    const auto* form = navigator->findChild<SupportRequestForm*>();
    ASSERT_TRUE(form);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->isVisible(); }, kHungWaitMs));
    const QImage image = Drawn::save(navigator.get(), QStringLiteral("help_request_420_light"));
    Drawn::expectBrightness(image, false, QStringLiteral("help_request"));
    Drawn::expectPainted(image, form, QStringLiteral("the request form"));
}

// ---- Videos ----

Json videoLibrary() {
    // Each entry has a purpose. Malayalam is listed but has no video, "Printing" has an empty
    // Malayalam name, and "Nothing here" has no video. The Tamil address starts like YouTube's but
    // belongs to another host, and "Hidden" points at a topic that is not listed. Tests patch or
    // keep videos[0], so the first entry must stay first.
    return Json{{"languages", {{{"code", "en"}, {"nativeName", "English"}},
                               {{"code", "ml"}, {"nativeName", "മലയാളം"}},
                               {{"code", "ta"}, {"nativeName", "தமிழ்"}}}},
                {"topics", {{{"code", "start"}, {"name", "Getting started"}, {"nameMl", "തുടക്കം"}},
                            {{"code", "print"}, {"name", "Printing"}, {"nameMl", ""}},
                            {{"code", "empty"}, {"name", "Nothing here"}}}},
                {"videos",
                 {{{"title", "Your first bill"},
                   {"topic", "start"},
                   {"versions", {{{"lang", "en"}, {"url", "https://www.youtube.com/watch?v=zarvel0001"}}}}},
                  {{"title", "Tamil printer setup"},
                   {"topic", "print"},
                   {"versions", {{{"lang", "ta"}, {"url", "https://youtube.com.evil.test/watch?v=zarvel0002"}}}}},
                  {{"title", "Hidden"},
                   {"topic", "nowhere"},
                   {"versions", {{{"lang", "en"}, {"url", "https://videos.zarvel.app/hidden.mp4"}}}}}}}};
}

// A player that does what the test says and tells when it is released.
class FakeBackend : public VideoBackend {
public:
    // The counter goes up here and down in the destructor, so its value is the number of fake
    // players alive. It is shared, so it outlives whichever of player and factory goes first.
    explicit FakeBackend(std::shared_ptr<int> alive) : m_alive(std::move(alive)) { ++*m_alive; }
    ~FakeBackend() override { --*m_alive; }
    QWidget* view() override { return nullptr; }
    // Only notes the address. Nothing follows by itself: the test emits ready() or failed() when
    // it wants the page to react.
    void load(const QUrl& url) override { loaded = url; }
    void play() override { playing = true; }
    void stop() override { playing = false; }
    QUrl loaded;
    bool playing = false;

private:
    std::shared_ptr<int> m_alive;
};

class FakeBackends : public VideoBackends {
public:
    std::shared_ptr<int> alive = std::make_shared<int>(0);
    // A QPointer, because the page owns the player: it turns null when the player is destroyed
    // instead of dangling.
    QPointer<FakeBackend> last;
    // `last` is taken before the unique_ptr is handed over, since the factory keeps no ownership
    // of what it makes.
    std::unique_ptr<VideoBackend> make() override {
        auto b = std::make_unique<FakeBackend>(alive);
        last = b.get();
        return b;
    }
};

class VideosTest : public HelpTest {
protected:
    void SetUp() override {
        HelpTest::SetUp();
        // Nothing listens on this port, so thumbnails fail on this machine without going out to
        // the network.
        HelpVideoTile::setThumbnailBase(QStringLiteral("http://127.0.0.1:%1").arg(closedLoopbackPort()));
        container->overrideProvider<VideoBackends>(videoBackendsProvider, [this](ProviderContainer&) {
            // The factory is a member of the fixture, so the shared_ptr gets an empty deleter; the
            // default one would delete memory that was not allocated on its own.
            return std::shared_ptr<VideoBackends>(&backends, [](VideoBackends*) {});
        });
        setShop(kStandInShop);
    }
    // Changes what the server answers from the next request on; an open page shows it after a
    // refresh.
    void serve(const Json& library) { standIn.server().state().write("help_videos.json", library); }
    // Waits for any state but "loading", so it serves the list and the empty page alike; the
    // caller checks which one it got.
    HelpVideosScreen* openVideos() {
        auto* screen = show(new HelpVideosScreen(*container));
        EXPECT_TRUE(QTest::qWaitFor([&] { return screen->state() != "loading"; }, kHungWaitMs));
        settle();
        return screen;
    }
    // Null when no tile has the title. The tests look a tile up again after the page redraws
    // rather than keep the pointer.
    HelpVideoTile* tile(HelpVideosScreen* s, const QString& title) {
        for (HelpVideoTile* t : s->tiles())
            if (t->titleText() == title) return t;
        return nullptr;
    }
    FakeBackends backends;
};

TEST_F(VideosTest, ChipsTopicsAndPills) {
    serve(videoLibrary());
    container->read(videoLanguageProvider).set("ml");
    auto* screen = openVideos();
    ASSERT_EQ(screen->state(), "list");
    // English and Tamil are spoken; "ml" is not, so the first spoken one is chosen.
    ASSERT_TRUE(screen->languageChips());
    QStringList chips;
    for (const ZChoice& c : screen->languageChips()->options()) chips << c.label;
    EXPECT_EQ(chips, (QStringList{"English", "தமிழ்"}));
    EXPECT_EQ(screen->languageChips()->selected().toString(), "en");
    // The stored language is still "ml" although the English chip is shown as selected, so the
    // topic names come in Malayalam. "Printing" has an empty Malayalam name and falls back to its
    // plain one.
    EXPECT_EQ(screen->topicTitles(), (QStringList{"തുടക്കം", "Printing"}));
    EXPECT_EQ(screen->tiles().size(), 2);  // the video of an unknown topic stays hidden
    EXPECT_EQ(tile(screen, "Your first bill")->pills(), (QStringList{"English", "YouTube"}));
    EXPECT_EQ(tile(screen, "Tamil printer setup")->pills(), QStringList{"TA"});  // not YouTube by its host

    // A thumbnail that cannot load leaves the placeholder.
    HelpVideoTile* first = tile(screen, "Your first bill");
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->thumbnailFinished(); }, kHungWaitMs));
    EXPECT_FALSE(first->thumb()->hasPicture());

    // Choosing Tamil stores it and redraws in it.
    QTest::mouseClick(screen->languageChips(), Qt::LeftButton, {},
                      screen->languageChips()->chipRects()[1].center().toPoint());
    settle();
    // The choice has to reach both the controller, which the page follows, and the service, which
    // keeps it.
    EXPECT_EQ(container->read(videoLanguageProvider).state(), "ta");
    EXPECT_EQ(container->read(contentServiceProvider).videoLanguage(), "ta");
    EXPECT_EQ(screen->topicTitles(), (QStringList{"Getting started", "Printing"}));
    // With Tamil stored, a Tamil video no longer needs a pill to name its language.
    EXPECT_EQ(tile(screen, "Tamil printer setup")->pills(), QStringList{});

    // A YouTube tile opens the browser; one the browser refuses gives the toast.
    click(tile(screen, "Your first bill"));
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened[0].host(), "www.youtube.com");
    opener.result = false;
    click(tile(screen, "Your first bill"));
    EXPECT_EQ(toastText(), "Could not open YouTube");
    // Still one page deep: a refused YouTube link does not fall back to the player page.
    EXPECT_EQ(navigator->depth(), 1);

    // One spoken language: no chips. F5 asks the service again.
    Json single = videoLibrary();
    // What is left is in English alone, so one language is spoken.
    single["videos"] = Json::array({single["videos"][0]});
    serve(single);
    // Counted before the key press, to prove that F5 makes exactly one more request rather than
    // reusing the loaded library.
    const int before = int(standIn.server().requests("/api/v1/device/help/videos").size());
    QTest::keyClick(screen, Qt::Key_F5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->tiles().size() == 1 && !screen->isRefreshing(); }, kHungWaitMs));
    EXPECT_EQ(int(standIn.server().requests("/api/v1/device/help/videos").size()), before + 1);
    EXPECT_EQ(screen->languageChips(), nullptr);
    serve(videoLibrary());
    screen->refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->tiles().size() == 2 && !screen->isRefreshing(); }, kHungWaitMs));
    screenshots(screen, "videos");
}

TEST_F(VideosTest, EmptyLibraryAndThePlayerPage) {
    serve(Json{{"languages", Json::array()}, {"topics", Json::array()}, {"videos", Json::array()}});
    auto* screen = openVideos();
    EXPECT_EQ(screen->state(), "empty");
    screenshot(screen, "videos_empty_420_light", 420);

    // A video that is not on YouTube plays in the player page; a failure shows the text.
    Json lib = videoLibrary();
    // Moves the first video off YouTube, which sends the tap to the player page instead of the
    // browser.
    lib["videos"][0]["versions"][0]["url"] = "https://videos.zarvel.app/first-bill.mp4";
    serve(lib);
    screen->refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->tiles().size() == 2; }, kHungWaitMs));
    click(tile(screen, "Your first bill"));
    settle();
    auto* player = qobject_cast<VideoPlayerScreen*>(navigator->top());
    ASSERT_TRUE(player);
    EXPECT_TRUE(opener.opened.isEmpty());
    EXPECT_EQ(player->title(), "Your first bill");
    ASSERT_TRUE(backends.last);
    EXPECT_EQ(backends.last->loaded.toString(), "https://videos.zarvel.app/first-bill.mp4");
    emit backends.last->failed();
    // Checked without a wait, so the page has to take the failure in the signal's own call.
    EXPECT_TRUE(player->hasFailed());
    for (const int width : {420, 1400}) {
        navigator->resize(width, 700);
        QTest::qWait(20);
        navigator->grab().save(screenshotPath(QStringLiteral("video_failed_%1.png").arg(width)));
    }
    navigator->pop();
    // The player may be released some time after the pop, so the count is waited for. Reaching 0
    // here also makes the count of 1 below mean one new player.
    ASSERT_TRUE(QTest::qWaitFor([&] { return *backends.alive == 0; }, kHungWaitMs));

    // Going back while it still initialises releases the player; nothing happens later.
    click(tile(screen, "Your first bill"));
    settle();
    ASSERT_EQ(*backends.alive, 1);
    // Kept beside the counter to show that this very player is gone, not merely that the numbers
    // add up.
    QPointer<FakeBackend> pending = backends.last;
    QTest::keyClick(navigator->top(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return *backends.alive == 0 && !pending; }, kHungWaitMs));
    EXPECT_EQ(navigator->depth(), 1);

    // Ready starts playing.
    click(tile(screen, "Your first bill"));
    settle();
    // Until this signal the page has loaded the address but waits; after it both the player and
    // the page must report playing.
    emit backends.last->ready();
    EXPECT_TRUE(backends.last->playing);
    EXPECT_TRUE(qobject_cast<VideoPlayerScreen*>(navigator->top())->isPlaying());
}

TEST_F(VideosTest, TheRealPlayerReportsAFileItCannotPlay) {
    // The platform player on a local file that is no video: no network, no sound card.
    // (A file that plays would need an encoder this machine does not have; the fake
    // player above covers the playing path.)
    QTemporaryDir media;
    const QString path = media.filePath("broken.mp4");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Only the name says mp4: the content is 4,096 times the letter x. The file is closed before
    // the player opens it, so the bytes are on disk.
    f.write(QByteArray(4096, 'x'));
    f.close();
    auto* player = show(new VideoPlayerScreen(QUrl::fromLocalFile(path).toString(), "Broken", VideoBackends().make()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->hasFailed(); }, kHungWaitMs));
    EXPECT_FALSE(player->isPlaying());
}

// ---- About ----

TEST_F(HelpTest, AboutVersionLinksAndYear) {
    // An unfinished promise holds the version back, so the page can be seen with its dash before
    // the answer comes.
    QPromise<PackageInfo> info;
    info.start();
    container->overrideCompute<NoKey, PackageInfo>(packageInfoProvider,
                                                   [&](ProviderRef&, const NoKey&) { return info.future(); });
    container->setClock([] { return QDateTime(QDate(2031, 3, 1), QTime(10, 0)); });
    auto* screen = show(new AboutScreen(*container));
    EXPECT_EQ(screen->versionText(), "Version —");
    info.addResult(PackageInfo{"1.0.0", "37"});
    info.finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->versionText() != "Version —"; }, kHungWaitMs));
    EXPECT_EQ(screen->versionText(), "Version 1.0.0 · build 37");
    // Without a build number the "· build" part is left out altogether.
    EXPECT_EQ(AboutScreen::versionLine("1.4.2", ""), "Version 1.4.2");
    EXPECT_EQ(screen->copyrightText(), "© 2031 " + QString::fromUtf8(BuildInfo::makerName));

    click(screen->legalRow("Terms & conditions"));
    click(screen->legalRow("Privacy policy"));
    click(screen->makerCard());
    ASSERT_EQ(opener.opened.size(), 3);
    EXPECT_EQ(opener.opened[0].toString(), QString::fromUtf8(BuildInfo::siteUrl) + "/legal/terms");
    EXPECT_EQ(opener.opened[1].toString(), QString::fromUtf8(BuildInfo::siteUrl) + "/legal/privacy");
    EXPECT_EQ(opener.opened[2].scheme(), "https");

    screenshots(screen, "about");
}

}  // namespace

// Nothing on this computer opens the contact: the number or address is copied and the
// toast shows it, so the owner can reach support another way.
TEST_F(HelpTest, AContactNothingOpensIsCopiedAndShown) {
    container->read(settingsServiceProvider)
        .saveSupportContacts(Json{{"whatsapp", "919000011111"}, {"phone", "+91 484 400 1234"}, {"email", "help@zarvel.app"}});
    auto* screen = show(new HelpSupportScreen(*container));
    settle();
    struct Case {
        const char* row;
        bool throws;
        QString toast;
        QString copied;
    };
    // The WhatsApp number was saved without a plus and is shown and copied with one; the phone
    // number keeps its spaces as saved.
    const Case cases[] = {
        {"WhatsApp", false, "WhatsApp did not open. The number +919000011111 is copied.", "+919000011111"},
        {"Call us", true, "No app here makes calls. The number +91 484 400 1234 is copied.", "+91 484 400 1234"},
        {"Email", false, "No e-mail app opened. The address help@zarvel.app is copied.", "help@zarvel.app"},
    };
    opener.result = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // Opening can fail in two ways, by returning false or by throwing; the call row takes the
        // second, and both must end in a copy and a toast.
        opener.throws = c.throws;
        // Cleared each round, so a copy left by the case before cannot pass for this one.
        QGuiApplication::clipboard()->clear();
        click(screen->contactRow(QString::fromLatin1(c.row)));
        settle();
        EXPECT_EQ(toastText(), c.toast);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.copied);
    }
    // Opened: nothing is copied.
    opener.result = true;
    opener.throws = false;
    // The loop ended with this same e-mail address on the clipboard, so without clearing it the
    // check below would fail for the wrong reason.
    QGuiApplication::clipboard()->clear();
    click(screen->contactRow(QStringLiteral("Email")));
    settle();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
}
