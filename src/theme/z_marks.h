#pragma once

// Properties one part of the kit sets on a widget so that the others treat it alike.
namespace ZMarks {

// Paints nothing of its own: focus rings of its children may reach over it.
inline constexpr const char* seeThrough = "zSeeThrough";
// A bottom bar toasts rise above.
inline constexpr const char* keepClearOfToasts = "zKeepClearOfToasts";

}  // namespace ZMarks
