/*
 * Checks which links in shop content are handed to the system and what the user hears when that
 * fails. A recording opener stands in for the desktop, so no browser starts.
 */
#include "screens/content/content_links.h"

#include "support/service_support.h"
#include "theme/z_theme.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"

#include <gtest/gtest.h>

namespace {

// Gives an empty text when there is no toast or it has no message, so "no toast" can be compared
// like any other text.
QString shownToast(QWidget* window) {
    QWidget* toast = ZFeedback::currentToast(window);
    auto* message = toast ? toast->findChild<ZText*>(QStringLiteral("zToastMessage")) : nullptr;
    return message ? message->text() : QString();
}

TEST(ContentLinks, OnlyHttpsLinksOpenAndAFailureToasts) {
    ZTheme::install();
    QWidget window;
    window.resize(800, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    RecordingUrlOpener opener;

    // Refused links leave no trace: not opened, and no toast either.
    for (const char* ignored : {"file:///etc/passwd", "smb://server/setup.exe", "http://offers.example.com", "offers"}) {
        openContentLink(&window, opener, QString::fromLatin1(ignored));
        EXPECT_TRUE(opener.opened.isEmpty()) << ignored;
        EXPECT_EQ(shownToast(&window), QString()) << ignored;
    }

    openContentLink(&window, opener, QStringLiteral("https://zarvel.app/offer"));
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened[0].toString(), "https://zarvel.app/offer");
    EXPECT_EQ(shownToast(&window), QString());

    // The same link now fails to open, so the toast comes from the opener's result and not from
    // the address.
    opener.result = false;
    openContentLink(&window, opener, QStringLiteral("https://zarvel.app/offer"));
    EXPECT_EQ(shownToast(&window), "Could not open the link");
}

}  // namespace
