#include "staff/staff_service.h"

#include "net/service_envelope.h"
#include "support/service_support.h"

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

const QString kCodePath = QStringLiteral("/api/v1/device/pin/code");
const QString kVerifyPath = QStringLiteral("/api/v1/device/pin/verify");

// The members are built in this order: both services are made from dev and standIn.client(), so
// those two have to be declared first.
struct Staff {
    StandInFixture standIn;
    ServiceDevice dev;
    StaffService service{dev.storage, dev.device, standIn.client(), ServiceTimeouts::both(20s)};
    // For a server that never answers.
    StaffService quick{dev.storage, dev.device, standIn.client(), {20s, 300ms}};

    // Gives the device its shop. A case about a device that is not set up has to take "tenant_id"
    // out again.
    Staff() { dev.setShop(); }
};

// The message of the StaffException a call failed with; "" when it succeeded.
template <class T>
QString failure(QFuture<T> call) {
    // awaitFuture rethrows what the future failed with, so the type of the exception can be told
    // apart here. Another type marks the test as failed by itself, since the empty text returned
    // after it would otherwise look like a success.
    try {
        awaitFuture(call);
    } catch (const StaffException& e) {
        return e.message();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not a StaffException: " << e.what();
    }
    return {};
}

TEST(StaffService, CodeIsRequestedAndVerifiedOnce) {
    Staff s;
    EXPECT_EQ(awaitFuture(s.service.requestResetCode()), kStandInMobile);
    const Json sent = s.standIn.onlyBody(kCodePath);
    // The dumps are compared as text and ordered_json keeps the order of insertion, so the order
    // of the keys is checked as well as their values.
    EXPECT_EQ(sent.dump(), Json({{"tenantId", "shop-1"},
                                 {"deviceId", s.dev.deviceId().toStdString()},
                                 {"appVersion", "2.3.0"}})
                               .dump());
    EXPECT_EQ(s.standIn.server().requests(kCodePath).first().header("content-type"), "application/json");

    const QString code = s.standIn.lastResetCode();
    ASSERT_EQ(code.size(), 6);
    // The spaces around the code are there to be trimmed: the body compared below holds the bare
    // six digits.
    EXPECT_EQ(failure(s.service.verifyResetCode("  " + code + " ")), "");
    Json verified = sent;
    verified["code"] = code.toStdString();  // trimmed, after the common keys
    EXPECT_EQ(s.standIn.onlyBody(kVerifyPath).dump(), verified.dump());
    // Spent: the same code does not work twice.
    EXPECT_EQ(failure(s.service.verifyResetCode(code)), StaffService::wrongCodeMessage());
}

TEST(StaffService, NoShopIdFailsBeforeAnyRequest) {
    Staff s;
    s.dev.storage.remove("tenant_id");
    EXPECT_EQ(failure(s.service.requestResetCode()), ServiceCalls::notSetUpMessage());
    EXPECT_EQ(failure(s.service.verifyResetCode("123456")), ServiceCalls::notSetUpMessage());
    // Covers both calls above: neither the code request nor the verification reached the server.
    EXPECT_TRUE(s.standIn.server().requests().isEmpty());
}

TEST(StaffService, RepliesAndTransportFailuresGiveTheirSentences) {
    const QString noInternet = StaffService::noInternetMessage();
    struct Case {
        const char* name;
        // The loop dereferences this without asking, so each case has to set it.
        std::optional<standin::Fault> fault;
        const char* sentTo;      // the number requestResetCode gives, when it succeeds
        QString failure;         // requestResetCode's failure
    };
    // The first group shows that isValid has to be a real boolean: 1 or a text gives the general
    // sentence with the HTTP status in it. Messages from the server are joined with a space. The
    // valid cases show that isValid decides and not the status: a 500 with isValid true succeeds,
    // and its number 7 is given as the text "7". Missing data gives an empty number, not a
    // failure.
    const Case cases[] = {
        {"isValid as text", standin::Fault::badEnvelope(), "", "Could not reach zarvel (200). Try again."},
        {"isValid as 1", standin::Fault::status(200, R"({"isValid":1,"data":{"result":{"sentTo":"x"}}})"), "",
         "Could not reach zarvel (200). Try again."},
        {"two messages", standin::Fault::status(400, R"({"isValid":false,"errorMessages":["Shop blocked.","Call us."]})"),
         "", "Shop blocked. Call us."},
        {"400 without messages", standin::Fault::status(400, R"({"isValid":false})"), "",
         "Could not reach zarvel (400). Try again."},
        {"502 HTML", standin::Fault::nonJson(502), "", "Could not reach zarvel (502). Try again."},
        {"valid without data", standin::Fault::status(200, R"({"isValid":true})"), "", ""},
        {"valid on a 500", standin::Fault::status(500, R"({"isValid":true,"data":{"result":{"sentTo":7}}})"), "7", ""},
        {"silent server", standin::Fault::silence(), "", noInternet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Staff s;
        s.standIn.server().inject("", *c.fault);
        // The silent server is asked through quick, whose second limit is 300 ms; the other
        // service would hold the test for its 20 s.
        const QFuture<QString> call = (c.fault->kind == standin::Fault::Kind::silence ? s.quick : s.service).requestResetCode();
        EXPECT_EQ(failure(call), c.failure);
        if (c.failure.isEmpty()) {
            // Copies of a QFuture share their state, so the call is finished once failure() has
            // waited for its copy. result() would rethrow if the call had failed, hence the
            // condition.
            EXPECT_EQ(call.result(), c.sentTo);
        }
    }
    ServiceDevice dev;
    dev.setShop();
    // Here nothing listens at all. A refused connection has to give the same sentence as a server
    // that stays silent.
    StaffService closed(dev.storage, dev.device, ServiceClient(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedLoopbackPort()))));
    EXPECT_EQ(failure(closed.requestResetCode()), noInternet);
}

TEST(StaffService, VerifyNeedsOkTrue) {
    // None of these has the boolean true in ok: it is missing, a text, a number or false. Each has
    // to read as a wrong code, although the envelope itself is valid.
    const char* bodies[] = {
        R"({"isValid":true})",
        R"({"isValid":true,"data":{"result":{"ok":"true"}}})",
        R"({"isValid":true,"data":{"result":{"ok":1}}})",
        R"({"isValid":true,"data":{"result":{"ok":false}}})",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        Staff s;
        s.standIn.server().inject("", standin::Fault::status(200, body));
        EXPECT_EQ(failure(s.service.verifyResetCode("123456")), StaffService::wrongCodeMessage());
    }
    // The counterpart of the loop: no code was requested here, so the success comes from the
    // injected ok alone.
    Staff s;
    s.standIn.server().inject("", standin::Fault::status(200, R"({"isValid":true,"data":{"result":{"ok":true}}})"));
    EXPECT_EQ(failure(s.service.verifyResetCode("123456")), "");
}

}  // namespace
