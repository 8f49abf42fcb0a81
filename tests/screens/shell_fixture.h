#pragma once

#include "build_info.h"
#include "drawn_checks.h"
#include "content/content_service.h"
#include "content/heartbeat_service.h"
#include "net/settings_service.h"
#include "net/shop_id.h"
#include "net/update_service.h"
#include "platform/system_appearance.h"
#include "providers/core_providers.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "providers/shell_providers.h"
#include "screens/bills/record_page.h"
#include "screens/common/owner_checks.h"
#include "screens/common/share_providers.h"
#include "settings/settings_controller.h"
#include "support/fresh_shop.h"
#include "support/screenshots.h"
#include "support/service_support.h"
#include "theme/z_theme.h"
#include "ui/components/z_button.h"
#include "ui/components/z_list.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_navigator.h"
#include "ui/layout/z_page.h"

#include <QScrollArea>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// Every text shown under `root`: its texts and its list rows' titles and subtitles.
inline QStringList shownTexts(const QWidget* root) {
    // A null root gives an empty list. The texts come first and the rows after them, so the order
    // is not the order on screen, and a row without a subtitle still adds an empty string.
    QStringList out;
    if (!root) return out;
    // isVisibleTo asks whether the widget would show if root were shown, so this works even while
    // root itself is hidden.
    for (ZText* t : root->findChildren<ZText*>())
        if (t->isVisibleTo(root)) out << t->text();
    for (ZListRow* r : root->findChildren<ZListRow*>())
        if (r->isVisibleTo(root)) out << r->spec().title << r->spec().subtitle;
    return out;
}

// Owner checks whose answers the test sets; every question is recorded.
class FakeOwnerChecks : public OwnerChecks {
public:
    bool lock = false;
    std::optional<BillingUser> user;
    bool staffPhone = false;
    bool answer = true;
    QStringList asked;
    int switches = 0;

    bool lockOn() const override { return lock; }
    std::optional<BillingUser> biller() const override { return user; }
    bool staffOnly() const override { return staffPhone; }
    QFuture<bool> ownerOk(QWidget*, const QString& reason) override {
        // The future is already finished when it is returned, with the answer as it stood at the
        // call; changing `answer` later affects only the next question.
        asked << reason;
        return readyFuture(answer);
    }
    // Only counts the request: `user` stays as it was and changed() is not emitted.
    void switchUser(QWidget*) override { ++switches; }
    // Sets all three values before the one changed() signal, so a listener never sees a half-made
    // state. Writing the fields directly changes the answers without telling listeners.
    void set(bool lockOn, std::optional<BillingUser> biller, bool staffOnly) {
        lock = lockOn;
        user = std::move(biller);
        staffPhone = staffOnly;
        emit changed();
    }
};

// A shop in a temporary folder whose screens reach the stand-in service, a recording
// link opener and share sheet and fake owner checks; screens open in a navigator window.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        SystemAppearance::setAnimationsOffOverride(true);
        ZTheme::install();
        ZTheme::instance()->apply(ZColors::tealLight(), false);
        ASSERT_TRUE(dir.isValid());
        // emptyFolder is read here, so a test class has to set it before this SetUp runs.
        container = std::make_unique<ProviderContainer>(emptyFolder ? dir.path() : withFreshShop(dir.path()));
        container->overrideProvider<UrlOpener>(urlOpenerProvider, [this](ProviderContainer&) {
            // The deleter does nothing because the fake is a member of the fixture; a normal one
            // would delete an object that was never allocated on its own.
            return std::shared_ptr<UrlOpener>(&opener, [](UrlOpener*) {});
        });
        container->overrideProvider<ShareSheet>(shareSheetProvider, [this](ProviderContainer&) {
            return std::shared_ptr<ShareSheet>(&sheet, [](ShareSheet*) {});
        });
        container->overrideProvider<OwnerChecks>(ownerChecksProvider, [this](ProviderContainer&) {
            return std::shared_ptr<OwnerChecks>(&checks, [](OwnerChecks*) {});
        });
        container->overrideProvider<NetworkStatus>(networkStatusProvider, [this](ProviderContainer&) {
            return std::shared_ptr<NetworkStatus>(&network, [](NetworkStatus*) {});
        });
        container->overrideProvider<ContentService>(contentServiceProvider, [this](ProviderContainer& c) {
            // serviceUrl is read when this function runs, not when it is registered, so it may be
            // filled in at the end of SetUp, provided nothing creates the service earlier.
            return std::make_shared<ContentService>(c.read(storageServiceProvider), c.read(deviceServiceProvider),
                                                    ServiceClient(serviceUrl), systemClock(),
                                                    ServiceTimeouts::both(std::chrono::seconds(20)));
        });
        container->overrideProvider<HeartbeatService>(heartbeatServiceProvider, [this](ProviderContainer& c) {
            return std::make_shared<HeartbeatService>(c.read(storageServiceProvider), c.read(settingsServiceProvider),
                                                      c.read(contentServiceProvider), c.read(deviceServiceProvider),
                                                      c.read(networkStatusProvider), ServiceClient(serviceUrl),
                                                      systemClock(), ServiceTimeouts::both(std::chrono::seconds(20)));
        });
        container->overrideProvider<UpdateService>(updateServiceProvider, [this](ProviderContainer&) {
            return std::make_shared<UpdateService>(ServiceClient(serviceUrl), ServiceTimeouts::both(std::chrono::seconds(20)));
        });
        serviceUrl = standIn.url();
    }
    void TearDown() override {
        // The pages go before the container, since screens are built over it and may still use it
        // while they are destroyed.
        navigator.reset();
        container.reset();
        ZTheme::instance()->apply(ZColors::tealLight(), false);
        SystemAppearance::setAnimationsOffOverride(std::nullopt);
    }

    SettingsController& settings() { return container->read(settingsProvider); }
    void setShop(const QString& id) { ShopId::set(settings(), container->storage(), id).waitForFinished(); }
    void update(const std::function<void(AppSettings&)>& change) {
        // Changes a copy of the current settings and waits for the update to finish, so the next
        // line of a test sees the new values.
        awaitFuture(settings().update([&](const AppSettings& s) {
            AppSettings next = s;
            change(next);
            return next;
        }));
    }

    // Shows `page` as the navigator's root in a window `width` wide.
    template <class P>
    P* show(P* page, int width = 420, int height = 900) {
        // A second call replaces the navigator and destroys the earlier window, so pointers to its
        // widgets must not be used afterwards.
        navigator = std::make_unique<ZNavigator>(page);
        navigator->resize(width, height);
        navigator->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(navigator.get()));
        QCoreApplication::processEvents();
        return page;
    }
    QWidget* top() const { return navigator->top(); }
    QString topTitle() const {
        auto* page = qobject_cast<ZPage*>(navigator->top());
        return page ? page->spec().title : QString();
    }
    QString toastText() const {
        QWidget* toast = ZFeedback::currentToast(navigator.get());
        if (!toast) return {};
        auto* message = toast->findChild<ZText*>(QStringLiteral("zToastMessage"));
        return message ? message->text() : QString();
    }
    // The toast's title line and its action ("Undo", "Show in folder"), when it has them.
    QString toastTitle() const {
        QWidget* toast = ZFeedback::currentToast(navigator.get());
        if (!toast) return {};
        // The title has no object name of its own to search for, so it is found as the first text
        // that is neither the message nor the action.
        for (ZText* t : toast->findChildren<ZText*>())
            if (t->objectName() != QStringLiteral("zToastMessage") && t->objectName() != QStringLiteral("zToastAction"))
                return t->text();
        return {};
    }
    QWidget* toastAction() const {
        QWidget* toast = ZFeedback::currentToast(navigator.get());
        return toast ? toast->findChild<QWidget*>(QStringLiteral("zToastAction")) : nullptr;
    }
    static ZButton* buttonLabelled(QWidget* root, const QString& label) {
        if (!root) return nullptr;
        // The label must match exactly, and hidden buttons count too; the first match wins.
        for (ZButton* b : root->findChildren<ZButton*>())
            if (b->label() == label) return b;
        return nullptr;
    }
    // The page to picture, read again at each shot: a record's page builds itself anew as
    // its values land, and the page it had a moment ago may be gone.
    using PageOf = std::function<ZPage*()>;
    // Saves the page whole (its scrolling body at full height) at `width` and returns the
    // picture, after checking that it is the window's size.
    QImage screenshot(const PageOf& pageOf, const QString& name, int width) {
        // The width is applied and its events handled first, because the body's height below
        // depends on the viewport's width.
        navigator->resize(width, 900);
        QCoreApplication::processEvents();
        int height = 900;
        if (QScrollArea* scroll = pageOf()->scrollArea()) {
            QWidget* body = scroll->widget();
            // A body needing 1200 px gives 58 + 1200 + 40 = 1298; one needing 700 gives 798, so
            // the window stays at 900.
            height = std::max(900, 58 + body->heightForWidth(scroll->viewport()->width()) + 40);
        }
        navigator->resize(width, height);
        const QImage image = Drawn::save(navigator.get(), name);
        EXPECT_EQ(image.size(), QSize(width, height)) << qPrintable(name);
        return image;
    }
    QImage screenshot(ZPage* page, const QString& name, int width) {
        return screenshot([page] { return page; }, name, width);
    }
    // The page at 420 and 1400 px, light and dark: <prefix>_<width>_<light|dark>.png; `check`
    // asserts what each picture shows.
    using ShotCheck = std::function<void(const QImage& image, const QString& name)>;
    void screenshots(const PageOf& pageOf, const QString& prefix, const ShotCheck& check = {}) {
        // With the prefix "bill" the order is bill_420_light, bill_1400_light, bill_420_dark,
        // bill_1400_dark. Afterwards the theme is light again, but the window keeps its last size.
        for (const bool isDark : {false, true}) {
            dark(isDark);
            for (const int width : {420, 1400}) {
                const QString name = QStringLiteral("%1_%2_%3").arg(prefix).arg(width).arg(isDark ? "dark" : "light");
                const QImage image = screenshot(pageOf, name, width);
                if (check) check(image, name);
            }
        }
        dark(false);
    }
    void screenshots(ZPage* page, const QString& prefix, const ShotCheck& check = {}) {
        // The same pointer serves all four pictures, so the page must outlive the theme changes
        // and resizes.
        screenshots([page] { return page; }, prefix, check);
    }
    void screenshots(RecordPage* record, const QString& prefix, const ShotCheck& check = {}) {
        screenshots([record] { return record->page(); }, prefix, check);
    }
    void dark(bool on) {
        ZTheme::instance()->apply(on ? ZColors::tealDark() : ZColors::tealLight(), false);
        QCoreApplication::processEvents();
    }

    StandInFixture standIn;
    QUrl serviceUrl;
    QTemporaryDir dir;
    // The folder starts without a shop file, for tests of the app's own start; otherwise
    // it starts with a new, empty one (withFreshShop).
    bool emptyFolder = false;
    RecordingUrlOpener opener;
    RecordingShareSheet sheet;
    FakeOwnerChecks checks;
    FakeNetworkStatus network;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<ZNavigator> navigator;
};
