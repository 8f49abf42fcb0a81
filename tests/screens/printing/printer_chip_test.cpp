/*
 * Tests the printer status chip and the sheet it opens, from the app's status controller down to
 * the text, colour and buttons on screen. A hand-driven print service and manual timers are put
 * into the provider container, so a test decides when a reachability request is answered and when
 * a print job starts or ends. Those events move the status controller, and the tests then read the
 * chip and the top overlay. State carries over within a test: answers need a request already
 * waiting, and later steps often build on the state an earlier one left.
 */
#include "printing_fixture.h"

#include "output/printer_status.h"
#include "platform/app_timers.h"
#include "platform/system_appearance.h"
#include "providers/shell_providers.h"
#include "screens/common/printer_chip.h"
#include "screens/printer_settings/printer_settings_screen.h"
#include "screens/shell/main_screen.h"
#include "support/await.h"
#include "support/manual_timers.h"
#include "theme/z_theme.h"
#include "ui/components/z_nav.h"
#include "utils/futures.h"
#include "utils/z_format.h"
#include "widgets/printer_status_chip.h"

#include <QApplication>
#include <QPromise>
#include <QVBoxLayout>
#include <deque>

using namespace std::chrono_literals;

namespace {

// A print service whose reachability and test prints the test answers by hand.
class HandPrint : public PrintService {
public:
    HandPrint() : PrintService(nullptr) {}
    int reachAsked = 0;
    int testsAsked = 0;

    // Only reachability is held back here; real test prints still run through the base class.
    // System printers go to the base as well and are not counted in reachAsked, so that counter
    // covers just the requests a test has to answer.
    QFuture<bool> isReachable(const PrinterSettings& settings) override {
        if (settings.link == PrinterLink::system) return PrintService::isReachable(settings);
        ++reachAsked;
        auto p = startedPromise<bool>();
        m_reach.push_back(p);
        return p->future();
    }
    // Answers the oldest waiting request, so with two pending the first call settles the first one
    // asked. A request must be waiting: on an empty queue the ASSERT fails the test but returns
    // only from this method, and the caller goes on.
    void answer(bool found) {
        ASSERT_FALSE(m_reach.empty());
        auto p = m_reach.front();
        m_reach.pop_front();
        p->addResult(found);
        p->finish();
        // Lets the work hanging on the future run, so the caller can check the new status straight
        // after answer().
        ManualTimers::settle();
    }
    // Publishes a print event directly, with no bytes sent, so a test can put the status into
    // printing, succeeded or failed at will.
    void job(PrintActivity kind, const std::optional<QString>& message = std::nullopt) {
        publish(kind, message);
        ManualTimers::settle();
    }

private:
    // Unanswered requests in the order they were asked. QPromise cannot be copied, so the queue
    // holds shared pointers.
    std::deque<std::shared_ptr<QPromise<bool>>> m_reach;
};

class PrinterChipTest : public PrintingScreensTest {
protected:
    void SetUp() override {
        PrintingScreensTest::SetUp();
        // The overrides go in before the status is first read below, so the controller is built on
        // the manual timers and the hand-driven service. The lambdas hold the same objects as the
        // fixture's members, which is how a test can steer them.
        container->overrideProvider<AppTimers>(appTimersProvider, [t = timers](ProviderContainer&) { return t; });
        container->overrideProvider<PrintService>(printServiceProvider, [p = print](ProviderContainer&) { return p; });
        status();  // the app keeps the status from the main screen's start
    }
    PrinterStatusController& status() { return container->read(printerStatusProvider); }
    void choose(PrinterLink link, const QString& name = QStringLiteral("Counter printer")) {
        // A system printer gets an empty address, the other links a fixed one. An empty name is
        // stored as no name at all, not as an empty string.
        setPrinter([&](PrinterSettings& s) {
            s.link = link;
            s.printerAddress = link == PrinterLink::system ? QString() : QStringLiteral("192.168.1.50");
            s.printerName = name.isEmpty() ? std::optional<QString>() : std::optional<QString>(name);
        });
        ManualTimers::settle();
    }
    // A page holding a labelled chip.
    PrinterStatusChip* chipPage(bool compact = false) {
        auto* host = new QWidget;
        auto* l = new QVBoxLayout(host);
        // The host's layout takes the chip in, so the member is a plain pointer that lives as long
        // as the page. A second call points it at the new page's chip.
        chip = printerChip(*container, compact);
        l->addWidget(chip, 0, Qt::AlignLeft);
        l->addStretch(1);
        show(host, 420, 700);
        return chip;
    }
    // Gives an empty string both for a missing text and for a hidden one, so comparing with a
    // non-empty text also proves that it is visible.
    QString sheetText(const char* name) {
        auto* t = find<ZText>(QString::fromLatin1(name));
        return t && t->isVisible() ? t->text() : QString();
    }
    ZButton* sheetButton(const QString& label) {
        // Searches the top overlay only, so a button with the same label on the page beneath is
        // not picked up. The result is null when no overlay is open or the button is hidden.
        QWidget* top = ZFeedback::topOverlay(navigator.get());
        ZButton* b = top ? buttonLabelled(top, label) : nullptr;
        return b && b->isVisible() ? b : nullptr;
    }

    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
    std::shared_ptr<HandPrint> print = std::make_shared<HandPrint>();
    PrinterStatusChip* chip = nullptr;
};

}  // namespace

TEST_F(PrinterChipTest, EveryStateHasItsLabelToneIconAndSheet) {
    struct Case {
        const char* what;
        std::function<void()> reach;  // brings the status to its state
        PrinterState state;
        const char* label;
        ZTone tone;
        const char* icon;
        const char* title;
        const char* text;
        QStringList buttons;
    };
    const QStringList everyday{"Check again", "Test print", "Printer settings"};
    // The order matters, as the cases run on one container. "ready" asks for nothing itself: it
    // answers the request still pending from "checking". "printing" and "failed" then need the
    // network printer chosen there.
    const Case cases[] = {
        {"not set up", [&] { setPrinter([](PrinterSettings& s) { s = PrinterSettings(); }); }, PrinterState::notSetUp,
         "Add printer", ZTone::neutral, "print", "No printer set up",
         "Choose your printer once and every bill can print from here.", {"Set up printer"}},
        {"bluetooth", [&] { choose(PrinterLink::ble); }, PrinterState::unsupported, "Printer", ZTone::neutral, "print",
         "Printer status not available", "Open printer settings to test your printer.", everyday},
        {"checking", [&] { choose(PrinterLink::network); }, PrinterState::checking, "Checking…", ZTone::brand, "print",
         "Looking for Counter printer…", "This takes a few seconds.", everyday},
        {"ready", [&] { print->answer(true); }, PrinterState::ready, "Printer ready", ZTone::success, "print",
         "Ready to print", "Counter printer is on and nearby · checked just now", everyday},
        {"printing", [&] { print->job(PrintActivity::started); }, PrinterState::printing, "Printing…", ZTone::brand,
         "print", "Printing…", "Sending the bill to Counter printer.", everyday},
        {"failed", [&] { print->job(PrintActivity::failed, QStringLiteral("Paper is out.")); }, PrinterState::failed,
         "Print failed", ZTone::danger, "print_disabled", "Could not print", "Paper is out.", everyday},
        {"not found", [&] {
             timers->advance(21s);
             // The forced check has to be queued and settled first, because answer() needs a
             // waiting request to turn down.
             status().check(true);
             ManualTimers::settle();
             print->answer(false);
         }, PrinterState::notFound, "Printer off", ZTone::danger, "print_disabled", "Printer not found",
         "Switch Counter printer on and check its cable or network. If another device is printing on it right now, try "
         "again in a moment.", everyday},
    };
    chipPage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.reach();
        settle();
        // An ASSERT rather than an EXPECT, since the later cases start from this state and would
        // fail for the wrong reason.
        ASSERT_EQ(status().state().state, c.state);
        const PrinterStatusLook look = chip->look();
        // The labels contain "…", which takes several bytes in the source, so they are decoded as
        // UTF-8.
        EXPECT_EQ(look.label, QString::fromUtf8(c.label));
        EXPECT_EQ(look.tone, c.tone);
        EXPECT_EQ(look.icon.name(), QString::fromLatin1(c.icon));
        EXPECT_EQ(chip->toolTip(), QString::fromUtf8(c.label));
        // The sheet shows the live status.
        const int asked = print->reachAsked;
        showPrinterStatusSheet(chip, *container, printerSettingsOpener(*container));
        settle(30);
        if (c.state == PrinterState::printing || c.state == PrinterState::notSetUp ||
            c.state == PrinterState::unsupported) {
            EXPECT_EQ(print->reachAsked, asked);  // nothing to check, or a bill holds the printer
        }
        if (print->reachAsked > asked) {
            // The sheet's forced check: answered so that the case's state comes back.
            print->answer(c.state != PrinterState::notFound);
            // The check's positive answer would leave the status at ready, so the failure is
            // published again before the sheet is read.
            if (c.state == PrinterState::failed) print->job(PrintActivity::failed, QStringLiteral("Paper is out."));
            settle();
        }
        ASSERT_EQ(status().state().state, c.state);
        {
            EXPECT_EQ(sheetText("printerStatusTitle"), QString::fromUtf8(c.title));
            EXPECT_EQ(sheetText("printerStatusText"), QString::fromUtf8(c.text));
            for (const QString& b : c.buttons) EXPECT_TRUE(sheetButton(b)) << b.toStdString();
            // Checks both ways: the set-up button is there without a printer and absent in the
            // other states.
            EXPECT_EQ(sheetButton(QStringLiteral("Set up printer")) != nullptr, c.state == PrinterState::notSetUp);
        }
        // Escape goes to the focused widget, or to the navigator if nothing has focus. The sheet
        // must be gone before the next case, because the helpers read whichever overlay is on top.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : navigator.get(), Qt::Key_Escape);
        settle(30);
        ASSERT_EQ(ZFeedback::topOverlay(navigator.get()), nullptr);
    }
}

TEST_F(PrinterChipTest, ANewStatesColoursFadeInOverTheLastOnes) {
    choose(PrinterLink::network);
    chipPage();
    settle();
    ASSERT_EQ(status().state().state, PrinterState::checking);
    const auto pill = [&] {  // the pill's fill right of the label
        // Samples four pixels in from the right edge at mid-height. Widget coordinates are used as
        // image pixels, which match at a device pixel ratio of 1.
        return chip->grab().toImage().pixelColor(chip->width() - 4, chip->height() / 2);
    };
    const QColor checking = ZToneColors::resolve(ZTone::brand, ZTheme::colors()).background;
    const QColor ready = ZToneColors::resolve(ZTone::success, ZTheme::colors()).background;
    // If the two tones shared a background, the fade checks below would pass without proving a
    // thing.
    ASSERT_NE(checking, ready);
    EXPECT_EQ(pill(), checking);

    SystemAppearance::setAnimationsOffOverride(false);
    print->answer(true);
    ASSERT_EQ(status().state().state, PrinterState::ready);
    EXPECT_EQ(pill(), checking);  // the fade starts from the last state's colours
    // Waits in real time with the event loop running; the manual timers are not advanced here.
    EXPECT_TRUE(QTest::qWaitFor([&] { return pill() == ready; }, kHungWaitMs));

    // With animations off the new colours show at once.
    SystemAppearance::setAnimationsOffOverride(true);
    print->job(PrintActivity::failed, QStringLiteral("Paper is out."));
    // Grabbed with no wait after the job, so a fade still under way would show up as a blended
    // colour.
    EXPECT_EQ(pill(), ZToneColors::resolve(ZTone::danger, ZTheme::colors()).background);
}

TEST_F(PrinterChipTest, ATapWhilePrintingStartsNoCheckAndDisablesTheButtons) {
    choose(PrinterLink::network);
    // Settles the first check, so the count taken below changes only if the tap itself asks for
    // another.
    print->answer(true);
    chipPage();
    print->job(PrintActivity::started);
    const int asked = print->reachAsked;
    ASSERT_TRUE(click(chip));
    settle(30);
    EXPECT_EQ(print->reachAsked, asked);
    // Stops here if the button is missing, as the next line dereferences the result.
    ASSERT_TRUE(sheetButton(QStringLiteral("Check again")));
    EXPECT_FALSE(sheetButton(QStringLiteral("Check again"))->isEnabled());
    EXPECT_FALSE(sheetButton(QStringLiteral("Test print"))->isEnabled());
    // The job ends: the sheet turns at once, with the last print's time.
    print->job(PrintActivity::succeeded);
    settle();
    EXPECT_EQ(sheetText("printerStatusTitle"), "Ready to print");
    EXPECT_EQ(sheetText("printerStatusLastPrint"), "Last bill printed just now");
    EXPECT_TRUE(sheetButton(QStringLiteral("Check again"))->isEnabled());

    // "Check again" forces a check; the card goes through "Looking for …".
    ASSERT_TRUE(click(sheetButton(QStringLiteral("Check again"))));
    EXPECT_EQ(print->reachAsked, asked + 1);
    EXPECT_EQ(sheetText("printerStatusTitle"), "Looking for Counter printer…");
    print->answer(true);
}

TEST_F(PrinterChipTest, TestPrintIsDisabledWhileOneRuns) {
    // A live network printer so the test page really goes out.
    setPrinter([&](PrinterSettings& s) {
        s.link = PrinterLink::network;
        // The loopback address lets the base class deliver the test page, while reachability is
        // still answered by hand. With the name cleared, the sheet has to fall back to "Your
        // printer".
        s.printerAddress = loopback.address();
        s.printerName.reset();
    });
    ManualTimers::settle();
    print->answer(true);
    chipPage();
    ASSERT_TRUE(click(chip));
    settle();
    print->answer(true);  // the sheet's forced check
    settle();
    EXPECT_EQ(sheetText("printerStatusText"), "Your printer is on and nearby · checked just now");
    ZButton* test = sheetButton(QStringLiteral("Test print"));
    ASSERT_TRUE(test);
    QTest::mouseClick(test, Qt::LeftButton);
    // A single round of events instead of a full settle, so the button is seen while the print is
    // still running.
    QCoreApplication::processEvents();
    EXPECT_FALSE(test->isEnabled());
    // The status's own checks connect and send nothing; the test page is the one job with bytes.
    auto pages = [&] {
        return std::count_if(loopback.jobs().begin(), loopback.jobs().end(), [](const QByteArray& j) { return !j.isEmpty(); });
    };
    ASSERT_TRUE(waitFor([&] { return pages() == 1; }));
    ASSERT_TRUE(waitFor([&] { return toastText() == QStringLiteral("Test print sent"); }));
    EXPECT_TRUE(waitFor([&] { return test->isEnabled(); }));
    // Counted again once the button is back, to show that one click sent one page and nothing
    // followed it.
    EXPECT_EQ(pages(), 1);
}

TEST_F(PrinterChipTest, AgoTexts) {
    // A fixed "now" keeps the results independent of the clock. Whole minutes are rounded down: 5
    // * 60 + 59 = 359 seconds is still "5 min ago", and exactly 60 seconds is already "1 min ago".
    // Two hours back gives the time of day instead, and a missing time gives an empty text.
    const QDateTime now(QDate(2025, 1, 15), QTime(14, 0));
    EXPECT_EQ(printerAgo(std::nullopt, now), "");
    EXPECT_EQ(printerAgo(now.addSecs(-30), now), "just now");
    EXPECT_EQ(printerAgo(now.addSecs(-60), now), "1 min ago");
    EXPECT_EQ(printerAgo(now.addSecs(-5 * 60 - 59), now), "5 min ago");
    EXPECT_EQ(printerAgo(now.addSecs(-2 * 3600), now), ZFormat::time(now.addSecs(-2 * 3600)));
}

TEST_F(PrinterChipTest, TheSideNavigationChipLeadsToPrinterSettings) {
    // One width on each side of the 1200 limit: 1000 gives the compact chip, 1400 the labelled
    // one. No printer is chosen in this test, which is why the sheet offers "Set up printer".
    for (const int width : {1000, 1400}) {
        SCOPED_TRACE(width);
        auto* screen = show(new MainScreen(*container, 0), width, 800);
        settle(30);
        ASSERT_TRUE(screen->sideNav());
        auto* side = screen->sideNav()->findChild<PrinterStatusChip*>();
        ASSERT_TRUE(side);
        EXPECT_EQ(side->isCompact(), width < 1200);  // compact on the rail, labelled on the menu
        ASSERT_TRUE(click(side));
        settle(30);
        ASSERT_TRUE(sheetButton(QStringLiteral("Set up printer")));
        ASSERT_TRUE(click(sheetButton(QStringLiteral("Set up printer"))));
        settle(50);
        EXPECT_TRUE(qobject_cast<PrinterSettingsScreen*>(navigator->top()));
        // Drops this round's screens, so the next width starts afresh; screen and side must not be
        // used after this.
        navigator.reset();
    }
}

TEST_F(PrinterChipTest, SheetScreenshots) {
    chipPage();
    struct Shot {
        const char* name;
        std::function<void()> reach;
    };
    // Taken in order: the first shot needs the untouched settings, and "failed" reuses the printer
    // that "ready" chose. With two themes and two widths this makes 3 * 2 * 2 = 12 pictures, such
    // as printer_sheet_ready_420_dark.png.
    const Shot shots[] = {
        {"notsetup", [] {}},
        {"ready", [&] { choose(PrinterLink::network); print->answer(true); }},
        {"failed", [&] { print->job(PrintActivity::failed, QStringLiteral("Nothing answered at 192.168.1.50.")); }},
    };
    for (const Shot& s : shots) {
        s.reach();
        for (const bool isDark : {false, true}) {
            dark(isDark);
            for (const int width : {420, 1400}) {
                navigator->resize(width, 800);
                settle();
                showPrinterStatusSheet(chip, *container, printerSettingsOpener(*container));
                settle(40);
                // Opening the sheet can start a check. It is answered only while the status is
                // checking, since answer() fails with nothing waiting.
                if (print->reachAsked > 0 && status().state().state == PrinterState::checking) print->answer(true);
                // The answer above turns the status to ready, so the failure is published again
                // for each picture.
                if (QString::fromLatin1(s.name) == QLatin1String("failed"))
                    print->job(PrintActivity::failed, QStringLiteral("Nothing answered at 192.168.1.50."));
                settle(40);
                // The sheet's presence is what the test checks; the pictures are saved for viewing
                // and not compared.
                EXPECT_TRUE(find<QWidget>(QStringLiteral("printerStatusSheet")));
                navigator->grab().save(screenshotPath(QStringLiteral("printer_sheet_%1_%2_%3.png")
                                                          .arg(QString::fromLatin1(s.name))
                                                          .arg(width)
                                                          .arg(isDark ? "dark" : "light")));
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : navigator.get(),
                                Qt::Key_Escape);
                settle(40);
            }
        }
        // Back to the light theme before the next shot's steps run.
        dark(false);
    }
}
