/*
 * Turns bill designs into JSON and back, and builds the ready designs that reading falls back on.
 * A stored design is laid over the ready design its id names: saved parts keep their order and
 * absent ones are filled in from that base. Each other ready design is a copy of classic with a
 * few changes, built once on first use and then shared. The editing methods return a changed copy
 * and leave the design they are called on as it is.
 */
#include "data/models/settings/bill_design.h"

#include "utils/json_read.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <string_view>

namespace {

using DesignJson = nlohmann::ordered_json;

// None for a design that cannot be read as a whole: "parts" not an array, "logoW" not
// a number.
std::optional<BillDesign> readDesign(const DesignJson& v) {
    using namespace JsonRead;
    if (!v.is_object()) return BillDesigns::classic();
    // A missing or unknown id gives classic. The id is not read again below, so the result carries
    // the base's id and an unknown one is dropped.
    const BillDesign base =
        BillDesigns::byId(textOnly(field(v, "id")).value_or(QString())).value_or(BillDesigns::classic());

    BillDesign d = base;
    // The list order is the print order, so the saved entries must come first; base parts return
    // below only where the saved list lacks them.
    d.parts.clear();
    // One bit per BillPart value, so billPartCount must grow with the enumeration: set and test
    // throw on an index out of range.
    std::bitset<billPartCount> seen;
    if (const DesignJson& parts = field(v, "parts"); !parts.is_null()) {
        if (!parts.is_array()) return std::nullopt;
        for (const DesignJson& e : parts)
            if (const std::optional<PartStyle> p = PartStyle::fromJson(e)) {
                // Repeated entries are kept: two footer entries in the document stay two in the
                // list.
                d.parts.append(*p);
                seen.set(std::size_t(p->part));
            }
    }
    // Missing parts go to the end, not to their place in the base. Saved parts footer, logo on a
    // classic base read as footer, logo, shopName, address and so on.
    for (const PartStyle& p : base.parts)
        if (!seen.test(std::size_t(p.part))) {
            d.parts.append(p);
            seen.set(std::size_t(p.part));
        }

    d.name = textOnly(field(v, "name")).value_or(base.name);
    d.rules = fromName(textOnly(field(v, "rules")), base.rules);
    d.qrSize = fromName(textOnly(field(v, "qr")), base.qrSize);
    if (const DesignJson& items = field(v, "items"); items.is_object()) d.items = ItemStyle::fromJson(items);
    d.logoPng = textOnly(field(v, "logo")).value_or(QString());
    d.customText = textOnly(field(v, "text")).value_or(QString());
    const DesignJson& logoW = field(v, "logoW");
    // A null width passes and takes the base's below; a text or any other kind rejects the whole
    // design.
    if (!logoW.is_null() && !logoW.is_number()) return std::nullopt;
    // 150 becomes 100 and 5 becomes 20.
    d.logoWidth = std::clamp(whole(logoW, base.logoWidth), 20, 100);
    d.compact = isTrue(field(v, "compact"));
    return d;
}

}  // namespace

// ---- PartStyle, ItemStyle

DesignJson PartStyle::toJson() const {
    using JsonRead::str;
    // Each inner pair starts with a text, so the list builds an object, and ordered_json keeps
    // this order. The booleans must stay booleans, as fromJson tests for exactly true or false.
    return DesignJson{{"p", str(toName(part))}, {"on", on}, {"a", str(toName(align))}, {"s", str(toName(size))}, {"b", bold}};
}

std::optional<PartStyle> PartStyle::fromJson(const DesignJson& v) {
    using namespace JsonRead;
    const std::optional<QString> p = textOnly(field(v, "p"));  // none for a non-object too
    // The part has no fallback, unlike align and size: an entry with an unknown name is dropped
    // rather than shown as some other part.
    const std::optional<BillPart> part = p ? fromName<BillPart>(*p) : std::nullopt;
    if (!part) return std::nullopt;
    PartStyle s;
    s.part = *part;
    s.on = notFalse(field(v, "on"));
    s.align = fromName(textOnly(field(v, "a")), PartAlign::left);
    s.size = fromName(textOnly(field(v, "s")), PartSize::normal);
    s.bold = isTrue(field(v, "b"));
    return s;
}

DesignJson ItemStyle::toJson() const {
    return DesignJson{{"rate", rate}, {"serial", serial}, {"gst", gstRate}, {"head", header}};
}

ItemStyle ItemStyle::fromJson(const DesignJson& v) {
    using namespace JsonRead;
    ItemStyle s;
    if (!v.is_object()) return s;
    s.rate = notFalse(field(v, "rate"));
    s.serial = isTrue(field(v, "serial"));
    s.gstRate = isTrue(field(v, "gst"));
    s.header = notFalse(field(v, "head"));
    return s;
}

// ---- BillDesign

QList<PartStyle> BillDesign::classicParts() {
    using enum BillPart;
    // Short names keep the table readable. Its columns are part, on, align, size and bold.
    constexpr PartAlign L = PartAlign::left, C = PartAlign::center;
    constexpr PartSize S = PartSize::small, N = PartSize::normal, G = PartSize::large;
    // Built once; each caller gets an implicitly shared copy that detaches when it is changed.
    // Every part needs a row here, because reading fills gaps from the ready designs and they all
    // start from this list.
    static const QList<PartStyle> parts{
        {logo, false, C, N, false},      {shopName, true, C, G, true},    {address, true, C, N, false},
        {phone, true, C, N, false},      {gstin, true, C, N, false},      {headerNote, true, C, N, false},
        {title, true, C, N, true},       {billInfo, true, L, N, false},   {customer, true, L, N, false},
        {extraInfo, true, L, N, false},  {items, true, L, N, false},      {totals, true, L, N, false},
        {tax, true, L, N, false},        {grandTotal, true, L, G, true},  {payment, true, L, N, false},
        {itemCount, true, C, N, false},  {upiQr, true, C, N, false},      {customText, false, C, N, false},
        {footer, true, C, N, false},     {poweredBy, true, C, S, false},
    };
    return parts;
}

DesignJson BillDesign::toJson() const {
    using JsonRead::str;
    // Made an array explicitly so that a design without parts writes [] and not null, which would
    // read back as the base's parts.
    DesignJson list = DesignJson::array();
    for (const PartStyle& p : parts) list.push_back(p.toJson());
    return DesignJson{{"id", str(id)},
                      {"name", str(name)},
                      {"parts", std::move(list)},
                      {"rules", str(toName(rules))},
                      {"items", items.toJson()},
                      {"qr", str(toName(qrSize))},
                      {"logo", str(logoPng)},
                      {"logoW", logoWidth},
                      {"text", str(customText)},
                      {"compact", compact}};
}

QString BillDesign::encode() const { return JsonRead::encode(toJson()); }

BillDesign BillDesign::fromJson(const DesignJson& v) {
    // A text is decoded once only: if it holds another JSON text, that is not an object and gives
    // classic.
    const std::optional<BillDesign> d = v.is_string() ? readDesign(JsonRead::decode(JsonRead::text(v))) : readDesign(v);
    return d.value_or(BillDesigns::classic());
}

BillDesign BillDesign::withPart(BillPart part, const std::function<PartStyle(PartStyle)>& fn) const {
    BillDesign d = *this;
    for (PartStyle& p : d.parts)
        if (p.part == part) {
            p = fn(p);
            // Put back in case fn changed it, so an edit cannot turn one part into another and
            // lose the part from the list.
            p.part = part;
        }
    return d;
}

BillDesign BillDesign::move(BillPart part, int delta) const {
    const auto at = std::find_if(parts.cbegin(), parts.cend(), [part](const PartStyle& p) { return p.part == part; });
    if (at == parts.cend()) return *this;
    const qsizetype from = at - parts.cbegin();
    // Added in 64 bits so that a large delta cannot overflow before the clamp. From place 1, a
    // delta of -5 gives -4, held to 0. The part was found, so the list is not empty and the upper
    // bound is at least 0.
    const qsizetype to = std::clamp<qint64>(qint64(from) + delta, 0, parts.size() - 1);
    if (to == from) return *this;
    BillDesign d = *this;
    d.parts.move(from, to);
    return d;
}

PartStyle BillDesign::style(BillPart part) const {
    for (const PartStyle& p : parts)
        if (p.part == part) return p;
    return PartStyle{part, false, PartAlign::left, PartSize::normal, false};
}

// ---- Ready designs

const BillDesign& BillDesigns::classic() {
    // Default-constructed rather than made by readyDesign, which calls classic() itself and would
    // re-enter this initialisation.
    static const BillDesign d;
    return d;
}

namespace {

// The change runs last, on a full classic design with its new id and name, so it needs to set only
// what differs.
BillDesign readyDesign(const char* id, const char* name, const std::function<void(BillDesign&)>& change) {
    BillDesign d = BillDesigns::classic();
    d.id = QString::fromLatin1(id);
    d.name = QString::fromLatin1(name);
    change(d);
    return d;
}

// Sets the part's fields through fn on every entry of it.
void changePart(BillDesign& d, BillPart part, const std::function<void(PartStyle&)>& fn) {
    // withPart returns a new design, hence the assignment back to d. It calls the lambda before it
    // returns, so holding fn by reference is enough.
    d = d.withPart(part, [&fn](PartStyle p) {
        fn(p);
        return p;
    });
}

}  // namespace

const BillDesign& BillDesigns::compact() {
    static const BillDesign d = readyDesign("compact", "Compact", [](BillDesign& d) {
        d.compact = true;
        // The order is rate, serial, gstRate, header: only the unit price stays on.
        d.items = ItemStyle{true, false, false, false};
        changePart(d, BillPart::shopName, [](PartStyle& p) { p.size = PartSize::normal; });
        changePart(d, BillPart::grandTotal, [](PartStyle& p) { p.size = PartSize::normal; });
        changePart(d, BillPart::itemCount, [](PartStyle& p) { p.on = false; });
        changePart(d, BillPart::headerNote, [](PartStyle& p) { p.on = false; });
    });
    return d;
}

const BillDesign& BillDesigns::bigTotal() {
    static const BillDesign d = readyDesign("big_total", "Big total", [](BillDesign& d) {
        // The shop name and the total are already bold in classic, so only their size, and the
        // total's alignment, change below.
        d.rules = RuleStyle::double_;
        changePart(d, BillPart::shopName, [](PartStyle& p) { p.size = PartSize::huge; });
        changePart(d, BillPart::grandTotal, [](PartStyle& p) {
            p.align = PartAlign::center;
            p.size = PartSize::huge;
        });
    });
    return d;
}

const BillDesign& BillDesigns::gstInvoice() {
    static const BillDesign d = readyDesign("gst_invoice", "GST invoice", [](BillDesign& d) {
        d.rules = RuleStyle::solid;
        d.items = ItemStyle{true, true, true, true};
        changePart(d, BillPart::title, [](PartStyle& p) { p.size = PartSize::large; });
    });
    return d;
}

const BillDesign& BillDesigns::restaurant() {
    static const BillDesign d = readyDesign("restaurant", "Restaurant", [](BillDesign& d) {
        // Only the heading row is on; unit prices are not shown.
        d.items = ItemStyle{false, false, false, true};
        changePart(d, BillPart::extraInfo, [](PartStyle& p) {
            p.size = PartSize::large;
            p.bold = true;
        });
        changePart(d, BillPart::itemCount, [](PartStyle& p) { p.on = false; });
        changePart(d, BillPart::grandTotal, [](PartStyle& p) { p.size = PartSize::huge; });
    });
    return d;
}

const BillDesign& BillDesigns::modern() {
    static const BillDesign d = readyDesign("modern", "Modern", [](BillDesign& d) {
        d.rules = RuleStyle::solid;
        // Classic has this part off. Only the switch is set here; logoPng stays empty.
        changePart(d, BillPart::logo, [](PartStyle& p) { p.on = true; });
        // Classic centres these four; the header note and the title stay centred.
        for (BillPart part : {BillPart::shopName, BillPart::address, BillPart::phone, BillPart::gstin})
            changePart(d, part, [](PartStyle& p) { p.align = PartAlign::left; });
        changePart(d, BillPart::grandTotal, [](PartStyle& p) {
            p.align = PartAlign::right;
            p.size = PartSize::huge;
        });
    });
    return d;
}

const QList<BillDesign>& BillDesigns::all() {
    // Holds copies of the designs. byId reads this list, so none of the functions called here may
    // use all() or byId while it is being built.
    static const QList<BillDesign> designs{classic(), compact(), bigTotal(), gstInvoice(), restaurant(), modern()};
    return designs;
}

// Stored documents name their base by these ids, so after a rename a saved design would take its
// missing values from classic. The match is exact, including case.
std::optional<BillDesign> BillDesigns::byId(QStringView id) {
    for (const BillDesign& d : all())
        if (d.id == id) return d;
    return std::nullopt;
}
