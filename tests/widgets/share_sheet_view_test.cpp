/*
 * Checks WindowShareSheet, which shows its view as an overlay within the window and reports the
 * end of sharing through a future. The helpers find the open view through ZFeedback at each use,
 * so they follow whatever sheet is on top at that moment. Escape or an accepted WhatsApp link
 * completes the future with true, while copying or a refusal only shows a note and keeps the sheet
 * open.
 */
#include "widgets/share_sheet_view.h"

#include "support/screenshots.h"
#include "support/service_support.h"
#include "ui/components/z_button.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "ui/kit_support.h"

#include <QClipboard>
#include <QGuiApplication>
#include <gtest/gtest.h>

namespace {

class ShareSheetTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        window.resize(1000, 700);
        window.show();
        // Clicks and grabs need a window that is really on screen, so each test starts only once
        // it is exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // The share sheet now open over the window.
    ShareSheetView* view() {
        // Null when no overlay is open or the top one holds no share sheet, which the tests assert
        // on before they click.
        QWidget* overlay = ZFeedback::topOverlay(&window);
        return overlay ? overlay->findChild<ShareSheetView*>() : nullptr;
    }
    // Needs an open sheet, since the view is used without a null check; the same holds for note().
    void click(const char* name) { QTest::mouseClick(view()->findChild<ZButton*>(name), Qt::LeftButton); }
    // A note that exists but is hidden counts as none and gives an empty string.
    QString note() {
        auto* n = view()->findChild<ZText*>("shareNote");
        return n && n->isVisible() ? n->text() : QString();
    }

    QWidget window;
    RecordingUrlOpener opener;
    // Declared after the window and the opener because it is built from them; members are
    // destroyed in reverse, so it also goes before them.
    WindowShareSheet sheet{&window, opener};
};

TEST_F(ShareSheetTest, CopiesTheTextAndCompletesWhenDismissed) {
    const QString text = QStringLiteral("Anand Stores\nBill 0042\nTotal ₹1,250.00\nThank you!");
    QFuture<bool> shared = sheet.share(text, QStringLiteral("Bill 0042"));
    ASSERT_TRUE(view());
    EXPECT_EQ(view()->findChild<ZText*>("shareText")->text(), text);
    QTest::qWait(50);
    window.grab().save(screenshotPath("share_sheet_1000_light.png"));

    click("shareCopy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
    EXPECT_EQ(note(), "Copied. Paste it where you want to send it.");
    EXPECT_FALSE(shared.isFinished());
    // Dismissing with Escape still completes the share with true, and the opener has seen no link.
    QTest::keyClick(view(), Qt::Key_Escape);
    EXPECT_TRUE(awaitFuture(shared));
    EXPECT_TRUE(opener.opened.isEmpty());
}

TEST_F(ShareSheetTest, WhatsAppOpensAChatWithoutANumberAndARefusalKeepsTheSheet) {
    opener.result = false;
    QFuture<bool> shared = sheet.share(QStringLiteral("Hi & bye"), QString());
    ASSERT_TRUE(view());
    click("shareWhatsApp");
    ASSERT_EQ(opener.opened.size(), 1);
    // Encoded form is compared because a bare ampersand would split the query and lose the rest of
    // the text.
    EXPECT_EQ(opener.opened[0].toEncoded(), "https://wa.me/?text=Hi%20%26%20bye");
    EXPECT_EQ(note(), "WhatsApp could not be opened. Copy the text instead.");
    EXPECT_FALSE(shared.isFinished());
    QTest::qWait(50);  // the sheet grows for the note
    window.grab().save(screenshotPath("share_sheet_refused_1000_light.png"));

    opener.result = true;
    click("shareWhatsApp");
    EXPECT_TRUE(awaitFuture(shared));
    // The overlay itself must be gone too, not just the future finished.
    EXPECT_EQ(ZFeedback::topOverlay(&window), nullptr);
}

// The window is deleted before share is called, so there is nowhere to show the sheet and the
// future gives false.
TEST(ShareSheet, WithoutAWindowTheSheetFails) {
    RecordingUrlOpener opener;
    auto* window = new QWidget;
    WindowShareSheet sheet(window, opener);
    delete window;
    EXPECT_FALSE(awaitFuture(sheet.share("x", "")));
}

}  // namespace
