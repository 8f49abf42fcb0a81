/*
 * Runs the owner PIN reset from start to end: a code is requested, typed into the WhatsApp code
 * form and verified, then a new PIN is chosen and saved. The fixture turns the lock on and stores
 * a shop id before it pushes the who-is-billing screen. Tests either call resetOwnerPin and hold
 * its future, or enter through the forgot button on the owner's PIN prompt. The server's request
 * lists show which steps reached the service, and hand-fired timers move the resend countdown. A
 * reset abandoned at either sheet must leave the old PIN in place and nobody signed in.
 */
#include "net/service_envelope.h"
#include "screens/discard_question.h"
#include "net/settings_service.h"
#include "screens/staff/owner_pin_reset.h"
#include "screens/staff/who_is_billing_screen.h"
#include "staff/staff_providers.h"
#include "support/await.h"
#include "widgets/whatsapp_code_form.h"

#include "screens/staff/staff_screen.h"
#include "screens/staff_admin/admin_fixture.h"
#include "settings/settings_controller.h"

namespace {

const QString kResetCodePath = QStringLiteral("/api/v1/device/pin/code");
const QString kResetVerifyPath = QStringLiteral("/api/v1/device/pin/verify");

// Staff logins on, the shop registered with the stand-in, and the who-is-billing screen.
class OwnerPinResetTest : public AdminTest {
protected:
    void SetUp() override {
        AdminTest::SetUp();
        lockOn();
        // The shop id has to be stored before a reset starts, since without one the reset ends in
        // a toast and no form opens. waitForFinished blocks until the write is over, so no test
        // can run ahead of it.
        ShopId::set(settings(), c().storage(), kStandInShop).waitForFinished();
        screen = push(new WhoIsBillingScreen(c()));
    }
    WhatsAppCodeForm* form() const { return inOverlay<WhatsAppCodeForm>(); }
    // Waits for the form instead of looking once, because the reset runs behind a future. Returns
    // false when kHungWaitMs runs out, so callers assert on it before they touch form().
    bool formOpen() const {
        return QTest::qWaitFor([&] { return form() != nullptr; }, kHungWaitMs);
    }
    // Types into the code field by keys, after emptying it.
    void typeCode(const QString& text) {
        QLineEdit* line = form()->field()->lineEdit();
        line->setFocus();
        line->selectAll();
        QTest::keyClick(line, Qt::Key_Delete);
        // Key events send each character through the field's own input rules, which is what lets a
        // test see letters, blanks and a seventh digit being dropped.
        QTest::keyClicks(line, text);
    }
    // Moves the countdown one tick at a time without real waiting: 44 calls take the resend label
    // from 45 s to 1 s.
    void fireSeconds(int n) {
        for (int i = 0; i < n; ++i) timers.fire(std::chrono::seconds(1));
    }
    // Keeps the event loop running until the future ends. False means it was still open after
    // kHungWaitMs, and result() would then block.
    template <class T>
    static bool done(const QFuture<T>& f) {
        return QTest::qWaitFor([&] { return f.isFinished(); }, kHungWaitMs);
    }

    WhoIsBillingScreen* screen = nullptr;
};

TEST_F(OwnerPinResetTest, CodeFormChecksLengthShowsRefusalsAndWaitsBeforeResending) {
    const QString oldPin = now().ownerPin;
    // The future stays open while the sheets are up, so it is held here and checked only after the
    // form has been closed.
    QFuture<bool> reset = resetOwnerPin(screen, c());
    ASSERT_TRUE(formOpen());
    EXPECT_TRUE(overlayTexts().contains("Reset the owner PIN"));
    EXPECT_TRUE(overlayTexts().contains("Code sent on WhatsApp to the shop's number, " + kStandInMobile));
    overlayShots("owner_pin_reset_sheet");

    // Letters and blanks never get in; at most six digits.
    typeCode("1a2 3");
    EXPECT_EQ(form()->field()->text(), "123");
    typeCode("12345");
    QTest::keyClick(form()->field()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(form()->field()->error(), "Type the 6-digit code from WhatsApp");
    // Five digits fail the form's own length check, so the error appears without a request to the
    // service.
    EXPECT_TRUE(standIn.server().requests(kResetVerifyPath).isEmpty());
    // The 7 makes the sixth digit and clears the error. The 8 would be a seventh and is dropped,
    // so the text ends as 123457.
    QTest::keyClick(form()->field()->lineEdit(), Qt::Key_7);
    EXPECT_EQ(form()->field()->error(), "");
    QTest::keyClick(form()->field()->lineEdit(), Qt::Key_8);
    EXPECT_EQ(form()->field()->text(), "123457");

    // A wrong code: the service's sentence under the field, the code kept.
    const QString sent = standIn.lastResetCode();
    // Picks a code that is sure to be wrong: 000000, unless that is the very code sent, in which
    // case 111111.
    typeCode(sent == "000000" ? "111111" : "000000");
    click(form()->verifyButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form()->isBusy(); }, kHungWaitMs));
    EXPECT_EQ(form()->field()->error(), "That code did not work. Ask for a new one.");
    EXPECT_EQ(form()->field()->text().size(), 6);

    // A new code only after 45 seconds.
    ZButton* again = form()->resendButton();
    EXPECT_EQ(again->label(), "Send the code again in 45 s");
    EXPECT_FALSE(again->isEnabled());
    fireSeconds(44);
    EXPECT_EQ(again->label(), "Send the code again in 1 s");
    // The button is still disabled at 1 s, so this click must send nothing. The one request
    // counted is the one that opened the form.
    click(again);
    EXPECT_EQ(standIn.server().requests(kResetCodePath).size(), 1);
    fireSeconds(1);
    EXPECT_EQ(again->label(), "Send the code again");
    ASSERT_TRUE(again->isEnabled());
    click(again);
    EXPECT_TRUE(toastShows("A new code is on its way"));
    EXPECT_EQ(standIn.server().requests(kResetCodePath).size(), 2);
    EXPECT_EQ(again->label(), "Send the code again in 45 s");
    EXPECT_FALSE(again->isEnabled());

    // Closing the sheet over the typed code asks first; discarded, nothing changes.
    QTest::keyClick(overlay(), Qt::Key_Escape);
    ASSERT_TRUE(answerDiscard(navigator.get()));
    ASSERT_TRUE(done(reset));
    EXPECT_FALSE(reset.result());
    EXPECT_EQ(now().ownerPin, oldPin);
    EXPECT_FALSE(session().state());
}

TEST_F(OwnerPinResetTest, AVerifiedCodeSavesTheNewPinSignsInAndEndsALockAfterARestart) {
    const QList<StaffMember> staff = now().staff;
    PinGuard& guard = c().read(pinGuardProvider);
    // Uses up every allowed try so the guard is already making people wait. The reset has to work
    // in that state and end the wait.
    for (int i = 0; i < PinGuard::maxWrong; ++i) guard.failed();
    ASSERT_TRUE(guard.waitMessage());

    // From the owner's PIN prompt on the who-is-billing screen.
    click(screen->rows().first());
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() && overlay()->findChild<ZButton*>("pin-forgot"); }, kHungWaitMs));
    click(overlay()->findChild<ZButton*>("pin-forgot"));
    ASSERT_TRUE(formOpen());
    // The two leading blanks are dropped by the field, so all six digits of the code still fit.
    typeCode("  " + standIn.lastResetCode());
    QTest::keyClick(form()->field()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlayTexts().contains("New owner PIN"); }, kHungWaitMs));
    choose(QStringLiteral("5790"));
    ASSERT_TRUE(eventually([&] { return session().state().has_value(); }));
    EXPECT_EQ(session().state(), (BillingUser{"owner", "Meera"}));
    EXPECT_TRUE(PinHash::matches(now().ownerPin, "owner", "5790"));
    // Only the owner's PIN is replaced; the members and their PIN hashes must come through
    // unchanged.
    EXPECT_EQ(now().staff, staff);
    EXPECT_FALSE(guard.waitMessage());
    EXPECT_TRUE(toastShows("Owner PIN changed"));
    EXPECT_EQ(standIn.server().requests(kResetVerifyPath).size(), 1);

    // After reopening, the PIN and the guard are read afresh: the new hash must have been stored,
    // and the old run of wrong tries must not come back.
    reopen();
    EXPECT_TRUE(PinHash::matches(now().ownerPin, "owner", "5790"));
    EXPECT_FALSE(c().read(pinGuardProvider).waitMessage());
    EXPECT_EQ(c().read(pinGuardProvider).wrongCount(), 0);
}

TEST_F(OwnerPinResetTest, DismissingTheNewPinPromptKeepsTheOldPin) {
    const QString oldPin = now().ownerPin;
    QFuture<bool> reset = resetOwnerPin(screen, c());
    ASSERT_TRUE(formOpen());
    typeCode(standIn.lastResetCode());
    click(form()->verifyButton());
    // The code has been accepted by now, but no PIN is saved until the new one is chosen, so
    // Escape here must still end in false.
    ASSERT_TRUE(QTest::qWaitFor([&] { return inOverlay<NewPinSheet>() != nullptr; }, kHungWaitMs));
    QTest::keyClick(overlay(), Qt::Key_Escape);
    ASSERT_TRUE(done(reset));
    EXPECT_FALSE(reset.result());
    EXPECT_EQ(now().ownerPin, oldPin);
    EXPECT_FALSE(session().state());
    // The code is spent.
    EXPECT_EQ(failureOf(c().read(staffServiceProvider).verifyResetCode(standIn.lastResetCode())),
              StaffService::wrongCodeMessage());
}

TEST_F(OwnerPinResetTest, FailuresBeforeTheCodeShowTheirSentence) {
    struct Case {
        const char* what;
        bool shop;
        bool stopped;
        QString toast;
    };
    const Case cases[] = {
        // The owner cannot pass the lock to Shop details: the toast names the way out.
        {"no shop id", false, false,
         "This shop has no Shop ID yet, so no code can be sent on WhatsApp. Call zarvel support on " +
             SupportContacts::builtIn().phone + ": they will help you set a new owner PIN."},
        {"server stopped", true, true, StaffService::noInternetMessage()},
    };
    // The order of the cases matters: the second one changes serviceUrl and nothing sets it back,
    // so a case that needs a running server has to stand before it.
    for (const Case& k : cases) {
        if (k.shop)
            c().storage().saveString("tenant_id", kStandInShop);
        else
            c().storage().remove("tenant_id");
        if (k.stopped) {
            serviceUrl = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedLoopbackPort()));
            reopen();
            // The pointer is replaced after reopen(), so the reset below runs over the newly
            // pushed screen.
            screen = push(new WhoIsBillingScreen(c()));
        }
        // Empties the list so that the check at the end of the round counts only requests made by
        // this case.
        standIn.server().clearRequests();
        QFuture<bool> reset = resetOwnerPin(screen, c());
        ASSERT_TRUE(done(reset)) << k.what;
        EXPECT_FALSE(reset.result()) << k.what;
        EXPECT_TRUE(toastShows(k.toast)) << k.what;
        EXPECT_EQ(overlay(), nullptr) << k.what;
        EXPECT_TRUE(standIn.server().requests().isEmpty()) << k.what;
    }
}

}  // namespace
