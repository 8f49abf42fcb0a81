/*
 * Gives the printing screen tests a shop whose spooler they control and whose network printer is a
 * loopback one. Screens reach the spooler through an overridden provider, so the object the test
 * holds or fails is the one the app calls. Settings changes go through the real controller, and
 * the helpers turn the event loop afterwards so that widgets follow. A held listing has to be
 * released before the shop is torn down, which TearDown() sees to.
 */
#pragma once

#include "data/models/printer_settings.h"
#include "output/print_service.h"
#include "printing/spooler_io.h"
#include "providers/core_providers.h"
#include "providers/settings_providers.h"
#include "screens/app/app_screens.h"
#include "screens/common/screen_routes.h"
#include "settings/settings_controller.h"
#include "screens/shell_fixture.h"
#include "support/await.h"
#include "support/loopback_printer.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_list.h"
#include "ui/components/z_stepper.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <condition_variable>
#include <mutex>

// A spooler whose list of installed printers the test gives, holds open or fails; raw
// jobs are recorded.
class ScriptedSpooler : public Spooler {
public:
    ~ScriptedSpooler() override { release(); }

    // Counts the call before it waits, so a held listing already shows in listings(). The failure
    // and the list are read after the wait, so what is set before release() is what the caller
    // gets.
    QList<InstalledPrinter> printers() override {
        std::unique_lock lock(m_mutex);
        ++m_listings;
        m_changed.wait(lock, [this] { return !m_hold; });
        if (!failure.isEmpty()) throw UserError(failure);
        return installed;
    }
    void spoolRaw(const QString& printer, const QByteArray& bytes) override {
        std::lock_guard lock(m_mutex);
        raw.append({printer, bytes});
    }
    // PDF jobs are accepted and dropped; only raw jobs are recorded.
    void spoolPdf(const QString&, const QString&, const QByteArray&, int) override {}

    void hold() {
        std::lock_guard lock(m_mutex);
        m_hold = true;
    }
    void release() {
        {
            std::lock_guard lock(m_mutex);
            m_hold = false;
        }
        m_changed.notify_all();
    }
    int listings() {
        std::lock_guard lock(m_mutex);
        return m_listings;
    }

    // These three members are open to the test without the lock. Change or read them only while no
    // spooler call is running, or before a held one is released.
    QList<InstalledPrinter> installed;
    QString failure;
    QList<std::pair<QString, QByteArray>> raw;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_hold = false;
    int m_listings = 0;
};

// The shell's shop with the app's routes, a scripted spooler and a loopback network
// printer.
class PrintingScreensTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        spooler->installed = {{QStringLiteral("Counter TM-T82"), QStringLiteral("TM-T82"), true, true},
                              {QStringLiteral("Office laser"), QStringLiteral("LaserJet"), false, true}};
        // Done before any screen is built, so each one that asks gets this spooler. The handle
        // shares ownership with the fixture.
        container->overrideProvider<SpoolerHandle>(spoolerProvider, [this](ProviderContainer&) {
            return std::make_shared<SpoolerHandle>(SpoolerHandle{spooler});
        });
        registerAppScreens(container->read(screenRoutesProvider));
    }
    void TearDown() override {
        // Lets a held listing finish first; otherwise its thread would still be waiting while the
        // shop goes away.
        spooler->release();
        ShellTest::TearDown();
    }

    PrinterSettingsController& printer() { return container->read(printerSettingsProvider); }
    // Edits a copy of the current document and stores it whole, so repeated calls add up. A test
    // that needs a clean start must call update() with a new document.
    void setPrinter(const std::function<void(PrinterSettings&)>& change) {
        printer().update([&](const PrinterSettings& s) {
            PrinterSettings next = s;
            change(next);
            return next;
        });
        settle();  // rebuilt blocks show on the next turn of the event loop
    }
    // Waits with the event loop running, then handles what was posted in the last moment.
    void settle(int ms = 5) {
        QTest::qWait(ms);
        QCoreApplication::processEvents();
    }
    // Returns false for a null or hidden widget, so ASSERT_TRUE(click(find(...))) reports a
    // missing control instead of crashing.
    bool click(QWidget* w) {
        if (!w || !w->isVisible()) return false;
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
        settle();
        return true;
    }
    // The widget of that name, the shown one first (a replaced block lingers hidden until
    // it is deleted).
    template <class T = QWidget>
    T* find(const QString& name) const {
        // Tests may drop the navigator themselves. A result that is not null may still be hidden,
        // so callers check isVisible() where it matters.
        if (!navigator) return nullptr;
        const QList<T*> all = navigator->findChildren<T*>(name);
        for (T* w : all)
            if (w->isVisible()) return w;
        return all.isEmpty() ? nullptr : all.first();
    }
    // The texts of the open overlay (dialog or sheet).
    QString overlayText() const {
        QWidget* top = ZFeedback::topOverlay(navigator.get());
        if (!top) return {};
        QStringList texts;
        for (ZText* t : top->findChildren<ZText*>())
            if (t->isVisibleTo(top)) texts << t->text();
        for (ZButton* b : top->findChildren<ZButton*>())
            if (b->isVisibleTo(top)) texts << b->label();
        return texts.join(QLatin1Char('\n'));
    }
    bool clickInOverlay(const QString& label) {
        QWidget* top = ZFeedback::topOverlay(navigator.get());
        return top && click(buttonLabelled(top, label));
    }
    // The preferences file becomes a folder: every store of a settings document fails.
    void breakStorage() {
        const QString path = container->storage().filePath();
        // The file has to go first, since a folder cannot be made where a file of that name
        // stands.
        QFile::remove(path);
        QDir().mkpath(path);
    }
    bool waitFor(const std::function<bool()>& done, int ms = kHungWaitMs) { return QTest::qWaitFor(done, ms); }

    // Made with the fixture, so it is there before SetUp() fills its list.
    std::shared_ptr<ScriptedSpooler> spooler = std::make_shared<ScriptedSpooler>();
    LoopbackPrinter loopback;
};
