/*
 * Reads the service's JSON orders into OnlineOrder values. fromJson() is lenient with texts, which
 * fall back to defaults, but strict with figures and the item list: a wrong type there throws and
 * rejects the whole order. The small helpers before it carry these rules for lines, paragraphs and
 * numbers.
 */
#include "online/online_order.h"

#include "online/online_exception.h"
#include "printing/printer_text.h"
#include "utils/input_limits.h"
#include "utils/iso_time.h"
#include "utils/json_read.h"

#include <nlohmann/json.hpp>

namespace {

using OrderJson = nlohmann::ordered_json;

QString unreadableOrder() {
    return QStringLiteral("The service sent an order this app cannot read. Try again later.");
}

// A text of the order, without control characters (a line break in a note or an
// address stays one).
QString orderLine(const OrderJson& obj, std::string_view key, const QString& fallback = {}) {
    return PrinterText::oneLine(JsonRead::text(JsonRead::field(obj, key), fallback));
}
QString orderParagraph(const OrderJson& obj, std::string_view key) {
    return PrinterText::paragraph(JsonRead::text(JsonRead::field(obj, key)));
}

// Gives the number under key, or fallback when it is missing or null. A number sent as text, such
// as "12", throws instead of being converted, and so does a figure that saneFigure() refuses, so
// neither reaches a price or a total.
double orderFigure(const OrderJson& obj, std::string_view key, double fallback) {
    const OrderJson& v = JsonRead::field(obj, key);
    if (v.is_null()) return fallback;
    if (!v.is_number()) throw OnlineException(unreadableOrder());
    const double d = v.get<double>();
    if (!InputLimits::saneFigure(d)) throw OnlineException(unreadableOrder());
    return d;
}

}  // namespace

OnlineStatus OnlineStatuses::parse(const OrderJson& value) {
    // A status this app does not know leaves the order open as new instead of failing it.
    const std::optional<QString> word = JsonRead::textOnly(value);
    return word ? fromName(*word, OnlineStatus::newOrder) : OnlineStatus::newOrder;
}

OnlineOrder OnlineOrder::fromJson(const OrderJson& json, const QDateTime& now) {
    OnlineOrder o;
    // The number goes back to the service as it came: it is not cleaned.
    o.orderNo = JsonRead::text(JsonRead::field(json, "orderNo"));
    o.customerName = orderLine(json, "customerName");
    o.customerPhone = orderLine(json, "customerPhone");
    o.address = orderParagraph(json, "address");
    o.mode = orderLine(json, "mode", QStringLiteral("pickup"));
    o.table = orderLine(json, "table");
    o.note = orderParagraph(json, "note");
    const OrderJson& items = JsonRead::field(json, "items");
    if (!items.is_null() && !items.is_array()) throw OnlineException(unreadableOrder());
    if (items.is_array()) {
        for (const OrderJson& item : items) {
            // A stray entry that is not an object is dropped; the rest of the order is still read.
            if (!item.is_object()) continue;
            OnlineOrderItem line;
            // Not cleaned, unlike the name: it is a product key, and a changed one would no longer
            // match its product.
            line.id = JsonRead::text(JsonRead::field(item, "id"));
            line.name = orderLine(item, "name");
            line.price = orderFigure(item, "price", 0);
            // A missing quantity counts as one unit, while a missing price counts as 0.
            line.qty = orderFigure(item, "qty", 1);
            line.unit = orderLine(item, "unit", QStringLiteral("pc"));
            o.items.append(line);
        }
    }
    o.total = orderFigure(json, "total", 0);
    o.status = OnlineStatuses::parse(JsonRead::field(json, "status"));
    const std::optional<QString> created = JsonRead::textOnly(JsonRead::field(json, "createdAt"));
    // Either way the order gets a time, which the controller's newest-first sort relies on.
    const std::optional<QDateTime> at = created ? parseIso(*created) : std::nullopt;
    o.createdAt = at ? *at : now;
    o.billNo = orderLine(json, "billNo");
    return o;
}

OnlineOrder OnlineOrder::copyWith(OnlineStatus newStatus) const {
    OnlineOrder o = *this;
    o.status = newStatus;
    return o;
}

QString OnlineOrder::howLabel() const {
    if (mode == QLatin1String("table")) return QStringLiteral("Table ") + table;
    if (mode == QLatin1String("delivery")) return QStringLiteral("Delivery");
    return QStringLiteral("Pickup");
}
