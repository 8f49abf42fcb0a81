/*
 * Tests the WhatsApp code form by itself, with checks and resends that end only when the test says
 * so. The form's two callbacks record each call and hand back a future from a promise kept in the
 * fixture. It sits in a sheet over a second one, so a late answer that closes the wrong sheet
 * would show.
 */
#include "utils/futures.h"
#include "screens/discard_question.h"
#include "widgets/whatsapp_code_form.h"

#include "screens/staff_admin/admin_fixture.h"

#include <QPromise>

namespace {

// The form in a sheet over another sheet, with checks and resends the test finishes.
class CodeFormTest : public AdminTest {
protected:
    void SetUp() override {
        AdminTest::SetUp();
        push(new ZPage(new QWidget, {}));
        // This future must stay open for the whole test; if it finished, the lower sheet was
        // closed by mistake.
        under = ZFeedback::sheet<bool>(navigator->top(), new QWidget, QStringLiteral("Underneath"));
        form = new WhatsAppCodeForm(
            [this](const QString& code) {
                checked << code;
                // Each call replaces the kept promise, so check and resend refer to the latest
                // request.
                check = startedPromise<void>();
                return check->future();
            },
            [this] {
                ++resends;
                resend = startedPromise<void>();
                return resend->future();
            },
            timers);
        result = ZFeedback::sheet<bool>(navigator->top(), form, QStringLiteral("Enter the code"));
        QCoreApplication::processEvents();
    }
    // Ends a request as the service would on a refusal: the exception is stored first, then
    // finish() lets the waiting side see it.
    static void fail(const std::shared_ptr<QPromise<void>>& p, const QString& message) {
        p->setException(std::make_exception_ptr(UserError(message)));
        p->finish();
    }

    QFuture<std::optional<bool>> under;
    QFuture<std::optional<bool>> result;
    // Turns null when the sheet deletes the form, which a plain pointer would not.
    QPointer<WhatsAppCodeForm> form;
    QStringList checked;
    int resends = 0;
    std::shared_ptr<QPromise<void>> check;
    std::shared_ptr<QPromise<void>> resend;
};

TEST_F(CodeFormTest, AFailedResendShowsItsSentenceAndMayBeAskedAgainAtOnce) {
    // Runs the whole countdown down, so the resend button is ready to click.
    for (int i = 0; i < WhatsAppCodeForm::waitSeconds; ++i) timers.fire(std::chrono::seconds(1));
    click(form->resendButton());
    EXPECT_FALSE(form->resendButton()->isEnabled());  // while the request runs
    fail(resend, "No internet. The code needs the internet — connect and try again.");
    ASSERT_TRUE(eventually([&] { return form->field()->hasError(); }));
    EXPECT_EQ(form->field()->error(), "No internet. The code needs the internet — connect and try again.");
    // There is no countdown after a failure, as no new code went out.
    EXPECT_EQ(form->resendButton()->label(), "Send the code again");
    EXPECT_TRUE(form->resendButton()->isEnabled());
    click(form->resendButton());
    EXPECT_EQ(resends, 2);
}

TEST_F(CodeFormTest, ABusyCheckBlocksResendingAndAClosedSheetIgnoresItsEnd) {
    for (int i = 0; i < WhatsAppCodeForm::waitSeconds; ++i) timers.fire(std::chrono::seconds(1));
    QTest::keyClicks(form->field()->lineEdit(), "123456");
    QTest::keyClick(form->field()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(checked, QStringList{"123456"});
    EXPECT_TRUE(form->verifyButton()->isLoading());
    EXPECT_FALSE(form->resendButton()->isEnabled());
    click(form->verifyButton());  // no second check while one runs
    EXPECT_EQ(checked.size(), 1);

    // The user closes the code sheet (the typed code discarded); the check then succeeds:
    // the sheet underneath stays.
    QTest::keyClick(overlay(), Qt::Key_Escape);
    ASSERT_TRUE(answerDiscard(navigator.get()));
    ASSERT_TRUE(eventually([&] { return result.isFinished(); }));
    // A dismissed sheet gives no value at all, which differs from an answer of true or false.
    EXPECT_EQ(result.result(), std::nullopt);
    check->finish();
    // Nothing should happen now, so there is no event to wait for; a short pause gives a wrong
    // close the time to show.
    QTest::qWait(50);
    EXPECT_FALSE(under.isFinished());
    EXPECT_TRUE(overlayTexts().contains("Underneath"));
}

}  // namespace
