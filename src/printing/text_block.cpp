#include "printing/text_block.h"

#include "data/models/settings/bill_design.h"
#include "platform/z_fonts.h"
#include "printing/label_painter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// The longest line an ellipsis is fitted into; no paper line holds more.
constexpr qsizetype kEllipsisScan = 2000;
// Stands in for "no width": one line of a paragraph is never broken.
constexpr double kUnbounded = 1e6;

// The app's family with the Malayalam fallback, resolved for a 72-dpi picture so that
// the size in points is the size in pixels.
// Kept per size and weight on each thread: a font made afresh resolves its glyph engines
// again on its first layout, and a bill has hundreds of texts in a few styles.
QFont textBlockFont(const TextBlockStyle& style) {
    const double size = style.size > 0 ? style.size : 1;
    const QFont::Weight weight = style.weight > 0 ? QFont::Weight(std::clamp(style.weight, 1, 1000))
                                                  : style.bold ? QFont::Bold : QFont::Normal;
    static thread_local std::map<std::tuple<double, int, bool>, QFont> made;
    const auto key = std::make_tuple(size, int(weight), style.tabular);
    if (const auto it = made.find(key); it != made.end()) return it->second;
    ZFonts::load();
    QFont f;
    f.setFamilies(style.tabular ? ZFonts::tabularFamilies() : ZFonts::families());
    f.setPointSizeF(size);
    f.setWeight(weight);
    static thread_local const QImage device = pointPixelImage(1, 1);
    return made.emplace(key, QFont(f, &device)).first->second;
}

QTextOption textBlockOption(Qt::Alignment align, bool wrap) {
    QTextOption opt(align);
    opt.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    opt.setTextDirection(Qt::LeftToRight);
    return opt;
}

// The longest start of text, cut between letters, that fits the width with "…" after
// it; "…" alone when nothing does.
QString textBlockEllipsis(const QString& text, const QFontMetricsF& fm, double width) {
    static const QString dots = QStringLiteral("…");
    const QString scan = text.left(kEllipsisScan);
    std::vector<qsizetype> cuts;  // grapheme boundaries after the first letter
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, scan);
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) cuts.push_back(at);
    const auto candidate = [&](std::size_t i) {
        QString s = scan.left(cuts[i]);
        while (!s.isEmpty() && s.back().isSpace()) s.chop(1);
        return s + dots;
    };
    // Widths grow with the cut, so the last that fits is found by halving.
    std::size_t lo = 0, hi = cuts.size();  // cuts[0..lo) fit, cuts[hi..) do not
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (fm.horizontalAdvance(candidate(mid)) <= width)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo == 0 ? dots : candidate(lo - 1);
}

// Where a line `advance` wide starts in `width` under the alignment, in the 1/64 px steps
// QTextLayout places it in (its width truncated to a step, the centred gap halved toward zero).
qint64 textBlockAlignedAt(Qt::Alignment align, double width, double advance) {
    const qint64 gap = qint64(width * 64) - qint64(advance * 64);
    if (align & Qt::AlignRight) return gap;
    if (align & Qt::AlignHCenter) return gap / 2;
    return 0;
}

}  // namespace

Qt::Alignment textAlignment(PartAlign align) {
    switch (align) {
        case PartAlign::left: break;
        case PartAlign::center: return Qt::AlignHCenter;
        case PartAlign::right: return Qt::AlignRight;
    }
    return Qt::AlignLeft;
}

struct TextBlock::Layout {
    QFont font;
    QTextLayout main;
    int drawn = 0;  // lines of main that are drawn
    std::optional<QTextLayout> cut;  // the last line ending in "…"
    double width = 0;
    double natural = 0;
    double height = 0;
    unsigned color = 0xff000000;
    // Set for one whole line laid out in a width: its alignment, its advance, and the
    // least width it is drawn at from this shaping (below 0: none but its own).
    Qt::Alignment align;
    double advance = 0;
    double room = -1;
};

TextBlock::TextBlock(const QString& text, const TextBlockStyle& style, std::optional<double> width, int maxLines) {
    auto l = std::make_shared<Layout>();
    l->font = textBlockFont(style);
    l->color = style.color;
    const QFontMetricsF fm(l->font);
    const double lineHeight = style.size * style.lineHeight;
    // The line's extra height is shared above and below the glyphs as the font's ascent
    // and descent are.
    const double glyphs = fm.ascent() + fm.descent();
    const double baseline = glyphs > 0 ? fm.ascent() * lineHeight / glyphs : lineHeight;
    const double lineWidth = width ? std::max(0.0, *width) : kUnbounded;
    const Qt::Alignment align = width ? style.align : Qt::AlignLeft;

    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);

    const auto place = [&](QTextLine& line, int index) {
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(0, index * lineHeight + baseline - line.ascent()));
    };

    l->main.setText(shown);
    l->main.setFont(l->font);
    l->main.setTextOption(textBlockOption(align, width.has_value()));
    l->main.setCacheEnabled(true);
    l->main.beginLayout();
    bool more = false;
    for (QTextLine line = l->main.createLine(); line.isValid(); line = l->main.createLine()) {
        place(line, l->drawn);
        ++l->drawn;
        if (maxLines > 0 && l->drawn == maxLines) {
            more = line.textStart() + line.textLength() < shown.size();
            break;
        }
    }
    l->main.endLayout();

    if (more) {
        // The last line is drawn from the rest of the text (up to its next line break),
        // cut to fit with "…".
        const QTextLine last = l->main.lineAt(l->drawn - 1);
        QString rest = shown.mid(last.textStart());
        if (const qsizetype br = rest.indexOf(QChar::LineSeparator); br >= 0) rest.truncate(br);
        l->cut.emplace(textBlockEllipsis(rest, fm, lineWidth), l->font);
        l->cut->setTextOption(textBlockOption(align, false));
        l->cut->setCacheEnabled(true);
        l->cut->beginLayout();
        QTextLine line = l->cut->createLine();
        place(line, l->drawn - 1);
        l->cut->endLayout();
        --l->drawn;
    }

    for (int i = 0; i < l->drawn; ++i) l->natural = std::max(l->natural, l->main.lineAt(i).naturalTextWidth());
    if (l->cut) l->natural = std::max(l->natural, l->cut->lineAt(0).naturalTextWidth());
    l->width = width ? lineWidth : l->natural;
    l->height = (l->drawn + (l->cut ? 1 : 0)) * lineHeight;
    if (width && l->drawn == 1 && !l->cut && !shown.contains(QChar::LineSeparator) &&
        (shown.isEmpty() || !shown.back().isSpace())) {
        // The line would break at another width only within its own width plus its last
        // glyph's overhang; a font size to spare leaves no doubt.
        const QTextLine line = l->main.lineAt(0);
        l->align = align;
        l->advance = line.horizontalAdvance();
        l->room = std::max(l->natural, l->advance) + std::max(1.0, style.size);
    }
    m_width = l->width;
    m = std::move(l);
}

std::optional<TextBlock> TextBlock::atWidth(double width) const {
    width = std::max(0.0, width);
    if (width == m_width) return *this;
    if (m->room < 0 || width < m->room) return std::nullopt;
    TextBlock moved;
    moved.m = m;
    moved.m_width = width;
    moved.m_shift = double(textBlockAlignedAt(m->align, width, m->advance) -
                           textBlockAlignedAt(m->align, m->width, m->advance)) / 64;
    return moved;
}

double TextBlock::width() const { return m_width; }
double TextBlock::naturalWidth() const { return m->natural; }
double TextBlock::height() const { return m->height; }
int TextBlock::lineCount() const { return m->drawn + (m->cut ? 1 : 0); }

QStringList TextBlock::lines() const {
    QStringList out;
    const QString text = m->main.text();
    for (int i = 0; i < m->drawn; ++i) {
        const QTextLine line = m->main.lineAt(i);
        out << text.mid(line.textStart(), line.textLength());
    }
    if (m->cut) out << m->cut->text();
    return out;
}

void TextBlock::draw(QPainter& painter, QPointF topLeft) const {
    painter.save();
    painter.setPen(QColor::fromRgba(m->color));
    topLeft.rx() += m_shift;
    for (int i = 0; i < m->drawn; ++i) m->main.lineAt(i).draw(&painter, topLeft);
    if (m->cut) m->cut->draw(&painter, topLeft);
    painter.restore();
}
