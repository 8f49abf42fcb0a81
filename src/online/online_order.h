#pragma once

#include "utils/enum_names.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <nlohmann/json_fwd.hpp>

// The status of an online order. Open while new, accepted or ready.
enum class OnlineStatus { newOrder, accepted, ready, done, cancelled };
constexpr EnumNames<5> enumNames(OnlineStatus) {
    return {{"new", "accepted", "ready", "done", "cancelled"}, {"New", "Accepted", "Ready", "Done", "Cancelled"}};
}

namespace OnlineStatuses {
// The word sent on the wire and the label shown.
inline QString word(OnlineStatus s) { return toName(s); }
inline QString label(OnlineStatus s) { return toLabel(s); }
// The status whose word the value is exactly; New for anything else (missing, null, a
// number, an unknown word).
OnlineStatus parse(const nlohmann::ordered_json& value);
inline bool isOpen(OnlineStatus s) {
    return s == OnlineStatus::newOrder || s == OnlineStatus::accepted || s == OnlineStatus::ready;
}
}  // namespace OnlineStatuses

// One line of an online order. `id` is the product's key on the page or the menu.
struct OnlineOrderItem {
    QString id;
    QString name;
    double price = 0;  // per unit
    double qty = 1;
    QString unit = QStringLiteral("pc");
    friend bool operator==(const OnlineOrderItem&, const OnlineOrderItem&) = default;
};

// One order as the service sends it. The order number identifies it. Texts that reach
// tables, carts and tickets (customer name, phone, address, note, mode, table, item
// names and units) come without control characters.
struct OnlineOrder {
    QString orderNo;
    QString customerName;
    QString customerPhone;
    QString address;
    QString mode = QStringLiteral("pickup");  // "pickup", "delivery" or "table"
    QString table;                             // the table number of a "table" order
    QString note;
    QList<OnlineOrderItem> items;
    double total = 0;
    OnlineStatus status = OnlineStatus::newOrder;
    QDateTime createdAt;
    QString billNo;

    // Missing or null keys give the defaults and texts take any value's text form. "items"
    // is a list (objects only are read), "price", "qty" and "total" numbers within
    // InputLimits::maxFigure; "createdAt" is read as ISO-8601 in local time, `now` when
    // missing or unreadable. An order that breaks these throws OnlineException.
    static OnlineOrder fromJson(const nlohmann::ordered_json& json, const QDateTime& now = QDateTime::currentDateTime());

    // The same order with that status.
    OnlineOrder copyWith(OnlineStatus newStatus) const;
    // "Table <n>", "Delivery" or "Pickup" (any other mode).
    QString howLabel() const;

    friend bool operator==(const OnlineOrder&, const OnlineOrder&) = default;
};
