/*
 * Pins the colours of the app themes to exact values and rules, then checks the colour maths, the
 * blending between two sets and the shadows and tones drawn from them. Tests ask themeColors for a
 * theme by id and brightness; it builds the set through AppThemes on first use and keeps it for
 * later tests. Exact colours are compared as hex text including alpha, while rules such as
 * contrast are compared as numbers. The kept sets are the only state the tests share and are
 * handed out as const, so the tests can run in any order.
 */
#include "theme/app_themes.h"
#include "theme/z_palette.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace ZColorMath;

namespace {

// Hex text so that failures show which colour differs.
QString hex(const QColor& c) { return QStringLiteral("0x%1").arg(c.rgba(), 8, 16, QLatin1Char('0')).toUpper(); }

// A macro rather than a function, so a failure is reported at the row or check that failed. The
// expected side is a plain 0xAARRGGBB number, and a colour with the right RGB but another alpha
// still fails.
#define EXPECT_COLOR(actual, expected) EXPECT_EQ(hex(actual), hex(argb(expected)))

// One row serves both brightnesses: the slot is a pointer to member, so the same row reads its
// colour from the light set and from the dark one.
struct SlotValue {
    const char* name;
    ZColors::Slot slot;
    quint32 light;
    quint32 dark;
};

// The hand-tuned default theme, slot by slot.
const SlotValue tealTable[] = {
    {"background", &ZColors::background, 0xFFF4F8F8, 0xFF061A1C},
    {"surface", &ZColors::surface, 0xFFFFFFFF, 0xFF0C2629},
    {"sunken", &ZColors::sunken, 0xFFEEF4F4, 0xFF12353A},
    {"raised", &ZColors::raised, 0xFFFFFFFF, 0xFF103034},
    {"ink", &ZColors::ink, 0xFF10252B, 0xFFE4F2F3},
    {"border", &ZColors::border, 0xFFE1EAEB, 0xFF1C4247},
    {"borderStrong", &ZColors::borderStrong, 0xFFC9D9DB, 0xFF2A555B},
    {"control", &ZColors::control, 0xFF6A949A, 0xFF3F8A8E},
    {"text", &ZColors::text, 0xFF0A2226, 0xFFE4F2F3},
    {"textMuted", &ZColors::textMuted, 0xFF4B616A, 0xFF9DB8BB},
    {"textFaint", &ZColors::textFaint, 0xFF82989E, 0xFF6E8C90},
    {"onInk", &ZColors::onInk, 0xFFFFFFFF, 0xFF062B2D},
    {"brand", &ZColors::brand, 0xFF0E7473, 0xFF34B3AF},
    {"brandPressed", &ZColors::brandPressed, 0xFF0B5C5B, 0xFF67CFCB},
    {"brandSoft", &ZColors::brandSoft, 0xFFE0F4F3, 0xFF0D3B3C},
    {"brandDeep", &ZColors::brandDeep, 0xFF0B5C5B, 0xFF67CFCB},
    {"onBrand", &ZColors::onBrand, 0xFFFFFFFF, 0xFF042020},
    {"accent", &ZColors::accent, 0xFF16A34A, 0xFF22C55E},
    {"accentSoft", &ZColors::accentSoft, 0xFFDCFCE7, 0xFF0D3B2A},
    {"success", &ZColors::success, 0xFF059669, 0xFF34D399},
    {"successSoft", &ZColors::successSoft, 0xFFD9F5EA, 0xFF07332A},
    {"successDark", &ZColors::successDark, 0xFF04613F, 0xFF6EE7B7},
    {"warning", &ZColors::warning, 0xFFB45309, 0xFFFBBF24},
    {"warningSoft", &ZColors::warningSoft, 0xFFFDF0D5, 0xFF3A2A08},
    {"warningDark", &ZColors::warningDark, 0xFF8A4309, 0xFFFCD34D},
    {"danger", &ZColors::danger, 0xFFC81E1E, 0xFFF87171},
    {"dangerSoft", &ZColors::dangerSoft, 0xFFFDE6E6, 0xFF3B1516},
    {"dangerDark", &ZColors::dangerDark, 0xFF9B1C1C, 0xFFFCA5A5},
    {"shadow", &ZColors::shadow, 0xFF0A3535, 0xFF000000},
    {"scrim", &ZColors::scrim, 0x800A2126, 0xB3000E10},
    {"skeleton", &ZColors::skeleton, 0xFFE7EEEF, 0xFF12353A},
    {"skeletonShine", &ZColors::skeletonShine, 0xFFF6FAFA, 0xFF1B4348},
};

// Builds a set once per id and brightness. References may be held while further sets are added,
// because std::map never moves its elements. The key is the id as asked for, so an unknown id
// would be kept under its own name with the teal colours byId falls back to.
const ZColors& themeColors(const char* id, ZBrightness b) {
    static std::map<std::pair<QString, ZBrightness>, ZColors> cache;
    const auto key = std::make_pair(QString::fromLatin1(id), b);
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, AppThemes::byId(key.first).colors(b)).first;
    return it->second;
}

}  // namespace

TEST(AppThemes, LookupFallsBackToTeal) {
    ASSERT_EQ(AppThemes::all().size(), 15);
    for (const AppTheme& t : AppThemes::all()) EXPECT_EQ(AppThemes::byId(t.id).id, t.id);
    // Ids are matched exactly: a null string and a different capital letter count as unknown, and
    // both get teal instead of an error.
    for (const QString& unknown : {QStringLiteral("nope"), QString(), QStringLiteral("Teal")})
        EXPECT_EQ(AppThemes::byId(unknown).id, QStringLiteral("teal")) << unknown.toStdString();
    // The list is ordered in two groups, and colourCount is the border: the last theme before it
    // is "contrast", the first one after it "kerala". Inserting or moving a theme across that
    // border must change the count too.
    EXPECT_EQ(AppThemes::all()[AppThemes::colourCount - 1].id, QStringLiteral("contrast"));
    EXPECT_EQ(AppThemes::all()[AppThemes::colourCount].id, QStringLiteral("kerala"));
}

TEST(AppThemes, TealHasTheFixedSets) {
    const ZColors light = themeColors("teal", ZBrightness::light);
    const ZColors dark = themeColors("teal", ZBrightness::dark);
    // Ties the table to the class: a slot added to singleSlots without a row here stops the test
    // before any colour is compared.
    ASSERT_EQ(std::size(tealTable), ZColors::singleSlots().size());
    for (const SlotValue& row : tealTable) {
        SCOPED_TRACE(row.name);
        EXPECT_COLOR(light.*row.slot, row.light);
        EXPECT_COLOR(dark.*row.slot, row.dark);
    }
    EXPECT_EQ(light.brightness, ZBrightness::light);
    EXPECT_EQ(dark.brightness, ZBrightness::dark);
    EXPECT_EQ(light.chart, (QList<QColor>{argb(0xFF0E8E8C), argb(0xFF6C4DE8), argb(0xFFC87F0E), argb(0xFFA93370)}));
    EXPECT_EQ(dark.chart, (QList<QColor>{argb(0xFF22A8A5), argb(0xFF7A68DF), argb(0xFFC08420), argb(0xFFB24386)}));
    EXPECT_TRUE(light.gradient.isEmpty());
    EXPECT_TRUE(dark.gradient.isEmpty());

    // The teal sets carry no gradient of their own, yet brandGradient still has to give two stops,
    // the first equal to brandDeep.
    const QGradientStops stops = light.brandGradient().stops();
    ASSERT_EQ(stops.size(), 2);
    EXPECT_COLOR(stops[0].second, 0xFF0B5C5B);
    EXPECT_COLOR(stops[1].second, 0xFF169593);
    // Each brightness borrows the other's deep brand: the light set gives the dark brandDeep, and
    // the dark set the light one.
    EXPECT_COLOR(light.inversePrimary(), 0xFF67CFCB);
    EXPECT_COLOR(dark.inversePrimary(), 0xFF0B5C5B);
}

TEST(AppThemes, GeneratedSetsFollowTheHslRules) {
    // Expected values worked out from the rules for "ocean" (seed hue 216.29°,
    // saturation 0.742, lightness 0.441; light tint 0.7, dark tint 0.55).
    const ZColors& light = themeColors("ocean", ZBrightness::light);
    // Traced: saturation 0.189 at lightness 0.965 gives a spread of 0.07 × 0.189 = 0.0132, so the
    // channels run from 0.9584 (244, F4) to 0.9716 (248, F8).
    EXPECT_COLOR(light.background, 0xFFF4F6F8);  // hsl(H, 0.27 × 0.7, 0.965)
    EXPECT_COLOR(light.sunken, 0xFFEFF0F3);      // hsl(H, 0.25 × 0.7, 0.945)
    EXPECT_COLOR(light.brandSoft, 0xFFE4EBF6);   // hsl(H, S × 0.7, 0.93)
    EXPECT_COLOR(light.brandPressed, 0xFF1850A5);  // seed at L − 0.07
    EXPECT_COLOR(light.scrim, 0x800D1521);       // hsl(H, 0.42, 0.09) at alpha 0.5
    EXPECT_COLOR(light.control, 0xFF727F92);     // already 4.06:1 on white, not moved
    EXPECT_COLOR(light.brand, 0xFF1D5FC4);
    EXPECT_COLOR(light.surface, 0xFFFFFFFF);
    EXPECT_COLOR(light.accent, 0xFF16A34A);      // fixed slots are the teal ones
    ASSERT_EQ(light.gradient.size(), 2);
    EXPECT_COLOR(light.chart[0], 0xFF1D5FC4);
    // Brand blended 45 % towards white.
    EXPECT_EQ(hex(light.inversePrimary()), hex(ZColorMath::lerp(argb(0xFF1D5FC4), Qt::white, 0.45)));

    const ZColors& dark = themeColors("ocean", ZBrightness::dark);
    EXPECT_COLOR(dark.background, 0xFF0B1017);
    EXPECT_COLOR(dark.surface, 0xFF121821);
    EXPECT_COLOR(dark.brandSoft, 0xFF0E1F39);
    EXPECT_COLOR(dark.brandDeep, 0xFFABCDFF);
    EXPECT_COLOR(dark.onBrand, 0xFF040F20);
    // The result has lightness (72 + 162) / 510, about 0.46, from its smallest and largest
    // channels 0x48 and 0xA2.
    EXPECT_COLOR(dark.control, 0xFF486CA2);      // lightened three steps to pass 3.2:1
    EXPECT_COLOR(dark.brand, 0xFF6EA8FF);        // the dark brand is the accent
    EXPECT_COLOR(dark.danger, 0xFFF87171);
    ASSERT_EQ(dark.gradient.size(), 2);
    EXPECT_COLOR(dark.gradient[1], 0xFF1D5FC4);  // the gradient ends with the seed
    EXPECT_GE(contrast(dark.control, dark.surface), 3.2);
}

TEST(AppThemes, PaperPureBlackAndHighContrast) {
    const std::map<QString, quint32> papers = {
        {"kerala", 0xFFF7F4EA}, {"coffee", 0xFFF8F3EC}, {"ledger", 0xFFFAF6EC}};
    for (const AppTheme& t : AppThemes::all()) {
        SCOPED_TRACE(t.id.toStdString());
        const ZColors light = t.colors(ZBrightness::light);
        const ZColors dark = t.colors(ZBrightness::dark);
        if (papers.count(t.id)) {
            EXPECT_COLOR(light.background, papers.at(t.id));
        }
        const bool black = t.id == "midnight" || t.id == "lagoon";
        // Compares two truths, so it works both ways: the two named themes must be pure black, and
        // any other theme that turns black fails as well.
        EXPECT_EQ(dark.background == argb(0xFF000000), black);
        // Teal's outline is a fixed value from the table, not one moved until it meets a target.
        if (t.id == "teal") continue;
        // Generated outlines stand out from their background by the theme's target.
        const double target = t.highContrast ? 4.5 : 3.2;
        EXPECT_GE(contrast(light.control, Qt::white), target);
        EXPECT_GE(contrast(dark.control, dark.surface), target);
    }
    const ZColors& midnight = themeColors("midnight", ZBrightness::dark);
    // Traced: saturation 0.15 at lightness 0.055 spreads the channels by 0.11 × 0.15 = 0.0165,
    // from 0.0468 (12, 0C) to 0.0633 (16, 10).
    EXPECT_COLOR(midnight.surface, 0xFF0C0F10);  // hsl(H, 0.25 × 0.6, 0.055)
    EXPECT_COLOR(midnight.border, 0xFF1C2930);   // hsl(H, 0.43 × 0.6, 0.15)

    const ZColors& hcLight = themeColors("contrast", ZBrightness::light);
    const ZColors& hcDark = themeColors("contrast", ZBrightness::dark);
    EXPECT_COLOR(hcLight.text, 0xFF000000);
    EXPECT_COLOR(hcDark.text, 0xFFFFFFFF);
    EXPECT_GE(contrast(hcLight.control, Qt::white), 4.5);
    EXPECT_GE(contrast(hcDark.control, hcDark.surface), 4.5);
    EXPECT_GE(contrast(hcLight.text, hcLight.background), 4.5);
    EXPECT_GE(contrast(hcLight.textMuted, hcLight.background), 4.5);
    EXPECT_GE(contrast(hcDark.textMuted, hcDark.background), 4.5);
}

TEST(ColorMath, ContrastAndApart) {
    // The ratio is (lighter + 0.05) / (darker + 0.05) on luminance, so black on white gives 1.05 /
    // 0.05 = 21, the highest possible. That is why a target of 30 below can't be met.
    EXPECT_NEAR(contrast(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(contrast(Qt::white, Qt::white), 1.0, 1e-9);
    EXPECT_NEAR(contrast(argb(0xFF777777), Qt::white), 4.48, 0.01);  // the classic near miss

    // An impossible target: lightness moves 40 steps of 0.02 at most and stays in 0-1.
    const QColor start = hsl(200, 0.5, 0.3);
    // From 0.3, white is reached after 35 steps (0.7 / 0.02); the remaining ones must hold at 1
    // instead of running past it.
    const QColor pushed = apart(start, Qt::white, true, 30);
    EXPECT_COLOR(pushed, 0xFFFFFFFF);
    const QColor darkened = apart(hsl(200, 0.5, 0.9), Qt::black, false, 30);
    EXPECT_NEAR(toHsl(darkened).l, 0.1, 0.01);  // 0.9 − 40 × 0.02
    // Already apart: unchanged.
    EXPECT_EQ(apart(Qt::black, Qt::white, false, 4.5), QColor(Qt::black));

    // Hue wraps around the circle, −30 to 330 and 390 to 30, while saturation is clamped, 2 to 1.
    EXPECT_EQ(hsl(-30, 1, 0.5), hsl(330, 1, 0.5));
    EXPECT_EQ(hsl(390, 2, 0.5), hsl(30, 1, 0.5));
    const Hsl back = toHsl(hsl(123, 0.4, 0.6));
    EXPECT_NEAR(back.h, 123, 1);
    EXPECT_NEAR(back.s, 0.4, 0.01);
    EXPECT_NEAR(back.l, 0.6, 0.01);
}

TEST(ZColorsLerp, BlendsColoursAndSwitchesBrightnessAtHalf) {
    const ZColors from = themeColors("teal", ZBrightness::light);
    const ZColors to = themeColors("ocean", ZBrightness::dark);

    const ZColors before = from.lerp(to, 0.49);
    EXPECT_EQ(before.brightness, ZBrightness::light);
    EXPECT_TRUE(before.gradient.isEmpty());
    // Exactly half already belongs to the target: brightness and gradient can't be blended, so
    // they switch whole at this point.
    const ZColors after = from.lerp(to, 0.5);
    EXPECT_EQ(after.brightness, ZBrightness::dark);
    EXPECT_EQ(after.gradient, to.gradient);
    // NaN compares false with every number, so it must land on the target's side, as a test of the
    // form t < 0.5 makes it do.
    EXPECT_EQ(from.lerp(to, std::nan("")).brightness, ZBrightness::dark);

    EXPECT_EQ(from.lerp(to, 0), from);
    EXPECT_EQ(from.lerp(to, 1).background, to.background);
    const QColor mid = after.background;
    // Here 244 and 11 average to 127.5, which rounds up to 128.
    EXPECT_EQ(mid.red(), qRound((from.background.red() + to.background.red()) / 2.0));
    EXPECT_EQ(after.scrim.alpha(), qRound((0x80 + 0xB3) / 2.0));  // alpha blends too

    // Chart keeps this set's length; indexes past the other list use its last entry.
    ZColors shortChart = to;
    shortChart.chart = {argb(0xFF000000)};
    // Four teal entries meet a list of one, so indexes 1 to 3 reuse entry 0, and at 1 every result
    // is that black.
    const ZColors blended = from.lerp(shortChart, 1);
    ASSERT_EQ(blended.chart.size(), 4);
    for (const QColor& c : blended.chart) EXPECT_COLOR(c, 0xFF000000);
}

TEST(ZColors, ShadowsAndTones) {
    const ZColors light = themeColors("teal", ZBrightness::light);
    const ZColors dark = themeColors("teal", ZBrightness::dark);
    const ZShadow e3 = light.e3().front();
    // rgb() leaves the alpha out, so this checks the hue of the shadow slot apart from its
    // strength. The alphas are rounded fractions of 255: 0.10 gives 25.5 and so 26, 0.32 gives
    // 81.6 and so 82.
    EXPECT_EQ(e3.color.rgb(), light.shadow.rgb());
    EXPECT_EQ(e3.color.alpha(), 26);  // 0.10
    EXPECT_EQ(e3.offset, QPointF(0, 12));
    EXPECT_EQ(e3.blur, 28);
    EXPECT_EQ(e3.spread, -6);
    EXPECT_EQ(dark.e1().front().color.alpha(), 82);  // 0.32
    EXPECT_EQ(dark.glow(Qt::red).front().color, QColor(255, 0, 0, 87));  // 0.34

    struct ToneCase {
        ZTone tone;
        QColor background, foreground, main;
        int borderAlpha;
    };
    // Neutral uses one colour for text and main and has an opaque border. Accent has no dark slot
    // of its own, so its text takes brandDeep. The other borders are see-through: 56 is about 0.22
    // of 255, 61 about 0.24 and 71 about 0.28.
    const ToneCase cases[] = {
        {ZTone::neutral, light.sunken, light.textMuted, light.textMuted, 255},
        {ZTone::brand, light.brandSoft, light.brandDeep, light.brand, 56},
        {ZTone::success, light.successSoft, light.successDark, light.success, 61},
        {ZTone::warning, light.warningSoft, light.warningDark, light.warning, 71},
        {ZTone::danger, light.dangerSoft, light.dangerDark, light.danger, 61},
        {ZTone::accent, light.accentSoft, light.brandDeep, light.accent, 61},
    };
    for (const ToneCase& c : cases) {
        const ZToneColors t = ZToneColors::resolve(c.tone, light);
        EXPECT_EQ(t.background, c.background);
        EXPECT_EQ(t.foreground, c.foreground);
        EXPECT_EQ(t.main, c.main);
        EXPECT_EQ(t.border.alpha(), c.borderAlpha);
    }
}

TEST(ZShadow, PaintsASoftShadowBelowTheBoxOnly) {
    const ZColors light = ZColors::tealLight();
    QImage img(200, 200, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    {
        // The painter's scope ends before any pixel is read, so painting is finished by then. Only
        // the shadow is drawn, never the box, so every dark pixel comes from it.
        QPainter p(&img);
        light.e3().front().paint(p, QRectF(50, 40, 100, 80), 20);
    }
    const auto darkness = [&img](int x, int y) { return 255 - qGray(img.pixel(x, y)); };
    EXPECT_GT(darkness(100, 100), 10);        // under the box, where the shadow is deepest
    EXPECT_GT(darkness(100, 128), 0);         // blurred out past the bottom edge
    EXPECT_GT(darkness(100, 128), darkness(100, 150));
    EXPECT_EQ(darkness(5, 5), 0);             // far away: untouched
    EXPECT_EQ(darkness(195, 195), 0);
    // The box spans y 40 to 120, so both points lie 8 px outside it, one below and one above.
    // Without a downward offset they would be equally dark.
    EXPECT_GT(darkness(100, 128), darkness(100, 32));  // offset downwards
}

#undef EXPECT_COLOR
