/*
 * Checks the text of UPI payment links and the test for a well-formed UPI id. Both tests run a
 * table of inputs through one UpiService function and name the failing row. The links are compared
 * as whole strings, so parameter order, escaping and left-out parameters all count.
 */
#include "printing/upi_service.h"

#include <gtest/gtest.h>

namespace {

struct UriCase {
    const char* what;
    QString vpa, payee;
    double amount;
    QString note;
    // No value and a blank value both leave "tr" out. A value such as "#", which loses its one
    // character to the filter, still gives an empty "tr=", so blankness is judged before the
    // filtering.
    std::optional<QString> ref;
    QString uri;
};

}  // namespace

TEST(UpiService, PaymentUriEncodesEachParameterInOrder) {
    using namespace Qt::StringLiterals;
    const UriCase cases[] = {
        {"a receipt's link", u"shop@okaxis"_s, u"Sree Stores"_s, 347.5, u"Bill INV-0042"_s, u"INV-0042"_s,
         u"upi://pay?pa=shop%40okaxis&pn=Sree+Stores&am=347.50&cu=INR&tn=Bill+INV-0042&tr=INV-0042"_s},
        {"trimmed id, blank payee, no note, no ref", u"  a.b@ybl "_s, u"   "_s, 1, u"   "_s, std::nullopt,
         u"upi://pay?pa=a.b%40ybl&pn=Shop&am=1.00&cu=INR"_s},
        {"rounded amount, reference stripped to its kept characters", u"x@y"_s, u"A/B & Co"_s, 1234.567,
         u"zarvel test"_s, u" INV/2024 07 "_s,
         u"upi://pay?pa=x%40y&pn=A%2FB+%26+Co&am=1234.57&cu=INR&tn=zarvel+test&tr=INV202407"_s},
        {"a reference of nothing kept is still added", u"x@y"_s, u"P"_s, 10, QString(), u"#"_s,
         u"upi://pay?pa=x%40y&pn=P&am=10.00&cu=INR&tr="_s},
        {"a blank reference is left out", u"x@y"_s, u"P"_s, 10, QString(), u"  "_s,
         u"upi://pay?pa=x%40y&pn=P&am=10.00&cu=INR"_s},
        {"unreserved marks stay, non-ASCII is UTF-8", u"a-b_c.d~e@x"_s, u"ചായ കട"_s, 0.005, u"Tea+milk"_s, std::nullopt,
         u"upi://pay?pa=a-b_c.d~e%40x&pn=%E0%B4%9A%E0%B4%BE%E0%B4%AF+%E0%B4%95%E0%B4%9F&am=0.01&cu=INR&tn=Tea%2Bmilk"_s},
        {"empty id, and a non-finite amount written as 0", QString(), u"P"_s, std::nan(""), QString(), std::nullopt,
         u"upi://pay?pa=&pn=P&am=0.00&cu=INR"_s},
        {"a line break in the note cannot start a new parameter", u"x@y"_s, u"P"_s, 5, u"a\n&am=1"_s, std::nullopt,
         u"upi://pay?pa=x%40y&pn=P&am=5.00&cu=INR&tn=a%0A%26am%3D1"_s},
    };
    for (const UriCase& c : cases)
        EXPECT_EQ(UpiService::paymentUri({.upiId = c.vpa, .payee = c.payee, .amount = c.amount, .note = c.note, .reference = c.ref}),
                  c.uri)
            << c.what;
}

// Outer spaces are ignored. The part before "@" needs two characters or more ("ab" passes, "s"
// does not); the part after it needs two or more letters, so "o", "ok1" and "ok.axis" fail.
TEST(UpiService, LooksLikeVpaWantsTheWholeForm) {
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"shop@okaxis", true}, {"  ab@yb  ", true},     {"first.last_1-2@ybl", true}, {"AB@UPI", true},
        {"shopokaxis", false}, {"s@okaxis", false},     {"shop@ok1", false},          {"shop@ok.axis", false},
        {"shop@o", false},     {"shop@@okaxis", false}, {"sh op@okaxis", false},      {"shop@okaxis x", false},
        {"", false},           {"@okaxis", false},      {"ഷോപ്പ്@okaxis", false},
    };
    // The rows hold UTF-8 bytes, so fromUtf8 is needed for the Malayalam one to reach the check as
    // letters.
    for (const Case& c : cases) EXPECT_EQ(UpiService::looksLikeVpa(QString::fromUtf8(c.text)), c.ok) << c.text;
}
