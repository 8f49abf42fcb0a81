/*
 * Drives the printer status through the shop's container, with time that moves only when told to
 * and a print service whose answers are given by hand. Watched puts both doubles in place, stores
 * the settings and only then reads the status, whose states it records from there on. A test then
 * changes settings, moves time, publishes jobs or asks for checks, and reads the state. A
 * reachability question stays open until answer() or fail() takes it from the queue, so the state
 * can be read in the middle of a check.
 */
#include "output/printer_status.h"

#include "data/models/printer_settings.h"
#include "output/print_service.h"
#include "providers/core_providers.h"
#include "providers/settings_providers.h"
#include "providers/shell_providers.h"
#include "settings/settings_controller.h"
#include "support/manual_timers.h"
#include "support/temp_shop.h"
#include "utils/futures.h"
#include "utils/user_error.h"

#include <QPromise>
#include <deque>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A print service whose reachability the test answers by hand; the print-dialog link
// answers as the real one does.
class ScriptedReach : public PrintService {
public:
    ScriptedReach() : PrintService(nullptr) {}
    int asked = 0;

    // Returns a future that stays unfinished until answer() or fail(), which keeps the caller's
    // check running. The queue shares ownership of the promise, because a QPromise destroyed
    // before it finishes cancels its future.
    QFuture<bool> isReachable(const PrinterSettings& settings) override {
        if (settings.link == PrinterLink::system) return PrintService::isReachable(settings);
        ++asked;
        auto p = startedPromise<bool>();
        m_pending.push_back(p);
        return p->future();
    }
    // Settles the oldest open question, so overlapping checks are answered in the order they were
    // asked. Calling it with none open is a test failure, not a crash.
    void answer(bool found) {
        ASSERT_FALSE(m_pending.empty());
        auto p = m_pending.front();
        m_pending.pop_front();
        p->addResult(found);
        p->finish();
        ManualTimers::settle();
    }
    void fail(const QString& text) {
        ASSERT_FALSE(m_pending.empty());
        auto p = m_pending.front();
        m_pending.pop_front();
        p->setException(std::make_exception_ptr(UserError(text)));
        p->finish();
        ManualTimers::settle();
    }
    void job(PrintActivity kind, const std::optional<QString>& message = std::nullopt) {
        publish(kind, message);
        ManualTimers::settle();
    }

private:
    std::deque<std::shared_ptr<QPromise<bool>>> m_pending;
};

// The defaults describe a network printer that is set up. An empty address turns the same link
// into no printer at all, which the tests use to remove one.
PrinterSettings printer(PrinterLink link, const QString& address = QStringLiteral("192.168.1.50:9100"),
                        const QString& name = QStringLiteral("Counter printer")) {
    PrinterSettings s;
    s.link = link;
    s.printerAddress = address;
    s.printerName = name;
    return s;
}

// A shop whose printer status runs on moved time and the scripted print service.
struct Watched {
    TempShop shop;
    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
    std::shared_ptr<ScriptedReach> print = std::make_shared<ScriptedReach>();
    QList<PrinterState> seen;  // every state the status passed through

    // The overrides must be there before the status is first read, or it would be built on the
    // real timers and service. The settings go in before that read too, so the opening check
    // already concerns the given printer.
    explicit Watched(const PrinterSettings& settings) {
        ProviderContainer& c = shop.container();
        c.overrideProvider<AppTimers>(appTimersProvider, [t = timers](ProviderContainer&) { return t; });
        c.overrideProvider<PrintService>(printServiceProvider, [p = print](ProviderContainer&) { return p; });
        choose(settings);
        QObject::connect(&status(), &PrinterStatusController::changed, [this] { seen.append(state().state); });
        ManualTimers::settle();
    }
    PrinterStatusController& status() { return shop.container().read(printerStatusProvider); }
    const PrinterStatus& state() { return status().state(); }
    void choose(const PrinterSettings& s) {
        shop.container().read(printerSettingsProvider).update([&](const PrinterSettings&) { return s; });
        ManualTimers::settle();
    }
    void check(bool force = false) {
        status().check(force);
        ManualTimers::settle();
    }
};

}  // namespace

TEST(PrinterStatus, WhatEachKindOfPrinterShowsAfterItsFirstCheck) {
    const struct {
        const char* name;
        PrinterSettings settings;
        PrinterState state;
        int asked;
        // Running 120 s timers: 1 for a printer that can be checked again, 0 for one that cannot.
        int timers;
    } cases[] = {
        {"no printer", printer(PrinterLink::network, ""), PrinterState::notSetUp, 0, 0},
        {"Bluetooth LE", printer(PrinterLink::ble, "AA:BB"), PrinterState::unsupported, 0, 0},
        {"classic Bluetooth", printer(PrinterLink::classic, "AA:BB"), PrinterState::unsupported, 0, 0},
        {"print dialog", printer(PrinterLink::system, ""), PrinterState::ready, 0, 1},
        {"network, found", printer(PrinterLink::network), PrinterState::ready, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Watched w(c.settings);
        if (w.print->asked) w.print->answer(true);
        EXPECT_EQ(w.state().state, c.state);
        EXPECT_EQ(w.print->asked, c.asked);
        EXPECT_EQ(w.timers->running(120s), c.timers);
        EXPECT_EQ(w.shop.container().read(shopStatusProvider).printer(), c.state);
        if (c.state == PrinterState::notSetUp) {
            EXPECT_EQ(w.state(), kPrinterNotSetUp);
        }
        if (c.state == PrinterState::unsupported) {
            // Jobs, resumes and asked checks change nothing.
            w.print->job(PrintActivity::started);
            w.timers->resume();
            w.check(true);
            EXPECT_EQ(w.state().state, PrinterState::unsupported);
            EXPECT_EQ(w.state().printerName, "Counter printer");
            EXPECT_EQ(w.print->asked, 0);
        }
    }
}

TEST(PrinterStatus, ChoosingACheckablePrinterChecksAtOnceAndRemovingItForgetsEverything) {
    Watched w(printer(PrinterLink::ble, "AA:BB"));
    w.choose(printer(PrinterLink::network));
    EXPECT_EQ(w.state().state, PrinterState::checking);
    EXPECT_EQ(w.print->asked, 1);
    w.print->answer(true);
    EXPECT_EQ(w.state().state, PrinterState::ready);
    EXPECT_EQ(w.state().checkedAt, w.timers->now());

    w.choose(printer(PrinterLink::network, ""));
    EXPECT_EQ(w.state(), kPrinterNotSetUp);
    EXPECT_EQ(w.timers->running(120s), 0);
}

// On the test's clock, checks run at 0, 10 (forced), 30 and 60 s. The 20 s wait counts from the
// last check of either kind: after the forced one at 10 s, 29 s is too early and 30 s is not. The
// test ends at 70 s, before the 120 s timer could add a check of its own.
TEST(PrinterStatus, RoutineChecksWaitTwentySecondsForcedOnesDoNot) {
    Watched w(printer(PrinterLink::network));
    w.print->answer(true);  // the first check, at 0 s

    w.timers->advance(10s);
    w.timers->resume();  // 10 s after: held back
    ManualTimers::settle();
    EXPECT_EQ(w.print->asked, 1);
    w.check(true);  // forced: runs
    EXPECT_EQ(w.print->asked, 2);
    w.print->answer(true);

    w.timers->advance(19s);
    w.check();
    EXPECT_EQ(w.print->asked, 2);
    w.timers->advance(1s);  // exactly 20 s after the last
    w.check();
    EXPECT_EQ(w.print->asked, 3);
    w.check(true);  // one at a time: dropped while the other runs
    EXPECT_EQ(w.print->asked, 3);
    w.print->answer(true);

    // Two resumes 10 s apart: one check.
    w.timers->advance(30s);
    w.timers->resume();
    ManualTimers::settle();
    w.print->answer(true);
    w.timers->advance(10s);
    w.timers->resume();
    ManualTimers::settle();
    EXPECT_EQ(w.print->asked, 4);

    // A new build checks at once, whatever the last check's time.
    w.choose(printer(PrinterLink::network, "192.168.1.51:9100"));
    EXPECT_EQ(w.print->asked, 5);
}

TEST(PrinterStatus, ARoutineCheckOfAReadyPrinterSkipsCheckingAForcedOneDoesNot) {
    Watched w(printer(PrinterLink::network));
    w.print->answer(true);
    w.seen.clear();
    // The printer is ready, so this check runs unseen: the list gets only its outcome, with no
    // checking before it.
    w.timers->advance(120s);  // the periodic check
    w.print->answer(false);
    EXPECT_EQ(w.seen, QList<PrinterState>({PrinterState::notFound}));

    w.seen.clear();
    w.timers->advance(30s);
    w.check();  // not ready: through checking
    w.print->answer(true);
    // Forced and with no time passed since the last answer, it still runs, and shows checking
    // although the printer is ready.
    w.check(true);
    w.print->answer(true);
    EXPECT_EQ(w.seen, QList<PrinterState>({PrinterState::checking, PrinterState::ready, PrinterState::checking,
                                           PrinterState::ready}));
}

// A started job shows printing and shuts out even forced checks. Its success counts as proof that
// the printer is there, so it sets checkedAt along with lastPrintAt and ends in ready, though the
// last check found nothing.
TEST(PrinterStatus, JobsOverrideAndKeepChecksAway) {
    Watched w(printer(PrinterLink::network));
    w.print->answer(false);
    w.timers->advance(60s);
    w.print->job(PrintActivity::started);
    EXPECT_EQ(w.state().state, PrinterState::printing);
    w.check(true);
    EXPECT_EQ(w.print->asked, 1);

    w.timers->advance(5s);
    w.print->job(PrintActivity::succeeded);
    EXPECT_EQ(w.state().state, PrinterState::ready);
    EXPECT_EQ(w.state().lastPrintAt, w.timers->now());
    EXPECT_EQ(w.state().checkedAt, w.timers->now());
    EXPECT_FALSE(w.state().message);

    const QDateTime printed = w.timers->now();
    w.timers->advance(5s);
    w.print->job(PrintActivity::started);
    w.print->job(PrintActivity::failed, QStringLiteral("Printer is out of paper."));
    EXPECT_EQ(w.state().state, PrinterState::failed);
    EXPECT_EQ(w.state().message, "Printer is out of paper.");
    EXPECT_EQ(w.state().lastPrintAt, printed);
}

// The first text loses its exception prefix and follows a fixed opening; the second is replaced
// outright because it mentions location, here in capitals. A failed check still sets checkedAt.
TEST(PrinterStatus, CheckErrorsBecomeOneSentence) {
    const struct {
        QString error;
        QString message;
    } cases[] = {
        {"Exception: socket closed", "Could not check the printer: socket closed"},
        {"Needs LOCATION to scan", "Turn on Location — this computer needs it to find Bluetooth printers."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        Watched w(printer(PrinterLink::network));
        w.print->fail(c.error);
        EXPECT_EQ(w.state().state, PrinterState::failed);
        EXPECT_EQ(w.state().message, c.message);
        EXPECT_EQ(w.state().checkedAt, w.timers->now());
    }
}

// The timer does not keep its remaining 20 s: hidden at 100 s, it is idle until the return at 400
// s, which checks at once because the 20 s wait is long past. The next check is then due a full
// 120 s later, not at 119 s.
TEST(PrinterStatus, HidingStopsTheTimerAndResumingStartsItOver) {
    Watched w(printer(PrinterLink::network));
    w.print->answer(true);
    w.timers->advance(100s);
    w.timers->hide();
    EXPECT_EQ(w.timers->running(120s), 0);
    w.timers->advance(300s);
    EXPECT_EQ(w.print->asked, 1);
    w.timers->resume();
    ManualTimers::settle();
    EXPECT_EQ(w.print->asked, 2);
    w.print->answer(true);
    w.timers->advance(119s);
    EXPECT_EQ(w.print->asked, 2);
    w.timers->advance(1s);
    EXPECT_EQ(w.print->asked, 3);
}

TEST(PrinterStatus, OnlyTheCurrentBuildsTimerAndResultsCount) {
    Watched w(printer(PrinterLink::network));
    w.print->answer(true);
    w.choose(printer(PrinterLink::network, "192.168.1.51:9100", QStringLiteral("Kitchen")));
    EXPECT_EQ(w.state().printerName, "Kitchen");
    // One timer, not two: the one started for the first printer has gone.
    EXPECT_EQ(w.timers->running(120s), 1);
    w.print->answer(true);

    // A check of the old printer still running when the settings change lands nowhere.
    w.timers->advance(120s);
    EXPECT_EQ(w.print->asked, 3);
    w.choose(printer(PrinterLink::ble, "AA:BB"));
    w.print->answer(true);
    EXPECT_EQ(w.state().state, PrinterState::unsupported);

    // A result that arrives after its controller is gone changes nothing.
    w.choose(printer(PrinterLink::network));
    w.print->answer(true);
    // A second controller on the same settings and service asks its own question, the fifth, and
    // is destroyed with it open. The answer must then neither reach the destroyed object nor
    // change the container's status.
    auto gone = std::make_unique<PrinterStatusController>(w.shop.container().read(printerSettingsProvider),
                                                           *w.print, *w.timers);
    ManualTimers::settle();
    EXPECT_EQ(w.print->asked, 5);
    gone.reset();
    w.print->answer(false);
    EXPECT_EQ(w.state().state, PrinterState::ready);
}
