/*
 * Reads and writes the loyalty rules and discount offers as JSON, and works out which offer takes
 * the most off a bill. Reading goes field by field, so a bad value falls back to its default
 * without costing its neighbours. To pick an offer, bestOffer passes each one through liveOn, then
 * discountFor, and keeps the largest result. The methods work on plain values, share no state and
 * need no order of calls.
 */
#include "data/models/settings/loyalty_settings.h"

#include "utils/iso_time.h"
#include "utils/json_read.h"
#include "utils/money.h"
#include "utils/z_format.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

// A finite number, else the default.
double loyaltyNumber(const Json& obj, std::string_view key, double fallback) {
    const double d = JsonRead::real(JsonRead::field(obj, key), fallback);
    // A fallback covers a non-finite value as well as a mistyped one, so the sums on offers start
    // from finite settings.
    return std::isfinite(d) ? d : fallback;
}

// Summary numbers: whole ones without decimals, others with exactly two; no grouping.
QString offerNumber(double v) { return ZFormat::fixed(v, v == std::trunc(v) ? 0 : 2); }

}  // namespace

double Offer::discountFor(double amount) const {
    // The finite test is needed because NaN fails both comparisons and would slip through. Turning
    // away amounts of 0 or less also keeps the clamp below valid, since its upper bound must not
    // be under 0.
    if (!std::isfinite(amount) || amount < min || amount <= 0) return 0;
    const double raw = pct ? v * amount / 100 : v;
    // A huge percentage can overflow the product: a positive overflow counts as the whole bill,
    // anything else as no discount.
    if (!std::isfinite(raw)) return raw > 0 ? r2(amount) : 0;
    // ₹50 off a bill of ₹30 gives 30, and a negative v gives 0, so the bill never goes below zero
    // or up.
    return r2(std::clamp(raw, 0.0, amount));
}

bool Offer::liveOn(const QDateTime& day) const {
    if (!on) return false;
    if (!until) return true;
    // date() is taken in the time zone that `day` itself carries, so pass local time to compare
    // local days.
    return day.date() <= *until;
}

QString Offer::summary() const {
    QString out = pct ? offerNumber(v) + QStringLiteral("% off")
                      : QStringLiteral("₹") + offerNumber(v) + QStringLiteral(" off");
    if (min > 0) out += QStringLiteral(" above ₹") + offerNumber(min);
    return out;
}

Offer Offer::fromJson(const Json& v) {
    Offer o;
    if (!v.is_object()) return o;
    o.id = JsonRead::text(JsonRead::field(v, "id"));
    o.name = JsonRead::text(JsonRead::field(v, "name"), o.name);
    o.pct = JsonRead::notFalse(JsonRead::field(v, "pct"));
    o.v = loyaltyNumber(v, "v", 0);
    o.min = loyaltyNumber(v, "min", 0);
    o.on = JsonRead::notFalse(JsonRead::field(v, "on"));
    if (const auto text = JsonRead::textOnly(JsonRead::field(v, "until")); text && !text->trimmed().isEmpty()) {
        // A bare date is that local day; a date-time with a zone counts by its local day.
        if (const auto day = QDate::fromString(text->trimmed(), Qt::ISODate); day.isValid())
            o.until = day;
        else if (const auto at = parseIso(*text))
            o.until = at->date();
    }
    return o;
}

Json Offer::toJson() const {
    Json out{{"id", JsonRead::str(id)}, {"name", JsonRead::str(name)}, {"pct", pct}, {"v", double(v)},
             {"min", double(min)},      {"on", on}};
    if (until) out["until"] = JsonRead::str(until->toString(Qt::ISODate).left(10));
    return out;
}

std::optional<Offer> LoyaltySettings::bestOffer(double amount, const QDateTime& now) const {
    std::optional<Offer> best;
    double bestValue = 0;
    for (const Offer& o : offers) {
        if (!o.liveOn(now)) continue;
        // The strict comparison, starting from 0, drops offers worth nothing and lets the earlier
        // of two equals stand. On ₹1000, 10% off followed by ₹100 off keeps the 10%.
        if (const double d = o.discountFor(amount); d > bestValue) {
            best = o;
            bestValue = d;
        }
    }
    return best;
}

LoyaltySettings LoyaltySettings::copyWith(const LoyaltyChange& change) const {
    LoyaltySettings out = *this;
    // What counts is whether the optional is set, not its value, so a change to 0 or to an empty
    // offer list is applied.
    if (change.earnPer100) out.earnPer100 = *change.earnPer100;
    if (change.pointValue) out.pointValue = *change.pointValue;
    if (change.minRedeem) out.minRedeem = *change.minRedeem;
    if (change.offers) out.offers = *change.offers;
    return out;
}

LoyaltySettings LoyaltySettings::fromJson(const Json& v) {
    LoyaltySettings s;
    if (!v.is_object()) return s;
    // s still holds the defaults from its declaration here, so each one serves as its own
    // fallback.
    s.earnPer100 = loyaltyNumber(v, "earn", s.earnPer100);
    s.pointValue = loyaltyNumber(v, "value", s.pointValue);
    s.minRedeem = loyaltyNumber(v, "min", s.minRedeem);
    if (const Json& list = JsonRead::field(v, "offers"); list.is_array())
        for (const Json& e : list)
            if (e.is_object()) s.offers.append(Offer::fromJson(e));
    return s;
}

Json LoyaltySettings::toJson() const {
    Json list = Json::array();
    for (const Offer& o : offers) list.push_back(o.toJson());
    return Json{{"earn", double(earnPer100)}, {"value", double(pointValue)}, {"min", double(minRedeem)},
                {"offers", std::move(list)}};
}
