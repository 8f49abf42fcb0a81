#include "platform/z_fonts.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>

QStringList ZFonts::load() {
    static QStringList loaded;
    static bool done = false;
    if (done) return loaded;
    done = true;
    const QDir dir(QStringLiteral(":/fonts"));
    for (const QString& file : dir.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name)) {
        const int id = QFontDatabase::addApplicationFont(dir.filePath(file));
        if (id < 0) {
            qWarning("Font %s could not be loaded", qPrintable(file));
            continue;
        }
        for (const QString& family : QFontDatabase::applicationFontFamilies(id))
            if (!loaded.contains(family)) loaded.append(family);
    }
    QFont::insertSubstitution(QStringLiteral("PlusJakartaSans"), QString::fromLatin1(sans));
    QFont::insertSubstitution(QStringLiteral("NotoSansMalayalam"), QString::fromLatin1(malayalam));
    return loaded;
}

QStringList ZFonts::families() {
    return {QString::fromLatin1(sans), QString::fromLatin1(malayalam)};
}
