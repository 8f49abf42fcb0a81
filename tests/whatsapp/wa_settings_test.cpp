/*
 * Pins how the WhatsApp settings travel between stored JSON and the struct, and what is worked out
 * from them. Reading is the forgiving side: fromJson brings numbers into range and swaps unusable
 * flags or names for defaults, while toJson writes the fields as they stand. A wrong type under a
 * numeric key is the exception and throws, and the two readers that embed the record are checked
 * to contain that failure. The last two tests set fields directly and check the quiet hours and
 * the texts derived from them.
 */
#include "data/models/settings/wa_settings.h"

#include "data/journal/sync_shop.h"
#include "data/models/app_settings.h"

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace {

// The stored "wa" object and the member written back for it.
TEST(WaSettings, ReadsEachKeyByItsRule) {
    struct Case {
        const char* stored;
        const char* key;
        const char* written;
    };
    // Whole-number keys drop the fraction (7.9 gives 7) and stop at the nearer limit (90 gives 60
    // for every); min stays a double, hence 0.0 and 250.0. A flag that is not a JSON boolean takes
    // its default, so paid stays true for 0 and ml stays false for 1. An unknown rep becomes week,
    // and the match is case-sensitive. A number under endTo is kept as text.
    const Case cases[] = {
        {R"({"day":0})", "day", "1"},
        {R"({"day":8})", "day", "1"},
        {R"({"day":7.9})", "day", "7"},
        {R"({"day":-3})", "day", "1"},
        {R"({"day":5})", "day", "5"},
        {R"({"every":1})", "every", "2"},
        {R"({"every":90})", "every", "60"},
        {R"({"every":12.8})", "every", "12"},
        {R"({"mday":31})", "mday", "28"},
        {R"({"mday":0})", "mday", "1"},
        {R"({"rhour":24})", "rhour", "23"},
        {R"({"rhour":-1})", "rhour", "0"},
        {R"({"skip":45})", "skip", "30"},
        {R"({"skip":-2})", "skip", "0"},
        {R"({"min":-5})", "min", "0.0"},
        {R"({"min":250})", "min", "250.0"},
        {R"({"min":1e300})", "min", "1000000000.0"},
        {R"({"qFrom":99,"qTo":-4})", "qFrom", "23"},
        {R"({"qFrom":99,"qTo":-4})", "qTo", "0"},
        {R"({"endHour":30})", "endHour", "23"},
        {R"({"bill":"no"})", "bill", "true"},
        {R"({"bill":false})", "bill", "false"},
        {R"({"paid":0})", "paid", "true"},
        {R"({"quiet":false})", "quiet", "false"},
        {R"({"due":"yes"})", "due", "false"},
        {R"({"due":true})", "due", "true"},
        {R"({"ml":1})", "ml", "false"},
        {R"({"end":true})", "end", "true"},
        {R"({"rep":"days"})", "rep", R"("days")"},
        {R"({"rep":"Month"})", "rep", R"("week")"},
        {R"({"rep":3})", "rep", R"("week")"},
        {R"({"endTo":9847012345})", "endTo", R"("9847012345")"},
        {R"({"endTo":null,"day":null})", "endTo", R"("")"},
        {R"({"endTo":"98470 12345"})", "endTo", R"("98470 12345")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // The value goes through both directions, and dump keeps its JSON type visible: text comes
        // back in quotes, 250.0 with its point. A key that toJson did not write would dump as null
        // and fail.
        EXPECT_EQ(WaSettings::fromJson(Json::parse(c.stored)).toJson()[c.key].dump(), c.written);
    }
    // These hold no keys to read, so they give the defaults instead of an exception.
    for (const char* notObject : {"null", "[1,2]", R"("bill")", "{}"})
        EXPECT_EQ(WaSettings::fromJson(Json::parse(notObject)), WaSettings{}) << notObject;
}

// ordered_json keeps insertion order, so comparing the whole text fixes the order of the keys as
// well as the default values.
TEST(WaSettings, DefaultsAreWrittenInOrderAndCopiesAreNotClamped) {
    EXPECT_EQ(WaSettings{}.toJson().dump(),
              R"({"bill":true,"paid":true,"due":false,"day":1,"ml":false,"rep":"week","every":10,"mday":1,)"
              R"("rhour":10,"min":0.0,"skip":3,"quiet":true,"qFrom":21,"qTo":8,"end":false,"endHour":21,"endTo":""})");

    WaSettings s;
    s.everyDays = 500;
    s.repeat = WaRepeat::month;
    s.dayEndTo = "9847012345";
    const Json j = s.toJson();
    EXPECT_EQ(j["every"], 500);  // written as it is, clamped when read back
    EXPECT_EQ(WaSettings::fromJson(j).everyDays, 60);
    // 500 would come back as 60 and compare unequal, so the field is put in range before the whole
    // struct is checked through text and back.
    s.everyDays = 60;
    EXPECT_EQ(WaSettings::fromJson(Json::parse(s.toJson().dump())), s);
}

// A numeric key holding a non-number fails the record; the settings document then keeps
// everything else and takes the WhatsApp defaults, and a synced map keeps the local ones.
TEST(WaSettings, ANonNumberInANumericKeyFailsOnlyTheWhatsAppRecord) {
    for (const char* key : {"day", "every", "mday", "rhour", "min", "skip", "qFrom", "qTo", "endHour"}) {
        SCOPED_TRACE(key);
        // bill is valid here and differs from its default of true, so the checks below show that a
        // failed record loses its good members too.
        Json wa{{"bill", false}};
        // A string of digits is not converted to a number.
        wa[key] = "5";
        EXPECT_THROW(WaSettings::fromJson(wa), JsonTypeError);
        wa[key] = Json::array({5});
        EXPECT_THROW(WaSettings::fromJson(wa), JsonTypeError);

        Json doc{{"profile", {{"businessName", "Anand Stores"}}}, {"tableCount", 12}, {"wa", wa}};
        const AppSettings s = AppSettings::fromJson(doc);
        EXPECT_EQ(s.profile.businessName, "Anand Stores");
        EXPECT_EQ(s.tableCount, 12);
        EXPECT_EQ(s.wa, WaSettings{});

        // Both fields differ from the defaults (true and 10), which tells keeping the local record
        // apart from falling back to a fresh one.
        AppSettings local;
        local.wa.billAfterSale = false;
        local.wa.reminderHour = 9;
        // In the synced map the record is JSON text rather than a nested object, and the business
        // name sits at the top level. The name must still be applied when wa fails.
        const AppSettings merged = SyncShop::apply(local, Json{{"wa", wa.dump()}, {"businessName", "New"}});
        EXPECT_EQ(merged.wa, local.wa);
        EXPECT_EQ(merged.profile.businessName, "New");
    }
}

// The start hour is quiet and the end hour is not: with 21 to 8, 21:00 and 7:59 are quiet, 20:59
// and 8:00 are not. A start later than the end runs across midnight, and equal hours give no quiet
// time. With quiet off the answer is false even inside the hours.
TEST(WaSettings, QuietHoursCountOnlyTheHour) {
    struct Case {
        bool quiet;
        int from, to;
        int hour, minute;
        bool expected;
    };
    const Case cases[] = {
        {true, 21, 8, 20, 59, false}, {true, 21, 8, 21, 0, true},  {true, 21, 8, 23, 30, true},
        {true, 21, 8, 0, 0, true},    {true, 21, 8, 7, 59, true},  {true, 21, 8, 8, 0, false},
        {true, 8, 8, 8, 0, false},    {true, 8, 8, 3, 0, false},   {true, 1, 5, 4, 30, true},
        {true, 1, 5, 5, 0, false},    {true, 1, 5, 0, 59, false},  {true, 1, 5, 1, 0, true},
        {false, 21, 8, 23, 0, false}, {false, 1, 5, 3, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.quiet << ' ' << c.from << '-' << c.to << " at " << c.hour << ':' << c.minute);
        WaSettings s;
        s.quiet = c.quiet;
        s.quietFrom = c.from;
        s.quietTo = c.to;
        EXPECT_EQ(s.quietAt(QDateTime(QDate(2025, 1, 15), QTime(c.hour, c.minute))), c.expected);
    }
}

TEST(WaSettings, HourAndScheduleTexts) {
    const std::pair<int, const char*> hours[] = {{0, "12 am"}, {1, "1 am"}, {11, "11 am"},
                                                 {12, "12 pm"}, {13, "1 pm"}, {21, "9 pm"}, {23, "11 pm"}};
    // Midnight and noon both show as 12, so 0 gives 12 am and 12 gives 12 pm, while 13 starts
    // again at 1 pm.
    for (const auto& [hour, text] : hours) EXPECT_EQ(WaSettings::hourText(hour), text);

    struct Case {
        WaRepeat repeat;
        int value;  // weekday, days or day of the month
        int hour;
        const char* text;
    };
    // 11, 12 and 13 take "th" although they end in 1, 2 and 3; 21, 22 and 23 go back to "st", "nd"
    // and "rd". Weekdays run from 1 for Monday to 7 for Sunday.
    const Case cases[] = {
        {WaRepeat::week, 1, 10, "Every Monday from 10 am"},
        {WaRepeat::week, 7, 18, "Every Sunday from 6 pm"},
        {WaRepeat::days, 10, 10, "Every 10 days from 10 am"},
        {WaRepeat::month, 1, 10, "On the 1st of every month from 10 am"},
        {WaRepeat::month, 2, 10, "On the 2nd of every month from 10 am"},
        {WaRepeat::month, 3, 10, "On the 3rd of every month from 10 am"},
        {WaRepeat::month, 4, 10, "On the 4th of every month from 10 am"},
        {WaRepeat::month, 11, 10, "On the 11th of every month from 10 am"},
        {WaRepeat::month, 12, 10, "On the 12th of every month from 10 am"},
        {WaRepeat::month, 13, 10, "On the 13th of every month from 10 am"},
        {WaRepeat::month, 21, 10, "On the 21st of every month from 10 am"},
        {WaRepeat::month, 22, 13, "On the 22nd of every month from 1 pm"},
        {WaRepeat::month, 23, 0, "On the 23rd of every month from 12 am"},
        {WaRepeat::month, 28, 12, "On the 28th of every month from 12 pm"},
    };
    for (const Case& c : cases) {
        WaSettings s;
        s.repeat = c.repeat;
        // The three fields get the same value and repeat decides which one the text uses. With
        // month and 28 the weekday is out of range, which must not matter.
        s.dueWeekday = s.everyDays = s.monthDay = c.value;
        s.reminderHour = c.hour;
        EXPECT_EQ(s.scheduleText(), c.text);
    }
}

}  // namespace
