#include "platform/z_fonts.h"
#include "theme/z_shaped_text.h"
#include "theme/z_theme.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

namespace {

// What ZTextStyle::draw paints for a plain style, by QPainter alone: the text measured,
// cut with an ellipsis when it does not fit, drawn on the baseline that centres its line.
void drawTextPlainly(QPainter& p, const ZTextStyle& style, const QRectF& box, const QString& text,
                     Qt::Alignment align) {
    const QFontMetricsF fm(style.font, p.device());
    QString shown = text;
    double w = fm.horizontalAdvance(text);
    if (w > box.width() + 0.5) {
        shown = fm.elidedText(text, Qt::ElideRight, box.width());
        w = fm.horizontalAdvance(shown);
    }
    double x = box.left();
    if (align & Qt::AlignRight)
        x = box.right() - w;
    else if (align & Qt::AlignHCenter)
        x = box.center().x() - w / 2;
    const double line = std::max(style.lineHeight(), fm.ascent() + fm.descent());
    const double top = box.center().y() - line / 2;
    p.save();
    p.setFont(style.font);
    p.setPen(style.color);
    p.drawText(QPointF(x, top + (line - fm.ascent() - fm.descent()) / 2 + fm.ascent()), shown);
    p.restore();
}

// A picture of one text drawn by `draw` on a painter set up by `setUp`.
QImage textPicture(const std::function<void(QPainter&)>& setUp, const std::function<void(QPainter&)>& draw) {
    QImage img(420, 60, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    setUp(p);
    draw(p);
    return img;
}

const QStringList& shapedSampleTexts() {
    static const QStringList texts = {
        QStringLiteral("INV10023"),
        QStringLiteral("₹1,23,456.50"),
        QStringLiteral("Sri Venkateshwara Provision Stores and General Merchants"),  // cut in narrow boxes
        QStringLiteral("ചായ ന്‍ കാപ്പി"),                                                // Malayalam, a chillu with ZWJ
        QStringLiteral("नमस्ते தமிழ்"),
        QStringLiteral("محمد علی 42"),                                                   // right-to-left run
        QStringLiteral("Tea 😀👍🏽"),
        QStringLiteral("  spaced  "),
        QStringLiteral("soft\u00ADhyphen"),  // laid out otherwise than drawText: always drawn as text
        QStringLiteral("tab\there"),
        QStringLiteral("line\u2028break"),
        QStringLiteral("bell\u0007"),
    };
    return texts;
}

// Each test starts with the fonts loaded and no line kept.
class ZShapedTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZFonts::load();
        ZShapedText::clear();
    }
    // A painter in the body font on an image of the test's own.
    std::unique_ptr<QPainter> bodyPainter() {
        auto p = std::make_unique<QPainter>(&m_image);
        p->setFont(ZTextStyles(ZColors::tealLight()).body().font);
        return p;
    }

private:
    QImage m_image{200, 40, QImage::Format_ARGB32_Premultiplied};
};

}  // namespace

// The kept lines must never change a pixel: on the first paint (measured, drawn as
// text) and on repaints (drawn from glyphs where the painter allows), for every script,
// decorated fonts, cut texts, alignments, and painters that are moved, scaled,
// right-to-left, clipped or see-through.
TEST_F(ZShapedTextTest, RepaintsGiveTheSamePixelsAsDrawText) {
    const ZTextStyles t(ZColors::tealLight());
    ZTextStyle underlined = t.label();
    underlined.font.setUnderline(true);
    ZTextStyle struck = t.small();
    struck.font.setStrikeOut(true);
    const ZTextStyle styles[] = {t.body(), t.bodyStrong(), t.small(), t.label(), t.overline(), underlined, struck};
    const struct Painter {
        const char* name;
        std::function<void(QPainter&)> setUp;
    } painters[] = {
        {"plain", [](QPainter&) {}},
        {"moved by whole pixels", [](QPainter& p) { p.translate(7, -3); }},
        {"moved by part of a pixel", [](QPainter& p) { p.translate(0.1, 0.9); }},
        {"moved by other parts", [](QPainter& p) { p.translate(10.6, -7.6); }},
        {"scaled", [](QPainter& p) { p.scale(1.25, 1.25); }},
        {"right to left", [](QPainter& p) { p.setLayoutDirection(Qt::RightToLeft); }},
        {"no text smoothing", [](QPainter& p) { p.setRenderHint(QPainter::TextAntialiasing, false); }},
        {"half opacity, clipped", [](QPainter& p) {
             p.setOpacity(0.5);
             p.setClipRect(QRect(40, 0, 100, 40));
         }},
    };
    const QRectF boxes[] = {QRectF(10.5, 4, 380, 40), QRectF(20, 10.25, 96.3, 30)};
    const Qt::Alignment aligns[] = {Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignRight | Qt::AlignVCenter,
                                    Qt::AlignHCenter | Qt::AlignVCenter};
    for (const Painter& painter : painters)
        for (const ZTextStyle& style : styles)
            for (const QString& text : shapedSampleTexts())
                for (const QRectF& box : boxes)
                    for (const Qt::Alignment align : aligns) {
                        const QImage expected =
                            textPicture(painter.setUp, [&](QPainter& p) { drawTextPlainly(p, style, box, text, align); });
                        // Lines are kept across painters: one shaped on a plain painter may
                        // come back on a moved or scaled one.
                        for (const char* paint : {"1st paint here", "2nd paint here", "3rd paint here"}) {
                            const QImage got =
                                textPicture(painter.setUp, [&](QPainter& p) { style.draw(p, box, text, align); });
                            ASSERT_EQ(got, expected) << painter.name << ", " << paint << ": " << text.toStdString()
                                                     << " in " << box.width() << " px, align " << int(align);
                        }
                    }
    EXPECT_GT(ZShapedText::size(), 0);
}

TEST_F(ZShapedTextTest, ALineIsShapedOnItsSecondPaintWhereThePainterAllows) {
    const auto painter = bodyPainter();
    QPainter& p = *painter;
    ZShapedText::Line scratch;
    EXPECT_FALSE(ZShapedText::fit(p, QStringLiteral("Rice"), 100, scratch).shaped);
    const ZShapedText::Line& again = ZShapedText::fit(p, QStringLiteral("Rice"), 100, scratch);
    EXPECT_TRUE(again.shaped);
    EXPECT_FALSE(again.runs.isEmpty());
    EXPECT_EQ(ZShapedText::size(), 1);

    // The same text cut to a narrow box is its own line, and the whole one is kept.
    const ZShapedText::Line& cut = ZShapedText::fit(p, QStringLiteral("Rice"), 20, scratch);
    EXPECT_TRUE(cut.text.endsWith(QChar(0x2026)));
    EXPECT_LE(cut.width, 20.5);
    EXPECT_EQ(ZShapedText::fit(p, QStringLiteral("Rice"), 100, scratch).text, QStringLiteral("Rice"));
    EXPECT_EQ(ZShapedText::size(), 1);

    // Never shaped where glyphs would land otherwise than drawText puts them.
    p.scale(2, 2);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(ZShapedText::fit(p, QStringLiteral("Dal"), 100, scratch).shaped);
}

TEST_F(ZShapedTextTest, KeepsAtMostItsCapacityAndForgetsWhenFontsChange) {
    {
        const auto p = bodyPainter();
        ZShapedText::Line scratch;
        for (int i = 0; i < ZShapedText::capacity + 50; ++i) ZShapedText::fit(*p, QString::number(i), 100, scratch);
    }
    EXPECT_EQ(ZShapedText::size(), ZShapedText::capacity);

    QSignalSpy changed(qGuiApp, &QGuiApplication::fontDatabaseChanged);
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Round.ttf"));
    ASSERT_GE(id, 0);
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(ZShapedText::size(), 0);
    QFontDatabase::removeApplicationFont(id);
}

TEST_F(ZShapedTextTest, OtherThreadsDrawTheSameWithoutKeepingLines) {
    const ZTextStyle style = ZTextStyles(ZColors::tealLight()).body();
    const QRectF box(10, 5, 150, 40);
    const QString text = QStringLiteral("Basmati rice 25 kg premium bag");
    const auto none = [](QPainter&) {};
    const QImage expected = textPicture(none, [&](QPainter& p) { drawTextPlainly(p, style, box, text, Qt::AlignLeft); });
    QImage first, second;
    std::thread worker([&] {
        first = textPicture(none, [&](QPainter& p) { style.draw(p, box, text, Qt::AlignLeft | Qt::AlignVCenter); });
        second = textPicture(none, [&](QPainter& p) { style.draw(p, box, text, Qt::AlignLeft | Qt::AlignVCenter); });
    });
    worker.join();
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, expected);
    EXPECT_EQ(ZShapedText::size(), 0);
}

// Widths asked by layouts are the font's own, the same when kept, and decide one line or
// wrapping exactly as before: a text fits one line when a pixel narrower than the room.
TEST_F(ZShapedTextTest, WidthsAreTheFontMetricsOnesAndKept) {
    const ZTextStyles t(ZColors::tealLight());
    const ZTextStyle styles[] = {t.body(), t.bodyStrong(), t.small(), t.label()};
    for (const ZTextStyle& style : styles)
        for (const QString& text : shapedSampleTexts()) {
            const double expected = QFontMetricsF(style.font).horizontalAdvance(text);
            const int before = ZShapedText::size();
            ASSERT_EQ(ZShapedText::width(style.font, text), expected) << text.toStdString();
            ASSERT_EQ(ZShapedText::size(), before + 1);
            ASSERT_EQ(style.width(text), expected) << text.toStdString();
            ASSERT_EQ(ZShapedText::size(), before + 1) << "asked again, the width is not kept twice";
            if (ZTextStyle::breaksLines(text)) continue;
            EXPECT_EQ(style.lines(text, expected + 1, 0), QStringList{text.trimmed()}) << text.toStdString();
            EXPECT_EQ(style.lines(text, expected + 1, 1), QStringList{text}) << text.toStdString();
            if (text.trimmed().contains(u' '))
                EXPECT_GT(style.lines(text, expected / 2, 0).size(), 1) << text.toStdString();
        }
}
