/*
 * Reduces each version text to three integers and compares them from the first on, so that "1.10"
 * ranks above "1.9", which a plain text comparison would get wrong.
 */
#include "utils/versions.h"

#include <QList>
#include <array>

namespace {

std::array<qint64, 3> versionParts(QStringView text) {
    std::array<qint64, 3> parts{0, 0, 0};
    const QList<QStringView> pieces = text.split(u'.');
    for (qsizetype i = 0; i < pieces.size() && i < 3; ++i) {
        qint64 n = 0;
        for (const QChar c : pieces.at(i)) {
            // Other characters are skipped without ending the number, so "2-beta3" counts as 23.
            if (c < u'0' || c > u'9') continue;
            // A run of digits past any real version stays at its largest value.
            n = n > (qint64(1) << 56) ? n : n * 10 + (c.unicode() - u'0');
        }
        parts[size_t(i)] = n;
    }
    return parts;
}

}  // namespace

int compareVersions(QStringView a, QStringView b) {
    const std::array<qint64, 3> x = versionParts(a);
    const std::array<qint64, 3> y = versionParts(b);
    for (size_t i = 0; i < 3; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}
