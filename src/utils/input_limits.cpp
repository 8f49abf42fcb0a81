#include "utils/input_limits.h"

#include <cmath>

bool InputLimits::saneFigure(double v) { return std::isfinite(v) && std::fabs(v) <= maxFigure; }

QString InputLimits::searchText(const QString& typed) {
    // A NUL (pasted or sent by a scanner) would end a full-text query or a LIKE pattern
    // where it stands: the search reads the text around it.
    QString text = typed.contains(QChar(0)) ? QString(typed).remove(QChar(0)).trimmed() : typed.trimmed();
    if (text.size() <= maxSearchChars) return text;
    qsizetype keep = maxSearchChars;
    if (text.at(keep - 1).isHighSurrogate()) --keep;
    text.truncate(keep);
    return text.trimmed();
}
