#pragma once

#include "data/sale_calculator.h"

#include <nlohmann/json.hpp>
#include <array>
#include <optional>
#include <string_view>

// The one reader of a stored cart line, over the values of the keys it reads. A whole
// document's object (CartLine::fromJson) and a reader that meets a line's keys one by one
// (a table order's lines, read without building the document) give it the same values.
namespace CartLineJson {

using Json = nlohmann::ordered_json;

enum Field { p, name, price, qty, unit, gst, open, track, stock, ml, manual, fixed, label, sn, fieldCount };

// The field a stored key names; none for a key no line reads.
std::optional<Field> fieldOf(std::string_view key);

// The value of each field: null (or a null value) when the line has none.
using Values = std::array<const Json*, fieldCount>;

// The line; strict on the number keys and "sn" (throws CartLineFormatError).
CartLine read(const Values& values);

}  // namespace CartLineJson
