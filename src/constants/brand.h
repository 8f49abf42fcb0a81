#pragma once

#include <string_view>

// The product's name as bills and shared documents print it: in place of a shop that has
// no name, and in the closing "Billed with" line.
namespace Brand {
inline constexpr char productName[] = "zarvel";
inline constexpr char billedWith[] = "Billed with zarvel";
static_assert(std::string_view(billedWith).ends_with(productName));
}  // namespace Brand
