/*
 * Supplies the colour arithmetic, the default theme's sets and the shadow painting. Converting to
 * HSL and back lets lightness move while the hue stays, which the theme generators and the
 * contrast search rely on. ZColors::lerp() blends two sets by walking singleSlots() and treats
 * brightness, gradient and chart apart. The shadow levels are derived from a set's shadow colour;
 * painting one blurs a small mask, tints it, caches it and stretches it over the box.
 */
#include "theme/z_palette.h"

#include <QCache>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace ZColorMath {

// Hue is in degrees, the rest in 0..1. For 0xFF0E7473 green is the largest channel: the hue is 60
// * (101 / 102 + 2), about 179, the lightness 130 / 510, about 0.25, and the saturation 102 / 130,
// about 0.78.
Hsl toHsl(const QColor& c) {
    const double r = c.red() / 255.0, g = c.green() / 255.0, b = c.blue() / 255.0;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const double delta = mx - mn;
    Hsl out;
    out.a = c.alpha() / 255.0;
    out.l = (mx + mn) / 2.0;
    // A grey has no hue, and going on would divide by zero.
    if (delta == 0) return out;
    if (mx == r)
        out.h = 60.0 * std::fmod((g - b) / delta, 6.0);
    else if (mx == g)
        out.h = 60.0 * ((b - r) / delta + 2.0);
    else
        out.h = 60.0 * ((r - g) / delta + 4.0);
    // fmod keeps the sign, so a red that leans to blue comes out negative: -30 becomes 330.
    if (out.h < 0) out.h += 360.0;
    out.s = out.l == 1.0 ? 0.0 : std::clamp(delta / (1.0 - std::abs(2.0 * out.l - 1.0)), 0.0, 1.0);
    return out;
}

// Accepts any finite hue and clamps the other values, so callers may add to a lightness without
// checking its range.
QColor hsl(double h, double s, double l, double a) {
    h = std::fmod(h, 360.0);
    if (h < 0) h += 360.0;
    s = std::clamp(s, 0.0, 1.0);
    l = std::clamp(l, 0.0, 1.0);
    // Chroma is the distance between the largest and smallest channel, second is the middle
    // channel, and match lifts all three to the wanted lightness. Hue 30 at full saturation and
    // lightness 0.5 gives 1, 0.5 and 0, which is (255, 128, 0).
    const double chroma = (1.0 - std::abs(2.0 * l - 1.0)) * s;
    const double second = chroma * (1.0 - std::abs(std::fmod(h / 60.0, 2.0) - 1.0));
    const double match = l - chroma / 2.0;
    double r = 0, g = 0, b = 0;
    if (h < 60) {
        r = chroma, g = second;
    } else if (h < 120) {
        r = second, g = chroma;
    } else if (h < 180) {
        g = chroma, b = second;
    } else if (h < 240) {
        g = second, b = chroma;
    } else if (h < 300) {
        r = second, b = chroma;
    } else {
        r = chroma, b = second;
    }
    const auto channel = [](double v) { return std::clamp(int(std::lround(v * 255.0)), 0, 255); };
    return QColor(channel(r + match), channel(g + match), channel(b + match), channel(std::clamp(a, 0.0, 1.0)));
}

QColor withLightness(const QColor& c, double l) {
    const Hsl x = toHsl(c);
    return hsl(x.h, x.s, l, x.a);
}

// Replaces the alpha the colour had; it does not multiply it.
QColor withOpacity(const QColor& c, double opacity) {
    QColor out = c;
    out.setAlpha(std::clamp(int(std::lround(std::clamp(opacity, 0.0, 1.0) * 255.0)), 0, 255));
    return out;
}

// Mixes the stored channel values, alpha among them, without premultiplying. A t outside 0..1 runs
// past the end colours until a channel reaches 0 or 255.
QColor lerp(const QColor& a, const QColor& b, double t) {
    const auto mix = [t](int x, int y) { return std::clamp(int(std::lround(x + (y - x) * t)), 0, 255); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()),
                  mix(a.alpha(), b.alpha()));
}

// The relative luminance of WCAG: channels are made linear before they are weighted. Alpha is
// ignored, so a translucent colour is measured as if it were opaque.
double luminance(const QColor& c) {
    const auto linear = [](int channel) {
        const double v = channel / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
}

// The order of the arguments does not matter. The result runs from 1 for equal luminance to 1.05 /
// 0.05 = 21 for black on white.
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor apart(const QColor& color, const QColor& against, bool lighten, double target) {
    Hsl x = toHsl(color);
    QColor current = color;
    for (int step = 0; step < 40; ++step) {
        if (contrast(current, against) >= target) break;
        // The lightness adds up in x and is not read back from the rounded colour, so hue and
        // saturation do not drift from step to step.
        x.l = std::clamp(x.l + (lighten ? 0.02 : -0.02), 0.0, 1.0);
        current = hsl(x.h, x.s, x.l, x.a);
    }
    return current;
}

}  // namespace ZColorMath

using namespace ZColorMath;

namespace {


ZShadow shadowOf(const QColor& base, double opacity, QPointF offset, double blur, double spread) {
    return ZShadow{withOpacity(base, opacity), offset, blur, spread};
}

// Alpha mask of a rounded box blurred by three box-blur passes (close to a Gaussian).
QImage blurredMask(QSize box, double radius, double sigma, double dpr) {
    // Room for the blur to fade out, in device pixels. ZShadow::paint() works out the same margin
    // to place the mask, so the two must change together.
    const int pad = int(std::ceil(3 * sigma * dpr));
    const QSize size(int(std::ceil(box.width() * dpr)) + 2 * pad, int(std::ceil(box.height() * dpr)) + 2 * pad);
    QImage img(size, QImage::Format_Alpha8);
    // A new QImage holds undefined pixels, and the painter touches only the box.
    img.fill(0);
    {
        // The inner block ends this painter before the pixels are changed directly.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(pad, pad, box.width() * dpr, box.height() * dpr), radius * dpr, radius * dpr);
    }
    const int r = std::max(0, int(std::lround(sigma * dpr)));
    if (r == 0) return img;
    const int w = size.width(), h = size.height();
    std::vector<int> line(std::max(w, h));
    // One pointer into the pixels (scanLine() per pixel checks for sharing every time).
    uchar* const bits = img.bits();
    const qsizetype stride = img.bytesPerLine();
    // Blurs all rows or all columns in place. The two directions differ only in the distance
    // between neighbouring pixels: one byte along a row, a whole stride down a column.
    const auto pass = [&](bool horizontal) {
        const int count = horizontal ? h : w, length = horizontal ? w : h;
        const qsizetype step = horizontal ? 1 : stride;
        for (int i = 0; i < count; ++i) {
            uchar* const first = horizontal ? bits + i * stride : bits + i;
            // The window still needs old values that the results have overwritten, so it reads
            // from this copy.
            for (int j = 0; j < length; ++j) line[j] = first[j * step];
            int sum = 0;
            // Pixels beyond the edge count as zero, here and in the steps below.
            for (int j = -r; j <= r; ++j) sum += (j >= 0 && j < length) ? line[j] : 0;
            for (int j = 0; j < length; ++j) {
                first[j * step] = uchar(sum / (2 * r + 1));
                // Slides the window instead of summing it anew, so the cost does not grow with r.
                // With r = 2, going from pixel 4 to 5 drops pixel 2 and adds pixel 7.
                const int out = j - r, in = j + r + 1;
                if (out >= 0) sum -= line[out];
                if (in < length) sum += line[in];
            }
        }
    };
    for (int k = 0; k < 3; ++k) {
        pass(true);
        pass(false);
    }
    return img;
}

}  // namespace

void ZShadow::paint(QPainter& p, const QRectF& box, double radius) const {
    if (color.alpha() == 0 || box.isEmpty()) return;
    // A negative spread shrinks the shape: -2 turns a box of 100 by 40 into 96 by 36. A small box
    // may vanish, which the next line catches.
    const QRectF shape = box.translated(offset).adjusted(-spread, -spread, spread, spread);
    if (shape.width() <= 0 || shape.height() <= 0) return;
    const double r = std::max(0.0, radius + spread);
    // A blur of 12 gives a sigma of about 7.43; no blur gives 0 and takes the plain path below.
    const double sigma = blur > 0 ? blur * 0.57735 + 0.5 : 0;
    if (sigma == 0) {
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(shape, r, r);
        p.restore();
        return;
    }
    const double dpr = p.device() ? std::max(1.0, p.device()->devicePixelRatioF()) : 1.0;
    // The shadow of a long box is the shadow of a short one with its flat middle stretched:
    // it is drawn from a mask no larger than its corners need, in nine pieces, so a card
    // of 200 rows costs what a card of one does.
    const double corner = std::ceil(r + 3 * sigma) + 1;
    const QSize size(int(std::ceil(std::min(shape.width(), 2 * corner + 2))),
                     int(std::ceil(std::min(shape.height(), 2 * corner + 2))));
    // Masks repeat a lot (every card of a list): keep the recent ones, tinted.
    static QCache<QString, QImage> cache(64);
    // The key must name everything that shapes the picture; an input left out would let different
    // shadows share one image.
    const QString key = QStringLiteral("%1x%2 r%3 s%4 d%5 c%6")
                            .arg(size.width()).arg(size.height()).arg(r).arg(sigma).arg(dpr).arg(color.rgba());
    QImage* tinted = cache.object(key);
    if (!tinted) {
        const QImage mask = blurredMask(size, r, sigma, dpr);
        tinted = new QImage(mask.size(), QImage::Format_ARGB32_Premultiplied);
        tinted->fill(Qt::transparent);
        {
            QPainter t(tinted);
            t.drawImage(0, 0, mask);
            // Puts the shadow colour in place of the mask's black and scales it by the mask's
            // alpha.
            t.setCompositionMode(QPainter::CompositionMode_SourceIn);
            t.fillRect(tinted->rect(), color);
        }
        // The cache owns the picture from here on. At the default cost of 1 out of 64 it is not
        // dropped by its own insertion, so the pointer holds for the rest of this call.
        cache.insert(key, tinted);
    }
    const double pad = std::ceil(3 * sigma * dpr) / dpr;
    const QPointF at(shape.left() - pad, shape.top() - pad);
    // The mask size was rounded up, so a short box can come out slightly smaller than it: 30.5
    // against 31 stretches by 0.
    const double stretchX = std::max(0.0, shape.width() - size.width());
    const double stretchY = std::max(0.0, shape.height() - size.height());
    const int w = tinted->width(), h = tinted->height();
    const int midX = w / 2, midY = h / 2;
    // Columns and rows of the picture (device pixels) and where they go (logical).
    const std::array<double, 4> sx{0, double(midX), double(midX + 1), double(w)};
    const std::array<double, 4> sy{0, double(midY), double(midY + 1), double(h)};
    // Only the single middle column grows. A shape 500 wide with a mask size of 70 stretches by
    // 430, so at a ratio of 1 that column covers 431 px and the corners keep their size.
    const std::array<double, 4> tx{0, midX / dpr, (midX + 1) / dpr + stretchX, w / dpr + stretchX};
    const std::array<double, 4> ty{0, midY / dpr, (midY + 1) / dpr + stretchY, h / dpr + stretchY};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const QRectF source(sx[i], sy[j], sx[i + 1] - sx[i], sy[j + 1] - sy[j]);
            const QRectF target(at.x() + tx[i], at.y() + ty[j], tx[i + 1] - tx[i], ty[j + 1] - ty[j]);
            if (source.isEmpty() || target.isEmpty()) continue;
            p.drawImage(target, *tinted, source);
        }
}

// A slot missing from this list would keep its old colour when lerp() moves to another set.
const std::array<ZColors::Slot, 32>& ZColors::singleSlots() {
    static const std::array<Slot, 32> all = {
        &ZColors::background, &ZColors::surface,     &ZColors::sunken,       &ZColors::raised,
        &ZColors::ink,        &ZColors::border,      &ZColors::borderStrong, &ZColors::control,
        &ZColors::text,       &ZColors::textMuted,   &ZColors::textFaint,    &ZColors::onInk,
        &ZColors::brand,      &ZColors::brandPressed, &ZColors::brandSoft,   &ZColors::brandDeep,
        &ZColors::onBrand,    &ZColors::accent,      &ZColors::accentSoft,   &ZColors::success,
        &ZColors::successSoft, &ZColors::successDark, &ZColors::warning,     &ZColors::warningSoft,
        &ZColors::warningDark, &ZColors::danger,     &ZColors::dangerSoft,   &ZColors::dangerDark,
        &ZColors::shadow,     &ZColors::scrim,       &ZColors::skeleton,     &ZColors::skeletonShine,
    };
    return all;
}

ZColors ZColors::lerp(const ZColors& other, double t) const {
    ZColors out = *this;
    // Brightness and gradient are not mixed but switch at the halfway point. A NaN counts as a
    // finished transition.
    const bool switchOver = std::isnan(t) || t >= 0.5;
    if (std::isnan(t)) t = 1.0;
    if (switchOver) {
        out.brightness = other.brightness;
        out.gradient = other.gradient;
    }
    for (Slot slot : singleSlots()) out.*slot = ZColorMath::lerp(this->*slot, other.*slot, t);
    for (qsizetype i = 0; i < out.chart.size(); ++i) {
        if (other.chart.isEmpty()) break;
        // When the other chart is shorter, its last colour stands in: with four against two,
        // entries 2 and 3 both move towards entry 1.
        out.chart[i] = ZColorMath::lerp(chart[i], other.chart[std::min(i, other.chart.size() - 1)], t);
    }
    return out;
}

// The opacity replaces the alpha of the shadow slot, and dark sets get a stronger one. The levels
// e2() and e3() pair a larger offset and blur with a negative spread, which draws the shadow in
// under the box.
QList<ZShadow> ZColors::e1() const { return {shadowOf(shadow, isDark() ? 0.32 : 0.045, {0, 1}, 2, 0)}; }
QList<ZShadow> ZColors::e2() const { return {shadowOf(shadow, isDark() ? 0.40 : 0.06, {0, 4}, 12, -2)}; }
QList<ZShadow> ZColors::e3() const { return {shadowOf(shadow, isDark() ? 0.52 : 0.10, {0, 12}, 28, -6)}; }
QList<ZShadow> ZColors::glow(const QColor& color) const {
    return {shadowOf(color, isDark() ? 0.34 : 0.30, {0, 8}, 20, -6)};
}

QLinearGradient ZColors::brandGradient() const {
    QLinearGradient g(0, 0, 1, 1);
    // Coordinates from 0 to 1 are relative to the painted shape, so the gradient runs from its top
    // left to its bottom right at any size.
    g.setCoordinateMode(QGradient::ObjectBoundingMode);
    const bool own = gradient.size() == 2;
    g.setColorAt(0, own ? gradient[0] : argb(0xFF0B5C5B));
    g.setColorAt(1, own ? gradient[1] : argb(0xFF169593));
    return g;
}

QColor ZColors::inversePrimary() const {
    if (gradient.isEmpty()) return argb(isDark() ? 0xFF0B5C5B : 0xFF67CFCB);
    // Moves the brand 45% of the way to black or white: a channel of 100 in a light set becomes
    // 100 + 155 * 0.45, rounded to 170.
    return ZColorMath::lerp(brand, isDark() ? QColor(Qt::black) : QColor(Qt::white), 0.45);
}

namespace {

// The hand-tuned sets of the default theme: slot, light value, dark value. The slots
// from accent to dangerDark hold the same values in every theme.
struct TealSlot {
    ZColors::Slot slot;
    quint32 light;
    quint32 dark;
};

const TealSlot tealSlots[] = {
    {&ZColors::background, 0xFFF4F8F8, 0xFF061A1C},   {&ZColors::surface, 0xFFFFFFFF, 0xFF0C2629},
    {&ZColors::sunken, 0xFFEEF4F4, 0xFF12353A},       {&ZColors::raised, 0xFFFFFFFF, 0xFF103034},
    {&ZColors::ink, 0xFF10252B, 0xFFE4F2F3},          {&ZColors::border, 0xFFE1EAEB, 0xFF1C4247},
    {&ZColors::borderStrong, 0xFFC9D9DB, 0xFF2A555B}, {&ZColors::control, 0xFF6A949A, 0xFF3F8A8E},
    {&ZColors::text, 0xFF0A2226, 0xFFE4F2F3},         {&ZColors::textMuted, 0xFF4B616A, 0xFF9DB8BB},
    {&ZColors::textFaint, 0xFF82989E, 0xFF6E8C90},    {&ZColors::onInk, 0xFFFFFFFF, 0xFF062B2D},
    {&ZColors::brand, 0xFF0E7473, 0xFF34B3AF},        {&ZColors::brandPressed, 0xFF0B5C5B, 0xFF67CFCB},
    {&ZColors::brandSoft, 0xFFE0F4F3, 0xFF0D3B3C},    {&ZColors::brandDeep, 0xFF0B5C5B, 0xFF67CFCB},
    {&ZColors::onBrand, 0xFFFFFFFF, 0xFF042020},      {&ZColors::accent, 0xFF16A34A, 0xFF22C55E},
    {&ZColors::accentSoft, 0xFFDCFCE7, 0xFF0D3B2A},   {&ZColors::success, 0xFF059669, 0xFF34D399},
    {&ZColors::successSoft, 0xFFD9F5EA, 0xFF07332A},  {&ZColors::successDark, 0xFF04613F, 0xFF6EE7B7},
    {&ZColors::warning, 0xFFB45309, 0xFFFBBF24},      {&ZColors::warningSoft, 0xFFFDF0D5, 0xFF3A2A08},
    {&ZColors::warningDark, 0xFF8A4309, 0xFFFCD34D},  {&ZColors::danger, 0xFFC81E1E, 0xFFF87171},
    {&ZColors::dangerSoft, 0xFFFDE6E6, 0xFF3B1516},   {&ZColors::dangerDark, 0xFF9B1C1C, 0xFFFCA5A5},
    {&ZColors::shadow, 0xFF0A3535, 0xFF000000},       {&ZColors::scrim, 0x800A2126, 0xB3000E10},
    {&ZColors::skeleton, 0xFFE7EEEF, 0xFF12353A},     {&ZColors::skeletonShine, 0xFFF6FAFA, 0xFF1B4348},
};
// This counts rows, so a new single slot needs a row here as well as an entry in singleSlots().
static_assert(std::size(tealSlots) == 32, "every single slot has a teal value");

ZColors teal(bool dark) {
    ZColors c;
    c.brightness = dark ? ZBrightness::dark : ZBrightness::light;
    // Each row names its slot by member pointer, so the order of the rows is free.
    for (const TealSlot& s : tealSlots) c.*s.slot = argb(dark ? s.dark : s.light);
    if (dark)
        c.chart = {argb(0xFF22A8A5), argb(0xFF7A68DF), argb(0xFFC08420), argb(0xFFB24386)};
    else
        c.chart = {argb(0xFF0E8E8C), argb(0xFF6C4DE8), argb(0xFFC87F0E), argb(0xFFA93370)};
    return c;
}

}  // namespace

ZColors ZColors::tealLight() { return teal(false); }
ZColors ZColors::tealDark() { return teal(true); }

// Coloured tones use their main colour at low opacity for the second value, so it blends with what
// lies beneath: 0.22 becomes an alpha of 56. The accent tone borrows brandDeep for its third
// value.
ZToneColors ZToneColors::resolve(ZTone tone, const ZColors& c) {
    switch (tone) {
    case ZTone::neutral:
        return {c.sunken, c.border, c.textMuted, c.textMuted};
    case ZTone::brand:
        return {c.brandSoft, withOpacity(c.brand, 0.22), c.brandDeep, c.brand};
    case ZTone::success:
        return {c.successSoft, withOpacity(c.success, 0.24), c.successDark, c.success};
    case ZTone::warning:
        return {c.warningSoft, withOpacity(c.warning, 0.28), c.warningDark, c.warning};
    case ZTone::danger:
        return {c.dangerSoft, withOpacity(c.danger, 0.24), c.dangerDark, c.danger};
    case ZTone::accent:
        return {c.accentSoft, withOpacity(c.accent, 0.24), c.brandDeep, c.accent};
    }
    // Reached only by a value outside the enum, which then looks neutral.
    return {c.sunken, c.border, c.textMuted, c.textMuted};
}
