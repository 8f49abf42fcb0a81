#pragma once

#include "utils/enum_names.h"

#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <memory>

// What the digits after the item code of a scale label hold; stored by name.
// "weight" exactly reads as weight; anything else as price.
enum class ScaleValue { price, weight };
constexpr EnumNames<2> enumNames(ScaleValue) { return {{"price", "weight"}}; }

// How the shop's weighing scale lays out its EAN-13 labels: "2" and an optional second
// flag digit, an item code of codeDigits digits from the third digit on, then the value
// in the remaining digits with `decimals` decimals (rupees or kilograms).
struct ScaleFormat {
    QString flag = QStringLiteral("2");  // "2" (prefixes 20-29) or "2" and one digit
    int codeDigits = 5;                  // 4..6 when read
    ScaleValue value = ScaleValue::price;
    int decimals = 2;  // 0..3 when read

    ScaleFormat() = default;
    ScaleFormat(QString flag, int codeDigits, ScaleValue value, int decimals)
        : flag(std::move(flag)), codeDigits(codeDigits), value(value), decimals(decimals) {}

    // A non-object gives the default format; a flag that is not "2" or "2" and a digit
    // becomes "2"; the counts are truncated and clamped. A "code" or "dec" of another
    // kind than number throws JsonTypeError.
    static ScaleFormat fromJson(const nlohmann::ordered_json& v);
    // {"flag", "code", "value", "dec"}.
    nlohmann::ordered_json toJson() const;

    // The settings document's reader: fromJson, or the default format where fromJson
    // throws. An object read this way is remembered, and storedJson() gives it back
    // unchanged while the four fields still read as they did.
    static ScaleFormat fromStored(const nlohmann::ordered_json& v);
    nlohmann::ordered_json storedJson() const;

    // One line for the owner: "20–29 · 5-digit item code · price in paise".
    QString summary() const;

    // The four fields; the remembered object takes no part.
    friend bool operator==(const ScaleFormat& a, const ScaleFormat& b) {
        return a.flag == b.flag && a.codeDigits == b.codeDigits && a.value == b.value && a.decimals == b.decimals;
    }

private:
    struct Stored;
    std::shared_ptr<const Stored> m_stored;
};

size_t qHash(const ScaleFormat& f, size_t seed = 0) noexcept;
