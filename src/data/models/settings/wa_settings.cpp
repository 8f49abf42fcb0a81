/*
 * Turns the messaging settings into JSON and back, tells whether a moment falls in the quiet hours
 * and words the reminder schedule for display. fromJson brings numbers into range, and the other
 * methods work on the fields as they stand. scheduleText builds its sentence from nth and
 * hourText.
 */
#include "data/models/settings/wa_settings.h"

#include "utils/json_read.h"
#include "utils/z_format.h"

#include <algorithm>

using Json = nlohmann::ordered_json;

namespace {

// The fallback applies to a missing or null value, the clamp to whatever results: for "every", 1
// becomes 2 and 90 becomes 60. A value of another kind throws from strictWhole and ends the whole
// read.
int waClampedWhole(const Json& v, std::string_view key, int fallback, int low, int high) {
    return std::clamp(JsonRead::strictWhole(v, key).value_or(fallback), low, high);
}

}  // namespace

WaSettings WaSettings::fromJson(const Json& v) {
    WaSettings s;
    if (!v.is_object()) return s;
    // An untouched copy of the defaults, used as the source of fallbacks while s is being filled.
    const WaSettings d;
    auto f = [&v](std::string_view key) -> const Json& { return JsonRead::field(v, key); };

    s.billAfterSale = JsonRead::notFalse(f("bill"));
    s.paymentThanks = JsonRead::notFalse(f("paid"));
    s.dueReminders = JsonRead::isTrue(f("due"));
    // A weekday out of range is replaced, not clamped: 0 and 8 are both Monday.
    if (const std::optional<int> day = JsonRead::strictWhole(v, "day"); day && *day >= 1 && *day <= 7)
        s.dueWeekday = *day;
    s.repeat = fromName(JsonRead::textOnly(f("rep")), WaRepeat::week);
    s.everyDays = waClampedWhole(v, "every", d.everyDays, 2, 60);
    // The cap of 28 keeps to days that every month has, February included.
    s.monthDay = waClampedWhole(v, "mday", d.monthDay, 1, 28);
    s.reminderHour = waClampedWhole(v, "rhour", d.reminderHour, 0, 23);
    s.minDue = std::clamp(JsonRead::strictReal(v, "min").value_or(d.minDue), 0.0, 1e9);
    s.skipPaidDays = waClampedWhole(v, "skip", d.skipPaidDays, 0, 30);
    s.malayalam = JsonRead::isTrue(f("ml"));
    s.quiet = JsonRead::notFalse(f("quiet"));
    s.quietFrom = waClampedWhole(v, "qFrom", d.quietFrom, 0, 23);
    s.quietTo = waClampedWhole(v, "qTo", d.quietTo, 0, 23);
    s.dayEnd = JsonRead::isTrue(f("end"));
    s.dayEndHour = waClampedWhole(v, "endHour", d.dayEndHour, 0, 23);
    s.dayEndTo = JsonRead::text(f("endTo"));
    return s;
}

Json WaSettings::toJson() const {
    return Json{{"bill", billAfterSale},
                {"paid", paymentThanks},
                {"due", dueReminders},
                {"day", dueWeekday},
                {"ml", malayalam},
                {"rep", JsonRead::str(toName(repeat))},
                {"every", everyDays},
                {"mday", monthDay},
                {"rhour", reminderHour},
                {"min", double(minDue)},
                {"skip", skipPaidDays},
                {"quiet", quiet},
                {"qFrom", quietFrom},
                {"qTo", quietTo},
                {"end", dayEnd},
                {"endHour", dayEndHour},
                {"endTo", JsonRead::str(dayEndTo)}};
}

bool WaSettings::quietAt(const QDateTime& at) const {
    if (!quiet || quietFrom == quietTo) return false;
    const int h = at.time().hour();
    // From 22 to 7, hour 23 passes the first test and hour 3 the second, while 7 is already
    // outside. The two tests must be joined by "or", since no hour meets both.
    if (quietFrom > quietTo) return h >= quietFrom || h < quietTo;  // across midnight
    // The end hour is not included: from 13 to 15 is quiet from 13:00 until just before 15:00.
    return h >= quietFrom && h < quietTo;
}

// Expects an hour of 0 to 23. Midnight and noon need their own cases, because the plain rules
// would give "0 am" and "0 pm"; 13 gives "1 pm".
QString WaSettings::hourText(int hour) {
    if (hour == 0) return QStringLiteral("12 am");
    if (hour < 12) return QStringLiteral("%1 am").arg(hour);
    if (hour == 12) return QStringLiteral("12 pm");
    return QStringLiteral("%1 pm").arg(hour - 12);
}

QString WaSettings::nth(int day) {
    const char* suffix = "th";
    // 11, 12 and 13 take "th" despite their last digit, and the remainder by 100 extends that to
    // 111. Other days go by the last digit: 21 gives "21st", 22 "22nd".
    if (day % 100 < 11 || day % 100 > 13) {
        switch (day % 10) {
            case 1: suffix = "st"; break;
            case 2: suffix = "nd"; break;
            case 3: suffix = "rd"; break;
            default: break;
        }
    }
    return QString::number(day) + QLatin1String(suffix);
}

QString WaSettings::scheduleText() const {
    static constexpr std::array<const char*, 7> weekdays{"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                         "Friday", "Saturday", "Sunday"};
    QString when;
    switch (repeat) {
        case WaRepeat::week:
            // The fields are public and can be set without fromJson, so the clamp keeps the index
            // within the seven names; 1 is Monday and 7 is Sunday.
            when = QStringLiteral("Every ") +
                   QLatin1String(weekdays[size_t(std::clamp(dueWeekday, 1, 7) - 1)]);
            break;
        case WaRepeat::days: when = QStringLiteral("Every ") + ZFormat::count(everyDays, QStringLiteral("day")); break;
        case WaRepeat::month: when = QStringLiteral("On the %1 of every month").arg(nth(monthDay)); break;
    }
    // With a monthly repeat, day 3 and hour 18 the result is "On the 3rd of every month from 6
    // pm".
    return when + QStringLiteral(" from ") + hourText(reminderHour);
}
