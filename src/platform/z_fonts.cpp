/*
 * Registers the embedded TrueType files with Qt's application font database and hands out family
 * lists in fallback order.
 */
#include "platform/z_fonts.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>

QStringList ZFonts::load() {
    // Loaded once, also when pictures are first drawn on two threads at a time.
    static const QStringList loaded = [] {
        QStringList families;
        const QDir dir(QStringLiteral(":/fonts"));
        for (const QString& file : dir.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name)) {
            const int id = QFontDatabase::addApplicationFont(dir.filePath(file));
            // A file Qt can't register is only warned about and left out of the result; the
            // remaining files still load.
            if (id < 0) {
                qWarning("Font %s could not be loaded", qPrintable(file));
                continue;
            }
            // Files of one family, such as its regular and bold faces, report the same name, which
            // is kept once, in file-name order.
            for (const QString& family : QFontDatabase::applicationFontFamilies(id))
                if (!families.contains(family)) families.append(family);
        }
        QFont::insertSubstitution(QStringLiteral("PlusJakartaSans"), QString::fromLatin1(sans));
        QFont::insertSubstitution(QStringLiteral("NotoSansMalayalam"), QString::fromLatin1(malayalam));
        return families;
    }();
    return loaded;
}

QStringList ZFonts::families() {
    return {QString::fromLatin1(sans), QString::fromLatin1(malayalam)};
}

QStringList ZFonts::tabularFamilies() {
    return {QString::fromLatin1(sansTabular), QString::fromLatin1(sans), QString::fromLatin1(malayalam)};
}
