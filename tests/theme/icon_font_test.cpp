#include "theme/z_icon.h"

#include <QFile>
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
