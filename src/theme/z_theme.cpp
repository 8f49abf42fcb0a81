/*
 * Draws text in the theme's styles, builds those styles from a colour set and moves the
 * application from one set to another. Wrapped text is first cut into lines, and each line then
 * goes through draw(), which places it in its line height and reports cuts to an open recording.
 * The theme holds the colours shown plus the two ends of a change: apply() sets the ends, the
 * animation blends between them and finish() lands on the target. Styles copy their colours, so
 * one kept across a change goes stale and has to be built again on changed().
 */
#include "theme/z_theme.h"

#include "platform/system_appearance.h"
#include "platform/z_fonts.h"
#include "theme/z_shaped_text.h"
#include "theme/z_text_cuts.h"
#include "theme/z_style.h"
#include "theme/z_tokens.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QVariantAnimation>
#include <QWidget>

namespace {

// Sizes are logical pixels; Qt's logical resolution is 96 dpi, so 1 px = 0.75 pt.
constexpr double pointsPerPixel = 72.0 / 96.0;

// Where a line `width` wide starts on its baseline in `box`: placed by `align`, and
// vertically centred in its line height (half the leading above and below), or in the
// font's own height when that is taller.
QPointF zTextOrigin(const QRectF& box, Qt::Alignment align, double width, double ascent, double descent,
                    double lineHeight) {
    double x = box.left();
    if (align & Qt::AlignRight)
        x = box.right() - width;
    else if (align & Qt::AlignHCenter)
        x = box.center().x() - width / 2;
    // The larger of the two, so the leading below is never negative and a tall font is not pushed
    // above its line.
    const double line = std::max(lineHeight, ascent + descent);
    double top = box.center().y() - line / 2;
    if (align & Qt::AlignTop)
        top = box.top();
    else if (align & Qt::AlignBottom)
        top = box.bottom() - line;
    // With a line of 22.5, ascent 15 and descent 4, the 3.5 left over gives 1.75 above the text,
    // and the baseline lies 16.75 below the top.
    return QPointF(x, top + (line - ascent - descent) / 2 + ascent);
}

// Whether `text` fits `width` on one line with room to spare: no breaks or controls
// in it, and narrower by a pixel or more.
bool zFitsOneLine(const QFont& font, const QString& text, double width) {
    // The spare pixel sends near fits to the real line breaking, which measures the text
    // separately and could come out slightly wider.
    return !ZTextStyle::breaksLines(text) && ZShapedText::width(font, text) + 1 <= width;
}

}  // namespace

ZTextStyle ZTextStyle::withColor(const QColor& c) const {
    ZTextStyle s = *this;
    s.color = c;
    return s;
}

ZTextStyle ZTextStyle::withWeight(int weight) const {
    ZTextStyle s = *this;
    s.font.setWeight(QFont::Weight(weight));
    return s;
}

ZTextStyle ZTextStyle::withSize(double px) const {
    ZTextStyle s = *this;
    s.size = px;
    // The pixel size drives lineHeight() and the font drives the glyphs, so both change together:
    // 20 px is 15 pt. Letter spacing is absolute and stays as it was.
    s.font.setPointSizeF(px * pointsPerPixel);
    return s;
}

double ZTextStyle::width(const QString& text) const { return ZShapedText::width(font, text); }

double ZTextStyle::baseline() const {
    const QFontMetricsF fm(font);
    // The box is one line high with its top at 0, so the y that comes back is the distance itself;
    // the x is not used.
    return zTextOrigin(QRectF(0, 0, 1, lineHeight()), Qt::AlignLeft | Qt::AlignTop, 0, fm.ascent(), fm.descent(),
                       lineHeight())
        .y();
}

void ZTextStyle::draw(QPainter& p, const QRectF& box, const QString& text, Qt::Alignment align) const {
    if (text.isEmpty()) return;
    p.save();
    p.setFont(font);
    p.setPen(color);
    ZShapedText::Line scratch;
    // The font must be on the painter by now, as fit() is given no other. The line returned may be
    // `scratch` itself, so that has to live until the drawing is done.
    const ZShapedText::Line& line = ZShapedText::fit(p, text, box.width(), scratch);
    const QPointF origin = zTextOrigin(box, align, line.width, line.ascent, line.descent, lineHeight());
    if (ZTextCuts::recording()) {
        if (line.text != text) ZTextCuts::note(p, text, line.text);
        // The box reported is that of the text as laid out, not the caller's `box`. A line can be
        // noted twice, as shortened and as clipped.
        ZTextCuts::noteClipped(p, text, QRectF(origin.x(), origin.y() - line.ascent, line.width, line.ascent + line.descent));
    }
    ZShapedText::draw(p, origin, line);
    p.restore();
}

bool ZTextStyle::breaksLines(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        // Covers the control ranges on both sides of printable ASCII and the Unicode line and
        // paragraph separators. A tab counts too; a space (0x20) does not.
        return u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029;
    });
}

QStringList ZTextStyle::lines(const QString& text, double width, int maxLines) const {
    return cutLines(text, width, maxLines, nullptr);
}

// Only ever sets `cut` to true, so the caller has to start it at false.
QStringList ZTextStyle::cutLines(const QString& text, double width, int maxLines, bool* cut) const {
    QStringList out;
    if (text.isEmpty()) return out;
    // One line that plainly fits (most labels) needs no line breaking.
    if (zFitsOneLine(font, text, width)) {
        // A single allowed line keeps its outer spaces, as the last allowed line does in the loop
        // below; otherwise the text is trimmed like any wrapped line.
        out << (maxLines == 1 ? text : text.trimmed());
        return out;
    }
    const QFontMetricsF fm(font);
    QString flat = text;
    // QTextLayout breaks at line separators, not at '\n'. Swapping one character for one keeps the
    // positions it reports valid.
    flat.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // A zero or negative width is laid out as one pixel.
        line.setLineWidth(std::max(1.0, width));
        // With maxLines 3 this holds once two lines are out; with 0 it never does. "a\nb\nc" in
        // two lines gives "a" and "b c": later breaks become spaces, so the rest stays on one
        // line.
        if (maxLines > 0 && out.size() == maxLines - 1) {
            // The last line allowed takes everything left, cut with an ellipsis.
            const QString rest = flat.mid(line.textStart()).replace(QChar::LineSeparator, u' ');
            out << fm.elidedText(rest, Qt::ElideRight, width);
            if (cut && out.last() != rest) *cut = true;
            break;
        }
        out << flat.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator).trimmed();
    }
    layout.endLayout();
    return out;
}

double ZTextStyle::heightFor(const QString& text, double width, int maxLines) const {
    // Empty text has no lines but still takes the height of one here, while drawLines() returns 0
    // for it.
    return std::max<qsizetype>(1, lines(text, width, maxLines).size()) * lineHeight();
}

double ZTextStyle::drawLines(QPainter& p, const QRectF& box, const QString& text, int maxLines,
                             Qt::Alignment align) const {
    bool cut = false;
    const QStringList shown = cutLines(text, box.width(), maxLines, &cut);
    // Noted here with the whole text, because draw() is handed the line already shortened and
    // cannot tell that anything is gone.
    if (cut) ZTextCuts::note(p, text, shown.join(u'\n'));
    const Qt::Alignment horizontal = align & Qt::AlignHorizontal_Mask;
    double y = box.top();
    for (const QString& line : shown) {
        // Each box is exactly one line high, so the vertical part of the caller's `align` has no
        // use and is dropped.
        draw(p, QRectF(box.left(), y, box.width(), lineHeight()), line, horizontal | Qt::AlignVCenter);
        y += lineHeight();
    }
    return y - box.top();
}

void ZTextStyle::drawFitted(QPainter& p, const QRectF& box, const QString& text, Qt::Alignment align) const {
    const double full = width(text);
    // Text without width goes this way too, which keeps the division below from being by zero when
    // the box is empty as well.
    if (full <= box.width() || full <= 0) {
        draw(p, box, text, align);
        return;
    }
    const double scale = box.width() / full;
    // Draw at full size in a box widened by 1/scale, then shrink it about the anchor.
    QPointF anchor(box.left(), box.center().y());
    // The anchor is the point that shrinking leaves in place, so it must be the edge or centre
    // that `align` holds the text to.
    if (align & Qt::AlignRight)
        anchor.setX(box.right());
    else if (align & Qt::AlignHCenter)
        anchor.setX(box.center().x());
    if (align & Qt::AlignTop)
        anchor.setY(box.top());
    else if (align & Qt::AlignBottom)
        anchor.setY(box.bottom());
    p.save();
    p.translate(anchor);
    p.scale(scale, scale);
    p.translate(-anchor);
    // For a box from 10 to 110, right-aligned text 200 wide has scale 0.5 and anchor 110: the wide
    // box runs from -90 to 110 and shrinks back onto 10 to 110. At full size it is as wide as the
    // text, so draw() need not shorten it.
    const QRectF wide(anchor.x() - (anchor.x() - box.left()) / scale, anchor.y() - (anchor.y() - box.top()) / scale,
                      box.width() / scale, box.height() / scale);
    draw(p, wide, text, align);
    p.restore();
}

void ZTextStyle::applyTo(QWidget* widget) const {
    widget->setFont(font);
    QPalette pal = widget->palette();
    // Labels paint with WindowText and text fields with Text. Without a colour group the colour
    // holds for the disabled state too. The widget does not follow a theme change by itself; this
    // has to be called again.
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    widget->setPalette(pal);
}

QFont ZTextStyles::font(double px, int weight, double letterSpacing) {
    QFont f;
    f.setFamilies(ZFonts::families());
    f.setPointSizeF(px * pointsPerPixel);
    f.setWeight(QFont::Weight(weight));
    if (letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

ZTextStyle ZTextStyles::make(double px, int weight, double spacing, double height, const QColor& color) const {
    return ZTextStyle{font(px, weight, spacing), color, px, height, false};
}

ZTextStyle ZTextStyles::display() const { return make(34, 800, -0.9, 1.15, m_c.text); }
ZTextStyle ZTextStyles::h1() const { return make(26, 700, -0.6, 1.2, m_c.text); }
ZTextStyle ZTextStyles::h2() const { return make(21, 700, -0.4, 1.25, m_c.text); }
ZTextStyle ZTextStyles::h3() const { return make(17, 700, -0.2, 1.35, m_c.text); }
ZTextStyle ZTextStyles::body() const { return make(15, 400, 0, 1.5, m_c.text); }
ZTextStyle ZTextStyles::bodyStrong() const { return make(15, 600, 0, 1.5, m_c.text); }
ZTextStyle ZTextStyles::bodyMuted() const { return make(15, 400, 0, 1.5, m_c.textMuted); }
ZTextStyle ZTextStyles::small() const { return make(13.5, 400, 0, 1.45, m_c.textMuted); }
ZTextStyle ZTextStyles::label() const { return make(13, 600, -0.05, 1.35, m_c.text); }
ZTextStyle ZTextStyles::caption() const { return make(11.5, 500, 0, 1.35, m_c.textFaint); }
ZTextStyle ZTextStyles::overline() const { return make(10.5, 700, 0.9, 1.3, m_c.textFaint); }

ZTextStyle ZTextStyles::numeric(double size, std::optional<int> weight, std::optional<QColor> color) const {
    ZTextStyle s = figure(size, weight, color);
    // Only the families are replaced, so size, weight and spacing stay those of figure().
    s.font.setFamilies(ZFonts::tabularFamilies());
    s.tabular = true;
    return s;
}

ZTextStyle ZTextStyles::figure(double size, std::optional<int> weight, std::optional<QColor> color) const {
    return make(size, weight.value_or(700), -0.5, 1.1, color.value_or(m_c.text));
}

// All three sets start equal, so colors() and target() are valid before any apply(). The other two
// copy m_current, which therefore has to stay declared first.
ZTheme::ZTheme() : m_current(ZColors::tealLight()), m_from(m_current), m_target(m_current) {}

ZTheme* ZTheme::instance() {
    static ZTheme* theme = new ZTheme();  // lives as long as the process
    return theme;
}

const ZColors& ZTheme::colors() { return instance()->m_current; }

ZTextStyles ZTheme::text() { return ZTextStyles(colors()); }

void ZTheme::install() {
    ZFonts::load();
    // Has to come before setPalette() below, after which the application's palette is the theme's
    // own.
    SystemAppearance::capturePlatformPalette();
    ZTheme* theme = instance();
    // From here on finish() also updates the application's palette; before this, apply() changes
    // only the theme's colours.
    theme->m_installed = true;
    QApplication::setFont(defaultFont());
    QApplication::setPalette(palette(theme->m_current));
    ZStyle::install();
}

bool ZTheme::isAnimating() const {
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

void ZTheme::apply(const ZColors& next, bool animate) {
    // Stopping early does not emit finished(), so the old target is never jumped to, and the new
    // change starts from the blend on screen.
    if (m_animation) m_animation->stop();
    m_from = m_current;
    m_target = next;
    // Even when nothing differs, finish() runs and changed() is emitted.
    if (!animate || SystemAppearance::animationsOff() || m_from == m_target) {
        finish();
        return;
    }
    // Made once and reused: the step handler reads m_from and m_target afresh, so a new change
    // needs no new animation.
    if (!m_animation) {
        m_animation = new QVariantAnimation(this);
        m_animation->setDuration(ZTokens::themeChangeMs);
        m_animation->setStartValue(0.0);
        m_animation->setEndValue(1.0);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            // Blends from the fixed ends rather than the last step, so rounding does not add up.
            // The application's palette waits for finish().
            m_current = m_from.lerp(m_target, v.toDouble());
            emit changed();
        });
        connect(m_animation, &QVariantAnimation::finished, this, &ZTheme::finish);
    }
    m_animation->start();
}

void ZTheme::finish() {
    m_current = m_target;
    // Skipped when there is no application or it has no widgets. The palette is set before
    // changed(), so listeners already find the new one.
    if (m_installed && qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::setPalette(palette(m_current));
    emit changed();
}

// A font carries no colour, so which set is used here makes no difference.
QFont ZTheme::defaultFont() { return ZTextStyles(ZColors::tealLight()).body().font; }

QPalette ZTheme::palette(const ZColors& c) {
    QPalette pal;
    // Active and inactive share a colour, so stock widgets look the same when their window loses
    // focus.
    const auto set = [&pal](QPalette::ColorRole role, const QColor& active, const QColor& disabled) {
        pal.setColor(QPalette::Active, role, active);
        pal.setColor(QPalette::Inactive, role, active);
        pal.setColor(QPalette::Disabled, role, disabled);
    };
    set(QPalette::Window, c.background, c.background);
    set(QPalette::WindowText, c.text, c.textFaint);
    set(QPalette::Base, c.surface, c.sunken);
    set(QPalette::AlternateBase, c.sunken, c.sunken);
    set(QPalette::Text, c.text, c.textFaint);
    set(QPalette::PlaceholderText, c.textFaint, c.textFaint);
    set(QPalette::Button, c.surface, c.sunken);
    set(QPalette::ButtonText, c.text, c.textFaint);
    set(QPalette::BrightText, c.onBrand, c.onBrand);
    set(QPalette::Highlight, c.brand, c.border);
    set(QPalette::HighlightedText, c.onBrand, c.textFaint);
    set(QPalette::Link, c.brand, c.textFaint);
    set(QPalette::LinkVisited, c.brandDeep, c.textFaint);
    set(QPalette::ToolTipBase, c.ink, c.ink);
    set(QPalette::ToolTipText, c.onInk, c.onInk);
    set(QPalette::Light, c.surface, c.surface);
    set(QPalette::Midlight, c.border, c.border);
    set(QPalette::Mid, c.borderStrong, c.borderStrong);
    set(QPalette::Dark, c.control, c.border);
    set(QPalette::Shadow, c.shadow, c.shadow);
    return pal;
}
