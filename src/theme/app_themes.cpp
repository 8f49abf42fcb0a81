/*
 * Builds the full colour set of a named theme from a few settings. AppTheme::colors() picks the
 * path: the id "teal" takes its hand-tuned sets, and other ids go through generateLight() or
 * generateDark(). Both generators start from a teal set and overwrite slots, so a slot they do not
 * assign keeps its teal value. Neutral surfaces and lines take their hue from the seed, with a
 * saturation scaled by the tint factor. The theme table is built once, while colours are computed
 * anew on each call.
 */
#include "theme/app_themes.h"

#include <algorithm>

using namespace ZColorMath;

namespace {

const QColor white = argb(0xFFFFFFFF);
const QColor black = argb(0xFF000000);

// The colours are 0xAARRGGBB numbers. An entry that gives a paper colour must also spell out both
// flags before it, and the paper reaches the light set alone: generateDark() does not read it.
AppTheme make(const char* id, const char* name, quint32 seed, quint32 accent, double lightTint, double darkTint,
              const char* blurb, bool pureBlack = false, bool highContrast = false,
              std::optional<quint32> paper = std::nullopt) {
    AppTheme t;
    t.id = QString::fromUtf8(id);
    t.name = QString::fromUtf8(name);
    t.seed = argb(seed);
    t.accent = argb(accent);
    t.lightTint = lightTint;
    t.darkTint = darkTint;
    t.pureBlack = pureBlack;
    t.highContrast = highContrast;
    if (paper) t.paper = argb(*paper);
    t.blurb = QString::fromUtf8(blurb);
    return t;
}

ZColors generateLight(const AppTheme& t) {
    const Hsl seed = toHsl(t.seed);
    const double H = seed.h, S = seed.s, L = seed.l, a = t.lightTint;
    const bool hc = t.highContrast;
    ZColors c = ZColors::tealLight();  // keeps the fixed accent ... dangerDark slots
    // Neutral slots share the seed's hue and differ in lightness; the tint scales their
    // saturation. With a tint of 0.7 the background's saturation is 0.27 * 0.7 = 0.189.
    c.background = t.paper ? *t.paper : hsl(H, 0.27 * a, hc ? 0.975 : 0.965);
    c.surface = white;
    c.sunken = hsl(H, 0.25 * a, 0.945);
    c.raised = white;
    c.ink = hsl(H, 0.45 * a, 0.115);
    c.border = hsl(H, 0.17 * a, hc ? 0.78 : 0.90);
    c.borderStrong = hsl(H, 0.17 * a, hc ? 0.62 : 0.82);
    // Starts from a mid tone and darkens it until it stands out from the white surface by the
    // target contrast, so a pale hue cannot leave a control's outline too faint.
    c.control = apart(hsl(H, 0.18 * a, hc ? 0.36 : 0.51), white, false, hc ? 4.5 : 3.2);
    c.text = hc ? black : hsl(H, 0.58 * a, 0.09);
    c.textMuted = hsl(H, 0.17 * a, hc ? 0.22 : 0.36);
    c.textFaint = hsl(H, 0.12 * a, hc ? 0.34 : 0.50);
    c.onInk = white;
    c.brand = t.seed;
    c.brandPressed = withLightness(t.seed, L - 0.07);
    // The clamp keeps a greyish seed visibly tinted and a vivid one soft. 0xFF334155 has a
    // saturation of 0.25, and 0.25 * 0.7 = 0.175 is raised to 0.25.
    c.brandSoft = hsl(H, std::clamp(S * 0.7, 0.25, 0.65), 0.93);
    c.brandDeep = withLightness(t.seed, L - 0.09);
    c.onBrand = white;
    c.chart = {t.seed, argb(0xFF6C4DE8), argb(0xFFC87F0E), argb(0xFFA93370)};
    c.shadow = hsl(H, 0.7 * a, 0.12);
    c.scrim = hsl(H, 0.6 * a, 0.09, 0.5);
    c.skeleton = hsl(H, 0.15 * a, 0.92);
    c.skeletonShine = hsl(H, 0.25 * a, 0.97);
    // ZColors::brandGradient() uses these colours because the list holds exactly two; any other
    // length makes it fall back to its fixed pair.
    c.gradient = {withLightness(t.seed, L - 0.06), withLightness(t.seed, L + 0.08)};
    return c;
}

// Two hues are at work: surfaces and text follow the seed, while the control and brand slots
// follow the accent. A green seed with a gold accent gives green-black surfaces and gold buttons.
ZColors generateDark(const AppTheme& t) {
    const Hsl seed = toHsl(t.seed), acc = toHsl(t.accent);
    const double H = seed.h, a = t.darkTint;
    const bool pb = t.pureBlack, hc = t.highContrast;
    ZColors c = ZColors::tealDark();  // keeps the fixed accent ... dangerDark slots
    c.background = pb ? black : hsl(H, 0.65 * a, 0.067);
    c.surface = pb ? hsl(H, 0.25 * a, 0.055) : hsl(H, 0.55 * a, 0.10);
    c.sunken = pb ? hsl(H, 0.30 * a, 0.10) : hsl(H, 0.53 * a, 0.15);
    c.raised = pb ? hsl(H, 0.28 * a, 0.08) : hsl(H, 0.53 * a, 0.13);
    c.ink = hsl(H, 0.33 * a, 0.92);
    c.border = hsl(H, 0.43 * a, hc ? 0.34 : (pb ? 0.15 : 0.19));
    c.borderStrong = hsl(H, 0.37 * a, hc ? 0.46 : 0.26);
    // Measured against the dark surface, so c.surface must be assigned before this line; the
    // colour is lightened here, not darkened.
    c.control = apart(hsl(acc.h, 0.38, hc ? 0.55 : 0.40), c.surface, true, hc ? 4.5 : 3.2);
    c.text = hc ? white : hsl(H, 0.33 * a, 0.92);
    c.textMuted = hsl(H, 0.17 * a, hc ? 0.80 : 0.67);
    c.textFaint = hsl(H, 0.13 * a, hc ? 0.66 : 0.52);
    c.onInk = hsl(H, 0.65 * a, 0.07);
    c.brand = t.accent;
    c.brandPressed = withLightness(t.accent, acc.l + 0.08);
    c.brandSoft = hsl(acc.h, std::clamp(acc.s * 0.6, 0.2, 0.6), pb ? 0.11 : 0.14);
    // The upper bound keeps a pale accent from washing out to white: 0xFFB298FF has a lightness of
    // about 0.80, and 0.92 is cut to 0.9.
    c.brandDeep = withLightness(t.accent, std::clamp(acc.l + 0.12, 0.0, 0.9));
    c.onBrand = hsl(acc.h, 0.8, 0.07);
    c.chart = {t.accent, argb(0xFF7A68DF), argb(0xFFC08420), argb(0xFFB24386)};
    c.shadow = black;
    c.scrim = argb(0xB3000000);
    c.skeleton = pb ? hsl(H, 0.30 * a, 0.10) : hsl(H, 0.53 * a, 0.15);
    c.skeletonShine = pb ? hsl(H, 0.30 * a, 0.15) : hsl(H, 0.45 * a, 0.20);
    c.gradient = {withLightness(t.seed, seed.l - 0.08), t.seed};
    return c;
}

}  // namespace

// The test on the id comes first, so the seed, accent, tints and flags in the teal entry have no
// effect on its colours.
ZColors AppTheme::colors(ZBrightness brightness) const {
    const bool dark = brightness == ZBrightness::dark;
    if (id == QLatin1String("teal")) return dark ? ZColors::tealDark() : ZColors::tealLight();
    return dark ? generateDark(*this) : generateLight(*this);
}

const QList<AppTheme>& AppThemes::all() {
    // Order matters here: byId() falls back to the first entry, and AppThemes::colourCount counts
    // the leading entries as plain colours.
    static const QList<AppTheme> themes = {
        make("teal", "zarvel Teal", 0xFF0E7473, 0xFF34B3AF, 1.0, 0.55, "The original"),
        make("ocean", "Ocean blue", 0xFF1D5FC4, 0xFF6EA8FF, 0.7, 0.55, ""),
        make("leaf", "Leaf green", 0xFF237A3B, 0xFF5FCB7C, 0.6, 0.55, ""),
        make("grape", "Grape", 0xFF6B3FC9, 0xFFB298FF, 0.55, 0.55, ""),
        make("tomato", "Tomato", 0xFFC2410C, 0xFFFF9466, 0.45, 0.55, ""),
        make("slate", "Slate", 0xFF334155, 0xFFA5B4CB, 0.35, 0.55, "Quiet greys"),
        make("contrast", "High contrast", 0xFF0B4F8A, 0xFF8CC8FF, 0.3, 0.3, "Darker text, for bright shops",
             false, true),
        make("kerala", "Kerala", 0xFF1F6B3A, 0xFFE8C15A, 0.55, 0.55, "Banana-leaf green and kasavu gold", false,
             false, 0xFFF7F4EA),
        make("royal", "Royal", 0xFF1E2F7A, 0xFFF2C14E, 0.6, 0.55, "Navy and gold"),
        make("midnight", "Midnight", 0xFF0F5E8C, 0xFF38D6F5, 0.5, 0.6, "Pure black at night, saves battery", true),
        make("rose", "Rose", 0xFFB0285E, 0xFFFF8FB8, 0.5, 0.55, "For boutiques and beauty shops"),
        make("coffee", "Coffee", 0xFF7A4A2A, 0xFFE0A877, 0.55, 0.55, "For bakeries and tea shops", false, false,
             0xFFF8F3EC),
        make("ledger", "Ledger", 0xFF8A1C2B, 0xFFFF8A8A, 0.4, 0.55, "Cream paper and red ink, like the old book",
             false, false, 0xFFFAF6EC),
        make("sunrise", "Sunrise", 0xFFB4530F, 0xFFFFB45C, 0.6, 0.55, "Warm saffron"),
        make("lagoon", "Lagoon", 0xFF0B6E79, 0xFF7DE3D7, 0.75, 0.55, "Backwater blue, pure black at night", true),
    };
    return themes;
}

// The match is exact, including case. The reference points into the static table, so it stays
// valid after the call.
const AppTheme& AppThemes::byId(const QString& id) {
    const QList<AppTheme>& themes = all();
    for (const AppTheme& t : themes)
        if (t.id == id) return t;
    return themes.front();
}
