/*
 * Turns the stored values of one cart line, gathered by Field, into a CartLine. fieldOf finds the
 * slot of a key; read then goes through the slots with small helpers that settle what a missing or
 * wrongly typed value means. The values are only pointed to, so they must outlive the call to
 * read.
 */
#include "data/cart_line_json.h"

#include "constants/gst_rates.h"
#include "utils/json_read.h"

#include <cmath>
#include <string>

namespace CartLineJson {

namespace {

// In the order of Field, whose values are the indexes here: a new key takes the same place in
// both.
constexpr std::array<std::string_view, fieldCount> keys{"p",    "name",  "price", "qty",    "unit",  "gst",   "open",
                                                        "track", "stock", "ml",    "manual", "fixed", "label", "sn"};

const Json& nullJson() {
    static const Json null;
    return null;
}

// The value of a field; none when missing or null.
const Json* member(const Values& values, Field f) {
    const Json* v = values[f];
    return v && !v->is_null() ? v : nullptr;
}

// JsonRead::field's answer: the value, or null when missing.
const Json& field(const Values& values, Field f) { return values[f] ? *values[f] : nullJson(); }

double numberAt(const Values& values, Field f, double fallback) {
    const Json* v = member(values, f);
    if (!v) return fallback;
    if (!v->is_number())
        throw CartLineFormatError("cart line: \"" + std::string(keys[f]) + "\" is not a number");
    return v->get<double>();
}

std::optional<double> optionalNumberAt(const Values& values, Field f) {
    if (!member(values, f)) return std::nullopt;
    return numberAt(values, f, 0);
}

// A value of another type counts as false and does not throw, unlike in numberAt.
bool flagAt(const Values& values, Field f) {
    const Json* v = member(values, f);
    return v && v->is_boolean() && v->get<bool>();
}

}  // namespace

std::optional<Field> fieldOf(std::string_view key) {
    // By the first letter, then the whole key: a line has a dozen keys, and this runs for each.
    static constexpr auto first = [] {
        // Three slots per first letter, -1 when free: 'p' holds p and price. A fourth key on one
        // letter would run past its row, which fails the build.
        std::array<std::array<signed char, 3>, 128> out{};
        for (auto& at : out) at.fill(-1);
        for (int f = 0; f < fieldCount; ++f) {
            auto& at = out[size_t(keys[size_t(f)][0])];
            size_t k = 0;
            while (at[k] >= 0) ++k;
            at[k] = static_cast<signed char>(f);
        }
        return out;
    }();
    // Without the cast, a byte from 128 up would be negative where char is signed and pass the
    // bound.
    if (key.empty() || static_cast<unsigned char>(key[0]) >= first.size()) return std::nullopt;
    for (const signed char f : first[size_t(key[0])])
        if (f >= 0 && keys[size_t(f)] == key) return Field(f);
    return std::nullopt;
}

CartLine read(const Values& values) {
    CartLine line;
    if (const auto id = optionalNumberAt(values, p)) {
        // Beyond the 64-bit range no row id can match: refuse rather than wrap.
        const double whole = std::trunc(*id);
        // The negated range refuses NaN too.
        if (!(whole >= -9.2e18 && whole <= 9.2e18)) throw CartLineFormatError("cart line: \"p\" out of range");
        const Json& v = *values[p];
        // A double is exact only up to 2^53, so an integer is read directly: 9007199254740993
        // would otherwise lose its last 1. A fraction is cut: 12.7 gives 12.
        line.productId = v.is_number_integer() ? v.get<qint64>() : qint64(whole);
    }
    line.name = JsonRead::text(field(values, name));
    line.unitPrice = numberAt(values, price, 0);
    line.qty = numberAt(values, qty, 1);
    line.unit = JsonRead::text(field(values, unit), QStringLiteral("pc"));
    line.gstRate = GstRates::clamp(numberAt(values, gst, 0));
    line.isOpenItem = flagAt(values, open);
    line.trackStock = flagAt(values, track);
    line.stockQty = optionalNumberAt(values, stock);
    line.nameMl = JsonRead::optText(field(values, ml));
    line.manualPrice = flagAt(values, manual);
    line.fixedTotal = optionalNumberAt(values, fixed);
    line.label = JsonRead::optText(field(values, label));
    // A missing or null list leaves the serials empty.
    if (const Json* list = member(values, sn)) {
        if (!list->is_array()) throw CartLineFormatError("cart line: \"sn\" is not a list");
        for (const Json& s : *list) line.serials.append(JsonRead::text(s));
    }
    return line;
}

}  // namespace CartLineJson
