/*
 * Runs callPhone over a table of phone texts and checks three results for each: the link handed to
 * the opener, the clipboard text and the toast. The fixture puts a recording opener into the
 * shop's container in place of the provided one, so the test can read the link and decide whether
 * it is accepted, refused or met with an exception. The cases share that opener and the clipboard,
 * so the loop resets both before each call.
 */
#include "widgets/phone_call.h"

#include "providers/shell_providers.h"
#include "support/service_support.h"
#include "support/temp_shop.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "ui/kit_support.h"

#include <QClipboard>
#include <QGuiApplication>
#include <gtest/gtest.h>

namespace {

class PhoneCallTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // The empty deleter is needed because the opener is a member of the fixture: the shared
        // pointer must not free it.
        shop.container().overrideProvider<UrlOpener>(urlOpenerProvider, [this](ProviderContainer&) {
            return std::shared_ptr<UrlOpener>(&opener, [](UrlOpener*) {});
        });
        QGuiApplication::clipboard()->clear();
    }
    // Gives an empty string when there is no toast or it has no message label, which is what the
    // cases without a toast compare with.
    static QString toast(QWidget* w) {
        QWidget* t = ZFeedback::currentToast(w);
        auto* message = t ? t->findChild<ZText*>(QStringLiteral("zToastMessage")) : nullptr;
        return message ? message->text() : QString();
    }

    TempShop shop;
    RecordingUrlOpener opener;
};

// Only the cleaned tel: link reaches the system; when nothing takes it, the number is
// copied so the shopkeeper can dial it elsewhere.
TEST_F(PhoneCallTest, OpensTheCheckedLinkOrCopiesTheNumber) {
    struct Case {
        const char* name;
        QString phone;
        bool accepts;
        bool throws;
        QString opened;
        QString copied;
        QString toast;
    };
    // In the script case only the digit 1 is left of the whole text, so the link becomes tel:1 and
    // the scheme that was typed is gone.
    const Case cases[] = {
        {"accepted", "+91 98765-43210", true, false, "tel:+919876543210", "", ""},
        {"refused", "98765 43210", false, false, "tel:9876543210", "9876543210", "Phone number copied"},
        {"no handler", "98765 43210", true, true, "tel:9876543210", "9876543210", "Phone number copied"},
        {"no number", "call me", true, false, "", "", "No number to call"},
        {"script", "javascript:alert(1)", true, false, "tel:1", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        opener.opened.clear();
        opener.result = c.accepts;
        opener.throws = c.throws;
        QGuiApplication::clipboard()->clear();
        const std::unique_ptr<QWidget> w = window();  // a window of its own: no toast of the last case
        callPhone(w.get(), shop.container(), c.phone);
        EXPECT_EQ(opener.opened.isEmpty() ? QString() : opener.opened.first().toString(), c.opened);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.copied);
        EXPECT_EQ(toast(w.get()), c.toast);
    }
}

}  // namespace
