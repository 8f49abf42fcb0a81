#pragma once

#include "utils/enum_names.h"

// The scope of a shop reset: the documents only, or everything. Travels by name as
// "scope" in "shop.reset"; "all" is the wider.
enum class ResetScope { sales, all };

constexpr EnumNames<2> enumNames(ResetScope) { return {{"sales", "all"}}; }
