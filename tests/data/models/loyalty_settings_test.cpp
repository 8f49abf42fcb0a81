/*
 * Checks what an offer takes off a bill, how the best live offer is chosen, and how loyalty
 * settings travel to and from JSON. Bill amounts and times are fixed values passed in, so results
 * do not depend on the clock. Reading is expected to replace unusable values with defaults one
 * field at a time, and the last test carries that up to AppSettings, where a broken loyalty part
 * must leave the neighbouring settings alone.
 */
#include "data/models/app_settings.h"
#include "data/models/settings/loyalty_settings.h"
#include "utils/iso_time.h"

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace {

// Leaves the offer switched on and without an end date, so a test sets those two fields only where
// they matter. The id is the name in lower case, which the JSON text further down relies on.
Offer offer(const char* name, bool pct, double v, double min = 0) {
    Offer o;
    o.id = QString::fromLatin1(name).toLower();
    o.name = QString::fromLatin1(name);
    o.pct = pct;
    o.v = v;
    o.min = min;
    return o;
}

QDateTime atTime(const char* iso) { return *parseIso(QString::fromLatin1(iso)); }

}  // namespace

TEST(Offer, DiscountAndSummaryTable) {
    struct Case {
        Offer offer;
        double amount;
        double off;
        std::string summary;
    };
    // The minimum is compared with the bill before any discount: 999.99 gets nothing, 1000 gets
    // 100. The result stays between 0 and the bill, so 150% of 200 gives 200 and a negative value
    // gives 0. Rounding is to two decimals: 10% of 0.05 is 0.005, which becomes 0.01. Summaries
    // show decimals only for values that are not whole, as in 12.50 against 10.
    const Case cases[] = {
        {offer("Ten", true, 10, 1000), 999.99, 0, "10% off above ₹1000"},  // below the minimum
        {offer("Ten", true, 10, 1000), 1000, 100, "10% off above ₹1000"},   // the minimum qualifies
        {offer("Flat", false, 50), 30, 30, "₹50 off"},                       // a rupee offer on a smaller bill
        {offer("Huge", true, 150), 200, 200, "150% off"},                    // clamped to the amount
        {offer("Ten", true, 10), 333.33, 33.33, "10% off"},                  // paise rounding
        {offer("Ten", true, 10), 0.05, 0.01, "10% off"},                     // a half paisa goes up
        {offer("Odd", true, 12.5), 80, 10, "12.50% off"},
        {offer("Odd", false, 99.9, 0.5), 500, 99.9, "₹99.90 off above ₹0.50"},
        {offer("Flat", false, 50), 0, 0, "₹50 off"},                         // nothing to take off
        {offer("Flat", false, 50), -20, 0, "₹50 off"},
        {offer("Minus", false, -5), 100, 0, "₹-5 off"},                      // never adds to a bill
        {offer("Big", false, 1e15), 100, 100, "₹1000000000000000 off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offer.summary().toStdString() + " on " + std::to_string(c.amount));
        EXPECT_DOUBLE_EQ(c.offer.discountFor(c.amount), c.off);
        EXPECT_EQ(c.offer.summary().toStdString(), c.summary);
    }
}

TEST(LoyaltySettings, BestOfferOnAFixedDay) {
    const QDateTime now = atTime("2026-03-15T21:30:00.000");
    // Would take 250 off a bill of 500, and the ended offer 200, so either would win if the switch
    // or the end date were ignored.
    Offer off = offer("Off", true, 50);
    off.on = false;
    Offer ended = offer("Ended", true, 40);
    ended.until = QDate(2026, 3, 14);
    Offer today = offer("Today", true, 10);
    // The end date is the offer's last day, included in full.
    today.until = QDate(2026, 3, 15);
    Offer flat = offer("Flat", false, 50);  // as much as Today on 500: the earlier one wins
    // Its minimum keeps it out at 500. At 1000 it qualifies but gives 80 against 100 from the 10%
    // offer.
    Offer big = offer("Big", false, 80, 1000);
    LoyaltySettings s;
    s.offers = {off, ended, today, flat, big};

    EXPECT_EQ(s.bestOffer(500, now), today);
    EXPECT_EQ(s.bestOffer(500, atTime("2026-03-15T23:59:59.999")), today);  // live to midnight
    // Once the 10% offer has ended, the flat 50 that lost the tie is the best one left.
    EXPECT_EQ(s.bestOffer(500, atTime("2026-03-16T00:00:00.000")), flat);
    EXPECT_EQ(s.bestOffer(2000, now), today);  // 200 off beats 80
    EXPECT_EQ(s.bestOffer(1000, now), today);
    // A discount of zero does not count as an offer, so the result is empty.
    EXPECT_FALSE(s.bestOffer(0, now));

    EXPECT_FALSE(LoyaltySettings{}.bestOffer(500, now));
    LoyaltySettings dead;
    // Live, but 500 is below its minimum of 800, so no offer in this list applies.
    dead.offers = {off, ended, offer("Min", true, 5, 800)};
    EXPECT_FALSE(dead.bestOffer(500, now));

    EXPECT_FALSE(off.liveOn(now));
    EXPECT_FALSE(ended.liveOn(now));
    EXPECT_TRUE(ended.liveOn(atTime("2026-03-14T23:00:00.000")));
    // Without an end date an offer does not run out.
    EXPECT_TRUE(flat.liveOn(atTime("2099-01-01T00:00:00.000")));
}

TEST(LoyaltySettings, ReadsTolerantlyAndNeverFails) {
    struct Case {
        const char* name;
        const char* json;
        double earn, value, min;
        int offers;
    };
    // Each field falls back separately: a bad value gives 1 while the good earn of 3 and min of 20
    // beside it are kept. In a mixed list only the objects become offers, even incomplete ones, so
    // six elements give two.
    const Case cases[] = {
        {"null", "null", 1, 1, 50, 0},
        {"not an object", R"("loyal")", 1, 1, 50, 0},
        {"empty", "{}", 1, 1, 50, 0},
        {"valid", R"({"earn":2,"value":0.5,"min":100,"offers":[{"id":"a"}]})", 2, 0.5, 100, 1},
        {"nulls", R"({"earn":null,"value":null,"min":null,"offers":null})", 1, 1, 50, 0},
        {"wrong kinds", R"({"earn":"2","value":true,"min":[5],"offers":{"id":"a"}})", 1, 1, 50, 0},
        {"some wrong", R"({"earn":3,"value":"x","min":20,"offers":"[]"})", 3, 1, 20, 0},
        {"mixed offers", R"({"offers":[1,null,"x",{"name":"A"},[],{"v":"ten"}]})", 1, 1, 50, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The texts must be valid JSON, since parse throws on a syntax error; the tolerance under
        // test lies in fromJson.
        const LoyaltySettings s = LoyaltySettings::fromJson(Json::parse(c.json));
        EXPECT_DOUBLE_EQ(s.earnPer100, c.earn);
        EXPECT_DOUBLE_EQ(s.pointValue, c.value);
        EXPECT_DOUBLE_EQ(s.minRedeem, c.min);
        EXPECT_EQ(s.offers.size(), c.offers);
    }
}

TEST(Offer, ReadsEachKeyTolerantly) {
    struct Case {
        const char* json;
        Offer expected;
    };
    // Starts from a default Offer, so a case names only the fields its JSON should change and the
    // comparison proves the rest stayed at their defaults.
    const auto with = [](auto change) {
        Offer o;
        change(o);
        return o;
    };
    // A numeric id becomes text. An end date may carry a time, which is dropped, while a number,
    // an impossible day or other text leaves the offer without an end.
    const Case cases[] = {
        {"{}", Offer{}},
        {R"({"id":12,"name":null})", with([](Offer& o) { o.id = "12"; })},
        {R"({"name":"Diwali","pct":false,"v":100,"min":999.5,"on":false})", with([](Offer& o) {
             o.name = "Diwali";
             o.pct = false;
             o.v = 100;
             o.min = 999.5;
             o.on = false;
         })},
        {R"({"pct":null,"on":"no"})", Offer{}},  // only the boolean false switches them off
        {R"({"v":"10","min":[1]})", Offer{}},    // numbers of the wrong kind read as 0
        {R"({"until":"2026-03-31"})", with([](Offer& o) { o.until = QDate(2026, 3, 31); })},
        {R"({"until":"2026-03-31T18:45:00.000"})", with([](Offer& o) { o.until = QDate(2026, 3, 31); })},
        {R"({"until":"soon"})", Offer{}},
        {R"({"until":""})", Offer{}},
        {R"({"until":20260331})", Offer{}},
        {R"({"until":"2026-02-30"})", Offer{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(Offer::fromJson(Json::parse(c.json)), c.expected);
    }
}

TEST(LoyaltySettings, WritesExactlyItsKeysAndReadsBack) {
    Offer open = offer("Ten", true, 10, 500);
    Offer dated = offer("Diwali", false, 50);
    dated.until = QDate(2026, 11, 8);
    const LoyaltySettings s = LoyaltySettings{}.copyWith({.earnPer100 = 2, .minRedeem = 100, .offers = QList{open, dated}});
    EXPECT_DOUBLE_EQ(s.pointValue, 1);  // not given: kept

    const Json j = s.toJson();
    // ordered_json keeps keys in the order they were added, so this text also fixes the key order.
    // The until key appears only for the offer that has a date.
    EXPECT_EQ(j.dump(), R"({"earn":2.0,"value":1.0,"min":100.0,"offers":[)"
                        R"({"id":"ten","name":"Ten","pct":true,"v":10.0,"min":500.0,"on":true},)"
                        R"({"id":"diwali","name":"Diwali","pct":false,"v":50.0,"min":0.0,"on":true,)"
                        R"("until":"2026-11-08"}]})");
    EXPECT_EQ(LoyaltySettings::fromJson(Json::parse(j.dump())), s);
}

TEST(AppSettingsJson, GarbageLoyaltyKeepsEveryOtherKey) {
    for (const char* loyalty : {R"("garbage")", R"({"earn":"lots","offers":7})", "[1,2]", "null"}) {
        SCOPED_TRACE(loyalty);
        // Each loyalty text is pasted in as the last value, so it has to be valid JSON itself;
        // otherwise the whole document would fail to parse.
        const Json doc = Json::parse(std::string(R"({"profile":{"businessName":"Anand Stores"},"upiEnabled":true,)"
                                                 R"("upiId":"anand@upi","tableCount":12,"loyalty":)") +
                                     loyalty + "}");
        const AppSettings s = AppSettings::fromJson(doc);
        EXPECT_EQ(s.profile.businessName, "Anand Stores");
        EXPECT_TRUE(s.upiReady());
        EXPECT_EQ(s.tableCount, 12);
        EXPECT_EQ(s.loyalty, LoyaltySettings{});
    }
    // The counterpart: usable loyalty values must get through, so falling back to defaults every
    // time would not pass.
    const AppSettings kept = AppSettings::fromJson(Json::parse(R"({"loyalty":{"earn":4,"offers":[{"name":"A"}]}})"));
    EXPECT_DOUBLE_EQ(kept.loyalty.earnPer100, 4);
    ASSERT_EQ(kept.loyalty.offers.size(), 1);
    EXPECT_EQ(kept.loyalty.offers[0].name, "A");
}
