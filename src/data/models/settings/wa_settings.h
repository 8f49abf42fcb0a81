#pragma once

#include "utils/enum_names.h"

#include <QDateTime>
#include <QString>
#include <nlohmann/json_fwd.hpp>

// How often the khata reminder round runs; stored by name, any other text reads as week.
enum class WaRepeat { week, days, month };
constexpr EnumNames<3> enumNames(WaRepeat) { return {{"week", "days", "month"}}; }

// The owner's choices for the automatic WhatsApp messages, kept under "wa" in the
// shop's settings document: the bill after a sale, the thanks for a khata payment, the
// reminder rounds, quiet hours, the language and the day-end summary to the owner.
// Change it by copying and assigning fields; nothing is clamped until the document is
// read again.
struct WaSettings {
    bool billAfterSale = true;   // "bill"
    bool paymentThanks = true;   // "paid"
    bool dueReminders = false;   // "due"
    int dueWeekday = 1;          // "day": Monday 1 ... Sunday 7
    WaRepeat repeat = WaRepeat::week;  // "rep"
    int everyDays = 10;          // "every": 2..60
    int monthDay = 1;            // "mday": 1..28
    int reminderHour = 10;       // "rhour": 0..23
    double minDue = 0.0;         // "min": rupees, 0..1,000,000,000
    int skipPaidDays = 3;        // "skip": 0..30; 0 leaves out nobody
    bool malayalam = false;      // "ml"
    bool quiet = true;           // "quiet"
    int quietFrom = 21;          // "qFrom": first quiet hour
    int quietTo = 8;             // "qTo": first hour after the quiet time
    bool dayEnd = false;         // "end"
    int dayEndHour = 21;         // "endHour"
    QString dayEndTo;            // "endTo": "" sends the summary to the shop's mobile

    // A value that is not an object gives the defaults; a missing key or null gives that
    // key's default; flags, schedule and text are read tolerantly, numbers truncated and
    // clamped (a weekday out of 1..7 becomes Monday). A numeric key holding anything but
    // a number throws JsonTypeError naming it.
    static WaSettings fromJson(const nlohmann::ordered_json& v);
    // The 17 members "bill", "paid", "due", "day", "ml", "rep", "every", "mday", "rhour",
    // "min", "skip", "quiet", "qFrom", "qTo", "end", "endHour", "endTo", as they are.
    nlohmann::ordered_json toJson() const;

    // Whether messages are held back at that local time; only its hour counts.
    bool quietAt(const QDateTime& at) const;
    // "12 am", "9 am", "12 pm", "9 pm".
    static QString hourText(int hour);
    // "Every Monday from 10 am", "Every 10 days from 10 am", "On the 1st of every month
    // from 10 am".
    QString scheduleText() const;

    friend bool operator==(const WaSettings&, const WaSettings&) = default;

private:
    // "1st", "2nd", "3rd", "4th", "11th", "21st".
    static QString nth(int day);
};
