// Who each broadcast audience reaches, from plain lists: no widgets, no database.
#include "whatsapp/broadcast_audiences.h"

#include "data/models/parties.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

const QDateTime kNow(QDate(2025, 6, 30), QTime(12, 0), Qt::LocalTime);

CustomerWithBalance customer(qint64 id, const QString& name, const QString& phone, double balance = 0,
                             std::optional<QDateTime> lastActivity = std::nullopt) {
    CustomerWithBalance c;
    c.customer.id = id;
    c.customer.name = name;
    c.customer.phone = phone;
    c.balance = balance;
    c.lastActivity = lastActivity;
    return c;
}

QStringList names(const QList<BroadcastPerson>& people) {
    QStringList out;
    for (const BroadcastPerson& p : people) out << p.name + QStringLiteral(":") + p.phone;
    return out;
}

// Customers as the repository lists them, by name.
const QList<CustomerWithBalance> kShop{
    customer(1, "Anu", "+91 98470-12345", 0.01),                        // owes a paisa
    customer(2, "Anu's husband", "9847012345", 500),                    // the same mobile
    customer(3, "Babu", "8089012345", 0.009, kNow.addDays(-10)),        // paid 10 days ago
    customer(4, "Chitra", "7012345678"),                                // never seen
    customer(5, "Dev", "12345"),                                        // no mobile
    customer(6, "Esha", "6012345678", 0, kNow.addDays(-45)),            // khata 45 days ago
};
const QMap<qint64, QDateTime> kBills{{3, kNow.addDays(-90)}, {4, QDateTime()}, {6, kNow.addDays(-61)},
                                     {5, kNow.addDays(-1)}};
const QList<BroadcastPerson> kLeads{{"Lead Farid", "8089012345"}, {"Lead Gita", "9000012345"}, {"", "9000012345"}};

TEST(BroadcastAudiencesTest, EachAudienceHoldsItsPeopleOncePerPhone) {
    struct Case {
        BroadcastAudience audience;
        QStringList expected;
    };
    const QList<Case> cases{
        // One mobile, two customers: the first by name gets it; no mobile: left out.
        {BroadcastAudience::customers, {"Anu:9847012345", "Babu:8089012345", "Chitra:7012345678", "Esha:6012345678"}},
        // 0.01 owes, 0.009 does not; the husband, who owes too, shares Anu's mobile.
        {BroadcastAudience::dues, {"Anu:9847012345"}},
        // A payment 10 days ago beats a bill 90 days ago.
        {BroadcastAudience::recent, {"Babu:8089012345"}},
        // Never seen is away; 45 days of khata beats a bill 61 days ago, so Esha is not.
        {BroadcastAudience::away, {"Anu:9847012345", "Chitra:7012345678"}},
        {BroadcastAudience::leads, {"Lead Farid:8089012345", "Lead Gita:9000012345"}},
        // A lead with a customer's number counts as the customer.
        {BroadcastAudience::everyone,
         {"Anu:9847012345", "Babu:8089012345", "Chitra:7012345678", "Esha:6012345678", "Lead Gita:9000012345"}},
        {BroadcastAudience::picked, {"Chitra:7012345678", "Lead Gita:9000012345"}},
    };
    const QSet<QString> picked{"7012345678", "9000012345", "1111111111"};
    const auto every = BroadcastAudiences::everyAudience(kShop, kBills, kLeads, picked, kNow);
    for (const Case& c : cases) {
        SCOPED_TRACE(BroadcastAudiences::label(c.audience).toStdString());
        EXPECT_EQ(names(BroadcastAudiences::people(c.audience, kShop, kBills, kLeads, picked, kNow)), c.expected);
        EXPECT_EQ(names(every[size_t(c.audience)]), c.expected);
    }
}

TEST(BroadcastAudiencesTest, CutOffsAreCountedFromTheGivenMoment) {
    const QList<CustomerWithBalance> one{customer(1, "Ravi", "9847012345", 0, kNow.addDays(-30).addSecs(60))};
    EXPECT_EQ(BroadcastAudiences::people(BroadcastAudience::recent, one, {}, {}, {}, kNow).size(), 1);
    // A day later the same customer is no longer recent, and not yet away.
    const QDateTime later = kNow.addDays(1);
    EXPECT_TRUE(BroadcastAudiences::people(BroadcastAudience::recent, one, {}, {}, {}, later).isEmpty());
    EXPECT_TRUE(BroadcastAudiences::people(BroadcastAudience::away, one, {}, {}, {}, later).isEmpty());
    EXPECT_EQ(BroadcastAudiences::people(BroadcastAudience::away, one, {}, {}, {}, kNow.addDays(31)).size(), 1);
    // Nobody picked: nobody.
    EXPECT_TRUE(BroadcastAudiences::people(BroadcastAudience::picked, kShop, kBills, kLeads, {}, kNow).isEmpty());
    EXPECT_TRUE(BroadcastAudiences::everyAudience(kShop, kBills, kLeads, {}, kNow)[size_t(BroadcastAudience::picked)].isEmpty());
}

}  // namespace
