#include "theme/z_icon.h"

#include "platform/z_fonts.h"
#include "theme/z_theme.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPaintDevice>
#include <QPainter>
#include <algorithm>

namespace {

constexpr const char* kOutlinedFamily = "Material Icons Outlined";
constexpr const char* kRoundFamily = "Material Icons Round";

// A glyph's advance and the font's extent, as QFontMetricsF gives them on a device of
// that resolution: asked on every paint of every icon, measured once per look.
struct IconMetricsKey {
    char16_t code = 0;
    double px = 0;
    bool filled = false;
    int dpi = 0;
    bool operator==(const IconMetricsKey&) const = default;
};

size_t qHash(const IconMetricsKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.code, key.px, key.filled, key.dpi);
}

struct IconMetrics {
    double width = 0;
    double ascent = 0;
    double descent = 0;
};

IconMetrics iconMetrics(const QFont& font, const QString& glyph, const IconMetricsKey& key, QPaintDevice* device) {
    thread_local QHash<IconMetricsKey, IconMetrics> kept;
    if (const auto it = kept.constFind(key); it != kept.cend()) return *it;
    const QFontMetricsF fm(font, device);
    const IconMetrics measured{fm.horizontalAdvance(glyph), fm.ascent(), fm.descent()};
    if (kept.size() >= 2048) kept.clear();  // sizes and resolutions are few; this only bounds odd uses
    kept.insert(key, measured);
    return measured;
}

}  // namespace

ZIcon ZIcon::byName(QStringView name) {
    const QByteArray latin = name.toLatin1();
    const std::string_view key(latin.constData(), size_t(latin.size()));
    const auto it = std::lower_bound(table.begin(), table.end(), key,
                                     [](const Entry& e, std::string_view k) { return e.name < k; });
    ZIcon icon;
    if (it != table.end() && it->name == key) icon.m_code = it->code;
    return icon;
}

QString ZIcon::name() const {
    for (const Entry& e : table)
        if (e.code == m_code) return QString::fromLatin1(e.name.data(), qsizetype(e.name.size()));
    return {};
}

QString ZIcon::glyph() const { return isNull() ? QString() : QString(QChar(m_code)); }

QFont ZIcon::font(double px, bool filled) {
    ZFonts::load();
    QFont f(QString::fromLatin1(filled ? kRoundFamily : kOutlinedFamily));
    f.setPointSizeF(std::max(0.5, px) * 72.0 / 96.0);  // logical px at Qt's 96 dpi, as the text styles
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::NoFontMerging);  // a missing glyph stays blank, never another font's letter
    return f;
}

void ZIcon::paint(QPainter& p, const QRectF& box, double px, const QColor& color, bool filled) const {
    if (isNull() || px <= 0) return;
    const QFont f = font(px, filled);
    const QString g = glyph();
    const IconMetrics m =
        iconMetrics(f, g, {char16_t(m_code), px, filled, p.device() ? p.device()->logicalDpiY() : 0}, p.device());
    // The glyphs sit on a px-square em box: centre that box, not the ink.
    const QPointF origin(box.center().x() - m.width / 2, box.center().y() - (m.ascent + m.descent) / 2 + m.ascent);
    p.save();
    p.setFont(f);
    p.setPen(color);
    p.drawText(origin, g);
    p.restore();
}

void ZIcon::paint(QPainter& p, const QRectF& box, double px, ZColors::Slot slot, bool filled) const {
    paint(p, box, px, ZTheme::colors().*slot, filled);
}
