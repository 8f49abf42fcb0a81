#include "theme/z_icon.h"

#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QStringList>
#include <gtest/gtest.h>

// Every name of the icon table draws a glyph of both icon fonts: a code the font lacks
// paints nothing where the icon should be.
TEST(IconFont, EveryIconOfTheTableIsInBothFonts) {
    for (const char* style : {"Outlined", "Round"}) {
        QFile file(QStringLiteral(":/fonts/MaterialIcons-%1.ttf").arg(QLatin1String(style)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << style;
        const QRawFont font(file.readAll(), 24);
        ASSERT_TRUE(font.isValid()) << style;
        QStringList missing;
        for (const ZIcon::Entry& e : ZIcon::table)
            if (!font.supportsCharacter(QChar(e.code))) missing << QString::fromLatin1(e.name.data(), qsizetype(e.name.size()));
        EXPECT_TRUE(missing.isEmpty()) << style << ": " << missing.join(QStringLiteral(", ")).toStdString();
    }
}

// An icon sits where its font's metrics on that device put it, when first painted and
// when painted again, on devices of another resolution too.
TEST(IconFont, PaintsWhereItsFontMetricsPutIt) {
    const ZIcon icon("receipt_long");
    const QRectF box(0, 0, 64, 64);
    for (const int dpi : {96, 192, 96})
        for (const double px : {18.0, 24.0})
            for (const bool filled : {false, true}) {
                const auto blank = [dpi] {
                    QImage img(64, 64, QImage::Format_ARGB32_Premultiplied);
                    img.setDotsPerMeterX(int(dpi / 0.0254));
                    img.setDotsPerMeterY(int(dpi / 0.0254));
                    img.fill(Qt::white);
                    return img;
                };
                QImage expected = blank();
                {
                    QPainter p(&expected);
                    const QFont f = ZIcon::font(px, filled);
                    const QFontMetricsF fm(f, &expected);
                    const double w = fm.horizontalAdvance(icon.glyph()), h = fm.ascent() + fm.descent();
                    p.setFont(f);
                    p.setPen(Qt::black);
                    p.drawText(QPointF(box.center().x() - w / 2, box.center().y() - h / 2 + fm.ascent()), icon.glyph());
                }
                for (const char* paint : {"first paint", "painted again"}) {
                    QImage got = blank();
                    {
                        QPainter p(&got);
                        icon.paint(p, box, px, Qt::black, filled);
                    }
                    ASSERT_EQ(got, expected) << paint << ", " << dpi << " dpi, " << px << " px, filled " << filled;
                }
            }
}
