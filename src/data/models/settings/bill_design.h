#pragma once

#include "constants/brand.h"
#include "utils/enum_names.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

// The shop's bill design: which parts a bill shows, in which order and how, shared by
// every designed bill (printed, shared as a picture, shown on screen). Stored in the
// settings under "billDesign" and synced as the text of BillDesign::encode.

// The parts of a bill; stored by name.
enum class BillPart {
    logo, shopName, address, phone, gstin, headerNote, title, billInfo, customer, extraInfo,
    items, totals, tax, grandTotal, payment, itemCount, upiQr, customText, footer, poweredBy,
};
inline constexpr int billPartCount = 20;
// Labels: what the design screen calls the part.
constexpr EnumNames<billPartCount> enumNames(BillPart) {
    return {{"logo", "shopName", "address", "phone", "gstin", "headerNote", "title", "billInfo", "customer",
             "extraInfo", "items", "totals", "tax", "grandTotal", "payment", "itemCount", "upiQr", "customText",
             "footer", "poweredBy"},
            {"Logo",
             "Shop name",
             "Address",
             "Phone",
             "GSTIN",
             "Line under the name",
             "Title (Retail bill / Tax invoice)",
             "Bill number, date and time",
             "Customer",
             "Table, rates, billed by",
             "Items",
             "Subtotal, discount, round off",
             "GST",
             "Total",
             "Paid, change, khata balance",
             "Number of items",
             "UPI QR",
             "Your own lines",
             "Footer (thank you\u2026)",
             Brand::billedWith}};
}

enum class PartAlign { left, center, right };
constexpr EnumNames<3> enumNames(PartAlign) { return {{"left", "center", "right"}}; }

enum class PartSize { small, normal, large, huge };
constexpr EnumNames<4> enumNames(PartSize) {
    return {{"small", "normal", "large", "huge"}, {"Small", "Normal", "Large", "Huge"}};
}

// The line between sections; the double rule is stored as "double_".
enum class RuleStyle { dashed, solid, double_, none };
constexpr EnumNames<4> enumNames(RuleStyle) {
    return {{"dashed", "solid", "double_", "none"}, {"- - -", "\u2014\u2014\u2014", "\u2550\u2550\u2550", "None"}};
}

// How one part prints.
struct PartStyle {
    BillPart part = BillPart::logo;
    bool on = true;
    PartAlign align = PartAlign::left;
    PartSize size = PartSize::normal;
    bool bold = false;

    // {"p", "on", "a", "s", "b"} in this order.
    nlohmann::ordered_json toJson() const;
    // None when the value is not an object or "p" names no part. "on" is true unless it
    // is the boolean false, "b" true only for the boolean true; unknown names of "a"
    // and "s" give left and normal.
    static std::optional<PartStyle> fromJson(const nlohmann::ordered_json& v);

    friend bool operator==(const PartStyle&, const PartStyle&) = default;
};

// How item rows read.
struct ItemStyle {
    bool rate = true;      // unit price of each item
    bool serial = false;   // rows numbered 1., 2., 3.
    bool gstRate = false;  // the item's GST rate under it on GST bills
    bool header = true;    // a heading row of the item columns

    // {"rate", "serial", "gst", "head"} in this order.
    nlohmann::ordered_json toJson() const;
    // Anything but an object gives the defaults; "rate" and "head" are true unless the
    // boolean false, "serial" and "gst" true only for the boolean true.
    static ItemStyle fromJson(const nlohmann::ordered_json& v);

    friend bool operator==(const ItemStyle&, const ItemStyle&) = default;
};

// A default-constructed design is the ready design "classic".
struct BillDesign {
    QString id = QStringLiteral("classic");  // the ready design it started from
    QString name = QStringLiteral("Classic");
    QList<PartStyle> parts = classicParts();  // print order; every part at least once
    RuleStyle rules = RuleStyle::dashed;
    ItemStyle items;
    PartSize qrSize = PartSize::normal;
    QString logoPng;     // Base64 of a grey-scale PNG, "" for none
    int logoWidth = 50;  // per cent of the paper width; 20..100 when read
    QString customText;  // the shop's own lines, "\n" between them
    bool compact = false;  // no blank lines before the UPI QR and the footer

    // {"id", "name", "parts", "rules", "items", "qr", "logo", "logoW", "text",
    // "compact"} in this order.
    nlohmann::ordered_json toJson() const;
    // The compact JSON text of toJson().
    QString encode() const;
    // A JSON text (decoded first) or a decoded value; never fails. Missing or unreadable
    // values take the base design's (the ready design named by "id", else classic),
    // unreadable parts are dropped and the base's missing parts appended in its order.
    // A value that is not an object, a text that does not decode, a "parts" that is not
    // an array or a "logoW" that is not a number give the classic design.
    static BillDesign fromJson(const nlohmann::ordered_json& v);

    // Every entry of the part replaced by fn(entry); the rest as it is.
    BillDesign withPart(BillPart part, const std::function<PartStyle(PartStyle)>& fn) const;
    // The part's first entry moved by delta places (negative: towards the top), held
    // within the list; the same design when the part is absent or does not move.
    BillDesign move(BillPart part, int delta) const;
    // The part's first entry; a part that is absent reads as off, left, normal, not bold.
    PartStyle style(BillPart part) const;

    friend bool operator==(const BillDesign&, const BillDesign&) = default;

private:
    static QList<PartStyle> classicParts();
};

// The six ready designs a shop starts from.
namespace BillDesigns {
const BillDesign& classic();
const BillDesign& compact();
const BillDesign& bigTotal();
const BillDesign& gstInvoice();
const BillDesign& restaurant();
const BillDesign& modern();
// classic, compact, big total, GST invoice, restaurant, modern.
const QList<BillDesign>& all();
// The first of all() with that id; none for any other id.
std::optional<BillDesign> byId(QStringView id);
}  // namespace BillDesigns
