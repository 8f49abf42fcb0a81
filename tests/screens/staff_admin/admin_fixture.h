/*
 * Drives screens in a test process through mouse and key events, with the shop's settings kept in
 * a temporary folder. SetUp() builds a provider container over that folder; push() then puts a
 * screen in a new window, and the input helpers look up the sheet, prompt or toast on that window
 * and act on it. Results arrive through the event loop, so the helpers poll for up to kHungWaitMs
 * instead of looking once. The window helpers need push() first. Both the window and the container
 * are replaced by reopen(), so pointers and references taken from them before that call are dead
 * afterwards.
 */
#pragma once

#include "data/models/app_settings.h"
#include "net/shop_id.h"
#include "providers/core_providers.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "screens/common/pin_prompts.h"
#include "settings/settings_controller.h"
#include "staff/pin_guard.h"
#include "staff/pin_hash.h"
#include "staff/staff_access.h"
#include "staff/staff_providers.h"
#include "staff/staff_service.h"
#include "support/await.h"
#include "support/fresh_shop.h"
#include "support/manual_timers.h"
#include "support/screenshots.h"
#include "support/service_support.h"
#include "ui/components/z_button.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "ui/feedback/z_prompt.h"
#include "ui/kit_support.h"
#include "ui/layout/z_navigator.h"
#include "ui/layout/z_page.h"
#include "widgets/pin_pad.h"

#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

inline const QString kAdminOwnerPin = QStringLiteral("4821");
inline const QString kAdminRaviPin = QStringLiteral("3907");
inline const QString kAdminRaviId = QStringLiteral("a1b2c3d4");
inline const QString kAdminAnuId = QStringLiteral("0f0f0f0f");

// A shop in a temporary folder that can be closed and opened again, its owner-PIN reset
// calls going to the stand-in service and its timers fired by hand; screens are pushed
// over a main page in a navigator window.
class AdminTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        serviceUrl = standIn.url();
        // Needs `dir` to be valid and `serviceUrl` to be filled in, since the provider lambdas set
        // up there use both.
        reopen();
    }
    void TearDown() override {
        // The window goes before the container because its screens are built on a reference to
        // that container.
        navigator.reset();
        container.reset();
        KitTest::TearDown();
    }

    // Opens the shop in its folder again, as a restart of the app does.
    void reopen() {
        navigator.reset();
        // The old container is destroyed before the new one is made; a plain assignment would
        // build the second over the same folder while the first was still alive.
        container.reset();
        container = std::make_unique<ProviderContainer>(withFreshShop(dir.path()));
        // Both overrides are in place before restore(), the first read made here, so nothing is
        // built from the default providers. The lambda reads `serviceUrl` when it runs, not when
        // it is registered.
        container->overrideProvider<StaffService>(staffServiceProvider, [this](ProviderContainer& c) {
            return std::make_shared<StaffService>(c.read(storageServiceProvider), c.read(deviceServiceProvider),
                                                  ServiceClient(serviceUrl),
                                                  ServiceTimeouts::both(std::chrono::seconds(20)));
        });
        container->overrideProvider<AppTimers>(appTimersProvider, [this](ProviderContainer&) {
            // `timers` is a member of the fixture, so the shared pointer gets a deleter that does
            // nothing; the default one would try to free memory that was never allocated on its
            // own.
            return std::shared_ptr<AppTimers>(&timers, [](AppTimers*) {});
        });
        settings().restore();
    }

    ProviderContainer& c() { return *container; }
    SettingsController& settings() { return container->read(settingsProvider); }
    const AppSettings& now() { return settings().state(); }
    StaffSession& session() { return container->read(staffSessionProvider); }

    // Staff logins on: owner "Meera", members "Ravi" (with a PIN) and "Anu".
    void lockOn() {
        // The lambda edits its own copy of the settings and returns it. Waiting for the future
        // means a test can read the staff list on the next line.
        awaitFuture(settings().update([](AppSettings s) {
            s.profile.businessName = QStringLiteral("Sree Stores");
            s.profile.ownerName = QStringLiteral("Meera");
            // Each PIN is hashed together with an id: the word "owner" here, the member's own id
            // below. A check has to use the same pair.
            s.ownerPin = PinHash::of(QStringLiteral("owner"), kAdminOwnerPin);
            // Ravi is first in the list, and tests reach his hash as staff[0].
            s.staff = {{kAdminRaviId, QStringLiteral("Ravi"), PinHash::of(kAdminRaviId, kAdminRaviPin)},
                       {kAdminAnuId, QStringLiteral("Anu"), PinHash::of(kAdminAnuId, QStringLiteral("6150"))}};
            return s;
        }));
    }

    // Pushes `page` over a main page in a window `width` wide.
    template <class P>
    P* push(P* page, int width = 420) {
        // Every call builds a new navigator, which destroys the previous window with its pages.
        // Afterwards the depth is 2, the main page and `page`, so a depth of 1 means the page has
        // closed.
        ZPageSpec spec;
        spec.title = QStringLiteral("Main");
        navigator = std::make_unique<ZNavigator>(new ZPage(new QWidget, spec));
        navigator->resize(width, 900);
        navigator->show();
        // Focus and input events need a window that is really on screen, so the page is pushed
        // once the window is exposed.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(navigator.get()));
        navigator->push(page);
        QCoreApplication::processEvents();
        return page;
    }

    QWidget* overlay() const { return ZFeedback::topOverlay(navigator.get()); }
    PinPad* pad() const { return overlay() ? overlay()->findChild<PinPad*>() : nullptr; }
    template <class W>
    W* inOverlay() const {
        return overlay() ? overlay()->findChild<W*>() : nullptr;
    }
    QStringList overlayTexts() const {
        QStringList out;
        // With no overlay open the list stays empty, so a contains() check on it simply fails.
        if (overlay())
            for (ZText* t : overlay()->findChildren<ZText*>()) out << t->text();
        return out;
    }
    QString toast() const {
        // Gives an empty string both when there is no toast and when its text is empty.
        QWidget* t = ZFeedback::currentToast(navigator.get());
        auto* message = t ? t->findChild<ZText*>(QStringLiteral("zToastMessage")) : nullptr;
        return message ? message->text() : QString();
    }
    bool toastShows(const QString& text) const {
        return QTest::qWaitFor([&] { return toast() == text; }, kHungWaitMs);
    }
    static ZButton* button(QWidget* root, const QString& label) {
        // Takes the first button whose label matches exactly, or null, which click() then reports
        // as a failure.
        if (root)
            for (ZButton* b : root->findChildren<ZButton*>())
                if (b->label() == label) return b;
        return nullptr;
    }
    static void click(QWidget* w) {
        // A failed ASSERT leaves this helper but not the test that called it, so the test carries
        // on with the failure recorded.
        ASSERT_TRUE(w);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    // Waits for the PIN pad, types the digits on its keys and waits until it is idle or gone.
    void type(const QString& digits) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return pad() && !pad()->isBusy(); }, kHungWaitMs));
        // The last digit may close the pad and delete it. The QPointer turns null then, which the
        // final wait accepts as done.
        QPointer<PinPad> p(pad());
        // Keys are found by name: "4821" clicks pin-4, pin-8, pin-2 and pin-1 in turn.
        for (QChar d : digits) QTest::mouseClick(p->key(QStringLiteral("pin-") + d), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !p || !p->isBusy(); }, kHungWaitMs));
    }
    // A new PIN: the same four digits twice.
    void choose(const QString& pin) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return inOverlay<NewPinSheet>() != nullptr; }, kHungWaitMs));
        // The second call starts by waiting until the pad is idle again, so its digits count as
        // the repeat.
        type(pin);
        type(pin);
    }
    // Types `text` into the open prompt's field (replacing what it held) and submits it.
    void answer(const QString& text) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return inOverlay<ZPromptForm>() != nullptr; }, kHungWaitMs));
        ZPromptForm* form = inOverlay<ZPromptForm>();
        QLineEdit* line = form->inputs().first()->lineEdit();
        line->selectAll();
        // Matters when `text` is empty: keyClicks() then sends nothing, and the old text would
        // stay.
        QTest::keyClick(line, Qt::Key_Delete);
        QTest::keyClicks(line, text);
        click(form->submitButton());
    }
    template <class F>
    static bool eventually(F&& condition) {
        return QTest::qWaitFor(std::forward<F>(condition), kHungWaitMs);
    }

    // The window at `width` (the page's scrolling body at full height) as <name>.png.
    void screenshot(ZPage* page, const QString& name, int width) {
        navigator->resize(width, 900);
        QCoreApplication::processEvents();
        int height = 900;
        // Measured after the resize above, because the body's height depends on the viewport's
        // width. A body of 1000 px gives 58 + 1000 + 200 = 1258; one of 500 px gives 758, so the
        // floor of 900 applies.
        if (QScrollArea* scroll = page->scrollArea())
            height = std::max(900, 58 + scroll->widget()->heightForWidth(scroll->viewport()->width()) + 200);
        navigator->resize(width, height);
        QTest::qWait(30);
        navigator->grab().save(screenshotPath(name + QStringLiteral(".png")));
        // Restores the height but keeps the width, so after screenshots() the window is still 1400
        // wide.
        navigator->resize(width, 900);
    }
    // At 420 and 1400 px, light and dark: <prefix>_<width>_<light|dark>.png.
    void screenshots(ZPage* page, const QString& prefix) {
        for (const bool dark : {false, true}) {
            ZTheme::instance()->apply(dark ? ZColors::tealDark() : ZColors::tealLight(), false);
            for (const int width : {420, 1400})
                screenshot(page, QStringLiteral("%1_%2_%3").arg(prefix).arg(width).arg(dark ? "dark" : "light"), width);
        }
        // The theme object is shared by the whole process, so the light theme is put back for the
        // tests that follow.
        ZTheme::instance()->apply(ZColors::tealLight(), false);
        QCoreApplication::processEvents();
    }
    // The window as it is, with its overlays, at both widths and in both themes.
    void overlayShots(const QString& prefix) {
        for (const bool dark : {false, true}) {
            ZTheme::instance()->apply(dark ? ZColors::tealDark() : ZColors::tealLight(), false);
            for (const int width : {420, 1400}) {
                // The height stays at 900 here: the page body is not measured as in screenshot().
                navigator->resize(width, 900);
                QTest::qWait(30);
                navigator->grab().save(screenshotPath(
                    QStringLiteral("%1_%2_%3.png").arg(prefix).arg(width).arg(dark ? "dark" : "light")));
            }
        }
        ZTheme::instance()->apply(ZColors::tealLight(), false);
        navigator->resize(420, 900);
        QCoreApplication::processEvents();
    }

    // Members are destroyed in reverse order, so the folder, the service and the timers declared
    // first outlive the container and window that use them.
    QTemporaryDir dir;
    StandInFixture standIn;
    QUrl serviceUrl;
    ManualTimers timers;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<ZNavigator> navigator;
};
