#pragma once

#include "utils/enum_names.h"

#include <array>
#include <string_view>

// The scope of a shop reset: the documents only, or everything. Travels by name as
// "scope" in "shop.reset"; "all" is the wider.
enum class ResetScope { sales, all };

inline constexpr std::array<std::string_view, 2> resetScopeNames = {"sales", "all"};
