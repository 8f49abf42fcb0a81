#pragma once

#include <QMargins>

// The spacing scale of the design system: every gap, margin and inset of a page is one of
// these steps (logical pixels). Pages name a step, never a number; a size that is not a gap
// (a page's column width, a dot, a preview box) is a named constant of the page itself.
//
//   layout->setSpacing(ZSpace::m);
//   layout->setContentsMargins(ZSpace::l, ZSpace::none, ZSpace::l, ZSpace::s);
//   layout->setContentsMargins(ZSpace::noMargins);
//
// tools/spacing-literals refuses number literals in these calls under src/screens/.
namespace ZSpace {

inline constexpr int none = 0;
inline constexpr int hairline = 1;   // a nudge of one line width
inline constexpr int xxxs = 2;
inline constexpr int xxs = 4;
inline constexpr int xs = 6;
inline constexpr int s = 8;
inline constexpr int sm = 10;
inline constexpr int m = 12;         // the usual gap between the rows of a card
inline constexpr int ml = 14;
inline constexpr int l = 16;
inline constexpr int xl = 20;
inline constexpr int xxl = 24;
inline constexpr int xxxl = 28;
inline constexpr int x4l = 32;
inline constexpr int x5l = 40;
inline constexpr int x6l = 48;

// The widest a search field grows on a desk-wide list page.
inline constexpr int searchWidth = 640;

// Margins of a layout or widget that sits flush in its parent.
inline constexpr QMargins noMargins{none, none, none, none};

}  // namespace ZSpace
