#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

// A discount offer the checkout proposes. Fields carry their JSON keys' names.
struct Offer {
    QString id;                    // "id": identity inside the list
    QString name = QStringLiteral("Offer");  // "name"
    bool pct = true;               // "pct": v is a percentage of the bill; else rupees
    double v = 0;                  // "v"
    double min = 0;                // "min": the least bill it applies to; 0 = any bill
    bool on = true;                // "on": switched on by the owner
    std::optional<QDate> until;    // "until": the last day it runs; none = until switched off

    // Rupees off a bill of that amount: 0 below `min` (an amount equal to it qualifies)
    // and for 0 or less; otherwise the percentage or the rupees, held within 0..amount,
    // rounded to paise.
    double discountFor(double amount) const;
    // Switched on and, with an end date, that local day is not after it: the offer runs
    // through the whole of its last day.
    bool liveOn(const QDateTime& day) const;
    // "10% off", "₹50 off above ₹1000", "12.50% off": numbers without grouping, no
    // decimals when whole, else exactly 2.
    QString summary() const;

    // Tolerant and never failing: missing, null or mistyped values take the defaults
    // above ("id" and "name" take any value as text; "pct" and "on" are false only for
    // the boolean false; "until" is an ISO-8601 date, anything else none).
    static Offer fromJson(const nlohmann::ordered_json& v);
    // "id", "name", "pct", "v", "min", "on", then "until" ("2025-03-31") only when set.
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const Offer&, const Offer&) = default;
};

// The fields a copy of LoyaltySettings replaces; the others keep their values.
// Give them by name: settings.copyWith({.minRedeem = 100}).
struct LoyaltyChange {
    std::optional<double> earnPer100 = std::nullopt;
    std::optional<double> pointValue = std::nullopt;
    std::optional<double> minRedeem = std::nullopt;
    std::optional<QList<Offer>> offers = std::nullopt;
};

// The shop's loyalty rules and offers, kept under "loyalty" in the settings document.
struct LoyaltySettings {
    double earnPer100 = 1;  // "earn": points per whole ₹100 of a bill's total
    double pointValue = 1;  // "value": rupees one point takes off a bill
    double minRedeem = 50;  // "min": fewest points held before points can pay a bill
    QList<Offer> offers;    // "offers", in the order the owner added them

    // The live offer (on `now`'s day) that takes the most off the amount; among equal
    // discounts the first in the list; none when no live offer gives more than 0.
    std::optional<Offer> bestOffer(double amount, const QDateTime& now = QDateTime::currentDateTime()) const;
    LoyaltySettings copyWith(const LoyaltyChange& change) const;

    // Never fails: a value that is not an object gives the defaults; a missing, null or
    // non-number "earn", "value" or "min" gives its default; "offers" that is not an
    // array gives no offers, and its elements that are not objects are skipped. Settings
    // arrive from other devices and backups, so one bad value must not cost the rest.
    static LoyaltySettings fromJson(const nlohmann::ordered_json& v);
    // Exactly "earn", "value", "min" and "offers".
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const LoyaltySettings&, const LoyaltySettings&) = default;
};
