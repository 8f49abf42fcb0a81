// The message controller over a real shop file, a real outbox and the stand-in service,
// with the time and the timers in the test's hands.
#include "support/await.h"
#include "whatsapp/wa_controller.h"

#include "data/db/executor.h"
#include "data/models/app_settings.h"
#include "data/models/parties.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/sales_seed.h"
#include "net/storage_service.h"
#include "providers/core_providers.h"
#include "providers/settings_providers.h"
#include "settings/settings_controller.h"
#include "standin/routes_whatsapp.h"
#include "support/manual_timers.h"
#include "support/service_support.h"
#include "support/temp_shop.h"
#include "utils/json_read.h"
#include "whatsapp/wa_outbox.h"
#include "whatsapp/wa_providers.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// Storage entries that outlive a run: the key of the last round of reminders, and the last day the
// summary was dealt with. Tests set them to play an earlier run of the app.
const QString kDueWeek = QString::fromLatin1(WaController::dueWeekKey);
const QString kSummaryDay = QString::fromLatin1(WaController::summaryDayKey);

QDateTime local(int y, int m, int d, int h, int min = 0) { return QDateTime(QDate(y, m, d), QTime(h, min)); }

// A shop with the controller's parts: its clock and timers are the test's, its service the
// stand-in. The controller is made on first use and has run its first tick by then.
struct Messaging {
    StandInFixture standIn;
    TempShop shop;
    ManualClock clock;
    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
    // The container owns the controller. Null means no test has asked for it, and then the
    // destructor has nothing to wait for.
    WaController* made = nullptr;

    explicit Messaging(const WaSettings& wa = WaSettings(), const QDateTime& now = local(2025, 1, 15, 10)) {
        clock.now = now;
        ProviderContainer& c = shop.container();
        // The clock, timers and service are put in place before anything reads the controller,
        // because it is built from what the container holds at that moment.
        c.setClock(clock.clock());
        c.overrideProvider<AppTimers>(appTimersProvider, [t = timers](ProviderContainer&) { return t; });
        c.overrideProvider<WaService>(waServiceProvider, [this](ProviderContainer& pc) {
            return std::make_shared<WaService>(pc.database(), pc.storage(), pc.read(deviceServiceProvider),
                                               standIn.client());
        });
        c.storage().saveString(QStringLiteral("tenant_id"), kStandInShop);
        configure(wa);
    }
    ~Messaging() {
        // Lets a flush nobody waited for end before the shop goes.
        if (made) {
            EXPECT_TRUE(QTest::qWaitFor([this] { return !made->flushing(); }, kHungWaitMs));
        }
    }

    // Replaces all the message settings at once, so a test passes every one it still wants. The
    // mobile is where the day-end summary goes unless the settings name another number, and the
    // owner's name is the one it carries.
    void configure(const WaSettings& wa, const QString& mobile = kStandInMobile) {
        awaitFuture(shop.container().read(settingsProvider).update([&](AppSettings s) {
            s.wa = wa;
            s.profile.mobile = mobile;
            s.profile.ownerName = QStringLiteral("Anil");
            return s;
        }));
    }
    StorageService& storage() { return shop.container().storage(); }

    WaController& controller() {
        if (!made) {
            made = &shop.container().read(waControllerProvider);
            // The spy has to be there before the event loop runs again, or the first tick could
            // end unseen. Anything a test wants that tick to find, such as customers or stored
            // days, must be set before the first call of controller().
            QSignalSpy first(made, &WaController::tickDone);
            EXPECT_TRUE(first.wait(kHungWaitMs)) << "no first tick";
        }
        return *made;
    }
    void tick() { awaitFuture(controller().tick()); }

    // A customer owing `owes` (a credit long ago), with a payment at `paidAt` when given.
    qint64 customer(const QString& name, const QString& phone, double owes,
                    std::optional<QDateTime> paidAt = std::nullopt) {
        return shop.sync([&](Executor& ex) {
            Customer c;
            c.name = name;
            c.phone = phone;
            const qint64 id = CustomerRepository::save(ex, c);
            CreditEntry credit;
            credit.customerId = id;
            // The payment of 100 is added to the credit first, so the balance still ends at
            // `owes`: for 400 the entries are 500 and -100.
            credit.amount = owes + (paidAt ? 100 : 0);
            credit.createdAt = local(2024, 6, 1, 9);
            // With nothing owed and no payment, the customer gets no entry at all.
            if (credit.amount > 0) CustomerRepository::addEntry(ex, credit);
            if (paidAt) {
                CreditEntry paid;
                paid.customerId = id;
                paid.type = QStringLiteral("payment");
                paid.amount = 100;
                paid.createdAt = *paidAt;
                CustomerRepository::addEntry(ex, paid);
            }
            return id;
        });
    }
    // Puts a message straight into the outbox.
    void put(const QString& key, WaKind kind = WaKind::due) {
        WaMessage m;
        m.key = key;
        m.kind = kind;
        m.toPhone = QStringLiteral("9847012345");
        m.payload = WaPayload::due(250, false);
        shop.sync([m](Executor& ex) { EXPECT_TRUE(WaOutbox::add(ex, m)); });
    }
    // Every message, oldest first.
    QList<WaMessage> rows() {
        return shop.sync([](Executor& ex) {
            QList<WaMessage> out;
            for (const Row& r : ex.query("SELECT * FROM wa_outbox ORDER BY id")) out.append(WaMessage::fromRow(r));
            return out;
        });
    }
    QStringList keys() {
        QStringList out;
        for (const WaMessage& m : rows()) out << m.key;
        return out;
    }
    // The keys posted to the service, in order.
    QStringList posted() {
        QStringList out;
        for (const standin::Request& r : standIn.server().requests(QString::fromLatin1(WaService::sendPath)))
            out << JsonRead::text(JsonRead::field(r.json(), "key"));
        return out;
    }
};

// Weekdays count from Monday as 1, so 3 is Wednesday. The reminders themselves are not switched on
// here; a test that wants a tick to run a round sets dueReminders too.
WaSettings weekly(int weekday, int hour = 10) {
    WaSettings wa;
    wa.repeat = WaRepeat::week;
    wa.dueWeekday = weekday;
    wa.reminderHour = hour;
    return wa;
}

// ---- Bills and payments -------------------------------------------------------------

TEST(WaController, BillsGoToMobileNumbersWithTheBalanceAfterTheSale) {
    struct Case {
        const char* name;
        std::optional<QString> phone;
        bool withCustomer;
        std::optional<double> balance;  // none: nothing queued
    };
    // A landline queues nothing, just like no phone. The two mobiles are written differently on
    // purpose; both must end up as the same ten digits.
    const Case cases[] = {
        {"no phone", std::nullopt, false, std::nullopt},
        {"not a mobile", QStringLiteral("040 2345 6789"), false, std::nullopt},
        {"walk-in with a mobile", QStringLiteral("+91 98470 12345"), false, 0.0},
        {"khata customer", QStringLiteral("98470-12345"), true, 1300.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Messaging m;
        WaController& ctl = m.controller();
        std::optional<qint64> customerId;
        // Kavya owes 1000 beforehand, and the bill of 150 × 2 = 300 has 0 paid on it, so the
        // message has to say 1300.
        if (k.withCustomer) customerId = m.customer(QStringLiteral("Kavya"), *k.phone, 1000);
        Sale draft = SalesSeed::billDraft({SalesSeed::billLine(std::nullopt, "Rice", 150, 2)}, customerId,
                                          k.withCustomer ? std::optional<double>(0) : std::nullopt);
        // The number is taken from the sale, since a walk-in has no customer to look it up from.
        draft.customerPhone = k.phone;
        // Saving comes first because the message needs the bill number and time that make up its
        // key, and the balance with this sale already in it.
        const Sale sale = m.shop.sync([&](Executor& ex) { return SalesSeed::saveBill(ex, draft); });
        awaitFuture(ctl.bill(sale));

        const QList<WaMessage> rows = m.rows();
        if (!k.balance) {
            EXPECT_TRUE(rows.isEmpty());
            // The state is the number of messages still waiting: 0 when none was queued, 1 for a
            // bill just queued.
            EXPECT_EQ(ctl.state(), 0);
            continue;
        }
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].kind, WaKind::bill);
        EXPECT_EQ(rows[0].key, WaKeys::bill(sale.billNo, sale.createdAt));
        EXPECT_EQ(rows[0].toPhone, "9847012345");
        EXPECT_EQ(rows[0].payload["amount"], 300.0);
        EXPECT_EQ(rows[0].payload["balance"], *k.balance);
        EXPECT_EQ(rows[0].payload["billNo"], sale.billNo.toStdString());
        EXPECT_EQ(ctl.state(), 1);
    }
}

TEST(WaController, BillsOffStillThanksPaymentsWithTheBalanceAfterThem) {
    WaSettings wa;
    wa.billAfterSale = false;
    Messaging m(wa);
    WaController& ctl = m.controller();
    const qint64 id = m.customer(QStringLiteral("Kavya"), QStringLiteral("9847012345"), 0);
    const Sale sale = m.shop.sync([&](Executor& ex) {
        Sale draft = SalesSeed::billDraft({SalesSeed::billLine(std::nullopt, "Rice", 400, 1)}, id, 0.0);
        draft.customerPhone = QStringLiteral("9847012345");
        return SalesSeed::saveBill(ex, draft);
    });
    awaitFuture(ctl.bill(sale));
    EXPECT_TRUE(m.rows().isEmpty());

    // The money is recorded before the controller hears of it. payment() reads the balance and
    // announces it but does not record the amount again: 400 - 150 leaves 250, where a second
    // booking would leave 100.
    m.shop.sync([&](Executor& ex) { SalesRepository::collectPayment(ex, *sale.id, 150); });
    awaitFuture(ctl.payment(id, QStringLiteral("Kavya"), QStringLiteral("+91 98470 12345"), 150));
    const QList<WaMessage> rows = m.rows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].kind, WaKind::paid);
    // The key holds the customer and the time from the test's clock, so it can be worked out here
    // exactly.
    EXPECT_EQ(rows[0].key, WaKeys::paid(id, m.clock.now));
    EXPECT_EQ(rows[0].name, "Kavya");
    EXPECT_EQ(rows[0].payload["amount"], 150.0);
    EXPECT_EQ(rows[0].payload["balance"], 250.0);

    // Thanks off, or a phone that is no mobile: nothing more.
    awaitFuture(ctl.payment(id, QStringLiteral("Kavya"), QStringLiteral("12345"), 50));
    wa.paymentThanks = false;
    m.configure(wa);
    // The number is valid this time, so the switch alone must stop the message.
    awaitFuture(ctl.payment(id, QStringLiteral("Kavya"), QStringLiteral("9847012345"), 50));
    EXPECT_EQ(m.rows().size(), 1);
}

// ---- Reminders ------------------------------------------------------------------------

TEST(WaController, RemindersByHandGoOncePerMobileAndDay) {
    Messaging m;
    WaController& ctl = m.controller();
    // Four customers, one reminder: the first two share a mobile once it is cleaned, the third has
    // no phone and the fourth owes nothing.
    m.customer(QStringLiteral("Ravi"), QStringLiteral("9847012345"), 300);
    m.customer(QStringLiteral("Ravi's wife"), QStringLiteral("+91 98470 12345"), 800);
    m.customer(QStringLiteral("No phone"), QString(), 900);
    m.customer(QStringLiteral("Paid up"), QStringLiteral("9900011122"), 0);

    EXPECT_EQ(awaitFuture(ctl.remindAll()), 1);
    const QList<WaMessage> rows = m.rows();
    ASSERT_EQ(rows.size(), 1);
    // A round by hand ends its key with the day, and a timed one with its period, such as
    // 2026-W50. A second round on the same day makes the same key, which is taken, and so queues
    // 0.
    EXPECT_EQ(rows[0].key, "due-9847012345-2025-01-15");
    EXPECT_EQ(rows[0].name, "Ravi's wife");  // the largest balance comes first
    EXPECT_EQ(rows[0].payload["balance"], 800.0);
    EXPECT_EQ(ctl.state(), 1);

    EXPECT_EQ(awaitFuture(ctl.remindAll()), 0);
    EXPECT_EQ(m.rows().size(), 1);
    // The next day is a new round.
    m.clock.now = m.clock.now.addDays(1);
    EXPECT_EQ(awaitFuture(ctl.remindAll()), 1);
}

TEST(WaController, RemindersPassOverRecentPayersAndSmallDues) {
    const QDateTime now = local(2025, 1, 15, 12);
    struct Case {
        const char* name;
        int skipPaidDays;
        double minDue;
        double owes;
        std::optional<QDateTime> paidAt;
        bool reminded;
    };
    // The days to skip are counted back from the present moment, not by the calendar: 3 days are
    // 72 hours, so a payment 71 hours ago still holds the reminder back and one exactly 72 hours
    // ago does not. The minimum due is itself enough.
    const Case cases[] = {
        {"paid 71 hours ago", 3, 0, 400, now.addSecs(-71 * 3600), false},
        {"paid 72 hours ago", 3, 0, 400, now.addSecs(-72 * 3600), true},
        {"paid an hour ago, no days to skip", 0, 0, 400, now.addSecs(-3600), true},
        {"just below the minimum", 3, 500, 499.99, std::nullopt, false},
        {"at the minimum", 3, 500, 500, std::nullopt, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        WaSettings wa;
        wa.skipPaidDays = k.skipPaidDays;
        wa.minDue = k.minDue;
        Messaging m(wa, now);
        m.customer(QStringLiteral("Ravi"), QStringLiteral("9847012345"), k.owes, k.paidAt);
        // A round by hand goes by the same settings as a timed one.
        EXPECT_EQ(awaitFuture(m.controller().remindAll()), k.reminded ? 1 : 0);
    }
}

TEST(WaController, ARoundRemindsEveryCustomerTheDuesListHoldsInItsOrder) {
    Messaging m;
    // Every seventh customer has no phone and every fifth owes nothing, which leaves 82 of the
    // 120. Each phone is different, and so is each balance above zero, since 37 and 900 share no
    // factor; the order by balance therefore has no ties.
    for (int i = 0; i < 120; ++i)
        m.customer(QStringLiteral("Customer %1").arg(i), i % 7 == 0 ? QString() : QStringLiteral("98470%1").arg(10000 + i),
                   i % 5 == 0 ? 0 : 50 + (i * 37) % 900);
    const WaSettings wa;
    QList<std::pair<QString, double>> expected;
    m.shop.sync([&](Executor& ex) {
        for (const CustomerWithBalance& owing : CustomerRepository::list(ex, true))
            if (!owing.customer.phone.isEmpty() && owing.balance >= wa.minDue)
                expected.append({owing.customer.name, owing.balance});
    });
    // Guards the test itself: if the filter left few or none, the comparison below would say
    // little.
    ASSERT_GT(expected.size(), 50);

    EXPECT_EQ(awaitFuture(m.controller().remindAll()), expected.size());
    QList<std::pair<QString, double>> queued;
    // A missing balance reads as -1, which no customer here has, so it shows up as a difference.
    for (const WaMessage& row : m.rows()) queued.append({row.name, JsonRead::real(row.payload["balance"], -1)});
    EXPECT_EQ(queued, expected);
}

// ---- Rounds ---------------------------------------------------------------------------

TEST(WaController, RoundKeys) {
    WaSettings monthly;
    monthly.repeat = WaRepeat::month;
    monthly.monthDay = 28;
    WaSettings tenDays;
    tenDays.repeat = WaRepeat::days;
    tenDays.everyDays = 10;
    struct Case {
        const char* name;
        WaSettings wa;
        QDateTime at;
        std::optional<QString> key;
    };
    // A key names the period the moment falls in, and there is none until the chosen day and hour
    // of that period are reached. From then on the rest of the period gives the same key, so a
    // late tick can still run the round. On 1 March the 28th is yet to come, so February's round
    // is no longer offered.
    const Case cases[] = {
        {"Wednesday: Monday 11:00", weekly(3), local(2026, 12, 7, 11), std::nullopt},
        {"Wednesday: Wednesday 09:59", weekly(3), local(2026, 12, 9, 9, 59), std::nullopt},
        {"Wednesday: Wednesday 10:00", weekly(3), local(2026, 12, 9, 10), "2026-W50"},
        {"Wednesday: Thursday", weekly(3), local(2026, 12, 10, 15), "2026-W50"},
        {"Wednesday: next week's Friday", weekly(3), local(2026, 12, 18, 10), "2026-W51"},
        {"Monday: Sunday", weekly(1), local(2026, 12, 13, 10), "2026-W50"},
        {"Monday: Monday before the hour", weekly(1), local(2026, 12, 7, 9), std::nullopt},
        {"28th: 28 February", monthly, local(2026, 2, 28, 10), "2026-02"},
        {"28th: 1 March", monthly, local(2026, 3, 1, 10), std::nullopt},
        {"28th: 27 March", monthly, local(2026, 3, 27, 23), std::nullopt},
        {"10 days: 13 Dec", tenDays, local(2026, 12, 13, 10), "d2080"},
        {"10 days: 22 Dec", tenDays, local(2026, 12, 22, 23, 59), "d2080"},
        {"10 days: 23 Dec", tenDays, local(2026, 12, 23, 10), "d2081"},
    };
    for (const Case& k : cases) EXPECT_EQ(WaController::roundKey(k.wa, k.at), k.key) << k.name;

    // The ten-day rounds are counted from this date: 20800 / 10 gives d2080, 22 December is day
    // 20809 and still d2080, and 23 December is day 20810, so d2081.
    EXPECT_EQ(QDate(1970, 1, 1).daysTo(QDate(2026, 12, 13)), 20800);
    EXPECT_EQ(waWeekKey(QDate(2026, 12, 13)), "2026-W50");
    // The year in the key is that of the week, not of the date. A week belongs to the year its
    // Thursday is in: this Friday follows Thursday 31 December 2026, and Monday 30 December 2024
    // comes before Thursday 2 January 2025.
    EXPECT_EQ(waWeekKey(QDate(2027, 1, 1)), "2026-W53");
    EXPECT_EQ(waWeekKey(QDate(2024, 12, 30)), "2025-W01");
}

TEST(WaController, RoundsRunOncePerPeriodAtTheFirstTickDue) {
    WaSettings wa = weekly(3);
    wa.dueReminders = true;
    Messaging m(wa, local(2026, 12, 7, 11));  // Monday: not yet
    // Added before the controller is made, so the empty outbox below is due to the day and not to
    // a lack of customers.
    m.customer(QStringLiteral("Ravi"), QStringLiteral("9847012345"), 400);
    m.controller();
    EXPECT_TRUE(m.rows().isEmpty());
    EXPECT_EQ(m.storage().getString(kDueWeek), std::nullopt);

    m.clock.now = local(2026, 12, 9, 10);  // Wednesday 10:00
    // The round's key is stored once it has run, and the next ticks compare with it. That is why
    // Thursday, which gives 2026-W50 again, adds nothing.
    m.tick();
    EXPECT_EQ(m.keys(), QStringList{"due-9847012345-2026-W50"});
    EXPECT_EQ(m.storage().getString(kDueWeek), "2026-W50");

    m.clock.now = local(2026, 12, 10, 10);  // Thursday: this week's round ran
    m.tick();
    EXPECT_EQ(m.rows().size(), 1);

    m.clock.now = local(2026, 12, 18, 10);  // next week's Friday: made up
    // Wednesday the 16th went by without a tick. The key 2026-W51 differs from the stored one, so
    // the round runs now, two days late.
    m.tick();
    EXPECT_EQ(m.keys(), (QStringList{"due-9847012345-2026-W50", "due-9847012345-2026-W51"}));
    EXPECT_EQ(m.storage().getString(kDueWeek), "2026-W51");
}

// ---- Day end --------------------------------------------------------------------------

WaSettings dayEndAt21() {
    WaSettings wa;
    wa.dayEnd = true;
    wa.dayEndHour = 21;
    return wa;
}

TEST(WaController, SummaryDays) {
    // Gives the latest day whose closing hour has passed. One minute before 21:00 that is still
    // yesterday, and so it is again after midnight, when the new day has yet to close.
    const WaSettings wa = dayEndAt21();
    EXPECT_EQ(WaController::summaryDay(wa, local(2026, 12, 13, 20, 59)), QDate(2026, 12, 12));
    EXPECT_EQ(WaController::summaryDay(wa, local(2026, 12, 13, 21)), QDate(2026, 12, 13));
    EXPECT_EQ(WaController::summaryDay(wa, local(2026, 12, 14, 0, 30)), QDate(2026, 12, 13));
}

TEST(WaController, TheFirstTickOnlyRecordsTheSummaryDay) {
    Messaging m(dayEndAt21(), local(2026, 12, 13, 21, 5));
    m.controller();
    // With no day stored there is no telling what was sent before, so the current one is marked as
    // dealt with and the first summary is the next day's.
    EXPECT_EQ(m.storage().getString(kSummaryDay), "2026-12-13");
    EXPECT_TRUE(m.rows().isEmpty());
}

TEST(WaController, DayEndQueuesTheLatestDueDayOnce) {
    Messaging m(dayEndAt21(), local(2026, 12, 13, 21, 5));
    // Stored before the controller is made; otherwise its first tick would find no day and just
    // record one. From the 10th to the 13th a single summary follows, for the 13th, and the days
    // between are passed over.
    m.storage().saveString(kSummaryDay, QStringLiteral("2026-12-10"));  // three days closed
    const qint64 kavya = m.customer(QStringLiteral("Kavya"), QStringLiteral("9847012345"), 0);
    m.shop.sync([&](Executor& ex) {
        SalesSeed::saveBill(ex, SalesSeed::billDraft({SalesSeed::billLine(std::nullopt, "Rice", 250, 1)}, std::nullopt,
                                                     std::nullopt, "2026-12-13T11:00:00.000"));
        SalesSeed::saveBill(ex, SalesSeed::billDraft({SalesSeed::billLine(std::nullopt, "Oil", 400, 1)}, kavya, 100.0,
                                                     "2026-12-13T18:30:00.000"));
        SalesSeed::saveBill(ex, SalesSeed::billDraft({SalesSeed::billLine(std::nullopt, "Dal", 999, 1)}, std::nullopt,
                                                     std::nullopt, "2026-12-12T18:30:00.000"));
        CreditEntry paid;
        paid.customerId = kavya;
        paid.type = QStringLiteral("payment");
        paid.amount = 120;
        paid.createdAt = local(2026, 12, 13, 19);
        CustomerRepository::addEntry(ex, paid);
    });
    m.controller();  // its first tick is the one at 21:05

    ASSERT_EQ(m.keys(), QStringList{"sum-2026-12-13"});
    const WaMessage sum = m.rows()[0];
    EXPECT_EQ(sum.toPhone, "9847012345");
    EXPECT_EQ(sum.name, "Anil");
    // Two bills fall on the 13th, 250 + 400 = 650; the 999 of the day before must not count. Khata
    // given is what was left unpaid on the second, 400 - 100 = 300, and khata in is the payment of
    // 120. Cash is the 250 of the bill paid whole.
    EXPECT_EQ(sum.payload["sales"], 650.0);
    EXPECT_EQ(sum.payload["bills"], 2);
    EXPECT_EQ(sum.payload["cash"], 250.0);
    EXPECT_EQ(sum.payload["khataGiven"], 300.0);
    EXPECT_EQ(sum.payload["khataIn"], 120.0);
    EXPECT_EQ(m.storage().getString(kSummaryDay), "2026-12-13");

    m.clock.now = local(2026, 12, 13, 23);
    m.tick();
    EXPECT_EQ(m.rows().size(), 1);
    // In quiet hours the summary still goes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m.posted().contains("sum-2026-12-13"); }, kHungWaitMs));
}

TEST(WaController, DayEndWaitsForAValidMobile) {
    Messaging m(dayEndAt21(), local(2026, 12, 13, 21, 5));
    m.configure(dayEndAt21(), QStringLiteral("12345"));
    m.storage().saveString(kSummaryDay, QStringLiteral("2026-12-12"));
    m.controller();
    EXPECT_TRUE(m.rows().isEmpty());
    // The stored day stays behind while there is nowhere to send to. Moving it on would lose this
    // summary; left as it is, the first tick with a valid number makes up for it.
    EXPECT_EQ(m.storage().getString(kSummaryDay), "2026-12-12");

    WaSettings toOwner = dayEndAt21();
    // The number set for the summary goes before the shop's own, which is still not valid here.
    toOwner.dayEndTo = QStringLiteral("+91 99000 11122");
    m.configure(toOwner, QStringLiteral("12345"));
    m.tick();
    ASSERT_EQ(m.keys(), QStringList{"sum-2026-12-13"});
    EXPECT_EQ(m.rows()[0].toPhone, "9900011122");
}

TEST(WaController, SummaryStartsNowSkipsTheDayAlreadyOver) {
    Messaging m(WaSettings(), local(2026, 12, 13, 15));
    // At 15:00 today has not closed, so yesterday, the 12th, is marked as dealt with. Without the
    // mark the tick after switching the summary on would merely record a day, as a first tick
    // does.
    m.controller().summaryStartsNow();
    EXPECT_EQ(m.storage().getString(kSummaryDay), "2026-12-12");

    m.configure(dayEndAt21());
    m.tick();
    EXPECT_TRUE(m.rows().isEmpty());
    m.clock.now = local(2026, 12, 13, 21);
    m.tick();
    EXPECT_EQ(m.keys(), QStringList{"sum-2026-12-13"});
}

// ---- Flushing ---------------------------------------------------------------------------

TEST(WaController, AFlushAskedForWhileOneRunsGivesNone) {
    Messaging m;
    WaController& ctl = m.controller();
    ProviderContainer& c = m.shop.container();
    // Usage and messages are read once before the flush so that the container already holds their
    // values. The checks at the end then show that the flush made it read them again.
    EXPECT_EQ(awaitFuture(c.read(waUsageProvider))->sent, 0);
    m.put(QStringLiteral("due-a"));
    m.put(QStringLiteral("due-b"));
    EXPECT_EQ(awaitFuture(c.read(waMessagesProvider)).size(), 2);

    // The event loop does not run between these two calls, so the first flush is sure to be under
    // way when the second is asked for.
    QFuture<std::optional<WaFlushResult>> first = ctl.flush();
    QFuture<std::optional<WaFlushResult>> second = ctl.flush();
    // The second is neither queued nor joined to the first: it ends at once with no result.
    ASSERT_TRUE(second.isFinished());
    EXPECT_EQ(second.result(), std::nullopt);
    const std::optional<WaFlushResult> done = awaitFuture(first);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->sent, 2);
    EXPECT_EQ(m.posted(), (QStringList{"due-a", "due-b"}));
    EXPECT_EQ(ctl.state(), 0);
    // Both the messages and the usage were read again.
    for (const WaMessage& msg : awaitFuture(c.read(waMessagesProvider))) EXPECT_EQ(msg.status, WaStatus::sent);
    EXPECT_EQ(awaitFuture(c.read(waUsageProvider))->sent, 2);
    // The flag is down: the next flush runs.
    EXPECT_TRUE(awaitFuture(ctl.flush()));
}

TEST(WaController, RetryPutsFailedMessagesBackAndFlushes) {
    Messaging m;
    WaController& ctl = m.controller();
    standin::whatsapp::script(m.standIn.server(), QStringLiteral("due-a"),
                              Json::array({{{"status", 400}, {"errorMessages", {"Number not on WhatsApp"}}}}));
    m.put(QStringLiteral("due-a"));
    EXPECT_EQ(awaitFuture(ctl.flush())->failed, 1);
    EXPECT_EQ(m.rows()[0].status, WaStatus::failed);
    // A failed message no longer waits, so it is not counted, and a later flush leaves it alone
    // until retry() puts it back.
    EXPECT_EQ(ctl.state(), 0);

    awaitFuture(ctl.retry());
    EXPECT_EQ(m.rows()[0].status, WaStatus::sent);
    // The second attempt goes out under the same key as the first.
    EXPECT_EQ(m.posted(), (QStringList{"due-a", "due-a"}));
    EXPECT_EQ(ctl.state(), 0);
}

TEST(WaController, TimerAndResumeTicksFlushWhatWaits) {
    Messaging m;
    WaController& ctl = m.controller();
    // Put in after the controller's first tick, which would otherwise have found it. Sending it is
    // then the work of the timer below.
    m.put(QStringLiteral("due-a"));
    QSignalSpy ticks(&ctl, &WaController::tickDone);
    // The result is the number of timers run, so this also pins down that exactly one runs every
    // ten minutes.
    EXPECT_EQ(m.timers->fire(600s), 1);
    ASSERT_TRUE(ticks.wait(kHungWaitMs));
    EXPECT_EQ(m.posted(), QStringList{"due-a"});

    m.put(QStringLiteral("due-b"));
    // Plays the app coming back to the front, which must run a tick of its own without waiting for
    // the timer.
    EXPECT_EQ(m.timers->resume(), 1);
    ASSERT_TRUE(ticks.wait(kHungWaitMs));
    EXPECT_EQ(m.posted(), (QStringList{"due-a", "due-b"}));
}

}  // namespace
