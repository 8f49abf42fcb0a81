#pragma once

#include "data/db/app_database.h"
#include "providers/core_providers.h"
#include "screens/common/screen_routes.h"
#include "screens/shell/main_screen.h"
#include "screens/shell/shell_hooks.h"
#include "screens/shell/shell_platform.h"
#include "support/manual_timers.h"

#include <QPointer>
#include <vector>

#include "shell_fixture.h"

// Time that moves only when the test says so; the app asked to close is counted.
class FakeShellPlatform : public ShellPlatform {
public:
    QDateTime at = QDateTime(QDate(2025, 1, 15), QTime(10, 0), Qt::LocalTime);
    int quits = 0;

    QDateTime now() const override { return at; }
    void after(QObject* owner, std::chrono::milliseconds delay, std::function<void()> fn) override {
        m_pending.push_back({owner, at.addMSecs(delay.count()), std::move(fn)});
    }
    void quit() override { ++quits; }
    // Moves time on and runs what fell due, in order.
    void advance(std::chrono::milliseconds by) {
        at = at.addMSecs(by.count());
        std::vector<Pending> due;
        std::vector<Pending> later;
        for (Pending& p : m_pending) (p.due <= at ? due : later).push_back(std::move(p));
        m_pending = std::move(later);
        for (const Pending& p : due)
            if (p.owner) p.fn();
    }

private:
    struct Pending {
        QPointer<QObject> owner;
        QDateTime due;
        std::function<void()> fn;
    };
    std::vector<Pending> m_pending;
};

// The background work the main screen starts, recorded; the backup answers as told.
class FakeShellHooks : public ShellHooks {
public:
    using ShellHooks::ShellHooks;
    int syncStarts = 0;
    int orderStarts = 0;
    int backups = 0;
    bool backupMade = false;

    void startSync() override { ++syncStarts; }
    void startOnlineOrders() override { ++orderStarts; }
    QFuture<bool> runScheduledBackup() override {
        ++backups;
        return readyFuture(backupMade);
    }
    void arrive(const QStringList& numbers) { emit onlineOrdersArrived(numbers); }
};

// The shell fixture with the shell's platform, hooks and timers under the test's hand.
class AppShellTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        container->overrideProvider<ShellPlatform>(shellPlatformProvider, [this](ProviderContainer&) {
            return std::shared_ptr<ShellPlatform>(&platform, [](ShellPlatform*) {});
        });
        container->overrideProvider<ShellHooks>(shellHooksProvider, [this](ProviderContainer& c) {
            auto made = std::make_shared<FakeShellHooks>(c);
            hooks = made.get();
            return std::shared_ptr<ShellHooks>(made);
        });
        container->overrideProvider<AppTimers>(appTimersProvider, [this](ProviderContainer&) {
            return std::shared_ptr<AppTimers>(&timers, [](AppTimers*) {});
        });
    }
    void TearDown() override {
        // Work the WhatsApp controller queued on the database ends before the container goes
        // (its continuations are tied to the controller).
        navigator.reset();
        awaitFuture(container->database().run([](Executor&) {}));
        settle();
        ShellTest::TearDown();
    }
    void settle(int ms = 5) {
        QTest::qWait(ms);
        QCoreApplication::processEvents();
    }
    ScreenRoutes& routes() { return container->read(screenRoutesProvider); }
    // Clicks the item of the bar, the rail or the menu labelled `label`.
    void clickNavItem(MainScreen* screen, const QString& label) {
        QList<ZNavItemButton*> buttons = screen->sideNav() ? screen->sideNav()->buttons() : screen->navBar()->buttons();
        for (ZNavItemButton* b : buttons)
            if (b->item().label == label) {
                QTest::mouseClick(b, Qt::LeftButton);
                settle();
                return;
            }
        ADD_FAILURE() << "no item " << label.toStdString();
    }

    FakeShellPlatform platform;
    FakeShellHooks* hooks = nullptr;
    ManualTimers timers;
};
