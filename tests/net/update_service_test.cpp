#include "net/update_service.h"

#include "support/service_support.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const QString kContact = QStringLiteral("/api/v1/public/contact");

UpdateService::Contact contactRequest() {
    // The values go by position: business name, message, mobile, name, shop id, topic. The posted
    // body has another order.
    return {"Anand Stores", "Printer not printing", "", "Anand", "shop-1", "printer"};
}

TEST(UpdateServiceContact, SendsTheSevenFieldsInOrder) {
    StandInFixture standIn;
    EXPECT_TRUE(awaitFuture(UpdateService(standIn.client()).contact(contactRequest())));
    // Six fields come from the contact; the service adds source itself. Comparing the dumped text
    // checks their order as well.
    EXPECT_EQ(standIn.onlyBody(kContact).dump(),
              R"({"name":"Anand","mobile":"","message":"Printer not printing","topic":"printer",)"
              R"("tenantId":"shop-1","businessName":"Anand Stores","source":"app"})");
    EXPECT_TRUE(standIn.server().requests(kContact).first().header("authorization").isEmpty());
}

TEST(UpdateServiceContact, TrueOnlyForStatus200WithAValidEnvelope) {
    struct Case {
        const char* name;
        std::optional<standin::Fault> fault;
        bool expected;
    };
    // Status and envelope must both be right: 201 with a valid envelope is false, and so is 200
    // with a refusing one.
    const Case cases[] = {
        {"accepted", std::nullopt, true},
        {"201 valid", standin::Fault::status(201, R"({"isValid":true})"), false},
        {"200 refused", standin::Fault::status(200, R"({"isValid":false,"errorMessages":["No"]})"), false},
        {"200 isValid text", standin::Fault::badEnvelope(), false},
        {"502 HTML", standin::Fault::nonJson(), false},
        {"silence", standin::Fault::silence(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandInFixture standIn;
        if (c.fault) standIn.server().inject(kContact, *c.fault);
        const bool silent = c.fault && c.fault->kind == standin::Fault::Kind::silence;
        // Only the silent case gets a short reply limit, as it has to run out. The others keep 20
        // seconds, so a slow machine cannot turn them into time-outs.
        const UpdateService service(standIn.client(), {20s, silent ? 300ms : 20s});
        EXPECT_EQ(awaitFuture(service.contact(contactRequest())), c.expected);
    }
    const UpdateService closed(ServiceClient(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedLoopbackPort()))));
    EXPECT_FALSE(awaitFuture(closed.contact(contactRequest())));
}

}  // namespace
