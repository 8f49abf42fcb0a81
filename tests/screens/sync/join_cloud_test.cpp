#include "screens/sync/join_cloud.h"
#include "screens/discard_question.h"

#include "screens/sync/sync_screen_fixture.h"

namespace {

const QString kCodePath = QStringLiteral("/api/v1/device/cloud/code");
const QString kVerifyPath = QStringLiteral("/api/v1/device/cloud/verify");

class JoinCloudTest : public SyncPagesTest {
protected:
    void SetUp() override {
        SyncPagesTest::SetUp();
        page = push(new ZPage(new QWidget, ZPageSpec{}));
    }
    ZPage* page = nullptr;
};

TEST_F(JoinCloudTest, WithTheServiceDownOneErrorToastNoSheetAndFalse) {
    // The fixture reads cloudUrl when it builds the cloud service, so the address has to change
    // before joinCloud() can cause that.
    stopStandIn();
    const QFuture<bool> joining = joinCloud(page, *container);
    ASSERT_TRUE(finished(joining));
    EXPECT_FALSE(joining.result());
    EXPECT_TRUE(toastShows(CloudService::noInternetMessage()));
    EXPECT_EQ(codeForm(), nullptr);
    EXPECT_EQ(overlay(), nullptr);
}

// A computer joining a shop has no Shop ID yet: it is asked for here, then the code.
TEST_F(JoinCloudTest, WithoutAShopIdItIsAskedForFirstAndKeptOnlyWhenValid) {
    // SetUp registered a shop, so its ID is blanked here to reach the prompt.
    container->storage().saveString(QStringLiteral("tenant_id"), QString());
    QFuture<bool> joining = joinCloud(page, *container);
    ZTextField* id = promptField();
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->label(), "Shop ID");
    EXPECT_EQ(codeForm(), nullptr);
    overlayShots(QStringLiteral("sync_join_shop_id"));
    // A refused ID leaves the prompt open with its error and stores nothing. The typed text then
    // makes Escape raise the discard question, which has to be answered before the join can end.
    answer("shop 42!");
    EXPECT_EQ(promptField()->error(), ShopId::invalidMessage());
    EXPECT_EQ(ShopId::get(container->storage()), QString());
    escape();
    ASSERT_TRUE(answerDiscard(navigator.get()));
    ASSERT_TRUE(finished(joining));
    EXPECT_FALSE(joining.result());
    EXPECT_EQ(ShopId::get(container->storage()), QString());

    joining = joinCloud(page, *container);
    // The spaces around the ID are dropped before it is stored, and the settings state must carry
    // the same value as the storage.
    answer(" " + kStandInShop + " ");
    ASSERT_TRUE(codeFormOpens());
    EXPECT_EQ(ShopId::get(container->storage()), kStandInShop);
    EXPECT_EQ(container->read(settingsProvider).state().profile.tenantId, kStandInShop);
    enterCode(lastCloudCode());
    ASSERT_TRUE(finished(joining));
    EXPECT_TRUE(joining.result());
}

TEST_F(JoinCloudTest, ADismissedSheetGivesFalseAndNoToast) {
    const QFuture<bool> joining = joinCloud(page, *container);
    ASSERT_TRUE(codeFormOpens());
    EXPECT_TRUE(overlayTexts().contains("Enter the code"));
    EXPECT_TRUE(overlayTexts().contains("Sent on WhatsApp to the shop's number, " + kStandInMobile));
    escape();
    ASSERT_TRUE(finished(joining));
    EXPECT_FALSE(joining.result());
    EXPECT_EQ(toastText(), "");
    EXPECT_FALSE(joined());
}

TEST_F(JoinCloudTest, AWrongCodeShowsTheServiceSentenceAndTheRightOneSignsIn) {
    const QFuture<bool> joining = joinCloud(page, *container);
    ASSERT_TRUE(codeFormOpens());
    overlayShots("sync_code_sheet");
    const QString sent = lastCloudCode();
    // Picks a code that is sure to differ from the one sent: 000000, or 111111 if 000000 happens
    // to be the real one.
    enterCode(sent == "000000" ? "111111" : "000000");
    ASSERT_TRUE(codeForm());
    EXPECT_EQ(codeForm()->field()->error(),
              "That code is not right. Check the WhatsApp message or ask for a new code.");
    EXPECT_FALSE(joining.isFinished());

    enterCode(sent);
    ASSERT_TRUE(finished(joining));
    EXPECT_TRUE(joining.result());
    EXPECT_TRUE(joined());
    EXPECT_TRUE(toastShows("This computer is on zarvel Cloud"));
}

TEST_F(JoinCloudTest, ANewCodeIsAskedForExactlyAsTheFirst) {
    const QFuture<bool> joining = joinCloud(page, *container);
    ASSERT_TRUE(codeFormOpens());
    // Fires the one-second timer once for each second of the wait, which enables the resend button
    // without real time passing.
    for (int i = 0; i < WhatsAppCodeForm::waitSeconds; ++i) timers->fire(std::chrono::seconds(1));
    ASSERT_TRUE(codeForm()->resendButton()->isEnabled());
    click(codeForm()->resendButton());
    ASSERT_TRUE(eventually([&] { return standIn.server().requests(kCodePath).size() == 2; }));
    const auto asks = standIn.server().requests(kCodePath);
    EXPECT_EQ(asks[0].body, asks[1].body);
    EXPECT_FALSE(asks[0].json().contains("mobile"));
    escape();
    ASSERT_TRUE(finished(joining));
}

TEST_F(JoinCloudTest, APageClosedWhileTheCodeIsAskedForOpensNoSheet) {
    // The delayed answer keeps the request open until after pop(), so the join resumes with its
    // page gone.
    standIn.server().inject(kCodePath, standin::Fault::delay(300));
    const QFuture<bool> joining = joinCloud(page, *container);
    navigator->pop();
    ASSERT_TRUE(finished(joining));
    EXPECT_FALSE(joining.result());
    settle();
    EXPECT_EQ(codeForm(), nullptr);
}

}  // namespace
