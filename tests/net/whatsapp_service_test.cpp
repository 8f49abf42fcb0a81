/*
 * Checks how phone numbers, messages and addresses become links, and what happens when a link
 * cannot be opened. A recording opener and a recording share sheet stand in for the system, so
 * tests see each link or text passed on and can make either of them fail. WhatsAppService::send
 * tries a chat link first and falls back to the share sheet, while openSupport has no such
 * fallback. ExternalLinks checks web links before they reach the opener and builds phone and mail
 * links without opening them.
 */
#include "net/whatsapp_service.h"

#include "net/external_links.h"
#include "support/service_support.h"

#include <gtest/gtest.h>

namespace {

// The service works on the opener and sheet declared before it, so a test can change their flags
// after construction and still affect the next call.
struct WhatsApp {
    RecordingUrlOpener opener;
    RecordingShareSheet sheet;
    WhatsAppService service{opener, sheet};
    // Gives the links in their encoded form, so comparisons see the percent escapes that are
    // really sent.
    QStringList opened() const {
        QStringList out;
        for (const QUrl& u : opener.opened) out << QString::fromLatin1(u.toEncoded());
        return out;
    }
};

TEST(WhatsAppService, NormalisesIndianMobileNumbers) {
    // Everything but ASCII digits is dropped, the last ten digits are kept and 91 is put in front.
    // So "091-9847012345" becomes 0919847012345, then 9847012345, then 919847012345. Fewer than
    // ten digits, or a first digit of 4 or 5, gives none.
    const std::pair<std::optional<QString>, std::optional<QString>> cases[] = {
        {"+91 98470 12345", "919847012345"},
        {"09847012345", "919847012345"},
        {"9847012345", "919847012345"},
        {"091-9847012345", "919847012345"},
        {"Mobile: 98470-12345", "919847012345"},
        {"6000000000", "916000000000"},
        {"984701234", std::nullopt},        // 9 digits
        {"5847012345", std::nullopt},       // first digit 5
        {"04842345678", std::nullopt},      // landline: last 10 begin with 4
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
        {"९८४७०१२३४५", std::nullopt},       // digits of another script are not taken
    };
    for (const auto& [phone, expected] : cases) {
        SCOPED_TRACE(phone.value_or("(none)").toStdString());
        EXPECT_EQ(WhatsAppService::normalise(phone), expected);
    }
}

TEST(WhatsAppService, SendOpensTheChatWithTheTextEncoded) {
    WhatsApp w;
    // The & has to become %26, or it would end the text parameter and cut the message short. The
    // rupee sign turns into its three UTF-8 bytes.
    EXPECT_TRUE(awaitFuture(w.service.send("+91 98470 12345", "Total ₹120\nPaid & thanks (Anand's)!")));
    EXPECT_EQ(w.opened(),
              QStringList{"https://wa.me/919847012345?text=Total%20%E2%82%B9120%0APaid%20%26%20thanks%20(Anand's)!"});
    EXPECT_TRUE(w.sheet.shared.isEmpty());
}

TEST(WhatsAppService, SendFallsBackToTheShareSheet) {
    struct Case {
        const char* name;
        std::optional<QString> phone;
        bool opens, throws, sheetFails;
        bool expected;
        int opened;
    };
    // The last number counts calls to the opener. It is 0 when the number is unusable, as no link
    // is built, and 1 when the link was tried and then refused or threw.
    const Case cases[] = {
        {"unusable number", "12345", true, false, false, true, 0},
        {"no number", std::nullopt, true, false, false, true, 0},
        {"link refused", "9847012345", false, false, false, true, 1},
        {"opener throws", "9847012345", true, true, false, true, 1},
        {"sheet fails too", "12345", true, false, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WhatsApp w;
        w.opener.result = c.opens;
        w.opener.throws = c.throws;
        w.sheet.fails = c.sheetFails;
        EXPECT_EQ(awaitFuture(w.service.send(c.phone, "Bill 12")), c.expected);
        EXPECT_EQ(w.opener.opened.size(), c.opened);
        // The sheet is used exactly once in each case, even when it fails itself; only then is the
        // result false.
        ASSERT_EQ(w.sheet.shared.size(), 1);
        EXPECT_EQ(w.sheet.shared[0].text, "Bill 12");
        EXPECT_EQ(w.sheet.shared[0].subject, "");
    }
    WhatsApp w;
    EXPECT_TRUE(awaitFuture(w.service.share("Try zarvel", QStringLiteral("zarvel billing"))));
    EXPECT_EQ(w.sheet.shared[0].subject, "zarvel billing");
}

TEST(WhatsAppService, SupportChatTakesTheNumbersDigitsOnly) {
    struct Case {
        QString number;
        const char* link;  // nullptr: nothing opened
    };
    // Digits are kept without the check for a mobile number, so "123?text=x" shrinks to 123 and
    // cannot bring a text parameter of its own. Text that has no digits at all opens nothing,
    // while an empty number still opens a link that names no one.
    const Case cases[] = {
        {"919000000000", "https://wa.me/919000000000?text=Hi"},
        {"+91 90000 00000", "https://wa.me/919000000000?text=Hi"},
        {"123?text=x", "https://wa.me/123?text=Hi"},
        {"../../evil#", nullptr},
        {"", "https://wa.me/?text=Hi"},
        {"1234567890123456", nullptr},  // 16 digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number.toStdString());
        WhatsApp w;
        EXPECT_EQ(awaitFuture(w.service.openSupport(c.number, "Hi")), c.link != nullptr);
        EXPECT_EQ(w.opened(), c.link ? QStringList{c.link} : QStringList{});
        EXPECT_TRUE(w.sheet.shared.isEmpty());
    }
    WhatsApp refused;
    refused.opener.result = false;
    EXPECT_FALSE(awaitFuture(refused.service.openSupport("919000000000", "Hi")));
    // Unlike send, a refused support chat does not turn to the share sheet.
    EXPECT_TRUE(refused.sheet.shared.isEmpty());
}

TEST(ExternalLinks, OnlySecureWebLinksReachTheOpener) {
    // Spaces around a link are trimmed. A link needs a host and https; without a scheme it is
    // refused rather than completed.
    const std::pair<const char*, bool> cases[] = {
        {"https://zarvel.app/download", true},
        {" https://www.youtube.com/watch?v=abcdef ", true},
        {"http://zarvel.app/download", false},
        {"http://127.0.0.1:8787/file", true},  // loopback, in a test build
        {"file:///etc/passwd", false},
        {"smb://server/share/setup.exe", false},
        {"javascript:alert(1)", false},
        {"https:///path-only", false},
        {"zarvel.app/download", false},
        {"", false},
    };
    for (const auto& [link, allowed] : cases) {
        SCOPED_TRACE(link);
        RecordingUrlOpener opener;
        EXPECT_EQ(ExternalLinks::openWeb(opener, link),
                  allowed ? ExternalLinks::Opened::opened : ExternalLinks::Opened::refused);
        // A refused link must be stopped before the opener is called, not merely reported as
        // refused.
        EXPECT_EQ(opener.opened.size(), allowed ? 1 : 0);
    }
    RecordingUrlOpener failing;
    failing.result = false;
    // The link itself is fine but the opener declines it, which is reported as failed rather than
    // refused. An opener that throws gives the same result, and the exception goes no further.
    EXPECT_EQ(ExternalLinks::openWeb(failing, "https://zarvel.app"), ExternalLinks::Opened::failed);
    failing.throws = true;
    EXPECT_EQ(ExternalLinks::openWeb(failing, "https://zarvel.app"), ExternalLinks::Opened::failed);
}

TEST(ExternalLinks, PhoneAndMailLinksAreSanitised) {
    // Only digits and a leading plus survive. In the third row the 9 after "ext=" is therefore
    // joined to the number. Text without digits and a number of 16 digits give no link.
    const std::pair<QString, const char*> phones[] = {
        {"+91 90000 00000", "tel:+919000000000"},
        {"(0484) 234-5678", "tel:04842345678"},
        {"+91 90000 00000; ext=9?x", "tel:+9190000000009"},
        {"call us", nullptr},
        {"", nullptr},
        {"+1234567890123456", nullptr},
    };
    for (const auto& [phone, link] : phones) {
        SCOPED_TRACE(phone.toStdString());
        const auto url = ExternalLinks::tel(phone);
        // fromLatin1 turns a null pointer into a null string, which equals the empty one used when
        // there is no link, so nullptr in the table means that none was built.
        EXPECT_EQ(url ? QString::fromLatin1(url->toEncoded()) : QString(), QString::fromLatin1(link));
    }
    // Outer spaces are trimmed, and the domain needs a dot, so x@localhost is refused. A question
    // mark or line break inside the address could add recipients or headers, so the whole address
    // is refused instead of being escaped. A plus is written as %2B, since a bare one may be read
    // as a space.
    const std::pair<QString, const char*> mails[] = {
        {" support@zarvel.app ", "mailto:support@zarvel.app?subject=zarvel%20support%20shop-1"},
        {"help+shop@mail.zarvel.co.in", "mailto:help%2Bshop@mail.zarvel.co.in?subject=zarvel%20support%20shop-1"},
        {"a@b.c?cc=boss@x.com", nullptr},
        {"support@zarvel.app\nBcc: x@y.z", nullptr},
        {"no-at-sign.zarvel.app", nullptr},
        {"x@localhost", nullptr},
        {"", nullptr},
    };
    for (const auto& [mail, link] : mails) {
        SCOPED_TRACE(mail.toStdString());
        const auto url = ExternalLinks::mailto(mail, "zarvel support shop-1");
        EXPECT_EQ(url ? QString::fromLatin1(url->toEncoded()) : QString(), QString::fromLatin1(link));
    }
}

}  // namespace
