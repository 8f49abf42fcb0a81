/*
 * Strips text down to ASCII letters, digits, '_' and '-' for use in file names; accented letters,
 * which QChar::isLetter would pass, are dropped too.
 */
#include "utils/file_names.h"

QString fileNamePart(const QString& text) {
    QString out;
    for (const QChar c : text)
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
            (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') || c == QLatin1Char('-'))
            out += c;
    return out;
}

QString shopFileNamePart(const QString& shopId) {
    const QString id = fileNamePart(shopId);
    return id.isEmpty() ? QStringLiteral("shop") : id;
}
