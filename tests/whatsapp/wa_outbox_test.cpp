/*
 * Checks the WhatsApp outbox from end to end: cleaning a phone number, storing a message under its
 * key, moving it between waiting, sent and failed, and reading it back from a row. The outbox
 * tests each make their own TempShop and work on its database inside shop.sync, so ids start at 1
 * and follow the order of adding, which lets the tests name rows by plain numbers. The row and
 * payload tests need no database. Payloads are mostly compared as dumped text, so the order of
 * their members counts as well as the values.
 */
#include "whatsapp/wa_outbox.h"

#include "data/db/executor.h"
#include "data/models/sale.h"
#include "support/temp_shop.h"
#include "utils/iso_time.h"

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace {

WaMessage waMessage(const QString& key, WaStatus status = WaStatus::waiting) {
    WaMessage m;
    m.key = key;
    m.kind = WaKind::due;
    m.toPhone = "9847012345";
    m.name = "Ravi";
    m.payload = WaPayload::due(450.5, false);
    m.status = status;
    return m;
}

// A message without an id shows as -1, so a list comparison fails visibly instead of value()
// throwing.
QList<qint64> idsOf(const QList<WaMessage>& list) {
    QList<qint64> out;
    for (const WaMessage& m : list) out.append(m.id.value_or(-1));
    return out;
}

// Both ends are included: 500 to 401 with step -1 gives 100 ids, newest first. The step must not
// be 0, as i would then never move.
QList<qint64> idRange(qint64 from, qint64 to, qint64 step = 1) {
    QList<qint64> out;
    for (qint64 i = from; step > 0 ? i <= to : i >= to; i += step) out.append(i);
    return out;
}

TEST(CleanMobile, GivesTheBareTenDigitMobile) {
    // A leading 91 or 0 and the punctuation go, and ten digits must remain: "+91 98470 12345"
    // becomes 9847012345. Ten digits alone are not enough, as the numbers starting with 5 and 0
    // give nothing.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"9847012345", "9847012345"},
        {"+91 98470 12345", "9847012345"},
        {"91-98470-12345", "9847012345"},
        {"919847012345", "9847012345"},
        {"09847012345", "9847012345"},
        {"(+91) 6000-000-000", "6000000000"},
        {"7012345678 ", "7012345678"},
        {"984701234", std::nullopt},
        {"5847012345", std::nullopt},
        {"0847012345", std::nullopt},
        {"", std::nullopt},
        {"phone", std::nullopt},
        {"९८४७०१२३४५", std::nullopt},  // only the digits 0-9 count
    };
    for (const auto& [phone, expected] : cases) EXPECT_EQ(cleanMobile(QString::fromUtf8(phone)), expected) << phone;
}

TEST(WaOutbox, AddingAKeyAgainChangesNothing) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        WaMessage first = waMessage("due-9847012345-2025-01-15");
        // A failed ASSERT returns from this lambda only, not from the test body around it.
        ASSERT_TRUE(WaOutbox::add(ex, first));
        const qint64 id = WaOutbox::recent(ex).first().id.value();
        WaOutbox::markSent(ex, id);
        const WaMessage stored = WaOutbox::recent(ex).first();
        EXPECT_EQ(stored.status, WaStatus::sent);
        ASSERT_TRUE(stored.sentAt);

        // Same key, but another name and payload and status waiting. The row comparison below
        // shows that none of it reaches the stored row, so a sent message does not go back to
        // waiting.
        WaMessage again = waMessage(first.key);
        again.payload = WaPayload::due(999, true);
        again.name = "Other";
        EXPECT_FALSE(WaOutbox::add(ex, again));
        const QList<WaMessage> all = WaOutbox::recent(ex);
        ASSERT_EQ(all.size(), 1);
        EXPECT_EQ(all[0].toRow(), stored.toRow());
        EXPECT_EQ(WaOutbox::waitingCount(ex), 0);

        // Everything written reads back as it was.
        WaMessage full = waMessage("sum-2025-01-15");
        full.kind = WaKind::sum;
        full.tries = 3;
        full.error = "Not sent (503)";
        full.createdAt = QDateTime(QDate(2025, 1, 15), QTime(21, 5, 7, 250));
        ASSERT_TRUE(WaOutbox::add(ex, full));
        const WaMessage back = WaOutbox::recent(ex).first();
        // full is never given an id while back has one from the table, so the rows can be equal
        // only if toRow leaves the id out.
        EXPECT_EQ(back.toRow(), full.toRow());
        EXPECT_EQ(back.payload.dump(), R"({"amount":450.5,"balance":450.5,"lang":"en"})");
    });
}

TEST(WaOutbox, WaitingAndRecentPages) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        ex.transaction([](Executor& tx) {
            // Ids follow the loop, so key k7 has id 7: ids 1 to 120 wait and 121 to 500 are sent.
            for (int i = 1; i <= 500; ++i)
                WaOutbox::add(tx, waMessage(QStringLiteral("k%1").arg(i), i <= 120 ? WaStatus::waiting : WaStatus::sent));
        });
        EXPECT_EQ(WaOutbox::waitingCount(ex), 120);
        // waiting gives the oldest 50, while recent gives the newest 100 whatever their status.
        // waitingCount is not held to a page.
        EXPECT_EQ(idsOf(WaOutbox::waiting(ex)), idRange(1, 50));
        EXPECT_EQ(idsOf(WaOutbox::recent(ex)), idRange(500, 401, -1));

        // Sent and failed ones make way for the next waiting ones.
        for (qint64 id = 1; id <= 10; ++id) WaOutbox::markSent(ex, id);
        WaOutbox::markFailed(ex, 11, "Refused");
        EXPECT_EQ(idsOf(WaOutbox::waiting(ex)), idRange(12, 61));
        // 120 less the ten sent and the one failed.
        EXPECT_EQ(WaOutbox::waitingCount(ex), 109);
    });
}

TEST(WaOutbox, MarksAndRetries) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        for (const char* key : {"a", "b", "c", "d"}) WaOutbox::add(ex, waMessage(key));
        WaOutbox::markTried(ex, 1, "Not sent (503)");
        WaOutbox::markFailed(ex, 1, "Number not on WhatsApp.");
        WaOutbox::markFailed(ex, 2, QString(2000, QChar('x')));
        WaOutbox::markSent(ex, 3);
        // Reads the table afresh on each call, so it shows the effect of the latest mark. An
        // unknown id gives a default message, not a failure.
        auto row = [&ex](qint64 id) {
            for (const WaMessage& m : WaOutbox::recent(ex))
                if (m.id == id) return m;
            return WaMessage{};
        };
        // markTried and markFailed each count one try, and the later error replaces the earlier
        // one.
        EXPECT_EQ(row(1).tries, 2);
        EXPECT_EQ(row(1).error, "Number not on WhatsApp.");
        EXPECT_EQ(row(2).error->size(), WaOutbox::maxErrorChars);

        // The result is the number of rows put back to waiting. Only failed rows qualify, so a
        // sent message cannot be queued again this way.
        EXPECT_EQ(WaOutbox::retryFailed(ex, 3), 0);  // sent
        EXPECT_EQ(WaOutbox::retryFailed(ex, 4), 0);  // waiting
        EXPECT_EQ(WaOutbox::retryFailed(ex, 99), 0);
        EXPECT_EQ(row(3).status, WaStatus::sent);
        EXPECT_EQ(WaOutbox::retryFailed(ex, 1), 1);
        EXPECT_EQ(row(1).status, WaStatus::waiting);
        EXPECT_EQ(row(1).error, std::nullopt);
        EXPECT_EQ(row(1).tries, 2);  // tries stay
        EXPECT_EQ(row(2).status, WaStatus::failed);
        // Without an id, every failed row is retried. Row 1 is already waiting, so only row 2
        // counts, and the next call finds none.
        EXPECT_EQ(WaOutbox::retryFailed(ex), 1);
        EXPECT_EQ(WaOutbox::retryFailed(ex), 0);
        EXPECT_EQ(idsOf(WaOutbox::waiting(ex)), (QList<qint64>{1, 2, 4}));
    });
}

TEST(WaMessage, FromRowToleratesEveryColumn) {
    // Taken before any row is read, as an unreadable created_at falls back to the current time and
    // must not be earlier than this.
    const QDateTime before = QDateTime::currentDateTime();
    struct Case {
        Row row;
        std::function<void(const WaMessage&)> check;
    };
    // Values that do not read fall back instead of failing the row: the kind to bill, the status
    // to waiting, the payload to an empty object. Valid JSON such as [1,2] is refused too because
    // it is not an object, and "Sent" does not match because case counts.
    const Case cases[] = {
        {Row{{"payload", "[1,2]"}, {"kind", "sms"}, {"status", "queued"}},
         [](const WaMessage& m) {
             EXPECT_EQ(m.payload, Json::object());
             EXPECT_EQ(m.kind, WaKind::bill);
             EXPECT_EQ(m.status, WaStatus::waiting);
         }},
        {Row{{"payload", "not json"}, {"kind", 3}, {"status", "Sent"}},
         [](const WaMessage& m) {
             EXPECT_EQ(m.payload, Json::object());
             EXPECT_EQ(m.kind, WaKind::bill);
             EXPECT_EQ(m.status, WaStatus::waiting);
         }},
        {Row{{"payload", nullptr}, {"msg_key", nullptr}, {"to_phone", nullptr}, {"name", nullptr}, {"tries", nullptr},
             {"error", nullptr}, {"created_at", "yesterday"}, {"sent_at", "soon"}},
         [&](const WaMessage& m) {
             EXPECT_EQ(m.payload, Json::object());
             EXPECT_EQ(m.key, "");
             EXPECT_EQ(m.toPhone, "");
             EXPECT_EQ(m.name, "");
             EXPECT_EQ(m.tries, 0);
             EXPECT_EQ(m.error, std::nullopt);
             EXPECT_GE(m.createdAt, before);
             EXPECT_EQ(m.sentAt, std::nullopt);
         }},
        {Row{{"id", 7}, {"payload", R"({"b":1,"a":[2]})"}, {"kind", "sum"}, {"status", "failed"}, {"tries", 4},
             {"error", "Refused"}, {"created_at", "2025-01-15T21:05:07.250"}, {"sent_at", "2025-01-15T21:06:00.000123"}},
         [](const WaMessage& m) {
             EXPECT_EQ(m.id, 7);
             EXPECT_EQ(m.payload.dump(), R"({"b":1,"a":[2]})");
             EXPECT_EQ(m.kind, WaKind::sum);
             EXPECT_EQ(m.status, WaStatus::failed);
             EXPECT_EQ(m.tries, 4);
             EXPECT_EQ(m.error, "Refused");
             EXPECT_EQ(isoString(m.createdAt), "2025-01-15T21:05:07.250");
             // Times keep milliseconds only, so the .000123 stored reads as .000.
             EXPECT_EQ(isoString(m.sentAt.value()), "2025-01-15T21:06:00.000");
         }},
    };
    for (const Case& c : cases) {
        // Names the row's columns in a failure message, since the cases have no names.
        SCOPED_TRACE(c.row.columns().join(',').toStdString());
        c.check(WaMessage::fromRow(c.row));
    }
}

TEST(WaMessage, KeysAndPayloadsOfEachKind) {
    // Fixed in UTC so that the milliseconds in the keys are the same in every time zone. The
    // payloads take the local time, and their expected text is built from it for the same reason.
    const QDateTime at(QDate(2025, 1, 5), QTime(9, 5), Qt::UTC);
    const QDateTime local = at.toLocalTime();
    EXPECT_EQ(WaKeys::bill("INV-0042", at), "bill-INV-0042-1736067900000");
    EXPECT_EQ(WaKeys::paid(12, at), "paid-12-1736067900000");
    EXPECT_EQ(WaKeys::due("9847012345", "2025-W02"), "due-9847012345-2025-W02");
    EXPECT_EQ(WaKeys::sum(QDate(2025, 1, 5)), "sum-2025-01-05");

    EXPECT_EQ(WaPayload::bill(1234.5, 0, "INV-0042", 3, PaymentMethod::credit, local, true).dump(),
              R"({"amount":1234.5,"balance":0.0,"billNo":"INV-0042","items":3,"method":"Khata","at":")" +
                  isoString(local).toStdString() + R"(","lang":"ml"})");
    // Amounts are rounded to two decimals, 120.256 to 120.26, and whole ones still print as 500.0.
    EXPECT_EQ(WaPayload::paid(500, 120.256, local, false).dump(),
              R"({"amount":500.0,"balance":120.26,"at":")" + isoString(local).toStdString() + R"(","lang":"en"})");
    EXPECT_EQ(WaPayload::due(780, false).dump(), R"({"amount":780.0,"balance":780.0,"lang":"en"})");
    WaDaySummary day;
    day.day = QDate(2025, 1, 5);
    day.sales = 15000;
    day.bills = 42;
    day.cash = 9000;
    day.upi = 4000.5;
    day.card = 1000;
    day.khataGiven = 999.5;
    day.khataIn = 250;
    day.returns = 120;
    // The counts stay integers, as in "bills":42, while money prints with a decimal. The date has
    // neither a year nor a leading zero.
    EXPECT_EQ(WaPayload::sum(day, false).dump(),
              R"({"date":"5 Jan","sales":15000.0,"bills":42,"cash":9000.0,"upi":4000.5,"card":1000.0,)"
              R"("khataGiven":999.5,"khataIn":250.0,"returns":120.0,"lang":"en"})");
}

}  // namespace
