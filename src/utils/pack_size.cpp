#include "utils/pack_size.h"

#include <QRegularExpression>

namespace pack_size {

// Units a shop writes after a figure, longest first where one begins another.
const QString kUnits = QStringLiteral(
    "kgs|kg|kilo|grams|gram|gms|gm|gr|g|mg|litres|litre|liters|liter|ltrs|ltr|lt|l|ml|cl|mtrs|mtr|m|cm|mm|"
    "pcs|pc|pieces|piece|nos|pkts|pkt|packs|pack|sachets|sachet|tablets|tabs|capsules|caps|dozen|doz|sheets|rolls|ft|oz|lb");

// A figure (3, 1.25, 1/2), optionally "figure x" before it, then its unit, standing as words.
const QRegularExpression& sizePattern() {
    static const QRegularExpression re(
        QStringLiteral("(?<![\\p{L}\\p{N}.,])((?:\\d+(?:[.,]\\d+)?\\s*[x×*]\\s*)?\\d+(?:[.,/]\\d+)?\\s*(?:%1))(?![\\p{L}\\p{N}])")
            .arg(kUnits),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// A name with the cut's leftovers tidied: doubled spaces, a dangling separator or empty
// brackets.
QString tidy(QString text) {
    static const QRegularExpression emptyBrackets(QStringLiteral("\\(\\s*\\)|\\[\\s*\\]"));
    static const QRegularExpression spaces(QStringLiteral("\\s{2,}"));
    static const QRegularExpression ends(QStringLiteral("^[\\s,;:/|–—-]+|[\\s,;:/|–—-]+$"));
    text.remove(emptyBrackets);
    text.replace(spaces, QStringLiteral(" "));
    text.remove(ends);
    return text;
}

}  // namespace pack_size

PackSize::Split PackSize::split(const QString& name) {
    using namespace pack_size;
    QRegularExpressionMatch last;
    for (auto it = sizePattern().globalMatch(name); it.hasNext();) last = it.next();
    if (!last.hasMatch()) return {name, {}};
    QString rest = name;
    rest.remove(last.capturedStart(1), last.capturedLength(1));
    rest = tidy(rest);
    if (rest.isEmpty()) return {name, {}};
    return {rest, last.captured(1).simplified()};
}

QString PackSize::without(const QString& text, const QString& size) {
    using namespace pack_size;
    if (size.isEmpty()) return text;
    const QRegularExpression word(QStringLiteral("(?<![\\p{L}\\p{N}])%1(?![\\p{L}\\p{N}])").arg(QRegularExpression::escape(size)),
                                  QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    QString out = text;
    out.remove(word);
    out = tidy(out);
    return out.isEmpty() ? text : out;
}

QString PackSize::keepTogether(const QString& text) {
    using namespace pack_size;
    // A space after a figure and before its unit or the "x" of a multipack, and a space
    // after that "x" and before the next figure.
    static const QRegularExpression gap(
        QStringLiteral("(?<=\\d) +(?=(?:[x×*]|%1)(?![\\p{L}\\p{N}]))|(?<=\\d[x×*]|\\d [x×*]) +(?=\\d)").arg(kUnits),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    if (!text.contains(QLatin1Char(' '))) return text;
    QString out;
    qsizetype from = 0;
    for (auto it = gap.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(from, m.capturedStart() - from);
        out += QString(m.capturedLength(), QChar(0x00A0));
        from = m.capturedEnd();
    }
    return out + text.mid(from);
}
