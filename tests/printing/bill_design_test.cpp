/*
 * Pins down how a bill design is written, read back and edited, and how it sits inside the shop's
 * settings. Classic is the fixed point: its exact JSON is spelled out once, and the ready designs
 * are then checked as short lists of differences from it. Reading goes through two routes, a JSON
 * text and a decoded value, which have to agree on the resulting design. The settings test wraps
 * the same reading in a whole document, and the edit test builds new designs from classic and
 * looks at where the parts land. The tests share helpers but no changing state, so their order
 * does not matter.
 */
#include "data/models/app_settings.h"
#include "data/models/settings/bill_design.h"
#include "utils/json_read.h"

#include <gtest/gtest.h>
#include <functional>
#include <limits>

using Json = nlohmann::ordered_json;

// gtest finds this overload by the argument's type when an expectation fails, so it stands outside
// the unnamed namespace. A failure then shows the design as its JSON instead of a dump of raw
// bytes.
void PrintTo(const BillDesign& d, std::ostream* os) { *os << d.encode().toStdString(); }

namespace {

// The base design's parts with the given entries first, as a reader builds them.
BillDesign withPartsFirst(BillDesign base, const QList<PartStyle>& first) {
    // Entries in first are taken as they stand, duplicates included; only base parts that first
    // does not name are added behind them, in base order. With classic and {footer, items} the
    // result is footer, items, logo, shopName and so on, still 20 entries.
    QList<PartStyle> parts = first;
    for (const PartStyle& p : base.parts)
        if (std::none_of(first.cbegin(), first.cend(), [&p](const PartStyle& f) { return f.part == p.part; }))
            parts.append(p);
    // base came in by value, so the caller's design, often one of the shared ready designs, keeps
    // its own part list.
    base.parts = parts;
    return base;
}

// What a design changes against classic, one text per field: "compact=true",
// "items=1001" (rate, serial, gst, head), "shopName.s=normal".
QStringList changesFromClassic(const BillDesign& d) {
    // The texts come out in a fixed order: the fields of the design first, then the parts in list
    // order and within a part on, a, s, b. Expected lists must follow it, because they are
    // compared as whole lists. id and name are left out here; the caller compares those itself.
    const BillDesign& c = BillDesigns::classic();
    QStringList out;
    if (d.rules != c.rules) out << "rules=" + toName(d.rules);
    // The four flags are written as one group as soon as one of them differs, each as 1 or 0.
    // Compact turns only the header off against classic's 1001, which gives "items=1000".
    if (d.items != c.items)
        out << QStringLiteral("items=%1%2%3%4")
                   .arg(d.items.rate)
                   .arg(d.items.serial)
                   .arg(d.items.gstRate)
                   .arg(d.items.header);
    if (d.qrSize != c.qrSize) out << "qr=" + toName(d.qrSize);
    if (d.logoPng != c.logoPng) out << "logo";
    if (d.logoWidth != c.logoWidth) out << "logoW=" + QString::number(d.logoWidth);
    if (d.customText != c.customText) out << "text";
    if (d.compact != c.compact) out << QStringLiteral("compact=%1").arg(d.compact);
    // The loop below stops at the shorter list, so a missing or extra part would go unnoticed
    // without this check. It is an EXPECT, so the differences found are still returned.
    EXPECT_EQ(d.parts.size(), c.parts.size());
    for (qsizetype i = 0; i < std::min(d.parts.size(), c.parts.size()); ++i) {
        const PartStyle &p = d.parts[i], &q = c.parts[i];
        // Parts are compared by position. If the order differed, the texts below would set one
        // part's style against another's, so the mismatch is reported in its own right.
        EXPECT_EQ(p.part, q.part) << "the part order is classic's";
        const QString n = toName(p.part);
        if (p.on != q.on) out << n + ".on=" + (p.on ? "true" : "false");
        if (p.align != q.align) out << n + ".a=" + toName(p.align);
        if (p.size != q.size) out << n + ".s=" + toName(p.size);
        if (p.bold != q.bold) out << n + ".b=" + (p.bold ? "true" : "false");
    }
    return out;
}

}  // namespace

TEST(BillDesign, ClassicIsWrittenInTheDocumentedOrder) {
    // Written by hand from the tables: the same bytes the settings document has always
    // kept for a shop that never changed its design.
    const char* classic =
        R"({"id":"classic","name":"Classic","parts":[)"
        R"({"p":"logo","on":false,"a":"center","s":"normal","b":false},)"
        R"({"p":"shopName","on":true,"a":"center","s":"large","b":true},)"
        R"({"p":"address","on":true,"a":"center","s":"normal","b":false},)"
        R"({"p":"phone","on":true,"a":"center","s":"normal","b":false},)"
        R"({"p":"gstin","on":true,"a":"center","s":"normal","b":false},)"
        R"({"p":"headerNote","on":true,"a":"center","s":"normal","b":false},)"
        R"({"p":"title","on":true,"a":"center","s":"normal","b":true},)"
        R"({"p":"billInfo","on":true,"a":"left","s":"normal","b":false},)"
        R"({"p":"customer","on":true,"a":"left","s":"normal","b":false},)"
        R"({"p":"extraInfo","on":true,"a":"left","s":"normal","b":false},)"
        R"({"p":"items","on":true,"a":"left","s":"normal","b":false},)"
        R"({"p":"totals","on":true,"a":"left","s":"normal","b":false},)"
        R"({"p":"tax","on":true,"a":"left","s":"normal","b":false},)"
        R"({"p":"grandTotal","on":true,"a":"left","s":"large","b":true},)"
        R"({"p":"payment","on":true,"a":"left","s":"normal","b":false},)"
        R"({"p":"itemCount","on":true,"a":"center","s":"normal","b":false},)"
        R"({"p":"upiQr","on":true,"a":"center","s":"normal","b":false},)"
        R"({"p":"customText","on":false,"a":"center","s":"normal","b":false},)"
        R"({"p":"footer","on":true,"a":"center","s":"normal","b":false},)"
        R"({"p":"poweredBy","on":true,"a":"center","s":"small","b":false}],)"
        R"("rules":"dashed","items":{"rate":true,"serial":false,"gst":false,"head":true},)"
        R"("qr":"normal","logo":"","logoW":50,"text":"","compact":false})";
    // The comparison is on text, so key order and spacing count as well as values. A reordered key
    // fails here even though it would read back as an equal design.
    EXPECT_EQ(BillDesigns::classic().encode(), classic);
    EXPECT_EQ(BillDesign{}, BillDesigns::classic());
    // Inside the settings the design is a nested object. Had it been stored as a text, dump()
    // would have put quotes around it and escaped the inner ones, and this would not match.
    EXPECT_EQ(AppSettings{}.toJson()["billDesign"].dump(), classic);
    // Settings with no billDesign key at all read as classic, the same design a
    // default-constructed AppSettings holds.
    EXPECT_EQ(AppSettings::fromJson(Json::object()).billDesign, BillDesigns::classic());
}

TEST(BillDesign, ReadyDesignsAreClassicWithTheirNamedChanges) {
    // One row per ready design; changes holds the texts that changesFromClassic gives, in its
    // order, and is empty for classic itself.
    struct Ready {
        const BillDesign& design;
        const char* id;
        const char* name;
        QStringList changes;
    };
    const Ready ready[] = {
        {BillDesigns::classic(), "classic", "Classic", {}},
        {BillDesigns::compact(), "compact", "Compact",
         {"items=1000", "compact=1", "shopName.s=normal", "headerNote.on=false", "grandTotal.s=normal",
          "itemCount.on=false"}},
        {BillDesigns::bigTotal(), "big_total", "Big total",
         {"rules=double_", "shopName.s=huge", "grandTotal.a=center", "grandTotal.s=huge"}},
        {BillDesigns::gstInvoice(), "gst_invoice", "GST invoice", {"rules=solid", "items=1111", "title.s=large"}},
        {BillDesigns::restaurant(), "restaurant", "Restaurant",
         {"items=0001", "extraInfo.s=large", "extraInfo.b=true", "grandTotal.s=huge", "itemCount.on=false"}},
        {BillDesigns::modern(), "modern", "Modern",
         {"rules=solid", "logo.on=true", "shopName.a=left", "address.a=left", "phone.a=left", "gstin.a=left",
          "grandTotal.a=right", "grandTotal.s=huge"}},
    };
    // Fatal on purpose: the loop indexes both all() and the table up to 5, so a different count
    // must stop the test before an index runs out of range.
    ASSERT_EQ(BillDesigns::all().size(), 6);
    for (qsizetype i = 0; i < 6; ++i) {
        const Ready& r = ready[i];
        SCOPED_TRACE(r.id);
        // The table is in the order of all(), so moving a ready design to another place fails here
        // too.
        EXPECT_EQ(BillDesigns::all()[i], r.design);
        EXPECT_EQ(r.design.id, r.id);
        EXPECT_EQ(r.design.name, r.name);
        EXPECT_EQ(changesFromClassic(r.design), r.changes);
        // byId gives an optional, and an empty one is unequal to every design, so a failed lookup
        // shows up as a plain mismatch.
        EXPECT_EQ(BillDesigns::byId(QString::fromLatin1(r.id)), r.design);

        // Written, read and written again: the same text, as a text and as a value.
        const QString text = r.design.encode();
        // Json built from a std::string is a JSON string value, not a parsed document, so this
        // takes the text route. The next line hands over the object itself.
        EXPECT_EQ(BillDesign::fromJson(Json(text.toStdString())).encode(), text);
        EXPECT_EQ(BillDesign::fromJson(r.design.toJson()), r.design);
    }
    // Lookup is by exact id. "Classic" and "big total" are a display name and a near miss for
    // "big_total", and "double_" names a rule style, not a design.
    for (const char* unknown : {"", "Classic", "big total", "double_"})
        EXPECT_FALSE(BillDesigns::byId(QString::fromLatin1(unknown)).has_value()) << unknown;
}

TEST(BillDesign, VocabularyNamesAndLabels) {
    // Casting 0 up to billPartCount - 1 relies on the enumerators being numbered without holes. A
    // part whose name cannot be read back, or is shared with another part, fails the round trip.
    for (int i = 0; i < billPartCount; ++i) EXPECT_EQ(fromName<BillPart>(toName(BillPart(i))), BillPart(i));
    // Names are matched with their case, and an unknown or empty name gives nullopt instead of
    // some default part.
    EXPECT_EQ(fromName<BillPart>(u"ShopName"), std::nullopt);
    EXPECT_EQ(fromName<BillPart>(u""), std::nullopt);
    EXPECT_EQ(toLabel(BillPart::title), "Title (Retail bill / Tax invoice)");
    EXPECT_EQ(toLabel(BillPart::footer), QString::fromUtf8("Footer (thank you\u2026)"));
    EXPECT_EQ(toLabel(BillPart::poweredBy), "Billed with zarvel");
    // The stored name keeps the underscore that the enumerator needs because double is a C++
    // keyword. The reading test relies on this: "double_" is understood, "double" is not.
    EXPECT_EQ(toName(RuleStyle::double_), "double_");
    EXPECT_EQ(toLabel(RuleStyle::double_), QString::fromUtf8("\u2550\u2550\u2550"));
    EXPECT_EQ(toLabel(RuleStyle::solid), QString::fromUtf8("\u2014\u2014\u2014"));
    EXPECT_EQ(toLabel(PartSize::huge), "Huge");
    EXPECT_EQ(toName(PartAlign::center), "center");
}

// Each stored design is read twice: as the JSON text that sync carries, and as the
// decoded value that the settings document holds.
TEST(BillDesign, ReadsStoredDesignsTolerantly) {
    using enum BillPart;
    const BillDesign& classic = BillDesigns::classic();
    const BillDesign& modern = BillDesigns::modern();
    // Takes the design by value, so fn edits a copy and the shared ready design stays as it is for
    // the rows that follow.
    const auto changed = [](BillDesign d, const std::function<void(BillDesign&)>& fn) {
        fn(d);
        return d;
    };
    // What an entry reads as when it gives nothing but its part: on, left, normal, not bold. These
    // are fixed defaults, not the base design's style, since classic has its footer centred.
    const PartStyle plain{footer, true, PartAlign::left, PartSize::normal, false};

    struct Case {
        const char* stored;
        BillDesign expected;
    };
    // The id picks the base design, and an unknown or missing id means classic. Listed parts come
    // first and the base's other parts follow; entries without a known part name are dropped. Most
    // fields of a wrong type keep the base's value, but compact then becomes false, and parts or
    // logoW of a wrong type turn the whole design into classic. A null counts as absent. logoW
    // loses its fraction and is held to 20..100: 62.9 gives 62, 5 gives 20, 150 gives 100.
    const Case cases[] = {
        {"{broken", classic},
        {"5", classic},
        {R"("modern")", classic},
        {"[]", classic},
        {"{}", classic},
        {R"({"id":"modern"})", modern},
        {R"({"id":"fancy","parts":[{"p":"footer"},{"p":"items","on":false,"a":"right","s":"huge","b":true}]})",
         withPartsFirst(classic, {plain, {items, false, PartAlign::right, PartSize::huge, true}})},
        {R"({"id":"modern","parts":[{"p":"nope"},{"on":true},7,"logo",null,[],{"p":5},)"
         R"({"p":"upiQr","a":"middle","s":"tiny","b":"yes","on":"no"}]})",
         withPartsFirst(modern, {{upiQr, true, PartAlign::left, PartSize::normal, false}})},
        {R"({"parts":[{"p":"items","on":false},{"p":"footer"},{"p":"items","s":"small"}]})",
         [&] {
             // A part listed twice keeps both entries in their stored places. The order becomes
             // items (off), footer, items (small), then classic's other 18 parts, 21 entries in
             // all.
             BillDesign d = withPartsFirst(classic, {{items, false}, plain});
             d.parts.insert(2, PartStyle{items, true, PartAlign::left, PartSize::small, false});
             return d;
         }()},
        {R"({"parts":[]})", classic},
        {R"({"parts":null,"logoW":null,"items":null,"name":null})", classic},
        {R"({"logoW":5})", changed(classic, [](BillDesign& d) { d.logoWidth = 20; })},
        {R"({"logoW":150})", changed(classic, [](BillDesign& d) { d.logoWidth = 100; })},
        {R"({"logoW":62.9})", changed(classic, [](BillDesign& d) { d.logoWidth = 62; })},
        {R"({"logoW":-1e300})", changed(classic, [](BillDesign& d) { d.logoWidth = 20; })},
        {R"({"id":"gst_invoice","logoW":1e300})",
         changed(BillDesigns::gstInvoice(), [](BillDesign& d) { d.logoWidth = 100; })},
        {R"({"compact":"true"})", classic},
        {R"({"id":"compact","compact":1})", changed(BillDesigns::compact(), [](BillDesign& d) { d.compact = false; })},
        {R"({"id":"compact","compact":true})", BillDesigns::compact()},
        {R"({"id":"big_total","rules":"double"})", BillDesigns::bigTotal()},
        {R"({"id":"gst_invoice","rules":"double"})", BillDesigns::gstInvoice()},
        {R"({"rules":"double_","qr":"huge"})",
         changed(classic, [](BillDesign& d) {
             d.rules = RuleStyle::double_;
             d.qrSize = PartSize::huge;
         })},
        {R"({"id":"restaurant","items":"none","qr":"Huge"})", BillDesigns::restaurant()},
        {R"({"id":"restaurant","items":{}})", changed(BillDesigns::restaurant(), [](BillDesign& d) { d.items = {}; })},
        {R"({"items":{"rate":"no","serial":"yes","gst":true,"head":false}})",
         changed(classic, [](BillDesign& d) { d.items = {true, false, true, false}; })},
        {R"({"name":"Mine","logo":"iVBORw0KGgo=","text":"Line 1\nLine 2"})",
         changed(classic, [](BillDesign& d) {
             d.name = "Mine";
             d.logoPng = "iVBORw0KGgo=";
             d.customText = "Line 1\nLine 2";
         })},
        {R"({"id":"modern","name":7,"logo":false,"text":["x"]})", modern},
        // Unreadable as a whole: classic, whatever the id says.
        {R"({"id":"modern","parts":{"p":"logo"}})", classic},
        {R"({"id":"modern","parts":"logo"})", classic},
        {R"({"id":"modern","logoW":"62"})", classic},
        {R"({"id":"modern","logoW":true})", classic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // A Json made from a C string is a string value, so fromJson has to parse it itself. The
        // next line decodes first, which also covers texts such as "{broken" that are not JSON.
        EXPECT_EQ(BillDesign::fromJson(Json(c.stored)), c.expected) << "as a text";
        EXPECT_EQ(BillDesign::fromJson(JsonRead::decode(QString::fromUtf8(c.stored))), c.expected) << "as a value";
    }
}

TEST(BillDesign, SettingsKeepEveryOtherKeyAroundAnyStoredDesign) {
    // Each value set here differs from a plain shop's, so a key lost or reset while reading shows
    // up in the comparison of the whole document.
    AppSettings s;
    s.profile.businessName = "Anand Stores";
    s.invoicePrefix = "AS/";
    s.tableCount = 12;
    s.billLanguage = BillLanguage::both;
    // "future" stands for a key that this code does not know. It has to survive reading and
    // writing along with the known ones.
    s.wa = WaSettings::fromJson(Json{{"bill", false}, {"future", {1, 2}}});

    BillDesign mine = BillDesigns::restaurant().move(BillPart::items, -3);
    mine.name = "Mine";
    mine.logoPng = "iVBORw0KGgo=";
    mine.logoWidth = 70;
    mine.customText = QString::fromUtf8("Open 7–11\nചായ");
    // A second footer entry makes 21 parts, so the round trip also shows that duplicates are
    // neither merged nor dropped.
    mine.parts.append(PartStyle{BillPart::footer, false});

    const Json written = [&] {
        AppSettings w = s;
        w.billDesign = mine;
        return w.toJson();
    }();
    struct Case {
        Json design;
        BillDesign expected;
    };
    const Case cases[] = {
        {written["billDesign"], mine},                         // as another device wrote it
        {Json(mine.encode().toStdString()), mine},             // the text sync carries
        {Json::parse(R"({"id":"modern","parts":5})"), BillDesigns::classic()},
        {Json(R"({"id":"modern","logoW":"wide"})"), BillDesigns::classic()},
        {Json("{not json"), BillDesigns::classic()},
        {Json(), BillDesigns::classic()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.design.dump());
        // Only the design is swapped. Assigning to an existing key of an ordered_json leaves it in
        // its place, so the dumps below can be compared as text, key order included.
        Json doc = written;
        doc["billDesign"] = c.design;
        // Going through dump and parse reads the document as it would come from storage, not from
        // values still in memory.
        const AppSettings read = AppSettings::fromJson(Json::parse(doc.dump()));
        EXPECT_EQ(read.billDesign, c.expected);
        Json expected = written;
        // The design is saved back as it was understood, so an unreadable one is replaced by
        // classic while the keys around it keep their values.
        expected["billDesign"] = c.expected.toJson();
        EXPECT_EQ(read.toJson().dump(), expected.dump());
    }
    // A design as written is saved back byte for byte.
    EXPECT_EQ(AppSettings::fromJson(written).toJson().dump(), written.dump());
}

TEST(BillDesign, EditsMoveAndStyleParts) {
    using enum BillPart;
    const BillDesign& c = BillDesigns::classic();
    // A move past either end stops at the end: logo is already first and poweredBy last, so
    // neither design changes.
    EXPECT_EQ(c.move(logo, -1), c);
    EXPECT_EQ(c.move(poweredBy, 1), c);
    EXPECT_EQ(c.move(title, 0), c);

    const BillDesign last = c.move(logo, 100);
    EXPECT_EQ(last.parts.last().part, logo);
    EXPECT_EQ(last.parts.first().part, shopName);
    EXPECT_EQ(last.parts.size(), c.parts.size());
    // Footer sits at index 18, so adding the largest int to it would overflow an int. The extreme
    // steps must still land on the first and the last place.
    EXPECT_EQ(c.move(footer, std::numeric_limits<int>::min()).parts.first().part, footer);
    EXPECT_EQ(c.move(footer, std::numeric_limits<int>::max()).parts.last().part, footer);

    const BillDesign up = c.move(grandTotal, -2);
    // grandTotal goes from index 13 to 11, and totals and tax each slip down by one. The part is
    // moved between its neighbours, not swapped with one of them.
    EXPECT_EQ(up.parts[11].part, grandTotal);
    EXPECT_EQ(up.parts[12].part, totals);
    EXPECT_EQ(up.parts[13].part, tax);
    EXPECT_EQ(up.style(grandTotal), c.style(grandTotal));

    // Only the first entry of a part moves; a part that is absent does not.
    BillDesign twice = c;
    twice.parts.append(PartStyle{logo, true});
    // The first logo goes from 0 to 1 while the one appended at index 20 stays last.
    EXPECT_EQ(twice.move(logo, 1).parts[1].part, logo);
    EXPECT_EQ(twice.move(logo, 1).parts.last().part, logo);
    BillDesign without = c;
    // Index 5 is headerNote in classic's order. Asking for the style of a part that is absent
    // gives an entry that is off, with the plain defaults.
    without.parts.removeAt(5);
    EXPECT_EQ(without.move(headerNote, 3), without);
    EXPECT_EQ(without.style(headerNote), (PartStyle{headerNote, false, PartAlign::left, PartSize::normal, false}));

    // withPart changes every entry of that part and keeps the part.
    const BillDesign bold = twice.withPart(logo, [](PartStyle p) {
        p.bold = true;
        // The callback tries to turn the logo into a footer. withPart puts the part back, so a
        // style edit cannot change which part an entry stands for.
        p.part = footer;
        return p;
    });
    EXPECT_TRUE(bold.parts.first().bold);
    EXPECT_TRUE(bold.parts.last().bold);
    EXPECT_EQ(bold.parts.last().part, logo);
    EXPECT_EQ(bold.style(footer), c.style(footer));
    EXPECT_EQ(c.style(shopName), (PartStyle{shopName, true, PartAlign::center, PartSize::large, true}));
}
