/*
 * Checks the text styles of a theme on three levels: the properties they carry, the widths they
 * measure, and the glyph runs and pixels that come out when they draw. Styles are built from a
 * ZColors set through ZTextStyles, and ZFonts::load() comes first because a font can only resolve
 * to a family that Qt has registered. Pixel tests paint on a white QImage, let the painter end,
 * and then scan the image for ink. One test paints a real widget instead, since a text cut is
 * recorded together with its widget.
 */
#include "platform/z_fonts.h"
#include "support/drawn_text.h"
#include "support/screenshots.h"
#include "theme/app_themes.h"
#include "theme/z_text_cuts.h"
#include "theme/z_theme.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

namespace {

struct NamedStyle {
    const char* name;
    ZTextStyle style;
};

// The names become the tags beside the samples in the rendered images. A style missing here is
// simply not rendered, so a new one has to be added by hand.
QList<NamedStyle> everyStyle(const ZTextStyles& t) {
    return {{"display", t.display()},   {"h1", t.h1()},         {"h2", t.h2()},
            {"h3", t.h3()},             {"body", t.body()},     {"bodyStrong", t.bodyStrong()},
            {"bodyMuted", t.bodyMuted()}, {"small", t.small()}, {"label", t.label()},
            {"caption", t.caption()},   {"overline", t.overline()}, {"numeric(22)", t.numeric(22)}};
}

// The family of the font each script run of the text is drawn with.
QStringList runFamilies(const QString& text, const QFont& font) {
    // glyphRuns() has nothing to return until a line has been laid out, hence the begin, create
    // and end calls in this order. The line gets no width, so it takes the whole text unwrapped.
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList families;
    // rawFont() is the face Qt settled on after fallback, which can differ from the family the
    // QFont asks for. There is one entry per run, so a family can appear twice.
    for (const QGlyphRun& run : layout.glyphRuns()) families << run.rawFont().familyName();
    return families;
}

}  // namespace

TEST(ZFonts, LoadsBothFamiliesOnce) {
    const QStringList families = ZFonts::load();
    EXPECT_TRUE(families.contains(QStringLiteral("Plus Jakarta Sans"))) << families.join(", ").toStdString();
    EXPECT_TRUE(families.contains(QStringLiteral("Noto Sans Malayalam"))) << families.join(", ").toStdString();
    EXPECT_EQ(ZFonts::load(), families);
    // The short names resolve to the same fonts.
    EXPECT_EQ(QFontInfo(QFont(QStringLiteral("PlusJakartaSans"))).family(), QStringLiteral("Plus Jakarta Sans"));
}

TEST(ZTextStyles, ScaleMatchesTheTable) {
    ZFonts::load();
    const ZColors c = ZColors::tealLight();
    const ZTextStyles t(c);
    struct Row {
        ZTextStyle style;
        double size;
        int weight;
        double spacing;
        double height;
        QColor color;
    };
    // numeric() takes its size from the caller, so it has no row here and is checked after the
    // loop.
    const Row rows[] = {
        {t.display(), 34, 800, -0.9, 1.15, c.text},  {t.h1(), 26, 700, -0.6, 1.2, c.text},
        {t.h2(), 21, 700, -0.4, 1.25, c.text},       {t.h3(), 17, 700, -0.2, 1.35, c.text},
        {t.body(), 15, 400, 0, 1.5, c.text},         {t.bodyStrong(), 15, 600, 0, 1.5, c.text},
        {t.bodyMuted(), 15, 400, 0, 1.5, c.textMuted}, {t.small(), 13.5, 400, 0, 1.45, c.textMuted},
        {t.label(), 13, 600, -0.05, 1.35, c.text},   {t.caption(), 11.5, 500, 0, 1.35, c.textFaint},
        {t.overline(), 10.5, 700, 0.9, 1.3, c.textFaint},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.style.size, r.size);
        EXPECT_EQ(r.style.font.weight(), r.weight) << r.size;
        EXPECT_NEAR(r.style.font.letterSpacing(), r.spacing, 1.0 / 64) << r.size;  // Qt keeps 1/64 px
        EXPECT_EQ(r.style.height, r.height);
        EXPECT_EQ(r.style.color, r.color);
        // Sizes are in pixels but the font is set in points, at 96 pixels to 72 points: 34 becomes
        // 25.5 and 13.5 becomes 10.125.
        EXPECT_DOUBLE_EQ(r.style.font.pointSizeF(), r.size * 0.75);
        EXPECT_EQ(r.style.font.families(), ZFonts::families());
        EXPECT_FALSE(r.style.tabular);
    }
    const ZTextStyle plain = t.numeric(18);
    EXPECT_EQ(plain.font.weight(), 700);
    EXPECT_EQ(plain.color, c.text);
    EXPECT_TRUE(plain.tabular);
    const ZTextStyle given = t.numeric(18, 500, c.success);
    EXPECT_EQ(given.font.weight(), 500);
    EXPECT_EQ(given.color, c.success);
}

TEST(ZTextStyles, NumericDigitsTakeEqualWidths) {
    ZFonts::load();
    const ZTextStyles t(ZColors::tealLight());
    const ZTextStyle numeric = t.numeric(20);
    // Both amounts have the same length and punctuation, so a difference in width could only come
    // from the digits 1 and 8.
    EXPECT_DOUBLE_EQ(numeric.width(QStringLiteral("₹1,111.11")), numeric.width(QStringLiteral("₹8,888.88")));
    EXPECT_DOUBLE_EQ(numeric.width(QStringLiteral("1")), numeric.width(QStringLiteral("0")));
    // Drawn the same way it is measured: a right-aligned column ends on one edge.
    QImage img(300, 60, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        numeric.draw(p, QRectF(0, 0, 280, 30), QStringLiteral("1,111"), Qt::AlignRight | Qt::AlignVCenter);
        numeric.draw(p, QRectF(0, 30, 280, 30), QStringLiteral("8,888"), Qt::AlignRight | Qt::AlignVCenter);
    }
    // Scans columns from the right and returns the first x with a dark pixel in rows y0 up to but
    // not including y1, or -1 when there is none. The limit of 128 passes over the faint
    // antialiased rim of a glyph.
    const auto rightmostInk = [&img](int y0, int y1) {
        for (int x = img.width() - 1; x >= 0; --x)
            for (int y = y0; y < y1; ++y)
                if (qGray(img.pixel(x, y)) < 128) return x;
        return -1;
    };
    // Equal advances do not mean equal ink: a 1 and an 8 leave different blank space in their
    // cells, so the edges may differ by up to 3 pixels.
    EXPECT_NEAR(rightmostInk(0, 30), rightmostInk(30, 60), 3);
}

TEST(ZTextStyles, AnAmountStandingAloneHasProportionalFigures) {
    ZFonts::load();
    const ZTextStyles t(ZColors::tealLight());
    const ZTextStyle alone = t.figure(20);
    EXPECT_FALSE(alone.tabular);
    EXPECT_EQ(alone.font.families(), ZFonts::families());
    // "₹150.00" as the font sets it: the 1 keeps its own narrow width.
    const QString amount = QStringLiteral("₹150.00");
    EXPECT_NEAR(alone.width(amount), QFontMetricsF(alone.font).horizontalAdvance(amount), 0.01);
    EXPECT_LT(alone.width(QStringLiteral("₹111.11")), alone.width(QStringLiteral("₹888.88")));
    // Otherwise the same look as a column's amounts.
    const ZTextStyle column = t.numeric(20);
    EXPECT_EQ(alone.font.pointSizeF(), column.font.pointSizeF());
    EXPECT_EQ(alone.font.weight(), column.font.weight());
    EXPECT_EQ(alone.font.letterSpacing(), column.font.letterSpacing());
    EXPECT_EQ(alone.color, column.color);
}

// Column amounts are drawn in the font's own tabular digits, at every weight they are used
// at: a face of the tabular family of that weight draws them, not a neighbouring weight.
TEST(ZTextStyles, NumericIsDrawnInTheTabularFaceOfItsWeight) {
    ZFonts::load();
    const ZTextStyles t(ZColors::tealLight());
    for (const int weight : {400, 500, 600, 700, 800}) {
        const ZTextStyle numeric = t.numeric(15, weight);
        EXPECT_EQ(numeric.font.families(), ZFonts::tabularFamilies());
        QTextLayout layout(QStringLiteral("₹1,18.00"), numeric.font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        // A single run means that the rupee sign, the comma and the digits come from one face; a
        // sign taken from a fallback font would split the text. The assertion also guards first()
        // below, which needs a non-empty list.
        ASSERT_EQ(runs.size(), 1) << weight;
        EXPECT_EQ(runs.first().rawFont().familyName(), QString::fromLatin1(ZFonts::sansTabular)) << weight;
        EXPECT_EQ(runs.first().rawFont().weight(), weight);
    }
}

// "₹118.00" reads as one number: no gap inside it is wider than the widest gap the font's
// proportional setting of the same amount has (the narrow 1 spaced out in a wide digit's
// cell left a gap twice that).
TEST(ZTextStyles, TabularAmountsReadAsOneNumber) {
    ZFonts::load();
    const ZTextStyles t(ZColors::tealLight());
    // Paints the text in black on white and measures the widest stretch without ink, so two
    // settings of one amount are compared by what is seen and not by their advances.
    const auto gap = [](const ZTextStyle& style, const QString& text) {
        QImage img(400, 60, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::white);
        {
            QPainter p(&img);
            ZTextStyle black = style.withColor(Qt::black);
            black.draw(p, QRectF(10, 0, 380, 60), text);
        }
        return DrawnText::widestInkGap(img, img.rect(), qRgb(255, 255, 255));
    };
    for (const double size : {13.0, 15.0, 19.0, 24.0})
        for (const int weight : {600, 700, 800})
            for (const QString& amount : {QStringLiteral("₹118.00"), QStringLiteral("₹1,11,111.10"), QStringLiteral("₹71.17")}) {
                const int tabular = gap(t.numeric(size, weight), amount);
                const int proportional = gap(t.figure(size, weight), amount);
                ASSERT_GT(proportional, 0);
                EXPECT_LE(tabular, proportional + 1)
                    << amount.toStdString() << " at " << size << " px, weight " << weight;
            }
}

// A recording notes the texts a widget's painting cuts with an ellipsis and those it draws
// past the left or right edge of the widget, with the widget; a line half out of view
// below is not cut, and nothing is noted once the recording ends.
TEST(ZTextStyles, ARecordingNotesTheTextsCutWhereTheyArePainted) {
    ZFonts::load();
    // Hands its painting to a function that can be swapped between cases. paint has to be set
    // before the widget is grabbed, because calling an empty std::function throws.
    struct Painted : QWidget {
        std::function<void(QPainter&)> paint;
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            paint(p);
        }
    };
    Painted w;
    w.resize(200, 40);
    const ZTextStyle body = ZTextStyles(ZColors::tealLight()).body();
    const QString amount = QStringLiteral("₹12,34,567.89");
    struct Case {
        const char* what;
        QRectF box;
        Qt::Alignment align;
        int lines;  // 0: one line; else drawn wrapped in at most this many lines
        bool cut;
        bool clipped;
    };
    // The widget is 200 by 40. The box from x 150 to 330 has room for the amount, so nothing is
    // shortened, yet the text runs past 200. The box from -140 to 40 is right-aligned: the amount
    // ends at 40 and starts left of 0. The box at y 30 centres its line on y 50, below the bottom
    // edge at 40, and that does not count as clipped.
    for (const Case& c : {Case{"fits", {10, 0, 180, 40}, Qt::AlignLeft, 0, false, false},
                          Case{"narrow box", {10, 0, 40, 40}, Qt::AlignLeft, 0, true, false},
                          Case{"past the right edge", {150, 0, 180, 40}, Qt::AlignLeft, 0, false, true},
                          Case{"past the left edge", {-140, 0, 180, 40}, Qt::AlignRight, 0, false, true},
                          Case{"half below the widget", {10, 30, 180, 40}, Qt::AlignLeft, 0, false, false},
                          Case{"last line cut", {10, 0, 50, 40}, Qt::AlignLeft, 1, true, false}}) {
        SCOPED_TRACE(c.what);
        w.paint = [&](QPainter& p) {
            if (c.lines)
                body.drawLines(p, c.box, amount + QStringLiteral(" due from Sreelakshmi"), c.lines);
            else
                body.draw(p, c.box, amount, c.align | Qt::AlignVCenter);
        };
        ZTextCuts::Recording cuts;
        // grab() renders the widget into a pixmap and so runs paintEvent at once, without the
        // widget being shown. The recording must already be open at this point.
        w.grab();
        ASSERT_EQ(cuts.cuts().size(), c.cut || c.clipped ? 1 : 0);
        if (cuts.cuts().isEmpty()) continue;
        const ZTextCuts::Cut& cut = cuts.cuts().first();
        EXPECT_EQ(cut.widget, &w);
        EXPECT_EQ(cut.clipped, c.clipped);
        // text holds the full text and shown what was left of it. The wrapped case has more words
        // after the amount, hence startsWith().
        EXPECT_TRUE(cut.text.startsWith(amount));
        if (c.cut) EXPECT_TRUE(cut.shown.endsWith(QChar(0x2026))) << cut.shown.toStdString();
    }
    w.paint = [&](QPainter& p) { body.draw(p, QRectF(10, 0, 40, 40), amount); };
    ZTextCuts::Recording outer;
    {
        // The inner recording ends with this block. The outer one must still hold the cut that was
        // made while both were open.
        ZTextCuts::Recording inner;
        w.grab();
        EXPECT_EQ(inner.cuts().size(), 1);
    }
    EXPECT_EQ(outer.cuts().size(), 1);  // recordings nest: each sees the cuts of its own lifetime
}

TEST(ZTextStyles, LongTextIsCutWithAnEllipsisInsideItsBox) {
    ZFonts::load();
    const ZTextStyles t(ZColors::tealLight());
    for (const ZTextStyle& style : {t.body(), t.numeric(18)}) {
        QImage img(300, 40, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::white);
        {
            QPainter p(&img);
            style.draw(p, QRectF(10, 0, 120, 40), QStringLiteral("Basmati rice 25 kg premium bag ₹1,23,456.50"));
        }
        int rightmost = -1;
        for (int x = 0; x < img.width(); ++x)
            for (int y = 0; y < img.height(); ++y)
                if (qGray(img.pixel(x, y)) < 200) rightmost = std::max(rightmost, x);
        // The box spans x 10 to 130. Ink beyond 60 shows that a good part of the text was kept,
        // and 131 allows a pixel of antialiasing at the right edge.
        EXPECT_GT(rightmost, 60);
        EXPECT_LE(rightmost, 131);
    }
}

TEST(ZTextStyles, RupeeAndMalayalamUseTheRightFonts) {
    ZFonts::load();
    const QFont body = ZTextStyles(ZColors::tealLight()).body().font;
    EXPECT_EQ(runFamilies(QStringLiteral("₹1,23,456.50"), body), QStringList{"Plus Jakarta Sans"});
    // The change of script splits this text into runs whose number and order are left open, so
    // just the presence of both families is checked.
    const QStringList mixed = runFamilies(QStringLiteral("Tea ചായ"), body);
    EXPECT_TRUE(mixed.contains(QStringLiteral("Plus Jakarta Sans"))) << mixed.join(", ").toStdString();
    EXPECT_TRUE(mixed.contains(QStringLiteral("Noto Sans Malayalam"))) << mixed.join(", ").toStdString();
}

// Renders every style in both brightnesses for a person to look at.
TEST(ZTextStyles, RendersSamplesInLightAndDark) {
    ZFonts::load();
    for (const ZBrightness b : {ZBrightness::light, ZBrightness::dark}) {
        const ZColors c = AppThemes::byId("teal").colors(b);
        const ZTextStyles t(c);
        const QList<NamedStyle> styles = everyStyle(t);
        const int width = 900;
        // A top margin of 24, then each line with 10 pixels below it. This has to add up the same
        // way as y in the drawing loop, or the last samples fall off the image.
        double height = 24;
        for (const NamedStyle& s : styles) height += s.style.lineHeight() + 10;
        QImage img(width, int(height) + 24, QImage::Format_ARGB32_Premultiplied);
        img.fill(c.background);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        double y = 24;
        const ZTextStyle tag = t.caption();
        for (const NamedStyle& s : styles) {
            // Names take x 24 to 144 and samples 150 to 876, which leaves 24 pixels free at the
            // right of the 900.
            const QRectF line(150, y, width - 174, s.style.lineHeight());
            tag.draw(p, QRectF(24, y, 120, s.style.lineHeight()), QString::fromLatin1(s.name));
            s.style.draw(p, line, QStringLiteral("₹1,23,456.50  ചായ  Sugar 1kg"));
            y += s.style.lineHeight() + 10;
        }
        p.end();
        const QString file = screenshotPath(b == ZBrightness::light ? QStringLiteral("text_styles_light.png")
                                                                    : QStringLiteral("text_styles_dark.png"));
        ASSERT_TRUE(img.save(file)) << file.toStdString();
        // Something was drawn in the text colour's direction on the background.
        int inked = 0;
        // Looks at every second pixel in both directions and starts at x 150, so that the name
        // tags do not count. Any colour other than the background counts as ink.
        for (int yy = 0; yy < img.height(); yy += 2)
            for (int xx = 150; xx < width; xx += 2)
                if (img.pixelColor(xx, yy) != c.background) ++inked;
        EXPECT_GT(inked, 1000);
    }
}
