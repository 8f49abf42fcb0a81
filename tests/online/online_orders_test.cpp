// Online orders: reading what the service sends, and the poller against the stand-in
// service on 127.0.0.1 with the time and the timers in the test's hands.
#include "online/online_exception.h"
#include "online/online_order.h"
#include "online/online_orders_controller.h"
#include "online/online_providers.h"
#include "online/online_shop_service.h"
#include "providers/core_providers.h"
#include "standin/routes_online.h"
#include "support/manual_timers.h"
#include "support/qt_print.h"
#include "support/service_support.h"
#include "support/temp_shop.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace online_orders_test {

const QString kOrdersPath = QStringLiteral("/api/v1/device/shop/orders");
const QString kStatusPath = QStringLiteral("/api/v1/device/shop/orders/status");

// Keeps the order of the list, which lets the tests check position as well as content.
QStringList numbersOf(const QList<OnlineOrder>& orders) {
    QStringList out;
    for (const OnlineOrder& o : orders) out << o.orderNo;
    return out;
}

// A shop whose poller talks to the stand-in; the clock of both and the timers are the
// test's.
struct Polling {
    ManualClock clock;
    StandInFixture standIn{clock.clock()};
    TempShop shop;
    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();

    // The clock and the overrides are put in place here, before a test can reach the controller
    // through orders().
    Polling() {
        ProviderContainer& c = shop.container();
        c.setClock(clock.clock());
        c.overrideProvider<AppTimers>(appTimersProvider, [t = timers](ProviderContainer&) { return t; });
        // The function keeps a pointer to this object, so a Polling has to stay where it was built
        // and must not be copied or moved.
        c.overrideProvider<OnlineShopService>(onlineShopServiceProvider, [this](ProviderContainer& pc) {
            return std::make_shared<OnlineShopService>(pc.database(), pc.storage(), pc.read(deviceServiceProvider),
                                                       standIn.client());
        });
        // The same shop id that place() puts orders under. With another id the poller would ask
        // for a different shop's orders.
        c.storage().saveString(QStringLiteral("tenant_id"), kStandInShop);
    }

    OnlineOrdersController& orders() { return shop.container().read(onlineOrdersProvider); }
    const OnlineOrdersState& state() { return orders().state(); }
    // A customer placing an order now.
    QString place(const QString& name, Json extra = Json::object()) {
        // Set last, so the name given wins over a customerName already in extra.
        extra["customerName"] = name.toStdString();
        return QString::fromStdString(
            standin::online::addOrder(standIn.server(), kStandInShop, extra, clock.now)["orderNo"].get<std::string>());
    }
    // Moves the clock and nothing else; a due timer still waits for timers->fire().
    void later(int seconds = 60) { clock.now = clock.now.addSecs(seconds); }
    QList<standin::Request> polls() { return standIn.server().requests(kOrdersPath); }
    // The cursor the last poll sent; null when it sent none.
    Json lastSince() {
        // Needs at least one poll to have been received, since last() must not be called on an
        // empty list.
        const Json body = polls().last().json();
        return body.contains("since") ? body["since"] : Json();
    }
};

TEST(OnlineOrderReading, KeysDefaultsAndCleaning) {
    // Handed to fromJson() as the time of reading. Orders with a missing or unreadable createdAt
    // take this value.
    const QDateTime now(QDate(2025, 1, 15), QTime(10, 0));
    struct Case {
        const char* name;
        const char* json;
        std::function<void(const OnlineOrder&)> check;
    };
    const Case cases[] = {
        {"empty", "{}",
         [&](const OnlineOrder& o) {
             EXPECT_EQ(o.orderNo, "");
             EXPECT_EQ(o.mode, "pickup");
             EXPECT_EQ(o.status, OnlineStatus::newOrder);
             EXPECT_EQ(o.createdAt, now);
             EXPECT_TRUE(o.items.isEmpty());
             EXPECT_EQ(o.howLabel(), "Pickup");
         }},
        {"statuses that are no word of ours",
         R"({"status":"eaten","items":null,"createdAt":"yesterday"})",
         [&](const OnlineOrder& o) {
             // A word outside the known ones is not an error: the order is kept and treated as
             // new, so it still gets noticed.
             EXPECT_EQ(o.status, OnlineStatus::newOrder);
             EXPECT_EQ(o.createdAt, now);
         }},
        {"a number for a status, numbers for texts", R"({"status":2,"orderNo":17,"table":4,"mode":"table"})",
         [&](const OnlineOrder& o) {
             // The number 2 is not taken as a position in the list of statuses. For the order
             // number and the table, a JSON number is accepted and turned into text.
             EXPECT_EQ(o.status, OnlineStatus::newOrder);
             EXPECT_EQ(o.orderNo, "17");
             EXPECT_EQ(o.howLabel(), "Table 4");
         }},
        {"every status word", R"({"status":"cancelled","mode":"delivery","createdAt":"2025-01-14T20:30:00Z"})",
         [&](const OnlineOrder& o) {
             EXPECT_EQ(o.status, OnlineStatus::cancelled);
             EXPECT_EQ(o.howLabel(), "Delivery");
             // Compares the instant in milliseconds, so the check holds whatever time zone the
             // parsed value is expressed in.
             EXPECT_EQ(o.createdAt.toMSecsSinceEpoch(),
                       QDateTime(QDate(2025, 1, 14), QTime(20, 30), Qt::UTC).toMSecsSinceEpoch());
         }},
        {"an item without qty and unit is one piece",
         R"({"items":[{"id":"p3","name":"Idli","price":30},7,"x",{"qty":0.5,"unit":"kg"}],"total":75.5})",
         [&](const OnlineOrder& o) {
             // Four entries go in and two come out: the 7 and the "x" are not objects and are
             // skipped without failing the order.
             ASSERT_EQ(o.items.size(), 2);
             EXPECT_EQ(o.items[0], (OnlineOrderItem{"p3", "Idli", 30, 1, "pc"}));
             EXPECT_EQ(o.items[1], (OnlineOrderItem{"", "", 0, 0.5, "kg"}));
             EXPECT_EQ(o.total, 75.5);
         }},
        {"control characters never reach a table or a ticket",
         "{\"orderNo\":\"W\\u001b1\",\"customerName\":\"Ra\\u001b@vi\",\"customerPhone\":\"98470\\u000712345\","
         "\"note\":\"less oil\\nno\\u001d onion\",\"address\":\"MG Road\\r\\nKochi\","
         "\"items\":[{\"name\":\"Tea\\u001bi\\u0001\",\"unit\":\"c\\u0000up\"}]}",
         [&](const OnlineOrder& o) {
             // The literal is split in two because a hex escape takes in all the hex digits after
             // it; written together, the 1 would become part of the escape.
             EXPECT_EQ(o.orderNo, "W\x1b"
                                  "1");  // the service's own key goes back as it came
             // The control character turns into a space while the printable "@" after it stays.
             // Dropping the one character takes away its effect on a printer or table.
             EXPECT_EQ(o.customerName, "Ra @vi");
             EXPECT_EQ(o.customerPhone, "98470 12345");
             // Line breaks survive in a note. The other control character becomes a space beside
             // the one already there, hence the two spaces.
             EXPECT_EQ(o.note, "less oil\nno  onion");
             // A carriage return with a line feed becomes one line break, not two.
             EXPECT_EQ(o.address, "MG Road\nKochi");
             // The trailing space stands for the last control character, which shows that the text
             // is not trimmed after cleaning.
             EXPECT_EQ(o.items[0].name, "Tea i ");
             // The zero character inside the unit does not end the text; "up" after it is still
             // read.
             EXPECT_EQ(o.items[0].unit, "c up");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(OnlineOrder::fromJson(Json::parse(c.json), now));
    }

    const QString unreadable = QStringLiteral("The service sent an order this app cannot read. Try again later.");
    // Unlike a missing value or a stray list entry, these fail the whole order: items that are an
    // object, amounts sent as text, and numbers far out of range in either direction.
    for (const char* bad : {R"({"items":{"name":"Tea"}})", R"({"items":[{"price":"30"}]})", R"({"total":"99"})",
                            R"({"items":[{"qty":1e300}]})", R"({"total":-2e9})"}) {
        SCOPED_TRACE(bad);
        try {
            OnlineOrder::fromJson(Json::parse(bad), now);
            // Reached only when nothing was thrown, which would otherwise pass unnoticed.
            ADD_FAILURE() << "read";
        } catch (const OnlineException& e) {
            EXPECT_EQ(e.message(), unreadable);
        }
    }
}

TEST(OnlineOrderPolling, TheFirstPollBringsOrdersInQuietlyAndLaterOnesAreFresh) {
    Polling p;
    const QStringList first{p.place("Ravi"), p.place("Mini"), p.place("Joy")};
    QSignalSpy changes(&p.orders(), &OnlineOrdersController::changed);
    // What the main screen would announce, as it listens.
    QList<QStringList> announced;
    // The listener compares each new state with the one before it, so the starting state must be
    // taken before the first signal.
    OnlineOrdersState last = p.state();
    QObject::connect(&p.orders(), &OnlineOrdersController::changed, [&] {
        if (p.state().announces(last)) announced << p.state().fresh;
        last = p.state();
    });
    p.orders().start();
    // A second start() must change nothing. The single poll below and the single 60-second timer
    // fired later both depend on that.
    p.orders().start();
    ASSERT_TRUE(spinUntil([&] { return p.state().refreshedAt.has_value(); }));
    EXPECT_EQ(p.polls().size(), 1);
    EXPECT_TRUE(p.lastSince().is_null());
    EXPECT_EQ(p.state().orders.size(), 3);
    EXPECT_TRUE(p.state().fresh.isEmpty());
    EXPECT_EQ(p.state().newCount(), 3);
    EXPECT_FALSE(p.state().loading);
    // Both calls to start() together give two signals, so the second call did not even announce a
    // change.
    EXPECT_EQ(changes.size(), 2);  // loading, then the result
    const int firstPoll = p.state().freshPoll;

    // A minute on: a fourth order, and one of the first accepted on the service.
    p.later(30);
    // Changed at 10:00:30 and so after the cursor of 10:00:00, which is why the next poll brings
    // this order again with its new status.
    standin::online::setOrderStatus(p.standIn.server(), kStandInShop, first[1], "accepted", p.clock.now);
    p.later(30);
    const QString fourth = p.place("Anu");
    EXPECT_EQ(p.timers->fire(60s), 1);
    // Works only because loading is set as soon as a poll begins; if it were set later, this wait
    // would end before the reply came.
    ASSERT_TRUE(spinUntil([&] { return !p.state().loading; }));
    EXPECT_EQ(p.lastSince(), "2025-01-15T10:00:00.000");
    // The service sends back orders changed at the cursor's own time too, so the first three
    // return in this reply. Only an order number not seen before counts as fresh.
    EXPECT_EQ(p.state().fresh, QStringList{fourth});
    EXPECT_EQ(announced, QList<QStringList>{{fourth}});
    EXPECT_NE(p.state().freshPoll, firstPoll);
    EXPECT_EQ(numbersOf(p.state().orders).first(), fourth);  // newest first
    EXPECT_EQ(p.state().orders.size(), 4);
    for (const OnlineOrder& o : p.state().orders)
        if (o.orderNo == first[1]) {
            EXPECT_EQ(o.status, OnlineStatus::accepted);
        }
    // Three new orders, plus Anu's, less the one accepted: 3 + 1 - 1 = 3.
    EXPECT_EQ(p.state().newCount(), 3);
    EXPECT_EQ(p.state().refreshedAt, p.clock.now);

    // Coming back to the foreground polls too; nothing new: fresh is empty, a new poll.
    p.later();
    const int before = p.state().freshPoll;
    EXPECT_EQ(p.timers->resume(), 1);
    // Counts the polls as well, so the wait cannot end on the state left by the second one.
    ASSERT_TRUE(spinUntil([&] { return p.polls().size() == 3 && !p.state().loading; }));
    EXPECT_TRUE(p.state().fresh.isEmpty());
    // The poll number grows even when nothing arrives, which lets a listener tell a new empty
    // result from the old state.
    EXPECT_GT(p.state().freshPoll, before);
    EXPECT_EQ(p.lastSince(), "2025-01-15T10:01:00.000");
    EXPECT_EQ(announced.size(), 1);  // the poll after kept nothing to announce again
}

TEST(OnlineOrderPolling, TheCursorSurvivesEmptyServerTimesAndFailures) {
    Polling p;
    p.place("Ravi");
    // Takes Ravi's order in as part of the quiet first poll. Without it, the first order placed in
    // the loop would not be reported as fresh.
    awaitFuture(p.orders().refresh());

    struct Case {
        const char* name;
        standin::Fault fault;
        std::optional<QString> error;  // none: the poll is good
    };
    const Case cases[] = {
        {"no server time", standin::Fault::status(200, R"({"isValid":true,"data":{"result":{"orders":[],"serverTime":""}}})"),
         std::nullopt},
        {"no connection", standin::Fault::drop(), "No internet. Connect and try again."},
        {"refused", standin::Fault::status(403, R"({"isValid":false,"errorMessages":["Shop paused."]})"), "Shop paused."},
        {"an order that cannot be read",
         standin::Fault::status(200, R"({"isValid":true,"data":{"result":{"orders":[{"orderNo":"X","total":"lots"}],"serverTime":"2030-01-01T00:00:00.000"}}})"),
         "The service sent an order this app cannot read. Try again later."},
        {"a 50 MB reply", standin::Fault::status(200, QByteArray(50 * 1024 * 1024, ' ')),
         "The service sent a reply this app could not understand. Try again later."},
    };
    // Each round has three polls a minute apart. In the first round the good one at 10:01 sets the
    // cursor, the faulty one at 10:02 must leave it alone, and the one at 10:03 must still ask
    // from 10:01.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p.later();
        const QString arrived = p.place("Mini");
        awaitFuture(p.orders().refresh());
        const OnlineOrdersState before = p.state();
        ASSERT_EQ(before.fresh, QStringList{arrived});
        const std::optional<QString> cursor = p.orders().since();
        // The value is dereferenced further down, so the test stops here if there is none.
        ASSERT_TRUE(cursor);

        p.later();
        p.standIn.server().inject(kOrdersPath, c.fault);
        awaitFuture(p.orders().refresh());
        p.standIn.server().clearFaults();
        const OnlineOrdersState s = p.state();
        // A failed poll keeps the orders already on screen but empties fresh, so the last arrival
        // is not announced a second time.
        EXPECT_EQ(s.orders, before.orders);
        EXPECT_TRUE(s.fresh.isEmpty());
        EXPECT_FALSE(s.loading);
        EXPECT_EQ(s.error, c.error);
        // An empty server time is still a good poll and moves the refresh time; the cases with an
        // error leave it where it was.
        EXPECT_EQ(s.refreshedAt, c.error ? before.refreshedAt : std::optional<QDateTime>(p.clock.now));
        // In the unreadable order's case the reply carries a time in 2030. Taking it as the cursor
        // would skip the orders placed before then.
        EXPECT_EQ(p.orders().since(), cursor);

        // The next poll asks from the same point, and a good one clears the error.
        p.later();
        awaitFuture(p.orders().refresh());
        EXPECT_EQ(p.lastSince(), cursor->toStdString());
        EXPECT_EQ(p.state().error, std::nullopt);
    }
}

TEST(OnlineOrderPolling, TwoRefreshesMakeOneRequest) {
    Polling p;
    p.place("Ravi");
    // Holds the reply back so that the second refresh() falls while the first is still under way.
    p.standIn.server().inject(kOrdersPath, standin::Fault::delay(200));
    QFuture<void> a = p.orders().refresh();
    EXPECT_TRUE(p.state().loading);
    QFuture<void> b = p.orders().refresh();
    EXPECT_EQ(p.timers->fire(60s), 0);  // not started: no timer
    awaitFuture(b);
    // Only the second future was awaited; the first being finished too shows that both waited for
    // the same request.
    EXPECT_TRUE(a.isFinished());
    EXPECT_EQ(p.polls().size(), 1);
    EXPECT_EQ(p.state().orders.size(), 1);
}

TEST(OnlineOrderPolling, MoveReplacesTheOrderOrChangesNothing) {
    Polling p;
    const QString ravi = p.place("Ravi");
    p.later();
    const QString mini = p.place("Mini");
    awaitFuture(p.orders().refresh());
    p.later();
    p.place("Joy");
    // A second refresh so that Joy's order is fresh. The check after the move, that fresh is
    // empty, would prove nothing if it had been empty before.
    awaitFuture(p.orders().refresh());
    ASSERT_EQ(p.state().fresh.size(), 1);
    const QStringList order = numbersOf(p.state().orders);

    // A copy, because the move replaces the state this order is read from. Newest come first, so
    // the last one is Ravi's.
    const OnlineOrder target = p.state().orders.last();
    ASSERT_EQ(target.orderNo, ravi);
    awaitFuture(p.orders().move(target, OnlineStatus::accepted));
    EXPECT_EQ(p.standIn.server().requests(kStatusPath).last().json()["status"], "accepted");
    EXPECT_EQ(numbersOf(p.state().orders), order);  // in place
    EXPECT_EQ(p.state().orders.last().status, OnlineStatus::accepted);
    // The move changes the state as well, and a fresh list left over from the poll could make a
    // listener announce Joy's order again.
    EXPECT_TRUE(p.state().fresh.isEmpty());

    const OnlineOrdersState before = p.state();
    p.standIn.server().inject(kStatusPath, standin::Fault::status(400, R"({"isValid":false,"errorMessages":["Order is closed."]})"));
    // The refusal reaches the caller through the future, and the list stays as it was: the new
    // status is not shown before the service agrees.
    EXPECT_EQ(failureOf(p.orders().move(before.orders[1], OnlineStatus::done)), "Order is closed.");
    EXPECT_EQ(p.state().orders, before.orders);
    EXPECT_EQ(before.orders[1].orderNo, mini);
}

}  // namespace online_orders_test
