/*
 * Tests the library pick screen, from typing a search to filling the product form, and then the
 * picture loading behind its thumbnails. Most searches run over a fake library that leaves each
 * one open as a promise, with a clock the test moves, so answers can arrive late, in the wrong
 * order or as failures. Steps go in through the search field or a promise, and the outcome is read
 * back from the screen's body, state title and cards. One test instead goes from the editor to the
 * screen and back by keyboard, waiting in real time. The thumbnail test replaces the library with
 * small loopback servers and reads the shared picture loader's counters.
 */
#include "platform/web_pictures.h"
#include "screens/app/app_screens.h"
#include "screens/common/screen_routes.h"
#include "screens/products/library_pick_screen.h"
#include "screens/products/product_fixture.h"
#include "support/await.h"
#include "support/manual_timers.h"
#include "ui/components/z_card.h"
#include "ui/components/z_state.h"
#include "widgets/library_thumb.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace {

// A library whose searches the test answers, in any order.
class ScriptedLibrary : public LibraryService {
public:
    using LibraryService::LibraryService;
    // The promise sits behind a shared pointer because QPromise can be moved but not copied, and
    // the list's entries have to be copyable.
    struct Call {
        QString text;
        std::shared_ptr<QPromise<QList<LibraryItem>>> promise;
    };
    // In the order the searches came in, and entries are not removed, so search 0 stays at index 0
    // for the whole life of the screen. Step::call is an index into this list.
    QList<Call> calls;

    // Records the text and hands back a future that stays open until a test settles the promise.
    // Equal texts are not merged: pressing "Try again" on "rava" gives a second entry with its own
    // promise.
    QFuture<QList<LibraryItem>> search(const QString& text) override {
        calls.append({text, startedPromise<QList<LibraryItem>>()});
        return calls.last().promise->future();
    }
};

// The id is the lower-cased name, so two items whose names differ only in case get the same id.
LibraryItem item(const QString& name, const QString& unit = QStringLiteral("pc")) {
    LibraryItem i;
    i.id = name.toLower();
    i.name = name;
    i.unit = unit;
    return i;
}

// One step of a case: type a text (the box's whole text), let time pass, answer or fail
// the n-th search, or press "Try again".
struct Step {
    // The kind decides which of the other members count: text is the typed text, the milliseconds
    // or the failure message; call is read for answer and fail; items is read for answer.
    enum Kind { type, wait, answer, fail, retry } kind;
    QString text;
    int call = 0;
    QList<LibraryItem> items;
};
Step typed(const QString& t) { return {Step::type, t, 0, {}}; }
// The time travels as text and is parsed again by the loop, so waited(349) holds "349" and moves
// the clock by 349 ms.
Step waited(int ms) { return {Step::wait, QString::number(ms), 0, {}}; }
// Searches are numbered from 0 over the whole case, including the one the opening text starts. In
// the "try again" case 0 is that first search and 1 the repeated one.
Step answered(int call, QList<LibraryItem> items) { return {Step::answer, {}, call, std::move(items)}; }
Step failed(int call, const QString& message) { return {Step::fail, message, call, {}}; }
Step retried() { return {Step::retry, {}, 0, {}}; }

// An empty stateTitle means the title is not checked. An empty results list is checked, and means
// that no names may be shown.
struct PickCase {
    const char* name;
    QString start;
    QList<Step> steps;
    QStringList searched;  // the texts searched, in order
    LibraryPickScreen::Body body;
    QString stateTitle;    // the empty or error state's title
    QStringList results;   // the names shown
};

class LibraryPickTest : public ProductScreenTest {
protected:
    void SetUp() override {
        ProductScreenTest::SetUp();
        // The route registry is read from the container, so the base SetUp has to run first.
        registerAppScreens(container->read(screenRoutesProvider));
    }
    void TearDown() override {
        // The order matters: screens on the navigator were given a reference to pickContainer, so
        // they go first. The base fixture comes last, because the scripted library was built from
        // the main container's storage and services.
        navigator.reset();
        pickContainer.reset();
        ProductScreenTest::TearDown();
    }
    // A pick screen over a scripted library and hand-moved time. The container shares both
    // with the test (a case may end before the screen reads either).
    LibraryPickScreen* openScripted(const QString& start) {
        auto ownTimers = std::make_shared<ManualTimers>();
        // Storage, device service and product images come from the main container; only search is
        // replaced.
        auto ownLibrary = std::make_shared<ScriptedLibrary>(
            container->storage(), container->read(deviceServiceProvider), container->read(productImagesProvider));
        timers = ownTimers.get();
        scripted = ownLibrary.get();
        // Gets its own folder below the main container's data folder, so the two containers are
        // not opened on the same path.
        pickContainer = std::make_unique<ProviderContainer>(container->dataDir() + QStringLiteral("/scripted"));
        // The lambda holds its own share of the timers, and each call hands out the same object,
        // so the clock the test moves is the one the screen reads.
        pickContainer->overrideProvider<AppTimers>(appTimersProvider, [ownTimers](ProviderContainer&) {
            return std::shared_ptr<AppTimers>(ownTimers);
        });
        pickContainer->overrideProvider<LibraryService>(libraryServiceProvider, [ownLibrary](ProviderContainer&) {
            return std::shared_ptr<LibraryService>(ownLibrary);
        });
        auto* screen = new LibraryPickScreen(*pickContainer, start);
        navigator->push(screen);
        // Runs the events queued by the opening before the caller starts to act on the screen.
        QCoreApplication::processEvents();
        return screen;
    }
    QString stateTitle(LibraryPickScreen* s) const {
        // The screen can hold several state widgets, so the first one not hidden within the screen
        // counts. With none showing, the title is empty.
        for (ZEmptyState* e : s->findChildren<ZEmptyState*>())
            if (e->isVisibleTo(s)) return e->title();
        return {};
    }
    // Follows the order of the cards; a card without a list row is left out rather than reported
    // as an empty name.
    QStringList shownNames(LibraryPickScreen* s) const {
        QStringList out;
        for (ZCard* c : s->cards())
            if (auto* row = c->findChild<ZListRow*>()) out << row->spec().title;
        return out;
    }

    // Borrowed pointers, both set by openScripted. The shares that keep the objects alive are held
    // by the overrides in pickContainer, so use them only until that container is reset.
    ManualTimers* timers = nullptr;
    ScriptedLibrary* scripted = nullptr;
    std::unique_ptr<ProviderContainer> pickContainer;
};

TEST_F(LibraryPickTest, SearchesFollowTheTypingAndOnlyTheLatestAnswerCounts) {
    // The pause restarts with each change: "sug", 200 ms, "suga", 349 ms is 549 ms after the first
    // text but still sends nothing, and one more millisecond sends "suga" alone. Dropping to one
    // letter brings back the prompt and makes the open search stale, so the answer for "ri" is
    // ignored. The loading body appears only when there are no earlier results to keep.
    const QList<PickCase> cases = {
        {"two letters search at once", "Su", {answered(0, {item("Sugar")})}, {"Su"}, LibraryPickScreen::Body::results, {}, {"Sugar"}},
        {"one letter does not", "S", {}, {}, LibraryPickScreen::Body::empty, "Search common products", {}},
        {"nothing does not", "", {}, {}, LibraryPickScreen::Body::empty, "Search common products", {}},
        {"typing within 350 ms sends one search", "",
         {typed("sug"), waited(200), typed("suga"), waited(349)}, {}, LibraryPickScreen::Body::empty,
         "Search common products", {}},
        {"... for the last text", "",
         {typed("sug"), waited(200), typed("suga"), waited(350), answered(0, {item("Sugar")})}, {"suga"},
         LibraryPickScreen::Body::results, {}, {"Sugar"}},
        {"a stale answer changes nothing", "",
         {typed("sugar"), waited(350), typed("jaggery"), waited(350), answered(0, {item("Sugar")})},
         {"sugar", "jaggery"}, LibraryPickScreen::Body::loading, {}, {}},
        {"the latest answer fills the list", "",
         {typed("sugar"), waited(350), typed("jaggery"), waited(350), answered(1, {item("Jaggery")}),
          answered(0, {item("Sugar")})},
         {"sugar", "jaggery"}, LibraryPickScreen::Body::results, {}, {"Jaggery"}},
        {"down to one letter while searching", "",
         {typed("ri"), waited(350), typed("r"), waited(350), answered(0, {item("Rice")})}, {"ri"},
         LibraryPickScreen::Body::empty, "Search common products", {}},
        {"an empty answer", "rava", {answered(0, {})}, {"rava"}, LibraryPickScreen::Body::empty, "Nothing found", {}},
        {"not reachable", "rava", {failed(0, LibraryService::noInternetMessage())}, {"rava"},
         LibraryPickScreen::Body::error, "Library not reachable", {}},
        {"a stale failure changes nothing", "",
         {typed("rava"), waited(350), typed("ravas"), waited(350), answered(1, {item("Rava")}),
          failed(0, LibraryService::noInternetMessage())},
         {"rava", "ravas"}, LibraryPickScreen::Body::results, {}, {"Rava"}},
        {"try again searches the box", "rava",
         {failed(0, LibraryService::noInternetMessage()), retried(), answered(1, {item("Rava")})}, {"rava", "rava"},
         LibraryPickScreen::Body::results, {}, {"Rava"}},
        {"a scanned code is searched like typing", "",
         {typed("8901725181109"), waited(350), answered(0, {item("Atta")})}, {"8901725181109"},
         LibraryPickScreen::Body::results, {}, {"Atta"}},
        {"old results stay while a search runs", "",
         {typed("dal"), waited(350), answered(0, {item("Toor dal")}), typed("dal 1"), waited(350)}, {"dal", "dal 1"},
         LibraryPickScreen::Body::results, {}, {"Toor dal"}},
    };
    show(new QWidget, 1000, 900);
    for (const PickCase& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryPickScreen* s = openScripted(c.start);
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Step::type:
                s->searchField()->setText(step.text);
                // The whole text arrives as one change, with the signal emitted by hand, so
                // "sugar" does not pass through "s" and "su" on the way.
                emit s->searchField()->changed(step.text);
                break;
            case Step::wait: timers->advance(std::chrono::milliseconds(step.text.toInt())); break;
            case Step::answer:
                // Stops the test when the expected search was never made, instead of indexing past
                // the end of the list.
                ASSERT_LT(step.call, scripted->calls.size());
                settle(scripted->calls[step.call].promise, [&] { return step.items; });
                break;
            case Step::fail:
                ASSERT_LT(step.call, scripted->calls.size());
                // The return type has to be written out: a lambda that only throws would otherwise
                // be taken to return void, not a list.
                settle(scripted->calls[step.call].promise,
                       [&]() -> QList<LibraryItem> { throw LibraryException(step.text); });
                break;
            case Step::retry: {
                // Found by object name, because other state widgets on the screen have the same
                // type.
                auto* error = s->findChild<ZEmptyState*>(QStringLiteral("libraryError"));
                ASSERT_NE(error, nullptr);
                QTest::mouseClick(error->actionButton(), Qt::LeftButton);
                break;
            }
            }
            // Lets the effects of one step reach the screen before the next step or the final
            // checks.
            QCoreApplication::processEvents();
        }
        QStringList searched;
        for (const auto& call : scripted->calls) searched << call.text;
        // The full list is compared, so a search too many fails the case just as a missing one
        // does.
        EXPECT_EQ(searched, c.searched);
        EXPECT_EQ(s->body(), c.body);
        if (!c.stateTitle.isEmpty()) {
            EXPECT_EQ(stateTitle(s), c.stateTitle);
        }
        EXPECT_EQ(shownNames(s), c.results);
        if (c.body == LibraryPickScreen::Body::error) {
            EXPECT_TRUE(shownTexts(s).contains(LibraryService::noInternetMessage()));
        }
        navigator->pop();
        QCoreApplication::processEvents();
        // Settles the searches the case left open once the screen has been popped. This has to
        // come before the container is reset, while the scripted pointer can still be used.
        for (auto& call : scripted->calls) settle(call.promise, [] { return QList<LibraryItem>(); });
        pickContainer.reset();
    }
}

TEST_F(LibraryPickTest, ACardShowsOnlyTheDetailsTheItemHas) {
    LibraryItem plain = item(QStringLiteral("Onion"), QStringLiteral("kg"));
    // Details that are not set leave no gap or separator behind. With everything set the order is
    // local name, brand, unit, barcode, joined by " · ".
    EXPECT_EQ(LibraryPickScreen::caption(plain), QStringLiteral("per kg"));
    LibraryItem full = plain;
    full.nameMl = QStringLiteral("ഉള്ളി");
    full.brand = QStringLiteral("Farm");
    full.barcode = QStringLiteral("123");
    EXPECT_EQ(LibraryPickScreen::caption(full), QStringLiteral("ഉള്ളി · Farm · per kg · 123"));
}

// The editor's "Pick from … library" opens the screen over its sheet; the keys find and
// pick an item, which fills the form (never its price); Esc comes back with nothing.
TEST_F(LibraryPickTest, TheEditorPicksFromTheLibraryByKeys) {
    // No scripted clock or library here, so each change is awaited by polling, with kHungWaitMs as
    // the upper limit.
    ProductEditor* e = openEditor();
    ASSERT_NE(e, nullptr);
    type(e->field(QStringLiteral("name")), QStringLiteral("Coco"));
    click(e->libraryButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<LibraryPickScreen*>(top()) != nullptr; }, kHungWaitMs));
    auto* pick = qobject_cast<LibraryPickScreen*>(top());
    EXPECT_EQ(topTitle(), QStringLiteral("zarvel product library"));
    // Above the sheet: the sheet is put aside and the search has the keys.
    EXPECT_EQ(overlay(), nullptr);
    EXPECT_FALSE(e->isVisibleTo(navigator.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == pick->searchField()->lineEdit(); }, kHungWaitMs));
    EXPECT_EQ(pick->searchField()->text(), QStringLiteral("Coco"));  // searched at once
    ASSERT_TRUE(QTest::qWaitFor([&] { return pick->body() == LibraryPickScreen::Body::results; }, kHungWaitMs));
    // Typing another word: the answer comes after the pause.
    QLineEdit* box = pick->searchField()->lineEdit();
    // Selecting everything first makes the typed keys replace "Coco" instead of adding to it.
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("atta"));
    // Old results stay on screen while a search runs, so the count alone could match too early.
    // The name and the finished loading together show that the answer for "atta" is in.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return pick->results().size() == 1 && pick->results()[0].name == QStringLiteral("Aashirvaad Atta 5kg") && !pick->isLoading();
    }, kHungWaitMs));
    QTest::keyClick(box, Qt::Key_Down);
    // value(0) gives a null pointer for an empty list, so a missing card fails the comparison
    // rather than reading out of range.
    EXPECT_EQ(QApplication::focusWidget(), pick->cards().value(0));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Leaving the screen and filling the form are awaited separately, as the first does not prove
    // that the second has happened.
    ASSERT_TRUE(QTest::qWaitFor([&] { return top() != pick; }, kHungWaitMs));
    // Back on the sheet, filled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return e->field(QStringLiteral("name"))->text() != QStringLiteral("Coco"); }, kHungWaitMs));
    ASSERT_NE(overlay(), nullptr);
    EXPECT_TRUE(e->isVisibleTo(navigator.get()));
    EXPECT_EQ(e->field(QStringLiteral("name"))->text(), QStringLiteral("Aashirvaad Atta 5kg"));
    EXPECT_EQ(e->unitBox()->current().toString(), QStringLiteral("kg"));
    EXPECT_TRUE(e->field(QStringLiteral("price"))->text().isEmpty());
    EXPECT_TRUE(overlay()->isAncestorOf(QApplication::focusWidget()));

    // Again, and Esc: nothing changes.
    click(e->libraryButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<LibraryPickScreen*>(top()) != nullptr; }, kHungWaitMs));
    pick = qobject_cast<LibraryPickScreen*>(top());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == pick->searchField()->lineEdit(); }, kHungWaitMs));
    // Sent to whichever widget has the focus, which the wait above has made sure is the search
    // box.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return top() != pick; }, kHungWaitMs));
    ASSERT_NE(overlay(), nullptr);
    EXPECT_EQ(e->field(QStringLiteral("name"))->text(), QStringLiteral("Aashirvaad Atta 5kg"));
}

TEST_F(LibraryPickTest, Screenshots) {
    show(new QWidget, 1000, 900);
    LibraryPickScreen* s = openScripted(QStringLiteral("oil"));
    LibraryItem oil = item(QStringLiteral("Coconut Oil 1 litre"), QStringLiteral("litre"));
    oil.nameMl = QStringLiteral("വെളിച്ചെണ്ണ");
    oil.brand = QStringLiteral("KLF");
    oil.barcode = QStringLiteral("8906001111111");
    LibraryItem atta = item(QStringLiteral("Aashirvaad Atta 5kg"), QStringLiteral("kg"));
    atta.imageUrl = pictureUrl(QStringLiteral("atta.png"));
    // "oil" is long enough to be searched on opening, so search 0 already exists without any
    // typing or waiting.
    settle(scripted->calls[0].promise, [&] { return QList<LibraryItem>{oil, atta, item(QStringLiteral("Palm oil"))}; });
    QCoreApplication::processEvents();
    ASSERT_EQ(s->cards().size(), 3);
    auto* thumb = s->cards()[1]->findChild<LibraryThumb*>();
    ASSERT_NE(thumb, nullptr);
    // Repaints on each poll and waits for the real picture, so the screenshot does not catch the
    // card while it is still loading.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        thumb->repaint();
        return thumb->shown() == LibraryThumb::Shown::picture;
    }, kHungWaitMs));
    shots(QStringLiteral("library_pick_results"));
    s->searchField()->setText(QStringLiteral("zzz"));
    emit s->searchField()->changed(QStringLiteral("zzz"));
    // Exactly the typing pause, after which "zzz" has been sent as search 1.
    timers->advance(std::chrono::milliseconds(350));
    settle(scripted->calls[1].promise, [] { return QList<LibraryItem>(); });
    QCoreApplication::processEvents();
    EXPECT_EQ(stateTitle(s), QStringLiteral("Nothing found"));
    shots(QStringLiteral("library_pick_empty"));
    // Searches the text still in the box, "zzz", once more; this is search 2, which then fails to
    // give the error picture.
    s->retry();
    settle(scripted->calls[2].promise, [&]() -> QList<LibraryItem> { throw LibraryException(LibraryService::noInternetMessage()); });
    QCoreApplication::processEvents();
    EXPECT_EQ(stateTitle(s), QStringLiteral("Library not reachable"));
    shots(QStringLiteral("library_pick_error"));
}

// ---- thumbnails ----

// A server on loopback that answers every request with `body`.
class OneReplyServer : public QTcpServer {
public:
    // The reply states no length, so the client cannot tell the size in advance and has to count
    // while reading. The content is a run of 'x' bytes, which is no picture whatever the content
    // type says.
    explicit OneReplyServer(QByteArray contentType, qint64 size) : m_type(std::move(contentType)), m_size(size) {
        // No port is given, so the system picks a free one and url() asks for it afterwards.
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    s->readAll();
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: " + m_type + "\r\nConnection: close\r\n\r\n");
                    pump(s);
                });
                // Each time the socket has passed on some bytes, pump tops it up again; this keeps
                // a long body going without a loop that blocks.
                connect(s, &QTcpSocket::bytesWritten, s, [this, s] { pump(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/p.png").arg(serverPort()); }
    // Bytes handed to sockets, added up over all connections of this server.
    qint64 sent = 0;

private:
    void pump(QTcpSocket* s) {
        // Stops feeding while more than 256 KiB is queued. This ties the count in sent to what the
        // client really takes: when a client gives up, the count stays near that point instead of
        // running on to the full size.
        if (s->bytesToWrite() > 256 * 1024) return;
        if (sent >= m_size) {
            // Closing the connection marks the end of the body, so it waits until nothing is
            // queued.
            if (s->bytesToWrite() == 0) s->disconnectFromHost();
            return;
        }
        // Writes at most 64 KiB at a time, and the last piece is cut to what is left: a size of
        // 2000 goes out in one write of 2000 bytes.
        const qint64 n = std::min<qint64>(64 * 1024, m_size - sent);
        s->write(QByteArray(int(n), 'x'));
        sent += n;
    }
    QByteArray m_type;
    qint64 m_size;
};

TEST_F(LibraryPickTest, ThumbnailsThatCannotBeHadShowTheBoxAndKeepNothing) {
    WebPictures* pictures = WebPictures::instance();
    // The loader is one shared instance, so its cache is emptied here and again at the end;
    // otherwise the counts below would depend on what ran before.
    pictures->clear();
    OneReplyServer huge("image/png", 40LL * 1024 * 1024);
    OneReplyServer text("text/html", 2000);
    const struct {
        const char* name;
        QString address;
    } cases[] = {
        {"another scheme", QStringLiteral("httpx://127.0.0.1/p.png")},
        {"plain http elsewhere", QStringLiteral("http://example.com/p.png")},
        {"past 3 MiB", huge.url()},
        {"not a picture", text.url()},
        {"nothing there", pictureUrl(QStringLiteral("missing.png"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter keeps growing from case to case, so only the difference belongs to this one.
        const qint64 before = pictures->bytesReceived();
        const QImage image = awaitFuture(pictures->load(c.address, 44));
        EXPECT_TRUE(image.isNull());
        EXPECT_EQ(pictures->cachedCount(), 0);
        // The extra 1 MiB leaves room for data already under way when the loader stops at its
        // limit.
        EXPECT_LE(pictures->bytesReceived() - before, WebPictures::maxBytes + 1024 * 1024);  // stopped early
        LibraryThumb thumb(c.address, 44);
        thumb.repaint();
        EXPECT_EQ(thumb.shown(), LibraryThumb::Shown::fallback);
    }
    // The same early stop seen from the server: it never got to hand out its whole 40 MiB.
    EXPECT_LT(huge.sent, 40LL * 1024 * 1024);
    // A picture loads once and is kept.
    const QImage atta = awaitFuture(pictures->load(pictureUrl(QStringLiteral("atta.png")), 44));
    // Asked for at 44, the picture still comes back as 40 by 40, so a loaded image need not have
    // the size requested.
    EXPECT_EQ(atta.size(), QSize(40, 40));
    EXPECT_EQ(pictures->cachedCount(), 1);
    pictures->clear();
}

}  // namespace
