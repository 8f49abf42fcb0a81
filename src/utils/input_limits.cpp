#include "utils/input_limits.h"

#include <cmath>

bool InputLimits::saneFigure(double v) { return std::isfinite(v) && std::fabs(v) <= maxFigure; }

QString InputLimits::searchText(const QString& typed) {
    QString text = typed.trimmed();
    if (text.size() <= maxSearchChars) return text;
    qsizetype keep = maxSearchChars;
    if (text.at(keep - 1).isHighSurrogate()) --keep;
    text.truncate(keep);
    return text.trimmed();
}
