#include "theme/z_icon.h"

#include "platform/z_fonts.h"
#include "theme/z_theme.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

namespace {

constexpr const char* kOutlinedFamily = "Material Icons Outlined";
constexpr const char* kRoundFamily = "Material Icons Round";

}  // namespace

ZIcon ZIcon::byName(QStringView name) {
    const QByteArray latin = name.toLatin1();
    const std::string_view key(latin.constData(), size_t(latin.size()));
    const auto it = std::lower_bound(table.begin(), table.end(), key,
                                     [](const Entry& e, std::string_view k) { return e.name < k; });
    ZIcon icon;
    if (it != table.end() && it->name == key) {
        icon.m_code = it->code;
        return icon;
    }
    // Names appended after the sorted run are found one by one.
    for (const Entry& e : table)
        if (e.name == key) icon.m_code = e.code;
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
    const QFontMetricsF fm(f, p.device());
    const QString g = glyph();
    // The glyphs sit on a px-square em box: centre that box, not the ink.
    const double w = fm.horizontalAdvance(g);
    const double h = fm.ascent() + fm.descent();
    const QPointF origin(box.center().x() - w / 2, box.center().y() - h / 2 + fm.ascent());
    p.save();
    p.setFont(f);
    p.setPen(color);
    p.drawText(origin, g);
    p.restore();
}

void ZIcon::paint(QPainter& p, const QRectF& box, double px, ZColors::Slot slot, bool filled) const {
    paint(p, box, px, ZTheme::colors().*slot, filled);
}
