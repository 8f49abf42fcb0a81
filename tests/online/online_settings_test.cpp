// The online page and QR menu settings as the settings document and the synced shop map
// carry them.
#include "data/journal/sync_shop.h"
#include "data/models/app_settings.h"
#include "data/models/settings/menu_page_settings.h"
#include "data/models/settings/online_page_settings.h"
#include "support/qt_print.h"

#include <QUrl>
#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace online_settings_test {

// Json::parse throws on malformed text, so each literal passed here has to be valid JSON; the
// tests below vary only the types and values inside it.
OnlinePageSettings pageOf(const char* json) { return OnlinePageSettings::fromJson(Json::parse(json)); }
MenuPageSettings menuOf(const char* json) { return MenuPageSettings::fromJson(Json::parse(json)); }

// A wrong type keeps the field's default and is not judged by truthiness: "delivery":"yes" stays
// false, "hideOut":1 stays false and "pickup":"no" stays true. An array in place of the object
// gives defaults throughout. The amounts 0, 99.5 and 150 have exact binary forms, so comparing
// doubles with EXPECT_EQ holds.
TEST(OnlinePageSettings, ReadsTolerantly) {
    struct Case {
        const char* json;
        bool open, pickup, delivery, hideOut;
        double minOrder;
    };
    const Case cases[] = {
        {R"([1,2])", true, true, false, false, 0},
        {R"({})", true, true, false, false, 0},
        {R"({"open":null,"pickup":"no","delivery":"yes","hideOut":1})", true, true, false, false, 0},
        {R"({"open":false,"pickup":false,"delivery":true,"hideOut":true,"minOrder":150})", false, false, true, true, 150},
        {R"({"minOrder":null})", true, true, false, false, 0},
        {R"({"minOrder":99.5})", true, true, false, false, 99.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const OnlinePageSettings s = pageOf(c.json);
        EXPECT_EQ(s.open, c.open);
        EXPECT_EQ(s.pickup, c.pickup);
        EXPECT_EQ(s.delivery, c.delivery);
        EXPECT_EQ(s.hideOutOfStock, c.hideOut);
        EXPECT_EQ(s.minOrder, c.minOrder);
    }
    // Text fields take other scalars by converting them, 12 to "12" and true to "true", while null
    // reads as empty text and not as "null".
    const OnlinePageSettings texts = pageOf(R"({"slug":"anand-stores","tagline":12,"address":null,"deliveryNote":true})");
    EXPECT_EQ(texts.slug, "anand-stores");
    EXPECT_EQ(texts.tagline, "12");
    EXPECT_EQ(texts.address, "");
    EXPECT_EQ(texts.deliveryNote, "true");
    // The minimum order is stricter than the flags: null falls back to 0, but a string throws even
    // when it spells a number. The shop test at the end relies on this throw to make a record
    // unreadable.
    EXPECT_THROW(pageOf(R"({"minOrder":"100"})"), JsonTypeError);
}

TEST(OnlinePageSettings, WritesItsKeysInOrderWithARealMinimum) {
    OnlinePageSettings s;
    s.slug = "anand";
    s.deliveryNote = "Within 3 km";
    // The whole text is compared, so a renamed, added or reordered key fails here. ordered_json
    // keeps insertion order, and the minimum shows as 0.0 because it is stored as a floating
    // value; an integer zero would print as 0.
    EXPECT_EQ(s.toJson().dump(),
              R"({"slug":"anand","tagline":"","address":"","open":true,"pickup":true,"delivery":false,)"
              R"("deliveryNote":"Within 3 km","minOrder":0.0,"hideOut":false})");
    s.minOrder = 250;
    s.hideOutOfStock = true;
    // Going through dumped text, not the Json object, also proves that the written form can be
    // parsed back to equal settings.
    EXPECT_EQ(OnlinePageSettings::fromJson(Json::parse(s.toJson().dump())), s);
}

TEST(MenuPageSettings, ReadsTolerantly) {
    struct Case {
        const char* json;
        int tables;
        bool open, tableOrders;
    };
    // Table counts are cut to whole numbers and held within 1 to 200: 12.9 gives 12, 0 and -4 give
    // 1, 500 gives 200. Missing or null is not treated as 0, which would give 1, but as the
    // default of 10.
    const Case cases[] = {
        {R"("menu")", 10, true, true},
        {R"({})", 10, true, true},
        {R"({"tables":null})", 10, true, true},
        {R"({"tables":0})", 1, true, true},
        {R"({"tables":500})", 200, true, true},
        {R"({"tables":12.9,"open":"no","tableOrders":null})", 12, true, true},
        {R"({"tables":-4,"open":false,"tableOrders":false})", 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const MenuPageSettings s = menuOf(c.json);
        EXPECT_EQ(s.tables, c.tables);
        EXPECT_EQ(s.open, c.open);
        EXPECT_EQ(s.tableOrders, c.tableOrders);
    }
    // Elements are converted to text one by one, so 3 becomes "3" and ["a",1,"a"] collapses to the
    // two entries "a" and "1". A container of the wrong kind, such as a string or object where a
    // list belongs, reads as empty without throwing.
    const MenuPageSettings sets =
        menuOf(R"({"veg":{"p1":"veg","p2":3},"soldOut":["a",1,"a"],"hidden":"p1","hiddenCats":{"x":1}})");
    EXPECT_EQ(sets.veg, (std::map<QString, QString>{{"p1", "veg"}, {"p2", "3"}}));
    EXPECT_EQ(sets.soldOut, (std::set<QString>{"a", "1"}));
    EXPECT_TRUE(sets.hidden.empty());
    EXPECT_TRUE(sets.hiddenCategories.empty());
    EXPECT_TRUE(menuOf(R"({"veg":["p1"]})").veg.empty());
    // A numeric string is not parsed as a number: "20" throws, where an out-of-range number would
    // be clamped.
    EXPECT_THROW(menuOf(R"({"tables":"20"})"), JsonTypeError);
}

TEST(MenuPageSettings, VegMarksAndSortedSets) {
    MenuPageSettings s;
    // withVeg hands back the changed settings, so calls chain and the result has to be assigned to
    // take effect here.
    s = s.withVeg("p1", MenuVeg::veg).withVeg("p2", MenuVeg::egg).withVeg("p3", MenuVeg::nonveg);
    EXPECT_EQ(s.vegOf("p2"), MenuVeg::egg);
    EXPECT_EQ(s.vegOf("p9"), MenuVeg::none);
    // Marking a product as none erases its entry instead of storing an empty mark, which keeps p2
    // out of the written map. Looking up an absent product gives none as well, so both states read
    // alike.
    s = s.withVeg("p2", MenuVeg::none);
    EXPECT_FALSE(s.veg.contains("p2"));
    EXPECT_EQ(s.toJson()["veg"].dump(), R"({"p1":"veg","p3":"nonveg"})");
    // Matching is exact and case-sensitive; unknown, empty and null text all mean none.
    for (const auto& [text, mark] : std::initializer_list<std::pair<QString, MenuVeg>>{
             {"veg", MenuVeg::veg}, {"nonveg", MenuVeg::nonveg}, {"egg", MenuVeg::egg}, {"", MenuVeg::none},
             {"Veg", MenuVeg::none}, {"non-veg", MenuVeg::none}, {QString(), MenuVeg::none}})
        EXPECT_EQ(parseMenuVeg(text), mark) << text.toStdString();

    // By character code: capitals before lower case, "p10" before "p2", "É" last.
    s.soldOut = {"p2", "p10", "b", "B", "\u00c9"};
    // "drinks" sorts after "Starters" because lower-case d (100) has a higher code than capital S
    // (83).
    s.hiddenCategories = {"Snacks", "drinks", "Starters"};
    const Json j = s.toJson();
    EXPECT_EQ(j["soldOut"].dump(), "[\"B\",\"b\",\"p10\",\"p2\",\"\u00c9\"]");
    EXPECT_EQ(j["hiddenCats"].dump(), R"(["Snacks","Starters","drinks"])");
    EXPECT_EQ(j.begin().key(), "slug");
    EXPECT_EQ(MenuPageSettings::fromJson(Json::parse(j.dump())), s);
}

// A link exists only for a slug that passes the check; otherwise the result is empty text, which
// is also what an unset slug gives. Lower-case letters, digits and hyphens pass here. A slash,
// question mark or hash would move part of the slug into another piece of the URL, so those are
// refused along with capitals, spaces and accented letters.
TEST(OnlineLinks, OnlyWellFormedSlugsMakeHttpsLinks) {
    OnlinePageSettings page;
    MenuPageSettings menu;
    EXPECT_EQ(page.url(), "");
    EXPECT_EQ(menu.tableUrl(3), "");
    page.slug = "anand-stores-2";
    menu.slug = "cafe-77";
    const QUrl pageUrl(page.url());
    EXPECT_EQ(pageUrl.scheme(), "https");
    EXPECT_TRUE(pageUrl.path().endsWith("/s/anand-stores-2"));
    EXPECT_TRUE(QUrl(menu.url()).path().endsWith("/m/cafe-77"));
    EXPECT_EQ(menu.tableUrl(7), menu.url() + "?t=7");
    for (const char* slug : {"Anand", "../owner", "a/b", "x?y=1", "a b", "shop#top", "évent", "//evil.example"}) {
        page.slug = slug;
        menu.slug = slug;
        EXPECT_EQ(page.url(), "") << slug;
        EXPECT_EQ(menu.url(), "") << slug;
    }
}

// Reading is all or nothing per record: one bad field discards the record, including its good
// slug, but leaves the other settings alone. The fallback differs by path, defaults when loading a
// document and the local record when applying a synced map.
TEST(OnlineSettingsInTheShop, AnUnreadableRecordGivesDefaultsHereAndKeepsTheLocalOneFromSync) {
    Json doc = Json::object();
    doc["receiptFooter"] = "Come again";
    doc["onlinePage"] = Json::parse(R"({"slug":"anand","minOrder":"a lot"})");
    doc["menuPage"] = Json::parse(R"({"slug":"cafe","tables":"ten"})");
    const AppSettings read = AppSettings::fromJson(doc);
    EXPECT_EQ(read.onlinePage, OnlinePageSettings{});
    EXPECT_EQ(read.menuPage, MenuPageSettings{});
    EXPECT_EQ(read.receiptFooter, "Come again");

    AppSettings local;
    local.onlinePage.slug = "mine";
    local.menuPage.tables = 24;
    // Starting from the map of default settings supplies the other keys, so the entries set below
    // are the ones under test.
    Json map = SyncShop::of(AppSettings{});
    // The synced map holds each of these two records as JSON text inside a string, unlike the
    // document above, where they are nested objects.
    map["onlinePage"] = R"({"slug":"theirs","minOrder":"x"})";
    map["menuPage"] = R"({"tables":[1]})";
    map["businessName"] = "Anand Stores";
    AppSettings merged = SyncShop::apply(local, map);
    EXPECT_EQ(merged.onlinePage, local.onlinePage);
    EXPECT_EQ(merged.menuPage, local.menuPage);
    EXPECT_EQ(merged.profile.businessName, "Anand Stores");

    // The same two keys, now readable, replace the local records: the slug goes from "mine" to
    // "theirs" and the tables from 24 to 30.
    map["onlinePage"] = R"({"slug":"theirs","minOrder":50})";
    map["menuPage"] = R"({"tables":30,"hidden":["p4"]})";
    merged = SyncShop::apply(local, map);
    EXPECT_EQ(merged.onlinePage.slug, "theirs");
    EXPECT_EQ(merged.onlinePage.minOrder, 50);
    EXPECT_EQ(merged.menuPage.tables, 30);
    EXPECT_EQ(merged.menuPage.hidden, std::set<QString>{"p4"});
}

}  // namespace online_settings_test
