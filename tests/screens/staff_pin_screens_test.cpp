/*
 * Tests the PIN pad, the prompts built on it and the who-is-billing screen against a real shop
 * folder. The first fixture stores an owner and two members and opens prompts over a plain window;
 * the second puts the screen in a navigator and looks for overlays there. PINs go in through the
 * pad's keys, and the outcome is read from the pad's error, the prompt's future or the session.
 * Wrong tries from every prompt meet in one guard, so a lock earned at one prompt holds at the
 * next.
 */
#include "data/models/app_settings.h"
#include "platform/system_appearance.h"
#include "providers/settings_providers.h"
#include "screens/common/pin_prompts.h"
#include "screens/staff/who_is_billing_screen.h"
#include "settings/settings_controller.h"
#include "staff/pin_guard.h"
#include "staff/pin_hash.h"
#include "staff/staff_access.h"
#include "staff/staff_providers.h"
#include "support/await.h"
#include "support/qt_print.h"
#include "support/screenshots.h"
#include "support/service_support.h"
#include "support/temp_shop.h"
#include "theme/z_theme.h"
#include "ui/components/z_button.h"
#include "ui/components/z_list.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "ui/kit_support.h"
#include "ui/layout/z_navigator.h"
#include "utils/futures.h"
#include "widgets/pin_pad.h"

#include <QPointer>
#include <QPromise>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

const QString kOwnerPin = QStringLiteral("4821");
const QString kRaviPin = QStringLiteral("3907");
const QString kRaviId = QStringLiteral("a1b2c3d4");

// A shop with staff logins on (owner "Meera", member "Ravi") in a real temporary
// folder, and a shown window to open prompts over.
class StaffPinTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        host = window({420, 800});
    }
    // The windows go before the base class tears down and before the shop is destroyed, since the
    // screens in them are built on its container.
    void TearDown() override {
        navigator.reset();
        host.reset();
        KitTest::TearDown();
    }

    ProviderContainer& c() { return shop.container(); }
    StaffSession& session() { return c().read(staffSessionProvider); }

    // Saves the settings that turn the lock on: a filled ownerPin is what counts as locked. An
    // empty shop name can be passed to see the fallback title.
    void lockOn(const QString& shopName = QStringLiteral("Sree Stores")) {
        awaitFuture(c().read(settingsProvider).update([&](AppSettings s) {
            s.profile.businessName = shopName;
            s.profile.ownerName = QStringLiteral("Meera");
            // The owner has no member id, so the fixed word "owner" takes its place in the hash.
            s.ownerPin = PinHash::of(QStringLiteral("owner"), kOwnerPin);
            // Ravi has a hashed PIN, while Anu's is left empty, so only Ravi can be used for a
            // member sign-in here.
            s.staff = {{kRaviId, QStringLiteral("Ravi"), PinHash::of(kRaviId, kRaviPin)},
                       {QStringLiteral("0f0f0f0f"), QStringLiteral("Anu"), QString()}};
            return s;
        }));
    }

    QWidget* overlay() const { return ZFeedback::topOverlay(host.get()); }
    // Gives null when no sheet is open or the sheet has no pad. Call it again after each step, as
    // a finished prompt takes its pad with it.
    PinPad* openPad() const { return overlay() ? overlay()->findChild<PinPad*>() : nullptr; }
    QStringList sheetTexts() const {
        QStringList out;
        if (overlay())
            for (ZText* t : overlay()->findChildren<ZText*>()) out << t->text();
        return out;
    }
    // Clicks the pad's keys for each digit and waits until the pad is idle again, or gone
    // with its sheet.
    static void type(PinPad* pad, const QString& digits) {
        // A right PIN can close the sheet and delete the pad during the wait. The guarded pointer
        // turns null then, and the wait ends without touching a dead widget.
        QPointer<PinPad> alive(pad);
        for (QChar d : digits) QTest::mouseClick(pad->key(QStringLiteral("pin-") + d), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !alive || !alive->isBusy(); }, kHungWaitMs));
    }
    template <class T>
    static bool finished(const QFuture<T>& f) {
        return QTest::qWaitFor([&] { return f.isFinished(); }, kHungWaitMs);
    }

    TempShop shop;
    std::unique_ptr<QWidget> host;
    std::unique_ptr<ZNavigator> navigator;
};

TEST_F(StaffPinTest, PadTakesClicksAndKeysAndIgnoresPressesWhileBusy) {
    auto promise = startedPromise<std::optional<QString>>();
    QStringList completed;
    // The pad calls this once four digits are in. A returned text is shown as an error, and the
    // pad stays busy until the future ends.
    auto* pad = new PinPad([&](const QString& pin) {
        completed << pin;
        *promise = QPromise<std::optional<QString>>();
        // The promise was just replaced by a new one, which has to be started before it can report
        // a result.
        promise->start();
        return promise->future();
    });
    // The host window owns the pad from here on, so the test never deletes it.
    pad->setParent(host.get());
    pad->show();
    pad->setFocus();
    // The digits run 1, 12, back to 1, 17, then 173 after the ignored Return. The 9 makes 1739 and
    // starts the check by itself.
    QTest::mouseClick(pad->key("pin-1"), Qt::LeftButton);
    QTest::keyClick(pad, Qt::Key_2);
    QTest::keyClick(pad, Qt::Key_Backspace);
    QTest::keyClick(pad, Qt::Key_7);
    QTest::keyClick(pad, Qt::Key_Return);  // nothing to submit before four digits
    QTest::mouseClick(pad->key("pin-3"), Qt::LeftButton);
    EXPECT_EQ(pad->digits(), "173");
    QTest::keyClick(pad, Qt::Key_9);
    EXPECT_TRUE(pad->isBusy());
    // Busy: no fifth digit, no delete, no second completion.
    QTest::mouseClick(pad->key("pin-5"), Qt::LeftButton);
    QTest::keyClick(pad, Qt::Key_6);
    QTest::mouseClick(pad->key("pin-del"), Qt::LeftButton);
    EXPECT_EQ(pad->digits(), "1739");
    EXPECT_EQ(completed, QStringList{"1739"});
    QTest::qWait(0);

    // Ending the check with a text empties the pad and shows that text, so the next try starts
    // from no digits.
    promise->addResult(QStringLiteral("Wrong PIN — try again"));
    promise->finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pad->isBusy(); }, kHungWaitMs));
    EXPECT_EQ(pad->digits(), "");
    EXPECT_EQ(pad->error(), "Wrong PIN — try again");
    QTest::mouseClick(pad->key("pin-del"), Qt::LeftButton);  // delete on an empty pad, error stays
    EXPECT_EQ(pad->error(), "Wrong PIN — try again");
    // The first new digit clears the error; deleting on an empty pad did not.
    QTest::mouseClick(pad->key("pin-8"), Qt::LeftButton);
    EXPECT_EQ(pad->error(), "");
    EXPECT_EQ(pad->digits(), "8");
    EXPECT_EQ(pad->key("pin-del")->toolTip(), "Delete");
}

TEST_F(StaffPinTest, NewPinRefusesEasyAndRejectedPinsAndAMismatch) {
    // The callback is the caller's own veto, asked on top of the built-in refusal of easy PINs.
    // Here it turns down 2468 alone.
    QFuture<std::optional<QString>> chosen = chooseNewPin(host.get(), "Set owner PIN", [](const QString& pin) {
        return pin == "2468" ? std::optional<QString>("That PIN is Ravi's") : std::nullopt;
    });
    auto* sheet = overlay()->findChild<NewPinSheet*>();
    ASSERT_TRUE(sheet);
    struct Step {
        QString typed, heading, note, error;
    };
    // The steps build on each other. 1111 and 2468 are refused at the first step, 1357 moves on to
    // the repeat, and 1358 does not match and sends the sheet back to the start. The second 1357
    // then stands at the repeat again, ready for the final entry.
    const QList<Step> steps = {
        {"1111", "Choose a 4-digit PIN", "Easy for you to remember, hard for others to guess.",
         "Too easy to guess — choose another"},
        {"2468", "Choose a 4-digit PIN", "Easy for you to remember, hard for others to guess.", "That PIN is Ravi's"},
        {"1357", "Type the same PIN again", "To be sure it is right.", ""},
        {"1358", "Choose a 4-digit PIN", "The two PINs did not match — choose again", ""},
        {"1357", "Type the same PIN again", "To be sure it is right.", ""},
    };
    for (const Step& s : steps) {
        type(sheet->pad(), s.typed);
        EXPECT_EQ(sheet->heading(), s.heading) << s.typed.toStdString();
        EXPECT_EQ(sheet->note(), s.note) << s.typed.toStdString();
        EXPECT_EQ(sheet->pad()->error(), s.error) << s.typed.toStdString();
        // The pad is empty after every round, whether the PIN was refused, accepted or mismatched.
        EXPECT_EQ(sheet->pad()->digits(), "");
    }
    // Still open after five entries, since no PIN has yet been typed twice in a row as the sheet
    // asks.
    EXPECT_FALSE(chosen.isFinished());
    // Qt numbers the digit keys in a row, so adding the digit's value to Key_0 gives its key: 3
    // becomes Key_3.
    for (QChar d : QStringLiteral("1357")) QTest::keyClick(sheet->pad(), Qt::Key(Qt::Key_0 + d.digitValue()));
    ASSERT_TRUE(finished(chosen));
    EXPECT_EQ(chosen.result(), std::optional<QString>("1357"));

    // Dismissed: nothing.
    QFuture<std::optional<QString>> dismissed = chooseNewPin(host.get(), "Set owner PIN");
    QTest::keyClick(overlay(), Qt::Key_Escape);
    ASSERT_TRUE(finished(dismissed));
    EXPECT_EQ(dismissed.result(), std::nullopt);
}

TEST_F(StaffPinTest, OwnerChecksAskOnlyWhenTheyShould) {
    // One state and what should follow: whether the lock is on, who is signed in, whether the
    // stricter ownerPinAlways is used, and whether a prompt is expected.
    struct Case {
        const char* what;
        bool lock;
        std::optional<BillingUser> user;
        bool always;
        bool asks;
    };
    const BillingUser owner{"owner", "Meera"};
    const BillingUser ravi{kRaviId, "Ravi"};
    // The lock-off cases have to come first, because the loop turns the lock on and never off
    // again.
    const QList<Case> cases = {
        {"lock off", false, std::nullopt, false, false},
        {"lock off, always", false, std::nullopt, true, false},
        {"owner", true, owner, false, false},
        {"owner, always", true, owner, true, true},
        {"nobody", true, std::nullopt, false, true},
        {"staff", true, ravi, false, true},
    };
    for (const Case& k : cases) {
        if (k.lock && c().read(settingsProvider).state().ownerPin.isEmpty()) lockOn();
        session().set(k.user);
        QFuture<bool> ok = k.always ? ownerPinAlways(host.get(), c(), "change settings")
                                    : ownerOk(host.get(), c(), "see reports");
        if (!k.asks) {
            // When no PIN is needed the future must already be finished on return, without a turn
            // of the event loop.
            EXPECT_TRUE(ok.isFinished() && ok.result()) << k.what;
            EXPECT_EQ(overlay(), nullptr) << k.what;
            continue;
        }
        ASSERT_TRUE(openPad()) << k.what;
        EXPECT_TRUE(sheetTexts().contains("Owner PIN")) << k.what;
        EXPECT_TRUE(sheetTexts().contains(k.always ? "Needed to change settings" : "Needed to see reports"))
            << k.what;
        EXPECT_FALSE(overlay()->findChild<ZButton*>("pin-forgot")) << k.what;
        // A wrong PIN goes first, so that the count of 0 at the end of the round shows the right
        // one cleared it.
        type(openPad(), "1111");
        EXPECT_EQ(openPad()->error(), "Wrong PIN — try again");
        type(openPad(), kOwnerPin);
        ASSERT_TRUE(finished(ok)) << k.what;
        EXPECT_TRUE(ok.result()) << k.what;
        EXPECT_EQ(session().state(), k.user) << k.what;  // a correct owner PIN signs nobody in or out
        EXPECT_EQ(c().read(pinGuardProvider).wrongCount(), 0) << k.what;  // cleared by the right PIN
    }
    // Dismissed: false.
    session().set(ravi);
    QFuture<bool> dismissed = ownerOk(host.get(), c(), "cancel a bill");
    ASSERT_TRUE(openPad());
    QTest::keyClick(overlay(), Qt::Key_Escape);
    ASSERT_TRUE(finished(dismissed));
    EXPECT_FALSE(dismissed.result());
}

TEST_F(StaffPinTest, FiveWrongPinsOnAMemberLockTheOwnersPromptToo) {
    lockOn();
    // A fixed clock keeps the remaining wait at exactly 30 s; with a running one the message could
    // count down between two checks.
    c().setClock([] { return QDateTime(QDate(2026, 3, 1), QTime(10, 0)); });
    const QString ravisHash = c().read(settingsProvider).state().staff[0].pin;
    QFuture<void> attempt = signInAs(host.get(), c(), BillingUser{kRaviId, "Ravi"}, ravisHash);
    ASSERT_TRUE(openPad());
    EXPECT_TRUE(sheetTexts().contains("Ravi's PIN"));
    EXPECT_TRUE(sheetTexts().contains("Forgot it? The owner can set a new one in More → Staff & PINs."));
    EXPECT_FALSE(overlay()->findChild<ZButton*>("pin-forgot"));
    // Four wrong tries give the plain message, and the fifth starts the wait.
    for (int i = 0; i < 4; ++i) {
        type(openPad(), "0001");
        EXPECT_EQ(openPad()->error(), "Wrong PIN — try again");
    }
    type(openPad(), "0001");
    EXPECT_EQ(openPad()->error(), "Too many wrong PINs. Try again in 30 s");
    type(openPad(), kRaviPin);  // not even checked during the lock
    EXPECT_EQ(openPad()->error(), "Too many wrong PINs. Try again in 30 s");
    QTest::keyClick(overlay(), Qt::Key_Escape);
    ASSERT_TRUE(finished(attempt));
    EXPECT_EQ(session().state(), std::nullopt);

    // A new prompt for another person, yet the guard's wait still holds, so even the correct owner
    // PIN is turned away.
    QFuture<bool> owner = ownerOk(host.get(), c(), "see reports");
    type(openPad(), kOwnerPin);
    EXPECT_EQ(openPad()->error(), "Too many wrong PINs. Try again in 30 s");
    QTest::keyClick(overlay(), Qt::Key_Escape);
    ASSERT_TRUE(finished(owner));
    EXPECT_FALSE(owner.result());
}

// Shows the real screen in a navigator. overlay() and openPad() are declared again to search that
// window, as the base versions look in host, which open() throws away.
class WhoIsBillingTest : public StaffPinTest {
protected:
    // May be called again with another width: the new navigator takes the place of the old one,
    // and screen then points to the new page.
    WhoIsBillingScreen* open(int width) {
        host.reset();
        screen = new WhoIsBillingScreen(c());
        navigator = std::make_unique<ZNavigator>(screen);
        navigator->resize(width, 820);
        navigator->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(navigator.get()));
        return screen;
    }
    QWidget* overlay() const { return ZFeedback::topOverlay(navigator.get()); }
    PinPad* openPad() const { return overlay() ? overlay()->findChild<PinPad*>() : nullptr; }
    // Lists just the texts shown within root. Hidden ones are left out, so a label kept but not
    // displayed does not count.
    QStringList texts(QWidget* root) const {
        QStringList out;
        for (ZText* t : root->findChildren<ZText*>())
            if (t->isVisibleTo(root)) out << t->text();
        return out;
    }
    QStringList rowTitles() const {
        QStringList out;
        // Rows are told apart by object name, "who-" plus the owner word or the member id, and
        // this also shows their order.
        for (ZListRow* r : screen->rows()) out << r->objectName();
        return out;
    }
    WhoIsBillingScreen* screen = nullptr;
};

TEST_F(WhoIsBillingTest, RowsFollowTheSettingsAndSignInSetsTheSession) {
    lockOn(QString());
    open(420);
    EXPECT_TRUE(texts(screen).contains("Your shop"));
    navigator->grab().save(screenshotPath("who_is_billing-no-shop-name.png"));
    EXPECT_TRUE(texts(screen).contains("Who is billing?"));
    EXPECT_TRUE(texts(screen).contains("Click your name and type your PIN"));
    EXPECT_EQ(rowTitles(), (QStringList{"who-owner", "who-" + kRaviId, "who-0f0f0f0f"}));
    // The change is made while the screen is open, so the rows and the title have to follow the
    // settings without a new screen.
    awaitFuture(c().read(settingsProvider).update([](AppSettings s) {
        s.staff.removeLast();  // removed on another device
        s.profile.businessName = "Sree Stores";
        return s;
    }));
    EXPECT_EQ(rowTitles(), (QStringList{"who-owner", "who-" + kRaviId}));
    EXPECT_TRUE(texts(screen).contains("Sree Stores"));
    auto* ownerRow = screen->findChild<ZListRow*>("who-owner");
    EXPECT_EQ(ownerRow->currentLayout().title, QStringList{"Meera"});  // the owner label over "Owner"
    EXPECT_EQ(ownerRow->currentLayout().subtitle, QStringList{"Owner"});
    EXPECT_EQ(screen->findChild<ZListRow*>("who-" + kRaviId)->currentLayout().subtitle, QStringList{"Staff"});

    // The owner's prompt offers the reset; choosing it closes the prompt, signs nobody in.
    QTest::mouseClick(screen->findChild<ZListRow*>("who-owner"), Qt::LeftButton);
    ASSERT_TRUE(openPad());
    EXPECT_TRUE(texts(overlay()).contains("Owner PIN"));
    auto* forgot = overlay()->findChild<ZButton*>("pin-forgot");
    ASSERT_TRUE(forgot);
    QTest::mouseClick(forgot, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() == nullptr; }, kHungWaitMs));
    EXPECT_EQ(session().state(), std::nullopt);

    QTest::mouseClick(screen->findChild<ZListRow*>("who-" + kRaviId), Qt::LeftButton);
    ASSERT_TRUE(openPad());
    type(openPad(), kRaviPin);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session().state().has_value(); }, kHungWaitMs));
    EXPECT_EQ(session().state(), (BillingUser{kRaviId, "Ravi"}));
    EXPECT_EQ(staffConditions(c()).billedBy, "Ravi");
}

TEST_F(WhoIsBillingTest, WindowClosedDuringACheckLeavesNothingBehind) {
    lockOn();
    open(420);
    QTest::mouseClick(screen->findChild<ZListRow*>("who-" + kRaviId), Qt::LeftButton);
    ASSERT_TRUE(openPad());
    // Clicks the keys directly instead of using type(), which would wait for the check to end. The
    // window has to close while the pad is still busy.
    for (QChar d : kRaviPin) QTest::mouseClick(openPad()->key(QStringLiteral("pin-") + d), Qt::LeftButton);
    EXPECT_TRUE(openPad()->isBusy());
    navigator.reset();  // the check still runs; its answer finds no pad and no screen
    // No event marks an answer that is thrown away, so the test gives the running check time to
    // end before it looks at the session.
    QTest::qWait(300);
    EXPECT_EQ(session().state(), std::nullopt);  // the prompt was gone before it could be confirmed
}

TEST_F(WhoIsBillingTest, Screenshots) {
    lockOn();
    for (const bool dark : {false, true}) {
        ZTheme::instance()->apply(dark ? ZColors::tealDark() : ZColors::tealLight(), false);
        // Two themes by two widths make four rounds, with file tags running from 420-light to
        // 1400-dark.
        for (const int width : {420, 1400}) {
            open(width);
            const QString tag = QStringLiteral("%1-%2").arg(width).arg(dark ? "dark" : "light");
            navigator->grab().save(screenshotPath("who_is_billing-" + tag + ".png"));
            QTest::mouseClick(screen->findChild<ZListRow*>("who-" + kRaviId), Qt::LeftButton);
            ASSERT_TRUE(openPad());
            // A wrong PIN on purpose, so the picture of the pad includes its error line.
            type(openPad(), "0001");
            navigator->grab().save(screenshotPath("pin_pad-" + tag + ".png"));
            QTest::keyClick(overlay(), Qt::Key_Escape);
            ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() == nullptr; }, kHungWaitMs));
            // Clears the one wrong try of this round. Otherwise the tries would add up over the
            // four rounds, just one short of the five that start a wait.
            c().read(pinGuardProvider).reset();
        }
    }
}

}  // namespace
