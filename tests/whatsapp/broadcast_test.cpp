// Broadcast templates, their preview, and reading leads from sheets.
#include "whatsapp/broadcast.h"

#include "data/models/parties.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace {

// Fixes everything but the kind and the line. The false asks for the English wording; true, as
// further down, gives the Malayalam one.
QString enPreview(BroadcastKind kind, const QString& line) {
    return BroadcastKinds::preview(kind, line, false, "Friend", "90000 12345", "Your shop");
}

TEST(BroadcastKindTest, PreviewWordsTheTemplate) {
    EXPECT_EQ(enPreview(BroadcastKind::offer, ""),
              "Hello Friend, Your shop has an offer for you: 10% off on all rice this week. Visit us or call 90000 "
              "12345. Reply STOP to stop these messages.");
    // Several lines and double spaces: one paragraph between the template's blank lines.
    EXPECT_EQ(enPreview(BroadcastKind::message, "  Opening on Friday.\n\nCome  and\tsee us.\r\n "),
              "Hello Friend, a message from Your shop:\n\nOpening on Friday. Come and see us.\n\nVisit us or call 90000 "
              "12345. Reply STOP to stop these messages.");
    // A line of only white space shows the sample.
    EXPECT_EQ(enPreview(BroadcastKind::notice, "   \n  "),
              "Hello Friend, a note from Your shop: We are closed on Sunday 9 Nov. Questions? Call 90000 12345. Reply "
              "STOP to stop these messages.");
    // The line stays as the owner typed it; just the template around it changes language. Name,
    // shop and phone each land in their own place.
    EXPECT_EQ(BroadcastKinds::preview(BroadcastKind::newStock, "Mangoes", true, "Ravi", "98470 12345", "Anil Stores"),
              QString::fromUtf8("നമസ്കാരം Ravi, Anil Stores ൽ പുതിയതായി എത്തിയത്: Mangoes. കടയിൽ വരൂ, അല്ലെങ്കിൽ 98470 "
                                "12345 ൽ വിളിക്കൂ. ഇനി ഈ സന്ദേശങ്ങൾ വേണ്ടെങ്കിൽ STOP എന്ന് മറുപടി അയക്കുക."));
}

TEST(BroadcastKindTest, ParseGoesByCode) {
    EXPECT_EQ(BroadcastKinds::parse(Json("new_stock")), BroadcastKind::newStock);
    EXPECT_EQ(BroadcastKinds::parse(Json("festival")), BroadcastKind::festival);
    // The codes are what counts, not the names used in C++: "newStock" is unknown, and an unknown
    // code or a null reads as an offer.
    EXPECT_EQ(BroadcastKinds::parse(Json("newStock")), BroadcastKind::offer);
    EXPECT_EQ(BroadcastKinds::parse(Json("sale")), BroadcastKind::offer);
    EXPECT_EQ(BroadcastKinds::parse(Json()), BroadcastKind::offer);
    // Each kind must survive the way to its code and back, so a new one added without its code
    // being read fails here. The offer would pass even then, being the fallback.
    for (BroadcastKind k : BroadcastKinds::all) EXPECT_EQ(BroadcastKinds::parse(BroadcastKinds::templateCode(k)), k);
}

TEST(BroadcastRecordTest, ReadsTolerantly) {
    // A fraction is cut off, not rounded, so 12.9 reads as 12, and a null number reads as 0.
    const BroadcastRecord r = BroadcastRecord::fromJson(Json::parse(
        R"({"template":"notice","line":"Closed","count":12.9,"sent":10,"failed":null,"optedOut":2,
            "status":"done","createdAt":"2025-01-15T04:30:00Z","mediaType":"image"})"));
    EXPECT_EQ(r.kind, BroadcastKind::notice);
    EXPECT_EQ(r.line, "Closed");
    EXPECT_EQ(r.count, 12);
    EXPECT_EQ(r.sent, 10);
    EXPECT_EQ(r.failed, 0);
    EXPECT_EQ(r.optedOut, 2);
    EXPECT_TRUE(r.done);
    // Times compare by the moment they stand for, so this holds in any time zone. The next check
    // is the one that shows the value was turned into local time.
    EXPECT_EQ(r.createdAt, QDateTime(QDate(2025, 1, 15), QTime(4, 30), Qt::UTC));
    EXPECT_EQ(r.createdAt.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(r.mediaType, "image");

    // Taken before reading, because a time that cannot be read becomes the current one, which then
    // cannot be earlier than this.
    const QDateTime before = QDateTime::currentDateTime();
    const BroadcastRecord empty = BroadcastRecord::fromJson(Json::parse(R"({"status":"sending","createdAt":"soon"})"));
    EXPECT_EQ(empty.kind, BroadcastKind::offer);
    EXPECT_FALSE(empty.done);
    EXPECT_GE(empty.createdAt, before);
    EXPECT_EQ(empty.line, "");
}

// The first row decides the columns. If it holds a phone word it is a header and is skipped; if it
// holds a mobile number it is data already; with neither, the sheet gives nobody, even when later
// rows have numbers. Rows too short or without a valid mobile are left out. Repeated numbers stay,
// as "Ravi again" shows; addLeads is what drops them.
TEST(BroadcastLeadsTest, LeadsFromRows) {
    struct Case {
        const char* what;
        QList<QStringList> rows;
        QList<BroadcastPerson> people;
    };
    const QList<Case> cases{
        {"header: phone column 1, name column 0, header skipped",
         {{"Customer Name", "Mobile No."}, {"Ravi", "+91 98470-12345"}, {"Anu", "12345"}, {"Noor"}},
         {{"Ravi", "9847012345"}}},
        {"header with the phone first and no name column",
         {{"WhatsApp", "City"}, {"9847012345", "Kochi"}},
         {{"", "9847012345"}}},
        {"no header: phone in column 0, name in column 1, first row is data",
         {{"9847012345", "Ravi"}, {"9847012346"}, {"9847012345", "Ravi again"}},
         {{"Ravi", "9847012345"}, {"", "9847012346"}, {"Ravi again", "9847012345"}}},
        {"no header: phone in column 2, name in column 0",
         {{"Anu", "Kochi", "8089012345"}, {"Ravi", "Kollam", "not a phone"}},
         {{"Anu", "8089012345"}}},
        {"one column", {{"9847012345"}, {"7012345678"}}, {{"", "9847012345"}, {"", "7012345678"}}},
        {"no phone word and no mobile in the first row", {{"Customer", "City"}, {"9847012345", "Kochi"}}, {}},
        {"no rows", {}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Broadcasts::leadsFromRows(c.rows), c.people) << c.what;
}

TEST(BroadcastLeadsTest, CountText) {
    EXPECT_EQ(Broadcasts::countText(1), "1 person");
    EXPECT_EQ(Broadcasts::countText(0), "0 people");
    // Digits are grouped the Indian way, the last three and then in twos, which shows from
    // 1,00,000 on. Exactly 1 is singular, and 0 is plural.
    EXPECT_EQ(Broadcasts::countText(1234), "1,234 people");
    EXPECT_EQ(Broadcasts::countText(100000), "1,00,000 people");
}

TEST(BroadcastLeadsTest, LastSeenTakesTheLaterOfBillAndKhata) {
    CustomerWithBalance c;
    c.customer.id = 7;
    const QDateTime bill(QDate(2025, 3, 1), QTime(10, 0));
    const QDateTime khata(QDate(2025, 2, 1), QTime(10, 0));
    // Customer 8 has a later bill than customer 7, so a look-up that ignored the id would give the
    // wrong day.
    const QMap<qint64, QDateTime> bills{{7, bill}, {8, bill.addDays(9)}};
    EXPECT_EQ(Broadcasts::lastSeen(c, bills), bill);
    EXPECT_EQ(Broadcasts::lastSeen(c, {}), std::nullopt);
    c.lastActivity = khata;
    EXPECT_EQ(Broadcasts::lastSeen(c, bills), bill);
    EXPECT_EQ(Broadcasts::lastSeen(c, {}), khata);
    // One minute after the bill is enough for the khata entry to win.
    c.lastActivity = bill.addSecs(60);
    EXPECT_EQ(Broadcasts::lastSeen(c, bills), bill.addSecs(60));
}

}  // namespace
